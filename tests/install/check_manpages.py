#!/usr/bin/env python3
"""Checks the manual pages: groff reports no warning for either, both have
the sections a reader looks for in man-pages(7)'s order, no rendered line is
wider than 80 columns, every option the programs accept is in its page's
SYNOPSIS and OPTIONS, and every environment variable a program reads is in
its page's ENVIRONMENT (and that section names no other).

    check_manpages.py --source SRC --zoekbaak ZOEKBAAK --zbtool ZBTOOL

The accepted options are found by asking the programs, not by reading a
list: zoekbaak is run with every one-character option and an option counts
as accepted unless the answer is "Ongeldige optie"; zbtool's commands and
their options come from its --help texts.

The environment variables are found in the sources: every getenv or
EnvironmentValue of a literal name (or of a loop over literal names), and
the variables that a library called reads of its own (LIBRARY_ENVIRONMENT).
A read in zbtool/ is zbtool's; one in the enquiry's folders (cli, search,
output, table, textstore, handler) is zoekbaak's; one in platform/ or base/
belongs to the program whose folders call the function it is in (a helper
of that file followed to the function its header declares).
"""
import argparse
import os
import re
import shutil
import string
import subprocess
import sys
import tempfile

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "ENVIRONMENT",
            "EXIT STATUS", "EXAMPLES", "SEE ALSO"]
# man-pages(7), "Sections within a manual page": the order of the
# conventional sections. A page's own sections may stand between DESCRIPTION
# and SEE ALSO.
MAN_PAGES_ORDER = ["NAME", "LIBRARY", "SYNOPSIS", "CONFIGURATION", "DESCRIPTION", "OPTIONS",
                   "EXIT STATUS", "RETURN VALUE", "ERRORS", "ENVIRONMENT", "FILES", "VERSIONS",
                   "ATTRIBUTES", "STANDARDS", "HISTORY", "NOTES", "CAVEATS", "BUGS", "EXAMPLES",
                   "AUTHORS", "REPORTING BUGS", "COPYRIGHT", "SEE ALSO"]
WIDTH = 80

# The environment variables a library reads when our code calls it: libpq
# those of every connection option a connection string leaves out (PGHOST,
# PGPORT, ...; the page lists them as PG*), SQLite the folder of its
# temporary files, glibc's getopt_long POSIXLY_CORRECT.
LIBRARY_ENVIRONMENT = {
    "PQconnectdb": ["PG*"],
    "sqlite3_open_v2": ["SQLITE_TMPDIR", "TMPDIR"],
    "getopt_long": ["POSIXLY_CORRECT"],
}
# The folders of the code and the program each belongs to; platform/ and
# base/ are both programs'.
PROGRAM_FOLDERS = {"zbtool": "zbtool", "cli": "zoekbaak", "search": "zoekbaak",
                   "output": "zoekbaak", "table": "zoekbaak", "textstore": "zoekbaak",
                   "handler": "zoekbaak"}
SHARED_FOLDERS = ("platform", "base")


def groff_warnings(page):
    run = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    return run.returncode, run.stderr.strip()


def sections(text):
    return [m.group(1).strip('"') for m in re.finditer(r'^\.SH\s+(.*)$', text, re.M)]


def section_text(text, name):
    match = re.search(r'^\.SH\s+"?%s"?\s*$(.*?)(?=^\.SH|\Z)' % re.escape(name), text, re.M | re.S)
    return match.group(1) if match else ""


def order_problems(page, found):
    """Sections out of man-pages(7)'s order, and own sections outside
    DESCRIPTION .. SEE ALSO."""
    problems = []
    known = [s for s in found if s in MAN_PAGES_ORDER]
    ranks = [MAN_PAGES_ORDER.index(s) for s in known]
    for before, after, rank_before, rank_after in zip(known, known[1:], ranks, ranks[1:]):
        if rank_after <= rank_before:
            problems.append("%s: section %s comes after %s (man-pages(7): before it)" %
                            (page, after, before))
    for position, section in enumerate(found):
        if section in MAN_PAGES_ORDER:
            continue
        earlier = [MAN_PAGES_ORDER.index(s) for s in found[:position] if s in MAN_PAGES_ORDER]
        if not earlier or max(earlier) < MAN_PAGES_ORDER.index("DESCRIPTION") or \
                max(earlier) >= MAN_PAGES_ORDER.index("SEE ALSO"):
            problems.append("%s: section %s is not between DESCRIPTION and SEE ALSO" %
                            (page, section))
    return problems


def plain_text(rendered):
    """Formatter output without overstrikes and escape sequences."""
    text = re.sub(r".\x08", "", rendered)
    return re.sub(r"\x1b\[[0-9;]*m", "", text)


def wide_lines(page):
    """The lines of page wider than WIDTH columns at a line length of WIDTH,
    by groff itself and, where man is installed, by man -l at MANWIDTH."""
    runs = [("groff", ["groff", "-man", "-Tutf8", "-rLL=%dn" % WIDTH, "-P-cbou", page], None)]
    if shutil.which("man"):
        env = dict(os.environ, MANWIDTH=str(WIDTH), MANPAGER="cat", PAGER="cat",
                   LC_ALL="C.UTF-8")
        env.pop("MAN_KEEP_FORMATTING", None)
        runs.append(("man -l", ["man", "-l", page], env))
    wide = []
    for label, command, env in runs:
        run = subprocess.run(command, capture_output=True, env=env)
        if run.returncode != 0:
            wide.append("%s: %s failed: %s" % (page, label, run.stderr.decode(errors="replace")))
            continue
        for line in plain_text(run.stdout.decode("utf-8", errors="replace")).splitlines():
            if len(line) > WIDTH:
                wide.append("%s: %s: a line of %d columns: %s" %
                            (page, label, len(line), line.strip()))
    return wide


def source_files(root):
    """{path relative to root: text} of the programs' own code (no tests)."""
    found = {}
    for top in list(PROGRAM_FOLDERS) + list(SHARED_FOLDERS):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                if not name.endswith((".cc", ".h")) or "_test" in name or \
                        "test_support" in name or "/win32/" in path:
                    continue
                with open(os.path.join(folder, name), encoding="latin-1") as f:
                    found[path] = f.read()
    return found


# A definition starts at column 0 (the code's style): the name before the
# first "(" of a line that is no declaration, preprocessor line or comment.
DEFINITION = re.compile(r"^(?![#/ \t}])(?!(?:namespace|struct|class|enum|using|template)\b)"
                        r"[^;\n(]*?(\w+)\s*\([^;\n]*$", re.M)


def enclosing_function(text, position):
    name = None
    for match in DEFINITION.finditer(text, 0, position):
        name = match.group(1)
    return name


def environment_sites(files):
    """(file, function, variable) of every environment read in files."""
    literal = re.compile(r'(?:getenv|EnvironmentValue)\(\s*"(\w+)"\s*\)')
    loop = re.compile(r'for \(const char\* (\w+) : \{([^}]*)\}\)(?:[^\n]*\n){1,4}?'
                      r'[^\n]*(?:getenv|EnvironmentValue)\(\1\)')
    library = re.compile(r"(?<![\w.>])(%s)\s*\(" % "|".join(LIBRARY_ENVIRONMENT))
    sites = []
    for path, text in files.items():
        if not path.endswith(".cc"):
            continue
        for match in literal.finditer(text):
            sites.append((path, enclosing_function(text, match.start()), match.group(1)))
        for match in loop.finditer(text):
            for name in re.findall(r'"(\w+)"', match.group(2)):
                sites.append((path, enclosing_function(text, match.start()), name))
        for match in library.finditer(text):
            for name in LIBRARY_ENVIRONMENT[match.group(1)]:
                sites.append((path, enclosing_function(text, match.start()), name))
    return sites


def public_functions(files, path, function):
    """The functions that path's header declares through which function is
    reached: function itself, or the functions of path that call it."""
    header = files.get(path[:-3] + ".h", "")
    text = files[path]
    names, todo, seen = set(), [function], {function}
    while todo:
        name = todo.pop()
        if re.search(r"\b%s\s*\(" % re.escape(name), header):
            names.add(name)
            continue
        for call in re.finditer(r"(?<![\w.>])%s\s*\(" % re.escape(name), text):
            caller = enclosing_function(text, call.start())
            if caller and caller not in seen:
                seen.add(caller)
                todo.append(caller)
    return names


def environment_readers(files):
    """{program: {variable: [where]}} of the environment reads."""
    readers = {"zoekbaak": {}, "zbtool": {}}
    for path, function, variable in environment_sites(files):
        top = path.split("/")[0]
        programs = set()
        if top in PROGRAM_FOLDERS:
            programs.add(PROGRAM_FOLDERS[top])
        else:
            for name in public_functions(files, path, function):
                call = re.compile(r"(?<![\w.>])(?:\w+::)*%s\s*\(" % re.escape(name))
                for other, text in files.items():
                    other_top = other.split("/")[0]
                    if other_top in PROGRAM_FOLDERS and call.search(text):
                        programs.add(PROGRAM_FOLDERS[other_top])
        where = path if top in PROGRAM_FOLDERS else "%s (%s)" % (path, function)
        for program in programs:
            readers[program].setdefault(variable, []).append(where)
    return readers


def environment_problems(page, text, variables):
    """Variables read but not in ENVIRONMENT, and ENVIRONMENT entries that
    name a variable not read."""
    section = section_text(text, "ENVIRONMENT").replace("\\%", "")
    problems = []
    for variable, where in sorted(variables.items()):
        pattern = r"(?<![\w*])%s(?![\w*])" % re.escape(variable)
        if not re.search(pattern, section):
            problems.append("%s: ENVIRONMENT lacks %s, read in %s" %
                            (page, variable, ", ".join(where)))
    tags = re.findall(r"^\.TP\n(.*)$", section, re.M)
    for tag in tags:
        for word in re.findall(r"[A-Z][A-Z0-9_]*\*?", re.sub(r"^\.[A-Z]+\s*", "", tag)):
            if word not in variables and not word.startswith("PG"):
                problems.append("%s: ENVIRONMENT describes %s, which is not read" % (page, word))
            if word.startswith("PG") and "PG*" not in variables:
                problems.append("%s: ENVIRONMENT describes %s, but libpq is not used" %
                                (page, word))
    return problems


def synopsis_problems(page, synopsis, command, options):
    """Options of command missing from its SYNOPSIS line."""
    lines = [chunk for chunk in synopsis.split(".br\n")
             if re.search(r"^\.B zbtool %s\b" % re.escape(roff_option(command)), chunk, re.M)]
    if not lines:
        return ["%s: SYNOPSIS has no line for %s" % (page, command)]
    return ["%s: SYNOPSIS of %s lacks %s" % (page, command, option)
            for option in options if option != "--help" and
            not re.search(r"%s(?![\w-])" % re.escape(roff_option(option)), lines[0])]


def roff_option(option):
    """The way an option is written in roff source: every '-' as '\\-'."""
    return option.replace("-", "\\-")


def zoekbaak_options(binary, workdir):
    """The option letters zoekbaak accepts, found by trying each one."""
    accepted = []
    for c in string.printable.strip():
        if c.isdigit():
            continue  # digits are the hit count, checked separately
        run = subprocess.run([binary, "-" + c], capture_output=True, cwd=workdir,
                             stdin=subprocess.DEVNULL, timeout=30)
        if not run.stderr.startswith(b"Ongeldige optie"):
            accepted.append("-" + c)
    return accepted


def server_options(binary):
    """The long options zoekbaak-server's --help names."""
    run = subprocess.run([binary, "--help"], capture_output=True, text=True, timeout=30,
                         check=False)
    return sorted(set(re.findall(r"^\s+(?:-h, )?(--[a-z-]+)", run.stdout, re.M)))


def server_page_problems(source, binary):
    """zoekbaak-server.1: groff's warnings, the sections, the width, and every
    option of its --help in SYNOPSIS and OPTIONS."""
    page = os.path.join(source, "man", "zoekbaak-server.1")
    problems = []
    status, warnings = groff_warnings(page)
    if status != 0 or warnings:
        problems.append("%s: groff -man -ww -z: status %d: %s" % (page, status, warnings))
    with open(page, encoding="ascii") as f:
        text = f.read()
    missing = [s for s in SECTIONS if s not in sections(text)]
    if missing:
        problems.append("%s: sections missing: %s" % (page, ", ".join(missing)))
    problems.extend(order_problems(page, sections(text)))
    problems.extend(wide_lines(page))
    options = server_options(binary)
    if "--listen" not in options:
        problems.append("probe: zoekbaak-server --help does not seem to name --listen")
    synopsis = section_text(text, "SYNOPSIS")
    described = section_text(text, "OPTIONS")
    for option in options:
        if roff_option(option) not in synopsis:
            problems.append("zoekbaak-server.1: option %s is not in SYNOPSIS" % option)
        if roff_option(option) not in described:
            problems.append("zoekbaak-server.1: option %s is not in OPTIONS" % option)
    return problems


def zbtool_options(binary):
    """{command: [options]} from zbtool's own help texts."""
    top = subprocess.run([binary, "--help"], capture_output=True, text=True, check=True).stdout
    commands = re.findall(r'^  ([a-z][a-z-]*) ', top, re.M)
    found = {}
    for command in commands:
        usage = subprocess.run([binary, command, "--help"], capture_output=True, text=True,
                               check=True).stdout
        found[command] = sorted(set(re.findall(r'--[a-z][a-z-]*', usage)) | {"--help"})
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--zoekbaak", required=True)
    parser.add_argument("--zbtool", required=True)
    parser.add_argument("--server", help="zoekbaak-server, when it is built")
    options = parser.parse_args()
    problems = []
    if options.server:
        problems.extend(server_page_problems(options.source, options.server))

    pages = {name: os.path.join(options.source, "man", name + ".1")
             for name in ("zoekbaak", "zbtool")}
    texts = {}
    for name, page in pages.items():
        status, warnings = groff_warnings(page)
        if status != 0 or warnings:
            problems.append("%s: groff -man -ww -z: status %d: %s" % (page, status, warnings))
        with open(page, encoding="ascii") as f:
            texts[name] = f.read()
        missing = [s for s in SECTIONS if s not in sections(texts[name])]
        if missing:
            problems.append("%s: sections missing: %s" % (page, ", ".join(missing)))
        problems.extend(order_problems(page, sections(texts[name])))
        problems.extend(wide_lines(page))
    if "OUTPUT FORMATS" not in sections(texts["zoekbaak"]):
        problems.append("zoekbaak.1: section OUTPUT FORMATS missing")

    with tempfile.TemporaryDirectory(prefix="zb_man_") as workdir:
        letters = zoekbaak_options(os.path.abspath(options.zoekbaak), workdir)
    # Sanity of the probe itself: the options every run uses must be among them.
    for must in ("-n", "-t", "-i", "-h", "-,"):
        if must not in letters:
            problems.append("probe: zoekbaak does not seem to accept %s" % must)
    documented = section_text(texts["zoekbaak"], "OPTIONS")
    wanted = letters + ["-,,", "-,h", "-,X"]
    for option in wanted:
        if roff_option(option) not in documented:
            problems.append("zoekbaak.1: option %s is accepted but not in OPTIONS" % option)
    if ".BI \\- aantal" not in documented:
        problems.append("zoekbaak.1: the hit-count option is not in OPTIONS")
    synopsis = section_text(texts["zoekbaak"], "SYNOPSIS")
    for option in wanted:
        if not re.search(r"%s(?![\w,])" % re.escape(roff_option(option)), synopsis):
            problems.append("zoekbaak.1: option %s is accepted but not in SYNOPSIS" % option)
    if "\\- \\fIaantal" not in synopsis:
        problems.append("zoekbaak.1: the hit-count option is not in SYNOPSIS")

    commands = zbtool_options(options.zbtool)
    if not commands:
        problems.append("probe: zbtool --help names no commands")
    page = texts["zbtool"]
    synopsis = section_text(page, "SYNOPSIS")
    described = section_text(page, "COMMANDS") + section_text(page, "OPTIONS")
    for command, opts in commands.items():
        if roff_option(command) not in synopsis or roff_option(command) not in described:
            problems.append("zbtool.1: command %s is not in SYNOPSIS and COMMANDS" % command)
        for option in opts:
            if roff_option(option) not in described:
                problems.append("zbtool.1: option %s of %s is not described" % (option, command))
        problems.extend(synopsis_problems("zbtool.1", synopsis, command, opts))

    readers = environment_readers(source_files(options.source))
    for must, variable in (("zoekbaak", "ZOEKBAAK_DIR"), ("zoekbaak", "LANG"),
                           ("zbtool", "TMPDIR")):
        if variable not in readers[must]:
            problems.append("probe: the sources do not seem to show %s reading %s" %
                            (must, variable))
    for name in ("zoekbaak", "zbtool"):
        problems.extend(environment_problems(name + ".1", texts[name], readers[name]))

    for problem in problems:
        print(problem)
    print("checked %d zoekbaak options, %d zbtool commands, environment %s: %s" %
          (len(wanted), len(commands),
           "; ".join("%s %s" % (name, " ".join(sorted(found)))
                     for name, found in sorted(readers.items())),
           "FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
