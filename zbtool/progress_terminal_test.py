#!/usr/bin/env python3
"""zbtool's progress line as a user sees it: on a terminal (a pseudo-terminal
here) long work shows a line that is redrawn in place and wiped at the end;
with --quiet, or when standard error is not a terminal, nothing is shown.

    progress_terminal_test.py --zbtool ZBTOOL

The first line is due half a second after a piece of work starts. So that the
lines are there to be checked however fast the machine, zbtool runs under
faketime with its clocks going a thousand times as fast: a few rows of real
work are well past the delay.
"""
import argparse
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile

SUBSCRIBERS = 20000

# zbtool's clocks, sped up; a sanitizer runtime then no longer comes first
# among the libraries, which it would otherwise refuse.
FAST_CLOCK = ["faketime", "-f", "+0 x1000"]
os.environ["ASAN_OPTIONS"] = ":".join(
    filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))

LINE = re.compile(rb"(reading|writing|loading|checking) [a-z]+\.(txt|idx): \d+( of \d+)? rows"
                  rb"( \(\d+%\))?(, \d+/s)?(, (\d+:)?\d+:\d\d left)?")


def run_on_terminal(argv):
    """Runs argv, its clocks sped up, with a pseudo-terminal as stdin and
    stderr (standard output, where the summary line goes, to /dev/null);
    returns (exit status, everything written to the terminal)."""
    argv = FAST_CLOCK + argv
    pid, fd = pty.fork()
    if pid == 0:
        try:
            devnull = os.open(os.devnull, os.O_WRONLY)
            os.dup2(devnull, 1)
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    written = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the child is gone and the terminal closed
            break
        if not chunk:
            break
        written += chunk
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), written


def check_lines(what, written, expected_first):
    problems = []
    if not written.startswith(b"\r"):
        problems.append("%s: no progress line, or not drawn in place: %r" % (what, written[:100]))
        return problems
    # Each draw starts with a carriage return; the last one wipes the line.
    draws = written.split(b"\r")[1:]
    if draws[-1] != b"" or draws[-2].strip(b" ") != b"":
        problems.append("%s: the line is not wiped at the end: %r" % (what, written[-200:]))
    shown = [d.rstrip(b" ") for d in draws if d.strip(b" ")]
    for line in shown:
        if not LINE.fullmatch(line):
            problems.append("%s: unexpected line %r" % (what, line))
    if not any(expected_first.match(line) for line in shown):
        problems.append("%s: no line like %r among %r" % (what, expected_first.pattern, shown[:5]))
    if b"\n" in written:
        problems.append("%s: a line end was written: %r" % (what, written[-200:]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--subscribers", type=int, default=SUBSCRIBERS)
    args = parser.parse_args()
    if shutil.which(FAST_CLOCK[0]) is None:
        print("faketime is not installed (scripts/install-deps.sh installs it)")
        return 1
    zbtool = os.path.abspath(args.zbtool)
    problems = []
    with tempfile.TemporaryDirectory() as work:
        generated = os.path.join(work, "generated")
        status, written = run_on_terminal(
            [zbtool, "generate", "--subscribers", str(args.subscribers), generated])
        if status != 0:
            problems.append("generate failed (%d): %r" % (status, written[-300:]))
        problems += check_lines(
            "generate", written,
            re.compile(rb"writing subscriber\.txt: \d+ of %d rows \(\d+%%\), \d+/s, \d+:\d\d left"
                       % args.subscribers))

        # build's total is the input's size: a share, no "of".
        status, written = run_on_terminal([zbtool, "build", generated, os.path.join(work, "built")])
        if status != 0:
            problems.append("build failed (%d): %r" % (status, written[-300:]))
        problems += check_lines(
            "build", written,
            re.compile(rb"reading subscriber\.txt: \d+ rows \(\d+%\), \d+/s, \d+:\d\d left"))

        status, written = run_on_terminal(
            [zbtool, "generate", "--quiet", "--subscribers", str(args.subscribers),
             os.path.join(work, "quiet")])
        if status != 0 or written:
            problems.append("generate --quiet on a terminal: status %d, wrote %r"
                            % (status, written[:200]))

        run = subprocess.run([zbtool, "generate", "--subscribers", str(args.subscribers),
                              os.path.join(work, "piped")], capture_output=True,
                             stdin=subprocess.DEVNULL)
        if run.returncode != 0 or run.stderr:
            problems.append("generate with standard error a pipe: status %d, wrote %r"
                            % (run.returncode, run.stderr[:200]))

        # An error after lines were drawn: the line is wiped, then the message
        # stands on a line of its own.
        with open(os.path.join(generated, "subscriber.txt"), "ab") as table:
            table.write(b"broken\n")
        status, written = run_on_terminal([zbtool, "build", generated, os.path.join(work, "bad")])
        # (The terminal turns the message's line end into CR LF.)
        message = written.removesuffix(b"\r\n").rsplit(b"\r", 1)[-1]
        if status != 1 or not written.startswith(b"\r") or not message.startswith(b"zbtool build: "):
            problems.append("build of a broken table: status %d, wrote %r"
                            % (status, written[-300:]))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
