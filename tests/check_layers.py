#!/usr/bin/env python3
"""Fails when a source file includes a header it may not, so that the folders
keep depending only downwards:

    cli, zbtool, server -> search -> output, table -> textstore, handler -> base -> platform

Folders on one level do not include each other: a front (the command line,
the directory tool, the web service) uses the search and never another
front. Test files and their support
headers are not held to the layering: a test may build its fixture from any
layer.

Only platform/ includes system headers. Everywhere else an include in angle
brackets names a header of the C++ standard library, or of a library that
one named place wraps (SQLite, libpq, PCRE2, the compiler's SSE2
intrinsics; LIBRARY_HEADERS lists the files that may include each). Tests
(test files, tests/, bench/) may also include the test framework, and only
the library headers listed for them; their system calls go through
platform/ as the code's do. An include in quotes names a project header
(its first folder one of the project's). examples/ holds standalone
programs built without the project's code, and is not checked.
"""
import os
import re
import sys

LEVELS = {
    "platform": 0,
    "base": 1,
    "textstore": 2,
    "handler": 2,
    "output": 3,
    "table": 3,
    "search": 4,
    "cli": 5,
    "zbtool": 5,
    "server": 5,
}
# Checked for their includes but outside the layering.
TEST_FOLDERS = ("tests", "bench")

STANDARD_HEADERS = frozenset("""
    algorithm any array atomic barrier bit bitset charconv chrono compare complex
    concepts condition_variable coroutine deque exception execution filesystem
    format forward_list fstream functional future initializer_list iomanip ios
    iosfwd iostream istream iterator latch limits list locale map memory
    memory_resource mutex new numbers numeric optional ostream queue random
    ranges ratio regex scoped_allocator semaphore set shared_mutex
    source_location span sstream stack stdexcept stop_token streambuf string
    string_view syncstream system_error thread tuple type_traits typeindex
    typeinfo unordered_map unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp
    csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
    cwctype
""".split())
TEST_FRAMEWORK_HEADERS = frozenset({"gtest/gtest.h", "gmock/gmock.h"})
# A library header and the places that may include it: a folder (ending in
# "/") or a file.
LIBRARY_HEADERS = {
    "sqlite3.h": ("handler/sqlite/", "zbtool/to_sqlite.cc",
                  "zbtool/to_sqlite_test.cc",  # reads the database written
                  "tests/faults/fault_run.cc"),  # gives SQLite the failing allocator
    "libpq-fe.h": ("handler/postgres/", "zbtool/to_postgres.cc"),
    "pcre2.h": ("search/name_pattern.cc",),
    "emmintrin.h": ("textstore/parse_record.h",),
    "microhttpd.h": ("server/http_service.cc",),
    "zlib.h": ("server/compression.cc",),
}
PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLE_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def is_test(path):
    name = os.path.basename(path)
    return "_test" in name or "test_support" in name or path.startswith(TEST_FOLDERS)


def may_include_library(path, header):
    return any(path == place or (place.endswith("/") and path.startswith(place))
               for place in LIBRARY_HEADERS.get(header, ()))


def sources(root):
    for top in list(LEVELS) + list(TEST_FOLDERS):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith((".h", ".cc")):
                    path = os.path.join(dirpath, name)
                    yield top, os.path.relpath(path, root).replace(os.sep, "/"), path


def include_violation(top, path, test, line):
    """What is wrong with this line of path (in the folder top), or None."""
    match = ANGLE_INCLUDE.match(line)
    if match is not None:
        header = match.group(1)
        if top == "platform" or header in STANDARD_HEADERS:
            return None
        if test and header in TEST_FRAMEWORK_HEADERS:
            return None
        if may_include_library(path, header):
            return None
        return f"<{header}> is not a C++ standard header (only platform/ includes system headers)"
    match = QUOTED_INCLUDE.match(line)
    if match is None:
        return None
    included = match.group(1)
    project = PROJECT_INCLUDE.match(line)
    target = project.group(1) if project is not None else None
    if target not in LEVELS and not (test and target == "support"):
        return f'"{included}" is not a project header'
    if test or top not in LEVELS or target == top:
        return None
    if LEVELS[target] < LEVELS[top]:
        return None
    return f"{top}/ includes {target}/"


def violations(root):
    found = []
    for top, path, full in sources(root):
        test = is_test(path)
        with open(full, encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                problem = include_violation(top, path, test, line)
                if problem is not None:
                    found.append(f"{path}:{number}: {problem}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layering")
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
