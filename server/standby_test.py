#!/usr/bin/env python3
"""The service on a primary and a hot standby: a generated directory is
loaded on the primary after the standby has started (it arrives by
streaming replication), and the service reads through a connection string
that lists both hosts. Client threads ask enquiries without pause;
meanwhile the primary is stopped (pg_ctl stop -m fast). Every answer,
before and after, is 200 and zoekbaak's own on the text files. Twice: with
target_session_attrs=prefer-standby (the service's connections are on the
standby and never break), and with the primary first and any session (its
connections break when the primary stops: the service reconnects, to the
standby, and runs the enquiry again; a request in flight while the primary
stops may still fail when that reconnection reaches the primary in its last
moments, never one sent after it stopped). Skipped when PostgreSQL is not
installed.

    standby_test.py --server S --zoekbaak Z --zbtool T
"""
import argparse
import os
import random
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

CLIENTS = 3
ENQUIRIES = 20
# Answers each client gets before the primary stops, and after.
PER_PHASE = 20
# (name, target_session_attrs, the host that serves before the stop)
SETTINGS = [("prefer-standby", "prefer-standby", "b"), ("primary first", "any", "a")]
# A new connection that reaches the primary while it shuts down may be
# accepted and then closed: libpq takes that as the end of the attempt and
# does not go on to the next host. The one retry after a broken connection
# can land there.
DYING_PRIMARY = 'connection to server on socket "%s/.s.PGSQL.'
CLOSED = "server closed the connection unexpectedly"


def caught_up(a, b):
    lsn = h.psql(a, "SELECT pg_current_wal_lsn()")
    deadline = time.monotonic() + 60
    while h.psql(b, "SELECT pg_last_wal_replay_lsn() >= '%s'::pg_lsn" % lsn) != "t":
        if time.monotonic() > deadline:
            raise RuntimeError("the standby did not catch up")
        time.sleep(0.1)


def load_through_stop(options, folder, hosts, attrs, serving, enquiries, wanted, tally, name):
    conninfo = ("host=%s,%s user=zb dbname=gids target_session_attrs=%s "
                "application_name=zbservice" % (hosts["a"], hosts["b"], attrs))
    arguments = ["--handler", "postgres," + conninfo, "--threads", "2"]
    # The clients' phase: 0 before the primary stops, 1 after.
    with h.Service(options.server, arguments, folder) as service, \
            h.Load(service, enquiries, CLIENTS) as load:
        tally.check("%s: load on primary and standby" % name,
                    None if load.wait_each(PER_PHASE) else "clients stalled")
        connected = h.psql(hosts[serving], "SELECT count(*) FROM pg_stat_activity WHERE "
                                           "application_name = 'zbservice'")
        tally.check("%s: the service reads %s" % (name, serving),
                    None if connected != "0" else "no connection of the service there")
        h.pg_program("pg_ctl", "-D", os.path.join(folder, "primary"), "-m", "fast", "-w", "stop")
        load.next_phase()
        tally.check("%s: load on the standby alone" % name,
                    None if load.wait_each(PER_PHASE) else "clients stalled")

    lost = []
    reconnects_refused = 0
    for index, sent, _, status, body in load.answers:
        text = body.decode("utf-8", "replace")
        if (serving == "a" and sent == 0 and status == 500 and CLOSED in text
                and DYING_PRIMARY % hosts["a"] in text and "terminating" not in text):
            # In flight while the primary stopped; every answer sent after
            # it stopped must be right.
            reconnects_refused += 1
            continue
        problem = h.answer_difference(status, body, wanted[index])
        if problem:
            lost.append("%s: %s" % (enquiries[index], problem))
    for problem in lost[:10]:
        tally.check("%s: answer" % name, problem)
    tally.check("%s: answers" % name, None if not lost else
                "%d of %d answers lost or wrong" % (len(lost), len(load.answers)))
    print("%s: %d answers, %d after the primary stopped, %d refused by the stopping primary" %
          (name, len(load.answers), sum(1 for a in load.answers if a[1] == 1),
           reconnects_refused))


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
        hosts = {"a": os.path.join(folder, "a"), "b": os.path.join(folder, "b")}
        primary = os.path.join(folder, "primary")
        h.pg("zb_pg_as_server", "mkdir", hosts["a"], hosts["b"])
        h.pg("zb_pg_init", primary)
        h.pg("zb_pg_start", primary, hosts["a"])
        h.pg_program("pg_basebackup", "-h", hosts["a"], "-U", "zb", "-D",
                     os.path.join(folder, "standby"), "-R", "-X", "stream")
        h.pg("zb_pg_start", os.path.join(folder, "standby"), hosts["b"])
        h.create_database("gids", hosts["a"])
        directory = os.path.join(folder, "dir")
        h.generate(options.zbtool, 3000, 41, directory)
        h.run([options.zbtool, "to-postgres", directory,
               "host=%s user=zb dbname=gids" % hosts["a"]])

        rng = random.Random(3)
        words = h.Words(directory)
        enquiries = [h.random_enquiry(words, rng) for _ in range(ENQUIRIES)]
        wanted = [h.expected_page(h.cli_records(options.zoekbaak, directory, e), e)
                  for e in enquiries]
        for number, (name, attrs, serving) in enumerate(SETTINGS):
            if number > 0:
                h.pg("zb_pg_start", primary, hosts["a"])
            caught_up(hosts["a"], hosts["b"])
            load_through_stop(options, folder, hosts, attrs, serving, enquiries, wanted, tally,
                              name)
    finally:
        h.pg("zb_pg_stop", folder)
        shutil.rmtree(folder, ignore_errors=True)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
