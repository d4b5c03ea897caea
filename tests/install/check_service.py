#!/usr/bin/env python3
"""Checks the web service's systemd unit with systemd's own tool:

    check_service.py --unit packaging/zoekbaak-server.service [--server BINARY]

`systemd-analyze verify` must accept it without a word (an unknown or
misspelt setting is only a warning there, so any output fails), and
`systemd-analyze security --offline` must rate its exposure at most
THRESHOLD, with no weakness beside those listed in ACCEPTED. ExecStart names
the installed program; the unit is verified with that path replaced by the
built program (--server) or, without one, by a stand-in script. Exit status
77 (skipped) when systemd-analyze is not installed.
"""
import argparse
import os
import re
import shutil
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unit", required=True)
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
    for problem in problems:
        print(problem)
    print("service: %s" % ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
