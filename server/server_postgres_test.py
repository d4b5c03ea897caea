#!/usr/bin/env python3
"""zoekbaak-server on a PostgreSQL directory: each enquiry of a worker sees
the rows as they are when it runs, not as they were when the worker
connected. The sample is loaded with zbtool to-postgres; a server with one
worker (so one connection) answers, rows are changed with psql, and the same
worker's next answers must show the change, each as zoekbaak -I gives it on
the database as it is then.

    server_postgres_test.py --server SERVER --zoekbaak ZOEKBAAK --zbtool ZBTOOL
                            --sample DIR
(under tests/postgres/with_server.sh, which names the server in PGHOST)
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import urllib.request

DATABASE = "served"


def psql(database, sql):
    result = subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", database,
                             "-c", sql], capture_output=True)
    if result.returncode != 0:
        raise SystemExit(f"FAIL psql {sql}: {result.stderr.decode().strip()}")


def cli_surnames(zoekbaak, handler, phone):
    """The surnames zoekbaak -I lists for -t phone, from its JSON."""
    result = subprocess.run([zoekbaak, "-I", handler, "-t", phone, "-,j", "-autf-8"],
                            capture_output=True, env=dict(os.environ, LC_ALL="C"))
    if result.returncode != 0:
        raise SystemExit(f"FAIL zoekbaak -t {phone}: {result.stderr!r}")
    return [s["surname"] for s in json.loads(result.stdout)["subscribers"]]


def main():
    parser = argparse.ArgumentParser()
    for name in ("--server", "--zoekbaak", "--zbtool", "--sample"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()

    psql("postgres", f"CREATE DATABASE {DATABASE} ENCODING 'LATIN1' LC_COLLATE 'C' "
                     "LC_CTYPE 'C' TEMPLATE template0")
    conninfo = f"host={os.environ['PGHOST']} dbname={DATABASE}"
    load = subprocess.run([options.zbtool, "to-postgres", options.sample, conninfo],
                          capture_output=True)
    if load.returncode != 0:
        raise SystemExit(f"FAIL to-postgres: {load.stderr.decode('latin-1').strip()}")
    handler = "postgres," + conninfo

    server = subprocess.Popen(
        [options.server, "--handler", handler, "--listen", "127.0.0.1:0", "--threads", "1"],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C.UTF-8"))
    failures = []
    try:
        line = server.stdout.readline().decode()
        match = re.fullmatch(r"listening on (127\.0\.0\.1:\d+)\n", line)
        if not match:
            raise SystemExit(f"FAIL no listening line: {line!r} {server.stderr.read()!r}")
        base = "http://" + match.group(1)

        def served_surnames(phone):
            with urllib.request.urlopen(f"{base}/api/search?phone={phone}", timeout=60) as a:
                return [s["surname"] for s in json.loads(a.read())["subscribers"]]

        # (what, SQL run before the request, phone asked for, surnames expected):
        # the sample has two subscribers with 020 6241111, ids 1 and 28.
        steps = [
            ("before any change", None, "0206241111", ["Jansen", "Jansen-de Boer"]),
            ("a surname changed", "UPDATE subscriber SET surname = 'Nieuwenhuis' "
             "WHERE subscriberid = 1", "0206241111", ["Nieuwenhuis", "Jansen-de Boer"]),
            ("the same number asked again", None, "0206241111",
             ["Nieuwenhuis", "Jansen-de Boer"]),
            ("another number, then this one", None, "0206242222", ["Jansen"]),
            ("changed back", "UPDATE subscriber SET surname = 'Jansen' WHERE subscriberid = 1",
             "0206241111", ["Jansen", "Jansen-de Boer"]),
            ("a subscriber removed", "DELETE FROM subscriber WHERE subscriberid = 28",
             "0206241111", ["Jansen"]),
            ("a subscriber added", "INSERT INTO subscriber SELECT * FROM subscriber "
             "WHERE subscriberid = 23", "0206245555", ["Brouwer", "Brouwer"]),
        ]
        for what, sql, phone, expected in steps:
            if sql is not None:
                psql(DATABASE, sql)
            served = served_surnames(phone)
            listed = cli_surnames(options.zoekbaak, handler, phone)
            if served != expected or listed != expected:
                failures.append(f"{what}: the server lists {served}, zoekbaak -I {listed}, "
                                f"expected {expected}")
    finally:
        server.send_signal(signal.SIGTERM)
        status = server.wait(timeout=60)
        errors = server.stderr.read()
        server.stdout.close()
        server.stderr.close()
    if status != 0:
        failures.append(f"the server's exit status is {status}: {errors!r}")
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print(f"ok: {len(steps)} steps")
    return 0


if __name__ == "__main__":
    sys.exit(main())
