#!/usr/bin/env python3
"""The service as an operator runs it: one access-log line a request on
standard output, which tells what was asked without the names and numbers
searched.

    operations_test.py --server S
"""
import argparse
import os
import re
import sys
import tempfile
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


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
