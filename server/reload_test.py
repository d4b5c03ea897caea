#!/usr/bin/env python3
"""The service while zbtool build replaces its directory: a few client
threads ask a fixed set of enquiries without pause, while builds put two
different generated directories onto DEST in turn. Every answer is 200
and exactly one of the two directories' answers for that enquiry (from
zoekbaak on each source), never an error and never a mix; one sent after
the service showed the new generation, and answered before the next build
began, is the new directory's. The generation in /metrics goes up once per
build.

    reload_test.py --server S --zoekbaak Z --zbtool T
"""
import argparse
import os
import random
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

SUBSCRIBERS = 3000
ENQUIRIES = 30
CLIENTS = 4
BUILDS = 4
# Answers each client gets on a settled directory before the next build.
PER_PHASE = 3


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    options = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="zb_reload_")
    tally = h.Tally()
    try:
        sources = [os.path.join(scratch, "a"), os.path.join(scratch, "b")]
        h.generate(options.zbtool, SUBSCRIBERS, 21, sources[0])
        h.generate(options.zbtool, SUBSCRIBERS, 22, sources[1])
        dest = os.path.join(scratch, "dest")
        h.run([options.zbtool, "build", "--quiet", sources[0], dest])

        rng = random.Random(5)
        words = [h.Words(s) for s in sources]
        enquiries = [h.random_enquiry(words[n % 2], rng) for n in range(ENQUIRIES)]
        # The page each source answers for each enquiry.
        wanted = [[h.expected_page(h.cli_records(options.zoekbaak, s, e), e) for e in enquiries]
                  for s in sources]
        differ = sum(wanted[0][n] != wanted[1][n] for n in range(ENQUIRIES))
        tally.check("enquiries", None if differ >= ENQUIRIES // 2 else
                    "only %d of %d enquiries tell the directories apart" % (differ, ENQUIRIES))

        with h.Service(options.server, [dest, "--threads", "4"], scratch) as service:
            # The clients' phases: even while the directory of build phase/2
            # is settled in DEST, odd while a build runs.
            with h.Load(service, enquiries, CLIENTS) as clients:
                tally.check("load before the builds",
                            None if clients.wait_each(PER_PHASE) else "clients got no answers")
                for build in range(1, BUILDS + 1):
                    clients.next_phase()
                    h.run([options.zbtool, "build", "--quiet", sources[build % 2], dest])
                    seen = service.wait_for_generation(1 + build)
                    tally.check("generation after build %d" % build,
                                None if seen == 1 + build else
                                "generation %d, expected %d" % (seen, 1 + build))
                    clients.next_phase()
                    tally.check("load after build %d" % build,
                                None if clients.wait_each(PER_PHASE) else "clients stalled")
            final = service.generation()
            tally.check("final generation", None if final == 1 + BUILDS else
                        "generation %d after %d builds" % (final, BUILDS))

        failures = 0
        for index, before, after, status, body in clients.answers:
            label = "answer to %s (phases %d-%d)" % (enquiries[index], before, after)
            if before == after and before % 2 == 0:
                allowed = [(before // 2) % 2]  # settled: that directory only
            else:
                allowed = [0, 1]
            problems = [h.answer_difference(status, body, wanted[s][index]) for s in allowed]
            problem = "neither directory's answer: %s" % problems[0] if all(problems) else None
            if problem:
                failures += 1
                if failures <= 10:
                    tally.check(label, problem)
        tally.check("answers", None if failures == 0 else
                    "%d of %d answers wrong" % (failures, len(clients.answers)))
        print("%d answers over %d builds" % (len(clients.answers), BUILDS))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
