#!/usr/bin/env bash
# Runs a Windows program of the cross build through Wine:
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENT ...]
# Wine keeps its state in a prefix of its own (ZB_WINEPREFIX, by default one
# per user under the temporary folder), made on first use. A persistent
# wineserver is started and warmed up first: one that a program starts itself
# stays behind it and holds the program's pipes open, so that a caller reading
# its output to the end would wait for the server's timeout.
# Arguments reach the program byte for byte: Wine reads them in the C
# locale's single-byte code page, and the prefix's code page is Latin-1's
# superset (1252), so bytes 128-255 arrive as they were given.
set -euo pipefail
export WINEPREFIX="${ZB_WINEPREFIX:-${TMPDIR:-/tmp}/zoekbaak-wine-$(id -u)}"
export WINEDEBUG=-all
export WINEARCH=win32
# No installer dialogs for Mono or Gecko, which no test needs.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export LC_ALL=C
export DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # One process makes the prefix; the others wait for it.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 </dev/null
    wineserver -w
  fi
  flock -u 9
  exec 9>&-
fi
# -p: the server stays when the last program ends (for an hour without clients).
wineserver -p3600 >/dev/null 2>&1 </dev/null || true
exec wine "$@"
