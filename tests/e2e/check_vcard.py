#!/usr/bin/env python3
"""Checks the contact cards (-,v) of a table of enquiries against the
extended comma-delimited export (-,,) of the same enquiry, read by a real
vCard parser.

    check_vcard.py --binary PATH [--runner PROGRAM]

Each enquiry runs twice in its directory with LC_ALL=C: with -,v and with
-,, -a utf-8. python3-vobject must read the cards (UTF-8, CR LF lines,
folded and escaped as vCard 3.0 has it) as one card of version 3.0 per
listing of the export, and each card must hold what its rows say:

- N and FN: the given name and the family name make the name the export
  shows ("P. van der" and "Jansen": given "P.", family "van der Jansen"),
  the family name ends with the surname, and FN is that name, or the
  company when there is no surname;
- ORG: the company, when there is one;
- ADR: the street with its house number (none for number 0), the town, the
  postcode and Nederland, TYPE=work with a company and home otherwise; no
  ADR without street, town and postcode;
- TEL: the listed number and, with -i, the number of every info row that
  has one, in order, each in its international form (+31, the area code
  without its 0, the local number) and typed by its number type: the shown
  type of the listing, and for an info row the type the README gives it
  (fax when its remarks start with "fax", mobile when they start with
  "mobiele telefoon"): fax, cell or voice;
- NOTE: with -i, the info rows' remarks that are not empty, one per line;
  none without -i or without remarks;
- UID: urn:zoekbaak:subscriber: and a number, one per card;
and nothing else. The export shows each control byte as "?"; the cards do
so too, and DEL as well.

Exits with 77 (skipped) when python3-vobject is not installed, for this
interpreter or for /usr/bin/python3 (under which it then runs itself again).
"""

import argparse
import csv
import io
import os
import re
import subprocess
import sys

import system_vobject

try:
    import vobject
except ImportError:  # main looks further
    vobject = None

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
SAMPLE = os.path.join(SOURCE, "sample")

# directory, arguments (ISO-8859-1 bytes)
ENQUIRIES = [
    (SAMPLE, [b"-n", b"Jansen", b"-i"]),
    (SAMPLE, [b"-i"]),
    (SAMPLE, []),
    (SAMPLE, [b"-t", b"020-6241111", b"-i"]),
    (SAMPLE, [b"-t", b"0104110000"]),
    (SAMPLE, [b"-b", b"jans", b"-2"]),
    (SAMPLE, [b"-n", b"Niemand", b"-i"]),
    (os.path.join(FIXTURES, "basic"), [b"-i"]),
    (os.path.join(FIXTURES, "basic"), [b"-t", b"0205550000"]),
    (os.path.join(FIXTURES, "names"), [b"-i"]),
    (os.path.join(FIXTURES, "escapes"), [b"-i"]),
    (os.path.join(FIXTURES, "vcard"), [b"-i"]),
    (os.path.join(FIXTURES, "vcard"), []),
]

RUNNER = []
BINARY = b""


def run(directory, arguments):
    env = dict(os.environ, LC_ALL="C")
    env.pop("LANG", None)
    env.pop("ZOEKBAAK_DIR", None)
    result = subprocess.run(RUNNER + [BINARY] + arguments, cwd=directory, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(f"exit status {result.returncode}: {result.stderr!r}")
    return result.stdout


def shown(text):
    """A text as the cards show it: each control byte and DEL as "?"."""
    return re.sub("[\x01-\x1f\x7f]", "?", text)


def international(area, local):
    """The number in its international form: a trunk 0 (and no second 0)
    becomes +31; otherwise as printed."""
    first = area or local
    if len(first) >= 2 and first[0] == "0" and first[1] in "123456789":
        if area:
            return "+31 " + area[1:] + (" " + local if local else "")
        return "+31 " + local[1:]
    return area + "-" + local if area else local


def tel_type(code):
    return {"f": "fax", "m": "cell"}.get(code, "voice")


def info_type(remarks):
    if remarks.startswith("fax"):
        return "f"
    if remarks.startswith("mobiele telefoon"):
        return "m"
    return " "


def expected_card(row, info_rows, with_info):
    """What the card of one export listing holds, by property."""
    row = [shown(field) for field in row]
    info_rows = [[shown(field) for field in info] for info in info_rows]
    kind, area, local, initials_prefix, surname, company, street, number, code, town = row
    name = " ".join(part for part in (initials_prefix, surname) if part)
    card = {"fn": company if not surname and company else name,
            "name": name, "surname": surname}
    card["org"] = [company] if company else None
    line = street
    if street and number.split(" ")[0] != "0":
        line += " " + number
    if street or town or code:
        card["adr"] = ("work" if company else "home", line, town, code, "Nederland")
    else:
        card["adr"] = None
    tels = []
    if area or local:
        tels.append((tel_type(kind), international(area, local)))
    remarks = []
    if with_info:
        for info in info_rows:
            if info[1] or info[2]:
                tels.append((tel_type(info_type(info[4])), international(info[1], info[2])))
            if info[4]:
                remarks.append(info[4])
    card["tel"] = tels
    card["note"] = "\n".join(remarks) if remarks else None
    return card


def card_problems(number, card, want):
    problems = []
    names = sorted(card.contents)
    allowed = {"version", "n", "fn", "org", "adr", "tel", "note", "uid"}
    single = ["version", "n", "fn", "uid"] + [k for k in ("org", "adr", "note") if want[k]]
    if set(names) - allowed or any(len(card.contents.get(k, [])) != 1 for k in single) \
            or any(k in card.contents for k in ("org", "adr", "note") if not want[k]):
        return [f"card {number}: properties {[(k, len(card.contents[k])) for k in names]}"]
    if card.version.value != "3.0":
        problems.append(f"card {number}: version {card.version.value}")
    n = card.n.value
    given_family = " ".join(part for part in (n.given, n.family) if part)
    if given_family != want["name"] or not (n.family == want["surname"]
                                           or n.family.endswith(" " + want["surname"])):
        problems.append(f"card {number}: N {n.given!r} {n.family!r} for {want['name']!r}")
    if n.additional or n.prefix or n.suffix:
        problems.append(f"card {number}: N has more components: {n!r}")
    if card.fn.value != want["fn"]:
        problems.append(f"card {number}: FN {card.fn.value!r}, expected {want['fn']!r}")
    if want["org"] and card.org.value != want["org"]:
        problems.append(f"card {number}: ORG {card.org.value!r}, expected {want['org']!r}")
    if want["adr"]:
        a = card.adr.value
        got = (card.adr.params.get("TYPE"), a.box, a.extended, a.street, a.city, a.region,
               a.code, a.country)
        kind, street, town, code, country = want["adr"]
        expected = ([kind], "", "", street, town, "", code, country)
        if got != expected:
            problems.append(f"card {number}: ADR {got}, expected {expected}")
    tels = [(t.params.get("TYPE"), t.value) for t in card.contents.get("tel", [])]
    expected_tels = [([kind], value) for kind, value in want["tel"]]
    if tels != expected_tels:
        problems.append(f"card {number}: TEL {tels}, expected {expected_tels}")
    if want["note"] and card.note.value != want["note"]:
        problems.append(f"card {number}: NOTE {card.note.value!r}, expected {want['note']!r}")
    if not re.fullmatch(r"urn:zoekbaak:subscriber:[0-9]+", card.uid.value):
        problems.append(f"card {number}: UID {card.uid.value!r}")
    return problems


def check(directory, arguments):
    cards_text = run(directory, [b"-,v"] + arguments)
    export = run(directory, [b"-,,", b"-a", b"utf-8"] + arguments)
    cards = list(vobject.readComponents(cards_text.decode("utf-8"), validate=True))
    with_info = b"-i" in arguments
    listings = []
    for row in csv.reader(io.StringIO(export.decode("utf-8"), newline="")):
        if row[0] == "i" and listings:
            listings[-1][1].append(row)
        else:
            listings.append((row, []))
    problems = []
    if len(cards) != len(listings):
        problems.append(f"{len(cards)} cards, the export has {len(listings)} listings")
    for number, (card, (row, info_rows)) in enumerate(zip(cards, listings), 1):
        problems += card_problems(number, card, expected_card(row, info_rows, with_info))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runner", help="a program that runs the binary (Wine)")
    options = parser.parse_args()
    global BINARY, vobject
    if vobject is None:
        vobject = system_vobject.load()
    if vobject is None:
        print("skipped: python3-vobject is not installed")
        return 77
    BINARY = os.path.abspath(options.binary).encode()
    if options.runner:
        RUNNER.append(options.runner.encode())
    failed = 0
    for directory, arguments in ENQUIRIES:
        label = f"{os.path.basename(directory)}: {b' '.join(arguments).decode('latin-1')}"
        try:
            problems = check(directory, arguments)
        except Exception as e:  # vobject's own errors among them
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
