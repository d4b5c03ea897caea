#!/usr/bin/env python3
"""The service on a primary and a hot standby: a generated directory is
loaded on the primary after the standby has started (it arrives by
streaming replication), and the service reads through a connection string
that lists both and prefers a standby. Client threads ask enquiries without
pause; meanwhile the primary is stopped (pg_ctl stop -m fast). Every answer,
before and after, is 200 and zoekbaak's own on the text files. Skipped when
PostgreSQL is not installed.

    standby_test.py --server S --zoekbaak Z --zbtool T
"""
import argparse
import os
import random
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

CLIENTS = 3
ENQUIRIES = 20
# Answers each client gets before the primary stops, and after.
PER_PHASE = 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    options = parser.parse_args()
    if not h.postgres_programs():
        print("skipped: the PostgreSQL server programs are not installed")
        return h.SKIPPED
    for name in ("PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGSERVICE", "PGOPTIONS",
                 "PGTARGETSESSIONATTRS"):
        os.environ.pop(name, None)
    folder = h.pg("zb_pg_folder").strip()
    tally = h.Tally()
    try:
        a, b = os.path.join(folder, "a"), os.path.join(folder, "b")
        h.pg("zb_pg_as_server", "mkdir", a, b)
        h.pg("zb_pg_init", os.path.join(folder, "primary"))
        h.pg("zb_pg_start", os.path.join(folder, "primary"), a)
        h.pg_program("pg_basebackup", "-h", a, "-U", "zb", "-D", os.path.join(folder, "standby"),
                     "-R", "-X", "stream")
        h.pg("zb_pg_start", os.path.join(folder, "standby"), b)
        h.psql(a, "CREATE DATABASE gids ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' "
                  "TEMPLATE template0")
        directory = os.path.join(folder, "dir")
        h.generate(options.zbtool, 3000, 41, directory)
        h.run([options.zbtool, "to-postgres", directory, "host=%s user=zb dbname=gids" % a])
        lsn = h.psql(a, "SELECT pg_current_wal_lsn()")
        deadline = time.monotonic() + 60
        while h.psql(b, "SELECT pg_last_wal_replay_lsn() >= '%s'::pg_lsn" % lsn) != "t":
            if time.monotonic() > deadline:
                raise RuntimeError("the standby did not catch up")
            time.sleep(0.1)

        rng = random.Random(3)
        words = h.Words(directory)
        enquiries = [h.random_enquiry(words, rng) for _ in range(ENQUIRIES)]
        wanted = [h.expected_page(h.cli_records(options.zoekbaak, directory, e), e)
                  for e in enquiries]
        conninfo = ("host=%s,%s user=zb dbname=gids target_session_attrs=prefer-standby "
                    "application_name=zbservice" % (a, b))
        arguments = ["--handler", "postgres," + conninfo, "--threads", "2"]
        answers = []
        lock = threading.Lock()
        done = threading.Event()
        stopped = threading.Event()
        counts = [[0, 0] for _ in range(CLIENTS)]  # answers before and after the stop

        with h.Service(options.server, arguments, folder) as service:
            def client(number):
                crng = random.Random(number)
                while not done.is_set():
                    index = crng.randrange(ENQUIRIES)
                    after = stopped.is_set()
                    try:
                        status, body = service.get("/api/search", enquiries[index])
                    except OSError as error:
                        status, body = 0, str(error).encode()
                    with lock:
                        answers.append((index, after, status, body))
                        counts[number][after] += 1

            def wait_each(phase):
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    with lock:
                        if min(c[phase] for c in counts) >= PER_PHASE:
                            return None
                    time.sleep(0.01)
                return "clients stalled"

            threads = [threading.Thread(target=client, args=(n,)) for n in range(CLIENTS)]
            for t in threads:
                t.start()
            try:
                tally.check("load on primary and standby", wait_each(False))
                in_recovery = h.psql(b, "SELECT count(*) FROM pg_stat_activity WHERE "
                                        "application_name = 'zbservice'")
                tally.check("the service reads the standby", None if in_recovery != "0" else
                            "no connection of the service on the standby")
                h.pg_program("pg_ctl", "-D", os.path.join(folder, "primary"), "-m", "fast",
                             "-w", "stop")
                stopped.set()
                tally.check("load on the standby alone", wait_each(True))
            finally:
                done.set()
                for t in threads:
                    t.join()

        lost = []
        for index, after, status, body in answers:
            if status != 200:
                lost.append("status %d: %s" % (status, body[:200].decode("utf-8", "replace")))
            elif h.api_page(body) != wanted[index]:
                lost.append("%s: %s" % (enquiries[index], h.first_difference(
                    h.api_page(body)[0], wanted[index][0])))
        for problem in lost[:10]:
            tally.check("answer", problem)
        tally.check("answers", None if not lost else
                    "%d of %d answers lost or wrong" % (len(lost), len(answers)))
        print("%d answers, %d after the primary stopped" %
              (len(answers), sum(1 for a in answers if a[1])))
    finally:
        h.pg("zb_pg_stop", folder)
        shutil.rmtree(folder, ignore_errors=True)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
