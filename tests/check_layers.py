#!/usr/bin/env python3
"""Fails when a source file includes a header from a folder that is not below
its own, so that the folders keep depending only downwards:

    cli, zbtool -> search -> output, table -> textstore, handler -> base -> platform

Folders on one level do not include each other. Test files and their support
headers are not checked: a test may build its fixture from any layer.
"""
import os
import re
import sys

LEVELS = {
    "platform": 0,
    "base": 1,
    "textstore": 2,
    "handler": 2,
    "output": 3,
    "table": 3,
    "search": 4,
    "cli": 5,
    "zbtool": 5,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def is_test(path):
    name = os.path.basename(path)
    return "_test" in name or "test_support" in name


def violations(root):
    found = []
    for folder, level in LEVELS.items():
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                if is_test(path):
                    continue
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match is None:
                            continue
                        target = match.group(1)
                        if target == folder:
                            continue
                        if LEVELS.get(target, len(LEVELS)) < level:
                            continue
                        found.append(f"{os.path.relpath(path, root)}:{number}: "
                                     f"{folder}/ includes {target}/")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layering")
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
