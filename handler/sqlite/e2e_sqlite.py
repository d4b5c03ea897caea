#!/usr/bin/env python3
"""Runs the end-to-end cases of tests/e2e a second time, through the SQLite
handler: each fixture directory is loaded into a fresh database with
"zbtool to-sqlite", and every case not marked "text" runs with
"-I sqlite,DB" against the same expected files, byte for byte.

Then the differential test of the two stores: every such case runs on the
text files and through SQLite, on its fixture and on the sample directory,
and the two runs must give the same bytes on both streams and the same exit
status. Cases marked "text" cannot take part: their directories hold records
that "zbtool to-sqlite" refuses, so there is no database to compare with.

    e2e_sqlite.py --binary ZOEKBAAK --zbtool ZBTOOL [NAME ...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import run_e2e  # noqa: E402  (the case table, the runner and its checks)


SAMPLE = os.path.join(SOURCE, "sample")


def compare_stores(binary, directory, database, arguments):
    """The run on the text files, and its differences from the run through
    SQLite: (text run, problems)."""
    text = run_e2e.run_store(binary, directory, arguments)
    sqlite = run_e2e.run_store(binary, directory, arguments, "sqlite," + database)
    problems = []
    if text[0] != sqlite[0]:
        problems.append(f"exit status {text[0]} on the text files, {sqlite[0]} through sqlite")
    for index, stream in ((1, "output"), (2, "error")):
        if text[index] != sqlite[index]:
            problems.append(f"standard {stream} differs: "
                            + run_e2e.first_difference(text[index], sqlite[index]))
    return text, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--cases", default=os.path.join(run_e2e.HERE, "cases.txt"))
    parser.add_argument("names", nargs="*")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    zbtool = os.path.abspath(options.zbtool)

    cases = [c for c in run_e2e.read_cases(options.cases)
             if "text" not in c.marks and (not options.names or c.name in options.names)]
    scratch = tempfile.mkdtemp(prefix="zb_e2e_sqlite_")
    tally = run_e2e.Tally()
    try:
        databases = {}
        for fixture in sorted({c.fixture for c in cases}):
            db = os.path.join(scratch, fixture + ".sqlite")
            result = subprocess.run([zbtool, "to-sqlite",
                                     os.path.join(run_e2e.FIXTURES, fixture), db],
                                    capture_output=True)
            if result.returncode != 0:
                print(f"FAIL loading {fixture}: {result.stderr.decode('latin-1').strip()}")
                return 1
            databases[fixture] = db
        result = subprocess.run([zbtool, "to-sqlite", SAMPLE, os.path.join(scratch, "sample.sqlite")],
                                capture_output=True)
        if result.returncode != 0:
            print(f"FAIL loading sample: {result.stderr.decode('latin-1').strip()}")
            return 1
        for case in cases:
            tally.report(case.name,
                         run_e2e.run_case(case, binary, "sqlite," + databases[case.fixture]))
        for case in cases:
            for directory, db in ((os.path.join(run_e2e.FIXTURES, case.fixture),
                                   databases[case.fixture]),
                                  (SAMPLE, os.path.join(scratch, "sample.sqlite"))):
                label = f"{case.name} on {os.path.basename(directory)}, text files = sqlite"
                tally.report(label, compare_stores(binary, directory, db, list(case.arguments))[1])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{tally.passed} passed, {tally.failed} failed through sqlite")
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
