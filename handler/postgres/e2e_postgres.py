#!/usr/bin/env python3
"""Runs the end-to-end cases of tests/e2e three ways: on the text files, through
the SQLite handler and through the PostgreSQL handler. Each fixture directory
is loaded with "zbtool to-sqlite" and "zbtool to-postgres" (a database of its
own on the server that PGHOST names; tests/postgres/with_server.sh starts
one). Every case not marked "text" must give the same exit status, standard
output and standard error byte for byte all three ways, and through
PostgreSQL also match its expected files.

Then a directory whose names and numbers hold SQL's special characters (' \\
% _ ; -- " /* and bytes 128-255) is built with "zbtool build", and every
name and number in it is searched all three ways: each must be found on the
text files and give the same bytes through both handlers.

    e2e_postgres.py --binary ZOEKBAAK --zbtool ZBTOOL [NAME ...]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import run_e2e  # noqa: E402  (the case table, the runner and its checks)

# Surnames and phone numbers that look like SQL or hold bytes 128-255.
SPECIAL_NAMES = [
    b"O'Brien", b"x' OR '1'='1", b"back\\slash", b"trail\\", b"100%", b"a_b", b"a;b",
    b"--dash", b'say "cheese"', b"/*x*/", b"M\xfcller", b"M\xc3\xbcller", b"\xe9\xe8\xff\x80",
    b"'; DROP TABLE subscriber; --", b"''", b"\\'",
]
# (-t drops blanks, "-", "(", ")", "/" and ".", so none of those here.)
SPECIAL_PHONES = [b"020'1", b"020\\1", b"020%", b"020_1", b"020;1", b"020*1", b'020"1']
# Searched for but not in the directory: a pattern character must not match.
ABSENT_NAMES = [b"O%", b"a_", b"M_ller", b"x' OR '1'='1' --", b"%", b"_"]


# The line a load ends with; group 1 the destination, group 2 the tables.
LOAD_SUMMARY = re.compile(r"wrote (.*): (town \d+ rows?, street \d+ rows?, "
                          r"subscriber \d+ rows?, info \d+ rows?)\n")


def load(zbtool, command, fixture, target):
    """Runs the load; returns its summary line as (destination, tables)."""
    result = subprocess.run([zbtool, command, fixture, target], capture_output=True)
    if result.returncode != 0:
        raise SystemExit(f"FAIL {command} {fixture}: {result.stderr.decode('latin-1').strip()}")
    summary = LOAD_SUMMARY.fullmatch(result.stdout.decode("latin-1"))
    if summary is None:
        raise SystemExit(f"FAIL {command} {fixture}: summary line {result.stdout!r}")
    return summary.group(1), summary.group(2)


def create_database(name):
    result = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", "postgres", "-c",
                             f"CREATE DATABASE {name} ENCODING 'LATIN1' LC_COLLATE 'C' "
                             "LC_CTYPE 'C' TEMPLATE template0"], capture_output=True)
    if result.returncode != 0:
        raise SystemExit(f"FAIL creating database {name}: {result.stderr.decode().strip()}")


def load_stores(zbtool, directory, scratch, name):
    """Loads directory into a new SQLite database in scratch and a new
    PostgreSQL database called name; returns the two handlers as (label,
    -I argument) pairs."""
    db = os.path.join(scratch, name + ".sqlite")
    sqlite_dest, sqlite_rows = load(zbtool, "to-sqlite", directory, db)
    create_database(name)
    conninfo = f"host={os.environ['PGHOST']} dbname={name}"
    postgres_dest, postgres_rows = load(zbtool, "to-postgres", directory, conninfo)
    if sqlite_dest != db or f"dbname={name}" not in postgres_dest.split() or \
            postgres_rows != sqlite_rows:
        raise SystemExit(f"FAIL loading {directory}: to-postgres wrote {postgres_dest}: "
                         f"{postgres_rows}; to-sqlite wrote {sqlite_dest}: {sqlite_rows}")
    return [("sqlite", "sqlite," + db), ("postgres", "postgres," + conninfo)]


def three_ways(binary, directory, arguments, handlers):
    """The run on the text files of directory, and how each handler's run
    differs from it: (text run, problems)."""
    text = run_e2e.run_store(binary, directory, arguments)
    problems = []
    for label, handler in handlers:
        other = run_e2e.run_store(binary, directory, arguments, handler)
        for what, a, b in (("exit status", text[0], other[0]),
                           ("standard output", text[1], other[1]),
                           ("standard error", text[2], other[2])):
            if a != b:
                detail = run_e2e.first_difference(a, b) if isinstance(a, bytes) else f"{a} != {b}"
                problems.append(f"{label}: {what} differs from the text files: {detail}")
    return text, problems


def record(fields):
    return b"\t".join(fields) + b"\r\n"


def write_special_source(folder):
    """Table files for zbtool build: one subscriber per special name, a second
    set of subscribers for the special phone numbers."""
    os.makedirs(folder)
    rows = []
    for i, name in enumerate(SPECIAL_NAMES, 1):
        rows.append(record([str(i).encode(), b"0205550%03d" % i, b"3", b"1", b"1", b"7", b"",
                            b"1011AB", name, b"J.", b"", b"", b"t", b"", b""]))
    base = len(SPECIAL_NAMES)
    for i, phone in enumerate(SPECIAL_PHONES, base + 1):
        rows.append(record([str(i).encode(), phone, b"3", b"1", b"1", b"", b"", b"1011AB",
                            b"Nummer", b"", b"", b"", b"t", b"", b""]))
    files = {
        "subscriber.txt": rows,
        "info.txt": [record([b"1", b"1", b"020'9", b"3", b"it's \\ 100% \xe9"])],
        "street.txt": [record([b"1", b"1", b"'t Hoff\\"])],
        "town.txt": [record([b"1", b"'s-Gravenhage"])],
    }
    for name, lines in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.writelines(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--cases", default=os.path.join(run_e2e.HERE, "cases.txt"))
    parser.add_argument("names", nargs="*")
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    zbtool = os.path.abspath(options.zbtool)
    if not os.environ.get("PGHOST"):
        print("FAIL no server: run under tests/postgres/with_server.sh")
        return 1

    cases = [c for c in run_e2e.read_cases(options.cases)
             if "text" not in c.marks and (not options.names or c.name in options.names)]
    scratch = tempfile.mkdtemp(prefix="zb_e2e_pg_")
    tally = run_e2e.Tally()

    try:
        handlers = {}
        for fixture in sorted({c.fixture for c in cases}):
            handlers[fixture] = load_stores(zbtool, os.path.join(run_e2e.FIXTURES, fixture),
                                            scratch, "e2e_" + fixture)
        for case in cases:
            folder = os.path.join(run_e2e.FIXTURES, case.fixture)
            problems = run_e2e.run_case(case, binary, handlers[case.fixture][1][1])
            problems += three_ways(binary, folder, list(case.arguments), handlers[case.fixture])[1]
            tally.report(case.name, problems)

        if not options.names:
            source = os.path.join(scratch, "special_source")
            built = os.path.join(scratch, "special")
            write_special_source(source)
            result = subprocess.run([zbtool, "build", source, built], capture_output=True)
            if result.returncode != 0:
                raise SystemExit(f"FAIL zbtool build: {result.stderr.decode('latin-1').strip()}")
            special = load_stores(zbtool, built, scratch, "e2e_special")
            searches = ([(b"-n", n, True) for n in SPECIAL_NAMES]
                        + [(b"-t", p, True) for p in SPECIAL_PHONES + [b"020'9"]]
                        + [(b"-n", n, False) for n in ABSENT_NAMES])
            for option, value, present in searches:
                for extra in ([], [b"-i", b"-,X"]):
                    # Attached, so that a value starting with "-" stays the value.
                    arguments = [option + value] + extra
                    text, problems = three_ways(binary, built, arguments, special)
                    if text[0] != 0:
                        problems.append(f"text files: exit status {text[0]}: {text[2]!r}")
                    # What the same search lists when it finds nobody.
                    nobody = run_e2e.run_store(binary, built, [option + b"Niemand"] + extra)[1]
                    nobody = nobody.replace(b"Niemand", value)
                    if present and text[1] == nobody:
                        problems.append(f"text files: nobody found for {value!r}")
                    if not present and text[1] != nobody:
                        problems.append(f"text files: {value!r} found someone: {text[1]!r}")
                    tally.report("special " + repr(arguments), problems)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{tally.passed} passed, {tally.failed} failed, text files, sqlite and postgres")
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
