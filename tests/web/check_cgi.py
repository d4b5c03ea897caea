#!/usr/bin/env python3
"""The CGI program on its own, run as a web server runs it: the answers to
good, refused and failing requests, and the exact arguments zoekbaak gets.

    check_cgi.py --cgi ZOEKBAAK_CGI --zoekbaak ZOEKBAAK --zbtool ZBTOOL
"""
import argparse
import os
import stat
import sys
import tempfile
import unittest
from urllib.parse import urlencode

import web_fixture

OPTIONS = None


class CgiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="zb_cgi_")
        cls.directory = os.path.join(cls.scratch.name, "directory")
        web_fixture.make_directory(OPTIONS.zbtool, cls.directory)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def ask(self, query, program=None, directory=None, method="GET"):
        return web_fixture.run_cgi(OPTIONS.cgi, program or OPTIONS.zoekbaak,
                                   directory or self.directory, query, method)

    def test_answers(self):
        # (query, status, texts the body holds, texts it must not hold)
        cases = [
            ("", 200, [b'name="naam"', b'name="telefoon"', b'name="aantal"', b'name="info"'],
             [b"<TABLE"]),
            (urlencode({"naam": "Jansen", "aantal": "2"}), 200,
             [b"<TD ALIGN=LEFT>J. Jansen</TD>", b"P.W. Jansen, Jansen Schoenen"],
             [b"M.C. Jansen"]),
            (urlencode({"naam": "Jansen", "aantal": "1", "info": "1"}), 200,
             [b"<TD ALIGN=LEFT COLSPAN=4>mobiele telefoon</TD>"], []),
            (urlencode({"telefoon": "0206242222"}), 200, [b"P.W. Jansen"], []),
            (urlencode({"naam": "Nergens"}), 200, [b"Geen hits."], [b"<TABLE"]),
            (urlencode({"naam": "Jansen", "aantal": "1"}), 200,
             [b"  <TH ALIGN=LEFT>Soort</TH>\n", b"  <TD ALIGN=LEFT>Amsterdam </TD>\n"], []),
            (urlencode({"naam": "", "telefoon": ""}), 200,
             [b"Vul een naam of een telefoonnummer in."], [b"<TABLE"]),
            # Input that looks like an option is a name.
            (urlencode({"naam": web_fixture.DASH_NAME}), 200, [b"B. de -Vries"], [b"Jansen"]),
            (urlencode({"naam": web_fixture.SLASH_NAME}), 200, [b"<TD ALIGN=LEFT>C. /t</TD>"],
             [b"Jansen"]),
            (urlencode({"naam": "-i"}), 200, [b"Geen hits."], [b"Jansen"]),
            # Markup from the directory and from the visitor is shown as text.
            (urlencode({"naam": web_fixture.HOSTILE_NAME, "info": "1"}), 200,
             [b"A. &lt;script&gt;document.title='XSS'&lt;/script&gt; &amp; &quot;Zn&quot;</TD>",
              b"&lt;img src=x onerror=&quot;document.title='XSS2'&quot;&gt; &amp; 'r'</TD>"],
             [b"<script", b"<img", b"&amp;lt;"]),
            # The form is UTF-8; the page too, the directory's texts included.
            (urlencode({"naam": "Müller"}), 200,
             ["Gezocht op naam &quot;Müller&quot;".encode(), "<TD ALIGN=LEFT>K. Müller</TD>".encode(),
              'value="Müller"'.encode()], [b"\xfc"]),
            (urlencode({"naam": "Jørgensen", "info": "1"}), 200,
             ["Å. Jørgensen, Smørrebrød &amp; Zoë".encode()], [b"\xf8"]),
            # A number as people write it.
            (urlencode({"telefoon": "(020) 624-2222"}), 200, [b"P.W. Jansen"], []),
            (urlencode({"telefoon": "020/624.22.22"}), 200, [b"P.W. Jansen"], []),
        ]
        for query, status, present, absent in cases:
            with self.subTest(query=query):
                got, headers, body = self.ask(query)
                self.assertEqual(got, status, body)
                self.assertEqual(headers["content-type"], "text/html; charset=UTF-8")
                self.assertIn(b'<meta charset="UTF-8">', body)
                self.assertIn(b'accept-charset="UTF-8"', body)
                body.decode("utf-8")  # the whole page is UTF-8
                self.assertTrue(body.rstrip().endswith(b"</html>"))
                for text in present:
                    self.assertIn(text, body)
                for text in absent:
                    self.assertNotIn(text, body)

    def test_refused_input(self):
        cases = [
            (urlencode({"naam": "x" * 61}), b"De naam is te lang"),
            (urlencode({"telefoon": "1" * 16}), b"Het telefoonnummer is te lang"),
            (urlencode({"telefoon": "020-12a"}), b"bestaat uit cijfers"),
            (urlencode({"telefoon": "(0123) 4567-8901-2345"}), b"Het telefoonnummer is te lang"),
            # Only UTF-8, and only what ISO-8859-1 holds.
            ("naam=M%FCller", b"niet goed gecodeerd"),
            ("naam=%C3", b"niet goed gecodeerd"),
            ("naam=%C0%BC", b"niet goed gecodeerd"),
            ("naam=%C5%81%C3%B3d%C5%BA", "Het teken U+0141 (Ł) komt niet voor".encode()),
            ("naam=%E2%82%AC", "Het teken U+20AC (€) komt niet voor".encode()),
            ("naam=a%C2%85b", b"ongeldige tekens"),
            (urlencode({"naam": "ü" * 61}), b"De naam is te lang"),
            (urlencode({"naam": "a", "aantal": "0"}), b"Het aantal hits"),
            (urlencode({"naam": "a", "aantal": "101"}), b"Het aantal hits"),
            (urlencode({"naam": "a", "aantal": "5x"}), b"Het aantal hits"),
            ("naam=a%00b", b"ongeldige tekens"),
            ("naam=a%0Ab", b"ongeldige tekens"),
            ("naam=%4", b"niet goed gecodeerd"),
            ("naam=" + "a" * 1100, b"De zoekvraag is te lang"),
        ]
        for query, reason in cases:
            with self.subTest(query=query[:40]):
                status, _, body = self.ask(query)
                self.assertEqual(status, 400)
                self.assertIn(reason, body)
                self.assertNotIn(b"<TABLE", body)
                body.decode("utf-8")
        status, _, _ = self.ask(urlencode({"naam": "x" * 60}))
        self.assertEqual(status, 200)
        status, _, _ = self.ask(urlencode({"naam": "ü" * 60}))
        self.assertEqual(status, 200)
        status, _, _ = self.ask("naam=Jansen", method="POST")
        self.assertEqual(status, 405)

    def test_failures_show_no_path(self):
        empty = os.path.join(self.scratch.name, "empty")
        os.makedirs(empty, exist_ok=True)
        cases = [
            (OPTIONS.zoekbaak, empty, 500, b"Het zoeken is mislukt: Unable to open subscriber.txt"),
            (OPTIONS.zoekbaak, os.path.join(self.scratch.name, "absent"), 500,
             b"niet beschikbaar"),
            (os.path.join(self.scratch.name, "no-program"), self.directory, 500,
             b"niet beschikbaar"),
        ]
        for program, directory, status, text in cases:
            with self.subTest(directory=directory, program=program):
                got, _, body = self.ask("naam=Jansen", program=program, directory=directory)
                self.assertEqual(got, status)
                self.assertIn(text, body)
                self.assertNotIn(self.scratch.name.encode(), body)
                self.assertNotIn(b"/", body.split(b"</form>")[1].replace(b"</", b""))

    def test_arguments_reach_zoekbaak_as_given(self):
        # A stand-in for zoekbaak that records its arguments, one a line.
        fake = os.path.join(self.scratch.name, "fake-zoekbaak")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n")
        os.chmod(fake, stat.S_IRWXU)
        recorded = os.path.join(self.scratch.name, "args")
        os.makedirs(recorded, exist_ok=True)
        cases = [
            ({"naam": "Jansen"}, ["-,h", "-autf-8", "-20", "-nJansen"]),
            ({"naam": "-t 1", "telefoon": "0201", "aantal": "7", "info": "1"},
             ["-,h", "-autf-8", "-7", "-n-t 1", "-t0201", "-i"]),
            ({"naam": "$(touch pwned); `id` *"},
             ["-,h", "-autf-8", "-20", "-n$(touch pwned); `id` *"]),
            ({"naam": "/o x"}, ["-,h", "-autf-8", "-20", "-n/o x"]),
            # The name in ISO-8859-1, the number as digits.
            ({"naam": "Jørgensen", "telefoon": "(070) 123-45.67"},
             ["-,h", "-autf-8", "-20", "-nJ\xf8rgensen", "-t0701234567"]),
        ]
        for query, expected in cases:
            with self.subTest(query=query):
                status, _, _ = self.ask(urlencode(query), program=fake, directory=recorded)
                self.assertEqual(status, 200)
                with open(os.path.join(recorded, "args.txt"), "rb") as f:
                    self.assertEqual(f.read().decode("latin-1").splitlines(), expected)
                self.assertFalse(os.path.exists(os.path.join(recorded, "pwned")))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    OPTIONS, rest = parser.parse_known_args()
    for name in ("cgi", "zoekbaak", "zbtool"):
        setattr(OPTIONS, name, os.path.abspath(getattr(OPTIONS, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
