#!/usr/bin/env python3
"""Installs the built project the way a user does and runs the installed
programs from the installed tree, far from the build folder:

    check_install.py --build BUILD install   # cmake --install, with --prefix and with DESTDIR
    check_install.py --build BUILD package   # packaging/build_debs.py, lintian, dpkg-deb -x

In every tree: the files are where they belong, zoekbaak finds the sample
directory's Jansens, zbtool loads the sample into SQLite and zoekbaak reads
it back through the installed SQLite handler with the same answer, also with
no memory writable and executable at once (MemoryDenyWriteExecute= of the
web service's unit), where the kernel can forbid that (PR_SET_MDWE). When the
web service is built, the installed zoekbaak-server serves the sample and the
SQLite database on a port of its choosing and stops on SIGTERM. The packages
(zoekbaak, zoekbaak-sqlite, zoekbaak-postgres, zoekbaak-server) must also
have the dependencies each should have and none that it should not, the files
they should have, no ldconfig in their maintainer scripts, a DEP-5 copyright
file with the Expat licence, pass lintian without errors or warnings and
hardening-check on every ELF file; the web service's maintainer scripts call
the systemd helpers as they should. Exit status 77 (skipped) only when
dpkg-deb, lintian or hardening-check is not installed.
"""
import argparse
import ctypes
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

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


def built_server(build):
    """Whether the build made the web service (it needs libmicrohttpd)."""
    return os.path.exists(os.path.join(build, "zoekbaak-server"))


def source_folder():
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def server_manpage():
    """The web service's manual page, once the sources have one."""
    return os.path.exists(os.path.join(source_folder(), "man", "zoekbaak-server.1"))


PR_SET_MDWE = 65
PR_MDWE_REFUSE_EXEC_GAIN = 1


def forbid_write_execute():
    """In a child before exec: no mapping may be writable and executable, nor
    become executable (what systemd's MemoryDenyWriteExecute= forbids)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_MDWE)")


def kernel_forbids_write_execute():
    """Whether this kernel has PR_SET_MDWE (Linux 6.3 on), tried in a child."""
    try:
        probe = subprocess.run(["true"], preexec_fn=forbid_write_execute)
    except (OSError, subprocess.SubprocessError):
        return False
    return probe.returncode == 0


def http_get(port, path):
    """(status, Content-Type, body) of GET path on 127.0.0.1:port."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=30) as answer:
            return answer.status, answer.headers.get("Content-Type", ""), answer.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type", ""), error.read()


def check_server(server, args, env, what, problems, preexec_fn=None):
    """Starts server with args on a port of its choosing, asks for its health,
    its page and the API's description (built into the program: the same
    bytes as the description installed beside it), and stops it with
    SIGTERM: it must end with status 0."""
    process = subprocess.Popen([server] + args + ["--listen", "127.0.0.1:0"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, preexec_fn=preexec_fn)
    said = b""
    port = None
    try:
        deadline = time.monotonic() + 60
        while port is None and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 1)
            if ready:
                chunk = os.read(process.stdout.fileno(), 4096)
                if not chunk:
                    break
                said += chunk
                match = re.search(rb"listening on 127\.0\.0\.1:(\d+)\r?\n", said)
                if match:
                    port = int(match.group(1))
        if port is None or port == 0:
            problems.append("%s %s: no \"listening on 127.0.0.1:PORT\": %r" % (server, what, said))
            return
        status, _, body = http_get(port, "/healthz")
        check(status == 200, "%s %s: /healthz answered %d %r" % (server, what, status, body),
              problems)
        status, kind, body = http_get(port, "/")
        check(status == 200 and kind.startswith("text/html"),
              "%s %s: / answered %d %s" % (server, what, status, kind), problems)
        installed = os.path.join(os.path.dirname(os.path.dirname(server)), "share", "doc",
                                 "zoekbaak-server", "openapi.json")
        with open(installed, "rb") as f:
            description = f.read()
        status, kind, body = http_get(port, "/api/openapi.json")
        check(status == 200 and kind.startswith("application/json") and body == description,
              "%s %s: /api/openapi.json answered %d %s, %d bytes, not those of %s" %
              (server, what, status, kind, len(body), installed), problems)
        process.send_signal(signal.SIGTERM)
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            problems.append("%s %s: still running 60 s after SIGTERM" % (server, what))
            return
        rest = process.stdout.read()
        check(code == 0, "%s %s: status %d after SIGTERM: %r" % (server, what, code, said + rest),
              problems)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdout.close()


def check_tree(prefix, handlers, problems, packaged=False, server=False):
    """Checks one installed tree rooted at prefix (the folder with bin/); a
    packaged one has its manual pages and README compressed. server: the
    tree must hold the web service too."""
    gz = ".gz" if packaged else ""
    expected = ["bin/zoekbaak", "bin/zbtool",
                "share/man/man1/zoekbaak.1" + gz, "share/man/man1/zbtool.1" + gz,
                "share/doc/zoekbaak/README.md" + gz,
                "share/doc/zoekbaak/examples/sample/subscriber.txt",
                "share/doc/zoekbaak/examples/sample/subphone.idx",
                "share/bash-completion/completions/zoekbaak",
                "share/bash-completion/completions/zbtool"]
    if server:
        expected += ["bin/zoekbaak-server",
                     "share/doc/zoekbaak-server/examples/proxy/nginx.conf",
                     "share/doc/zoekbaak-server/examples/proxy/lighttpd.conf",
                     "share/doc/zoekbaak-server/openapi.json"]
        if server_manpage():
            expected.append("share/man/man1/zoekbaak-server.1" + gz)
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
        # The handler loads, and a regular expression is matched, with no
        # memory writable and executable (the regular expression then
        # without machine code).
        mdwe = kernel_forbids_write_execute()
        if mdwe:
            guarded = run([zoekbaak, "-I", "sqlite," + db, "-n", "Jansen", "-i"], cwd=scratch,
                          env=env, preexec_fn=forbid_write_execute)
            check(guarded.returncode == 0 and guarded.stdout == text.stdout,
                  "%s -I sqlite without writable executable memory: status %d, %r" %
                  (zoekbaak, guarded.returncode, guarded.stderr), problems)
            plain = run([zoekbaak, "-d", "^Jans", "-i"], cwd=sample, env=env)
            guarded = run([zoekbaak, "-d", "^Jans", "-i"], cwd=sample, env=env,
                          preexec_fn=forbid_write_execute)
            check(plain.returncode == 0 and b"Jansen" in plain.stdout and
                  guarded.returncode == 0 and guarded.stdout == plain.stdout,
                  "%s -d without writable executable memory: status %d, %r, %r" %
                  (zoekbaak, guarded.returncode, guarded.stderr, plain.stderr), problems)
        else:
            print("not checked without writable executable memory: the kernel has no PR_SET_MDWE")
        if server:
            binary = os.path.join(prefix, "bin", "zoekbaak-server")
            check_server(binary, [sample], env, "on the sample", problems)
            if "ZBsqlite.so" in handlers:
                check_server(binary, ["--handler", "sqlite," + db], env, "on SQLite", problems,
                             preexec_fn=forbid_write_execute if mdwe else None)
                # The settings' form, one word with "=" (systemd's
                # ${ZOEKBAAK_SERVER_DIR}), with blanks in the handler's
                # parameters.
                spaced = os.path.join(scratch, "met spatie", "gids.sqlite")
                os.makedirs(os.path.dirname(spaced))
                shutil.copyfile(db, spaced)
                check_server(binary, ["--handler=sqlite," + spaced], env,
                             "on SQLite in a folder with a blank", problems)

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
            check_tree(prefix, built_handlers(build), problems, server=built_server(build))
        # A staged install: DESTDIR in front of an absolute prefix.
        destdir = os.path.join(scratch, "stage")
        env = dict(os.environ, DESTDIR=destdir)
        step = run(["cmake", "--install", build, "--prefix", "/opt/zoekbaak"], env=env)
        check(step.returncode == 0, "DESTDIR cmake --install: %r" % step.stderr, problems)
        if step.returncode == 0:
            check_tree(os.path.join(destdir, "opt", "zoekbaak"), built_handlers(build), problems,
                       server=built_server(build))


# The packages, with the libraries each must depend on and those it must
# not: a user of the text files gets no database client.
PACKAGES = {
    "zoekbaak": {"needs": ["libc6", "libstdc++6", "libpcre2-8-0", "libutf8proc2"],
                 "never": ["libsqlite3-0", "libpq5", "libmicrohttpd12", "zoekbaak"]},
    "zoekbaak-sqlite": {"needs": ["zoekbaak (= {version})", "libsqlite3-0"],
                        "never": ["libpq5", "libmicrohttpd12"]},
    "zoekbaak-postgres": {"needs": ["zoekbaak (= {version})", "libpq5"],
                          "never": ["libsqlite3-0", "libmicrohttpd12"]},
    "zoekbaak-server": {"needs": ["libc6", "libmicrohttpd12", "zlib1g"],
                        "never": ["libsqlite3-0", "libpq5"]},
}
# The web service's package: every file it holds (beside the manual page,
# once there is one), and its one conffile.
SERVER_FILES = ["etc/default/zoekbaak-server",
                "lib/systemd/system/zoekbaak-server.service",
                "usr/bin/zoekbaak-server",
                "usr/share/doc/zoekbaak-server/changelog.Debian.gz",
                "usr/share/doc/zoekbaak-server/copyright",
                "usr/share/doc/zoekbaak-server/examples/proxy/lighttpd.conf",
                "usr/share/doc/zoekbaak-server/examples/proxy/nginx.conf",
                "usr/share/doc/zoekbaak-server/openapi.json",
                "usr/share/lintian/overrides/zoekbaak-server"]
SERVER_MANPAGE = "usr/share/man/man1/zoekbaak-server.1.gz"
SERVER_CONFFILES = ["/etc/default/zoekbaak-server"]
# The files of the web service's package that are not 0644 or 0755: the
# settings may hold a database's password, for root's eyes alone (systemd
# reads them as root).
SERVER_MODES = {"etc/default/zoekbaak-server": ("-rw-------", "root/root")}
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


def package_files(package):
    """The files (not folders) a package holds, without the leading './'."""
    listing = run(["dpkg-deb", "--fsys-tarfile", package]).stdout
    names = subprocess.run(["tar", "-t"], input=listing, capture_output=True, check=True).stdout
    return sorted(name[2:] for name in names.decode().splitlines()
                  if name.startswith("./") and not name.endswith("/"))


def package_modes(package):
    """{path: (mode text, owner/group)} of the files a package holds."""
    listing = run(["dpkg-deb", "--fsys-tarfile", package]).stdout
    lines = subprocess.run(["tar", "-tv"], input=listing, capture_output=True,
                           check=True).stdout.decode().splitlines()
    modes = {}
    for line in lines:
        fields = line.split(None, 5)
        if len(fields) == 6 and fields[5].startswith("./"):
            modes[fields[5][2:].split(" -> ")[0]] = (fields[0], fields[1])
    return modes


def check_server_files(packages, problems):
    """The web service is in its own package, with its unit and settings."""
    for name, package in sorted(packages.items()):
        if name != "zoekbaak-server":
            check("usr/bin/zoekbaak-server" not in package_files(package),
                  "%s holds usr/bin/zoekbaak-server" % name, problems)
    expected = sorted(SERVER_FILES + ([SERVER_MANPAGE] if server_manpage() else []))
    found = package_files(packages["zoekbaak-server"])
    check(found == expected, "zoekbaak-server holds %s, not %s" % (found, expected), problems)
    modes = package_modes(packages["zoekbaak-server"])
    for path, wanted in sorted(SERVER_MODES.items()):
        check(modes.get(path) == wanted, "zoekbaak-server: %s is %s, not %s"
              % (path, modes.get(path), wanted), problems)
    for path, (mode, owner) in sorted(modes.items()):
        if path in SERVER_MODES or mode.startswith("d") or mode.startswith("l"):
            continue
        check(mode in ("-rw-r--r--", "-rwxr-xr-x") and owner == "root/root",
              "zoekbaak-server: %s is %s %s" % (path, mode, owner), problems)


# What the web service's maintainer scripts must ask of the systemd helpers
# on a machine without a running systemd (as dh_installsystemd's scripts with
# --no-enable and --no-start do): the unit is never enabled on a first
# installation, keeps an enablement the administrator gave it, is masked on
# removal, and purge forgets it. Each row: the script and its arguments, what
# "debian-installed" and "was-enabled" answer, the calls in order.
UNIT = "zoekbaak-server.service"
HELPER_CASES = [
    ("postinst", ["configure", ""], False, False,
     ["debian-installed " + UNIT, "update-state " + UNIT]),
    ("postinst", ["configure", "0.1-1"], True, False,
     ["debian-installed " + UNIT, "unmask " + UNIT, "--quiet was-enabled " + UNIT,
      "update-state " + UNIT]),
    ("postinst", ["configure", "0.1-1"], True, True,
     ["debian-installed " + UNIT, "unmask " + UNIT, "--quiet was-enabled " + UNIT,
      "enable " + UNIT, "update-state " + UNIT]),
    ("postinst", ["abort-upgrade", "0.1-1"], False, False,
     ["debian-installed " + UNIT, "update-state " + UNIT]),
    ("postinst", ["triggered", "x"], True, True, []),
    ("prerm", ["remove"], True, True, []),
    ("prerm", ["upgrade", "0.1-1"], True, True, []),
    ("postrm", ["remove"], True, True, ["mask " + UNIT]),
    ("postrm", ["purge"], True, True, ["purge " + UNIT, "unmask " + UNIT]),
    ("postrm", ["upgrade", "0.1-1"], True, True, []),
]
HELPER_STUB = """#!/bin/sh
echo "$*" >> "$ZB_CALLS"
case "$*" in
  *debian-installed*) exit "$ZB_INSTALLED" ;;
  *was-enabled*) exit "$ZB_ENABLED" ;;
esac
exit 0
"""


def check_unit_scripts(control, problems):
    """Runs the web service's maintainer scripts with recording stand-ins for
    deb-systemd-helper, deb-systemd-invoke and systemctl; without systemd
    running, only deb-systemd-helper may be called. Without the helpers
    installed every script still succeeds."""
    if os.path.isdir("/run/systemd/system"):
        print("maintainer scripts not run: systemd runs here, and they would reload it")
        return
    with tempfile.TemporaryDirectory(prefix="zb_helpers_") as stubs:
        calls = os.path.join(stubs, "calls")
        for tool in ("deb-systemd-helper", "deb-systemd-invoke", "systemctl"):
            path = os.path.join(stubs, tool)
            with open(path, "w") as out:
                out.write(HELPER_STUB.replace("$*", tool + " $*"))
            os.chmod(path, 0o755)
        for script, args, installed, enabled, expected in HELPER_CASES:
            if os.path.exists(calls):
                os.remove(calls)
            env = {"PATH": stubs, "ZB_CALLS": calls, "ZB_INSTALLED": "0" if installed else "1",
                   "ZB_ENABLED": "0" if enabled else "1"}
            result = run(["/bin/sh", os.path.join(control, script)] + args, env=env, text=True)
            made = []
            if os.path.exists(calls):
                with open(calls) as file:
                    made = file.read().splitlines()
            wanted = ["deb-systemd-helper " + call for call in expected]
            check(result.returncode == 0 and made == wanted,
                  "%s %s: status %d, called %s, not %s %s" % (
                      script, " ".join(args), result.returncode, made, wanted, result.stderr),
                  problems)
            # Where the helpers are not installed, nothing is called and
            # nothing fails.
            result = run(["/bin/sh", os.path.join(control, script)] + args,
                         env={"PATH": os.path.join(stubs, "none")}, text=True)
            check(result.returncode == 0, "%s %s without the helpers: status %d %s" % (
                script, " ".join(args), result.returncode, result.stderr), problems)


def check_package(build, hardened, problems):
    for tool in ("dpkg-deb", "dpkg-shlibdeps", "lintian", "hardening-check"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/install-deps.sh installs it)" % tool)
            return SKIP
    source = source_folder()
    with tempfile.TemporaryDirectory(prefix="zb_package_") as scratch:
        step = run([sys.executable, os.path.join(source, "packaging", "build_debs.py"),
                    "--build", build, "--out", scratch], text=True)
        packages = {os.path.basename(path).split("_")[0]: path
                    for path in glob.glob(os.path.join(scratch, "*.deb"))}
        expected = {"zoekbaak", "zoekbaak-sqlite"}
        if os.path.exists(os.path.join(build, "ZBpostgres.so")):
            expected.add("zoekbaak-postgres")
        if built_server(build):
            expected.add("zoekbaak-server")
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
                conffiles = []
                if os.path.exists(os.path.join(control, "conffiles")):
                    with open(os.path.join(control, "conffiles")) as file:
                        conffiles = file.read().splitlines()
                wanted = SERVER_CONFFILES if name == "zoekbaak-server" else []
                check(conffiles == wanted, "%s: conffiles %s, not %s" % (name, conffiles, wanted),
                      problems)
                if name == "zoekbaak-server":
                    check_unit_scripts(control, problems)
        if "zoekbaak-server" in packages:
            check_server_files(packages, problems)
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
            check_tree(os.path.join(tree, "usr"), built_handlers(build), problems, packaged=True,
                       server=built_server(build))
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
