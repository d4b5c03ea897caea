#!/usr/bin/env python3
"""The service as an operator runs it: one access-log line a request on
standard output, which tells what was asked without the names and numbers
searched; a stop (SIGTERM) under keep-alive clients that answers every
request it took and then ends at once.

    operations_test.py --server S
"""
import argparse
import http.client
import os
import re
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(SOURCE, "sample")
OPTIONS = None

# METHOD TARGET STATUS BYTES SECONDS
LINE = re.compile(r"^(GET|HEAD|POST|PUT) (\S+) (\d{3}) (\d+) (\d+\.\d{6})$")


class AccessLog(unittest.TestCase):
    def test_a_line_a_request_without_the_values(self):
        with tempfile.TemporaryDirectory() as scratch, \
                h.Service(OPTIONS.server, [SAMPLE, "--threads", "2"], scratch) as service:
            asked = [
                ("GET", "/api/search?name=Jansen&limit=2", "/api/search?name&limit"),
                ("GET", "/api/search?phone=020-6241111", "/api/search?phone"),
                ("HEAD", "/?name=M%C3%BCller&town=", "/?name&town"),
                ("GET", "/api/search?limit=0", "/api/search?limit"),
                ("GET", "/nergens?x=1", "/nergens?x"),
                ("POST", "/api/search", "/api/search"),
                ("GET", "/healthz", "/healthz"),
            ]
            answers = [service.request(path, method=method) for method, path, _ in asked]
            lines = service.access_log(len(asked))
        self.assertEqual(len(lines), len(asked), lines)
        # A line is written once its answer is sent: in any order.
        logged = []
        for line in lines:
            match = LINE.match(line)
            self.assertIsNotNone(match, line)
            logged.append((match.group(1), match.group(2), int(match.group(3)),
                           int(match.group(4))))
        wanted = [(method, target, status, len(body))
                  for (method, _, target), (status, _, body) in zip(asked, answers)]
        self.assertEqual(sorted(logged), sorted(wanted))
        for secret in ("Jansen", "6241111", "ller", "M%C3"):
            self.assertFalse(any(secret in line for line in lines), secret)


class Stop(unittest.TestCase):
    CLIENTS = 16

    def test_keep_alive_clients_lose_no_request(self):
        with tempfile.TemporaryDirectory() as scratch:
            service = h.Service(OPTIONS.server, [SAMPLE, "--threads", "4"], scratch)
            try:
                results = [None] * self.CLIENTS
                asked = threading.Barrier(self.CLIENTS + 1)

                def client(number):
                    # Asks on one connection until an answer closes it.
                    connection = http.client.HTTPConnection(service.host, service.port,
                                                            timeout=30)
                    answered, closed, lost = 0, False, None
                    try:
                        while not closed:
                            connection.request("GET", "/api/search?name=Jansen")
                            try:
                                response = connection.getresponse()
                                body = response.read()
                            except (OSError, http.client.HTTPException) as error:
                                lost = repr(error)  # asked, and no answer came
                                break
                            if response.status != 200 or not body.endswith(b"}\n"):
                                lost = "status %d %r" % (response.status, body[-40:])
                                break
                            answered += 1
                            if answered == 3:
                                asked.wait()
                            closed = response.getheader("Connection", "") == "close"
                    finally:
                        connection.close()
                    results[number] = (answered, closed, lost, time.monotonic())

                threads = [threading.Thread(target=client, args=(n,))
                           for n in range(self.CLIENTS)]
                for t in threads:
                    t.start()
                asked.wait()  # every client has had answers and goes on asking
                service.process.send_signal(signal.SIGTERM)
                for t in threads:
                    t.join(60)
                status = service.process.wait(30)
                ended = time.monotonic()
            finally:
                service.stop()
        self.assertEqual(status, 0)
        for number, (answered, closed, lost, _) in enumerate(results):
            self.assertIsNone(lost, "client %d" % number)
            self.assertTrue(closed, "client %d: no answer closed its connection" % number)
        last_answer = max(r[3] for r in results)
        # Well under a second here; the bound leaves room for a loaded machine
        # and still fails a stop that waits for its full time.
        self.assertLess(ended - last_answer, 5.0)

    def test_an_idle_service_stops_at_once(self):
        with tempfile.TemporaryDirectory() as scratch:
            service = h.Service(OPTIONS.server, [SAMPLE, "--threads", "2"], scratch)
            try:
                # An idle keep-alive connection does not hold the stop up.
                idle = http.client.HTTPConnection(service.host, service.port, timeout=30)
                idle.request("GET", "/healthz")
                idle.getresponse().read()
                time.sleep(0.2)
                begun = time.monotonic()
                service.process.send_signal(signal.SIGTERM)
                status = service.process.wait(30)
                took = time.monotonic() - begun
                idle.close()
            finally:
                service.stop()
        self.assertEqual(status, 0)
        self.assertLess(took, 5.0)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
