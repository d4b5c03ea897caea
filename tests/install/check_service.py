#!/usr/bin/env python3
"""Checks the web service's systemd unit with systemd's own tool:

    check_service.py --unit packaging/zoekbaak-server.service [--server BINARY]

`systemd-analyze verify` must accept it without a word (an unknown or
misspelt setting is only a warning there, so any output fails), and
`systemd-analyze security --offline` must rate its exposure at most
THRESHOLD, with no weakness beside those listed in ACCEPTED. ExecStart names
the installed program; the unit is verified with that path replaced by the
built program (--server) or, without one, by a stand-in script.

ExecStart's words are also made as systemd makes them (systemd.service(5):
"${NAME}" is the variable's value as one word, "$NAME" the value split at
blanks) from the settings file (--settings) read as EnvironmentFile= reads
it: the directory is one word even when it is a handler whose connection
string holds blanks (the file's own example), and the options are words of
their own. With --server, the built program starts with the settings as
they are shipped (on the sample, listening on a free port) and stops on
SIGTERM. Exit status 77 (skipped) when systemd-analyze is not installed.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
PROGRAM = "/usr/bin/zoekbaak-server"
# The overall exposure systemd-analyze may give, in tenths (it prints 0.0 to
# 10.0, "SAFE" below 1.0 and "OK" below 2.0): 1.5.
THRESHOLD = "15"
# The weaknesses that remain, each for a reason: a service that serves HTTP
# and reaches PostgreSQL needs the host's network and Internet and local
# sockets; it reads the host's files (no root image of its own); the clock
# protection leaves the real-time clock readable; the address allow-list is
# loopback only, which systemd still counts.
ACCEPTED = {
    "RootDirectory=/RootImage=",
    "RestrictAddressFamilies=~AF_UNIX",
    "RestrictAddressFamilies=~AF_(INET|INET6)",
    "PrivateNetwork=",
    "DeviceAllow=",
    "IPAddressDeny=",
}


def environment_file(text):
    """The variables of an EnvironmentFile= (systemd.exec(5)): KEY=VALUE
    lines, "#" and ";" lines comments, a value in double quotes with "\\"
    before a " or \\, or in single quotes as it stands."""
    variables = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line[0] in "#;" or "=" not in line:
            continue
        key, value = line.split("=", 1)
        value = value.strip()
        if len(value) >= 2 and value[0] == value[-1] == '"':
            value = re.sub(r'\\(["\\])', r"\1", value[1:-1])
        elif len(value) >= 2 and value[0] == value[-1] == "'":
            value = value[1:-1]
        variables[key.strip()] = value
    return variables


def exec_start_words(unit, settings):
    """ExecStart's words with the unit's Environment= defaults overridden
    by settings: "${NAME}" one word, "$NAME" split at blanks."""
    variables = {}
    for assignment in re.findall(r"^Environment=(\S+?)=(.*)$", unit, re.M):
        variables[assignment[0]] = assignment[1]
    variables.update(settings)
    words = []
    for word in re.search(r"^ExecStart=(.*)$", unit, re.M).group(1).split():
        whole = re.fullmatch(r"\$\{(\w+)\}", word)
        split = re.fullmatch(r"\$(\w+)", word)
        if whole:
            words.append(variables.get(whole.group(1), ""))
        elif split:
            words.extend(variables.get(split.group(1), "").split())
        else:
            words.append(word)
    return words


def check_command_line(unit, settings_text, problems):
    """The words of ExecStart from the shipped settings, and from the same
    with the settings' example of a handler with blanks taken up."""
    shipped = environment_file(settings_text)
    shipped_words = exec_start_words(unit, shipped)
    options = shipped.get("ZOEKBAAK_SERVER_OPTIONS", "").split()
    if shipped_words != [PROGRAM, shipped.get("ZOEKBAAK_SERVER_DIR")] + options \
            or len(options) < 2:
        problems.append("ExecStart from the shipped settings: %s" % shipped_words)
    examples = re.findall(r'^#[ \t]*(ZOEKBAAK_SERVER_DIR="[^"\n]* [^"\n]*")$', settings_text,
                          re.M)
    if not examples:
        problems.append("the settings show no handler with blanks in ZOEKBAAK_SERVER_DIR")
    for example in examples:
        taken = environment_file(settings_text + "\n" + example + "\n")
        words = exec_start_words(unit, taken)
        spec = taken["ZOEKBAAK_SERVER_DIR"]
        if not spec.startswith("--handler=") or " " not in spec or words[1:2] != [spec] \
                or words[2:] != options:
            problems.append("ExecStart from %s: %s" % (example, words))
    return shipped_words


def check_shipped_settings_start(server, words, sample, problems):
    """The built server with ExecStart's words from the shipped settings, on
    the sample and a free port: it listens, and stops on SIGTERM."""
    args = list(words[1:])
    args[0] = sample
    if "--listen" in args:
        args[args.index("--listen") + 1] = "127.0.0.1:0"
    process = subprocess.Popen([server] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        line = process.stdout.readline()
        if not line.startswith(b"listening on 127.0.0.1:"):
            problems.append("%s %s: %r %r" % (server, " ".join(args), line,
                                                process.stderr.read(2000) if process.poll()
                                                is not None else b""))
        process.send_signal(signal.SIGTERM)
        status = process.wait(timeout=60)
        if status != 0:
            problems.append("%s with the shipped settings: status %d after SIGTERM" % (server,
                                                                                      status))
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdout.close()
        process.stderr.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unit", required=True)
    parser.add_argument("--settings", help="the settings file (EnvironmentFile=)")
    parser.add_argument("--sample", help="a directory for the built server to serve")
    parser.add_argument("--server", help="the built zoekbaak-server")
    options = parser.parse_args()
    if shutil.which("systemd-analyze") is None:
        print("systemd-analyze is not installed (Debian package systemd)")
        return SKIP
    problems = []
    with open(options.unit, encoding="utf-8") as file:
        text = file.read()
    execs = re.findall(r"^ExecStart=(\S+)", text, re.M)
    if execs != [PROGRAM]:
        problems.append("%s: ExecStart runs %s, not %s once" % (options.unit, execs, PROGRAM))
    with tempfile.TemporaryDirectory(prefix="zb_unit_") as scratch:
        program = options.server
        if not program:
            program = os.path.join(scratch, "zoekbaak-server")
            with open(program, "w") as out:
                out.write("#!/bin/sh\nexit 0\n")
            os.chmod(program, 0o755)
        unit = os.path.join(scratch, os.path.basename(options.unit))
        with open(unit, "w", encoding="utf-8") as out:
            out.write(text.replace("ExecStart=" + PROGRAM + " ",
                                   "ExecStart=" + os.path.abspath(program) + " "))
        verify = subprocess.run(["systemd-analyze", "verify", "--man=no", unit],
                                capture_output=True, text=True, timeout=120)
        if verify.returncode != 0 or verify.stdout or verify.stderr:
            problems.append("systemd-analyze verify: status %d: %s%s" % (
                verify.returncode, verify.stdout, verify.stderr))
        security = subprocess.run(["systemd-analyze", "security", "--offline=true",
                                   "--threshold=" + THRESHOLD, "--no-pager", unit],
                                  capture_output=True, text=True, timeout=120)
        print(security.stdout, end="")
        level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", security.stdout)
        if security.returncode != 0 or not level:
            problems.append("systemd-analyze security: status %d (over %s tenths?): %s" % (
                security.returncode, THRESHOLD, security.stderr))
        weak = set(re.findall(r"^✗ (\S+)", security.stdout, re.M))
        if not level or not re.search(r"^✓ ", security.stdout, re.M):
            problems.append("systemd-analyze security: no table read: %r" % security.stdout[:500])
        for name in sorted(weak - ACCEPTED):
            problems.append("systemd-analyze security: %s is a weakness of the unit" % name)
    if options.settings:
        with open(options.settings, encoding="utf-8") as file:
            words = check_command_line(text, file.read(), problems)
        if options.server and options.sample:
            check_shipped_settings_start(options.server, words, options.sample, problems)
    for problem in problems:
        print(problem)
    print("service: %s" % ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
