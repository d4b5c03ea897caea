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
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

DATABASE = "served"
# (what, SQL run before the request, phone asked for, surnames expected):
# the sample has two subscribers with 020 6241111, ids 1 and 28.
STEPS = [
    ("before any change", None, "0206241111", ["Jansen", "Jansen-de Boer"]),
    ("a surname changed", "UPDATE subscriber SET surname = 'Nieuwenhuis' "
     "WHERE subscriberid = 1", "0206241111", ["Nieuwenhuis", "Jansen-de Boer"]),
    ("the same number asked again", None, "0206241111", ["Nieuwenhuis", "Jansen-de Boer"]),
    ("another number, then this one", None, "0206242222", ["Jansen"]),
    ("changed back", "UPDATE subscriber SET surname = 'Jansen' WHERE subscriberid = 1",
     "0206241111", ["Jansen", "Jansen-de Boer"]),
    ("a subscriber removed", "DELETE FROM subscriber WHERE subscriberid = 28",
     "0206241111", ["Jansen"]),
    ("a subscriber added", "INSERT INTO subscriber SELECT * FROM subscriber "
     "WHERE subscriberid = 23", "0206245555", ["Brouwer", "Brouwer"]),
]


def cli_surnames(zoekbaak, handler, phone):
    """The surnames zoekbaak -I lists for -t phone, from its JSON."""
    status, out, err = h.run_zoekbaak(zoekbaak, None, ["-t", phone, "-,j", "-autf-8"], handler)
    if status != 0:
        raise RuntimeError("zoekbaak -t %s: status %d: %r" % (phone, status, err))
    return [s["surname"] for s in json.loads(out)["subscribers"]]


def served_surnames(service, phone):
    """The surnames the service lists for phone, or its status when that is not 200."""
    status, body = service.get("/api/search", {"phone": phone})
    if status != 200:
        return "status %d: %s" % (status, body.decode("utf-8", "replace").strip())
    return [s["surname"] for s in h.api_page(body)[0]]


def main():
    parser = argparse.ArgumentParser()
    for name in ("--server", "--zoekbaak", "--zbtool", "--sample"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()

    host = os.environ["PGHOST"]
    h.create_database(DATABASE)
    conninfo = "host=%s dbname=%s" % (host, DATABASE)
    h.run([options.zbtool, "to-postgres", options.sample, conninfo])
    handler = "postgres," + conninfo

    tally = h.Tally()
    with tempfile.TemporaryDirectory(prefix="zb_server_postgres_") as scratch:
        with h.Service(options.server, ["--handler", handler, "--threads", "1"], scratch,
                       env=h.utf8_locale()) as service:
            for what, sql, phone, expected in STEPS:
                if sql is not None:
                    h.psql(host, sql, DATABASE)
                served = served_surnames(service, phone)
                listed = cli_surnames(options.zoekbaak, handler, phone)
                tally.check(what, None if served == expected and listed == expected else
                            "the server lists %s, zoekbaak -I %s, expected %s" %
                            (served, listed, expected))
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
