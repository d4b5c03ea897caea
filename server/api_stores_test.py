#!/usr/bin/env python3
"""The JSON API against the command line on generated directories: for a
hundred random enquiries on each, the service's subscribers are exactly
zoekbaak's listings for the same options (the extended export read with
csv, field by field; offset and limit a slice of every hit, truncated when
more hits follow), served from the text files, through SQLite, and with
--postgres through PostgreSQL (a throwaway server; the test is skipped when
PostgreSQL is not installed).

    api_stores_test.py --server S --zoekbaak Z --zbtool T [--postgres]
"""
import argparse
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

# (subscribers, seed) of the directories; small enough for a quick run,
# large enough that searches find several pages.
DIRECTORIES = [(1500, 11), (4000, 12), (300, 13)]
ENQUIRIES = 100


def compare(service, zoekbaak, directory, params, handler, tally, label):
    wanted = h.expected_page(h.cli_records(zoekbaak, directory, params, handler), params)
    tally.check(label, h.answer_difference(*service.get("/api/search", params), wanted))
    return len(wanted[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--postgres", action="store_true",
                        help="through PostgreSQL (run under tests/postgres/with_server.sh)")
    parser.add_argument("--under-server", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.postgres and not options.under_server:
        return h.run_under_postgres(__file__)

    scratch = tempfile.mkdtemp(prefix="zb_api_stores_")
    tally = h.Tally()
    listed = 0
    try:
        for subscribers, seed in DIRECTORIES:
            directory = os.path.join(scratch, "dir%d" % seed)
            h.generate(options.zbtool, subscribers, seed, directory)
            stores = []
            if options.postgres:
                database = "gids%d" % seed
                h.create_database(database)
                conninfo = "dbname=%s" % database
                h.run([options.zbtool, "to-postgres", directory, conninfo])
                stores.append(("postgres", "postgres," + conninfo))
            else:
                database = directory + ".sqlite"
                h.run([options.zbtool, "to-sqlite", directory, database])
                stores += [("text", None), ("sqlite", "sqlite," + database)]
            words = h.Words(directory)
            rng = random.Random(seed)
            enquiries = [h.random_enquiry(words, rng) for _ in range(ENQUIRIES)]
            for store, handler in stores:
                arguments = [directory] if handler is None else ["--handler", handler]
                with h.Service(options.server, arguments + ["--threads", "2"], scratch) as s:
                    for params in enquiries:
                        label = "%s %d %s" % (store, seed, params)
                        listed += compare(s, options.zoekbaak, directory, params, handler,
                                          tally, label)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    # Pairs of empty answers alone would prove nothing.
    if listed < len(DIRECTORIES) * ENQUIRIES:
        tally.check("listings", "only %d listings in all the answers" % listed)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
