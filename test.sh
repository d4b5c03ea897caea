#!/usr/bin/env bash
# Builds the project twice, normally and with the sanitizers, and runs the
# whole test suite on both builds; runs the tests of concurrent enquiries
# under ThreadSanitizer; then builds the fuzz targets with clang and
# runs each one briefly on its corpus. Where the MinGW-w64 cross compilers and
# Wine are installed (scripts/install-deps.sh --windows), it also builds for
# Windows and runs the tests through Wine. Fails when any build or test fails.
# It builds in folders of its own (build-test, build-test-asan,
# build-test-tsan, build-fuzz, build-test-win), so a build/ that the user configured stays as it is.
set -euo pipefail
cd "$(dirname "$0")"
# What the checkout holds before the tests, to tell what they left behind.
checkout_state() {
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  git status --porcelain --untracked-files=all
}
before=$(checkout_state)
scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build-test -DZB_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --output-on-failure

cmake -S . -B build-test-asan -DZB_WERROR=ON -DZB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-test-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-test-asan -j "$jobs" --output-on-failure

# Enquiries on many threads at once, under ThreadSanitizer: only the tests
# of that and what they need are built (three minutes on two cores).
cmake -S . -B build-test-tsan -DZB_WERROR=ON -DZB_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test-tsan -j "$jobs" --target zoekbaak_tests zb_sqlite_handler zbtool
ctest --test-dir build-test-tsan -j "$jobs" --output-on-failure \
  -R '^(ConcurrentEnquiries|DirectoryTextFolder)\.'
# The web service's workers answer at once: its tests on that build too (a
# race makes the server's exit status that of ThreadSanitizer's report),
# the hardening one with its housekeeping thread and a thousand connections.
if [ -f /usr/include/microhttpd.h ]; then
  cmake --build build-test-tsan -j "$jobs" --target zoekbaak_server zoekbaak
  ctest --test-dir build-test-tsan --output-on-failure -R '^(server|server_hardening)$'
fi

cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZB_WERROR=ON \
  -DZB_FUZZ=ON -DZB_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$jobs" --target zb_fuzz
ctest --test-dir build-fuzz -j "$jobs" -R '^fuzz_' --output-on-failure

# The Windows build, tested through Wine. The recorded corpus is left out
# there: thousands of program starts through Wine take minutes, and the
# end-to-end cases run the same program on the same paths.
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  # Wine's prefix of this build; its server is stopped at the end.
  export ZB_WINEPREFIX="$PWD/build-test-win/wineprefix"
  trap 'WINEPREFIX="$ZB_WINEPREFIX" wineserver -k 2>/dev/null || true' EXIT
  # The prefix is made before the build, whose test discovery runs the test
  # programs under a time limit.
  scripts/wine-run.py --prepare
  cmake -S . -B build-test-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DZB_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-test-win -j "$jobs"
  ctest --test-dir build-test-win -j "$jobs" \
    -E '^corpus$' --output-on-failure
else
  echo "MinGW-w64 or Wine not installed: the Windows build is not tested" \
       "(scripts/install-deps.sh --windows installs them)"
fi

# The tests leave the checkout as they found it: everything they write goes
# to the build folders (ignored) or to temporary folders.
after=$(checkout_state)
if [ "$after" != "$before" ]; then
  echo "The tests changed the checkout:" >&2
  diff <(echo "$before") <(echo "$after") >&2 || true
  exit 1
fi
