"""What the service's tests share: the server started on a free port and
stopped again, requests with their status and body, the generation in
/metrics, zoekbaak's own answer for the same options (the extended export
read back as records), and random enquiries drawn from a directory's own
texts."""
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


class Service:
    """zoekbaak-server on 127.0.0.1 and a free port, its standard error in a
    file. Stopped by SIGTERM at the end of a with block."""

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

    def _first_line(self, seconds):
        got = []
        reader = threading.Thread(target=lambda: got.append(self.process.stdout.readline()))
        reader.daemon = True
        reader.start()
        reader.join(seconds)
        return got[0] if got else b""

    def stderr(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, kind, *rest):
        # SIGTERM ends the service with status 0; anything else (a crash,
        # a sanitizer's report) fails the test.
        status = self.stop()
        if status != 0 and kind is None:
            raise RuntimeError("the server ended with status %s: %s" % (status, self.stderr()))

    def get(self, path, params=None, timeout=60):
        """(status, body bytes) of GET path?params."""
        if params:
            path += "?" + urllib.parse.urlencode(params)
        connection = http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def generation(self):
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


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("%s: status %d: %s" % (" ".join(map(str, command)), result.returncode,
                                                  result.stderr.decode("latin-1").strip()))
    return result.stdout


def generate(zbtool, subscribers, seed, dest):
    run([zbtool, "generate", "--subscribers", str(subscribers), "--seed", str(seed), "--quiet",
         dest])


def read_table(directory, name):
    """The records of a table file, as lists of ISO-8859-1 texts."""
    with open(os.path.join(directory, name), "rb") as f:
        lines = f.read().decode("latin-1").splitlines()
    return [line.split("\t") for line in lines[1:] if line]


def records_from_export(output, extra):
    """The extended export (-,, in UTF-8) as the JSON's subscribers: the
    listing rows, and with extra (-i) their "i" rows as info."""
    records = []
    for row in csv.reader(io.StringIO(output.decode("utf-8"), newline="")):
        if len(row) != len(COLUMNS):
            raise ValueError("an export row of %d columns: %r" % (len(row), row))
        if row[0] == "i":
            records[-1]["info"].append({"areaCode": row[1], "localNumber": row[2],
                                        "remarks": row[4]})
        else:
            record = dict(zip(COLUMNS, row))
            record["info"] = []
            records.append(record)
    if not extra:
        for record in records:
            if record.pop("info"):
                raise ValueError("extra rows without -i")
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


def cli_records(zoekbaak, directory, params, handler=None, env=None):
    """zoekbaak's listings for the enquiry on directory (or through
    handler), every hit: the API's page is a slice of them."""
    command = [zoekbaak.encode(), b"-,,", b"-autf-8"]
    if handler:
        command += [b"-I", handler.encode()]
    command += cli_arguments(params)
    environment = dict(env if env is not None else os.environ)
    environment["LC_ALL"] = "C"
    environment["ZOEKBAAK_DIR"] = directory
    return records_from_export(run(command, env=environment), bool(params.get("extra")))


def expected_page(all_records, params):
    """(the page, truncated) the API must answer, from every hit."""
    offset = int(params.get("offset", 0))
    limit = int(params.get("limit", 100))
    return all_records[offset:offset + limit], len(all_records) > offset + limit


def api_page(body):
    document = json.loads(body.decode("utf-8"))
    return document["subscribers"], document["truncated"]


def first_difference(got, wanted):
    if len(got) != len(wanted):
        return "%d subscribers, %d expected" % (len(got), len(wanted))
    for index, (g, w) in enumerate(zip(got, wanted)):
        for key in COLUMNS + ["info"] * ("info" in w):
            if g.get(key) != w.get(key):
                return "subscriber %d field %s: %r, expected %r" % (index, key, g.get(key),
                                                                    w.get(key))
        if set(g) != set(w):
            return "subscriber %d has fields %s" % (index, sorted(g))
    return None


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


def psql(host, sql, database="postgres"):
    return run(["psql", "-X", "-At", "-h", host, "-U", "zb", "-d", database, "-v",
                "ON_ERROR_STOP=1", "-c", sql]).decode().strip()


class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, label, problem):
        if problem:
            self.failed += 1
            print("FAIL %s: %s" % (label, problem))
        else:
            self.passed += 1
        sys.stdout.flush()

    def exit_status(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        return 1 if self.failed or not self.passed else 0
