#!/usr/bin/env python3
"""Runs a Windows program of the cross build through Wine:

    scripts/wine-run.py PROGRAM.exe [ARGUMENT ...]
    scripts/wine-run.py --prepare     (only makes the prefix and starts the server)

Wine keeps its state in a prefix of its own (ZB_WINEPREFIX, by default one
per user under the temporary folder), made on first use by one process while
the others wait. A persistent wineserver is started and warmed up first: one
that a program starts itself stays behind it and holds the program's pipes
open, so that a caller reading its output to the end would wait for it.

Arguments reach the program byte for byte. Wine reads its arguments as UTF-8
and hands them to the program in the ANSI code page (1252), so each byte is
sent as the character that code page gives it (the five bytes it leaves
undefined as the control characters of the same number, which Windows maps
back to them). The exit status is the program's.
"""
import fcntl
import os
import subprocess
import sys
import tempfile


def cp1252_character(byte):
    try:
        return bytes([byte]).decode("cp1252")
    except UnicodeDecodeError:
        return chr(byte)


TO_WINE = {b: cp1252_character(b) for b in range(256)}


def wine_argument(argument):
    raw = os.fsencode(argument)
    return "".join(TO_WINE[b] for b in raw).encode("utf-8")


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: wine-run.py PROGRAM.exe [ARGUMENT ...] | --prepare")
    env = dict(os.environ)
    env["WINEPREFIX"] = os.environ.get("ZB_WINEPREFIX") or os.path.join(
        tempfile.gettempdir(), f"zoekbaak-wine-{os.getuid()}")
    env["WINEDEBUG"] = "-all"
    env["WINEARCH"] = "win32"
    # No installer dialogs for Mono or Gecko, which no test needs.
    env["WINEDLLOVERRIDES"] = "mscoree=;mshtml=;winemenubuilder.exe="
    env["LC_ALL"] = "C.UTF-8"
    env.pop("DISPLAY", None)
    prefix = env["WINEPREFIX"]
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        os.makedirs(prefix, exist_ok=True)
        with open(prefix + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(prefix, "system.reg")):
                subprocess.run(["wineboot", "-i"], env=env, **quiet)
                subprocess.run(["wineserver", "-w"], env=env, **quiet)
    # -p: the server stays when its last program ends (for an hour unused).
    subprocess.run(["wineserver", "-p3600"], env=env, **quiet)
    if sys.argv[1] == "--prepare":
        # A first program start loads Wine's own libraries; later ones are quick.
        subprocess.run(["wine", "cmd", "/c", "exit"], env=env, **quiet)
        return
    command = [b"wine", os.fsencode(sys.argv[1])] + [wine_argument(a) for a in sys.argv[2:]]
    os.execvpe("wine", command, env)


if __name__ == "__main__":
    main()
