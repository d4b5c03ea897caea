#!/usr/bin/env python3
"""Drives an interactive bash on a pseudo-terminal with the project's
completion loaded, presses TAB as a user does and reads what bash offers:

    completion_test.py --completion completion/zoekbaak.bash --zbtool build/zbtool \\
                       --readme README.md

TAB twice lists the candidates (readline prints them one per line here);
TAB once completes the word in place, and a key bound to a shell function
then prints readline's line, which is split into words as the shell does
(shlex), so that a file name with a blank shows as one word. The expected options come from outside the completion: zoekbaak's from
the option table of the README, zbtool's commands and options from the usage
texts of the real zbtool. Each case runs in a bash without bash-completion
and, when /usr/share/bash-completion/bash_completion is installed, in one
that has sourced it first.
"""
import argparse
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
PROMPT = "ZB-PROMPT>"
TIMEOUT = 60  # seconds for any one answer of the shell; a loaded machine is slow
# Readline: every list in full, one candidate per line, no bell, no colours,
# no bracketed-paste sequences around the prompt.
INPUTRC = """\
set bell-style none
set completion-display-width 0
set completion-query-items 10000
set page-completions off
set show-all-if-ambiguous off
set colored-stats off
set colored-completion-prefix off
set visible-stats off
set enable-bracketed-paste off
set horizontal-scroll-mode off
"""


class Shell:
    """An interactive bash --norc on a pseudo-terminal."""

    def __init__(self, scratch, completion, with_bash_completion):
        with open(os.path.join(scratch, "inputrc"), "w") as out:
            out.write(INPUTRC)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": scratch,
               "INPUTRC": os.path.join(scratch, "inputrc"), "TERM": "dumb",
               "LC_ALL": "C.UTF-8", "PS1": PROMPT, "PS2": "", "HISTFILE": "/dev/null",
               "COLUMNS": "200", "LINES": "50"}
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(os.path.join(scratch, "files"))
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        self.buffer = ""
        self.read_until(PROMPT)
        setup = []
        if with_bash_completion:
            setup.append("source %s" % BASH_COMPLETION)
        setup.append("source '%s'" % completion)
        setup.append("zb_show_line() { printf '<ZB-LINE>%s</ZB-LINE>\\n' \"$READLINE_LINE\"; }")
        setup.append("bind -x '\"\\C-x\\C-w\": zb_show_line'")
        for command in setup:
            self.run(command)

    def write(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, marker):
        """Reads until marker has come; returns what came before it."""
        deadline = time.monotonic() + TIMEOUT
        while marker not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r from bash within %d s; it wrote: %r" %
                                     (marker, TIMEOUT, self.buffer[-2000:]))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("bash ended; it wrote: %r" % self.buffer[-2000:])
                self.buffer += chunk.decode("utf-8", "replace")
        before, _, self.buffer = self.buffer.partition(marker)
        return before

    def run(self, command):
        """Runs a command line; returns its output."""
        self.write(command + "\n")
        self.read_until(command)  # the echo of the line
        return self.read_until(PROMPT)

    def candidates(self, line):
        """What TAB TAB after `line` lists.
        REQUIRES: the candidates have no longer common beginning than the last
        word of line (else the first TAB extends the word, as the first TAB of
        a user does, and the second TAB only tries again)."""
        self.write(line)
        self.read_until(line)
        # Then kills the line and runs a marker command, which ends the case
        # the same way whether or not bash listed anything.
        self.write("\t\t\x15printf 'ZB-%s\\n' SYNC\n")
        output = self.read_until("ZB-SYNC")
        self.read_until(PROMPT)
        # A listing starts on the next line and ends where readline draws the
        # prompt again; what TAB put on the line itself is not a candidate.
        listing = output.split(PROMPT, 1)[0].replace("\r", "")
        return [item for item in listing.split("\n")[1:] if item]

    def completed_words(self, line):
        """The words of the line after TAB once, as the shell would parse them."""
        self.write(line)
        self.read_until(line)
        # TAB, then C-x C-w (bound to zb_show_line, which prints readline's
        # line between markers), then the marker command as in candidates().
        self.write("\t\x18\x17\x15printf 'ZB-%s\\n' SYNC\n")
        output = self.read_until("ZB-SYNC")
        self.read_until(PROMPT)
        shown = re.search(r"<ZB-LINE>(.*)</ZB-LINE>", output)
        if not shown:
            return ["(no line shown: %r)" % output]
        try:
            return shlex.split(shown.group(1))
        except ValueError as error:  # an unclosed quote
            return ["(%s: %r)" % (error, shown.group(1))]

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def readme_options(readme):
    """zoekbaak's options and -a's character sets as the README's table lists them."""
    options, charsets = [], []
    for line in open(readme, encoding="utf-8"):
        match = re.match(r"^\| `(-[^ `]+)[^`]*`", line)
        if not match or re.match(r"-\d", match.group(1)):
            continue
        options.append(match.group(1))
        if match.group(1) == "-a":
            charsets = re.findall(r"`([^`]+)`", line.split("in any case")[0])[1:]
    return options, charsets


def zbtool_usage(zbtool):
    """zbtool's commands, and each command's options, from its usage texts."""
    usage = subprocess.run([zbtool, "--help"], capture_output=True, text=True).stdout
    commands = re.findall(r"^  ([a-z][a-z-]+) ", usage, re.M)
    global_options = re.findall(r"^  (--[a-z-]+)", usage, re.M)
    options = {}
    for command in commands:
        text = subprocess.run([zbtool, command, "--help"], capture_output=True, text=True).stdout
        first = text.splitlines()[0] if text else ""
        # Every command takes --help, which its own usage line does not show.
        options[command] = set(re.findall(r"--[a-z-]+", first)) | {"--help"}
    return commands, global_options, options


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--completion", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--readme", required=True)
    options = parser.parse_args()
    if shutil.which("bash") is None:
        print("bash is not installed")
        return 77
    completion = os.path.abspath(options.completion)
    zoekbaak_options, charsets = readme_options(options.readme)
    commands, global_options, command_options = zbtool_usage(options.zbtool)
    if len(zoekbaak_options) < 20 or not charsets or len(commands) < 3:
        print("could not read the options: %r %r %r" % (zoekbaak_options, charsets, commands))
        return 1

    # (what to type, what TAB TAB must list)
    listings = [
        ("zoekbaak -", set(zoekbaak_options)),
        ("zoekbaak -a ", set(charsets)),
        ("zoekbaak -I ", {"sqlite,", "postgres,"}),
        ("zoekbaak -o my", {"my dir/", "myfile.txt"}),
        ("zoekbaak -O my\\ dir/", {"a file.txt", "b.txt"}),
        ("zbtool ", set(commands) | set(global_options) | {"help", "--help"}),
        ("zbtool to-", {c for c in commands if c.startswith("to-")}),
        ("zbtool build --encoding ", {"iso-8859-1", "utf-8"}),
        ("zbtool check my", {"my dir/", "myfile.txt"}),
    ]
    for command in commands:
        listings.append(("zbtool %s --" % command, command_options[command]))
    # (what to type, the words of the line after TAB once)
    completions = [
        ("zoekbaak -o my\\ d", ["zoekbaak", "-o", "my dir/"]),
        ("zoekbaak -o myf", ["zoekbaak", "-o", "myfile.txt"]),
        ("zoekbaak -O my\\ dir/a", ["zoekbaak", "-O", "my dir/a file.txt"]),
        ("zoekbaak -I po", ["zoekbaak", "-I", "postgres,"]),
        ("zoekbaak -a utf", ["zoekbaak", "-a", "utf-8"]),
        ("zoekbaak -n myf", ["zoekbaak", "-n", "myf"]),  # a name, not a file
        ("zbtool to-p", ["zbtool", "to-postgres"]),
        ("zbtool to-sqlite my\\ d", ["zbtool", "to-sqlite", "my dir/"]),
        ("zbtool build \"my dir/a", ["zbtool", "build", "my dir/a file.txt"]),
    ]

    modes = [False] + ([True] if os.path.exists(BASH_COMPLETION) else [])
    problems = []
    for with_bash_completion in modes:
        mode = "with bash-completion" if with_bash_completion else "without bash-completion"
        with tempfile.TemporaryDirectory(prefix="zb_completion_") as scratch:
            files = os.path.join(scratch, "files")
            os.makedirs(os.path.join(files, "my dir"))
            for name in ("myfile.txt", "my dir/a file.txt", "my dir/b.txt", "other.txt"):
                open(os.path.join(files, name), "w").close()
            shell = Shell(scratch, completion, with_bash_completion)
            line = ""
            try:
                for line, expected in listings:
                    got = shell.candidates(line)
                    if sorted(got) != sorted(expected):
                        problems.append("%s: %r TAB TAB lists %r, not %r" %
                                        (mode, line, sorted(got), sorted(expected)))
                for line, expected in completions:
                    got = shell.completed_words(line)
                    if got != expected:
                        problems.append("%s: %r TAB gives the words %r, not %r" %
                                        (mode, line, got, expected))
            except AssertionError as error:
                # The shell is out of step now: the rest of this mode is not run.
                problems.append("%s: %r: %s" % (mode, line, error))
            finally:
                shell.close()
    for problem in problems:
        print(problem)
    print("completion: %s (%s)" % ("FAILED" if problems else "ok",
                                  ", ".join("with" if m else "without" for m in modes)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
