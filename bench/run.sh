#!/bin/sh
# Benchmark of zoekbaak against the sqlite3 shell and grep; see bench/README.md.
exec python3 "$(dirname "$0")/bench.py" "$@"
