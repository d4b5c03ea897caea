#!/usr/bin/env python3
"""Installs the built project the way a user does and runs the installed
programs from the installed tree, far from the build folder:

    check_install.py --build BUILD install   # cmake --install, with --prefix and with DESTDIR
    check_install.py --build BUILD package   # cpack -G DEB, lintian, dpkg-deb -x

In every tree: the files are where they belong, zoekbaak finds the sample
directory's Jansens, zbtool loads the sample into SQLite and zoekbaak reads
it back through the installed SQLite handler with the same answer. A package
must also have its library dependencies and pass lintian without errors.
Exit status 77 (skipped) only when dpkg-deb or lintian is not installed.
"""
import argparse
import glob
import os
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


def check_tree(prefix, problems, gzipped_pages=False):
    """Checks one installed tree rooted at prefix (the folder with bin/)."""
    page = ".1.gz" if gzipped_pages else ".1"
    expected = ["bin/zoekbaak", "bin/zbtool",
                "share/man/man1/zoekbaak" + page, "share/man/man1/zbtool" + page,
                "share/doc/zoekbaak/README.md",
                "share/doc/zoekbaak/examples/sample/subscriber.txt",
                "share/doc/zoekbaak/examples/sample/subphone.idx",
                "share/bash-completion/completions/zoekbaak",
                "share/bash-completion/completions/zbtool"]
    for name in expected:
        check(os.path.isfile(os.path.join(prefix, name)), "%s: %s missing" % (prefix, name),
              problems)
    handlers = glob.glob(os.path.join(prefix, "lib*", "**", "zoekbaak", "ZBsqlite.so"),
                         recursive=True)
    check(len(handlers) == 1, "%s: lib.../zoekbaak/ZBsqlite.so missing" % prefix, problems)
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
            check_tree(prefix, problems)
        # A staged install: DESTDIR in front of an absolute prefix.
        destdir = os.path.join(scratch, "stage")
        env = dict(os.environ, DESTDIR=destdir)
        step = run(["cmake", "--install", build, "--prefix", "/opt/zoekbaak"], env=env)
        check(step.returncode == 0, "DESTDIR cmake --install: %r" % step.stderr, problems)
        if step.returncode == 0:
            check_tree(os.path.join(destdir, "opt", "zoekbaak"), problems)


def check_package(build, problems):
    for tool in ("cpack", "dpkg-deb", "lintian"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/install-deps.sh installs it)" % tool)
            return SKIP
    with tempfile.TemporaryDirectory(prefix="zb_package_") as scratch:
        step = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                    "-B", scratch])
        packages = glob.glob(os.path.join(scratch, "*.deb"))
        if step.returncode != 0 or len(packages) != 1:
            problems.append("cpack -G DEB: %r %r" % (step.stdout[-2000:], step.stderr[-2000:]))
            return 0
        package = packages[0]
        depends = run(["dpkg-deb", "-f", package, "Depends"], text=True).stdout
        for library in ("libc6", "libstdc++6", "libsqlite3-0", "libpcre2-8-0", "libpq5"):
            check(library in depends, "Depends lacks %s: %r" % (library, depends), problems)
        lint = run(["lintian", "--tag-display-limit", "0", package], text=True)
        print(lint.stdout, end="")
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
        check(not errors and lint.returncode in (0, 1) and "E:" not in lint.stderr,
              "lintian: status %d, errors %s %s" % (lint.returncode, errors, lint.stderr),
              problems)
        tree = os.path.join(scratch, "tree")
        step = run(["dpkg-deb", "-x", package, tree])
        check(step.returncode == 0, "dpkg-deb -x: %r" % step.stderr, problems)
        if step.returncode == 0:
            check_tree(os.path.join(tree, "usr"), problems, gzipped_pages=True)
            check(os.path.isfile(os.path.join(tree, "usr/share/doc/zoekbaak/copyright")),
                  "package without copyright file", problems)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("what", choices=["install", "package"])
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    problems = []
    if options.what == "install":
        check_install(build, problems)
    elif check_package(build, problems) == SKIP:
        return SKIP
    for problem in problems:
        print(problem)
    print("%s: %s" % (options.what, "FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
