#!/usr/bin/env python3
"""A recorded corpus of enquiries on small random directories, and the check
that the program still answers every one of them byte for byte as recorded.

    corpus.py record --binary PATH [--seed N] [--good N] [--bad N] [--per-directory N]
    corpus.py check  --binary PATH [--jobs N] [--show N] [--runner PROGRAM]
    corpus.py stats
    corpus.py extract DEST [NAME ...]

record generates the directories (generate.py), runs the binary on every
enquiry and writes corpus.jsonl.gz beside this script: the directories' files
and, per enquiry, the arguments, standard output, standard error and exit
status. check recreates each directory in a temporary folder, runs the binary
there with the same arguments and compares all three results; it needs only
the stored file, not the generator. stats prints what the corpus holds;
extract writes directories out for a closer look.

Each enquiry runs with the directory as its working directory, standard input
on /dev/null and LC_ALL=C (so the default character set is "ascii"). The
binary must not have table or index files beside it, since those would be
read instead of the directory's.
"""

import argparse
import collections
import concurrent.futures
import gzip
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus.jsonl.gz")
DIRECTORY_FILES = ["subscriber.txt", "info.txt", "street.txt", "town.txt",
                   "subphone.idx", "infphone.idx", "strnum.idx", "strname.idx"]
FORMAT_VERSION = 1


def to_text(data):
    return data.decode("latin-1")


def to_bytes(text):
    return text.encode("latin-1")


def enquiry_environment():
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}
    env["LC_ALL"] = "C"
    return env


def check_binary(binary):
    if not os.access(binary, os.X_OK):
        raise SystemExit(f"{binary}: not an executable")
    beside = [f for f in DIRECTORY_FILES
              if os.path.exists(os.path.join(os.path.dirname(binary), f))]
    if beside:
        raise SystemExit(f"{binary}: directory files lie beside the binary and would be read "
                         f"instead of the corpus's: {', '.join(beside)}")


def write_directory(files, dest):
    os.makedirs(dest)
    for name, data in files.items():
        with open(os.path.join(dest, name), "wb") as f:
            f.write(data)


# The words put before the binary: an emulator (Wine) for a cross build's
# program, set by --runner.
RUNNER = []


def run_enquiry(binary, cwd, args, env):
    result = subprocess.run(RUNNER + [binary.encode()] + args, cwd=cwd, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return result.returncode, result.stdout, result.stderr


def run_all(binary, directories, jobs):
    """Runs every enquiry of every directory; returns the results in the same
    nesting: per directory, a list of (status, stdout, stderr)."""
    env = enquiry_environment()
    with tempfile.TemporaryDirectory(prefix="zb-corpus-") as scratch:
        work = []
        for d, (name, files, enquiries) in enumerate(directories):
            folder = os.path.join(scratch, name)
            write_directory(files, folder)
            work += [(d, e, folder, args) for e, args in enumerate(enquiries)]
        results = [[None] * len(enquiries) for _, _, enquiries in directories]
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = {pool.submit(run_enquiry, binary, folder, args, env): (d, e)
                       for d, e, folder, args in work}
            for future in concurrent.futures.as_completed(futures):
                d, e = futures[future]
                results[d][e] = future.result()
    return results


# ---------------------------------------------------------------------------
# The stored corpus

def read_corpus(path):
    with gzip.open(path, "rt", encoding="ascii") as f:
        head = json.loads(f.readline())
        if head.get("version") != FORMAT_VERSION:
            raise SystemExit(f"{path}: corpus format {head.get('version')}, "
                             f"this script reads {FORMAT_VERSION}")
        directories = [json.loads(line) for line in f]
    for d in directories:
        d["files"] = {name: to_bytes(data) for name, data in d["files"].items()}
        for e in d["enquiries"]:
            e["args"] = [to_bytes(a) for a in e["args"]]
            e["stdout"] = to_bytes(e["stdout"])
            e["stderr"] = to_bytes(e["stderr"])
    return head, directories


def write_corpus(path, head, directories):
    lines = [json.dumps(head, sort_keys=True)]
    for d in directories:
        lines.append(json.dumps({
            "name": d["name"], "about": d["about"],
            "files": {name: to_text(data) for name, data in sorted(d["files"].items())},
            "enquiries": [{"args": [to_text(a) for a in e["args"]], "status": e["status"],
                           "stdout": to_text(e["stdout"]), "stderr": to_text(e["stderr"])}
                          for e in d["enquiries"]],
        }, sort_keys=True))
    text = ("\n".join(lines) + "\n").encode("ascii")
    aside = path + ".new"
    # mtime 0: recording the same results twice gives the same file.
    with open(aside, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0,
                                                 compresslevel=9, filename="") as f:
        f.write(text)
    os.replace(aside, path)


def show_args(args):
    shown = []
    for a in args:
        text = to_text(a)
        if all(32 <= b < 127 for b in a):
            shown.append(shlex.quote(text))
        else:
            shown.append("$'" + "".join(c if 32 <= ord(c) < 127 and c not in "'\\" else
                                        "\\x%02x" % ord(c) for c in text) + "'")
    return " ".join(shown) if shown else "(no arguments)"


def first_difference(expected, actual):
    i = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b),
             min(len(expected), len(actual)))
    line = expected.count(b"\n", 0, i) + 1
    return (f"first difference at byte {i} (line {line}), {len(expected)} bytes recorded, "
            f"{len(actual)} now:\n"
            f"        recorded {expected[max(0, i - 40):i + 60]!r}\n"
            f"        now      {actual[max(0, i - 40):i + 60]!r}")


def error_messages(directories):
    counts = collections.Counter()
    for d in directories:
        for e in d["enquiries"]:
            if e["status"] != 0:
                counts[to_text(e["stderr"]).rstrip("\n")] += 1
    return counts


def print_stats(directories, path):
    enquiries = sum(len(d["enquiries"]) for d in directories)
    failing = sum(1 for d in directories for e in d["enquiries"] if e["status"] != 0)
    bad = sum(1 for d in directories if "well-formed" not in d["about"])
    files = sum(len(d["files"]) for d in directories)
    data = sum(len(v) for d in directories for v in d["files"].values())
    output = sum(len(e["stdout"]) + len(e["stderr"]) for d in directories for e in d["enquiries"])
    print(f"{path}: {os.path.getsize(path)} bytes")
    print(f"{len(directories)} directories ({bad} malformed), {files} files, {data} bytes of "
          f"directory data; {enquiries} enquiries, {output} bytes of recorded output")
    print(f"{failing} enquiries end with exit status 1; their messages:")
    by_message = collections.Counter()
    for message, count in error_messages(directories).items():
        # Filter values vary from enquiry to enquiry; the message does not.
        by_message[re.sub(r'^Filter waarde ".*" voor', 'Filter waarde "..." voor', message,
                          flags=re.S)] += count
    for message, count in sorted(by_message.items(), key=lambda mc: (-mc[1], mc[0])):
        print(f"  {count:5d}  {message}")


# ---------------------------------------------------------------------------
# Commands

def command_record(options):
    sys.path.insert(0, HERE)
    import generate
    binary = os.path.abspath(options.binary)
    check_binary(binary)
    made = list(generate.generate(options.seed, options.good, options.bad, options.per_directory))
    directories = [(d.name, d.files, enquiries) for d, enquiries in made]
    started = time.monotonic()
    results = run_all(binary, directories, options.jobs)
    stored = []
    for (d, enquiries), outcomes in zip(made, results):
        stored.append({"name": d.name, "about": d.describe(), "files": d.files,
                       "enquiries": [{"args": a, "status": s, "stdout": o, "stderr": r}
                                     for a, (s, o, r) in zip(enquiries, outcomes)]})
    head = {"version": FORMAT_VERSION, "seed": options.seed, "good": options.good,
            "bad": options.bad, "per_directory": options.per_directory}
    write_corpus(options.corpus, head, stored)
    print(f"recorded in {time.monotonic() - started:.1f} s")
    print_stats(stored, options.corpus)
    return 0


def command_check(options):
    if options.runner:
        RUNNER.append(options.runner.encode())
    binary = os.path.abspath(options.binary)
    check_binary(binary)
    head, directories = read_corpus(options.corpus)
    started = time.monotonic()
    results = run_all(binary, [(d["name"], d["files"], [e["args"] for e in d["enquiries"]])
                               for d in directories], options.jobs)
    elapsed = time.monotonic() - started
    total = failed = 0
    for d, outcomes in zip(directories, results):
        for e, (status, stdout, stderr) in zip(d["enquiries"], outcomes):
            total += 1
            problems = []
            if status != e["status"]:
                problems.append(f"exit status {status}, recorded {e['status']}")
            if stdout != e["stdout"]:
                problems.append("standard output: " + first_difference(e["stdout"], stdout))
            if stderr != e["stderr"]:
                problems.append("standard error: " + first_difference(e["stderr"], stderr))
            if not problems:
                continue
            failed += 1
            if failed <= options.show:
                print(f"DIFFERS {d['about']}")
                print(f"    zoekbaak {show_args(e['args'])}")
                for p in problems:
                    print(f"    {p}")
    if failed > options.show:
        print(f"... and {failed - options.show} more differences")
    print(f"{total} enquiries on {len(directories)} directories in {elapsed:.1f} s: "
          f"{total - failed} as recorded, {failed} differ")
    if failed:
        print("To look closer: corpus.py extract DEST NAME, then run the binary in DEST/NAME. "
              "Re-record only for an intended change of behaviour (see README.md).")
    return 1 if failed or total == 0 else 0


def command_stats(options):
    _, directories = read_corpus(options.corpus)
    print_stats(directories, options.corpus)
    return 0


def command_extract(options):
    _, directories = read_corpus(options.corpus)
    chosen = [d for d in directories if not options.names or d["name"] in options.names]
    for d in chosen:
        folder = os.path.join(options.dest, d["name"])
        write_directory(d["files"], folder)
        with open(os.path.join(folder, "enquiries.txt"), "w", encoding="latin-1") as f:
            f.write(f"# {d['about']}\n")
            for e in d["enquiries"]:
                f.write(f"{e['status']}  {show_args(e['args'])}\n")
    print(f"{len(chosen)} directories written under {options.dest}")
    return 0 if chosen else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", default=CORPUS)
    commands = parser.add_subparsers(dest="command", required=True)
    record = commands.add_parser("record")
    record.add_argument("--binary", required=True)
    record.add_argument("--seed", type=int, default=20240611)
    record.add_argument("--good", type=int, default=60)
    record.add_argument("--bad", type=int, default=140)
    record.add_argument("--per-directory", type=int, default=20)
    record.add_argument("--jobs", type=int, default=os.cpu_count())
    check = commands.add_parser("check")
    check.add_argument("--binary", required=True)
    check.add_argument("--jobs", type=int, default=os.cpu_count())
    check.add_argument("--show", type=int, default=10, help="differences printed in full")
    check.add_argument("--runner", help="a program that runs the binary (an emulator)")
    commands.add_parser("stats")
    extract = commands.add_parser("extract")
    extract.add_argument("dest")
    extract.add_argument("names", nargs="*")
    options = parser.parse_args()
    return {"record": command_record, "check": command_check, "stats": command_stats,
            "extract": command_extract}[options.command](options)


if __name__ == "__main__":
    sys.exit(main())
