#!/usr/bin/env python3
"""check_layers.py on small trees made in a temporary folder: each case is
one file with one include, and the message it must give (None: allowed)."""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing compiled is left in the checkout
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# The file, the include planted in it, and what the check says after
# "file:1: " (None: nothing).
SYSTEM = "is not a C++ standard header (only platform/ includes system headers)"
CASES = [
    ("search/run_search.cc", "<unistd.h>", f"<unistd.h> {SYSTEM}"),
    ("search/run_search.cc", "<sys/stat.h>", f"<sys/stat.h> {SYSTEM}"),
    ("search/run_search.cc", '"unistd.h"', '"unistd.h" is not a project header'),
    ("search/run_search.cc", "<vector>", None),
    ("search/run_search.cc", "<cstdio>", None),
    ("platform/file.cc", "<unistd.h>", None),
    ("platform/win32/file.cc", "<windows.h>", None),
    ("search/run_search.cc", "<gtest/gtest.h>", f"<gtest/gtest.h> {SYSTEM}"),
    ("search/run_search_test.cc", "<gtest/gtest.h>", None),
    ("search/run_search_test.cc", "<unistd.h>", f"<unistd.h> {SYSTEM}"),
    ("tests/fuzz/a_fuzz.cc", "<unistd.h>", f"<unistd.h> {SYSTEM}"),
    ("bench/scan_bench.cc", "<unistd.h>", f"<unistd.h> {SYSTEM}"),
    ("examples/cgi/zoekbaak_cgi.cc", "<unistd.h>", None),
    ("zbtool/to_sqlite.cc", "<sqlite3.h>", None),
    ("handler/sqlite/sqlite_handler.cc", "<sqlite3.h>", None),
    ("handler/postgres/statement_parameters.h", "<libpq-fe.h>", None),
    ("search/run_search.cc", "<sqlite3.h>", f"<sqlite3.h> {SYSTEM}"),
    ("handler/sql_statement.cc", "<sqlite3.h>", f"<sqlite3.h> {SYSTEM}"),
    ("textstore/record_file.cc", '"search/run_search.h"', "textstore/ includes search/"),
    ("textstore/record_file.cc", '"handler/io_handler.h"', "textstore/ includes handler/"),
    ("textstore/record_file.cc", '"base/fail.h"', None),
    # The fronts use the search, never one another.
    ("server/service_enquiry.cc", '"cli/command_line.h"', "server/ includes cli/"),
    ("server/page.cc", '"zbtool/options.h"', "server/ includes zbtool/"),
    ("cli/program.cc", '"server/page.h"', "cli/ includes server/"),
    ("zbtool/build.cc", '"cli/run_settings.h"', "zbtool/ includes cli/"),
    ("server/service_enquiry.cc", '"search/query.h"', None),
    ("textstore/record_file_test.cc", '"search/run_search.h"', None),
    ("textstore/record_file_test.cc", '"support/run_program.h"', None),
    ("textstore/record_file.cc", '"support/run_program.h"',
     '"support/run_program.h" is not a project header'),
]


def main():
    failures = 0
    for path, header, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full))
            with open(full, "w", encoding="utf-8") as source:
                source.write(f"#include {header}\n")
            got = check_layers.violations(root)
        want = [] if expected is None else [f"{path}:1: {expected}"]
        if got != want:
            failures += 1
            print(f"{path} with {header}: got {got}, expected {want}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
