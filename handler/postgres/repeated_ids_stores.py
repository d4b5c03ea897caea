#!/usr/bin/env python3
"""The order of subscribers that share a SubscriberId, or have none, on the
text files, through SQLite and through PostgreSQL. Random table files are
written with many empty and repeated ids (in subscriber.txt and info.txt
alike) and numbers that several subscribers and info lines share, in no
order; "zbtool build" sorts them (records with equal ids keep the order of
the source), "zbtool to-sqlite" and "zbtool to-postgres" load the result.
Every enquiry of the table below, with and without a hit limit, must give the
same exit status and the same bytes on both streams all three ways, and
list something on the text files.

    repeated_ids_stores.py --binary ZOEKBAAK --zbtool ZBTOOL
(under tests/postgres/with_server.sh, which names the server in PGHOST)
"""

import argparse
import collections
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import e2e_postgres  # noqa: E402  (load_stores, three_ways; it puts tests/e2e on the path)
import run_e2e  # noqa: E402  (Tally)

SEED = 11
SUBSCRIBERS = 400
INFO_LINES = 300
# Ids are drawn from 1..IDS, so most of them come several times; one in six
# subscribers and one in eight info lines has none.
IDS = 90
SURNAMES = [b"Jansen", b"de Vries", b"Bakker", b"Visser", b"M\xfcller"]
REMARKS = [b"fax", b"mobiele telefoon", b"Praktijk", b"Open ma t/m vr", b"Magazijn"]
TOWNS = [(1, b"Amsterdam"), (2, b"Zwolle"), (3, b"'s-Gravenhage")]
STREETS = [(1, 1, b"Kerkstraat"), (2, 1, b"Dorpsweg"), (1, 2, b"Kerkstraat"), (3, 3, b"Plein")]
# Numbers are drawn from a small pool, so that a number finds several
# subscribers or info lines; the info lines also use numbers of their own.
PHONES = [b"0205550%03d" % i for i in range(40)]
INFO_PHONES = [b"0206660%03d" % i for i in range(10)]


def line(fields):
    return b"\t".join(fields) + b"\r\n"


def write_source(folder, rng):
    """Writes the four source tables in a random order of their rows; returns
    (subscriber phones, info phones) as lists with repeats."""
    os.makedirs(folder)
    subscribers, infos = [], []
    subscriber_phones, info_phones = [], []
    for _ in range(SUBSCRIBERS):
        sid = b"" if rng.random() < 1 / 6 else str(rng.randint(1, IDS)).encode()
        phone = rng.choice(PHONES)
        subscriber_phones.append(phone)
        street, town, _ = rng.choice(STREETS)
        subscribers.append(line([
            sid, phone, b"3", str(town).encode(), str(street).encode(),
            str(rng.randint(1, 120)).encode(), rng.choice([b"", b"A", b"bis"]),
            b"10%02d%s" % (rng.randint(11, 99), rng.choice([b"AB", b"XY"])),
            rng.choice(SURNAMES), rng.choice([b"J.", b"P.W.", b"A.", b""]),
            rng.choice([b"", b"van"]), rng.choice([b"", b"", b"Schoenen"]),
            bytes([rng.choice(b"ttttmfb")]),
            b"", b""]))
    for _ in range(INFO_LINES):
        sid = b"" if rng.random() < 1 / 8 else str(rng.randint(1, IDS)).encode()
        phone = rng.choice([b"", rng.choice(PHONES), rng.choice(INFO_PHONES)])
        if phone:
            info_phones.append(phone)
        infos.append(line([sid, str(rng.randint(0, 3)).encode() if rng.random() < 0.9 else b"",
                           phone, b"3" if phone else b"", rng.choice(REMARKS)]))
    rng.shuffle(subscribers)
    rng.shuffle(infos)
    tables = {
        "subscriber.txt": subscribers,
        "info.txt": infos,
        "street.txt": [line([str(s).encode(), str(t).encode(), n]) for s, t, n in STREETS],
        "town.txt": [line([str(t).encode(), n]) for t, n in TOWNS],
    }
    for name, rows in tables.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.writelines(rows)
    return subscriber_phones, info_phones


def enquiries(subscriber_phones, info_phones):
    """The table of enquiries, each a list of arguments."""
    shared = collections.Counter(subscriber_phones).most_common(1)[0][0]
    info_only = collections.Counter(p for p in info_phones if p in INFO_PHONES).most_common(1)[0][0]
    # A number of both subscribers and info lines: the own numbers first,
    # with -i the extra numbers after them.
    both = collections.Counter(p for p in info_phones if p in subscriber_phones).most_common(1)[0][0]
    return [
        [], [b"-i"], [b"-1"], [b"-7", b"-i"], [b"-,,"],
        [b"-n", b"Jansen"], [b"-n", b"Jansen", b"-i", b"-4"], [b"-n", b"Jansen P.W.", b"-i"],
        [b"-b", b"v", b"-3"], [b"-f", b"Visser", b"-i", b"-,X"], [b"-n", b"M\xfcller", b"-2"],
        [b"-t", shared], [b"-t", shared, b"-i"], [b"-t", shared, b"-2"],
        [b"-t", info_only], [b"-t", info_only, b"-1"], [b"-t", info_only, b"-i", b"-,"],
        [b"-t", both], [b"-t", both, b"-i"], [b"-t", both, b"-i", b"-3"],
        [b"-w", b"zwol", b"-i"], [b"-s", b"Kerk", b"-5"], [b"-g", b"praktijk", b"-i", b"-6"],
        [b"-r", b"m", b"-i"], [b"-p", b"1011-1050", b"-i", b"-9"],
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--zbtool", required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    zbtool = os.path.abspath(options.zbtool)
    if not os.environ.get("PGHOST"):
        print("FAIL no server: run under tests/postgres/with_server.sh")
        return 1

    scratch = tempfile.mkdtemp(prefix="zb_repeated_ids_")
    tally = run_e2e.Tally()
    try:
        source = os.path.join(scratch, "source")
        built = os.path.join(scratch, "built")
        subscriber_phones, info_phones = write_source(source, random.Random(SEED))
        result = subprocess.run([zbtool, "build", "--quiet", source, built], capture_output=True)
        if result.returncode != 0:
            print(f"FAIL zbtool build: {result.stderr.decode('latin-1').strip()}")
            return 1
        handlers = e2e_postgres.load_stores(zbtool, built, scratch, "repeated_ids")
        for arguments in enquiries(subscriber_phones, info_phones):
            text, problems = e2e_postgres.three_ways(binary, built, arguments, handlers)
            if text[0] != 0 or not text[1]:
                problems.append(f"text files: exit status {text[0]}, {len(text[1])} bytes of "
                                f"output: {text[2]!r}")
            tally.report(b" ".join(arguments).decode("latin-1") or "(every subscriber)", problems)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{tally.passed} passed, {tally.failed} failed, text files, sqlite and postgres on "
          "empty and repeated ids")
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
