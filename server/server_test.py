#!/usr/bin/env python3
"""zoekbaak-server as its clients see it: the real server on port 0, asked
over HTTP, its answers compared field by field with zoekbaak's own for the
same options (the extended export, -,,), on the text files and through the
SQLite handler; refused parameters, paging, the limits, /healthz, /metrics,
the page's markup and a clean stop.

    server_test.py --server SERVER --zoekbaak ZOEKBAAK --zbtool ZBTOOL --source SRC
"""
import argparse
import concurrent.futures
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_reader  # noqa: E402
import service_harness as h  # noqa: E402

OPTIONS = None


def cli(directory, arguments):
    """(status, CSV rows, stderr text) of zoekbaak -,, with arguments on
    directory, in ISO-8859-1: the messages quote what the directory holds,
    and the service must give the same texts in UTF-8."""
    return h.cli(OPTIONS.zoekbaak, directory, arguments, charset="iso-8859-1")


# (query parameters, the same search as zoekbaak's options)
ENQUIRIES = [
    ({"name": "Jansen"}, ["-nJansen"]),
    ({"name": "Jansen", "extra": "1"}, ["-nJansen", "-i"]),
    ({"name": "Jansen", "initials": "P"}, ["-nJansen P"]),
    ({"name": "jans", "match": "begins"}, ["-bjans"]),
    ({"begins": "jans"}, ["-bjans"]),
    ({"name": "de Fries", "match": "sounds"}, ["-fde Fries"]),
    ({"sounds": "Deikstra"}, ["-fDeikstra"]),
    ({"pattern": "^Jans+en"}, ["-d^Jans+en"]),
    ({"street": "Rozengracht 15"}, ["-sRozengracht 15"]),
    ({"postcode": "1011-1016"}, ["-p1011-1016"]),
    ({"postcode": "1016 gv 263"}, ["-p1016 gv 263"]),
    ({"town": "rotter"}, ["-wrotter"]),
    ({"types": "m"}, ["-rm"]),
    ({"name": "Jansen", "types": ["s", "f"], "extra": "1"}, ["-nJansen", "-rsf", "-i"]),
    ({"text": "schoen"}, ["-gschoen"]),
    ({"phone": "020-6241111"}, ["-t020-6241111"]),
    ({"phone": "(020) 624 22 22"}, ["-t0206242222"]),
    ({"phone": "+31 20 6242222"}, ["-t0206242222"]),
    ({"phone": "0031206242222"}, ["-t0206242222"]),
    ({"name": "Müller"}, ["-nMüller"]),
    # Two ISO-8859-1 letters whose bytes are the UTF-8 of "é": converted
    # twice they would find Café 't Zwaantje.
    ({"text": "Ã©"}, ["-gÃ©"]),
    ({"text": "é"}, ["-gé"]),
    ({"name": "Niemand"}, ["-nNiemand"]),
    ({"name": "-x"}, ["-n-x"]),
    # The page's two boxes: a name or a number as people write it, a town
    # or a postcode.
    ({"q": "Jansen"}, ["-nJansen"]),
    ({"q": "jans", "match": "begins"}, ["-bjans"]),
    ({"q": "+31 (0)20 624 1111"}, ["-t0206241111"]),
    ({"q": "Jansen", "where": "rotter"}, ["-nJansen", "-wrotter"]),
    ({"where": "1016 gv 263"}, ["-p1016 gv 263"]),
    # Nearly everyone: the API gives no answer without a condition.
    ({"postcode": "0-9"}, ["-p0-9"]),
]


def problem(status, headers, body):
    """(status, type, detail, parameter) of a problem document, checked for
    what every one holds."""
    assert headers["Content-Type"] == "application/problem+json", headers["Content-Type"]
    document = json.loads(body.decode("utf-8"))
    assert document["status"] == status, document
    assert document["title"], document
    return status, document["type"], document["detail"], document.get("parameter")


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zb_server_")
        cls.sample = os.path.join(OPTIONS.source, "sample")
        cls.basic = os.path.join(OPTIONS.source, "tests", "fixtures", "basic")
        # The web tests' directory: the sample with Jørgensen and markup in texts.
        sys.path.insert(0, os.path.join(OPTIONS.source, "tests", "web"))
        import web_fixture  # pylint: disable=import-outside-toplevel
        cls.web = os.path.join(cls.scratch.name, "web")
        web_fixture.make_directory(OPTIONS.zbtool, cls.web)
        cls.web_fixture = web_fixture
        cls.server = cls.start(cls.web)

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        errors = cls.server.stderr()
        cls.scratch.cleanup()
        if status != 0:
            raise AssertionError("the server ended with status %d on SIGTERM: %s" %
                                 (status, errors))

    @classmethod
    def start(cls, *arguments, threads=2):
        """zoekbaak-server with arguments; in a UTF-8 locale, where the
        program's parser would convert the arguments that the server has
        converted already."""
        return h.Service(OPTIONS.server, [*arguments, "--threads", str(threads)],
                         cls.scratch.name, env=h.utf8_locale())

    def api(self, server, parameters):
        return server.request("/api/search?" + h.query(parameters))

    def assert_same_as_cli(self, server, directory, parameters, arguments):
        status, headers, body = self.api(server, dict(parameters, limit="100"))
        code, rows, err = cli(directory, arguments + ["-101"])
        self.assertEqual(code, 0, (arguments, err))
        self.assertEqual(status, 200, (parameters, body))
        self.assertEqual(headers["Content-Type"], "application/json; charset=utf-8")
        document = json.loads(body.decode("utf-8"))
        self.assertEqual(h.json_rows(document), rows, parameters)
        self.assertFalse(document["truncated"], parameters)

    def test_listings_equal_the_programs(self):
        for directory in (self.web,):
            for parameters, arguments in ENQUIRIES:
                with self.subTest(parameters=parameters):
                    self.assert_same_as_cli(self.server, directory, parameters, arguments)
        # Letters beyond ASCII as UTF-8, found as the ISO-8859-1 the directory holds.
        for name in ("Müller", self.web_fixture.LATIN1_NAME):
            status, _, body = self.api(self.server, {"name": name})
            surnames = [s["surname"] for s in json.loads(body)["subscribers"]]
            self.assertEqual((status, surnames), (200, [name]))

    def test_enquiries_at_once(self):
        # Many requests on several workers at the same time, each answered
        # as the program answers it alone.
        expected = {}
        for parameters, arguments in ENQUIRIES:
            code, rows, _ = cli(self.web, arguments + ["-101"])
            self.assertEqual(code, 0)
            expected[h.query(parameters)] = rows
        with self.start(self.web, "--max-enquiries", "1000", threads=4) as server:
            def ask(q):
                status, _, body = server.request("/api/search?" + q + "&limit=100")
                return q, status, h.json_rows(json.loads(body)) if status == 200 else body
            with concurrent.futures.ThreadPoolExecutor(max_workers=16) as pool:
                answers = list(pool.map(ask, list(expected) * 8))
        for q, status, rows in answers:
            self.assertEqual((status, rows), (200, expected[q]), q)

    def test_the_fixture_directory(self):
        with self.start(self.basic) as server:
            for parameters, arguments in [({"name": "Jansen"}, ["-nJansen"]),
                                          ({"phone": "0201234567"}, ["-t0201234567"]),
                                          ({"phone": "0205550000", "extra": "1"},
                                           ["-t0205550000", "-i"]),
                                          ({"postcode": "0-9"}, ["-p0-9"])]:
                with self.subTest(parameters=parameters):
                    self.assert_same_as_cli(server, self.basic, parameters, arguments)

    def test_through_sqlite(self):
        database = os.path.join(self.scratch.name, "web.sqlite")
        subprocess.run([OPTIONS.zbtool, "to-sqlite", self.web, database], check=True,
                       capture_output=True)
        handler = "sqlite," + database
        with self.start("--handler", handler) as server:
            for parameters, arguments in ENQUIRIES:
                with self.subTest(parameters=parameters):
                    # The same answers as the text files give.
                    self.assert_same_as_cli(server, self.web, parameters, arguments)
            status, _, body = server.request("/healthz")
            self.assertEqual((status, body), (200, b"ok\n"))

    def test_paging_gives_slices_of_the_whole_answer(self):
        code, rows, _ = cli(self.web, ["-bJ", "-i"])
        self.assertEqual(code, 0)
        whole = h.cli_listings(rows)
        self.assertGreater(len(whole), 5)
        for limit in (1, 2, 3, len(whole), len(whole) + 1):
            for offset in range(0, len(whole) + 2):
                with self.subTest(limit=limit, offset=offset):
                    parameters = {"begins": "J", "extra": "1", "limit": limit, "offset": offset}
                    status, _, body = self.api(self.server, parameters)
                    self.assertEqual(status, 200, body)
                    document = json.loads(body)
                    listings, more = h.expected_page(whole, parameters)
                    self.assertEqual(h.json_rows(document),
                                     [row for listing in listings for row in listing])
                    # More listings after this page, or none.
                    self.assertEqual(document["truncated"], more)

    def test_refused_parameters(self):
        # (parameters, zoekbaak's options with the same fault, or the message)
        cases = [
            ({"postcode": "1016GVX"}, ["-p1016GVX"]),
            ({"postcode": "1018-1011"}, ["-p1018-1011"]),
            ({"postcode": "1016GV x"}, ["-p1016GV x"]),
            ({"types": "q"}, ["-rq"]),
            ({"pattern": "("}, ["-d("]),
            ({"pattern": "(*UTF)x"}, ["-d(*UTF)x"]),
            ({"street": "S" * 41}, ["-s" + "S" * 41]),
            # The program's messages quote ISO-8859-1; the answer is UTF-8.
            ({"street": "ß" * 41}, ["-s" + "ß" * 41]),
            ({"postcode": "1016ÄB"}, ["-p1016ÄB"]),
            ({"where": "1016GVX"}, ["-p1016GVX"]),
            ({"q": "1234 5678 9012 3456"}, ["-t1234 5678 9012 3456"]),
            ({"name": "Łódź"}, "Het teken U+0141 in Łódź komt niet voor in de gids (ISO-8859-1)"),
            ({"naam": "Jansen"}, "Onbekende parameter naam"),
            ({"limit": "0"}, "Ongeldige waarde 0 voor limit (een getal van 1 tot en met 100)"),
            ({"limit": "101"}, "Ongeldige waarde 101 voor limit (een getal van 1 tot en met 100)"),
        ]
        for parameters, expected in cases:
            with self.subTest(parameters=parameters):
                if isinstance(expected, list):
                    code, _, expected = cli(self.web, expected)
                    self.assertEqual(code, 1)
                status, headers, body = self.api(self.server, parameters)
                # The parameter concerned is the one the case gives.
                self.assertEqual(problem(status, headers, body),
                                 (400, "/api/problems/invalid-parameter", expected,
                                  next(iter(parameters))))
        # Bytes that are not UTF-8.
        self.assertEqual(problem(*self.server.request("/api/search?name=M%FCller")),
                         (400, "/api/problems/invalid-parameter",
                          "De waarde van name is geen geldige UTF-8", "name"))
        # A client's bytes quoted in a message are still UTF-8 text.
        self.assertEqual(problem(*self.server.request("/api/search?limit=%FF")),
                         (400, "/api/problems/invalid-parameter",
                          "Ongeldige waarde \xff voor limit (een getal van 1 tot en met 100)",
                          "limit"))
        status, _, _ = self.server.request("/api/search?name=" + "x" * 5000)
        self.assertEqual(status, 400)

    def test_a_listings_contact_card(self):
        # The card of each listing, found by its key, is the one zoekbaak
        # writes for it in the whole directory's cards (-,v -i).
        code, out, err = h.run_zoekbaak(OPTIONS.zoekbaak, self.web, ["-,v", "-i"])
        self.assertEqual(code, 0, err)
        cards = [c + b"END:VCARD\r\n" for c in out.split(b"END:VCARD\r\n") if c]
        self.assertGreater(len(cards), 5)
        for card in cards:
            key = re.search(rb"\r\nUID:urn:zoekbaak:subscriber:(\d+)\r\n", card).group(1)
            status, headers, body = self.server.request("/kaart?id=" + key.decode())
            self.assertEqual((status, body), (200, card), key)
            self.assertEqual(headers["Content-Type"], "text/vcard; charset=utf-8")
            self.assertEqual(headers["Content-Disposition"],
                             'attachment; filename="zoekbaak-%s.vcf"' % key.decode())
        for path, status in [("/kaart?id=9999999", 404), ("/kaart?id=x", 400),
                             ("/kaart", 400), ("/kaart?id=1&naam=x", 400)]:
            self.assertEqual(self.server.request(path)[0], status, path)

    def test_the_api_reads_the_directory_a_page_at_a_time(self):
        # No answer without a condition, and none past the paging window.
        for path, expected in [
                ("/api/search", (400, "/api/problems/no-condition", None, None)),
                ("/api/search?limit=50&extra=1", (400, "/api/problems/no-condition", None, None)),
                ("/api/search?name=Jansen&offset=950&limit=51",
                 (400, "/api/problems/beyond-paging-window", None, "offset")),
                ("/api/search?name=Jansen&offset=1000&limit=1",
                 (400, "/api/problems/beyond-paging-window", None, "offset")),
                ("/api/nergens", (404, "about:blank", "Niet gevonden", None))]:
            with self.subTest(path=path):
                got = problem(*self.server.request(path))
                self.assertEqual(got[:2] + (got[2] if expected[2] else None, got[3]), expected)
        self.assertEqual(self.server.request("/api/search?name=Jansen&offset=950&limit=50")[0],
                         200)
        status, headers, body = self.server.request("/api/search?name=Jansen", method="POST")
        self.assertEqual(problem(status, headers, body)[:2], (405, "about:blank"))
        self.assertEqual(headers["Allow"], "GET, HEAD")

    def test_methods_paths_and_headers(self):
        status, headers, body = self.server.request("/api/search?name=Jansen", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        _, _, full = self.server.request("/api/search?name=Jansen")
        self.assertEqual(int(headers["Content-Length"]), len(full))
        for path, method, expected in [("/nergens", "GET", 404), ("/api/search", "POST", 405),
                                       ("/", "DELETE", 405), ("/api", "GET", 404)]:
            status, headers, _ = self.server.request(path, method=method)
            self.assertEqual(status, expected, (path, method))
        # A search's answer may be kept for a while; the rest never.
        for path, kept in [("/", True), ("/api/search?name=Jansen", True), ("/healthz", False),
                           ("/metrics", False), ("/nergens", False),
                           ("/api/search?postcode=x", False)]:
            _, headers, _ = self.server.request(path)
            self.assertEqual(headers["X-Content-Type-Options"], "nosniff", path)
            self.assertEqual(headers["Cache-Control"],
                             "public, max-age=60" if kept else "no-store", path)
            self.assertEqual(headers["Content-Security-Policy"], cgi_policy(), path)

    def test_health(self):
        self.assertEqual(self.server.request("/healthz")[::2], (200, b"ok\n"))
        # A folder that is not there, and one without the subscriber table.
        nowhere = os.path.join(self.scratch.name, "nergens")
        empty = os.path.join(self.scratch.name, "leeg")
        os.makedirs(empty)
        # The start fails on them, with the reason and status 1, before it
        # listens: a supervisor restarts it and its log says why.
        for arguments, message in [
                ([nowhere], "Kan %s niet openen: No such file or directory" % nowhere),
                ([empty], "Unable to open subscriber.txt: No such file or directory"),
                (["--handler", "nosuch"], "Unable to load IO library ZBnosuch.so")]:
            started = subprocess.run([OPTIONS.server, *arguments, "--listen", "127.0.0.1:0"],
                                     capture_output=True, timeout=60)
            self.assertEqual(started.returncode, 1, arguments)
            self.assertEqual(started.stdout, b"", arguments)
            self.assertTrue(started.stderr.decode().startswith("zoekbaak-server: " + message),
                            started.stderr)

    def test_metrics(self):
        def read():
            status, headers, body = self.server.request("/metrics")
            self.assertEqual(status, 200)
            self.assertTrue(headers["Content-Type"].startswith("text/plain; version=0.0.4"))
            values = {}
            for line in body.decode().splitlines():
                if line.startswith("# "):
                    self.assertRegex(line, r"^# (HELP|TYPE) zoekbaak_\w+ .+$")
                    continue
                match = re.fullmatch(r'(zoekbaak_\w+)(\{(\w+="[^"]*")(,\w+="[^"]*")*\})? '
                                     r'(\d+(\.\d+)?)', line)
                self.assertIsNotNone(match, line)
                values[match.group(1) + (match.group(2) or "")] = float(match.group(5))
            return values

        key = 'zoekbaak_http_requests_total{path="/api/search",status="200"}'
        bad = 'zoekbaak_http_requests_total{path="/api/search",status="400"}'
        before = read()
        self.api(self.server, {"name": "Jansen"})
        self.api(self.server, {"naam": "Jansen"})
        after = read()
        self.assertEqual(after[key], before[key] + 1)
        self.assertEqual(after[bad], before[bad] + 1)
        count = "zoekbaak_http_request_duration_seconds_count"
        self.assertGreaterEqual(after[count], before[count] + 2)
        buckets = [v for k, v in sorted(after.items()) if "_bucket" in k]
        self.assertEqual(after['zoekbaak_http_request_duration_seconds_bucket{le="+Inf"}'],
                         after[count])
        self.assertEqual(after['zoekbaak_http_request_duration_seconds_bucket{le="0.0005"}'],
                         min(buckets))
        self.assertEqual(after["zoekbaak_enquiries_in_progress"], 0)
        self.assertEqual(after["zoekbaak_directory_generation"], 1)
        # This one at least; the ones before may not have ended yet.
        self.assertGreaterEqual(after["zoekbaak_http_requests_in_progress"], 1)
        self.assertIn("zoekbaak_enquiries_cut_by_time_total", after)

    def test_past_the_bound_of_enquiries(self):
        with self.start(self.web, "--max-enquiries", "0") as server:
            status, headers, body = server.request("/api/search?name=Jansen")
            self.assertEqual((status, headers["Retry-After"]), (503, "1"))
            status, headers, body = server.request("/?name=Jansen")
            self.assertEqual((status, headers["Retry-After"]), (503, "1"))
            self.assertIn(b'role="alert"', body)
            # What is no enquiry is still answered.
            self.assertEqual(server.request("/healthz")[0], 200)
            self.assertEqual(server.request("/")[0], 200)
            self.assertEqual(server.request("/api/search?naam=x")[0], 400)

    def test_a_new_directory_in_place_of_the_old(self):
        root = os.path.join(self.scratch.name, "reload")
        os.makedirs(root)
        served = os.path.join(root, "gids")
        shutil.copytree(self.sample, served)
        shutil.copytree(self.basic, os.path.join(root, "nieuw"))
        with self.start(served) as server:
            self.assert_same_as_cli(server, self.sample, {"postcode": "0-9"}, ["-p0-9"])
            os.rename(served, os.path.join(root, "oud"))
            os.rename(os.path.join(root, "nieuw"), served)
            self.assertEqual(server.wait_for_generation(2), 2)
            # Every worker, whichever answers, reads the new folder.
            for _ in range(6):
                self.assert_same_as_cli(server, self.basic, {"postcode": "0-9"}, ["-p0-9"])
            self.assert_same_as_cli(server, self.basic, {"name": "Jansen"}, ["-nJansen"])

    def test_a_stop_answers_the_request_in_flight(self):
        # The request is held open for as long as the polls take: on a slow
        # machine (ThreadSanitizer) longer than the deadline of a request.
        with self.start(self.web, "--request-deadline", "600") as server, \
                socket.create_connection((server.host, server.port), timeout=60) as client:
            client.sendall(b"GET /api/search?name=Jansen HTTP/1.1\r\nHost: x\r\n")
            # The polls go one after another on one connection, so when one
            # is answered every earlier one has ended: 2 is this poll and the
            # request held open.
            poll = http.client.HTTPConnection(server.host, server.port, timeout=60)
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                poll.request("GET", "/metrics")
                body = poll.getresponse().read()
                if re.search(rb"^zoekbaak_http_requests_in_progress 2$", body, re.M):
                    break
                time.sleep(0.05)
            else:
                self.fail("the first request is not in progress")
            poll.close()
            server.process.send_signal(signal.SIGTERM)
            time.sleep(0.2)  # the server stops taking connections meanwhile
            client.sendall(b"\r\n")
            answer = b""
            while b"\r\n\r\n" not in answer:
                chunk = client.recv(65536)
                if not chunk:
                    break
                answer += chunk
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
            self.assertEqual(server.process.wait(timeout=60), 0)

    def page(self, parameters):
        status, headers, body = self.server.request("/?" + h.query(parameters))
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        return status, page_reader.read_page(body)

    def subscriber_ids(self):
        """{(number, surname, initials): subscriber id} of the web directory."""
        ids = {}
        for s in h.read_table(self.web, "subscriber.txt"):
            key = (s[1], s[8], s[9])
            self.assertNotIn(key, ids)
            ids[key] = s[0]
        return ids

    def test_page_markup(self):
        for parameters in ({}, {"name": "Jansen", "extra": "1"}, {"postcode": "xx"}):
            with self.subTest(parameters=parameters):
                status, page = self.page(parameters)
                self.assertIn("width=device-width", page.metas.get("viewport"))
                self.assertTrue(page.metas.get("description"))
                self.assertTrue(page.inputs)
                for element in page.inputs:
                    if element.get("type") in ("submit", "hidden"):
                        continue
                    labelled = element.get("in_label") or element.get("id") in page.label_for
                    self.assertTrue(labelled, element)
                self.assertFalse(page.scripts)
                # A field for every search of the command line, and the two boxes.
                names = {e.get("name") for e in page.inputs} - {None}
                self.assertEqual(names, {"q", "where", "name", "match", "initials", "street",
                                         "postcode", "town", "phone", "text", "pattern",
                                         "types", "limit", "extra"})
                self.assertEqual({e.get("value") for e in page.inputs
                                  if e.get("name") == "match"}, {"exact", "begins", "sounds"})
                self.assertEqual({e.get("value") for e in page.inputs
                                  if e.get("name") == "types"}, set("sfxpmgt"))
                self.assertEqual(len(page.ids), len(set(page.ids)), page.ids)
                # After a search the skip link reaches the results' heading.
                skips = [link for link in page.links if link[0] == "#resultaten"]
                self.assertEqual(len(skips), 1 if parameters else 0, page.links)
                self.assertEqual(["resultaten" in page.ids], [bool(parameters)])
        status, page = self.page({"postcode": "xx"})
        code, _, message = cli(self.web, ["-pxx"])
        self.assertEqual((status, page.alerts), (400, [message]))
        self.assertEqual(page.rows(), [])

    def test_page_titles_name_the_search(self):
        for parameters, title in [({}, "Zoekbaak – zoeken in de telefoongids"),
                                  ({"q": "Jansen", "where": "Amsterdam"},
                                   "Jansen, Amsterdam – Zoekbaak"),
                                  ({"name": "<b>&"}, "<b>& – Zoekbaak"),
                                  ({"postcode": "xx"}, "Fout – Zoekbaak")]:
            with self.subTest(parameters=parameters):
                self.assertEqual(self.page(parameters)[1].title, title)

    def test_page_listings_equal_the_export(self):
        ids = self.subscriber_ids()
        for parameters, arguments in [({"name": "Jansen", "extra": "1"}, ["-nJansen", "-i"]),
                                      ({"name": self.web_fixture.HOSTILE_NAME, "extra": "1"},
                                       ["-n" + self.web_fixture.HOSTILE_NAME, "-i"]),
                                      ({"town": "amsterdam", "limit": "100"}, ["-wamsterdam"]),
                                      ({"where": "Leeuwarden"}, ["-wLeeuwarden"]),
                                      ({"q": "0800-0221"}, ["-t0800-0221"])]:
            with self.subTest(parameters=parameters):
                status, page = self.page(parameters)
                _, rows, _ = cli(self.web, arguments)
                self.assertEqual(status, 200)
                self.assertTrue(rows)
                self.assertEqual(page.rows(), page_reader.as_shown(rows))
                # Markup in the directory's texts stays text.
                self.assertEqual((page.scripts, page.images), ([], []))
                n = len(h.cli_listings(rows))
                self.assertEqual(page.count, page_reader.count_text(0, n, n))
                # Each number as printed, a link that dials it; each listing's
                # card by its subscriber's key.
                for listing, export in zip(page.listings, h.cli_listings(rows)):
                    for line, row in zip([listing] + listing["extra"], export):
                        if not row[1] and not row[2]:
                            self.assertIsNone(line["tel"], row)
                            continue
                        self.assertEqual(line["tel"][:2],
                                         [page_reader.dialable(row[1], row[2]),
                                          page_reader.printed(row[1], row[2])])
                    subscriber = ids[(export[0][1] + export[0][2], export[0][4],
                                      export[0][3].split(" ")[0])]
                    self.assertEqual(listing["card"][0], "/kaart?id=" + subscriber)
                    self.assertIn("download", listing["card"][2])
                    self.assertTrue(listing["card"][1].startswith("Bewaar als contact"))

    def test_page_extra_numbers_have_their_types(self):
        # The type of each extra number as zoekbaak's console listing
        # prints it, before the number: "f 020-6241112".
        _, out, _ = h.run_zoekbaak(OPTIONS.zoekbaak, self.web, [b"-autf-8", b"-nJansen", b"-i"])
        printed = []
        for line in out.decode("utf-8").splitlines():
            number = line.split()[-1]
            if line.startswith(" ") and number[0].isdigit():
                printed.append((line[-len(number) - 2], number))
        self.assertIn(("f", "020-6241112"), printed)
        status, page = self.page({"name": "Jansen", "extra": "1"})
        shown = [(page_reader.TYPE_CODES[line["fields"]["soort"]], line["tel"][1])
                 for listing in page.listings for line in listing["extra"] if line["tel"]]
        self.assertEqual(shown, printed)

    def test_page_paging_and_count(self):
        _, rows, _ = cli(self.web, ["-bJ"])
        n = len(rows)
        self.assertGreater(n, 4)
        status, page = self.page({"begins": "J", "limit": "2"})
        self.assertEqual((status, page.rows()), (200, page_reader.as_shown(rows[:2])))
        self.assertEqual(page.count, page_reader.count_text(0, 2, n))
        pages = [link for link in page.links if link[1].startswith(("vorige", "volgende"))]
        self.assertEqual([link[1] for link in pages], ["volgende 2"])
        status, headers, body = self.server.request(pages[0][0])
        second = page_reader.read_page(body)
        self.assertEqual(second.rows(), page_reader.as_shown(rows[2:4]))
        self.assertEqual(second.count, page_reader.count_text(2, 2, n))
        self.assertEqual([link[1] for link in second.links
                          if link[1].startswith(("vorige", "volgende"))],
                         ["vorige 2", "volgende 2"])

    def test_page_past_the_end(self):
        _, rows, _ = cli(self.web, ["-bJ"])
        n = len(rows)
        for offset in (n, n + 3, 1000000000):
            with self.subTest(offset=offset):
                status, page = self.page({"begins": "J", "limit": "2", "offset": str(offset)})
                self.assertEqual((status, page.rows()), (200, []))
                self.assertEqual(page.count, page_reader.count_text(offset, 0, n))
                last = [link for link in page.links if "laatste" in link[1]]
                self.assertEqual(len(last), 1, page.links)
                status, _, body = self.server.request(last[0][0])
                end = page_reader.read_page(body)
                shown = len(end.rows())
                # The last page: one or two listings, the answer's last.
                self.assertIn(shown, (1, 2))
                self.assertEqual(end.rows(), page_reader.as_shown(rows[n - shown:]))
                self.assertEqual(end.count, page_reader.count_text(n - shown, shown, n))
                self.assertFalse([link for link in end.links if link[1].startswith("volgende")])
        # Nothing found at all, on any page.
        status, page = self.page({"name": "Niemand", "offset": "20"})
        self.assertEqual((status, page.rows(), page.count),
                         (200, [], page_reader.count_text(20, 0, 0)))

    def test_page_helps_with_a_lower_case_name(self):
        _, prefix, _ = cli(self.web, ["-bjansen"])
        for parameters in ({"name": "jansen"}, {"name": "jansen", "initials": "P"},
                           {"q": "jansen"}):
            with self.subTest(parameters=parameters):
                status, page = self.page(parameters)
                _, exact, _ = cli(self.web, ["-n" + " ".join(parameters.values())])
                self.assertEqual(exact, [])
                self.assertEqual((status, page.rows()), (200, page_reader.as_shown(prefix)))
                self.assertTrue(page.notices and '"jansen' in page.notices[0], page.notices)
        # With few enough per page, the next page goes on with the prefix.
        for box in ("name", "q"):
            with self.subTest(box=box):
                status, page = self.page({box: "jansen", "limit": "2"})
                self.assertEqual(page.rows(), page_reader.as_shown(prefix[:2]))
                status, _, body = self.server.request(page.links[-1][0])
                second = page_reader.read_page(body)
                self.assertEqual((status, second.rows()),
                                 (200, page_reader.as_shown(prefix[2:4])))


def cgi_policy():
    """The Content-Security-Policy the CGI page sends, read from its source."""
    with open(os.path.join(OPTIONS.source, "examples", "cgi", "zoekbaak_cgi.cc")) as f:
        text = f.read()
    match = re.search(r'"Content-Security-Policy: ([^"]*)"\s*"([^"]*)\\r\\n"', text)
    return match.group(1) + match.group(2)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--source", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
