#!/usr/bin/env python3
"""zoekbaak-server as a client on the open internet finds it, through raw
sockets:

- requests of a doubtful form (a NUL or a control byte in the request line,
  two Content-Lengths, "Transfer-Encoding : chunked", HTTP/1.1 without
  Host, ...) get no answer of 200, and the service's own refusals carry the
  security headers; nothing sent after such a request on its connection is
  answered; an absolute-form request line is answered as the origin form;
- a thousand connections from 127.0.0.2 that send a byte a second, and two
  hundred idle keep-alive connections from 127.0.0.3 to .6, leave the
  searches from 127.0.0.1 answered at once, while the slow connections
  beyond the bound per address are closed at once and the others, like the
  idle ones, at the request deadline;
- with 64 open files allowed (prlimit), the service starts fewer workers
  and answers, also after a load of more connections than fit, or refuses
  to start with the figures when the workers asked for do not fit; a soft
  limit below the hard one is raised;
- --rate-limit answers 429 with Retry-After past a client's rate, per
  address, by the last X-Forwarded-For address from a --trusted-proxy
  only, and not at all without the option;
- an idle service lets go of a directory that zbtool build replaced
  within seconds, without a request.

Every search's answer is compared with zoekbaak's own for the same options.

    hardening_test.py --server S --zoekbaak Z --zbtool T [--only NAME]...
"""
import argparse
import errno
import http.client
import os
import re
import resource
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

SAMPLE = os.path.join(h.SOURCE, "sample")
# What every answer of the service carries (README, "Web service").
SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; connect-src 'self'",
    "X-Content-Type-Options": "nosniff",
    "Cache-Control": "no-store",
}
# The documented limits (README, "Limits").
PER_ADDRESS = 64
DEADLINE = 10
JANSEN = {"name": "Jansen"}


# --- Raw HTTP ---------------------------------------------------------------

def read_responses(sock, seconds):
    """The responses that come on sock until the server closes it (or the
    time is up): a list of (status, headers with lower-case names, body),
    and True when the server closed the connection."""
    sock.settimeout(0.5)
    deadline = time.monotonic() + seconds
    data = b""
    closed = False
    while time.monotonic() < deadline:
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        data += chunk
    responses = []
    while data:
        head, separator, rest = data.partition(b"\r\n\r\n")
        if not separator:
            responses.append((None, {}, data))
            break
        lines = head.decode("latin-1").split("\r\n")
        match = re.match(r"HTTP/1\.[01] (\d{3})", lines[0])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        responses.append((int(match.group(1)) if match else None, headers, rest[:length]))
        data = rest[length:]
    return responses, closed


def exchange(port, data, source="127.0.0.1", seconds=10):
    """Sends data on a connection of its own from source; read_responses."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
    try:
        try:
            sock.sendall(data)
        except OSError:
            pass  # refused half-way: what came back is the answer
        return read_responses(sock, seconds)
    finally:
        sock.close()


def missing_security_headers(headers):
    return ["%s: %r" % (name, headers.get(name.lower())) for name, value in
            SECURITY_HEADERS.items() if headers.get(name.lower()) != value]


# --- Requests of a doubtful form --------------------------------------------

def request(line, *fields):
    return line + b"\r\n" + b"".join(f + b"\r\n" for f in fields) + b"\r\n"


SEARCH = b"GET /api/search?name=Jansen HTTP/1.1"
HOST = b"Host: zoekbaak.test"
# Sent on the same connection after each case: answered after a request
# that was answered, never after one that was refused (where it might be a
# body the service took for a request, or the other way round).
FOLLOW = request(b"GET /healthz HTTP/1.1", HOST, b"Connection: close")
# Each case: what is sent, and "answer" (200 with zoekbaak's listings) or
# the service's own refusal (its status, with the security headers) or
# None: the library's refusal (any status but 2xx, or the connection closed
# without one).
FORM_CASES = [
    ("a plain search", request(SEARCH, HOST), "answer"),
    ("the absolute form", request(b"GET http://zoekbaak.test/api/search?name=Jansen HTTP/1.1",
                                  HOST), "answer"),
    ("the absolute form, scheme in capitals, with a port",
     request(b"GET HTTP://zoekbaak.test:8080/api/search?name=Jansen HTTP/1.1", HOST), "answer"),
    ("HTTP/1.0 without Host", request(b"GET /api/search?name=Jansen HTTP/1.0"), "answer"),
    ("a NUL in the request line",
     request(b"GET /api/search?name=Jansen\x00&bogus=1 HTTP/1.1", HOST), 400),
    ("a control byte in the target", request(b"GET /api/search?name=Jan\x01sen HTTP/1.1", HOST), 400),
    ("a tab in the target", request(b"GET /api/search?name=Jan\tsen HTTP/1.1", HOST), 400),
    ("DEL in the target", request(b"GET /api/search?name=Jan\x7fsen HTTP/1.1", HOST), 400),
    ("a blank in the target", request(b"GET /api/search?name=Jan sen HTTP/1.1", HOST), None),
    ("two different Content-Lengths",
     request(SEARCH, HOST, b"Content-Length: 1", b"Content-Length: 2") + b"ab", 400),
    ("a blank before the colon of Transfer-Encoding",
     request(SEARCH, HOST, b"Transfer-Encoding : chunked") + b"0\r\n\r\n", 400),
    ("Transfer-Encoding beside Content-Length",
     request(SEARCH, HOST, b"Transfer-Encoding: chunked", b"Content-Length: 5") + b"0\r\n\r\n", 400),
    ("a Transfer-Encoding other than chunked",
     request(SEARCH, HOST, b"Transfer-Encoding: gzip, chunked") + b"0\r\n\r\n", 400),
    ("HTTP/1.1 without Host", request(SEARCH), None),
    ("two Hosts", request(SEARCH, HOST, b"Host: other.test"), 400),
    ("a folded header line", request(SEARCH, HOST, b"X-Note: a", b" b"), 400),
    ("a control byte in a header value", request(SEARCH, HOST, b"X-Note: a\x01b"), 400),
    ("a NUL in a header value", request(SEARCH, HOST, b"X-Note: a\x00b"), 400),
    ("a body over 16 KiB declared", request(SEARCH, HOST, b"Content-Length: 100000"), 413),
    ("an HTTP version the service does not speak",
     request(b"GET /api/search?name=Jansen HTTP/2.0", HOST), None),
    ("a target over the connection's memory",
     request(b"GET /api/search?name=" + b"a" * 70000 + b" HTTP/1.1", HOST), None),
]


def check_forms(tally, options, scratch, wanted):
    with h.Service(options.server, [SAMPLE, "--threads", "2"], scratch) as service:
        for label, data, expected in FORM_CASES:
            responses, closed = exchange(service.port, data + FOLLOW)
            statuses = [status for status, _, _ in responses]
            if expected == "answer":
                status, _, body = responses[0] if responses else (None, {}, b"")
                tally.check(label, h.answer_difference(status or 0, body, wanted)
                            if status else "no answer")
                continue
            # (One refusal of the library's comes with its header lines
            # twice, the second time as the start of its body.)
            parsed = [status for status in statuses if status is not None]
            tally.expect(200 not in statuses and len(parsed) <= 1 and closed,
                         "%s: answers %s, the connection %s; expected one refusal at most, "
                         "then the connection closed" % (label, statuses,
                                                         "closed" if closed else "open"))
            if expected is None:
                tally.expect(not statuses or (statuses[0] or 0) >= 400,
                             "%s: the library answered %s" % (label, statuses))
                continue
            status, headers, body = responses[0] if responses else (None, {}, b"")
            tally.expect(status == expected, "%s: status %s, expected %d" % (label, status,
                                                                               expected))
            missing = missing_security_headers(headers)
            tally.expect(not missing, "%s: without %s" % (label, ", ".join(missing)))
            tally.expect(headers.get("content-type", "").startswith("text/plain") and body.strip(),
                         "%s: no message as text: %r %r" % (label, headers, body))


# --- Slow and idle connections ----------------------------------------------

SLOW = 1000
IDLE_SOURCES = ["127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"]
IDLE_EACH = 50
# How long a search from 127.0.0.1 may take under that load: anything but
# a wait for a slow connection to end.
PROBE_BOUND = 5.0
# How late past the deadline the service may close a connection (it looks
# a few times a second; a loaded machine is slower).
DEADLINE_SLACK = 6.0


def raise_own_descriptor_limit(wanted):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


class Probes:
    """Searches from 127.0.0.1 every half second on new connections, from
    the start of a with block to its end: (seconds, status, body) each."""

    def __init__(self, service):
        self.service = service
        self.results = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run)

    def _run(self):
        while not self.done.is_set():
            began = time.monotonic()
            try:
                status, body = self.service.get("/api/search", JANSEN, timeout=PROBE_BOUND * 4)
            except OSError as error:
                status, body = 0, str(error).encode()
            self.results.append((time.monotonic() - began, status, body))
            self.done.wait(0.5)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exception):
        self.done.set()
        self.thread.join()


def open_idle(port):
    """IDLE_EACH keep-alive connections from each of IDLE_SOURCES, each
    after one answered search: [(socket, when answered)]."""
    idle = []
    for source in IDLE_SOURCES:
        for _ in range(IDLE_EACH):
            sock = socket.create_connection(("127.0.0.1", port), timeout=10,
                                            source_address=(source, 0))
            sock.sendall(request(SEARCH, HOST))
            data = b""
            while b"\r\n\r\n" not in data:
                data += sock.recv(65536)
            head, _, body = data.partition(b"\r\n\r\n")
            length = int(re.search(rb"(?i)content-length: *(\d+)", head).group(1))
            while len(body) < length:
                body += sock.recv(65536)
            idle.append((sock, time.monotonic()))
    return idle


def drip_slow(port, seconds):
    """SLOW connections from 127.0.0.2, each sending a request a byte a
    second for seconds: for each, when it connected and when the service
    closed it (None: still open)."""
    text = request(SEARCH, HOST)[:-2] + b"X-Slow: " + b"a" * 1000
    sockets = []
    for _ in range(SLOW):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.0.2", 0))
        sock.setblocking(False)
        sock.connect_ex(("127.0.0.1", port))
        sockets.append(sock)
    poller = select.poll()
    by_fd = {}
    for sock in sockets:
        poller.register(sock, select.POLLOUT | select.POLLIN)
        by_fd[sock.fileno()] = sock
    connected = {}
    closed = {}
    sent = {}
    start = time.monotonic()
    next_drip = start
    while time.monotonic() - start < seconds:
        now = time.monotonic()
        for fd, event in poller.poll(100):
            sock = by_fd[fd]
            if sock in closed:
                continue
            if event & select.POLLOUT and sock not in connected:
                if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                    connected[sock] = now
                    sent[sock] = 0
                    poller.modify(sock, select.POLLIN)
                    continue
            if event & (select.POLLIN | select.POLLHUP | select.POLLERR):
                try:
                    data = sock.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    closed[sock] = now
                    poller.unregister(sock)
        if now >= next_drip:
            next_drip += 1.0
            for sock in list(connected):
                if sock in closed:
                    continue
                try:
                    sock.send(text[sent[sock]:sent[sock] + 1])
                    sent[sock] += 1
                except OSError as error:
                    if error.errno not in (errno.EAGAIN, errno.EWOULDBLOCK):
                        closed[sock] = now
                        poller.unregister(sock)
    result = [(connected.get(sock), closed.get(sock)) for sock in sockets]
    for sock in sockets:
        sock.close()
    return start, result


def check_slow_and_idle(tally, options, scratch, wanted, figures):
    have = raise_own_descriptor_limit(4096)
    if have < SLOW + len(IDLE_SOURCES) * IDLE_EACH + 200:
        tally.expect(False, "this test may open only %d descriptors" % have)
        return
    with h.Service(options.server, [SAMPLE, "--threads", "4"], scratch) as service:
        idle = open_idle(service.port)
        with Probes(service) as probes:
            _, slow = drip_slow(service.port, DEADLINE + DEADLINE_SLACK + 2)
        # Answered before the slow connections came, the idle ones are past
        # their deadline by now: closed by the service, which a read sees.
        idle_closed = 0
        for sock, _ in idle:
            sock.setblocking(False)
            try:
                idle_closed += sock.recv(4096) == b""
            except BlockingIOError:
                pass
            except OSError:
                idle_closed += 1
            sock.close()

    latencies = [seconds for seconds, _, _ in probes.results]
    wrong = [(round(seconds, 3), status, h.answer_difference(status, body, wanted))
             for seconds, status, body in probes.results
             if seconds > PROBE_BOUND or h.answer_difference(status, body, wanted)]
    tally.expect(len(latencies) >= 10 and not wrong,
                 "searches from 127.0.0.1 under the load: %d, those late or wrong: %s"
                 % (len(latencies), wrong[:5]))
    if latencies:
        figures.append("searches from 127.0.0.1 under %d slow and %d idle connections: %d, "
                       "median %.1f ms, longest %.1f ms"
                       % (SLOW, len(idle), len(latencies), 1000 * statistics.median(latencies),
                          1000 * max(latencies)))
    # Beyond the bound per address, slow connections are closed at once;
    # the others at the deadline, not before it and not long after.
    connected = [(began, ended) for began, ended in slow if began is not None]
    at_once = [c for c in connected if c[1] is not None and c[1] - c[0] < 3]
    kept = [c for c in connected if c[1] is None or c[1] - c[0] >= 3]
    tally.expect(len(connected) == SLOW and 0 < len(kept) <= PER_ADDRESS,
                 "slow connections from one address: %d connected, %d kept (at most %d), "
                 "%d closed at once" % (len(connected), len(kept), PER_ADDRESS, len(at_once)))
    still_open = [c for c in kept if c[1] is None]
    cut_early = [c for c in kept if c[1] is not None and c[1] - c[0] < DEADLINE - 1]
    cut_late = [c for c in kept if c[1] is not None and c[1] - c[0] > DEADLINE + DEADLINE_SLACK]
    tally.expect(not still_open and not cut_early and not cut_late,
                 "slow connections kept: %d; still open after %d s: %d; closed before %d s: %d; "
                 "after %d s: %d" % (len(kept), DEADLINE + DEADLINE_SLACK + 2, len(still_open),
                                     DEADLINE - 1, len(cut_early), DEADLINE + DEADLINE_SLACK,
                                     len(cut_late)))
    if kept and not still_open:
        lived = [ended - began for began, ended in kept]
        figures.append("slow connections kept %d, closed %.1f to %.1f s after they connected"
                       % (len(kept), min(lived), max(lived)))
    tally.expect(idle_closed == len(idle),
                 "idle keep-alive connections closed by the service %d s after their answer: "
                 "%d of %d" % (DEADLINE + DEADLINE_SLACK, idle_closed, len(idle)))


# --- Descriptors ------------------------------------------------------------

DESCRIPTOR_CASES = [
    # label, prlimit's --nofile, further arguments, whether it serves
    ("64 files allowed, the workers that fit", "64:64", [], True),
    ("64 files allowed, 16 workers asked for", "64:64", ["--threads", "16"], False),
    ("a soft limit of 64 below a hard one of 4096, 16 workers", "64:4096", ["--threads", "16"],
     True),
]
LOAD_CLIENTS = 48
LOAD_EACH = 8


def open_files_limit(pid):
    with open("/proc/%d/limits" % pid) as limits:
        for line in limits:
            if line.startswith("Max open files"):
                return [int(v) if v.isdigit() else v for v in line.split()[3:5]]
    return None


def search_round(service, count, wanted):
    """count searches, each on a connection of its own: what went wrong."""
    problems = []
    for _ in range(count):
        status, body = service.get("/api/search", JANSEN)
        problem = h.answer_difference(status, body, wanted)
        if problem:
            problems.append(problem)
    return problems


def connection_load(service):
    """LOAD_CLIENTS threads, each with LOAD_EACH searches on new
    connections at once: the statuses by count (0: no answer)."""
    statuses = {}
    lock = threading.Lock()

    def client():
        for _ in range(LOAD_EACH):
            try:
                status, _ = service.get("/api/search", JANSEN, timeout=30)
            except (OSError, http.client.HTTPException):
                status = 0
            with lock:
                statuses[status] = statuses.get(status, 0) + 1

    threads = [threading.Thread(target=client) for _ in range(LOAD_CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return statuses


def check_descriptors(tally, options, scratch, wanted):
    prlimit = shutil.which("prlimit")
    if prlimit is None:
        tally.expect(False, "prlimit (util-linux) is not installed")
        return
    for label, nofile, arguments, serves in DESCRIPTOR_CASES:
        soft, hard = (int(v) for v in nofile.split(":"))
        command = ["--nofile=" + nofile, "--", options.server, SAMPLE] + arguments
        if not serves:
            try:
                result = subprocess.run([prlimit] + command + ["--listen", "127.0.0.1:0"],
                                        capture_output=True, timeout=30)
            except subprocess.TimeoutExpired:
                tally.expect(False, "%s: still running after 30 s; expected a refusal" % label)
                continue
            message = result.stderr.decode("utf-8", "replace").strip()
            threads = arguments[arguments.index("--threads") + 1]
            tally.expect(result.returncode == 1 and b"listening" not in result.stdout
                         and "%d open bestanden" % soft in message
                         and "%s werkers" % threads in message,
                         "%s: status %d, %r; expected a refusal naming %d files and %s workers"
                         % (label, result.returncode, message, soft, threads))
            continue
        with h.Service(prlimit, command, scratch) as service:
            limits = open_files_limit(service.process.pid)
            tally.expect(limits == [hard, hard], "%s: open files %s, expected the soft limit "
                         "raised to %d" % (label, limits, hard))
            problems = search_round(service, 10, wanted)
            tally.expect(not problems, "%s: searches: %s" % (label, problems[:3]))
            statuses = connection_load(service)
            tally.expect(statuses.get(200, 0) > 0 and set(statuses) <= {0, 200, 503},
                         "%s: statuses under %d connections at once: %s"
                         % (label, LOAD_CLIENTS, statuses))
            problems = search_round(service, 20, wanted)
            tally.expect(not problems, "%s: searches after the load: %s" % (label, problems[:3]))


# --- The rate limit ---------------------------------------------------------

RATE = 5
PROXY = "127.0.0.3"


class Client:
    """A keep-alive connection from a source address."""

    def __init__(self, port, source):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                     source_address=(source, 0))

    def get(self, forwarded=None):
        headers = {"X-Forwarded-For": forwarded} if forwarded else {}
        self.connection.request("GET", "/api/search?name=Jansen", headers=headers)
        response = self.connection.getresponse()
        return response.status, response.headers, response.read()

    def burst(self, count, forwarded=None):
        """count requests as fast as they go: the statuses, the seconds
        they took, and the last refusal's headers and body."""
        began = time.monotonic()
        statuses, refusal = [], None
        for _ in range(count):
            status, headers, body = self.get(forwarded)
            statuses.append(status)
            if status == 429:
                refusal = (headers, body)
        return statuses, time.monotonic() - began, refusal

    def close(self):
        self.connection.close()


def most_admitted(seconds):
    """The most requests a full bucket admits in seconds: the RATE it holds,
    and what fills in meanwhile (one more for rounding)."""
    return RATE + int(seconds * RATE) + 1


def check_rate_limit(tally, options, scratch, wanted):
    arguments = [SAMPLE, "--threads", "2", "--rate-limit", str(RATE), "--trusted-proxy", PROXY]
    with h.Service(options.server, arguments, scratch) as service:
        clients = {source: Client(service.port, source)
                   for source in ("127.0.0.1", "127.0.0.2", PROXY)}
        try:
            statuses, seconds, refusal = clients["127.0.0.1"].burst(4 * RATE)
            admitted = statuses.count(200)
            tally.expect(RATE <= admitted <= most_admitted(seconds)
                         and set(statuses) == {200, 429} and statuses[0] == 200,
                         "127.0.0.1: %d of %d admitted in %.2f s (%d to %d expected): %s"
                         % (admitted, len(statuses), seconds, RATE, most_admitted(seconds),
                            statuses))
            if refusal is not None:
                headers, body = refusal
                retry = headers.get("Retry-After", "")
                tally.expect(retry.isdigit() and 1 <= int(retry) <= 2,
                             "429 with Retry-After %r" % retry)
                missing = [name for name, value in SECURITY_HEADERS.items()
                           if headers.get(name) != value]
                tally.expect(not missing and body.strip(), "429 without %s, or without a "
                             "message: %r" % (missing, body))
            # Another address has a bucket of its own.
            status, _, body = clients["127.0.0.2"].get()
            tally.check("127.0.0.2 beside 127.0.0.1 over its rate",
                        h.answer_difference(status, body, wanted))
            # Once Retry-After is over, 127.0.0.1 is admitted again.
            time.sleep(1.2)
            status, _, body = clients["127.0.0.1"].get()
            tally.check("127.0.0.1 after Retry-After", h.answer_difference(status, body, wanted))

            # Through the trusted proxy: the client is the last address of
            # X-Forwarded-For, the one the proxy saw.
            proxy = clients[PROXY]
            statuses, seconds, _ = proxy.burst(4 * RATE, "127.0.0.50")
            tally.expect(statuses.count(200) <= most_admitted(seconds) and 429 in statuses,
                         "through the proxy for 127.0.0.50: %s" % statuses)
            for forwarded, expected in [("127.0.0.51", 200),
                                        ("127.0.0.52, 127.0.0.50", 429),
                                        ("127.0.0.50, 127.0.0.53", 200),
                                        ("127.0.0.50,127.0.0.54", 200)]:
                status, _, _ = proxy.get(forwarded)
                tally.expect(status == expected, "through the proxy, X-Forwarded-For %r: %d, "
                             "expected %d" % (forwarded, status, expected))
            # From an address that is no trusted proxy, X-Forwarded-For
            # counts for nothing: each request is 127.0.0.2's.
            time.sleep(1.2)
            other = clients["127.0.0.2"]
            statuses = [other.get("127.0.0.%d" % (60 + n))[0] for n in range(4 * RATE)]
            tally.expect(429 in statuses, "127.0.0.2 naming other addresses: %s" % statuses)
        finally:
            for client in clients.values():
                client.close()
        status, body = service.get("/metrics")
        counted = re.search(rb'zoekbaak_http_requests_total\{path="/api/search",status="429"\} '
                            rb'(\d+)', body)
        tally.expect(counted and int(counted.group(1)) > 0, "/metrics counts no 429: %r"
                     % (counted.group(0) if counted else None))

    # Without the option there is no limit.
    with h.Service(options.server, [SAMPLE, "--threads", "2"], scratch) as service:
        client = Client(service.port, "127.0.0.1")
        try:
            statuses, _, _ = client.burst(10 * RATE)
        finally:
            client.close()
        tally.expect(set(statuses) == {200}, "without --rate-limit: %s" % statuses)


# --- A replaced directory let go ------------------------------------------

RELEASE_BOUND = 8.0


def held_files(pid, folder):
    """The files of folder that the process holds open, and those it holds
    that were removed."""
    held, removed = [], []
    fd_folder = "/proc/%d/fd" % pid
    for name in os.listdir(fd_folder):
        try:
            target = os.readlink(os.path.join(fd_folder, name))
        except OSError:
            continue
        if target.endswith(" (deleted)"):
            removed.append(target)
        elif target.startswith(folder + os.sep):
            held.append(target)
    return held, removed


def check_release(tally, options, scratch, figures):
    sources = [os.path.join(scratch, "first"), os.path.join(scratch, "second")]
    h.generate(options.zbtool, 2000, 31, sources[0])
    h.generate(options.zbtool, 2000, 32, sources[1])
    dest = os.path.join(scratch, "gids")
    h.run([options.zbtool, "build", "--quiet", sources[0], dest])
    name = {"name": h.Words(sources[1]).surnames[0]}
    wanted = h.expected_page(h.cli_records(options.zoekbaak, sources[1], name), name)
    with h.Service(options.server, [dest, "--threads", "4"], scratch) as service:
        # Each search on a connection of its own: most workers open the
        # directory.
        for _ in range(40):
            service.get("/api/search", JANSEN)
        held, removed = held_files(service.process.pid, dest)
        tally.expect(held and not removed, "before the build: holds %s of %s, removed %s"
                     % (held[:3], dest, removed[:3]))
        h.run([options.zbtool, "build", "--quiet", sources[1], dest])
        built = time.monotonic()
        while True:
            held, removed = held_files(service.process.pid, dest)
            waited = time.monotonic() - built
            if not removed or waited > RELEASE_BOUND:
                break
            time.sleep(0.1)
        tally.expect(not removed, "%.1f s after the build, without a request, still holds %s"
                     % (waited, removed[:3]))
        if not removed:
            figures.append("the replaced directory let go %.1f s after the build" % waited)
        status, body = service.get("/api/search", name)
        tally.check("a search after the build", h.answer_difference(status, body, wanted))


CHECKS = ["forms", "rate-limit", "descriptors", "release", "slow"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--only", action="append", choices=CHECKS,
                        help="run only these checks (may be given more than once)")
    options = parser.parse_args()
    tally = h.Tally()
    figures = []
    scratch = tempfile.mkdtemp(prefix="zb_hardening_")
    try:
        wanted = h.expected_page(h.cli_records(options.zoekbaak, SAMPLE, JANSEN), JANSEN)
        tally.expect(wanted[0], "zoekbaak finds no Jansen in the sample")
        checks = {
            "forms": lambda: check_forms(tally, options, scratch, wanted),
            "rate-limit": lambda: check_rate_limit(tally, options, scratch, wanted),
            "descriptors": lambda: check_descriptors(tally, options, scratch, wanted),
            "release": lambda: check_release(tally, options, scratch, figures),
            "slow": lambda: check_slow_and_idle(tally, options, scratch, wanted, figures),
        }
        for label in options.only or CHECKS:
            check = checks[label]
            began = time.monotonic()
            try:
                check()
            except (OSError, RuntimeError, http.client.HTTPException,
                    subprocess.SubprocessError) as error:
                # Checks that cannot go on fail; the others still run.
                tally.expect(False, "%s: %s" % (label, error))
            print("%s: %.1f s" % (label, time.monotonic() - began))
        for line in figures:
            print(line)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
