#!/usr/bin/env python3
"""Times zoekbaak's enquiries against the tools a user would pick instead.

For every directory size: builds (or reuses) a generated directory and the
same rows in SQLite, then times each enquiry of zoekbaak and its anchor in
the same run, alternating the two, and prints the medians, the ratio
zoekbaak/anchor and the peak resident memory of every zoekbaak run. After
the last size it prints how each enquiry's cost grows with the size.

Run through bench/run.sh; see bench/README.md.
"""

import argparse
import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
TABLE_FILES = ["subscriber.txt", "info.txt", "street.txt", "town.txt",
               "subphone.idx", "infphone.idx", "strnum.idx", "strname.idx"]
# Written by zbtool since the surname index came; a directory generated
# before it gets the file from a fresh generation (same seed, same bytes).
LATER_FILES = ["subname.idx"]

# The share of subscribers the many-hits surname should have: about 20,000
# hits in 7,000,000.
NAME_SHARE = 20000 / 7000000
# A word of the generator's info remarks, for the search in names and remarks.
GLOBAL_TEXT = "huisarts"
# A surname the generator never writes: the search reads the whole table.
MISSING_NAME = "Onbekendenaam"

# The columns a listing shows, and the joins it makes: street by TownId and
# StreetId, town by TownId (both unless the subscriber overrides them).
LISTING_COLUMNS = (
    "s.NumberType, s.Phone, s.AreaCodeLen, s.Initials, s.Prefix, s.Surname, s.Company, "
    "coalesce(s.StreetOverride, st.Street), s.Housenumber, s.HousenumberPostfix, "
    "s.Postalcode, coalesce(s.TownOverride, t.Town)")
LISTING_JOINS = (
    "FROM subscriber s "
    "LEFT JOIN street st ON st.TownId = s.TownId AND st.StreetId = s.StreetId "
    "LEFT JOIN town t ON t.TownId = s.TownId")
# The plain listing also reads the subscriber's info records.
INFO_JOIN = "LEFT JOIN info i ON i.SubscriberId = s.SubscriberId"

# The indexes a user would add for these queries: (table, columns). An
# existing index whose leading columns are the same set serves as well.
WANTED_INDEXES = [
    ("subscriber", ["Phone"]),
    ("info", ["Phone"]),
    ("subscriber", ["Surname"]),
    ("subscriber", ["SubscriberId"]),
    ("info", ["SubscriberId"]),
    ("street", ["TownId", "StreetId"]),
    ("town", ["TownId"]),
]

ENQUIRIES = ["true", "phone", "name", "miss", "global", "pgname", "pgphone", "export"]
# Asked for by name only: the scans of the searches beyond -n, -t and -g.
OPTIONAL_ENQUIRIES = ["begin", "postcode", "sound", "town", "street", "pattern"]
ALL_ENQUIRIES = ENQUIRIES + OPTIONAL_ENQUIRIES
# Read through the PostgreSQL handler, against the SQLite handler: these need
# a server, which the bench starts for the run (tests/postgres/with_server.sh).
POSTGRES_ENQUIRIES = ["pgname", "pgphone"]
# Set in the environment of the bench once it runs inside its server.
IN_SERVER = "ZB_BENCH_IN_PG_SERVER"

# What the printed goals ask of the ratios (zoekbaak over its anchor, at most)
# and of zoekbaak's peak resident memory in every run.
GOALS = [("phone", "`-t` / look", 1.0),
         ("global", "`-g` / `grep -c -i -F`", 1.0),
         ("export", "`-,` of every subscriber / `sqlite3 -csv` of the same joins", 0.1),
         ("pgname", "PostgreSQL `-n` / SQLite handler", 0.75),
         ("pgphone", "PostgreSQL `-t` / SQLite handler", 2.0)]
RSS_GOAL_KIB = 8 * 1024
# What the -g scan may cost: zoekbaak's CPU time (user and system, the median
# of its rounds) per 100 MB of the files it reads (subscriber.txt and info.txt,
# the files grep reads too).
GLOBAL_CPU_GOAL_MS = 200


def log(message):
    print(message, file=sys.stderr, flush=True)


def run_checked(args, **kwargs):
    result = subprocess.run(args, **kwargs)
    if result.returncode != 0:
        sys.exit("bench: failed (exit status %d): %s" % (result.returncode, " ".join(map(str, args))))
    return result


def sql_quote(text):
    return "'" + text.replace("'", "''") + "'"


class Sqlite:
    """The sqlite3 shell on one database."""

    def __init__(self, shell, db):
        self.shell = shell
        self.db = str(db)

    def rows(self, sql):
        out = run_checked([self.shell, "-batch", "-separator", "\t", self.db, sql],
                          stdout=subprocess.PIPE).stdout
        return [line.split(b"\t") for line in out.splitlines()]

    def value(self, sql):
        return self.rows(sql)[0][0].decode("latin-1")


def build(build_dir):
    log("building zoekbaak and zbtool (Release) in %s" % build_dir)
    run_checked(["cmake", "-S", str(REPO), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release"],
                stdout=subprocess.DEVNULL)
    run_checked(["cmake", "--build", str(build_dir), "-j", str(min(6, os.cpu_count() or 4)),
                 "--target", "zoekbaak", "zbtool", "zb_sqlite_handler", "zb_postgres_handler"],
                stdout=subprocess.DEVNULL)


def ensure_indexes(sqlite):
    """Creates the wanted indexes that no existing index provides."""
    existing = {}
    for table, name, seqno, column in sqlite.rows(
            "SELECT m.tbl_name, m.name, ii.seqno, ii.name FROM sqlite_master m, "
            "pragma_index_info(m.name) ii WHERE m.type = 'index' ORDER BY m.name, ii.seqno"):
        existing.setdefault((table.decode(), name.decode()), []).append(column.decode())
    statements = []
    for table, columns in WANTED_INDEXES:
        served = any(t == table and set(cols[:len(columns)]) == set(columns)
                     for (t, _), cols in existing.items())
        if not served:
            statements.append("CREATE INDEX bench_%s_%s ON %s (%s);" % (
                table, "_".join(columns), table, ", ".join(columns)))
    statements.append("ANALYZE;")
    log("  indexes: %s" % (" ".join(s for s in statements if s.startswith("CREATE"))
                           or "the database has them all"))
    run_checked([sqlite.shell, "-batch", sqlite.db, "\n".join(statements)])


def prepare(size, seed, root, zbtool, shell):
    """The cached directory and database of one size, made when missing."""
    folder = root / (str(size) if seed == 1 else "%d-seed%d" % (size, seed))
    folder.mkdir(parents=True, exist_ok=True)
    directory = folder / "dir"
    if not all((directory / name).is_file() for name in TABLE_FILES):
        log("generating %d subscribers in %s" % (size, directory))
        staging = folder / "dir.tmp"
        shutil.rmtree(staging, ignore_errors=True)
        shutil.rmtree(directory, ignore_errors=True)
        start = time.perf_counter()
        run_checked([str(zbtool), "generate", "--subscribers", str(size), "--seed", str(seed),
                     str(staging)])
        staging.rename(directory)
        log("  %.1f s" % (time.perf_counter() - start))
        # A database of the directory's earlier rows would be timed otherwise.
        (folder / "directory.sqlite").unlink(missing_ok=True)
    missing = [name for name in LATER_FILES if not (directory / name).is_file()]
    if missing:
        log("adding %s to %s" % (", ".join(missing), directory))
        staging = folder / "dir.later.tmp"
        shutil.rmtree(staging, ignore_errors=True)
        run_checked([str(zbtool), "generate", "--subscribers", str(size), "--seed", str(seed),
                     str(staging)])
        for table in ("subscriber.txt", "info.txt", "street.txt", "town.txt"):
            if (staging / table).stat().st_size != (directory / table).stat().st_size:
                sys.exit("bench: %s was generated by another generator; delete %s" % (table, folder))
        for name in missing:
            (staging / name).rename(directory / name)  # one rename: readers see it whole
        shutil.rmtree(staging, ignore_errors=True)
    db = folder / "directory.sqlite"
    if not db.is_file():
        log("loading %s into SQLite" % directory)
        staging = folder / "directory.sqlite.tmp"
        for leftover in (staging, Path(str(staging) + "-journal")):
            if leftover.exists():
                leftover.unlink()
        start = time.perf_counter()
        run_checked([str(zbtool), "to-sqlite", str(directory), str(staging)])
        ensure_indexes(Sqlite(shell, staging))
        staging.rename(db)
        log("  %.1f s" % (time.perf_counter() - start))
    return directory, db


def load_postgres(size, directory, zbtool):
    """A database of the directory on the bench's own server, made for this
    run (the server is thrown away at its end); returns its connection
    string."""
    name = "zb%d" % size
    log("loading %s into PostgreSQL (database %s)" % (directory, name))
    start = time.perf_counter()
    run_checked([os.path.join(os.environ["ZB_PG_BIN"], "createdb"), "-E", "LATIN1",
                 "--locale=C", "-T", "template0", name])
    run_checked([str(zbtool), "to-postgres", str(directory), "dbname=" + name],
                stdout=subprocess.DEVNULL)
    log("  %.1f s" % (time.perf_counter() - start))
    return "dbname=" + name


def warm(paths):
    """Reads the files once, so that every timed run finds them in the page cache."""
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 24):
                pass


class Command:
    """One program run: its arguments, the folder it runs in, and the exit
    statuses that count as success."""

    def __init__(self, args, cwd, ok=(0,)):
        self.args = [str(a) for a in args]
        self.cwd = str(cwd)
        self.ok = ok

    def text(self):
        return " ".join(self.args)

    def output(self):
        result = subprocess.run(self.args, cwd=self.cwd, stdout=subprocess.PIPE)
        if result.returncode not in self.ok:
            sys.exit("bench: exit status %d from %s" % (result.returncode, self.text()))
        return result.stdout

    def time(self, memory=False):
        """Runs it once, output to /dev/null. Returns (seconds, peak RSS in
        KiB, user seconds, system seconds).

        The peak RSS is that of the program alone only with memory set: a
        process started straight from here inherits this interpreter's peak
        in its ru_maxrss (the kernel records the old address space's peak at
        exec), so the memory run starts it from a short-lived shell instead
        and reaps it as an orphan (this process is a child subreaper). The
        shell adds about a millisecond, so short enquiries are timed without
        it; RSS is 0 then."""
        os.chdir(self.cwd)
        actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
        path = shutil.which(self.args[0]) or self.args[0]
        start = time.perf_counter()
        if not memory:
            pid = os.posix_spawn(path, self.args, os.environ, file_actions=actions)
            _, status, usage = os.wait4(pid, 0)
            rss = 0
            cpu = (usage.ru_utime, usage.ru_stime)
        else:
            shell = os.posix_spawn("/bin/sh", ["sh", "-c", 'exec "$0" "$@" &', path] +
                                   self.args[1:], os.environ, file_actions=actions)
            status = None
            shell_done = False
            while status is None or not shell_done:
                pid, pid_status, usage = os.wait4(-1, 0)
                if pid == shell:
                    shell_done = True
                else:
                    status, rss = pid_status, usage.ru_maxrss
                    cpu = (usage.ru_utime, usage.ru_stime)
        seconds = time.perf_counter() - start
        code = os.waitstatus_to_exitcode(status)
        if code not in self.ok:
            sys.exit("bench: exit status %d from %s" % (code, self.text()))
        return seconds, rss, cpu[0], cpu[1]


def become_subreaper():
    """Makes orphaned descendants children of this process (Linux prctl
    PR_SET_CHILD_SUBREAPER), for Command.time(memory=True)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:
        sys.exit("bench: prctl(PR_SET_CHILD_SUBREAPER): %s" % os.strerror(ctypes.get_errno()))


class Enquiry:
    def __init__(self, key, label, zoekbaak, anchor, rounds, kind=None):
        self.key = key
        self.label = label
        self.kind = kind or label  # the label without this size's figures
        self.zoekbaak = zoekbaak
        self.anchor = anchor
        self.rounds = rounds
        self.hits = 0
        self.bytes = 0
        self.cpu = (0.0, 0.0)  # zoekbaak's median user and system seconds
        self.times = {"z": [], "a": []}
        self.rss = {"z": [], "a": []}

    def measure(self, long_running):
        """Alternates the two sides over the rounds, each round starting with
        the side that ended the previous one. A short enquiry first runs each
        side once untimed, which warms the caches and measures its memory; a
        long-running one measures memory in every timed run instead."""
        sides = [("z", self.zoekbaak)] + ([("a", self.anchor)] if self.anchor else [])
        if not long_running:
            for side, command in sides:
                self.rss[side].append(command.time(memory=True)[1])
        cpu = []
        for r in range(self.rounds):
            for side, command in (sides if r % 2 == 0 else list(reversed(sides))):
                seconds, rss, user, system = command.time(memory=long_running)
                self.times[side].append(seconds)
                if long_running:
                    self.rss[side].append(rss)
                if side == "z":
                    cpu.append((user, system))
        self.cpu = (statistics.median(c[0] for c in cpu), statistics.median(c[1] for c in cpu))

    def median(self, side):
        return statistics.median(self.times[side]) if self.times[side] else None


def pick_phone(sqlite, size):
    """The Phone of a subscriber in the middle of the table that no other
    subscriber shares."""
    rowid = max(1, size // 2)
    while True:
        phone = sqlite.value("SELECT Phone FROM subscriber WHERE rowid >= %d ORDER BY rowid LIMIT 1"
                             % rowid)
        if sqlite.value("SELECT count(*) FROM subscriber WHERE Phone = %s" % sql_quote(phone)) == "1":
            return phone
        rowid += 1


def pick_name(sqlite, size):
    """The surname whose share of subscribers is closest to NAME_SHARE."""
    target = NAME_SHARE * size
    best = None
    for name, count in sqlite.rows(
            "SELECT Surname, count(*) FROM subscriber WHERE Surname IS NOT NULL GROUP BY Surname"):
        name = name.decode("latin-1")
        if not name.isascii() or not name.isalpha():
            continue
        distance = abs(int(count) - target)
        if best is None or distance < best[0]:
            best = (distance, name)
    return best[1]


def pick_postcode(sqlite, phone):
    """The four digits of the postcode of the subscriber with phone."""
    return sqlite.value("SELECT substr(Postalcode, 1, 4) FROM subscriber WHERE Phone = %s"
                        % sql_quote(phone))


def pick_town(sqlite):
    """The first five letters of the town with the fewest subscribers, so
    that its listing is not most of the table."""
    return sqlite.value("SELECT substr(t.Town, 1, 5) FROM town t JOIN subscriber s "
                        "ON s.TownId = t.TownId AND s.TownOverride IS NULL "
                        "GROUP BY t.TownId ORDER BY count(*), t.TownId LIMIT 1")


def pick_street(sqlite, phone):
    """The first six letters of the street of the subscriber with phone."""
    return sqlite.value("SELECT substr(coalesce(s.StreetOverride, st.Street), 1, 6) %s "
                        "WHERE s.Phone = %s" % (LISTING_JOINS, sql_quote(phone)))


def like_prefix(text):
    """A LIKE pattern for the rows beginning with text ('\\' escapes)."""
    escaped = text.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
    return "%s ESCAPE '\\'" % sql_quote(escaped + "%")


def surnames_in_xml(data):
    """The distinct surnames of an XML listing."""
    return sorted({m.decode("latin-1") for m in re.findall(rb"<Surname>([^<]*)</Surname>", data)})


def count_lines(data):
    return data.count(b"\n")


def format_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1:
        return "%.2f ms" % (seconds * 1000) if seconds < 0.1 else "%.0f ms" % (seconds * 1000)
    return "%.2f s" % seconds


def format_kib(kib):
    return "%.1f MB" % (kib / 1024) if kib else "-"


def print_size_table(size, enquiries, load_before, load_after, show_commands):
    print()
    print("## %d subscribers (load average %.1f before, %.1f after; %d CPUs)"
          % (size, load_before, load_after, os.cpu_count() or 0))
    print()
    print("| enquiry | zoekbaak | anchor | ratio | zoekbaak peak RSS | anchor peak RSS | rounds |")
    print("|---|---|---|---|---|---|---|")
    for e in enquiries:
        z, a = e.median("z"), e.median("a")
        ratio = "%.2f" % (z / a) if a else "-"
        print("| %s | %s | %s | %s | %s | %s | %d |" % (
            e.label, format_time(z), format_time(a), ratio, format_kib(max(e.rss["z"])),
            format_kib(max(e.rss["a"])) if e.rss["a"] else "-", e.rounds))
    print()
    for e in enquiries:
        z, a = e.median("z"), e.median("a")
        if e.key == "name" and e.hits:
            print("- %s: %.1f µs per hit, anchor %.1f µs" % (e.kind, z / e.hits * 1e6,
                                                            a / e.hits * 1e6))
        elif e.key == "miss":
            print("- full scan of %.0f MB: %.2f GB/s, anchor %.2f GB/s"
                  % (e.bytes / 1e6, e.bytes / z / 1e9, e.bytes / a / 1e9))
        elif e.key == "global":
            print("- -g scan of %.0f MB (subscriber.txt, info.txt): zoekbaak CPU %.0f ms per "
                  "100 MB (user %.0f ms, system %.0f ms)"
                  % (e.bytes / 1e6, cpu_per_100mb(e), e.cpu[0] * 1000, e.cpu[1] * 1000))
        elif e.key == "export":
            print("- export: %.1f µs per subscriber, anchor %.1f µs; zoekbaak user %.1f s, "
                  "system %.1f s" % (z / size * 1e6, a / size * 1e6, e.cpu[0], e.cpu[1]))
    if not show_commands:
        return
    print()
    for e in enquiries:
        print("- %s: zoekbaak `%s`" % (e.key, " ".join(e.zoekbaak.args[1:]) or "(no arguments)"))
        if e.anchor:
            print("  anchor `%s`" % e.anchor.text())
    sys.stdout.flush()


def cpu_per_100mb(e):
    """zoekbaak's median CPU time (user and system) in ms per 100 MB of e.bytes."""
    return (e.cpu[0] + e.cpu[1]) * 1000 / (e.bytes / 1e8)


def print_goals(enquiries):
    """Each goal with the ratio measured, and whether this run meets it."""
    by_key = {e.key: e for e in enquiries}
    print()
    print("Goals:")
    for key, label, most in GOALS:
        e = by_key.get(key)
        if e is None or not e.median("a"):
            continue
        ratio = e.median("z") / e.median("a")
        print("- %s <= %.2f: %.2f, %s" % (label, most, ratio, "met" if ratio <= most else "NOT met"))
        if key == "global":
            ms = cpu_per_100mb(e)
            print("- `-g` CPU per 100 MB scanned <= %d ms: %.0f ms, %s"
                  % (GLOBAL_CPU_GOAL_MS, ms, "met" if ms <= GLOBAL_CPU_GOAL_MS else "NOT met"))
    peaks = [(max(e.rss["z"]), e.key) for e in enquiries if e.key != "true" and e.rss["z"]]
    if peaks:
        peak, key = max(peaks)
        print("- zoekbaak's peak RSS <= %s in every run: at most %s (%s), %s"
              % (format_kib(RSS_GOAL_KIB), format_kib(peak), key,
                 "met" if peak <= RSS_GOAL_KIB else "NOT met"))
    sys.stdout.flush()


def print_scaling(sizes, results):
    if len(sizes) < 2:
        return
    print()
    print("## Growth with the directory's size (medians; x = factor over the previous size)")
    print()
    header = "| enquiry | " + " | ".join(str(s) for s in sizes) + " |"
    print(header)
    print("|---" * (len(sizes) + 1) + "|")
    keys = [k for k in ALL_ENQUIRIES if all(k in results[s] for s in sizes)]
    for key in keys:
        for side, name in (("z", "zoekbaak"), ("a", "anchor")):
            cells = []
            previous = None
            for s in sizes:
                value = results[s][key].median(side)
                cell = format_time(value)
                if value is not None and previous:
                    cell += " (x%.1f)" % (value / previous)
                cells.append(cell)
                previous = value
            if all(c == "-" for c in cells):
                continue
            label = results[sizes[0]][key].kind
            if key != "true":
                label += ", " + name
            print("| %s | %s |" % (label, " | ".join(cells)))
    print()
    print("Size factors: " + ", ".join("x%.1f" % (b / a) for a, b in zip(sizes, sizes[1:])))
    sys.stdout.flush()


def bench_size(size, args, zoekbaak, zbtool, shell, directory, db, name):
    sqlite = Sqlite(shell, db)
    phone = pick_phone(sqlite, size)
    hits = int(sqlite.value("SELECT count(*) FROM subscriber WHERE Surname = %s" % sql_quote(name)))
    log("%d subscribers: phone %s, surname %s with %d hits" % (size, phone, name, hits))

    def listing_query(where):
        return "SELECT %s, i.Phone, i.Remarks %s %s WHERE %s;" % (
            LISTING_COLUMNS, LISTING_JOINS, INFO_JOIN, where)

    zb = [str(zoekbaak)]
    sq = [shell, "-batch", str(db)]
    zb_sqlite = zb + ["-I", "sqlite," + str(db)]
    zb_postgres = None
    if any(k in POSTGRES_ENQUIRIES for k in args.enquiries):
        zb_postgres = zb + ["-I", "postgres," + load_postgres(size, directory, zbtool)]
    made = {
        "true": lambda: Enquiry("true", "empty process (`/bin/true`)",
                                Command(["/bin/true"], directory), None, args.rounds),
        "phone": lambda: Enquiry(
            "phone", "`-t NUMBER`, one hit", Command(zb + ["-t", phone], directory),
            Command(["look", phone, directory / "subphone.idx"], directory), args.rounds),
        "name": lambda: Enquiry(
            "name", "`-n %s`, %d hits" % (name, hits), Command(zb + ["-n", name], directory),
            Command(sq + [listing_query("s.Surname = %s" % sql_quote(name))], directory),
            args.rounds, kind="`-n %s`, many hits" % name),
        "miss": lambda: Enquiry(
            "miss", "`-n NAME`, no hit (full scan)", Command(zb + ["-n", MISSING_NAME], directory),
            Command(["grep", "-c", "-F", MISSING_NAME, directory / "subscriber.txt"], directory,
                    ok=(1,)),
            args.rounds),
        "global": lambda: Enquiry(
            "global", "`-g %s`, in the name or the remarks (a scan)" % GLOBAL_TEXT,
            Command(zb + ["-g", GLOBAL_TEXT], directory),
            Command(["grep", "-c", "-i", "-F", GLOBAL_TEXT, directory / "subscriber.txt",
                     directory / "info.txt"], directory),
            args.rounds),
        "pgname": lambda: Enquiry(
            "pgname", "`-I postgres -n %s` against `-I sqlite`" % name,
            Command(zb_postgres + ["-n", name], directory),
            Command(zb_sqlite + ["-n", name], directory), args.rounds,
            kind="`-I postgres -n %s` against `-I sqlite`" % name),
        "pgphone": lambda: Enquiry(
            "pgphone", "`-I postgres -t NUMBER` against `-I sqlite`",
            Command(zb_postgres + ["-t", phone], directory),
            Command(zb_sqlite + ["-t", phone], directory), args.rounds),
        "export": lambda: Enquiry(
            "export", "`-,` every subscriber as CSV", Command(zb + ["-,"], directory),
            Command([shell, "-batch", "-csv", str(db), "SELECT %s %s;" % (LISTING_COLUMNS,
                                                                          LISTING_JOINS)],
                    directory),
            args.export_rounds),
    }
    # The scans of the other searches: the prefix of the many-hits name in
    # small letters (SQLite's LIKE ignores ASCII case, as -b does), a postcode
    # prefix, a town prefix, and the sound of the name, whose anchor asks for
    # exactly the spellings that -f finds.
    begin = name.lower()
    postcode = pick_postcode(sqlite, phone)
    town = pick_town(sqlite)
    town_column = "coalesce(s.TownOverride, t.Town)"
    street = pick_street(sqlite, phone)
    street_column = "coalesce(s.StreetOverride, st.Street)"
    # The many-hits name's first two letters and its last: the sqlite3
    # shell's REGEXP reads this much as PCRE2 does.
    pattern = "^%s.*%s$" % (name[:2], name[-1])
    if "sound" in args.enquiries:
        spellings = surnames_in_xml(Command(zb + ["-f", name, "-,X"], directory).output())
        if name not in spellings:
            sys.exit("bench: -f %s does not find %s" % (name, name))
    else:
        spellings = [name]
    optional = {
        "begin": ("`-b %s`, prefix of the surname" % begin, ["-b", begin],
                  "s.Surname LIKE %s" % like_prefix(begin)),
        "postcode": ("`-p %s`, prefix of the postcode" % postcode, ["-p", postcode],
                     "s.Postalcode LIKE %s" % like_prefix(postcode)),
        "sound": ("`-f %s`, %d spelling(s)" % (name, len(spellings)), ["-f", name],
                  "s.Surname IN (%s)" % ", ".join(sql_quote(n) for n in spellings)),
        "town": ("`-w %s`, prefix of the town" % town, ["-w", town],
                 "%s LIKE %s" % (town_column, like_prefix(town))),
        "street": ("`-s %s`, prefix of the street" % street, ["-s", street],
                   "%s LIKE %s" % (street_column, like_prefix(street))),
        "pattern": ("`-d '%s'`, expression on the surname" % pattern, ["-d", pattern],
                    "s.Surname REGEXP %s" % sql_quote(pattern)),
    }
    # -g is timed against grep; what it finds is still checked against SQLite.
    global_where = " OR ".join(
        ["s.%s LIKE %s" % (c, sql_quote("%" + GLOBAL_TEXT + "%"))
         for c in ("Surname", "Initials", "Prefix", "Company")] +
        ["s.SubscriberId IN (SELECT SubscriberId FROM info WHERE Remarks LIKE %s)"
         % sql_quote("%" + GLOBAL_TEXT + "%")])
    for key, (label, options, where) in optional.items():
        made[key] = (lambda label=label, options=options, where=where, key=key: Enquiry(
            key, label, Command(zb + options, directory),
            Command(sq + [listing_query(where)], directory), args.rounds))

    enquiries = [made[k]() for k in args.enquiries]
    for e in enquiries:
        e.hits = hits
        e.bytes = (directory / "subscriber.txt").stat().st_size
        if e.key == "global":
            e.bytes += (directory / "info.txt").stat().st_size
        if e.key in optional:
            _, options, where = optional[e.key]
            e.hits = count_lines(Command(zb + options + ["-,"], directory).output())
            e.label += ", %d hits" % e.hits
            rows = int(sqlite.value("SELECT count(*) %s WHERE %s" % (LISTING_JOINS, where)))
            if e.hits != rows:
                sys.exit("bench: %s finds %d subscribers; SQLite has %d"
                         % (" ".join(options), e.hits, rows))

    # Each command must do what its line says before it is timed. The export
    # is checked only where that is cheap.
    for e in enquiries:
        if e.key == "phone":
            found = count_lines(Command(zb + ["-t", phone, "-,"], directory).output())
            if found != 1:
                sys.exit("bench: -t %s found %d subscribers, not 1" % (phone, found))
            if count_lines(e.anchor.output()) != 1:
                sys.exit("bench: look finds %s on other than one line of subphone.idx" % phone)
        elif e.key == "global":
            e.hits = count_lines(Command(zb + ["-g", GLOBAL_TEXT, "-,"], directory).output())
            e.label += ", %d hits" % e.hits
            rows = int(sqlite.value("SELECT count(*) %s WHERE %s" % (LISTING_JOINS, global_where)))
            if e.hits != rows:
                sys.exit("bench: -g %s finds %d subscribers; SQLite has %d"
                         % (GLOBAL_TEXT, e.hits, rows))
        elif e.key in POSTGRES_ENQUIRIES:
            # Both handlers must write the same bytes, and the text tables' too.
            options = ["-n", name] if e.key == "pgname" else ["-t", phone]
            text = Command(zb + options, directory).output()
            for side in (e.zoekbaak, e.anchor):
                if side.output() != text:
                    sys.exit("bench: %s does not write what %s writes"
                             % (side.text(), " ".join(zb + options)))
        elif e.key == "name":
            found = count_lines(Command(zb + ["-n", name, "-,"], directory).output())
            if found != hits:
                sys.exit("bench: -n %s found %d subscribers; SQLite has %d" % (name, found, hits))
        elif e.key == "miss":
            if e.zoekbaak.output() or e.anchor.output().strip() != b"0":
                sys.exit("bench: %s is found in %s" % (MISSING_NAME, directory))
        elif e.key == "export" and size <= 200000:
            rows = count_lines(e.zoekbaak.output())
            if rows != size or count_lines(e.anchor.output()) != size:
                sys.exit("bench: the export does not write %d rows" % size)

    warm([directory / f for f in TABLE_FILES + LATER_FILES] + [db])
    load_before = os.getloadavg()[0]
    for e in enquiries:
        log("timing %s at %d (%d rounds)" % (e.key, size, e.rounds))
        e.measure(long_running=e.key == "export")
    print_size_table(size, enquiries, load_before, os.getloadavg()[0], size == args.sizes[0])
    print_goals(enquiries)
    return {e.key: e for e in enquiries}


def parse_args():
    parser = argparse.ArgumentParser(
        prog="bench/run.sh",
        description="Times zoekbaak's enquiries against the sqlite3 shell and grep on generated "
                    "directories of the given sizes.")
    parser.add_argument("--sizes", default="100000,1000000,7000000",
                        help="directory sizes in subscribers, comma-separated "
                             "(default %(default)s)")
    parser.add_argument("--rounds", type=int, default=9,
                        help="timed runs of each side of each enquiry (default %(default)s)")
    parser.add_argument("--export-rounds", type=int, default=1,
                        help="timed runs of each side of the CSV export (default %(default)s)")
    parser.add_argument("--enquiries", default=",".join(ENQUIRIES),
                        help="which enquiries, comma-separated, from %s (default %s)"
                             % (",".join(ALL_ENQUIRIES), ",".join(ENQUIRIES)))
    parser.add_argument("--skip-export", action="store_true", help="leave out the CSV export")
    parser.add_argument("--zoekbaak", help="the zoekbaak binary to time (default: the one this "
                                           "script builds)")
    parser.add_argument("--name", help="the surname of the many-hits search (default: the one "
                                       "closest to 20,000 hits in 7,000,000 at the largest size)")
    parser.add_argument("--seed", type=int, default=1, help="generator seed (default 1)")
    parser.add_argument("--data-dir", default=os.environ.get("ZB_BENCH_DIR") or
                        str(Path.home() / ".cache" / "zoekbaak-bench"),
                        help="where the generated directories and databases are kept "
                             "(default $ZB_BENCH_DIR or ~/.cache/zoekbaak-bench)")
    parser.add_argument("--build-dir", default=str(REPO / "build-bench"),
                        help="the Release build folder (default build-bench in the source tree)")
    parser.add_argument("--no-build", action="store_true",
                        help="use the build folder as it is")
    parser.add_argument("--sqlite3", default="sqlite3", help="the sqlite3 shell (default sqlite3)")
    args = parser.parse_args()
    try:
        args.sizes = sorted({int(s) for s in args.sizes.split(",") if s})
    except ValueError:
        parser.error("--sizes takes numbers separated by commas")
    if not args.sizes or min(args.sizes) < 1:
        parser.error("--sizes needs at least one size of 1 or more")
    args.enquiries = [k for k in args.enquiries.split(",") if k]
    unknown = [k for k in args.enquiries if k not in ALL_ENQUIRIES]
    if unknown:
        parser.error("unknown enquiry %s (choose from %s)"
                     % (unknown[0], ",".join(ALL_ENQUIRIES)))
    if args.skip_export:
        args.enquiries = [k for k in args.enquiries if k != "export"]
    args.enquiries = [k for k in ALL_ENQUIRIES if k in args.enquiries]
    if args.rounds < 1 or args.export_rounds < 1:
        parser.error("rounds must be 1 or more")
    return args


def run_in_server():
    """Runs this bench again inside a throwaway PostgreSQL server of its own;
    returns only when it already runs in one."""
    if os.environ.get(IN_SERVER):
        return
    os.environ[IN_SERVER] = "1"
    server = REPO / "tests" / "postgres" / "with_server.sh"
    sys.stdout.flush()
    os.execv(str(server), [str(server), sys.executable, str(Path(__file__).resolve())]
             + sys.argv[1:])


def main():
    started = time.perf_counter()
    args = parse_args()
    if any(k in POSTGRES_ENQUIRIES for k in args.enquiries):
        run_in_server()
    build_dir = Path(args.build_dir).resolve()
    if not args.no_build:
        build(build_dir)
    zbtool = build_dir / "zbtool"
    zoekbaak = Path(args.zoekbaak).resolve() if args.zoekbaak else build_dir / "zoekbaak"
    for program in (zbtool, zoekbaak):
        if not os.access(program, os.X_OK):
            sys.exit("bench: %s is not an executable" % program)
    # zoekbaak reads the tables beside its executable before those in the
    # current folder: tables there would be timed instead of the generated ones.
    if (zoekbaak.parent / "subscriber.txt").exists():
        sys.exit("bench: %s has directory tables beside it" % zoekbaak)
    shell = shutil.which(args.sqlite3)
    if shell is None:
        sys.exit("bench: no sqlite3 shell (%s); scripts/install-deps.sh installs it" % args.sqlite3)
    become_subreaper()
    root = Path(args.data_dir).expanduser().resolve()

    prepared = {s: prepare(s, args.seed, root, zbtool, shell) for s in args.sizes}
    name = args.name or pick_name(Sqlite(shell, prepared[args.sizes[-1]][1]), args.sizes[-1])

    print("# zoekbaak benchmark")
    print()
    print("zoekbaak: %s" % zoekbaak)
    print("sqlite3: %s" % run_checked([shell, "--version"], stdout=subprocess.PIPE)
          .stdout.decode().split(" ")[0])
    print("data: %s (seed %d); times are medians of wall-clock time, output to /dev/null"
          % (root, args.seed))
    sys.stdout.flush()
    results = {}
    for size in args.sizes:
        directory, db = prepared[size]
        results[size] = bench_size(size, args, zoekbaak, zbtool, shell, directory, db, name)
    print_scaling(args.sizes, results)
    print()
    print("Whole run: %.0f s" % (time.perf_counter() - started))


if __name__ == "__main__":
    main()
