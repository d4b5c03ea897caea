"""What the service's tests share: the server started on a free port and
stopped again, requests with their status, headers and body, the generation
in /metrics, client threads that keep asking, zoekbaak's own answer for the
same options (the extended export read back as rows or as the JSON's
records) and the comparison of an answer with it, random enquiries drawn
from a directory's own texts, throwaway PostgreSQL servers and a tally of
checks."""
import csv
import http.client
import io
import json
import os
import random
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PG_LIB = os.path.join(SOURCE, "tests", "postgres", "server_lib.sh")
# ctest's status for a test that could not run here.
SKIPPED = 77

# The API's parameters in the order the service turns them into options,
# with the option each becomes.
OPTIONS = [("name", "-n"), ("begins", "-b"), ("sounds", "-f"), ("pattern", "-d"),
           ("street", "-s"), ("postcode", "-p"), ("town", "-w"), ("types", "-r"),
           ("text", "-g"), ("phone", "-t")]
# The columns of the extended export, as the JSON names them.
COLUMNS = ["type", "areaCode", "localNumber", "initialsAndPrefix", "surname", "company",
           "street", "houseNumber", "postalCode", "town"]


def utf8_locale():
    """This environment in a UTF-8 locale, where the program's parser would
    convert its arguments from UTF-8: the service must not do that to the
    texts it has converted already."""
    return dict(os.environ, LC_ALL="C.UTF-8")


def terminate(process, seconds=60):
    """Stops process with SIGTERM, with SIGKILL when it has not ended after
    seconds; its exit status."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class Service:
    """zoekbaak-server on 127.0.0.1 and a free port, its standard error in a
    file, its standard output (after "listening on", the access log) read
    as it comes, so that the server never waits for a full pipe. Stopped by
    SIGTERM at the end of a with block."""

    def __init__(self, server, arguments, scratch, env=None, preexec_fn=None):
        self.log_path = os.path.join(scratch, "server-%d.log" % random.randrange(1 << 30))
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([server] + arguments + ["--listen", "127.0.0.1:0"],
                                        stdout=subprocess.PIPE, stderr=self.log, env=env,
                                        preexec_fn=preexec_fn)
        line = self._first_line(60)
        if not line.startswith(b"listening on "):
            self.stop()
            raise RuntimeError("the server did not start: %r %s" % (line, self.stderr()))
        self.host, port = line[len(b"listening on "):].decode().strip().rsplit(":", 1)
        self.port = int(port)
        self.access_lines = []
        self._access_reader = threading.Thread(target=self._read_access_log, daemon=True)
        self._access_reader.start()

    def _read_access_log(self):
        for line in self.process.stdout:
            self.access_lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def access_log(self, count, seconds=30):
        """The access log's lines once at least count are there (or the
        time is up)."""
        deadline = time.monotonic() + seconds
        while len(self.access_lines) < count and time.monotonic() < deadline:
            time.sleep(0.01)
        return list(self.access_lines)

    def _first_line(self, seconds):
        got = []
        reader = threading.Thread(target=lambda: got.append(self.process.stdout.readline()))
        reader.daemon = True
        reader.start()
        reader.join(seconds)
        return got[0] if got else b""

    def stderr(self):
        """What the server wrote to its standard error so far."""
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        """SIGTERM, if it still runs; the exit status."""
        status = terminate(self.process)
        reader = getattr(self, "_access_reader", None)
        if reader is not None:
            reader.join(30)
        self.process.stdout.close()
        self.log.close()
        return status

    def __enter__(self):
        return self

    def __exit__(self, kind, *rest):
        # SIGTERM ends the service with status 0; anything else (a crash,
        # a sanitizer's report) fails the test.
        status = self.stop()
        if status != 0 and kind is None:
            raise RuntimeError("the server ended with status %s: %s" % (status, self.stderr()))

    def request(self, path, params=None, method="GET", timeout=60):
        """(status, headers, body bytes) of one request of path?params on a
        connection of its own."""
        if params:
            path += "?" + query(params)
        connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            connection.request(method, path)
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def get(self, path, params=None, timeout=60):
        """(status, body bytes) of GET path?params."""
        status, _, body = self.request(path, params, timeout=timeout)
        return status, body

    def generation(self):
        """The directory's generation that /metrics shows: 1 for the
        directory the service started on, one more for each new one."""
        status, body = self.get("/metrics")
        if status != 200:
            raise RuntimeError("/metrics answered %d" % status)
        for line in body.decode().splitlines():
            if line.startswith("zoekbaak_directory_generation "):
                return int(line.split()[1])
        raise RuntimeError("no generation in /metrics")

    def wait_for_generation(self, wanted, seconds=30):
        """Asks /metrics (each request also lets the service look at DIR)
        until the generation is wanted or more; returns the last one seen."""
        deadline = time.monotonic() + seconds
        seen = self.generation()
        while seen < wanted and time.monotonic() < deadline:
            time.sleep(0.05)
            seen = self.generation()
        return seen


def query(params):
    """The query string of params; a list gives its parameter once per item."""
    return urllib.parse.urlencode(params, doseq=True)


class Load:
    """Client threads asking service the enquiries (params), one picked at
    random after another without pause, from the start of a with block to
    its end. Each answer is kept in answers as (the enquiry's index, the
    phase when it was sent, the phase when it came, status, body); the test
    moves the phase on around what it does to the service."""

    def __init__(self, service, enquiries, clients):
        self.service = service
        self.enquiries = enquiries
        self.phase = 0
        self.answers = []
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.counts = [0] * clients  # answers sent and come in the current phase
        self.threads = [threading.Thread(target=self._client, args=(n,))
                        for n in range(clients)]

    def _client(self, number):
        rng = random.Random(number)
        while not self.done.is_set():
            index = rng.randrange(len(self.enquiries))
            before = self.phase
            try:
                status, body = self.service.get("/api/search", self.enquiries[index])
            except OSError as error:
                status, body = 0, str(error).encode()
            with self.lock:
                after = self.phase
                self.answers.append((index, before, after, status, body))
                if before == after:
                    self.counts[number] += 1

    def next_phase(self):
        with self.lock:
            self.phase += 1
            self.counts = [0] * len(self.counts)

    def wait_each(self, count, seconds=60):
        """True when every client has had count answers in this phase
        within seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with self.lock:
                if min(self.counts) >= count:
                    return True
            time.sleep(0.01)
        return False

    def __enter__(self):
        for thread in self.threads:
            thread.start()
        return self

    def __exit__(self, *exception):
        self.done.set()
        for thread in self.threads:
            thread.join()


def run(command, **kwargs):
    """A command's standard output; an error when its status is not 0."""
    result = subprocess.run(command, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("%s: status %d: %s" % (" ".join(map(str, command)), result.returncode,
                                                  result.stderr.decode("latin-1").strip()))
    return result.stdout


def generate(zbtool, subscribers, seed, dest):
    """zbtool generate: a directory of subscribers made from seed."""
    run([zbtool, "generate", "--subscribers", str(subscribers), "--seed", str(seed), "--quiet",
         dest])


def read_table(directory, name):
    """The records of a table file, as lists of ISO-8859-1 texts."""
    with open(os.path.join(directory, name), "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    return [line.split("\t") for line in lines[1:] if line]


def run_zoekbaak(zoekbaak, directory, arguments, handler=None, preexec_fn=None):
    """zoekbaak with arguments (bytes, or texts given as ISO-8859-1) on
    directory (None: through handler alone), in the C locale, so that it
    takes the arguments' bytes as the directory's ISO-8859-1; (status,
    standard output, standard error) as bytes."""
    command = [zoekbaak]
    if handler:
        command += ["-I", handler]
    command += [a if isinstance(a, bytes) else a.encode("latin-1") for a in arguments]
    env = dict(os.environ, LC_ALL="C")
    if directory is not None:
        env["ZOEKBAAK_DIR"] = directory
    result = subprocess.run(command, capture_output=True, env=env, timeout=60,
                            preexec_fn=preexec_fn)
    return result.returncode, result.stdout, result.stderr


def cli(zoekbaak, directory, arguments, handler=None, charset="utf-8", preexec_fn=None):
    """zoekbaak's extended export (-,,) in charset for arguments: (status,
    the export's rows read with csv, standard error as text)."""
    status, out, err = run_zoekbaak(zoekbaak, directory,
                                    [b"-,,", b"-a" + charset.encode()] + list(arguments),
                                    handler, preexec_fn)
    rows = list(csv.reader(io.StringIO(out.decode(charset), newline="")))
    return status, rows, err.decode(charset).strip()


def cli_listings(rows):
    """The export's rows grouped per listing: its row and the info rows after it."""
    listings = []
    for row in rows:
        if row[0] == "i" and listings:
            listings[-1].append(row)
        else:
            listings.append([row])
    return listings


def info_row(info):
    """The export's row of one of the JSON's info entries."""
    return ["i", info["areaCode"], info["localNumber"], "", info["remarks"]] + [""] * 5


def json_rows(document):
    """The JSON document's listings as the extended export's rows."""
    rows = []
    for subscriber in document["subscribers"]:
        rows.append([subscriber[name] for name in COLUMNS])
        rows += [info_row(info) for info in subscriber.get("info", [])]
    return rows


# The word for each type code the listings show (README: the API's
# "typeName").
TYPE_NAMES = {" ": "voice", "f": "fax", "m": "mobile", "x": "telex", "p": "personal",
              "g": "free", "t": "tariff"}


def e164(area_code, local_number):
    """A Dutch number in E.164 form as README describes it: its trunk 0 as
    +31; "" for one that does not start with a single 0."""
    digits = area_code + local_number
    if not digits.isdigit() or len(digits) < 2 or digits[0] != "0" or digits[1] == "0":
        return ""
    return "+31" + digits[1:]


def info_type(remarks):
    """An extra line's type code, as README says the listings show it."""
    if remarks.startswith("fax"):
        return "f"
    if remarks.startswith("mobiele telefoon"):
        return "m"
    return " "


def api_record(record):
    """A record of the export as the API lists it: with each number's
    "typeName" and "e164"."""
    record = dict(record)
    record["typeName"] = TYPE_NAMES.get(record["type"], "voice")
    record["e164"] = e164(record["areaCode"], record["localNumber"])
    if "info" in record:
        record["info"] = [dict(info, typeName=TYPE_NAMES[info_type(info["remarks"])],
                               e164=e164(info["areaCode"], info["localNumber"]))
                          for info in record["info"]]
    return record


def records_from_export(rows, extra):
    """The extended export's rows as the JSON's subscribers: the listing
    rows, and with extra (-i) their "i" rows as info."""
    records = []
    for listing in cli_listings(rows):
        for row in listing:
            if len(row) != len(COLUMNS):
                raise ValueError("an export row of %d columns: %r" % (len(row), row))
        if listing[0][0] == "i":
            raise ValueError("an info row before any listing: %r" % listing[0])
        record = dict(zip(COLUMNS, listing[0]))
        if extra:
            record["info"] = [{"areaCode": row[1], "localNumber": row[2], "remarks": row[4]}
                              for row in listing[1:]]
        elif len(listing) > 1:
            raise ValueError("extra rows without -i")
        records.append(record)
    return records


def cli_arguments(params):
    """zoekbaak's options (ISO-8859-1 bytes) for an API enquiry."""
    arguments = []
    for name, option in OPTIONS:
        if params.get(name):
            arguments.append(option.encode() + params[name].encode("latin-1"))
    if params.get("extra"):
        arguments.append(b"-i")
    return arguments


def cli_records(zoekbaak, directory, params, handler=None):
    """zoekbaak's listings for the enquiry on directory (or through
    handler), every hit: the API's page is a slice of them."""
    status, rows, message = cli(zoekbaak, directory, cli_arguments(params), handler)
    if status != 0:
        raise RuntimeError("zoekbaak for %s: status %d: %s" % (params, status, message))
    return records_from_export(rows, bool(params.get("extra")))


def expected_page(all_records, params):
    """(the page, truncated) the API must answer, from every hit."""
    offset = int(params.get("offset", 0))
    limit = int(params.get("limit", 100))
    return all_records[offset:offset + limit], len(all_records) > offset + limit


def api_page(body):
    """(subscribers, truncated) of the API's JSON answer."""
    document = json.loads(body.decode("utf-8"))
    return document["subscribers"], document["truncated"]


def first_difference(got, wanted):
    """The first difference between the API's subscribers and those of the
    export (as records_from_export reads them: the API's numbers' words and
    E.164 forms are added to them by README's rules), or None."""
    wanted = [api_record(w) for w in wanted]
    if len(got) != len(wanted):
        return "%d subscribers, %d expected" % (len(got), len(wanted))
    for index, (g, w) in enumerate(zip(got, wanted)):
        for key in COLUMNS + ["typeName", "e164"] + ["info"] * ("info" in w):
            if g.get(key) != w.get(key):
                return "subscriber %d field %s: %r, expected %r" % (index, key, g.get(key),
                                                                    w.get(key))
        if set(g) != set(w):
            return "subscriber %d has fields %s" % (index, sorted(g))
    return None


# The API's paging window: offset + limit at most this (README).
API_PAGING_WINDOW = 1000


def problem_type(body):
    """The type of the API's problem document body."""
    return json.loads(body.decode("utf-8"))["type"]


def problem_detail(body):
    """The detail of the API's problem document body."""
    return json.loads(body.decode("utf-8"))["detail"]


def answer_difference(status, body, wanted):
    """None when (status, body) is the API's answer of 200 with the page
    wanted, (subscribers as the export gives them, truncated); else what
    differs."""
    if status != 200:
        return "status %d: %s" % (status, body[:2000].decode("utf-8", "replace").strip())
    got, truncated = api_page(body)
    problem = first_difference(got, wanted[0])
    if problem is None and truncated != wanted[1]:
        problem = "truncated %s, expected %s" % (truncated, wanted[1])
    return problem


class Words:
    """Texts a directory holds, to ask for: surnames, streets, postcodes,
    towns, phone numbers and remark words."""

    def __init__(self, directory):
        subscribers = read_table(directory, "subscriber.txt")
        self.surnames = sorted({s[8] for s in subscribers if s[8]})
        self.phones = [s[1] for s in subscribers if s[1]]
        self.postcodes = sorted({s[7] for s in subscribers if s[7]})
        self.initials = [(s[8], s[9]) for s in subscribers if s[8] and s[9]]
        self.streets = sorted({s[2] for s in read_table(directory, "street.txt") if s[2]})
        self.towns = sorted({t[1] for t in read_table(directory, "town.txt") if t[1]})
        self.remarks = sorted({w for i in read_table(directory, "info.txt")
                               for w in i[4].split() if len(w) > 3})


def random_enquiry(words, rng):
    """One enquiry of one to three conditions, sometimes with extra, limit
    and offset; the values are texts of the directory, cut or changed."""
    def prefix(text):
        return text[:rng.randint(1, max(1, len(text)))]

    choices = [
        lambda: {"name": rng.choice(words.surnames)},
        lambda: {"name": "%s %s" % rng.choice(words.initials)},
        lambda: {"begins": prefix(rng.choice(words.surnames)).lower()},
        lambda: {"sounds": rng.choice(words.surnames)},
        lambda: {"pattern": "^" + prefix(rng.choice(words.surnames))},
        lambda: {"pattern": rng.choice(["s+en$", "^[A-D]", "ij", "(?i)^v"])},
        lambda: {"street": prefix(rng.choice(words.streets))},
        lambda: {"postcode": prefix(rng.choice(words.postcodes))[:4]},
        lambda: {"postcode": "%s-%s" % tuple(sorted(rng.sample(words.postcodes, 2)))},
        lambda: {"town": prefix(rng.choice(words.towns)).upper()},
        lambda: {"types": "".join(rng.sample("sfxpmgt", rng.randint(1, 3)))},
        lambda: {"text": prefix(rng.choice(words.remarks))},
        lambda: {"phone": rng.choice(words.phones)},
        lambda: {"phone": rng.choice(words.phones)[:-1] + rng.choice("0123456789")},
    ]
    params = {}
    # One name search at most: two must both hold, and then mostly find
    # nothing, which would leave little to compare.
    names_taken = False
    for _ in range(rng.choice([1, 1, 2, 3])):
        condition = rng.choice(choices)()
        key = next(iter(condition))
        if key in ("name", "begins", "sounds", "pattern"):
            if names_taken:
                continue
            names_taken = True
        params.update(condition)
    if rng.random() < 0.3:
        params["extra"] = "1"
    if rng.random() < 0.4:
        params["limit"] = str(rng.randint(1, 30))
    if rng.random() < 0.3:
        params["offset"] = str(rng.randint(0, 20))
    return params


def postgres_programs():
    """True when the PostgreSQL server programs are installed."""
    result = subprocess.run(["bash", "-c", '. "$0" && [ -n "$ZB_PG_BIN" ]', PG_LIB],
                            capture_output=True)
    return result.returncode == 0


def run_under_postgres(script):
    """Runs script again, with its arguments and --under-server, under
    tests/postgres/with_server.sh; the skip status when PostgreSQL's server
    programs are missing."""
    if not postgres_programs():
        print("skipped: the PostgreSQL server programs are not installed")
        return SKIPPED
    wrapper = os.path.join(SOURCE, "tests", "postgres", "with_server.sh")
    return subprocess.call([wrapper, sys.executable, os.path.abspath(script), "--under-server"]
                           + sys.argv[1:])


def pg(function, *arguments, env=None):
    """One of tests/postgres/server_lib.sh's functions."""
    command = ["bash", "-c", '. "$0" && zb_pg_run() { zb_pg_as_server "$ZB_PG_BIN/$1" "${@:2}"; }'
               ' && "$@"', PG_LIB, function] + list(arguments)
    result = subprocess.run(command, capture_output=True, env=env)
    if result.returncode != 0:
        raise RuntimeError("%s %s: %s" % (function, " ".join(arguments),
                                          (result.stdout + result.stderr).decode().strip()))
    return result.stdout.decode()


def pg_program(program, *arguments):
    """One of the server's programs (pg_ctl, ...), as the server's account."""
    return pg("zb_pg_run", program, *arguments)


def create_database(name, host=None):
    """A database as zbtool to-postgres needs it (LATIN1, the C locale), on
    host as zb, or on the server of the environment (PGHOST)."""
    on = ["-h", host, "-U", "zb"] if host else []
    run(["createdb"] + on + ["-E", "LATIN1", "--locale=C", "-T", "template0", name])


def psql(host, sql, database="postgres"):
    """What psql prints for sql (unaligned, tuples only) on host as zb."""
    return run(["psql", "-X", "-At", "-h", host, "-U", "zb", "-d", database, "-v",
                "ON_ERROR_STOP=1", "-c", sql]).decode().strip()


class Tally:
    """Checks counted, each failure printed as it happens."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, label, problem):
        """A check that passed when problem is None (or empty)."""
        self.expect(not problem, "%s: %s" % (label, problem))

    def expect(self, condition, message):
        """A check that passed when condition holds; message says what is
        wrong when it does not."""
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL " + message)
        sys.stdout.flush()

    def exit_status(self):
        """ctest's status: 1 when a check failed or none ran."""
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed or not self.passed else 0
