#!/usr/bin/env python3
"""HTTP as a client expects of the API and the page: an entity tag for a
search's answer (the directory's generation and the request) with 304 for
If-None-Match, a new tag once the directory is new; gzip for a client that
accepts it (read back with Python's gzip); CORS for the origins given with
--cors-origin, with the preflight, and none without.

    http_test.py --server S --source DIR
"""
import argparse
import gzip
import http.client
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

OPTIONS = None


def ask(service, path, method="GET", headers=None):
    connection = http.client.HTTPConnection(service.host, service.port, timeout=60)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


class Http(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zb_http_")
        cls.root = os.path.join(cls.scratch.name, "gids")
        shutil.copytree(os.path.join(OPTIONS.source, "sample"), cls.root)
        cls.service = h.Service(OPTIONS.server, [cls.root, "--threads", "2", "--cors-origin",
                                                 "https://kaart.example", "--cache-max-age",
                                                 "300"], cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        status = cls.service.stop()
        cls.scratch.cleanup()
        assert status == 0, status

    def test_an_answer_kept_is_not_sent_again(self):
        for path in ("/api/search?name=Jansen&extra=1", "/?name=Jansen", "/kaart?id=2"):
            with self.subTest(path=path):
                status, headers, body = ask(self.service, path)
                self.assertEqual(status, 200)
                tag = headers["ETag"]
                self.assertTrue(tag.startswith('"') and tag.endswith('"'), tag)
                self.assertEqual(headers["Cache-Control"], "public, max-age=300")
                status, again, rest = ask(self.service, path, headers={"If-None-Match": tag})
                self.assertEqual((status, rest), (304, b""))
                self.assertEqual(again["ETag"], tag)
                # Another request, another tag.
                other = ask(self.service, path + "&limit=3")[1]["ETag"]
                self.assertNotEqual(other, tag)
                status, _, _ = ask(self.service, path, headers={"If-None-Match": '"other"'})
                self.assertEqual(status, 200)
        # The compressed representation's tag is answered with that tag.
        path = "/api/search?postcode=0-9&extra=1"
        _, headers, _ = ask(self.service, path, headers={"Accept-Encoding": "gzip"})
        gzip_tag = headers["ETag"]
        status, again, _ = ask(self.service, path, headers={"If-None-Match": gzip_tag,
                                                           "Accept-Encoding": "gzip"})
        self.assertEqual((status, again["ETag"], again["Content-Type"]), (304, gzip_tag, None))
        # "*" is no tag of an answer: whether there is one is known once read.
        status, _, _ = ask(self.service, "/api/search?postcode=x", headers={"If-None-Match": "*"})
        self.assertEqual(status, 400)
        # An error is never kept.
        status, headers, _ = ask(self.service, "/api/search?postcode=x")
        self.assertEqual((status, headers["Cache-Control"], headers["ETag"]), (400, "no-store", None))

    def test_gzip_when_accepted(self):
        path = "/api/search?postcode=0-9&extra=1"
        _, plain_headers, plain = ask(self.service, path)
        self.assertIsNone(plain_headers["Content-Encoding"])
        self.assertEqual(plain_headers["Vary"], "Accept-Encoding, Origin")
        for accept, compressed in [("gzip", True), ("br, gzip;q=0.5", True), ("*", True),
                                   ("gzip;q=0", False), ("identity", False),
                                   ("*;q=0, gzip", True), ("gzip;q=0.000", False)]:
            with self.subTest(accept=accept):
                status, headers, body = ask(self.service, path,
                                            headers={"Accept-Encoding": accept})
                self.assertEqual(status, 200)
                if compressed:
                    self.assertEqual(headers["Content-Encoding"], "gzip")
                    self.assertEqual(gzip.decompress(body), plain)
                    self.assertLess(len(body), len(plain))
                    # Another representation, another tag.
                    self.assertNotEqual(headers["ETag"], plain_headers["ETag"])
                else:
                    self.assertIsNone(headers["Content-Encoding"])
                    self.assertEqual(body, plain)
        json.loads(plain)

    def test_cors_for_the_origins_given(self):
        path = "/api/search?name=Jansen"
        _, headers, _ = ask(self.service, path, headers={"Origin": "https://kaart.example"})
        self.assertEqual(headers["Access-Control-Allow-Origin"], "https://kaart.example")
        _, headers, _ = ask(self.service, path, headers={"Origin": "https://elders.example"})
        self.assertIsNone(headers["Access-Control-Allow-Origin"])
        # The page is not for other origins' scripts.
        _, headers, _ = ask(self.service, "/?name=Jansen",
                            headers={"Origin": "https://kaart.example"})
        self.assertIsNone(headers["Access-Control-Allow-Origin"])
        status, headers, body = ask(self.service, path, method="OPTIONS", headers={
            "Origin": "https://kaart.example", "Access-Control-Request-Method": "GET"})
        self.assertEqual((status, body), (204, b""))
        self.assertEqual(headers["Access-Control-Allow-Origin"], "https://kaart.example")
        self.assertEqual(headers["Access-Control-Allow-Methods"], "GET, HEAD")

    def test_no_cors_unless_asked_for(self):
        with tempfile.TemporaryDirectory() as scratch, \
                h.Service(OPTIONS.server, [self.root, "--threads", "1"], scratch) as plain:
            _, headers, _ = ask(plain, "/api/search?name=Jansen",
                                headers={"Origin": "https://kaart.example"})
            self.assertIsNone(headers["Access-Control-Allow-Origin"])
            self.assertEqual(headers["Cache-Control"], "public, max-age=60")
            status, _, _ = ask(plain, "/api/search?name=Jansen", method="OPTIONS", headers={
                "Origin": "https://kaart.example", "Access-Control-Request-Method": "GET"})
            self.assertEqual(status, 405)

    def test_a_new_directory_has_new_tags(self):
        path = "/api/search?name=Jansen"
        tag = ask(self.service, path)[1]["ETag"]
        generation = self.service.generation()
        fresh = self.root + ".nieuw"
        shutil.copytree(self.root, fresh)
        old = self.root + ".oud"
        os.rename(self.root, old)
        os.rename(fresh, self.root)
        self.assertEqual(self.service.wait_for_generation(generation + 1), generation + 1)
        status, headers, _ = ask(self.service, path, headers={"If-None-Match": tag})
        self.assertEqual(status, 200)
        self.assertNotEqual(headers["ETag"], tag)
        shutil.rmtree(old)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--source", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
