#!/usr/bin/env python3
"""zoekbaak-server's page in a real browser: headless Chromium driven by
chromedriver (Selenium) fills in the form as a visitor does, finding each
field by its label (opening "Meer zoekopties" for the fields under it), and
reads the rendered listings back field by field. The expected rows are
zoekbaak's own extended export (-,,) of the same enquiry on the same
directory, read with Python's csv module.

    server_browser_test.py --server ZOEKBAAK_SERVER --zoekbaak ZOEKBAAK --zbtool ZBTOOL
                           [--npm-dir DIR] [--screenshots DIR]

The same checks run against the server itself, through nginx as a reverse
proxy and through lighttpd's mod_proxy, each started on a loopback port with
a configuration in the test's temporary folder; a proxy that is not
installed is left out with a message. At 390 x 844 (a phone) the page must
not be wider than the window, and the first listing's name and number must
be on the first screen. On the server's own port axe-core (npm, installed
into --npm-dir, a folder of the build, when it is not there yet; left out
with a message when npm is not installed) must find no violation on the
empty page, a result with extra lines, the help for a lower-case name, a
refused value, a search that finds nothing and a page past the end. With
--screenshots, the first screen of a result is kept as server-1200.png and
server-390.png in DIR.

Exit status 77 (skipped) only when Selenium, chromedriver or chromium is not
installed.
"""
import argparse
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import web_fixture

sys.path.insert(0, os.path.join(web_fixture.SOURCE, "server"))
import page_reader  # noqa: E402
import service_harness as h  # noqa: E402

# Debian's python3-selenium lives in the system interpreter's packages; a
# test started by another python3 (a virtual environment, pyenv) goes there.
SYSTEM_PYTHON = "/usr/bin/python3"

try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and \
            os.access(SYSTEM_PYTHON, os.X_OK) and not os.environ.get("ZB_REEXECUTED"):
        os.environ["ZB_REEXECUTED"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    print("Selenium for Python is not installed (python3-selenium; "
          "scripts/install-deps.sh installs it)")
    sys.exit(h.SKIPPED)

WAIT_SECONDS = 30
# The page's hits per page.
PAGE_SIZE = 20
# axe-core, from npm, at a fixed version.
AXE_PACKAGE = "axe-core@4.10.3"
# The page's two boxes, by their labels.
WHO = "Naam, bedrijf of nummer"
WHERE = "Plaats, postcode of straat"
# Müller with the ü as u and a combining diaeresis (U+0308), as some
# keyboards and pasted texts give it.
DECOMPOSED_MULLER = "Mu\u0308ller"

# The listings in the DOM, as the export's rows: each [is an extra line,
# cells], the number's type still in words.
ROWS_SCRIPT = """
const text = (root, selector) => {
  const found = root.querySelector(selector);
  return found ? found.textContent : '';
};
const listing = [':scope > .nummer .soort', ':scope > .nummer .netnummer',
                 ':scope > .nummer .abonneenummer', ':scope > .naam .voorletters',
                 ':scope > .naam .achternaam', ':scope > .naam .bedrijf',
                 ':scope > .adres .straat', ':scope > .adres .huisnummer',
                 ':scope > .adres .postcode', ':scope > .adres .woonplaats'];
const rows = [];
for (const entry of document.querySelectorAll('ol.vermeldingen > li')) {
  rows.push([false, listing.map(selector => text(entry, selector))]);
  for (const line of entry.querySelectorAll(':scope > ul.extra > li')) {
    rows.push([true, ['i', text(line, '.netnummer'), text(line, '.abonneenummer'), '',
                      text(line, '.opmerking'), '', '', '', '', '']]);
  }
}
return rows;
"""

# Where the first listing's name and number are, and the window's size.
FIRST_LISTING_SCRIPT = """
const entry = document.querySelector('ol.vermeldingen > li');
if (!entry) return null;
const box = element => {
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return [r.left, r.top, r.right, r.bottom];
};
return {name: box(entry.querySelector('.naam')), number: box(entry.querySelector('.nummer a')),
        width: window.innerWidth, height: window.innerHeight,
        scrollWidth: document.documentElement.scrollWidth, scrollY: window.scrollY};
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def launch(args, log):
    """Starts args with its output going to the file log (a pipe that nobody
    reads could fill and stop it)."""
    with open(log, "wb") as out:
        return subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT)


def output(log):
    with open(log, "rb") as f:
        return f.read().decode("utf-8", "replace")[-2000:]


def wait_for_port(process, port, what, log):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise AssertionError("%s stopped: %s" % (what, output(log)))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("%s did not listen on port %d" % (what, port))


def start_nginx(scratch, backend):
    """nginx as a reverse proxy in front of the service, as the user who runs
    the test, everything it writes under its own prefix."""
    prefix = os.path.join(scratch, "nginx")
    os.makedirs(os.path.join(prefix, "logs"))
    port = free_port()
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""pid %(p)s/nginx.pid;
error_log %(p)s/logs/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path %(p)s/client_body;
  proxy_temp_path %(p)s/proxy;
  fastcgi_temp_path %(p)s/fastcgi;
  uwsgi_temp_path %(p)s/uwsgi;
  scgi_temp_path %(p)s/scgi;
  server {
    listen 127.0.0.1:%(port)d;
    location / {
      proxy_pass http://127.0.0.1:%(backend)d;
      proxy_set_header Host $host:$server_port;
      proxy_set_header X-Forwarded-For $remote_addr;
      proxy_max_temp_file_size 0;
    }
  }
}
""" % {"p": prefix, "port": port, "backend": backend})
    log = os.path.join(prefix, "logs", "output")
    process = launch(["nginx", "-p", prefix, "-c", conf, "-e", "stderr", "-g", "daemon off;"],
                     log)
    wait_for_port(process, port, "nginx", log)
    return process, port


def start_lighttpd(scratch, backend):
    """lighttpd with mod_proxy in front of the service."""
    folder = os.path.join(scratch, "lighttpd")
    os.makedirs(folder)
    port = free_port()
    conf = os.path.join(folder, "lighttpd.conf")
    with open(conf, "w") as f:
        f.write('server.document-root = "%s"\n' % folder)
        f.write('server.bind = "127.0.0.1"\nserver.port = %d\n' % port)
        f.write('server.errorlog = "%s"\n' % os.path.join(folder, "error.log"))
        f.write('server.modules = ("mod_proxy")\n')
        f.write('proxy.server = ("" => (("host" => "127.0.0.1", "port" => %d)))\n' % backend)
    log = os.path.join(folder, "output")
    process = launch(["lighttpd", "-D", "-f", conf], log)
    wait_for_port(process, port, "lighttpd", log)
    return process, port


def export_rows(zoekbaak, directory, args):
    """zoekbaak -,, (UTF-8) for the enquiry: its rows, each its fields."""
    status, rows, message = h.cli(zoekbaak, directory, args)
    if status != 0:
        raise AssertionError("zoekbaak %r: status %d: %s" % (args, status, message))
    return rows


def listing_count(zoekbaak, directory, args):
    """How many listings zoekbaak lists for the enquiry."""
    return len(h.cli_listings(export_rows(zoekbaak, directory, args)))


def axe_source(npm_dir):
    """axe-core's script, installed into npm_dir by npm when it is not there
    yet; None (with a message) when npm is not installed."""
    script = os.path.join(npm_dir, "node_modules", "axe-core", "axe.min.js")
    version_file = os.path.join(npm_dir, "node_modules", "axe-core", "package.json")
    wanted = AXE_PACKAGE.split("@")[1]
    installed = None
    if os.path.exists(version_file):
        with open(version_file) as f:
            installed = json.load(f).get("version")
    if installed != wanted or not os.path.exists(script):
        if shutil.which("npm") is None:
            print("npm is not installed: the axe-core checks are left out")
            return None
        os.makedirs(npm_dir, exist_ok=True)
        run = subprocess.run(["npm", "install", "--prefix", npm_dir, "--no-save", "--no-audit",
                              "--no-fund", "--no-package-lock", AXE_PACKAGE],
                             capture_output=True, timeout=300, check=False)
        if run.returncode != 0:
            raise AssertionError("npm install %s failed: %s" %
                                 (AXE_PACKAGE, run.stderr.decode("utf-8", "replace")[-2000:]))
    with open(script, encoding="utf-8") as f:
        return f.read()


def refusal(zoekbaak, directory, args):
    """What zoekbaak says on its error stream when it refuses the enquiry."""
    status, _, message = h.cli(zoekbaak, directory, args)
    if status == 0:
        raise AssertionError("zoekbaak accepts %r" % args)
    return message


def chrome():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-dev-shm-usage", "--window-size=1200,900"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    service = ChromeService(executable_path=shutil.which("chromedriver"))
    return webdriver.Chrome(options=options, service=service)


class Page:
    """The browser on one base address, doing what a visitor does."""

    def __init__(self, driver, base):
        self.driver = driver
        self.base = base

    def wait(self, condition):
        return WebDriverWait(self.driver, WAIT_SECONDS).until(condition)

    def open_form(self):
        self.driver.get(self.base)
        self.wait(expected_conditions.presence_of_element_located((By.TAG_NAME, "form")))

    def field(self, label):
        """The input a label with this text names (for= or by holding it)."""
        found = self.driver.execute_script(
            "for (const l of document.querySelectorAll('label'))"
            "  if (l.textContent.trim() === arguments[0]) return l.control;"
            "return null;", label)
        if found is None:
            raise AssertionError("%s: no input labelled %r" % (self.base, label))
        return found

    def search(self, fields, boxes=()):
        """Fills in the form afresh, ticks boxes, submits and waits for the
        answer page."""
        self.fill(fields, boxes)
        self.submit()

    def fill(self, fields, boxes=()):
        """Fills in the form afresh and ticks boxes; returns what each field
        holds then. A field under "Meer zoekopties" is reached by opening
        it first."""
        self.open_form()
        typed = {}
        for label, text in fields.items():
            element = self.reach(self.field(label))
            element.send_keys(text)
            typed[label] = element.get_property("value")
        for label in boxes:
            self.reach(self.field(label)).click()
        return typed

    def submit(self):
        self.navigate(self.driver.find_element(By.CSS_SELECTOR, "[type=submit]"))

    def reach(self, element):
        """element, after opening the disclosure it is hidden in."""
        closed = self.driver.execute_script(
            "const d = arguments[0].closest('details'); return d !== null && !d.open;", element)
        if closed:
            self.driver.find_element(By.CSS_SELECTOR, "details > summary").click()
        return element

    def follow(self, text):
        self.navigate(self.driver.find_element(By.LINK_TEXT, text))

    def navigate(self, element):
        """Clicks element and waits until the next document has loaded: the
        old one's window carries a mark that a new document's window lacks.
        While the browser is between the two, its answers are errors, which
        the wait passes over."""
        self.driver.execute_script("window.zbOldDocument = true;")
        element.click()
        WebDriverWait(self.driver, WAIT_SECONDS, ignored_exceptions=(WebDriverException,)).until(
            lambda d: d.execute_script(
                "return !window.zbOldDocument && document.readyState === 'complete';"))

    def rows(self):
        """The listings as the export's rows, each field's text exactly as
        in the DOM and the type as the export's code."""
        rows = []
        for extra, cells in self.driver.execute_script(ROWS_SCRIPT):
            if not extra:
                cells[0] = page_reader.TYPE_CODES.get(cells[0], cells[0])
            rows.append(cells)
        return rows

    def tel_links(self):
        """Each number link of the listings: [its text, its href]."""
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('ol.vermeldingen a[href^=\"tel:\"]'),"
            "  a => [a.textContent, a.getAttribute('href')]);")

    def alert(self):
        boxes = self.driver.find_elements(By.CSS_SELECTOR, '[role="alert"]')
        return [b.text for b in boxes]

    def count(self):
        found = self.driver.find_elements(By.CSS_SELECTOR, "p.aantal")
        return found[0].text if found else None


def check_route(page, zoekbaak, directory, check):
    where = page.base

    # The form: a viewport for phones, and a label for every input.
    page.open_form()
    viewport = page.driver.execute_script(
        "const m = document.querySelector('meta[name=viewport]');"
        "return m ? m.content : null;")
    check(viewport is not None and "width=device-width" in viewport,
          "%s: viewport meta %r" % (where, viewport))
    unlabelled = page.driver.execute_script(
        "return Array.from(document.querySelectorAll('input, select, textarea'))"
        "  .filter(i => i.type !== 'submit' && i.type !== 'hidden' &&"
        "          (!i.labels || i.labels.length === 0 ||"
        "           Array.from(i.labels).every(l => l.textContent.trim() === '')))"
        "  .map(i => i.outerHTML);")
    check(unlabelled == [], "%s: inputs without a label: %r" % (where, unlabelled))

    # Typed searches, the listings field by field against zoekbaak -,, of
    # the same enquiry (the page shows 20 listings at most), the count
    # against zoekbaak's count of the whole answer.
    searches = [
        ({"Achternaam": "Müller"}, (), ["-nMüller"]),
        ({"Achternaam": web_fixture.LATIN1_NAME}, (), ["-n" + web_fixture.LATIN1_NAME]),
        ({"Telefoonnummer": "020-6241111"}, (), ["-t020-6241111"]),
        ({"Straat en huisnummer": "Prinsengracht 263"}, (), ["-sPrinsengracht 263"]),
        ({"Achternaam": "Jansen"}, ("met extra nummers en opmerkingen",), ["-nJansen", "-i"]),
        # The two boxes as people fill them in: a name with a blank after
        # it, a number with the country code, a name whose ü is u and a
        # combining mark; a town and a postcode beside a name.
        ({WHO: "Jansen "}, (), ["-nJansen"]),
        ({WHO: "+31 (0)20 624 1111"}, (), ["-t0206241111"]),
        ({WHO: DECOMPOSED_MULLER}, (), ["-nMüller"]),
        ({WHO: "Jansen", WHERE: "rotterdam"}, (), ["-nJansen", "-wrotterdam"]),
        ({WHO: web_fixture.CROWD_NAME, WHERE: "1012 sn"}, (),
         ["-n" + web_fixture.CROWD_NAME, "-p1012 sn"]),
    ]
    for fields, boxes, args in searches:
        label = "%s %r %r" % (where, fields, boxes)
        typed = page.fill(fields, boxes)
        check(typed == fields, "%s: the boxes hold %r" % (label, typed))
        page.submit()
        want = export_rows(zoekbaak, directory, ["-%d" % PAGE_SIZE] + args)
        check(want != [], "%s: zoekbaak itself finds nothing" % label)
        got = page.rows()
        check(got == page_reader.as_shown(want),
              "%s: the page shows %r, zoekbaak -,, %r" % (label, got, want))
        total = listing_count(zoekbaak, directory, args)
        shown = len(h.cli_listings(want))
        check(page.count() == page_reader.count_text(0, shown, total),
              "%s: count %r for %d of %d listings" % (label, page.count(), shown, total))
        check(page.alert() == [], "%s: alert %r" % (label, page.alert()))
        if "-i" in args:
            check(any(r[0] == "i" for r in got), "%s: no extra lines shown" % label)
            wanted_links = [[page_reader.printed(r[1], r[2]), page_reader.dialable(r[1], r[2])]
                            for r in want if r[1] or r[2]]
            check(page.tel_links() == wanted_links, "%s: number links %r, expected %r" %
                  (label, page.tel_links(), wanted_links))

    # Paging: the second page holds the 21st to the 40th listing.
    everything = export_rows(zoekbaak, directory, ["-100", "-n" + web_fixture.CROWD_NAME])
    crowd = len(everything)
    check(crowd > 2 * PAGE_SIZE,
          "%s: the fixture has %d listings of %s" % (where, crowd, web_fixture.CROWD_NAME))
    page.search({"Achternaam": web_fixture.CROWD_NAME})
    check(page.rows() == everything[:PAGE_SIZE],
          "%s: first page %r, zoekbaak's first 20 %r" % (where, page.rows(),
                                                         everything[:PAGE_SIZE]))
    check(page.count() == page_reader.count_text(0, PAGE_SIZE, crowd),
          "%s: count %r" % (where, page.count()))
    page.follow("volgende %d" % PAGE_SIZE)
    check(page.rows() == everything[PAGE_SIZE:2 * PAGE_SIZE],
          "%s: second page %r, zoekbaak's 21-40 %r" % (where, page.rows(),
                                                       everything[PAGE_SIZE:2 * PAGE_SIZE]))
    check(page.count() == page_reader.count_text(PAGE_SIZE, PAGE_SIZE, crowd),
          "%s: second page's count %r" % (where, page.count()))
    page.follow("volgende %d" % PAGE_SIZE)
    check(page.rows() == everything[2 * PAGE_SIZE:3 * PAGE_SIZE],
          "%s: third page %r, zoekbaak's 41-60 %r" % (where, page.rows(),
                                                      everything[2 * PAGE_SIZE:]))
    check(page.count() == page_reader.count_text(2 * PAGE_SIZE, crowd - 2 * PAGE_SIZE, crowd),
          "%s: third page's count %r" % (where, page.count()))
    check(page.driver.find_elements(By.LINK_TEXT, "volgende %d" % PAGE_SIZE) == [],
          "%s: a next page after the last listing" % where)

    # Past the end (an old link, say): no listings, the count of the
    # answer, and a link to its last page.
    open_page(page, "?q=%s&offset=%d" % (web_fixture.CROWD_NAME, 3 * PAGE_SIZE))
    check(page.rows() == [] and page.count() == page_reader.count_text(3 * PAGE_SIZE, 0, crowd),
          "%s: past the end: %r, count %r" % (where, page.rows(), page.count()))
    last = page.driver.find_elements(By.PARTIAL_LINK_TEXT, "laatste bladzijde")
    check(len(last) == 1, "%s: past the end: %d links to the last page" % (where, len(last)))
    if last:
        page.navigate(last[0])
        check(page.rows() == everything[2 * PAGE_SIZE:], "%s: the last page shows %r" %
              (where, page.rows()))

    # Refusals, shown in the alert box with no table: a bad postcode in
    # zoekbaak's own words, a letter that ISO-8859-1 lacks by its code point.
    page.search({"Postcode of bereik (1011-1016)": "zz"})
    want = refusal(zoekbaak, directory, ["-pzz"])
    check(page.alert() == [want], "%s: bad postcode: alert %r, zoekbaak said %r" %
          (where, page.alert(), want))
    check(page.rows() == [], "%s: bad postcode: a table %r" % (where, page.rows()))
    page.search({"Woonplaats": "Łódź"})
    shown = page.alert()
    check(len(shown) == 1 and "U+0141" in shown[0] and "Łódź" in shown[0] and
          "ISO-8859-1" in shown[0], "%s: Łódź: alert %r" % (where, shown))
    check(page.rows() == [], "%s: Łódź: a table %r" % (where, page.rows()))


def set_width(driver, width, height):
    """The page as a screen of width CSS pixels shows it (a phone: mobile,
    so that the viewport meta counts)."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 800})


def check_widths(page, check, screenshots):
    """On a 390 x 844 screen and at 1200 px the widest result does not widen
    the page, and on the phone the first listing's name and number are on
    the first screen, also under the help for a lower-case name; with
    screenshots, the first screen of the result is kept there."""
    driver = page.driver
    for width, height in ((390, 844), (1200, 900)):
        set_width(driver, width, height)
        for fields, boxes in (({WHO: "Jansen"}, ("met extra nummers en opmerkingen",)),
                              ({WHO: "jansen"}, ())):
            label = "%s on a %d x %d screen, %r" % (page.base, width, height, fields)
            page.search(fields, boxes)
            first = driver.execute_script(FIRST_LISTING_SCRIPT)
            if first is None:
                check(False, "%s: no listing" % label)
                continue
            # A phone lays out a page that runs off the screen wider and
            # zooms out: the window then counts more CSS pixels than the
            # screen has.
            check(first["width"] == width and first["scrollWidth"] <= first["width"],
                  "%s: the page is %d px wide in a window of %d px" %
                  (label, first["scrollWidth"], first["width"]))
            for part in ("name", "number"):
                box = first[part]
                inside = box is not None and first["scrollY"] == 0 and box[0] >= 0 and \
                    box[1] >= 0 and box[2] <= first["width"] and box[3] <= first["height"]
                check(inside, "%s: the first listing's %s is at %r, outside the first screen" %
                      (label, part, box))
            if screenshots and boxes:
                shot = driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
                with open(os.path.join(screenshots, "server-%d.png" % width), "wb") as f:
                    f.write(base64.b64decode(shot["data"]))
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def axe_violations(driver, source):
    """axe-core's violations on the page in the window: [rule, [element, ...]]
    each."""
    driver.execute_script(source)
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document).then("
        "  result => done(result.violations.map("
        "    v => [v.id, v.nodes.map(n => n.target.join(' '))])),"
        "  error => done([['axe-core failed', [String(error)]]]));")


def check_accessibility(page, zoekbaak, directory, check, source):
    """No violation that axe-core finds, on each kind of page, on a wide
    window and on a phone."""
    driver = page.driver
    driver.set_script_timeout(WAIT_SECONDS)
    nobody = "Niemand"
    check(export_rows(zoekbaak, directory, ["-b" + nobody]) == [],
          "%s: the fixture has a name that begins with %s" % (page.base, nobody))
    pages = [
        ("the empty page", lambda: page.open_form()),
        ("a result with extra lines",
         lambda: page.search({WHO: "Jansen"}, ("met extra nummers en opmerkingen",))),
        ("the help for a lower-case name", lambda: page.search({WHO: "jansen"})),
        ("a refused value", lambda: page.search({"Postcode of bereik (1011-1016)": "zz"})),
        ("a search that finds nothing", lambda: page.search({WHO: nobody})),
        ("a page past the end",
         lambda: open_page(page, "?q=%s&offset=%d" % (web_fixture.CROWD_NAME, 3 * PAGE_SIZE))),
    ]
    for width, height in ((1200, 900), (390, 844)):
        set_width(driver, width, height)
        for name, show in pages:
            show()
            violations = axe_violations(driver, source)
            print("axe-core, %s at %d px: %d violations%s" %
                  (name, width, len(violations), " %r" % violations if violations else ""))
            check(violations == [], "%s: axe-core on %s at %d px: %r" %
                  (page.base, name, width, violations))
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def open_page(page, query):
    """Opens the page with query (as from a link kept elsewhere)."""
    page.driver.get(page.base + query)
    page.wait(expected_conditions.presence_of_element_located((By.TAG_NAME, "form")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--npm-dir", help="where npm installs axe-core (a folder of the build)")
    parser.add_argument("--screenshots", help="a folder for server-1200.png and server-390.png")
    options = parser.parse_args()
    for tool, package in (("chromium", "chromium"), ("chromedriver", "chromium-driver")):
        if shutil.which(tool) is None:
            print("%s is not installed (%s; scripts/install-deps.sh installs it)" %
                  (tool, package))
            return h.SKIPPED
    zoekbaak = os.path.abspath(options.zoekbaak)
    if options.screenshots:
        os.makedirs(options.screenshots, exist_ok=True)
    tally = h.Tally()

    with tempfile.TemporaryDirectory(prefix="zb_server_browser_") as scratch:
        directory = os.path.join(scratch, "directory")
        web_fixture.make_directory(os.path.abspath(options.zbtool), directory, crowd=True)
        service = None
        proxies = []
        driver = None
        try:
            service = h.Service(os.path.abspath(options.server), [directory, "--threads", "2"],
                                scratch)
            routes = [("direct", service.port)]
            for name, start in (("nginx", start_nginx), ("lighttpd", start_lighttpd)):
                if shutil.which(name) is None:
                    print("%s is not installed: the run through it is left out" % name)
                    continue
                proxy, proxy_port = start(scratch, service.port)
                proxies.append(proxy)
                routes.append((name, proxy_port))
            axe = None
            if options.npm_dir:
                axe = axe_source(os.path.abspath(options.npm_dir))
            else:
                print("no --npm-dir: the axe-core checks are left out")
            driver = chrome()
            for name, route_port in routes:
                page = Page(driver, "http://127.0.0.1:%d/" % route_port)
                before = tally.failed
                check_route(page, zoekbaak, directory, tally.expect)
                check_widths(page, tally.expect,
                             options.screenshots if name == "direct" else None)
                if name == "direct" and axe is not None:
                    check_accessibility(page, zoekbaak, directory, tally.expect, axe)
                print("%s: %s" % (name, "ok" if tally.failed == before else "FAILED"))
        except WebDriverException as error:
            tally.check("the browser failed", error.msg)
        except AssertionError as error:
            tally.check("the test could not go on", str(error))
        finally:
            if driver is not None:
                driver.quit()
            for process in proxies:
                h.terminate(process)
            if service is not None:
                status = service.stop()
                tally.expect(status == 0, "zoekbaak-server ended with status %d after SIGTERM: "
                             "%s" % (status, service.stderr()[-2000:]))

    print("server page in the browser: %s" % ("FAILED" if tally.failed else "ok"))
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
