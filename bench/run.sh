#!/bin/sh
# Benchmark of zoekbaak against the sqlite3 shell and grep; see bench/README.md.
# `bench/run.sh --web [OPTIONS]` runs the web benchmark, bench/web.sh, instead.
if [ "${1-}" = "--web" ]; then
  shift
  exec "$(dirname "$0")/web.sh" "$@"
fi
exec python3 "$(dirname "$0")/bench.py" "$@"
