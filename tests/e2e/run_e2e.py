#!/usr/bin/env python3
"""Runs zoekbaak on the fixture directories and compares what it writes with
the expected files, byte for byte.

    run_e2e.py --binary PATH [--cases FILE] [--handler SPEC] [--runner PROGRAM] [NAME ...]

Each case in cases.txt runs the binary with the fixture directory as its
working directory and LC_ALL=C (so the default character set is "ascii").
Marks change that: "locale=NAME" runs it with LC_ALL=NAME (C.UTF-8 for a
UTF-8 terminal), "env=VAR=VALUE" sets VAR (with "{fixture}" in VALUE
replaced by the fixture directory's absolute path), and "elsewhere" runs it
in a new empty working directory instead of the fixture directory.
Standard output must equal expected/NAME.out, standard error
expected/NAME.err (an absent file means empty) and the exit status the
case's status; with the mark "expected=OTHER" the files are those of the
case OTHER, for a case that must answer exactly as another one does. Besides, every XML document of a successful run must be valid
against its own DTD (xmllint --valid), every JSON document of a successful
run must be UTF-8 that Python's json module reads as an object, and every
comma-delimited output must read back with Python's csv module with the same
number of columns in every row. The contact cards of a successful run must
be UTF-8 in lines that each end with CR LF and hold at most 75 octets, and,
when python3-vobject is installed (for this interpreter, or for
/usr/bin/python3, under which the runner then runs itself again), vobject
must read them as vCards of version 3.0, as many as the extended export of
the same enquiry (the case run once more with -,, added) has listings.

With --handler SPEC the same cases run once more through a data-source
handler: "-I SPEC" is put before the case's arguments, with "{fixture}" in
SPEC replaced by the fixture directory's absolute path. Cases marked "text"
depend on the text files themselves (malformed records) and are skipped then.

With --runner PROGRAM the binary is a Windows program run through PROGRAM
(scripts/wine-run.py): paths handed to it name Wine's drive Z:, which is the
host's root, and the cases marked "locale=" are skipped, since a Windows
program takes its character set from the console and not from the locale.

With --without-patterns (a build without PCRE2, where -d is not available)
the cases marked "pattern" are skipped.
"""

import argparse
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

import system_vobject

try:
    import vobject
except ImportError:  # main looks further; without it the cards' lines alone are checked
    vobject = None

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")


def unescape_argument(text):
    """Arguments are written in the case file with \\xNN for raw bytes, and
    the empty argument as the word "" (two double quotes)."""
    if text == '""':
        return b""
    out = bytearray()
    i = 0
    while i < len(text):
        if text.startswith("\\x", i):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += text[i].encode("latin-1")
            i += 1
    return bytes(out)


class Case:
    def __init__(self, name, fixture, status, marks, arguments):
        self.name = name
        self.fixture = fixture
        self.status = status
        self.marks = marks
        self.arguments = arguments


def read_cases(path):
    cases = []
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            columns = [c.strip() for c in line.split("|")]
            if len(columns) != 5:
                raise SystemExit(f"{path}:{number}: expected 5 columns, found {len(columns)}")
            name, fixture, status, marks, arguments = columns
            cases.append(Case(name, fixture, int(status), marks.split(),
                              [unescape_argument(a) for a in arguments.split()]))
    return cases


def read_expected(name, suffix):
    path = os.path.join(HERE, "expected", name + suffix)
    if suffix == ".err" and not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def first_difference(expected, actual):
    for i, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            break
    else:
        i = min(len(expected), len(actual))
    line = expected.count(b"\n", 0, i) + 1
    return (f"first difference at byte {i} (line {line}): expected "
            f"{expected[max(0, i - 20):i + 40]!r}, got {actual[max(0, i - 20):i + 40]!r}")


def check_xml(document):
    with tempfile.NamedTemporaryFile(suffix=".xml", delete=False) as f:
        f.write(document)
        path = f.name
    try:
        result = subprocess.run(["xmllint", "--valid", "--noout", path],
                                capture_output=True)
    finally:
        os.unlink(path)
    if result.returncode != 0:
        return "xmllint: " + result.stderr.decode("latin-1").strip()
    return None


def check_csv(text, columns):
    rows = list(csv.reader(io.StringIO(text.decode("latin-1"), newline="")))
    for number, row in enumerate(rows, 1):
        if len(row) != columns:
            return f"csv row {number} has {len(row)} columns, expected {columns}: {row}"
    return None


def check_json(document):
    try:
        value = json.loads(document.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return f"json: {e}"
    if not isinstance(value, dict) or set(value) != {"subscribers", "truncated"}:
        return f"json: not the document object: {document[:80]!r}"
    return None


def check_vcard(document, listings):
    """The cards' lines (CR LF, at most 75 octets, UTF-8) and, with vobject,
    the cards themselves: listings vCards of version 3.0."""
    if document and not document.endswith(b"\r\n"):
        return f"vcard: the last line does not end with CR LF: {document[-40:]!r}"
    for number, line in enumerate(document.split(b"\r\n")[:-1], 1):
        if b"\r" in line or b"\n" in line:
            return f"vcard: line {number} holds a bare CR or LF: {line!r}"
        if len(line) > 75:
            return f"vcard: line {number} has {len(line)} octets: {line!r}"
    try:
        text = document.decode("utf-8")
    except UnicodeDecodeError as e:
        return f"vcard: {e}"
    if vobject is None:
        return None
    try:
        cards = list(vobject.readComponents(text, validate=True))
    except Exception as e:  # vobject raises several kinds of its own
        return f"vcard: vobject: {e}"
    if len(cards) != listings:
        return f"vcard: vobject reads {len(cards)} cards, the export has {listings} listings"
    for number, card in enumerate(cards, 1):
        if card.name != "VCARD" or card.version.value != "3.0":
            return f"vcard: card {number} is {card.name} version {card.version.value}"
    return None


def export_listings(text):
    """The listings of an extended export: its rows that are no info line."""
    rows = csv.reader(io.StringIO(text.decode("utf-8"), newline=""))
    return sum(1 for row in rows if row[0] != "i")


def output_format(arguments):
    """The format the last format option chooses, as the parser does."""
    chosen = "plain"
    for a in arguments:
        if a[:2] in (b"-,", b"/,"):
            third = a[2:3]
            chosen = {b",": "csv10", b"X": "xml", b"h": "html", b"j": "json",
                      b"v": "vcard"}.get(third, "csv8")
    return chosen


# The words put before the binary (--runner), and how a host path is named
# to the program.
RUNNER = []
HOST_PATH_PREFIX = ""


def run_case(case, binary, handler):
    fixture = os.path.join(FIXTURES, case.fixture)
    named = HOST_PATH_PREFIX + fixture
    arguments = list(case.arguments)
    if handler is not None:
        arguments = [b"-I", handler.replace("{fixture}", named).encode()] + arguments
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    env.pop("ZOEKBAAK_DIR", None)
    for mark in case.marks:
        if mark.startswith("locale="):
            env["LC_ALL"] = mark[len("locale="):]
        elif mark.startswith("env="):
            variable, _, value = mark[len("env="):].partition("=")
            env[variable] = value.replace("{fixture}", named)
    fmt = output_format(case.arguments)
    export = None
    with tempfile.TemporaryDirectory() as empty:
        cwd = empty if "elsewhere" in case.marks else fixture
        result = subprocess.run(RUNNER + [binary.encode()] + arguments, cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if fmt == "vcard" and result.returncode == 0:
            # The same enquiry as the extended export, in UTF-8: the last
            # format option wins.
            export = subprocess.run(RUNNER + [binary.encode()] + arguments
                                    + [b"-,,", b"-a", b"utf-8"], cwd=cwd, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    problems = []
    if result.returncode != case.status:
        problems.append(f"exit status {result.returncode}, expected {case.status}")
    expected_name = case.name
    for mark in case.marks:
        if mark.startswith("expected="):
            expected_name = mark[len("expected="):]
    for stream, actual in ((".out", result.stdout), (".err", result.stderr)):
        expected = read_expected(expected_name, stream)
        if actual != expected:
            problems.append(f"standard {'output' if stream == '.out' else 'error'}: "
                            + first_difference(expected, actual))
    if fmt == "xml" and result.returncode == 0:
        problem = check_xml(result.stdout)
        if problem:
            problems.append(problem)
    if fmt == "json" and result.returncode == 0:
        problem = check_json(result.stdout)
        if problem:
            problems.append(problem)
    if fmt in ("csv8", "csv10"):
        problem = check_csv(result.stdout, 8 if fmt == "csv8" else 10)
        if problem:
            problems.append(problem)
    if export is not None:
        if export.returncode != 0:
            problems.append(f"the export of the same enquiry: exit status {export.returncode}")
        else:
            problem = check_vcard(result.stdout, export_listings(export.stdout))
            if problem:
                problems.append(problem)
    return problems


def run_store(binary, directory, arguments, handler=None):
    """One plain run in directory, in the C locale: on its text files, or
    through handler (an -I argument). Returns (status, stdout, stderr)."""
    if handler is not None:
        arguments = [b"-I", handler.encode()] + arguments
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    result = subprocess.run([binary.encode()] + arguments, cwd=directory, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return result.returncode, result.stdout, result.stderr


class Tally:
    """Prints each check's outcome (ok, or FAIL with its problems) and counts them."""

    def __init__(self):
        self.passed = self.failed = 0

    def report(self, label, problems):
        if problems:
            self.failed += 1
            print(f"FAIL {label}")
            for p in problems:
                print(f"    {p}")
        else:
            self.passed += 1
            print(f"ok   {label}")

    def exit_status(self):
        """1 when a check failed or none ran."""
        return 1 if self.failed or self.passed == 0 else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", default=os.path.join(HERE, "cases.txt"))
    parser.add_argument("--handler")
    parser.add_argument("--runner", help="a program that runs the binary (Wine)")
    parser.add_argument("--without-patterns", action="store_true",
                        help="the binary was built without -d (no PCRE2)")
    parser.add_argument("names", nargs="*")
    options = parser.parse_args()
    global HOST_PATH_PREFIX, vobject
    if vobject is None:
        vobject = system_vobject.load()
    if options.runner:
        RUNNER.append(options.runner.encode())
        HOST_PATH_PREFIX = "Z:"
    binary = os.path.abspath(options.binary)

    tally = Tally()
    skipped = 0
    for case in read_cases(options.cases):
        if options.names and case.name not in options.names:
            continue
        if options.handler is not None and "text" in case.marks:
            skipped += 1
            continue
        if RUNNER and any(mark.startswith("locale=") for mark in case.marks):
            skipped += 1
            continue
        if options.without_patterns and "pattern" in case.marks:
            skipped += 1
            continue
        tally.report(case.name, run_case(case, binary, options.handler))
    print(f"{tally.passed} passed, {tally.failed} failed, {skipped} skipped")
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
