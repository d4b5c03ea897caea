#!/usr/bin/env python3
"""The service's answers against the API's description, docs/openapi.json.

A table of requests for the kinds of answer the description gives:
listings with and without the extra lines, an empty answer, a page with a
next page (which is then asked for too), a total past the count on a
generated directory, every problem type (a heavy expression on that
directory, the time limit on a larger one, a directory taken away), 304,
gzip, CORS, the cards, the page and the operator's paths; each with what it
must hold beside (the problem type and parameter, the total, a header). The
answers no request can bring about (a fault of the service itself) are
printed at the end. For each answer the
description's response for its path, method and status is looked up; its
Content-Type must be one of that response's media types (a response without
content: no body), every header the response marks required must be there,
every header sent must be one it names (beside Date, Content-Length,
Content-Type and Connection) and match that header's schema, and the body
must be valid against the media type's schema (python3-jsonschema, Draft
2020-12, each $ref resolved within the document). The query parameters and
request headers sent must be the operation's. Also: /api/openapi.json is
docs/openapi.json byte for byte, plain and gzipped.

    openapi_test.py --server S --zbtool T --source DIR
"""
import argparse
import gzip
import http.client
import json
import os
import re
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_harness as h  # noqa: E402

# Debian's python3-jsonschema (scripts/install-deps.sh) is the system
# interpreter's: a test started by another python3 (pyenv, a virtual
# environment) that lacks the module runs itself again there.
SYSTEM_PYTHON = "/usr/bin/python3"
try:
    import jsonschema
except ImportError:
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and \
            os.access(SYSTEM_PYTHON, os.X_OK) and not os.environ.get("ZB_REEXECUTED"):
        os.environ["ZB_REEXECUTED"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, "-B"] + sys.argv)
    jsonschema = None

# Expected values for a JSON body (by dotted path; a number indexes a list)
# or, with "@" first, for a response header. Beside plain values:
STRING = "a string"
PRESENT = "there"
NONEMPTY = "a list that is not empty"
ABSENT = "left out"
# A request header whose value is the tag of the same request asked first.
HELD_TAG = "the tag of the answer held"
# Headers of every HTTP answer, which the description leaves to HTTP.
TRANSPORT_HEADERS = {"date", "content-length", "content-type", "connection"}
# An origin --cors-origin lets in, and one it does not.
ORIGIN = "https://kaart.example"
OTHER_ORIGIN = "https://elders.example"
# Heavy for the regular expression engine on every surname, light enough on
# each for the time limit to stop the search soon after it runs out (as in
# faults_test.py), and an expression the library gives up on at once (as in
# query_faults_test.py).
SLOW = r"(.*){10}\d"
HEAVY = "(?R)"


def problem(kind, **more):
    return dict({"type": "/api/problems/" + kind}, **more)


def q(**params):
    return "?" + h.query(params)


# (server, method, path and query, request headers, status, expected).
# The servers: "sample" on sample/; "cors" the same with --cors-origin ORIGIN;
# "busy" with --max-enquiries 0; "large" on a generated directory of 30,000
# subscribers; "slow" on one of 200,000 with --time-limit 1 on one
# processor; "broken" on a copy of sample/ whose folder is then replaced by
# an empty one.
CASES = [
    # Listings.
    ("sample", "GET", "/api/search" + q(name="Jansen"), {}, 200,
     {"total.value": 5, "total.relation": "eq", "truncated": False, "next": None,
      "subscribers.0.surname": "Jansen", "subscribers.0.info": ABSENT}),
    ("sample", "GET", "/api/search" + q(name="Jansen", limit=2), {}, 200,
     {"truncated": True, "next": STRING, "subscribers.1.company": "Jansen Schoenen"}),
    ("sample", "GET", "/api/search" + q(name="Jansen", extra=1), {}, 200,
     {"subscribers.0.info": NONEMPTY, "subscribers.1.info.1.e164": ""}),
    ("sample", "GET", "/api/search" + q(name="jansen"), {}, 200,
     {"subscribers": [], "total.value": 0, "next": None}),
    ("sample", "GET", "/api/search" + q(name="Jansen", offset=10), {}, 200,
     {"subscribers": [], "total.value": 5, "truncated": False}),
    ("sample", "GET", "/api/search" + q(q="020-6241111", where="Amsterdam", types=["s", "f"]),
     {}, 200, {"subscribers.0.e164": "+31206241111"}),
    ("sample", "GET", "/api/search" + q(phone="+31 (0)20 624 2223", extra=1), {}, 200,
     {"subscribers.0.info": NONEMPTY}),
    ("sample", "GET", "/api/search" + q(begins="jans", match="sounds", text="schoen"), {}, 200,
     {"subscribers.0.typeName": "tariff"}),
    ("sample", "HEAD", "/api/search" + q(name="Jansen"), {}, 200, {}),
    ("sample", "GET", "/api/search" + q(name="Jansen", extra=1), {"Accept-Encoding": "gzip"},
     200, {"@Content-Encoding": "gzip"}),
    ("sample", "GET", "/api/search" + q(name="Jansen"), {"If-None-Match": HELD_TAG}, 304, {}),
    ("sample", "GET", "/api/search" + q(name="Jansen", extra=1),
     {"Accept-Encoding": "gzip", "If-None-Match": HELD_TAG}, 304, {}),
    # Refused.
    ("sample", "GET", "/api/search" + q(postcode="1016GVX"), {}, 400,
     problem("invalid-parameter", parameter="postcode")),
    ("sample", "GET", "/api/search" + q(name="Jansen", limit=101), {}, 400,
     problem("invalid-parameter", parameter="limit")),
    ("sample", "GET", "/api/search" + q(name="\u0141\u00f3d\u017a"), {}, 400,
     problem("invalid-parameter", parameter="name")),
    ("sample", "GET", "/api/search" + q(pattern="("), {}, 400,
     problem("invalid-parameter", parameter="pattern")),
    ("sample", "GET", "/api/search" + q(q="Jansen", name="Jansen"), {}, 400,
     problem("invalid-parameter", parameter="q")),
    ("sample", "GET", "/api/search?name=%zz", {}, 400,
     problem("invalid-parameter", parameter=ABSENT)),
    ("sample", "GET", "/api/search" + q(name="Jansen", naam="Jansen"), {}, 400,
     problem("invalid-parameter", parameter="naam")),
    ("sample", "GET", "/api/search" + q(extra=1, limit=5), {}, 400,
     problem("no-condition", parameter=ABSENT)),
    ("sample", "GET", "/api/search" + q(name="Jansen", offset=990, limit=20), {}, 400,
     problem("beyond-paging-window", parameter="offset")),
    # Not there, not allowed.
    ("sample", "GET", "/api/zoek", {}, 404, {"type": "about:blank", "status": 404}),
    ("sample", "POST", "/api/zoek", {}, 404, {"type": "about:blank"}),
    ("sample", "POST", "/api/search" + q(name="Jansen"), {}, 405,
     {"type": "about:blank", "status": 405, "@Allow": "GET, HEAD"}),
    ("sample", "DELETE", "/api/openapi.json", {}, 405, {"type": "about:blank"}),
    ("sample", "OPTIONS", "/api/search",
     {"Origin": ORIGIN, "Access-Control-Request-Method": "GET"}, 405, {"type": "about:blank"}),
    # The description, the cards, the page, the operator's paths.
    ("sample", "GET", "/api/openapi.json", {}, 200, {"openapi": STRING}),
    ("sample", "GET", "/api/openapi.json", {"Accept-Encoding": "gzip"}, 200,
     {"@Content-Encoding": "gzip"}),
    ("sample", "GET", "/kaart" + q(id=2), {}, 200, {}),
    ("sample", "GET", "/kaart" + q(id=2), {"If-None-Match": HELD_TAG}, 304, {}),
    ("sample", "GET", "/kaart" + q(id=9999), {}, 404, {}),
    ("sample", "GET", "/kaart" + q(id="x"), {}, 400, {}),
    ("sample", "GET", "/kaart", {}, 400, {}),
    ("sample", "GET", "/", {}, 200, {}),
    ("sample", "GET", "/" + q(q="Jansen", where="Amsterdam"), {}, 200, {}),
    ("sample", "GET", "/" + q(q="Jansen"), {"If-None-Match": HELD_TAG}, 304, {}),
    ("sample", "GET", "/" + q(postcode="1016GVX"), {}, 400, {}),
    ("sample", "GET", "/healthz", {}, 200, {}),
    ("sample", "GET", "/metrics", {}, 200, {}),
    ("sample", "GET", "/robots.txt", {}, 200, {}),
    # CORS.
    ("cors", "GET", "/api/search" + q(name="Jansen"), {"Origin": ORIGIN}, 200,
     {"@Access-Control-Allow-Origin": ORIGIN, "@Vary": "Accept-Encoding, Origin"}),
    ("cors", "GET", "/api/search" + q(name="Jansen"), {"Origin": OTHER_ORIGIN}, 200,
     {"@Access-Control-Allow-Origin": ABSENT}),
    ("cors", "GET", "/api/search" + q(postcode="x"), {"Origin": ORIGIN}, 400,
     problem("invalid-parameter", **{"@Access-Control-Allow-Origin": ORIGIN})),
    ("cors", "GET", "/api/zoek", {"Origin": ORIGIN}, 404,
     {"@Access-Control-Allow-Origin": ORIGIN}),
    ("cors", "GET", "/api/openapi.json", {"Origin": ORIGIN}, 200,
     {"@Access-Control-Allow-Origin": ORIGIN}),
    ("cors", "OPTIONS", "/api/search", {"Origin": ORIGIN, "Access-Control-Request-Method": "GET"},
     204, {"@Access-Control-Allow-Origin": ORIGIN, "@Access-Control-Allow-Methods": "GET, HEAD"}),
    ("cors", "OPTIONS", "/api/openapi.json",
     {"Origin": OTHER_ORIGIN, "Access-Control-Request-Method": "GET"}, 204,
     {"@Access-Control-Allow-Origin": ABSENT}),
    ("cors", "OPTIONS", "/api/search", {"Origin": ORIGIN}, 405, {"type": "about:blank"}),
    # Too many enquiries: none is admitted.
    ("busy", "GET", "/api/search" + q(name="Jansen"), {}, 503,
     problem("busy", **{"@Retry-After": "1"})),
    ("busy", "GET", "/" + q(q="Jansen"), {}, 503, {"@Retry-After": "1"}),
    ("busy", "GET", "/kaart" + q(id=2), {}, 503, {"@Retry-After": "1"}),
    ("busy", "GET", "/api/openapi.json", {}, 200, {}),
    # A directory larger than the count and the window.
    ("large", "GET", "/api/search" + q(postcode="1", limit=2), {}, 200,
     {"total.value": 100, "total.relation": "gte", "next": STRING}),
    ("large", "GET", "/api/search" + q(postcode="1", limit=60, offset=900), {}, 200,
     {"next": re.compile(r"^/api/search\?.*limit=40&offset=960$")}),
    ("large", "GET", "/api/search" + q(postcode="1", limit=50, offset=950), {}, 200,
     {"truncated": True, "next": None}),
    ("large", "GET", "/api/search" + q(pattern=HEAVY), {}, 400,
     problem("expression-too-heavy", parameter="pattern")),
    ("large", "GET", "/api/search" + q(pattern="^{first}$|" + HEAVY), {}, 200,
     {"truncated": True, "total.relation": "gte", "next": None, "subscribers.0": PRESENT}),
    # The time limit before anything was listed.
    ("slow", "GET", "/api/search" + q(pattern=SLOW), {}, 503,
     problem("time-limit", **{"@Retry-After": ABSENT})),
    # The directory gone from under the service.
    ("broken", "GET", "/api/search" + q(name="Jansen"), {}, 500,
     problem("directory-unavailable", parameter=ABSENT)),
    ("broken", "GET", "/" + q(q="Jansen"), {}, 500, {}),
    ("broken", "GET", "/kaart" + q(id=2), {}, 500, {}),
    ("broken", "GET", "/healthz", {}, 503, {}),
]


class Description:
    """docs/openapi.json, and its objects by JSON pointer."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.raw = f.read()
        self.doc = json.loads(self.raw)
        self.reached = set()  # (method, path, status, media type) answered

    def answers(self):
        """Every (method, path, status, media type or None) described."""
        for template, item in self.doc["paths"].items():
            for method, operation in item.items():
                for status in operation.get("responses", {}):
                    base = "/paths/%s/%s/responses/%s" % (
                        template.replace("~", "~0").replace("/", "~1"), method, status)
                    response = self.resolved(base)[0]
                    for media in response.get("content") or [None]:
                        yield method.upper(), template, status, media

    def at(self, pointer):
        node = self.doc
        for part in pointer.lstrip("/").split("/") if pointer else []:
            part = part.replace("~1", "/").replace("~0", "~")
            node = node[int(part)] if isinstance(node, list) else node[part]
        return node

    def resolved(self, pointer):
        """(object, pointer) at pointer, after its $refs."""
        node = self.at(pointer)
        while isinstance(node, dict) and "$ref" in node:
            pointer = node["$ref"][1:]
            node = self.at(pointer)
        return node, pointer

    def errors(self, schema_pointer, instance, what="(body)"):
        """What jsonschema finds wrong with instance against the schema at
        schema_pointer. The schema is the whole document with a $ref to it:
        the document's other members are no keywords of JSON Schema, and
        every "#/components/..." resolves within it, whichever version of
        jsonschema resolves it."""
        schema = dict(self.doc, **{"$ref": "#" + schema_pointer})
        validator = jsonschema.Draft202012Validator(schema)
        return sorted("%s: %s" % ("/".join(map(str, e.absolute_path)) or what, e.message)
                      for e in validator.iter_errors(instance))

    def response(self, method, path, status):
        """(operation or None, response, its pointer) the description gives
        for the answer; a method its path does not list (POST, say) has the
        answer of that status of the path's operations, and HEAD is GET's."""
        item_pointer = None
        for template in self.doc["paths"]:
            pattern = "^" + re.sub(r"\\\{[^}]+\\\}", "[^/]+", re.escape(template)) + "$"
            if template == path:
                item_pointer = template
                break
            if item_pointer is None and re.match(pattern, path):
                item_pointer = template
        if item_pointer is None:
            raise LookupError("no path of the description is %s" % path)
        base = "/paths/" + item_pointer.replace("~", "~0").replace("/", "~1")
        item = self.at(base)
        name = "get" if method == "HEAD" else method.lower()
        names = [name] if name in item else [m for m in item if isinstance(item[m], dict)
                                             and "responses" in item[m]]
        for n in names:
            responses = item[n]["responses"]
            for key in (str(status), "%dXX" % (status // 100), "default"):
                if key in responses:
                    node, pointer = self.resolved("%s/%s/responses/%s" % (base, n, key))
                    self.where = (n.upper(), item_pointer, key)
                    return (item[n] if n == name else None), node, pointer
        raise LookupError("%s %s: the description gives no %d" % (method, item_pointer, status))

    def parameters(self, operation):
        """The operation's parameters: {(in, name in lower case)}."""
        found = set()
        for p in operation.get("parameters", []):
            if "$ref" in p:
                p = self.resolved(p["$ref"][1:])[0]
            found.add((p["in"], p["name"].lower()))
        return found


def ask(service, method, target, headers):
    connection = http.client.HTTPConnection(service.host, service.port, timeout=60)
    try:
        connection.request(method, target, headers=headers)
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def lookup(document, dotted):
    node = document
    for part in dotted.split("."):
        if isinstance(node, list):
            index = int(part)
            if index >= len(node):
                return ABSENT
            node = node[index]
        elif isinstance(node, dict):
            if part not in node:
                return ABSENT
            node = node[part]
        else:
            return ABSENT
    return node


def expectation_problem(got, wanted):
    if wanted is STRING:
        return None if isinstance(got, str) else "not a string"
    if wanted is PRESENT:
        return None if got is not ABSENT else "left out"
    if wanted is NONEMPTY:
        return None if isinstance(got, list) and got else "not a list with items"
    if isinstance(wanted, re.Pattern):
        return None if isinstance(got, str) and wanted.match(got) else "does not match %s" % (
            wanted.pattern)
    return None if got == wanted else "is %r, expected %r" % (got, wanted)


def answer_problems(description, case, status, headers, body):
    """Everything in the answer that the description or the case does not
    expect; an empty list when it all holds."""
    _, method, target, request_headers, wanted_status, expected = case
    problems = []
    if status != wanted_status:
        return ["status %d, expected %d: %r" % (status, wanted_status, body[:300])]
    path, _, query = target.partition("?")
    try:
        operation, response, pointer = description.response(method, path, status)
    except LookupError as error:
        return [str(error)]

    # What was asked must be what the operation takes, but for a parameter
    # that the case expects to be refused by its name.
    if operation is not None:
        taken = description.parameters(operation)
        refused = expected.get("parameter")
        for name, _ in urllib.parse.parse_qsl(query, keep_blank_values=True):
            if ("query", name.lower()) not in taken and name != refused:
                problems.append("query parameter %s is not the operation's" % name)
        for name in request_headers:
            if ("header", name.lower()) not in taken:
                problems.append("request header %s is not the operation's" % name)

    # The headers.
    documented = {}
    for name in response.get("headers", {}):
        documented[name.lower()] = description.resolved("%s/headers/%s" % (pointer, name))
    for name, (header, header_pointer) in sorted(documented.items()):
        value = headers.get(name)
        if value is None:
            if header.get("required"):
                problems.append("no %s header, which %s requires" % (name, pointer))
            continue
        schema, schema_pointer = description.resolved(header_pointer + "/schema")
        if schema.get("type") == "integer":
            try:
                value = int(value)
            except ValueError:
                problems.append("header %s: %r is no integer" % (name, value))
                continue
        problems += ["header %s: %s" % (name, e)
                     for e in description.errors(schema_pointer, value, "(value)")]
    for name in set(k.lower() for k in headers.keys()) - TRANSPORT_HEADERS - set(documented):
        problems.append("header %s: %s is sent, but not described at %s" % (
            name, headers.get(name), pointer))
    body_expected = {}
    for key, wanted in expected.items():
        if key.startswith("@"):
            problem_text = expectation_problem(headers.get(key[1:], ABSENT), wanted)
            if problem_text:
                problems.append("header %s %s" % (key[1:], problem_text))
        else:
            body_expected[key] = wanted

    # The body.
    content = response.get("content")
    if headers.get("Content-Encoding") == "gzip":
        if "gzip" not in request_headers.get("Accept-Encoding", ""):
            problems.append("gzip for a client that did not ask for it")
        body = gzip.decompress(body)
    if content is None:
        description.reached.add(description.where + (None,))
    if method == "HEAD" or content is None:
        if body:
            problems.append("a body of %d bytes, where %s has none" % (
                len(body), "HEAD" if method == "HEAD" else pointer))
        if body_expected:
            problems.append("no body to find %s in" % sorted(body_expected))
        return problems
    media = headers.get("Content-Type", "").split(";")[0].strip().lower()
    if media not in content:
        problems.append("Content-Type %s, not one of %s" % (media, sorted(content)))
        return problems
    description.reached.add(description.where + (media,))
    schema_pointer = "%s/content/%s/schema" % (pointer, media.replace("/", "~1"))
    text = body.decode("utf-8")
    document = json.loads(text) if media.endswith("json") else text
    problems += description.errors(schema_pointer, document)
    for dotted, wanted in body_expected.items():
        got = lookup(document, dotted) if isinstance(document, dict) else ABSENT
        problem_text = expectation_problem(got, wanted)
        if problem_text:
            problems.append("%s %s" % (dotted, problem_text))
    return problems


def one_processor():
    # The slow search must outlast the time limit on any machine: on one
    # processor it takes seconds.
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})


def start(key, options, scratch):
    """The service of the servers' key, with the texts that the cases
    fill in; a broken one has had its directory taken away."""
    sample = os.path.join(options.source, "sample")
    fill = {}
    if key in ("sample", "cors", "busy"):
        arguments = [sample, "--threads", "2"] + {
            "sample": [], "cors": ["--cors-origin", ORIGIN], "busy": ["--max-enquiries", "0"]}[key]
        return h.Service(options.server, arguments, scratch), fill
    if key == "large":
        directory = os.path.join(scratch, "large")
        h.generate(options.zbtool, 30000, 7, directory)
        fill["first"] = re.escape(h.read_table(directory, "subscriber.txt")[0][8])
        return h.Service(options.server, [directory, "--threads", "2"], scratch), fill
    if key == "slow":
        directory = os.path.join(scratch, "slow")
        h.generate(options.zbtool, 200000, 34, directory)
        return h.Service(options.server, [directory, "--threads", "1", "--time-limit", "1"],
                         scratch, preexec_fn=one_processor), fill
    directory = os.path.join(scratch, "broken")
    shutil.copytree(sample, directory)
    service = h.Service(options.server, [directory, "--threads", "1"], scratch)
    status, _ = service.get("/api/search", {"name": "Jansen"})
    if status != 200:
        raise RuntimeError("the directory to break does not serve: %d" % status)
    # Another folder in its place, as a new directory is published: empty.
    os.rename(directory, directory + ".old")
    os.mkdir(directory)
    if service.wait_for_generation(2) != 2:
        raise RuntimeError("the service did not take the empty folder")
    return service, fill


def filled(target, fill):
    """target with {name} (percent-encoded) replaced by fill's texts."""
    for name, value in fill.items():
        target = target.replace(urllib.parse.quote_plus("{%s}" % name),
                                urllib.parse.quote_plus(value))
    return target


def run_cases(description, options, scratch, tally):
    for key in dict.fromkeys(case[0] for case in CASES):
        service, fill = start(key, options, scratch)
        with service:
            for case in (c for c in CASES if c[0] == key):
                _, method, target, request_headers, _, _ = case
                target = filled(target, fill)
                request_headers = dict(request_headers)
                if request_headers.get("If-None-Match") == HELD_TAG:
                    first = {k: v for k, v in request_headers.items() if k != "If-None-Match"}
                    request_headers["If-None-Match"] = ask(service, method, target,
                                                           first)[1].get("ETag", "")
                status, headers, body = ask(service, method, target, request_headers)
                label = "%s %s %s %s" % (key, method, target, " ".join(
                    "%s: %s" % item for item in request_headers.items()))
                problems = answer_problems(description, (key, method, target, request_headers,
                                                         case[4], case[5]), status, headers, body)
                tally.check(label, "; ".join(problems))
                # A next page is a request the description takes, answered 200.
                if (path_of(target) == "/api/search" and status == 200 and method == "GET" and
                        not problems):
                    following = json.loads(maybe_gunzip(headers, body)).get("next")
                    if following:
                        status, headers, body = ask(service, "GET", following, {})
                        tally.check("%s: its next page %s" % (label, following), "; ".join(
                            answer_problems(description, (key, "GET", following, {}, 200, {}),
                                            status, headers, body)))


def path_of(target):
    return target.partition("?")[0]


def maybe_gunzip(headers, body):
    return gzip.decompress(body) if headers.get("Content-Encoding") == "gzip" else body


def check_served_document(description, options, scratch, tally):
    with h.Service(options.server, [os.path.join(options.source, "sample"), "--threads", "1"],
                   scratch) as service:
        for request_headers in ({}, {"Accept-Encoding": "gzip"}):
            status, headers, body = ask(service, "GET", "/api/openapi.json", request_headers)
            body = maybe_gunzip(headers, body)
            tally.check("/api/openapi.json %s is docs/openapi.json" % request_headers,
                        None if status == 200 and body == description.raw else
                        "status %d, %d bytes, %s" % (status, len(body), "the same" if
                                                     body == description.raw else "others"))


def check_schemas(description, tally):
    """Each schema of the description is one by JSON Schema's 2020-12
    meta-schema."""
    for name in description.doc["components"]["schemas"]:
        schema = description.doc["components"]["schemas"][name]
        try:
            jsonschema.Draft202012Validator.check_schema(schema)
            problem_text = None
        except jsonschema.exceptions.SchemaError as error:
            problem_text = error.message
        tally.check("schema %s" % name, problem_text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--source", required=True)
    options = parser.parse_args()
    if jsonschema is None:
        print("python3-jsonschema is not installed (scripts/install-deps.sh installs it)")
        return h.SKIPPED
    description = Description(os.path.join(options.source, "docs", "openapi.json"))
    tally = h.Tally()
    scratch = tempfile.mkdtemp(prefix="zb_openapi_")
    try:
        check_schemas(description, tally)
        check_served_document(description, options, scratch, tally)
        run_cases(description, options, scratch, tally)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for answer in description.answers():
        if answer not in description.reached:
            print("not asked for: %s %s %s %s" % answer)
    return tally.exit_status()


if __name__ == "__main__":
    sys.exit(main())
