#!/usr/bin/env python3
"""Checks the manual pages: groff reports no warning for either, both have
the sections a reader looks for, and every option the programs accept is in
its page.

    check_manpages.py --source SRC --zoekbaak ZOEKBAAK --zbtool ZBTOOL

The accepted options are found by asking the programs, not by reading a
list: zoekbaak is run with every one-character option and an option counts
as accepted unless the answer is "Ongeldige optie"; zbtool's commands and
their options come from its --help texts.
"""
import argparse
import os
import re
import string
import subprocess
import sys
import tempfile

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
            "EXIT STATUS", "EXAMPLES", "SEE ALSO"]


def groff_warnings(page):
    run = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    return run.returncode, run.stderr.strip()


def sections(text):
    return [m.group(1).strip('"') for m in re.finditer(r'^\.SH\s+(.*)$', text, re.M)]


def section_text(text, name):
    match = re.search(r'^\.SH\s+"?%s"?\s*$(.*?)(?=^\.SH|\Z)' % re.escape(name), text, re.M | re.S)
    return match.group(1) if match else ""


def roff_option(option):
    """The way an option is written in roff source: every '-' as '\\-'."""
    return option.replace("-", "\\-")


def zoekbaak_options(binary, workdir):
    """The option letters zoekbaak accepts, found by trying each one."""
    accepted = []
    for c in string.printable.strip():
        if c.isdigit():
            continue  # digits are the hit count, checked separately
        run = subprocess.run([binary, "-" + c], capture_output=True, cwd=workdir,
                             stdin=subprocess.DEVNULL, timeout=30)
        if not run.stderr.startswith(b"Ongeldige optie"):
            accepted.append("-" + c)
    return accepted


def zbtool_options(binary):
    """{command: [options]} from zbtool's own help texts."""
    top = subprocess.run([binary, "--help"], capture_output=True, text=True, check=True).stdout
    commands = re.findall(r'^  ([a-z][a-z-]*) ', top, re.M)
    found = {}
    for command in commands:
        usage = subprocess.run([binary, command, "--help"], capture_output=True, text=True,
                               check=True).stdout
        found[command] = sorted(set(re.findall(r'--[a-z][a-z-]*', usage)) | {"--help"})
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    options = parser.parse_args()
    problems = []

    pages = {name: os.path.join(options.source, "man", name + ".1")
             for name in ("zoekbaak", "zbtool")}
    texts = {}
    for name, page in pages.items():
        status, warnings = groff_warnings(page)
        if status != 0 or warnings:
            problems.append("%s: groff -man -ww -z: status %d: %s" % (page, status, warnings))
        with open(page, encoding="ascii") as f:
            texts[name] = f.read()
        missing = [s for s in SECTIONS if s not in sections(texts[name])]
        if missing:
            problems.append("%s: sections missing: %s" % (page, ", ".join(missing)))
    if "OUTPUT FORMATS" not in sections(texts["zoekbaak"]):
        problems.append("zoekbaak.1: section OUTPUT FORMATS missing")

    with tempfile.TemporaryDirectory(prefix="zb_man_") as workdir:
        letters = zoekbaak_options(os.path.abspath(options.zoekbaak), workdir)
    # Sanity of the probe itself: the options every run uses must be among them.
    for must in ("-n", "-t", "-i", "-h", "-,"):
        if must not in letters:
            problems.append("probe: zoekbaak does not seem to accept %s" % must)
    documented = section_text(texts["zoekbaak"], "OPTIONS")
    wanted = letters + ["-,,", "-,h", "-,X"]
    for option in wanted:
        if roff_option(option) not in documented:
            problems.append("zoekbaak.1: option %s is accepted but not in OPTIONS" % option)
    if ".BI \\- aantal" not in documented:
        problems.append("zoekbaak.1: the hit-count option is not in OPTIONS")

    commands = zbtool_options(options.zbtool)
    if not commands:
        problems.append("probe: zbtool --help names no commands")
    page = texts["zbtool"]
    synopsis = section_text(page, "SYNOPSIS")
    described = section_text(page, "COMMANDS") + section_text(page, "OPTIONS")
    for command, opts in commands.items():
        if roff_option(command) not in synopsis or roff_option(command) not in described:
            problems.append("zbtool.1: command %s is not in SYNOPSIS and COMMANDS" % command)
        for option in opts:
            if roff_option(option) not in described:
                problems.append("zbtool.1: option %s of %s is not described" % (option, command))

    for problem in problems:
        print(problem)
    print("checked %d zoekbaak options, %d zbtool commands: %s" %
          (len(wanted), len(commands), "FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
