#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# With --windows, also the cross compilers and Wine for the Windows build.
windows=0
[ "${1:-}" = "--windows" ] && windows=1
need=()
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
command -v xmllint >/dev/null || need+=(libxml2-utils)
command -v jq >/dev/null || need+=(jq)
command -v sqlite3 >/dev/null || need+=(sqlite3)
[ -d /usr/include/gtest ] || need+=(libgtest-dev)
[ -d /usr/include/benchmark ] || need+=(libbenchmark-dev)
command -v cmake >/dev/null || need+=(cmake)
# The compiler and the build tool, on a machine that has neither yet.
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
command -v python3 >/dev/null || need+=(python3)
# The fuzz build: clang and its libFuzzer runtime.
command -v clang++ >/dev/null || need+=(clang)
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=(libclang-rt-14-dev)
# Install, package, manual-page and web-page tests.
command -v groff >/dev/null || need+=(groff)
command -v lintian >/dev/null || need+=(lintian)
command -v lighttpd >/dev/null || need+=(lighttpd)
command -v chromium >/dev/null || need+=(chromium)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v file >/dev/null || need+=(file)
# The package test: hardening-check (devscripts); the completion test: bash-completion.
command -v hardening-check >/dev/null || need+=(devscripts)
[ -f /usr/share/bash-completion/bash_completion ] || need+=(bash-completion)
# The tests of the contact cards: python3-vobject reads them, abook imports
# them into its address book.
[ -d /usr/lib/python3/dist-packages/vobject ] || need+=(python3-vobject)
command -v abook >/dev/null || need+=(abook)
# The API's description: its test validates the service's answers against
# the description's schemas with python3-jsonschema.
[ -d /usr/lib/python3/dist-packages/jsonschema ] || need+=(python3-jsonschema)
# The progress-line test speeds up zbtool's clocks.
command -v faketime >/dev/null || need+=(faketime)
# PostgreSQL: libpq's headers for the handler, the server for its tests.
[ -f /usr/include/postgresql/libpq-fe.h ] || need+=(libpq-dev)
ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || need+=(postgresql)
# ---- PCRE2: the regular expressions of -d (linked by the program itself).
[ -f /usr/include/pcre2.h ] || need+=(libpcre2-dev)
# ---- utf8proc: search texts in Unicode's composed form.
[ -f /usr/include/utf8proc.h ] || need+=(libutf8proc-dev)
# ---- The web service: libmicrohttpd for zoekbaak-server; nginx, wrk,
# Selenium and chromedriver for its proxy, load and browser tests.
[ -f /usr/include/microhttpd.h ] || need+=(libmicrohttpd-dev)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
command -v nginx >/dev/null || need+=(nginx-light)
command -v wrk >/dev/null || need+=(wrk)
# prlimit, with which the hardening test gives the server few open files.
command -v prlimit >/dev/null || need+=(util-linux)
[ -d /usr/lib/python3/dist-packages/selenium ] || need+=(python3-selenium)
command -v chromedriver >/dev/null || need+=(chromium-driver)
# npm installs axe-core (the page's browser test), Redocly's CLI (the lint
# of the API's description) and Lighthouse (bench/lighthouse.sh) into
# folders of the build.
command -v npm >/dev/null || need+=(npm)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

# ---- The Windows build (--windows): the MinGW-w64 cross compilers (posix
# threads) and Wine, whose 32-bit part needs Debian's i386 architecture.
if [ "$windows" = 1 ]; then
  need=()
  command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686-posix)
  command -v wine >/dev/null || need+=(wine)
  dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
  if [ ${#need[@]} -gt 0 ]; then
    echo "installing for the Windows build: ${need[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      dpkg --add-architecture i386
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
  fi
fi
