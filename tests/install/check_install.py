#!/usr/bin/env python3
"""Installs the built project the way a user does and runs the installed
programs from the installed tree, far from the build folder:

    check_install.py --build BUILD install   # cmake --install, with --prefix and with DESTDIR
    check_install.py --build BUILD package   # packaging/build_debs.py, lintian, dpkg-deb -x

In every tree: the files are where they belong, zoekbaak finds the sample
directory's Jansens, zbtool loads the sample into SQLite and zoekbaak reads
it back through the installed SQLite handler with the same answer. The
packages (zoekbaak, zoekbaak-sqlite, zoekbaak-postgres) must also have the
dependencies each should have and none that it should not, no ldconfig in
their maintainer scripts, a DEP-5 copyright file with the Expat licence, pass
lintian without errors or warnings and hardening-check on every ELF file.
Exit status 77 (skipped) only when dpkg-deb, lintian or hardening-check is not
installed.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, timeout=600, **kwargs)


def check(condition, message, problems):
    if not condition:
        problems.append(message)


def built_handlers(build):
    """The handler libraries that the build made and an install must hold."""
    return [name for name in ("ZBsqlite.so", "ZBpostgres.so")
            if os.path.exists(os.path.join(build, name))]


def check_tree(prefix, handlers, problems, packaged=False):
    """Checks one installed tree rooted at prefix (the folder with bin/); a
    packaged one has its manual pages and README compressed."""
    gz = ".gz" if packaged else ""
    expected = ["bin/zoekbaak", "bin/zbtool",
                "share/man/man1/zoekbaak.1" + gz, "share/man/man1/zbtool.1" + gz,
                "share/doc/zoekbaak/README.md" + gz,
                "share/doc/zoekbaak/examples/sample/subscriber.txt",
                "share/doc/zoekbaak/examples/sample/subphone.idx",
                "share/bash-completion/completions/zoekbaak",
                "share/bash-completion/completions/zbtool"]
    for name in expected:
        check(os.path.isfile(os.path.join(prefix, name)), "%s: %s missing" % (prefix, name),
              problems)
    for handler in handlers:
        found = glob.glob(os.path.join(prefix, "lib*", "**", "zoekbaak", handler), recursive=True)
        check(len(found) == 1, "%s: lib.../zoekbaak/%s missing" % (prefix, handler), problems)
    if problems:
        return

    zoekbaak = os.path.join(prefix, "bin", "zoekbaak")
    zbtool = os.path.join(prefix, "bin", "zbtool")
    sample = os.path.join(prefix, "share", "doc", "zoekbaak", "examples", "sample")
    # A clean environment: nothing may lead the loader back to the build folder.
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    text = run([zoekbaak, "-n", "Jansen", "-i"], cwd=sample, env=env)
    check(text.returncode == 0 and text.stderr == b"" and b"Jansen" in text.stdout,
          "%s -n Jansen in the sample: status %d, %r" % (zoekbaak, text.returncode, text.stderr),
          problems)
    with tempfile.TemporaryDirectory(prefix="zb_db_") as scratch:
        db = os.path.join(scratch, "sample.sqlite")
        load = run([zbtool, "to-sqlite", sample, db], cwd=scratch, env=env)
        check(load.returncode == 0, "%s to-sqlite: %r" % (zbtool, load.stderr), problems)
        viadb = run([zoekbaak, "-I", "sqlite," + db, "-n", "Jansen", "-i"], cwd=scratch, env=env)
        check(viadb.returncode == 0 and viadb.stdout == text.stdout,
              "%s -I sqlite: status %d, %r, output differs from the text files: %s" %
              (zoekbaak, viadb.returncode, viadb.stderr, viadb.stdout != text.stdout), problems)

    completion = os.path.join(prefix, "share", "bash-completion", "completions", "zbtool")
    script = ('source "$1"; COMP_WORDS=(zbtool to); COMP_CWORD=1; _zbtool; '
              'echo "${COMPREPLY[*]}"; COMP_WORDS=(zoekbaak -a c); COMP_CWORD=2; _zoekbaak; '
              'echo "${COMPREPLY[*]}"')
    completed = run(["bash", "-c", script, "bash", completion], text=True)
    check(completed.stdout == "to-sqlite to-postgres\ncp437 cp850\n",
          "bash completion: %r %r" % (completed.stdout, completed.stderr), problems)


def check_install(build, problems):
    with tempfile.TemporaryDirectory(prefix="zb_install_") as scratch:
        prefix = os.path.join(scratch, "prefix")
        step = run(["cmake", "--install", build, "--prefix", prefix])
        check(step.returncode == 0, "cmake --install: %r" % step.stderr, problems)
        if step.returncode == 0:
            check_tree(prefix, built_handlers(build), problems)
        # A staged install: DESTDIR in front of an absolute prefix.
        destdir = os.path.join(scratch, "stage")
        env = dict(os.environ, DESTDIR=destdir)
        step = run(["cmake", "--install", build, "--prefix", "/opt/zoekbaak"], env=env)
        check(step.returncode == 0, "DESTDIR cmake --install: %r" % step.stderr, problems)
        if step.returncode == 0:
            check_tree(os.path.join(destdir, "opt", "zoekbaak"), built_handlers(build), problems)


# The packages, with the libraries each must depend on and those it must
# not: a user of the text files gets no database client.
PACKAGES = {
    "zoekbaak": {"needs": ["libc6", "libstdc++6", "libpcre2-8-0"],
                 "never": ["libsqlite3-0", "libpq5", "zoekbaak"]},
    "zoekbaak-sqlite": {"needs": ["zoekbaak (= {version})", "libsqlite3-0"],
                        "never": ["libpq5"]},
    "zoekbaak-postgres": {"needs": ["zoekbaak (= {version})", "libpq5"],
                          "never": ["libsqlite3-0"]},
}
# hardening-check's verdicts that do not apply here. Control flow integrity
# (CET): neither this dpkg-buildflags nor Debian 12's toolchain gives it (its
# start files lack the mark, so no program of the distribution has it).
# ZBpostgres.so's only fortifiable calls are the memcpy, memmove and memset
# of inlined std::string and std::vector code, whose sizes are known neither
# when compiling nor at run time, so even at _FORTIFY_SOURCE=3 none becomes a
# checked call (hardening-check's manual page names such false alarms).
HARDENING_OPTIONS = ["--nocfprotection"]
UNFORTIFIABLE = {"ZBpostgres.so": {"memcpy", "memmove", "memset"}}


def control_field(package, field):
    return run(["dpkg-deb", "-f", package, field], text=True).stdout.strip()


def relation_names(depends):
    return [part.split("(")[0].strip() for part in depends.split(",") if part.strip()]


def check_dependencies(name, package, problems):
    version = control_field(package, "Version")
    depends = control_field(package, "Depends")
    expected = PACKAGES[name]
    for relation in expected["needs"]:
        relation = relation.format(version=version)
        if "(" in relation:
            check(relation in [part.strip() for part in depends.split(",")],
                  "%s: Depends lacks %s: %r" % (name, relation, depends), problems)
        else:
            check(relation in relation_names(depends),
                  "%s: Depends lacks %s: %r" % (name, relation, depends), problems)
    for library in expected["never"]:
        check(library not in relation_names(depends),
              "%s: Depends has %s: %r" % (name, library, depends), problems)


def check_hardening(tree, problems):
    """hardening-check on every ELF file of the unpacked packages."""
    elves = []
    for folder, _, files in os.walk(tree):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as file:
                if not os.path.islink(path) and file.read(4) == b"\x7fELF":
                    elves.append(path)
    check(len(elves) >= 3, "fewer ELF files than expected: %s" % elves, problems)
    for path in sorted(elves):
        result = run(["hardening-check", "--verbose"] + HARDENING_OPTIONS + [path], text=True)
        if result.returncode == 0:
            continue
        failed = [line.strip() for line in result.stdout.splitlines()
                  if ": no" in line and "(ignored)" not in line]
        unprotected = set(re.findall(r"unprotected: (\S+)", result.stdout))
        allowed = UNFORTIFIABLE.get(os.path.basename(path))
        only_fortify = failed and all(line.startswith("Fortify Source functions") for line in failed)
        if allowed is not None and only_fortify and unprotected <= allowed:
            continue
        problems.append("hardening-check %s: %s" % (os.path.relpath(path, tree),
                                                    result.stdout + result.stderr))


def check_copyright(path, problems):
    """A machine-readable (DEP-5) copyright file that gives the Expat licence."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    paragraphs = [paragraph for paragraph in text.split("\n\n") if paragraph.strip()]
    header = paragraphs[0] if paragraphs else ""
    check(header.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "%s: no DEP-5 Format line" % path, problems)
    files = [p for p in paragraphs if p.startswith("Files:")]
    check(any(re.search(r"^Files: \*$", p, re.M) and re.search(r"^License: Expat$", p, re.M)
              and re.search(r"^Copyright: .*\S", p, re.M) for p in files),
          "%s: no 'Files: *' paragraph with a Copyright and License: Expat" % path, problems)
    licence = [p for p in paragraphs if p.startswith("License: Expat\n")]
    check(licence and "Permission is hereby granted, free of charge" in licence[0]
          and "THE SOFTWARE IS PROVIDED \"AS IS\"" in licence[0],
          "%s: no stand-alone License: Expat paragraph with its text" % path, problems)
    check("use inside the project only" not in text, "%s: still unlicensed" % path, problems)


def check_package(build, hardened, problems):
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "lintian", "hardening-check"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/install-deps.sh installs it)" % tool)
            return SKIP
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with tempfile.TemporaryDirectory(prefix="zb_package_") as scratch:
        step = run([sys.executable, os.path.join(source, "packaging", "build_debs.py"),
                    "--build", build, "--out", scratch], text=True)
        packages = {os.path.basename(path).split("_")[0]: path
                    for path in glob.glob(os.path.join(scratch, "*.deb"))}
        expected = {"zoekbaak", "zoekbaak-sqlite"}
        if os.path.exists(os.path.join(build, "ZBpostgres.so")):
            expected.add("zoekbaak-postgres")
        if step.returncode != 0 or set(packages) != expected:
            problems.append("build_debs.py made %s, not %s: %s %s" % (
                sorted(packages), sorted(expected), step.stdout[-2000:], step.stderr[-2000:]))
            return 0
        for name, package in sorted(packages.items()):
            check_dependencies(name, package, problems)
            scripts = run(["dpkg-deb", "--ctrl-tarfile", package]).stdout
            with tempfile.TemporaryDirectory(prefix="zb_control_") as control:
                subprocess.run(["tar", "-x", "-C", control], input=scripts, check=True)
                for script in ("preinst", "postinst", "prerm", "postrm", "triggers"):
                    path = os.path.join(control, script)
                    if os.path.exists(path):
                        with open(path, errors="replace") as file:
                            check("ldconfig" not in file.read(),
                                  "%s: %s calls ldconfig" % (name, script), problems)
        lint = run(["lintian", "--tag-display-limit", "0"] + sorted(packages.values()), text=True)
        print(lint.stdout, end="")
        faults = [line for line in lint.stdout.splitlines() if line.startswith(("E:", "W:"))]
        check(not faults and lint.returncode in (0, 1) and "E:" not in lint.stderr,
              "lintian: status %d, errors or warnings %s %s" % (lint.returncode, faults,
                                                               lint.stderr), problems)
        tree = os.path.join(scratch, "tree")
        for name, package in sorted(packages.items()):
            step = run(["dpkg-deb", "-x", package, tree])
            check(step.returncode == 0, "dpkg-deb -x %s: %r" % (name, step.stderr), problems)
            copyright_file = os.path.join(tree, "usr/share/doc", name, "copyright")
            if os.path.isfile(copyright_file):
                check_copyright(copyright_file, problems)
            else:
                problems.append("%s without copyright file" % name)
        if hardened:
            check_hardening(tree, problems)
        else:
            print("hardening-check not run: this build has not the hardening flags "
                  "(a Debug, sanitizer or fuzzing build, or ZB_DEBIAN_BUILDFLAGS=OFF)")
        if not problems:
            check_tree(os.path.join(tree, "usr"), built_handlers(build), problems, packaged=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("what", choices=["install", "package"])
    parser.add_argument("--hardened", action="store_true",
                        help="the build has dpkg-buildflags' hardening: hardening-check it")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    problems = []
    if options.what == "install":
        check_install(build, problems)
    elif check_package(build, options.hardened, problems) == SKIP:
        return SKIP
    for problem in problems:
        print(problem)
    print("%s: %s" % (options.what, "FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
