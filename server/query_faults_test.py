#!/usr/bin/env python3
"""The service's answers where a query once went wrong, each against
zoekbaak's own answer for the same options or against what the fixture
holds:

- paging on a directory large enough for the listing on threads: the
  API's page and the search page's rows are the slice [offset,
  offset+limit) of the whole answer, the page's count says which of how
  many (zoekbaak's count of the whole answer, or "meer dan 1.000"), also
  past the end, and `truncated` is true exactly when listings follow the
  slice;
- an expression the library gives up on: the request's fault (400 with
  zoekbaak's message, or 200 and truncated after some listings), never a
  5xx, and the worker keeps the directory it had opened;
- a telephone number without digits is refused;
- a subscriber counted by the enquiry but not listed does not make the
  answer truncated;
- a number written with the country code and "(0)" finds what its digits
  find.

    query_faults_test.py --server S --zoekbaak Z --zbtool T
"""
import argparse
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_reader  # noqa: E402
import service_harness as h  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASIC = os.path.join(SOURCE, "tests", "fixtures", "basic")
# Larger than a megabyte of subscriber.txt, so that a scan runs on threads.
SUBSCRIBERS = 30000
HEAVY = "(?R)"
HEAVY_MESSAGE = re.compile(r'Reguliere expressie ".*" te zwaar voor ')


def full_answer(options, directory, params):
    """zoekbaak's whole answer for the enquiry (-,, in UTF-8): the records as
    the API gives them, and each listing's export rows (its own row and,
    with extra, its "i" rows) as the page shows them."""
    env = dict(os.environ, LC_ALL="C", ZOEKBAAK_DIR=directory)
    output = h.run([options.zoekbaak.encode(), b"-,,", b"-autf-8"] + h.cli_arguments(params),
                   env=env)
    rows = list(csv.reader(io.StringIO(output.decode("utf-8"), newline="")))
    return h.records_from_export(rows, bool(params.get("extra"))), h.cli_listings(rows)


def check_paging(options, scratch, tally):
    directory = os.path.join(scratch, "paging")
    h.generate(options.zbtool, SUBSCRIBERS, 7, directory)
    size = os.path.getsize(os.path.join(directory, "subscriber.txt"))
    tally.check("subscriber.txt over a megabyte",
                None if size > 1 << 20 else "%d bytes only: no scan on threads" % size)
    surnames = [s[8] for s in h.read_table(directory, "subscriber.txt") if s[8]]
    common = max(set(surnames), key=surnames.count)
    # Answers of thousands of listings, and larger than the page counts
    # (postcode 1: every subscriber).
    searches = [{"postcode": "1"}, {"postcode": "1", "extra": "1"}, {"name": common},
                {"sounds": common}, {"types": "m"}, {"postcode": "10"}]
    with h.Service(options.server, [directory, "--threads", "2"], scratch) as service:
        for params in searches:
            records, listings = full_answer(options, directory, params)
            n = len(listings)
            if n < 40:
                tally.check("paging %s" % params, "only %d listings: too few to page" % n)
                continue
            # From the start, in the middle, across more than one chunk of
            # the file's lines, and near the end: the last ones, a page
            # that ends just before the last listing, and pages past the end.
            for limit, offset in ((20, 0), (5, 20), (100, 250), (7, n - 3), (5, n - 6),
                                  (20, n), (20, n + 7)):
                query = dict(params, limit=str(limit), offset=str(offset))
                label = "paging %s" % query
                wanted, more = h.expected_page(records, query)
                status, body = service.get("/api/search", query)
                if offset + limit > h.API_PAGING_WINDOW:
                    # The API pages through its window only; the page goes on.
                    tally.check(label + " (API past its window)", None if status == 400 and
                                h.problem_type(body) == "/api/problems/beyond-paging-window"
                                else "status %d: %s" % (status, body[:300]))
                elif status != 200:
                    tally.check(label + " (API)", "status %d: %s" % (status, body[:300]))
                else:
                    got, truncated = h.api_page(body)
                    tally.check(label + " (API)", h.first_difference(got, wanted) or (
                        None if truncated == more else
                        "truncated %s, expected %s" % (truncated, more)))
                slice_rows = page_reader.as_shown(
                    [row for listing in listings[offset:offset + limit] for row in listing])
                status, body = service.get("/", query)
                if status != 200:
                    tally.check(label + " (page)", "status %d" % status)
                    continue
                page = page_reader.read_page(body)
                rows = page.rows()
                problem = None
                if rows != slice_rows:
                    problem = "%d rows (%d listings), expected %d rows (%d listings)" % (
                        len(rows), len(page.listings), len(slice_rows), len(wanted))
                    if len(rows) == len(slice_rows):
                        at = next(i for i, (g, w) in enumerate(zip(rows, slice_rows)) if g != w)
                        problem = "row %d is %r, expected %r" % (at, rows[at], slice_rows[at])
                count = page_reader.count_text(offset, len(wanted), n)
                if problem is None and page.count != count:
                    problem = "count line %r, expected %r" % (page.count, count)
                tally.check(label + " (page)", problem)
        check_phone_without_digits(service, tally)


def check_phone_without_digits(service, tally):
    for phone in ("-", "()"):
        status, body = service.get("/api/search", {"phone": phone})
        text = body.decode("utf-8", "replace").strip()
        tally.check("phone=%s" % phone,
                    None if status == 400 and "Ongeldig telefoonnummer" in text else
                    "status %d: %s" % (status, text[:200]))


def held_files(pid, directory):
    """{name: (device, inode)} of the files of directory that the process
    has open."""
    held = {}
    fds = "/proc/%d/fd" % pid
    for fd in os.listdir(fds):
        try:
            target = os.readlink(os.path.join(fds, fd))
            info = os.stat(os.path.join(fds, fd))
        except OSError:
            continue  # closed meanwhile
        if os.path.dirname(target) == directory:
            name = os.path.basename(target).replace(" (deleted)", "")
            held[name] = (info.st_dev, info.st_ino)
    return held


def kept_problem(held, opened):
    """None when the worker holds the very files it opened first."""
    if held == opened:
        return None
    if not held:
        return "the worker dropped its directory: it holds none of its files"
    anew = sorted(name for name in held if held[name] != opened.get(name))
    return "the worker opened its directory again: %s are other files than before" % anew


def server_errors(service):
    """The API's answers counted with a 5xx status."""
    status, body = service.get("/metrics")
    if status != 200:
        raise RuntimeError("/metrics answered %d" % status)
    total = 0
    for line in body.decode().splitlines():
        match = re.fullmatch(r'zoekbaak_http_requests_total\{path="/api/search",status="5\d\d"\}'
                             r" (\d+)", line)
        if match:
            total += int(match.group(1))
    return total


def check_heavy_pattern(options, scratch, tally):
    """One worker, so that every request meets the same directory. Once it
    has opened the directory, each of its files is replaced by a copy of
    itself: the same answers, but a directory opened again holds other
    files than the worker's first one."""
    directory = os.path.join(scratch, "heavy")
    h.generate(options.zbtool, SUBSCRIBERS, 7, directory)
    first = h.read_table(directory, "subscriber.txt")[0][8]
    # Too heavy on the first name, and so nothing listed; and on the second,
    # after the first subscriber was listed.
    enquiries = [({"pattern": HEAVY}, False),
                 ({"pattern": "^%s$|%s" % (re.escape(first), HEAVY)}, True)]
    with h.Service(options.server, [directory, "--threads", "1"], scratch) as service:
        light = {"name": first}
        status, _ = service.get("/api/search", light)
        tally.check("light enquiry", None if status == 200 else "status %d" % status)
        opened = held_files(service.process.pid, directory)
        tally.check("the worker holds its directory's files", None if "subscriber.txt" in opened
                    else "it holds %s" % sorted(opened))
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            shutil.copy(path, path + ".copy")
            os.replace(path + ".copy", path)
        for params, lists_some in enquiries:
            label = "pattern=%s" % params["pattern"]
            records, message = heavy_answer(options, directory, params)
            tally.check(label + " in zoekbaak", None if bool(records) == lists_some else
                        "zoekbaak lists %d" % len(records))
            errors_before = server_errors(service)
            status, body = service.get("/api/search", params)
            text = body.decode("utf-8", "replace").strip()
            if records:
                # The listings before the name it gave up on stay.
                problem = ("status %d: %s" % (status, text[:300]) if status != 200 else
                           h.first_difference(h.api_page(body)[0], records) or
                           (None if h.api_page(body)[1] else "not truncated"))
            else:
                detail = h.problem_detail(body) if status == 400 else text
                problem = (None if (status, detail) == (400, message) else
                           "status %d %r, expected 400 %r" % (status, text[:300], message))
            tally.check(label, problem)
            errors = server_errors(service) - errors_before
            tally.check(label + " counted as no 5xx",
                        None if errors == 0 else "%d answers of 5xx counted" % errors)
            tally.check(label + " keeps the worker's directory",
                        kept_problem(held_files(service.process.pid, directory), opened))
        # And the next enquiry is answered from the same files.
        wanted = h.expected_page(h.cli_records(options.zoekbaak, directory, light), light)
        status, body = service.get("/api/search", light)
        tally.check("light enquiry after the heavy ones",
                    "status %d" % status if status != 200 else
                    h.first_difference(h.api_page(body)[0], wanted[0]))
        tally.check("light enquiry on the directory first opened",
                    kept_problem(held_files(service.process.pid, directory), opened))


def heavy_answer(options, directory, params):
    """(the records zoekbaak lists, its message) for an enquiry that it ends
    with an expression too heavy."""
    command = [options.zoekbaak.encode(), b"-,,", b"-autf-8"] + h.cli_arguments(params)
    env = dict(os.environ, LC_ALL="C", ZOEKBAAK_DIR=directory)
    result = subprocess.run(command, capture_output=True, env=env)
    message = result.stderr.decode("utf-8").strip()
    if result.returncode != 1 or not HEAVY_MESSAGE.match(message):
        raise RuntimeError("zoekbaak %s: status %d, %r: not too heavy" % (
            params, result.returncode, message))
    rows = list(csv.reader(io.StringIO(result.stdout.decode("utf-8"), newline="")))
    return h.records_from_export(rows, False), message


def check_small_fixture(options, scratch, tally):
    """On the end-to-end fixture: subscriber 6's own number is also an
    extra number of subscriber 1, of another surname."""
    subscribers = h.read_table(BASIC, "subscriber.txt")
    infos = h.read_table(BASIC, "info.txt")
    own = next(s for s in subscribers if s[0] == "6")
    other = next(s for s in subscribers if s[0] == "1")
    shared = own[1]
    tally.check("fixture", None if any(i[0] == other[0] and i[2] == shared for i in infos) and
                own[8] != other[8] else "the fixture no longer shares %s" % shared)
    with h.Service(options.server, [BASIC, "--threads", "2"], scratch) as service:
        # The enquiry counts the other subscriber, whom the name leaves out.
        params = {"name": own[8], "phone": shared, "extra": "1", "limit": "1"}
        records = h.cli_records(options.zoekbaak, BASIC, params)
        wanted = h.expected_page(records, params)
        status, body = service.get("/api/search", params)
        got = h.api_page(body) if status == 200 else None
        tally.check("truncated %s" % params,
                    "status %d" % status if got is None else
                    "zoekbaak lists %d" % len(records) if len(records) != 1 else
                    h.first_difference(got[0], wanted[0]) or
                    (None if got[1] == wanted[1] else "truncated %s, expected %s"
                     % (got[1], wanted[1])))

        plain = {"phone": "0201234567"}
        wanted = h.expected_page(h.cli_records(options.zoekbaak, BASIC, plain), plain)
        tally.check("plain number", None if wanted[0] else "%s lists nothing" % plain)
        for written in ("+31 20 1234567", "0031 20 1234567", "+31 (0)20 123 45 67",
                        "0031 (0)20-1234567"):
            status, body = service.get("/api/search", {"phone": written})
            tally.check("phone=%s" % written,
                        "status %d: %s" % (status, body[:200]) if status != 200 else
                        h.first_difference(h.api_page(body)[0], wanted[0]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    options = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="zb_query_faults_")
    tally = h.Tally()
    try:
        check_paging(options, scratch, tally)
        check_heavy_pattern(options, scratch, tally)
        check_small_fixture(options, scratch, tally)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
