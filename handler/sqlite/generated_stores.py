#!/usr/bin/env python3
"""The searches beyond -n and -t on a generated directory, on its text files
and through SQLite: "zbtool generate" writes a directory of twenty thousand
subscribers, "zbtool to-sqlite" copies it into a database, and every option
set of the table below runs both ways. The two runs must give the same bytes
on both streams and the same exit status, and every set not marked as finding
nothing must list something (so that a pair of empty answers does not pass).

    generated_stores.py --binary ZOEKBAAK --zbtool ZBTOOL
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import e2e_sqlite  # noqa: E402  (compare_stores; it puts tests/e2e on the path)
import run_e2e  # noqa: E402  (Tally)

# Enough for a subscriber file of over a megabyte, which the text search
# scans on several threads.
SUBSCRIBERS = 20000
SEED = 7

# (arguments, finds listings). Texts are ISO-8859-1 bytes.
CASES = [
    # -b: prefix of the surname, letters in any case, ISO-8859-1 letters too.
    ([b"-b", b"Jan"], True),
    ([b"-b", b"vRi"], True),
    ([b"-b", b"CITRO\xcb"], True),
    ([b"-b", b"Zzzq"], False),
    ([b"-b", b"%"], False),
    ([b"-b", b"V_s"], False),
    # -n with initials.
    ([b"-n", b"Jansen J."], True),
    ([b"-n", b"Visser M"], True),
    ([b"-n", b"Jansen Q.X."], False),
    # -d: a regular expression on the surname, initials after it.
    ([b"-d", b"^Be"], True),
    ([b"-d", b"s{2}en$ P."], True),
    ([b"-d", b"("], False),
    # -f: by sound.
    ([b"-f", b"Janssen"], True),
    ([b"-f", b"Fries"], True),
    ([b"-f", b"Fisser"], True),
    # -s: street prefix, with a house number.
    ([b"-s", b"Hoog"], True),
    ([b"-s", b"Kerklaan 73"], True),
    ([b"-s", b"beuken"], True),
    # -p: postcode prefix, range, with a house number.
    ([b"-p", b"1017"], True),
    ([b"-p", b"1011-1014"], True),
    ([b"-p", b"1017XL 96"], True),
    ([b"-p", b"1018-1011"], False),
    # -w: town prefix.
    ([b"-w", b"Leeu"], True),
    ([b"-w", b"sint"], True),
    # -r: number types, with -i for the extra numbers.
    ([b"-r", b"m"], True),
    ([b"-r", b"sf", b"-i"], True),
    ([b"-r", b"fb"], False),
    ([b"-r", b"g"], True),
    # -g: name or info remark.
    ([b"-g", b"praktijk"], True),
    ([b"-g", b"Vries"], True),
    # Combinations, output formats and the hit limit.
    ([b"-n", b"Jansen", b"-w", b"Oos", b"-r", b"m"], True),
    ([b"-b", b"V", b"-p", b"1011-1015", b"-r", b"tm"], True),
    ([b"-s", b"Heide", b"-r", b"t", b"-,X"], True),
    ([b"-b", b"Vis", b"-,,"], True),
    ([b"-f", b"Bakker", b"-,h"], True),
    ([b"-w", b"Zwol", b"-g", b"fax", b"-i", b"-7"], True),
    ([b"-d", b"^V", b"-s", b"Kerk", b"-a", b"ascii"], True),
    ([b"-b", b"Jan", b"-e", b"600", b"-3"], True),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--zbtool", required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    zbtool = os.path.abspath(options.zbtool)

    scratch = tempfile.mkdtemp(prefix="zb_generated_stores_")
    tally = run_e2e.Tally()
    try:
        directory = os.path.join(scratch, "dir")
        database = os.path.join(scratch, "dir.sqlite")
        for command in ([zbtool, "generate", "--subscribers", str(SUBSCRIBERS), "--seed",
                         str(SEED), "--quiet", directory],
                        [zbtool, "to-sqlite", directory, database]):
            result = subprocess.run(command, capture_output=True)
            if result.returncode != 0:
                print(f"FAIL {' '.join(command)}: {result.stderr.decode('latin-1').strip()}")
                return 1
        for arguments, finds in CASES:
            label = b" ".join(arguments).decode("latin-1")
            (status, output, _), problems = e2e_sqlite.compare_stores(binary, directory, database,
                                                                      list(arguments))
            if finds and (status != 0 or not output):
                problems.append(f"expected listings, got exit status {status} and "
                                f"{len(output)} bytes of output")
            if not finds and output.count(b"\n") > 1:
                problems.append(f"expected no listings, got {len(output)} bytes of output")
            tally.report(label, problems)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{tally.passed} passed, {tally.failed} failed, text files = sqlite on a generated "
          "directory")
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
