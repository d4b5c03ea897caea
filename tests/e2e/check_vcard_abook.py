#!/usr/bin/env python3
"""Imports the contact cards (-,v) into an address book of another program:
abook's (`abook --convert --informat vcard --outformat abook`, headless),
and checks the names and numbers it took in against the extended export
(-,,) of the same enquiry.

    check_vcard_abook.py --binary PATH

abook's vCard import is a simple one: it reads FN as the name and TEL by
its TYPE (home or none as phone, work as workphone, cell as mobile, fax as
fax, one number each, the last one given), but leaves a TEL of TYPE=voice
alone, unfolds no line (a continuation is dropped) and keeps escapes as
they are. So the enquiries here are on the sample, whose names need
neither a fold nor an escape, and the numbers checked are those abook
takes: every entry's name is the card's name (as check_vcard.py has it),
there is one entry per listing, and its fax and mobile are there exactly
when the listing has such a number, each one of the listing's numbers of
that type; a phone or workphone that it holds must be one of the
listing's voice numbers.

Exits with 77 (skipped) when abook is not installed.
"""

import argparse
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_vcard  # noqa: E402  (the run and what a listing's card holds)

ENQUIRIES = [
    (check_vcard.SAMPLE, [b"-i"]),
    (check_vcard.SAMPLE, []),
    (check_vcard.SAMPLE, [b"-t", b"020-6241111", b"-i"]),
    (os.path.join(check_vcard.FIXTURES, "names"), [b"-i"]),
]

# abook's number fields and the TEL types they come from.
NUMBER_FIELDS = {"fax": "fax", "mobile": "cell", "phone": "voice", "workphone": "voice"}
# Those that abook always takes when a card has one.
ALWAYS_TAKEN = ("fax", "mobile")


def read_abook(text):
    """The entries of an abook file: its numbered sections as dicts."""
    entries, current = [], None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = {} if line[1:-1].isdigit() else None
            if current is not None:
                entries.append(current)
        elif current is not None and "=" in line:
            key, _, value = line.partition("=")
            current[key] = value
    return entries


def check(directory, arguments, scratch):
    cards = check_vcard.run(directory, [b"-,v"] + arguments)
    export = check_vcard.run(directory, [b"-,,", b"-a", b"utf-8"] + arguments)
    infile = os.path.join(scratch, "cards.vcf")
    outfile = os.path.join(scratch, "addressbook")
    with open(infile, "wb") as f:
        f.write(cards)
    result = subprocess.run(["abook", "--convert", "--informat", "vcard", "--infile", infile,
                             "--outformat", "abook", "--outfile", outfile],
                            env=dict(os.environ, HOME=scratch), capture_output=True, timeout=60)
    if result.returncode != 0:
        return [f"abook: exit status {result.returncode}: {result.stderr!r}"]
    with open(outfile, encoding="utf-8") as f:
        entries = read_abook(f.read())

    listings = []
    for row in csv.reader(io.StringIO(export.decode("utf-8"), newline="")):
        if row[0] == "i" and listings:
            listings[-1][1].append(row)
        else:
            listings.append((row, []))
    problems = []
    if len(entries) != len(listings):
        problems.append(f"abook has {len(entries)} entries, the export {len(listings)} listings")
    for number, (entry, (row, info_rows)) in enumerate(zip(entries, listings), 1):
        want = check_vcard.expected_card(row, info_rows, b"-i" in arguments)
        if entry.get("name") != want["fn"]:
            problems.append(f"entry {number}: name {entry.get('name')!r}, expected {want['fn']!r}")
        for field, kind in NUMBER_FIELDS.items():
            numbers = [value for tel_kind, value in want["tel"] if tel_kind == kind]
            if field in entry and entry[field] not in numbers:
                problems.append(f"entry {number}: {field} {entry[field]!r} is none of {numbers}")
            if field in ALWAYS_TAKEN and numbers and field not in entry:
                problems.append(f"entry {number}: no {field}, the listing has {numbers}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    options = parser.parse_args()
    if shutil.which("abook") is None:
        print("skipped: abook is not installed")
        return 77
    check_vcard.BINARY = os.path.abspath(options.binary).encode()
    failed = 0
    for directory, arguments in ENQUIRIES:
        label = f"{os.path.basename(directory)}: {b' '.join(arguments).decode('latin-1')}"
        with tempfile.TemporaryDirectory() as scratch:
            try:
                problems = check(directory, arguments, scratch)
            except (AssertionError, OSError, UnicodeDecodeError, subprocess.SubprocessError) as e:
                problems = [f"{type(e).__name__}: {e}"]
        if problems:
            failed += 1
            print(f"FAIL {label}")
            for p in problems:
                print(f"    {p}")
        else:
            print(f"ok   {label}")
    print(f"{len(ENQUIRIES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
