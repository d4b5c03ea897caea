#!/usr/bin/env python3
"""docs/openapi.json, linted by Redocly's CLI (npm @redocly/cli, at a fixed
version, installed into --npm-dir, a folder of the build, when it is not
there yet) with its recommended rules: no error, and exactly the warnings
justified below. Exit status 77 (skipped) when npm or a Node.js that the
CLI runs on is not installed.

    openapi_lint_test.py --description docs/openapi.json --npm-dir BUILD/npm-redocly
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

PACKAGE = "@redocly/cli@2.77.0"
SKIPPED = 77
# The Node.js versions the CLI's package.json names in "engines".
NODE_WANTED = "20.19 or later within 20, or 22.12 or later"

# The warnings of the recommended rules that the description keeps, each
# (rule, where) with the reason.
JUSTIFIED = {
    ("operation-2xx-response", "#/paths/~1api~1{other}/get/responses"):
        "every other path under /api/ is 404 and nothing else: the entry is there to "
        "describe that answer",
    ("operation-4xx-response", "#/paths/~1api~1openapi.json/get/responses"):
        "the description is given to every GET, whatever its query",
    ("operation-4xx-response", "#/paths/~1healthz/get/responses"):
        "the health check refuses no request: it is 200 or 503",
    ("operation-4xx-response", "#/paths/~1metrics/get/responses"):
        "the counters are given to every GET",
    ("operation-4xx-response", "#/paths/~1robots.txt/get/responses"):
        "the rules are given to every GET",
}


def node_fits():
    """True when node runs and is a version the CLI runs on."""
    try:
        version = subprocess.run(["node", "--version"], capture_output=True, text=True,
                                 timeout=60).stdout.strip()
    except OSError:
        return False
    match = re.match(r"v(\d+)\.(\d+)", version)
    if not match:
        return False
    major, minor = int(match.group(1)), int(match.group(2))
    return (major == 20 and minor >= 19) or (major == 22 and minor >= 12) or major > 22


def redocly(npm_dir):
    """The CLI's program, installed into npm_dir when it is not there at the
    wanted version yet; None (with a message) when npm or node is missing."""
    if shutil.which("npm") is None or shutil.which("node") is None:
        print("npm is not installed: the description is not linted")
        return None
    if not node_fits():
        print("Node.js is older than %s needs (%s): the description is not linted" %
              (PACKAGE, NODE_WANTED))
        return None
    wanted = PACKAGE.rsplit("@", 1)[1]
    manifest = os.path.join(npm_dir, "node_modules", "@redocly", "cli", "package.json")
    installed = None
    if os.path.exists(manifest):
        with open(manifest, encoding="utf-8") as f:
            installed = json.load(f).get("version")
    if installed != wanted:
        os.makedirs(npm_dir, exist_ok=True)
        run = subprocess.run(["npm", "install", "--prefix", npm_dir, "--no-save", "--no-audit",
                              "--no-fund", "--no-package-lock", PACKAGE],
                             capture_output=True, timeout=600, check=False)
        if run.returncode != 0:
            raise AssertionError("npm install %s failed: %s" %
                                 (PACKAGE, run.stderr.decode("utf-8", "replace")[-2000:]))
    return os.path.join(npm_dir, "node_modules", ".bin", "redocly")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--description", required=True)
    parser.add_argument("--npm-dir", required=True)
    options = parser.parse_args()
    program = redocly(os.path.abspath(options.npm_dir))
    if program is None:
        return SKIPPED
    # Run from an empty folder, so that no configuration file but the
    # built-in recommended rules counts; without the CLI's telemetry and its
    # look for a newer version.
    env = dict(os.environ, REDOCLY_TELEMETRY="off", REDOCLY_SUPPRESS_UPDATE_NOTICE="true")
    with tempfile.TemporaryDirectory(prefix="zb_redocly_") as scratch:
        run = subprocess.run([program, "lint", "--format=json",
                              os.path.abspath(options.description)],
                             capture_output=True, text=True, timeout=300, cwd=scratch, env=env)
    try:
        report = json.loads(run.stdout)
    except ValueError:
        print("FAIL redocly lint gave no report (status %d): %s %s" %
              (run.returncode, run.stdout[-2000:], run.stderr[-2000:]))
        return 1
    errors, warnings = [], {}
    for problem in report["problems"]:
        where = problem["location"][0]["pointer"] if problem.get("location") else ""
        line = "%s at %s: %s" % (problem["ruleId"], where, problem["message"])
        if problem["severity"] == "error":
            errors.append(line)
        else:
            warnings[(problem["ruleId"], where)] = line
    failed = 0
    for line in errors:
        print("FAIL error: " + line)
        failed += 1
    for key, line in sorted(warnings.items()):
        if key in JUSTIFIED:
            print("warning, as it should be (%s): %s" % (JUSTIFIED[key], line))
        else:
            print("FAIL warning: " + line)
            failed += 1
    for key in sorted(set(JUSTIFIED) - set(warnings)):
        print("FAIL no longer warned, so no longer to be justified here: %s at %s" % key)
        failed += 1
    if run.returncode != (1 if errors else 0):
        print("FAIL redocly lint ended with status %d: %s" % (run.returncode, run.stderr[-2000:]))
        failed += 1
    checks = len(errors) + len(set(warnings) | set(JUSTIFIED)) + 1
    print("%d passed, %d failed" % (checks - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
