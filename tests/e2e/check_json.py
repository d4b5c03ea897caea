#!/usr/bin/env python3
"""Checks the JSON document (-,j) of a table of enquiries against the
extended comma-delimited export (-,,) of the same enquiry.

    check_json.py --binary PATH [--runner PROGRAM]

Each enquiry runs twice in its directory with LC_ALL=C: with -,j and with
-,, -a utf-8. The JSON must be UTF-8 that Python's json module reads, and
jq must read it to the same value. Then, field by field, the subscribers
and their "info" arrays (present exactly with -i) must hold what the rows
of the export read with Python's csv module hold, the export showing each
control byte as "?"; jq's own @csv of the document must give the export
byte for byte; and "truncated" must be the value the table gives.
"""

import argparse
import csv
import io
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
SAMPLE = os.path.join(SOURCE, "sample")

KEYS = ["type", "areaCode", "localNumber", "initialsAndPrefix", "surname", "company",
        "street", "houseNumber", "postalCode", "town"]
INFO_KEYS = ["areaCode", "localNumber", "remarks"]

# directory, arguments (ISO-8859-1 bytes), truncated
ENQUIRIES = [
    (SAMPLE, [b"-n", b"Jansen", b"-i"], False),
    (SAMPLE, [b"-n", b"M\xfcller"], False),
    (SAMPLE, [b"-t", b"020-6241111", b"-i"], False),
    (SAMPLE, [b"-t", b"(020) 6242222"], False),
    (SAMPLE, [b"-i"], False),
    (SAMPLE, [b"-b", b"jans", b"-2"], True),
    (SAMPLE, [b"-n", b"Niemand", b"-i"], False),
    (os.path.join(FIXTURES, "basic"), [b"-i"], False),
    (os.path.join(FIXTURES, "basic"), [b"-t", b"0205550000", b"-i"], False),
    (os.path.join(FIXTURES, "basic"), [b"-t", b"0201234567", b"-i", b"-3"], True),
    (os.path.join(FIXTURES, "basic"), [b"-r", b"mg"], False),
    (os.path.join(FIXTURES, "basic"), [b"-g", b"kroon", b"-i"], False),
    (os.path.join(FIXTURES, "names"), [b"-n", b"Jansen-de Boer I."], False),
    (os.path.join(FIXTURES, "names"), [b"-b", b"j", b"-1"], True),
    (os.path.join(FIXTURES, "escapes"), [b"-i"], False),
    (os.path.join(FIXTURES, "escapes"), [b"-n", b"J\xf8rgensen", b"-i"], False),
    (os.path.join(FIXTURES, "escapes"), [], False),
]

# The export as jq writes it from the document, control bytes as "?".
JQ_EXPORT = r'''
def shown: map(gsub("[\u0001-\u001f]"; "?")) | @csv;
.subscribers[]
| ([.type, .areaCode, .localNumber, .initialsAndPrefix, .surname, .company,
    .street, .houseNumber, .postalCode, .town] | shown),
  (.info[]? | ["i", .areaCode, .localNumber, "", .remarks, "", "", "", "", ""] | shown)
'''

RUNNER = []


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
    """A text as the export shows it: each control byte as "?"."""
    return re.sub("[\x01-\x1f]", "?", text)


def check(directory, arguments, truncated):
    problems = []
    document = run(directory, [b"-,j"] + arguments)
    export = run(directory, [b"-,,", b"-a", b"utf-8"] + arguments)
    value = json.loads(document.decode("utf-8"))
    by_jq = subprocess.run(["jq", "-c", "."], input=document, capture_output=True, check=True)
    if json.loads(by_jq.stdout.decode("utf-8")) != value:
        problems.append("jq reads another value than Python's json module")
    if sorted(value) != ["subscribers", "truncated"]:
        problems.append(f"keys {sorted(value)}")
    if value.get("truncated") is not truncated:
        problems.append(f"truncated is {value.get('truncated')!r}, expected {truncated}")

    with_info = b"-i" in arguments
    rows = list(csv.reader(io.StringIO(export.decode("utf-8"), newline="")))
    subscribers = []
    for row in rows:
        if row[0] == "i" and subscribers:
            subscribers[-1][1].append(row)
        else:
            subscribers.append((row, []))
    listed = value.get("subscribers", [])
    if len(listed) != len(subscribers):
        problems.append(f"{len(listed)} subscribers, the export has {len(subscribers)}")
    for number, (item, (row, info_rows)) in enumerate(zip(listed, subscribers), 1):
        expected_keys = KEYS + (["info"] if with_info else [])
        if list(item) != expected_keys:
            problems.append(f"subscriber {number}: keys {list(item)}")
            continue
        if not all(isinstance(item[k], str) for k in KEYS):
            problems.append(f"subscriber {number}: a field that is not a string")
            continue
        fields = [shown(item[k]) for k in KEYS]
        if fields != row:
            problems.append(f"subscriber {number}: {fields} != export {row}")
        if with_info:
            got = [[shown(i.get(k, "")) for k in INFO_KEYS] for i in item["info"]]
            want = [[r[1], r[2], r[4]] for r in info_rows]
            if got != want or any(list(i) != INFO_KEYS for i in item["info"]):
                problems.append(f"subscriber {number}: info {item['info']} != export {want}")

    jq_export = subprocess.run(["jq", "-r", JQ_EXPORT], input=document, capture_output=True,
                               check=True).stdout
    if jq_export != export:
        problems.append(f"jq's @csv of the document differs from the export:\n"
                        f"{jq_export!r}\n{export!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runner", help="a program that runs the binary (Wine)")
    options = parser.parse_args()
    global BINARY
    BINARY = os.path.abspath(options.binary).encode()
    if options.runner:
        RUNNER.append(options.runner.encode())
    failed = 0
    for directory, arguments, truncated in ENQUIRIES:
        label = f"{os.path.basename(directory)}: {b' '.join(arguments).decode('latin-1')}"
        try:
            problems = check(directory, arguments, truncated)
        except (AssertionError, ValueError, subprocess.CalledProcessError) as e:
            problems = [str(e)]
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
