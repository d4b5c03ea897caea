#!/usr/bin/env python3
"""Makes the Debian packages from a build folder, one per install component:

    packaging/build_debs.py --build BUILD --out DIR    (or: cmake --build BUILD --target deb)

Each package is its component installed under /usr (`cmake --install
--component`; programs and libraries stripped as dh_strip does), with the manual pages and the README compressed
(Debian policy 12.3), the DEP-5 copyright file and the compressed Debian
changelog in its documentation folder, a lintian override (see
LINTIAN_OVERRIDES), and a control file whose library
dependencies come from dpkg-shlibdeps. A package of a handler depends on
zoekbaak of the same version. The handlers live in /usr/lib/zoekbaak, a folder
the dynamic loader never searches, so no package runs ldconfig. The web
service's package adds, as dh_installsystemd and dh_installdefaults do, its
systemd unit and its settings file from this folder (the settings file a
conffile, root's alone: mode 0600, since it may hold a password) and the
maintainer scripts that tell systemd about the unit.
Writes DIR/NAME_VERSION_ARCH.deb for each package whose component the build
installs anything for (the web service's only when it was built), and prints
their paths.
"""
import argparse
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MAINTAINER = "zoekbaak maintainers <maintainers@users.noreply.c-seed-cf091f7f.example>"
REVISION = "1"
SUMMARY = "directory enquiries in a Dutch telephone directory"

# One row per package: its install component, the package name, the synopsis,
# the long description (paragraphs), and the relations beside those that
# dpkg-shlibdeps finds; "files" are files of this folder that the package
# holds beside what its component installs ({source: path in the package}),
# "modes" the modes of those that are not 0644 or 0755 ({path: mode}, with
# a lintian override in "lintian", each with the reason before it), "units"
# the systemd units among them. A new front is one more row and the install
# component of that name.
PACKAGES = [
    {"component": "zoekbaak", "name": "zoekbaak", "section": "utils",
     "summary": SUMMARY,
     "description": [
         "zoekbaak finds subscribers in a Dutch telephone directory by surname, "
         "telephone number, street, postcode or town, and prints their listings "
         "as console text, comma-delimited export, an HTML table or an XML "
         "document. zbtool builds, checks and generates the directories it "
         "reads.",
         "This package reads directories of text files. Install zoekbaak-sqlite "
         "or zoekbaak-postgres to read a directory from a database (zoekbaak -I) "
         "and to load one into it (zbtool to-sqlite, to-postgres)."],
     "suggests": ["zoekbaak-sqlite", "zoekbaak-postgres"]},
    {"component": "sqlite", "name": "zoekbaak-sqlite", "section": "utils",
     "summary": SUMMARY + " (SQLite)",
     "description": [
         "zoekbaak finds subscribers in a Dutch telephone directory and prints "
         "their listings.",
         "This package holds the SQLite handler, with which zoekbaak -I reads a "
         "directory from an SQLite database, and brings the SQLite library that "
         "zbtool to-sqlite loads directories with."],
     "depends_on_zoekbaak": True},
    {"component": "postgres", "name": "zoekbaak-postgres", "section": "utils",
     "summary": SUMMARY + " (PostgreSQL)",
     "description": [
         "zoekbaak finds subscribers in a Dutch telephone directory and prints "
         "their listings.",
         "This package holds the PostgreSQL handler, with which zoekbaak -I reads "
         "a directory from a PostgreSQL server, and brings libpq, which zbtool "
         "to-postgres loads directories with."],
     "depends_on_zoekbaak": True},
    {"component": "server", "name": "zoekbaak-server", "section": "web",
     "summary": SUMMARY + " (web service)",
     "description": [
         "zoekbaak finds subscribers in a Dutch telephone directory and prints "
         "their listings.",
         "This package holds zoekbaak-server, which answers enquiries in a "
         "directory over HTTP: a search page, a JSON interface, a health check "
         "and metrics. It runs as a systemd service that can only read the "
         "directory, listening on the loopback address behind a web server such "
         "as nginx or lighttpd; /etc/default/zoekbaak-server names the directory."],
     "suggests": ["zoekbaak-sqlite", "zoekbaak-postgres", "nginx | lighttpd"],
     "files": {"zoekbaak-server.service": "lib/systemd/system/zoekbaak-server.service",
               "zoekbaak-server.default": "etc/default/zoekbaak-server"},
     # The settings may hold a database's password; systemd reads them as
     # root before it starts the service as a user of its own.
     "modes": {"etc/default/zoekbaak-server": 0o600},
     "lintian": ["# The settings may hold a database's password: root's alone.",
                 "non-standard-file-perm 0600 != 0644 [etc/default/zoekbaak-server]"],
     "units": ["zoekbaak-server.service"]},
]


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s%s" % (" ".join(args), result.returncode, result.stdout,
                                           result.stderr))
    return result.stdout


def changelog_version():
    with open(os.path.join(HERE, "changelog.Debian"), encoding="utf-8") as changelog:
        first = changelog.readline()
    match = re.match(r"^zoekbaak \(([^)]+)\)", first)
    if not match:
        sys.exit("packaging/changelog.Debian: no version on its first line")
    return match.group(1)


def is_elf(path):
    with open(path, "rb") as file:
        return file.read(4) == b"\x7fELF"


def gzip_file(path):
    """Replaces path by path.gz, compressed as dh_compress does (-9n)."""
    with open(path, "rb") as source, open(path + ".gz", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as out:
            shutil.copyfileobj(source, out)
    shutil.copystat(path, path + ".gz")
    os.remove(path)


# The one lintian warning that does not apply: the first changelog entry of a
# Debian package closes its "intent to package" bug, and these packages are
# not uploaded to Debian, so there is none.
LINTIAN_OVERRIDES = """\
# Not uploaded to Debian: there is no intent-to-package bug to close.
{package}: initial-upload-closes-no-bugs
"""


def strip(path):
    """Strips as dh_strip does: symbols, and the .comment and .note sections."""
    args = ["strip", "--remove-section=.comment", "--remove-section=.note"]
    if path.endswith(".so"):
        args.append("--strip-unneeded")
    run(args + [path])


def add_documents(root, row):
    """Compresses the manual pages and the README; adds copyright, changelog
    and the lintian overrides (those of every package and the row's own)."""
    package = row["name"]
    share = os.path.join(root, "usr", "share")
    mandir = os.path.join(share, "man")
    for folder, _, files in os.walk(mandir):
        for name in files:
            gzip_file(os.path.join(folder, name))
    docdir = os.path.join(share, "doc", package)
    os.makedirs(docdir, exist_ok=True)
    readme = os.path.join(docdir, "README.md")
    if os.path.exists(readme):
        gzip_file(readme)
    shutil.copyfile(os.path.join(HERE, "copyright"), os.path.join(docdir, "copyright"))
    changelog = os.path.join(docdir, "changelog.Debian")
    shutil.copyfile(os.path.join(HERE, "changelog.Debian"), changelog)
    gzip_file(changelog)
    overrides = os.path.join(share, "lintian", "overrides")
    os.makedirs(overrides, exist_ok=True)
    with open(os.path.join(overrides, package), "w") as out:
        out.write(LINTIAN_OVERRIDES.format(package=package))
        for line in row.get("lintian", []):
            out.write(line + "\n" if line.startswith("#") else "%s: %s\n" % (package, line))


# The maintainer scripts of a package with systemd units: those that
# dh_installsystemd writes with --no-enable and --no-start. A unit is not
# enabled or started on installation (the directory it serves must be put in
# place first: systemctl enable --now UNIT), keeps the state the
# administrator gave it across upgrades, is restarted on an upgrade if it
# was running, stopped on removal and forgotten on purge. Each helper is
# called only where it is installed and systemd only where it runs.
UNIT_SCRIPTS = {
    "postinst": """\
if [ "$1" = "configure" ] || [ "$1" = "abort-upgrade" ] || [ "$1" = "abort-deconfigure" ] || [ "$1" = "abort-remove" ]; then
	if command -v deb-systemd-helper >/dev/null; then
		if deb-systemd-helper debian-installed {units}; then
			# Removes only the mask that postrm set on removal.
			deb-systemd-helper unmask {units} >/dev/null || true
			if deb-systemd-helper --quiet was-enabled {units}; then
				deb-systemd-helper enable {units} >/dev/null || true
			fi
		fi
		deb-systemd-helper update-state {units} >/dev/null || true
	fi
	if [ -d /run/systemd/system ]; then
		systemctl --system daemon-reload >/dev/null || true
		if [ -n "$2" ] && command -v deb-systemd-invoke >/dev/null; then
			deb-systemd-invoke try-restart {units} >/dev/null || true
		fi
	fi
fi
""",
    "prerm": """\
if [ -d /run/systemd/system ] && [ "$1" = "remove" ] && command -v deb-systemd-invoke >/dev/null; then
	deb-systemd-invoke stop {units} >/dev/null || true
fi
""",
    "postrm": """\
if [ -d /run/systemd/system ]; then
	systemctl --system daemon-reload >/dev/null || true
fi
if [ "$1" = "remove" ] && command -v deb-systemd-helper >/dev/null; then
	deb-systemd-helper mask {units} >/dev/null || true
fi
if [ "$1" = "purge" ] && command -v deb-systemd-helper >/dev/null; then
	deb-systemd-helper purge {units} >/dev/null || true
	deb-systemd-helper unmask {units} >/dev/null || true
fi
""",
}


def add_files(root, row):
    """The row's files of this folder, and its maintainer scripts; every file
    in /etc becomes a conffile."""
    for source, target in sorted(row.get("files", {}).items()):
        path = os.path.join(root, target)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(os.path.join(HERE, source), path)
    control = os.path.join(root, "DEBIAN")
    os.makedirs(control, exist_ok=True)
    conffiles = []
    etc = os.path.join(root, "etc")
    for folder, _, files in os.walk(etc):
        for name in files:
            conffiles.append("/" + os.path.relpath(os.path.join(folder, name), root))
    if conffiles:
        with open(os.path.join(control, "conffiles"), "w") as out:
            out.writelines(name + "\n" for name in sorted(conffiles))
    units = " ".join("'%s'" % unit for unit in row.get("units", []))
    if units:
        for script, body in UNIT_SCRIPTS.items():
            path = os.path.join(control, script)
            with open(path, "w") as out:
                out.write("#!/bin/sh\nset -e\n" + body.format(units=units))
            os.chmod(path, 0o755)


def normalise_modes(root, modes):
    """Folders and programs 0755, other files 0644, whatever the umask was;
    the files of modes (path in the package: mode) as given there."""
    for folder, dirs, files in os.walk(root):
        for name in dirs:
            os.chmod(os.path.join(folder, name), 0o755)
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            executable = os.stat(path).st_mode & 0o111
            os.chmod(path, 0o755 if executable else 0o644)
    for target, mode in modes.items():
        os.chmod(os.path.join(root, target), mode)


def library_depends(root, elves, scratch):
    """The Depends that dpkg-shlibdeps finds for the ELF files."""
    if not elves:
        return []
    control = os.path.join(scratch, "debian")
    os.makedirs(control, exist_ok=True)
    with open(os.path.join(control, "control"), "w") as out:
        out.write("Source: zoekbaak\n\nPackage: zoekbaak\nArchitecture: any\n")
    # The handlers call back into the program that loads them (ZoekbaakFail),
    # which no library provides; -e for each file, warnings go to stderr.
    args = ["dpkg-shlibdeps", "-O"] + ["-e" + path for path in elves]
    out = run(args, cwd=scratch)
    match = re.search(r"^shlibs:Depends=(.*)$", out, re.M)
    return [part.strip() for part in match.group(1).split(",")] if match else []


def installed_size(root):
    """In KiB, as dpkg-gencontrol counts it: each file and folder rounded up."""
    total = 0
    for folder, dirs, files in os.walk(root):
        if os.path.relpath(folder, root).startswith("DEBIAN"):
            continue
        total += len(dirs)
        for name in files:
            path = os.path.join(folder, name)
            size = os.lstat(path).st_size
            total += (size + 1023) // 1024 if not os.path.islink(path) else 1
    return total


def write_md5sums(root):
    lines = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative.startswith("DEBIAN") or os.path.islink(path):
                continue
            with open(path, "rb") as file:
                lines.append("%s  %s\n" % (hashlib.md5(file.read()).hexdigest(), relative))
    with open(os.path.join(root, "DEBIAN", "md5sums"), "w") as out:
        out.writelines(sorted(lines, key=lambda line: line[34:]))
    os.chmod(os.path.join(root, "DEBIAN", "md5sums"), 0o644)


def wrap(text, width=79):
    words, lines, line = text.split(), [], ""
    for word in words:
        if line and len(line) + 1 + len(word) > width - 1:
            lines.append(line)
            line = word
        else:
            line = word if not line else line + " " + word
    lines.append(line)
    return lines


def control_text(row, version, architecture, depends, size):
    fields = [("Package", row["name"]), ("Version", version), ("Architecture", architecture),
              ("Maintainer", MAINTAINER), ("Installed-Size", str(size))]
    if depends:
        fields.append(("Depends", ", ".join(depends)))
    if row.get("suggests"):
        fields.append(("Suggests", ", ".join(row["suggests"])))
    fields += [("Section", row["section"]), ("Priority", "optional")]
    text = "".join("%s: %s\n" % field for field in fields)
    text += "Description: %s\n" % row["summary"]
    paragraphs = []
    for paragraph in row["description"]:
        paragraphs.append("".join(" %s\n" % line for line in wrap(paragraph)))
    return text + " .\n".join(paragraphs)


def build_package(build, row, version, architecture, out_dir, scratch):
    root = os.path.join(scratch, row["name"])
    env = dict(os.environ, DESTDIR=root)
    run(["cmake", "--install", build, "--component", row["component"], "--prefix", "/usr"],
        env=env)
    if not os.path.isdir(os.path.join(root, "usr")):
        return None  # the build has nothing of this component (no libpq, say)
    add_documents(root, row)
    add_files(root, row)
    normalise_modes(root, row.get("modes", {}))
    elves = []
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and is_elf(path):
                strip(path)
                elves.append(path)
    depends = []
    if row.get("depends_on_zoekbaak"):
        depends.append("zoekbaak (= %s)" % version)
    shlibs = os.path.join(scratch, "shlibs-" + row["name"])
    depends += library_depends(root, sorted(elves), shlibs)
    write_md5sums(root)
    with open(os.path.join(root, "DEBIAN", "control"), "w") as control:
        control.write(control_text(row, version, architecture, depends, installed_size(root)))
    os.chmod(os.path.join(root, "DEBIAN", "control"), 0o644)
    os.chmod(os.path.join(root, "DEBIAN"), 0o755)
    deb = os.path.join(out_dir, "%s_%s_%s.deb" % (row["name"], version, architecture))
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, deb])
    return deb


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the CMake build folder")
    parser.add_argument("--out", required=True, help="where the .deb files go")
    parser.add_argument("--version", help="the upstream version (checked against the changelog)")
    options = parser.parse_args()
    version = changelog_version()
    if options.version and version != "%s-%s" % (options.version, REVISION):
        sys.exit("packaging/changelog.Debian is at %s, the project at %s-%s: add a changelog entry"
                 % (version, options.version, REVISION))
    architecture = run(["dpkg", "--print-architecture"]).strip()
    os.makedirs(options.out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="zb_debs_") as scratch:
        for row in PACKAGES:
            deb = build_package(os.path.abspath(options.build), row, version, architecture,
                                os.path.abspath(options.out), scratch)
            if deb:
                print(deb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
