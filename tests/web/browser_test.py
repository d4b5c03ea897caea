#!/usr/bin/env python3
"""The search page in a real browser: starts lighttpd on a loopback port with
the CGI program and the test directory beside it (as the README serves it),
opens the page in headless Chromium and checks the rendered DOM.

    browser_test.py --cgi ZOEKBAAK_CGI --zoekbaak ZOEKBAAK --zbtool ZBTOOL [--screenshot PNG]

Searches for a name, a number, a name with markup, '&', '"' and "'" in it,
and names that start with '-' and '/'; and types names with letters beyond
ASCII (Müller, Jørgensen) into the form, which the browser sends through
lighttpd in UTF-8, checking the table against zoekbaak -,, for that name. Each result table, as rendered, must
have the rows and cells of zoekbaak's own table for that search; texts with
markup show as text; no script runs (the page title stays, no script or img
element appears). Exit status 77 (skipped) only when lighttpd or chromium is
not installed.
"""
import argparse
import csv
import html.parser
import io
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

import web_fixture

SKIP = 77


class Dom(html.parser.HTMLParser):
    """The parts of a rendered page the checks look at."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []
        self.title = ""
        self.inputs = {}
        self.rows = []  # each row: list of cell texts, for every table
        self.paragraphs = []
        self._cell = None
        self._where = []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        attrs = dict(attrs)
        if tag == "input" and "name" in attrs:
            self.inputs[attrs["name"]] = attrs
        elif tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self._cell = ""
        self._where.append(tag)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self._cell is not None and self.rows:
            self.rows[-1].append(" ".join(self._cell.split()))
            self._cell = None
        if self._where and self._where[-1] == tag:
            self._where.pop()

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        elif self._where and self._where[-1] == "title":
            self.title += data
        elif self._where and self._where[-1] == "p":
            self.paragraphs.append(data.strip())


def parse(markup):
    dom = Dom()
    dom.feed(markup)
    dom.close()
    return dom


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_server(scratch, root, port, program):
    conf = os.path.join(scratch, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write('server.document-root = "%s"\n' % root)
        f.write('server.bind = "127.0.0.1"\nserver.port = %d\n' % port)
        f.write('server.errorlog = "%s"\n' % os.path.join(scratch, "error.log"))
        f.write('server.modules = ("mod_access", "mod_setenv", "mod_cgi")\n')
        f.write('index-file.names = ("index.cgi")\n')
        f.write('mimetype.assign = (".html" => "text/html; charset=utf-8")\n')
        f.write('$HTTP["url"] =~ "^/zoekbaak/" {\n  cgi.assign = (".cgi" => "")\n'
                '  setenv.add-environment = ("ZOEKBAAK_PROGRAM" => "%s")\n}\n' % program)
        f.write('$HTTP["url"] =~ "^/zoekbaak/directory/" {\n  url.access-deny = ("")\n}\n')
    server = subprocess.Popen(["lighttpd", "-D", "-f", conf], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
    deadline = time.time() + 20
    while time.time() < deadline:
        if server.poll() is not None:
            raise AssertionError("lighttpd stopped: %s" % server.stdout.read().decode())
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return server
        except OSError:
            time.sleep(0.1)
    server.kill()
    raise AssertionError("lighttpd did not listen on port %d" % port)


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def chromium(scratch, url, *extra):
    profile = tempfile.mkdtemp(prefix="profile_", dir=scratch)
    args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    run = subprocess.run(args + list(extra) + [url], capture_output=True, timeout=120)
    shutil.rmtree(profile, ignore_errors=True)
    if run.returncode != 0:
        raise AssertionError("chromium %s: status %d: %s" % (url, run.returncode,
                                                            run.stderr.decode()[-2000:]))
    return run.stdout.decode("utf-8")


# A page beside the web page that loads the form in a frame, types the name
# given in its own query into the name field, submits it as a visitor would,
# and copies the answer into itself, with the query the browser sent as its
# title (Chromium's --dump-dom shows no frame's content).
TYPE_INTO_FORM = """<!DOCTYPE html>
<html><head><meta charset="UTF-8"><title>typing</title></head><body>
<iframe id="form" src="/zoekbaak/"></iframe><div id="answer"></div>
<script>
const frame = document.getElementById("form");
let submitted = false;
frame.addEventListener("load", () => {
  const page = frame.contentDocument;
  if (!submitted) {
    submitted = true;
    page.querySelector("input[name=naam]").value =
        new URLSearchParams(location.search).get("naam");
    page.querySelector("input[type=submit]").click();
    return;
  }
  document.getElementById("answer").innerHTML = page.body.innerHTML;
  document.title = "sent " + frame.contentWindow.location.search;
});
</script></body></html>
"""


def export_rows(zoekbaak, directory, args):
    """The listings of zoekbaak -,, (UTF-8) for a search, as the cells the
    table shows: number, name, street and number, postcode, town."""
    run = subprocess.run([zoekbaak, "-,,", "-autf-8"] + latin1(args), cwd=directory,
                         capture_output=True, check=True)
    rows = []
    for r in csv.reader(io.StringIO(run.stdout.decode("utf-8"), newline="")):
        if r[0] == "i":
            continue
        name = " ".join(p for p in (r[3], r[4]) if p) + (", " + r[5] if r[5] else "")
        street = r[6] + (" " + r[7] if r[6] and r[7] != "0" else "")
        rows.append(["-".join(p for p in (r[1], r[2]) if p), name, street, r[8], r[9]])
    return rows


def expected_rows(zoekbaak, directory, args):
    """zoekbaak's own HTML table for a search, as rows of cell texts."""
    run = subprocess.run([zoekbaak, "-,h", "-aiso-8859-1"] + latin1(args), cwd=directory,
                         capture_output=True, check=True)
    return parse(run.stdout.decode("latin-1")).rows


def latin1(args):
    """Arguments as the directory's ISO-8859-1 bytes, as the web page passes them."""
    return [a.encode("latin-1") for a in args]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cgi", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--screenshot", help="where to keep a screenshot of a result page")
    options = parser.parse_args()
    for tool in ("lighttpd", "chromium"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/install-deps.sh installs it)" % tool)
            return SKIP
    zoekbaak = os.path.abspath(options.zoekbaak)
    problems = []

    def check(condition, message):
        if not condition:
            problems.append(message)

    with tempfile.TemporaryDirectory(prefix="zb_browser_") as scratch:
        root = os.path.join(scratch, "www")
        site = os.path.join(root, "zoekbaak")
        os.makedirs(site)
        shutil.copy(options.cgi, os.path.join(site, "index.cgi"))
        directory = os.path.join(site, "directory")
        web_fixture.make_directory(os.path.abspath(options.zbtool), directory)
        port = free_port()
        server = start_server(scratch, root, port, zoekbaak)
        try:
            base = "http://127.0.0.1:%d/zoekbaak/" % port
            try:
                urllib.request.urlopen(base + "directory/subscriber.txt", timeout=10)
                problems.append("the directory's files are served to the web")
            except urllib.error.HTTPError as error:
                check(error.code == 403, "directory/subscriber.txt: HTTP %d" % error.code)

            form = parse(chromium(scratch, base, "--dump-dom"))
            check(form.title == "Zoekbaak", "form page title %r" % form.title)
            for name, maxlength in (("naam", "60"), ("telefoon", "40")):
                field = form.inputs.get(name, {})
                check(field.get("maxlength") == maxlength, "form field %s: %r" % (name, field))
            check(form.inputs.get("aantal", {}).get("type") == "number", "no hit-count field")
            check(form.inputs.get("info", {}).get("type") == "checkbox", "no extra-lines box")

            searches = [
                ({"naam": "Jansen", "aantal": "3"}, ["-3", "-nJansen"],
                 ["tel", "020-6241111", "J. Jansen", "Prinsengracht 263", "1016GV", "Amsterdam"]),
                ({"telefoon": "0206242222", "info": "1"}, ["-20", "-t0206242222", "-i"],
                 ["tarief", "020-6242222", "P.W. Jansen, Jansen Schoenen", "Kalverstraat 92 A",
                  "1012SN", "Amsterdam"]),
                ({"naam": web_fixture.HOSTILE_NAME, "info": "1"},
                 ["-20", "-n" + web_fixture.HOSTILE_NAME, "-i"],
                 ["tel", "020-1110001", "A. " + web_fixture.HOSTILE_NAME, "Prinsengracht 5",
                  "1016GV", "Amsterdam"]),
                ({"naam": web_fixture.DASH_NAME}, ["-20", "-n" + web_fixture.DASH_NAME],
                 ["tel", "020-1110002", "B. de -Vries", "Prinsengracht 7", "1016GV",
                  "Amsterdam"]),
                ({"naam": web_fixture.SLASH_NAME}, ["-20", "-n" + web_fixture.SLASH_NAME],
                 ["tel", "020-1110003", "C. /t", "Prinsengracht 9", "1016GV", "Amsterdam"]),
            ]
            hostile_url = None
            for query, args, row in searches:
                url = base + "?" + urllib.parse.urlencode(query, encoding="latin-1")
                if query.get("naam") == web_fixture.HOSTILE_NAME:
                    hostile_url = url
                page = parse(chromium(scratch, url, "--dump-dom"))
                label = repr(query)
                check(page.title == "Zoekbaak", "%s: title %r, a script ran" % (label, page.title))
                check("script" not in page.tags and "img" not in page.tags,
                      "%s: markup from the directory became elements" % label)
                want = expected_rows(zoekbaak, directory, args)
                check(len(want) > 1, "%s: zoekbaak itself finds nothing" % label)
                check(page.rows == want, "%s: rendered rows %r, zoekbaak's %r" %
                      (label, page.rows, want))
                check(row in page.rows, "%s: row %r not shown" % (label, row))
                check(page.rows[:1] == [["Soort", "Nummer", "Naam", "Straat", "Postcode",
                                         "Woonplaats"]], "%s: head row %r" % (label, page.rows[:1]))
            hostile = parse(chromium(scratch, hostile_url, "--dump-dom"))
            check(["", "020-1110009", web_fixture.HOSTILE_REMARK] in hostile.rows,
                  "the remark with markup is not shown as text: %r" % hostile.rows)

            with open(os.path.join(root, "type.html"), "w", encoding="utf-8") as f:
                f.write(TYPE_INTO_FORM)
            for name, encoded in (("Müller", "M%C3%BCller"),
                                  (web_fixture.LATIN1_NAME, "J%C3%B8rgensen")):
                url = "http://127.0.0.1:%d/type.html?%s" % (
                    port, urllib.parse.urlencode({"naam": name}))
                page = parse(chromium(scratch, url, "--dump-dom", "--virtual-time-budget=20000"))
                label = "typed %s" % name
                check(("naam=%s&" % encoded) in page.title,
                      "%s: the form sent %r, not UTF-8" % (label, page.title))
                want = expected_rows(zoekbaak, directory, ["-20", "-n" + name])
                check(len(want) > 1, "%s: zoekbaak itself finds nothing" % label)
                check(page.rows == want, "%s: rendered rows %r, zoekbaak's %r" %
                      (label, page.rows, want))
                shown = [[r[1], r[2], r[3], r[4], r[5].strip()] for r in page.rows[1:]]
                export = export_rows(zoekbaak, directory, ["-n" + name])
                check(shown == export, "%s: rendered %r, zoekbaak -,, %r" % (label, shown, export))
                check(any(name in cell for row in page.rows for cell in row),
                      "%s: the name is not shown: %r" % (label, page.rows))

            nothing = parse(chromium(scratch, base + "?naam=Nergens", "--dump-dom"))
            check("Geen hits." in nothing.paragraphs and nothing.rows == [],
                  "no-hits page: %r %r" % (nothing.paragraphs, nothing.rows))
            refused = parse(chromium(scratch, base + "?naam=" + "x" * 61, "--dump-dom"))
            check(any("te lang" in p for p in refused.paragraphs),
                  "over-long name: %r" % refused.paragraphs)

            shot = os.path.join(scratch, "result.png")
            chromium(scratch, base + "?" + urllib.parse.urlencode(
                {"naam": "Jansen", "aantal": "4", "info": "1"}),
                "--screenshot=" + shot, "--window-size=1000,620", "--hide-scrollbars")
            with open(shot, "rb") as f:
                check(f.read(8) == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
            if options.screenshot:
                shutil.copy(shot, options.screenshot)
        finally:
            stop_server(server)

    for problem in problems:
        print(problem)
    print("browser: %s" % ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
