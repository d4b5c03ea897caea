#!/usr/bin/env python3
"""Checks the reverse-proxy configurations of examples/proxy/ with the real
web servers, each one that is installed:

    check_proxy.py --nginx examples/proxy/nginx.conf --lighttpd examples/proxy/lighttpd.conf

Each file is put in a minimal main configuration in a temporary folder (the
way Debian's nginx.conf includes sites-enabled and lighttpd.conf includes
conf-enabled) and tested (`nginx -t`, `lighttpd -tt`). Then the server runs
it, with the file's ports moved to free ones, in front of a stand-in for
zoekbaak-server that records what reaches it: a request reaches it with the
visitor's address in X-Forwarded-For, an /api/ answer says Cache-Control:
no-store, a request body over the limit is refused with 413 before it gets
there, /healthz is open to the machine itself, and an answer that takes
longer than the read timeout (moved down to 1 s) ends in 504. Exit status
77 (skipped)
when neither nginx nor lighttpd is installed.
"""
import argparse
import http.client
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
HOST = "zoekbaak.example.org"
BACKEND = "127.0.0.1:8080"


def find(program):
    return shutil.which(program) or shutil.which(program, path="/usr/sbin:/sbin")


class Backend(http.server.ThreadingHTTPServer):
    """Stands in for zoekbaak-server: answers every request with 200 and a
    JSON account of it, and keeps the accounts."""
    daemon_threads = True

    def __init__(self):
        self.seen = []
        super().__init__(("127.0.0.1", 0), BackendHandler)


# The proxies' read timeout during the live check, and how long the
# stand-in takes over /api/slow: far beyond it, so that the timeout fires
# first however loaded the machine is.
READ_TIMEOUT = 1
SLOW = 6


class BackendHandler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        account = {"method": self.command, "path": self.path,
                   "headers": {k.lower(): v for k, v in self.headers.items()},
                   "body": len(body)}
        self.server.seen.append(account)
        if self.path == "/api/slow":
            time.sleep(SLOW)
        text = json.dumps(account).encode()
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(text)))
            self.end_headers()
            self.wfile.write(text)
        except OSError:
            pass  # the proxy gave up waiting: what /api/slow is for

    do_GET = answer
    do_POST = answer

    def log_message(self, *args):
        pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def request(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.request(method, path, body=body, headers=dict({"Host": HOST}, **(headers or {})))
        answer = connection.getresponse()
        return answer.status, {k.lower(): v for k, v in answer.getheaders()}, answer.read()
    finally:
        connection.close()


def wait_for(port, process):
    """Whether something accepts connections on port before process ends."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def substitute(text, replacements, name, problems):
    """text with each (old, new) replaced; each old must occur."""
    for old, new in replacements:
        if old not in text:
            problems.append("%s: %r not found, the check cannot move it" % (name, old))
        text = text.replace(old, new)
    return text


def nginx_main(prefix, site):
    return """daemon off;
master_process off;
pid %(prefix)s/nginx.pid;
error_log %(prefix)s/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %(prefix)s/body;
    proxy_temp_path %(prefix)s/proxy;
    fastcgi_temp_path %(prefix)s/fastcgi;
    uwsgi_temp_path %(prefix)s/uwsgi;
    scgi_temp_path %(prefix)s/scgi;
    include %(site)s;
}
""" % {"prefix": prefix, "site": site}


def lighttpd_main(prefix, site, port):
    return """server.document-root = "%(prefix)s"
server.bind = "127.0.0.1"
server.port = %(port)d
server.errorlog = "%(prefix)s/error.log"
include "%(site)s"
""" % {"prefix": prefix, "site": site, "port": port}


def nginx_setup(conf, scratch, port, backend, problems):
    with open(conf) as file:
        text = file.read()
    moved = substitute(text, [("listen 80;", "listen 127.0.0.1:%d;" % port),
                              ("listen [::]:80;", ""),
                              ("proxy_read_timeout 30s;", "proxy_read_timeout %ds;" % READ_TIMEOUT),
                              ("http://" + BACKEND, "http://127.0.0.1:%d" % backend)],
                       conf, problems)
    site = os.path.join(scratch, "site.conf")
    with open(site, "w") as out:
        out.write(moved)
    main = os.path.join(scratch, "nginx.conf")
    with open(main, "w") as out:
        out.write(nginx_main(scratch, site))
    # The file as it is, for the syntax test.
    as_is = os.path.join(scratch, "as-is.conf")
    with open(as_is, "w") as out:
        out.write(nginx_main(scratch, os.path.abspath(conf)))
    nginx = find("nginx")
    test = [nginx, "-t", "-q", "-e", os.path.join(scratch, "error.log"), "-p", scratch, "-c", as_is]
    run = [nginx, "-e", os.path.join(scratch, "error.log"), "-p", scratch, "-c", main]
    return test, run


def lighttpd_setup(conf, scratch, port, backend, problems):
    with open(conf) as file:
        text = file.read()
    moved = substitute(text, [('"port" => %s' % BACKEND.split(":")[1], '"port" => %d' % backend),
                              ('"read-timeout" => 30', '"read-timeout" => %d' % READ_TIMEOUT)],
                       conf, problems)
    site = os.path.join(scratch, "site.conf")
    with open(site, "w") as out:
        out.write(moved)
    main = os.path.join(scratch, "lighttpd.conf")
    with open(main, "w") as out:
        out.write(lighttpd_main(scratch, site, port))
    as_is = os.path.join(scratch, "as-is.conf")
    with open(as_is, "w") as out:
        out.write(lighttpd_main(scratch, os.path.abspath(conf), port))
    lighttpd = find("lighttpd")
    return [lighttpd, "-tt", "-f", as_is], [lighttpd, "-D", "-f", main]


def check_live(name, port, backend, problems):
    """The requests through the running proxy, against what reached backend."""
    backend.seen.clear()
    status, headers, body = request(port, "GET", "/api/search?naam=Jansen",
                                    headers={"X-Forwarded-For": "192.0.2.7"})
    seen = backend.seen[-1] if backend.seen else {}
    forwarded = [part.strip() for part in seen.get("headers", {}).get(
        "x-forwarded-for", "").split(",")]
    if status != 200 or seen.get("path") != "/api/search?naam=Jansen":
        problems.append("%s: GET /api/search answered %d, the service saw %s" %
                        (name, status, seen))
    elif forwarded[-1:] != ["127.0.0.1"]:
        problems.append("%s: X-Forwarded-For %r does not end in the visitor's address" %
                        (name, seen["headers"].get("x-forwarded-for")))
    if "no-store" not in headers.get("cache-control", ""):
        problems.append("%s: /api/ answered with Cache-Control %r, not no-store" %
                        (name, headers.get("cache-control")))
    status, headers, body = request(port, "GET", "/")
    if status != 200 or not backend.seen or backend.seen[-1]["path"] != "/":
        problems.append("%s: GET / answered %d %r" % (name, status, body[:200]))
    status, _, body = request(port, "GET", "/healthz")
    if status != 200:
        problems.append("%s: GET /healthz from the machine itself answered %d" % (name, status))
    count = len(backend.seen)
    status, _, body = request(port, "POST", "/api/search", body=b"n=" + b"x" * 65536,
                              headers={"Content-Type": "application/x-www-form-urlencoded"})
    if status != 413 or len(backend.seen) != count:
        problems.append("%s: a 64 KiB request body answered %d and reached the service: %s" %
                        (name, status, len(backend.seen) != count))
    status, _, body = request(port, "POST", "/api/search", body=b"n=Jansen",
                              headers={"Content-Type": "application/x-www-form-urlencoded"})
    if status != 200 or not backend.seen or backend.seen[-1]["body"] != 8:
        problems.append("%s: a small form answered %d" % (name, status))
    started = time.monotonic()
    status, _, body = request(port, "GET", "/api/slow")
    if status != 504 or time.monotonic() - started >= SLOW:
        problems.append("%s: an answer slower than the read timeout gave %d after %.1f s" %
                        (name, status, time.monotonic() - started))


def check_server(name, conf, setup, backend, problems):
    with tempfile.TemporaryDirectory(prefix="zb_proxy_") as scratch:
        # The port is free when chosen; should another program take it
        # before the server binds it, the server fails and is tried again.
        for attempt in range(3):
            port = free_port()
            found = []
            test, run = setup(conf, scratch, port, backend.server_address[1], found)
            if found:
                problems.extend(found)
                return
            syntax = subprocess.run(test, capture_output=True, text=True, timeout=60)
            if syntax.returncode != 0:
                problems.append("%s: %s: status %d: %s%s" % (name, " ".join(test),
                                syntax.returncode, syntax.stdout, syntax.stderr))
                return
            process = subprocess.Popen(run, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
            try:
                if wait_for(port, process):
                    check_live(name, port, backend, problems)
                    return
            finally:
                process.terminate()
                try:
                    said = process.communicate(timeout=30)[0]
                except subprocess.TimeoutExpired:
                    process.kill()
                    said = process.communicate()[0]
            log = os.path.join(scratch, "error.log")
            if os.path.exists(log):
                with open(log, errors="replace") as file:
                    said += file.read().encode()
            if b"in use" not in said:
                break
        problems.append("%s: did not start: %s" % (name, said.decode(errors="replace")[-2000:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nginx", required=True, help="the nginx server block")
    parser.add_argument("--lighttpd", required=True, help="the lighttpd conf-enabled file")
    options = parser.parse_args()
    servers = [(name, conf, setup) for name, conf, setup in (
        ("nginx", options.nginx, nginx_setup), ("lighttpd", options.lighttpd, lighttpd_setup))
        if find(name)]
    if not servers:
        print("neither nginx nor lighttpd is installed")
        return SKIP
    problems = []
    backend = Backend()
    thread = threading.Thread(target=backend.serve_forever, daemon=True)
    thread.start()
    try:
        for name, conf, setup in servers:
            check_server(name, conf, setup, backend, problems)
    finally:
        backend.shutdown()
        backend.server_close()
    for problem in problems:
        print(problem)
    print("%s: %s" % (" and ".join(name for name, _, _ in servers),
                      "FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
