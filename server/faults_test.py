#!/usr/bin/env python3
"""The service under faults of its directory: each case starts a service
with one worker, breaks something, and checks the faulty request's status
and message (the message is zoekbaak's own for the same fault), then that
the next request is answered as zoekbaak answers it. With --postgres (run
under a throwaway server; skipped when PostgreSQL is not installed) the
case of a backend killed under the service.

    faults_test.py --server S --zoekbaak Z --zbtool T [--postgres]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

# A search that lists many subscribers, and one that reads every one and
# finds none.
SCAN = {"types": "m"}
SCAN_ALL = {"pattern": "^Qqq"}
# Heavy for the regular expression engine on every surname, light enough on
# each one for the time limit to stop the search soon after it runs out.
SLOW = {"pattern": r"(.*){10}\d"}


def cli(options, directory, params, handler=None, extra=()):
    """zoekbaak's (status, standard error) for the enquiry, on one processor."""
    status, _, message = h.cli(options.zoekbaak, directory, h.cli_arguments(params) + list(extra),
                               handler, preexec_fn=one_processor)
    return status, message


def one_processor():
    # The slow search must outlast the time limit on any machine: on one
    # processor it takes many seconds.
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def answer_check(service, options, directory, params, handler=None):
    """None when the API answers params as zoekbaak does, else what differs."""
    wanted = h.expected_page(h.cli_records(options.zoekbaak, directory, params, handler), params)
    problem = h.answer_difference(*service.get("/api/search", params), wanted)
    if problem:
        return problem
    if not wanted[0]:
        return "the check finds nothing, so it shows nothing"
    return None


# What a client is told when the directory fails: its own message goes to
# the service's log, where it may name a database, a user or a socket.
UNAVAILABLE = "De gids kan nu niet gelezen worden; probeer het later weer."


def error_check(service, params, status, message):
    """The API's problem document for a failure: the message as its detail,
    or with 500 the general one, the message then in the service's log."""
    got_status, body = service.get("/api/search", params)
    try:
        got = h.problem_detail(body)
    except ValueError:
        got = body.decode("utf-8", "replace").strip()
    told = UNAVAILABLE if status == 500 else message
    if got_status != status or got != told:
        return "status %d %r, expected %d %r" % (got_status, got[:300], status, told)
    if status == 500 and message not in service.stderr():
        return "the log lacks %r: %s" % (message, service.stderr()[-500:])
    return None


def phone_of(directory):
    return {"phone": h.read_table(directory, "subscriber.txt")[7][1]}


def case_corrupt_sqlite(options, scratch, tally):
    directory = os.path.join(scratch, "sq")
    h.generate(options.zbtool, 2000, 31, directory)
    database = directory + ".sqlite"
    h.run([options.zbtool, "to-sqlite", directory, database])
    handler = "sqlite," + database
    with open(database, "rb") as f:
        good = f.read()
    with h.Service(options.server, ["--handler", handler, "--threads", "1"], scratch) as s:
        tally.check("sqlite: before", answer_check(s, options, directory, SCAN, handler))
        # Overwritten in place, so that the open connection reads it.
        with open(database, "r+b") as f:
            f.write(b"not a database at all" * 40)
        status, message = cli(options, directory, SCAN, handler)
        tally.check("sqlite: the command line fails", None if status == 1 and message else
                    "status %d %r" % (status, message))
        tally.check("sqlite: overwritten", error_check(s, SCAN, 500, message))
        with open(database, "r+b") as f:
            f.write(good)
        tally.check("sqlite: restored", answer_check(s, options, directory, SCAN, handler))


def case_failing_handler(options, scratch, tally):
    directory = os.path.join(scratch, "fh")
    h.generate(options.zbtool, 100, 32, directory)
    status, message = cli(options, directory, SCAN, "failentry")
    tally.check("failing handler: the command line fails",
                None if status == 1 and "failentry" in message else
                "status %d %r" % (status, message))
    # A handler that fails to start fails the service's start, with its
    # message: no service answers every request with it.
    started = subprocess.run([options.server, "--handler", "failentry", "--threads", "1",
                              "--listen", "127.0.0.1:0"], capture_output=True, timeout=60)
    tally.check("failing handler: the start fails",
                None if (started.returncode, started.stdout, started.stderr) ==
                (1, b"", ("zoekbaak-server: " + message + "\n").encode()) else
                "status %d %r %r" % (started.returncode, started.stdout, started.stderr))


def case_malformed_table(options, scratch, tally):
    source = os.path.join(scratch, "mt.src")
    directory = os.path.join(scratch, "mt")
    h.generate(options.zbtool, 2000, 33, source)
    h.run([options.zbtool, "build", "--quiet", source, directory])
    # A record of too few fields at the end: the scan meets it, the
    # number index never points at it.
    with open(os.path.join(directory, "subscriber.txt"), "ab") as f:
        f.write(b"99999\t0101234567\t3\r\n")
    status, message = cli(options, directory, SCAN_ALL)
    tally.check("malformed table: the command line fails", None if status == 1 and message else
                "status %d %r" % (status, message))
    with h.Service(options.server, [directory, "--threads", "1"], scratch) as s:
        tally.check("malformed table: the scan", error_check(s, SCAN_ALL, 500, message))
        tally.check("malformed table: then a number",
                    answer_check(s, options, directory, phone_of(directory)))


def case_time_limit(options, scratch, tally):
    directory = os.path.join(scratch, "tl")
    h.generate(options.zbtool, 200000, 34, directory)
    status, message = cli(options, directory, SLOW, extra=["-e", "1"])
    tally.check("time limit: the command line is cut", None if status == 2 else
                "status %d %r" % (status, message))
    s = h.Service(options.server, [directory, "--threads", "1", "--time-limit", "1"], scratch,
                  preexec_fn=one_processor)
    with s:
        tally.check("time limit: the slow search", error_check(s, SLOW, 503, message))
        tally.check("time limit: then a number",
                    answer_check(s, options, directory, phone_of(directory)))
        metrics = s.get("/metrics")[1].decode()
        tally.check("time limit: counted", None if "zoekbaak_enquiries_cut_by_time_total 1\n"
                    in metrics else "no cut enquiry in /metrics")


def case_killed_backend(options, scratch, tally):
    directory = os.path.join(scratch, "pg")
    h.generate(options.zbtool, 2000, 35, directory)
    h.create_database("gids_faults")
    handler = "postgres,dbname=gids_faults application_name=zbservice"
    h.run([options.zbtool, "to-postgres", directory, "dbname=gids_faults"])
    host = os.environ["PGHOST"]
    backends = ("SELECT pid FROM pg_stat_activity WHERE application_name = 'zbservice' "
                "ORDER BY pid")
    with h.Service(options.server, ["--handler", handler, "--threads", "1"], scratch) as s:
        tally.check("killed backend: before", answer_check(s, options, directory, SCAN, handler))
        before = h.psql(host, backends)
        killed = h.psql(host, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                        "WHERE application_name = 'zbservice'")
        tally.check("killed backend: terminated", None if before and killed == "1" else
                    "backends %r, terminated %r" % (before, killed))
        # The broken connection is met by one more run on a new one.
        tally.check("killed backend: the next request",
                    answer_check(s, options, directory, SCAN, handler))
        after = h.psql(host, backends)
        tally.check("killed backend: reconnected", None if after and after != before else
                    "backends %r before, %r after" % (before, after))
        tally.check("killed backend: then a number",
                    answer_check(s, options, directory, phone_of(directory), handler))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--postgres", action="store_true")
    parser.add_argument("--under-server", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.postgres and not options.under_server:
        return h.run_under_postgres(__file__)
    cases = [case_killed_backend] if options.postgres else [
        case_corrupt_sqlite, case_failing_handler, case_malformed_table, case_time_limit]
    scratch = tempfile.mkdtemp(prefix="zb_faults_")
    tally = h.Tally()
    try:
        for case in cases:
            case(options, scratch, tally)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
