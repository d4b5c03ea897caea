#!/usr/bin/env python3
"""Prints the tables of bench/web.sh from the lines its runs wrote:

    SIZE row ROW THREADS REQUESTS/S P99_US ERRORS   one wrk run (THREADS "-": no server)
    SIZE rss THREADS PEAK_KIB EXIT_STATUS            one server run, stopped by SIGTERM
    SIZE load-before|load-after L1 L5 L15
    SIZE surname NAME
    SIZE numbers N
    SIZE closes THREADS                              the server answered "Connection: close"

Every figure is the median over the rounds; the ratios are of the medians,
measured in the same run. See bench/README.md.
"""

import argparse
import statistics
from collections import defaultdict

ROWS = [("nginx", "nginx, a small static file"),
        ("nginx-close", "nginx, the same with `Connection: close`"),
        ("cgi", "CGI page under lighttpd, `?telefoon=`"),
        ("phone", "`/api/search?phone=`, one number"),
        ("name", "`/api/search?name=..&limit=20`"),
        ("name-gzip", "the same with `Accept-Encoding: gzip`"),
        ("page", "`/?name=..&limit=20`, the HTML page")]
SERVER_ROWS = ("phone", "name", "name-gzip", "page")
P99_GOAL_US = 5000
RSS_GOAL_KIB = 64 * 1024


def read(path):
    sizes = {}
    for line in open(path, encoding="utf-8"):
        fields = line.split()
        if not fields:
            continue
        size = sizes.setdefault(fields[0], {
            "runs": defaultdict(list), "rss": defaultdict(list), "status": defaultdict(list)})
        kind = fields[1]
        if kind == "row":
            row, threads, rate, p99, errors = fields[2:7]
            size["runs"][(row, threads)].append((float(rate), int(p99), int(errors)))
        elif kind == "rss":
            size["rss"][fields[2]].append(int(fields[3]))
            size["status"][fields[2]].append(int(fields[4]))
        elif kind == "closes":
            size.setdefault("closes", []).append(fields[2])
        else:
            size[kind] = " ".join(fields[2:])
    return sizes


def summary(runs):
    """(median requests/s, median p99 in us, errors over all rounds)."""
    return (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
            sum(r[2] for r in runs))


def latency(us):
    return "%.0f us" % us if us < 1000 else "%.2f ms" % (us / 1000) if us < 10000 else \
        "%.0f ms" % (us / 1000)


def ratio(value):
    return "%.3g" % value


def verdict(ok, text, errors=0):
    if errors:
        return "%s, not met (%d errors)" % (text, errors)
    return "%s, %s" % (text, "met" if ok else "not met")


def print_size(name, size, options):
    runs = size["runs"]
    thread_counts = sorted({t for (row, t) in runs if t != "-"}, key=int)
    print()
    print("## %s subscribers" % name)
    print()
    print("Load average %s before, %s after; %d processors; wrk %d threads, %d connections, "
          "%d s a run, median of %d rounds; nginx worker_processes %s; lookups cycle through "
          "%s numbers; surname %s." % (
              size.get("load-before", "?"), size.get("load-after", "?"), options.cpus,
              options.wrk_threads, options.connections, options.duration, options.rounds,
              options.nginx_workers, size.get("numbers", "?"), size.get("surname", "?")))
    print()
    nginx = summary(runs[("nginx", "-")])
    cgi = summary(runs[("cgi", "-")])
    print("| row | server threads | requests/s | p99 latency | / nginx static | / CGI page | errors |")
    print("|---|---|---|---|---|---|---|")
    for row, label in ROWS:
        for threads in (["-"] if row not in SERVER_ROWS else thread_counts):
            if (row, threads) not in runs:
                continue
            rate, p99, errors = summary(runs[(row, threads)])
            print("| %s | %s | %.0f | %s | %s | %s | %d |" % (
                label, "" if threads == "-" else threads, rate, latency(p99),
                ratio(rate / nginx[0]), ratio(rate / cgi[0]), errors))
    print()
    print("zoekbaak-server's peak RSS (VmHWM), the largest of the rounds: " + ", ".join(
        "%s threads %.1f MB" % (t, max(size["rss"][t]) / 1024) for t in thread_counts))
    unclean = ["%s threads: %s" % (t, ", ".join(map(str, s)))
               for t, s in sorted(size["status"].items(), key=lambda item: int(item[0]))
               if any(s)]
    if unclean:
        print("zoekbaak-server's exit status after SIGTERM was not 0: " + "; ".join(unclean))
    if size.get("closes"):
        print('zoekbaak-server answers with "Connection: close" (at %s threads): wrk opens a '
              'new connection for each of its requests (compare the nginx row with '
              '`Connection: close`)' % ", ".join(size["closes"]))
    print()

    goals = []
    for row, what in (("phone", "`-t`"), ("name", "20-listing JSON"),
                      ("page", "20-listing page")):
        if row == "phone":
            goals.append(("%s >= 0.5 x nginx static" % what,
                          lambda s: (s[0] / nginx[0] >= 0.5, ratio(s[0] / nginx[0])), row))
            goals.append(("%s >= 50 x CGI page" % what,
                          lambda s: (s[0] / cgi[0] >= 50, ratio(s[0] / cgi[0])), row))
        else:
            goals.append(("%s >= 0.2 x nginx static" % what,
                          lambda s: (s[0] / nginx[0] >= 0.2, ratio(s[0] / nginx[0])), row))
        goals.append(("%s p99 <= 5 ms" % what,
                      lambda s: (s[1] <= P99_GOAL_US, latency(s[1])), row))
    print("| goal | " + " | ".join("%s threads" % t for t in thread_counts) + " | met at |")
    print("|---|" + "---|" * (len(thread_counts) + 1))
    for label, test, row in goals:
        cells, met = [], []
        for t in thread_counts:
            if (row, t) not in runs:
                cells.append("")
                continue
            figures = summary(runs[(row, t)])
            ok, text = test(figures)
            cells.append(verdict(ok, text, figures[2]))
            if ok and not figures[2]:
                met.append(t)
        print("| %s | %s | %s |" % (label, " | ".join(cells), ", ".join(met) or "none"))
    cells, met = [], []
    for t in thread_counts:
        peak = max(size["rss"][t])
        cells.append(verdict(peak <= RSS_GOAL_KIB, "%.1f MB" % (peak / 1024)))
        if peak <= RSS_GOAL_KIB:
            met.append(t)
    print("| peak RSS <= 64 MB | %s | %s |" % (" | ".join(cells), ", ".join(met) or "none"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpus", type=int, required=True)
    parser.add_argument("--connections", type=int, required=True)
    parser.add_argument("--wrk-threads", type=int, required=True)
    parser.add_argument("--duration", type=int, required=True)
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--nginx-workers", required=True)
    parser.add_argument("results")
    options = parser.parse_args()
    for name, size in read(options.results).items():
        print_size(name, size, options)


if __name__ == "__main__":
    main()
