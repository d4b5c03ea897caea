#!/usr/bin/env python3
"""Runs the end-to-end cases of tests/e2e a second time, through the SQLite
handler: each fixture directory is loaded into a fresh database with
"zbtool to-sqlite", and every case not marked "text" runs with
"-I sqlite,DB" against the same expected files, byte for byte.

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
    passed = failed = 0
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
        for case in cases:
            problems = run_e2e.run_case(case, binary, "sqlite," + databases[case.fixture])
            if problems:
                failed += 1
                print(f"FAIL {case.name}")
                for p in problems:
                    print(f"    {p}")
            else:
                passed += 1
                print(f"ok   {case.name}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{passed} passed, {failed} failed through sqlite")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
