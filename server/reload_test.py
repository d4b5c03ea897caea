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
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

SUBSCRIBERS = 3000
ENQUIRIES = 30
CLIENTS = 4
BUILDS = 4
# Answers each client gets on a settled directory before the next build.
PER_PHASE = 3


class Clients:
    """Client threads asking enquiries in turn; each answer with the phase
    read before the request was sent and after its answer came."""

    def __init__(self, service, enquiries):
        self.service = service
        self.enquiries = enquiries
        self.phase = 0  # even: settled on build phase/2; odd: a build runs
        self.answers = []
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.counts = [0] * CLIENTS  # answers in the current settled phase
        self.threads = [threading.Thread(target=self.client, args=(n,)) for n in range(CLIENTS)]

    def client(self, number):
        rng = random.Random(number)
        while not self.done.is_set():
            index = rng.randrange(len(self.enquiries))
            before = self.phase
            try:
                status, body = self.service.get("/api/search", self.enquiries[index])
            except OSError as error:
                status, body = 0, str(error).encode()
            after = self.phase
            with self.lock:
                self.answers.append((index, before, after, status, body))
                if before == after and before % 2 == 0:
                    self.counts[number] += 1

    def wait_each(self, count, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if min(self.counts) >= count:
                    return True
            time.sleep(0.01)
        return False

    def next_phase(self):
        with self.lock:
            self.phase += 1
            self.counts = [0] * CLIENTS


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
            clients = Clients(service, enquiries)
            for t in clients.threads:
                t.start()
            try:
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
            finally:
                clients.done.set()
                for t in clients.threads:
                    t.join()
            final = service.generation()
            tally.check("final generation", None if final == 1 + BUILDS else
                        "generation %d after %d builds" % (final, BUILDS))

        failures = 0
        for index, before, after, status, body in clients.answers:
            label = "answer to %s (phases %d-%d)" % (enquiries[index], before, after)
            if status != 200:
                problem = "status %d: %s" % (status, body[:200].decode("utf-8", "replace"))
            else:
                got = h.api_page(body)
                if before == after and before % 2 == 0:
                    allowed = [(before // 2) % 2]  # settled: that directory only
                else:
                    allowed = [0, 1]
                problem = None
                if all(got != wanted[s][index] for s in allowed):
                    problem = "neither directory's answer: %s" % h.first_difference(
                        got[0], wanted[allowed[0]][index][0])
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
