#!/usr/bin/env bash
# Lighthouse's mobile run on the search page: zoekbaak-server on the sample
# directory, a result page audited by Lighthouse (npm, installed into a
# folder of the build) in Debian's chromium; prints the four scores and
# every audit that did not pass. See bench/README.md.
#
#     bench/lighthouse.sh [--server PATH] [--build DIR] [--query QUERY] [--report FILE]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
lighthouse_package="lighthouse@12.2.3"
build_dir="$repo/build-bench"
server=""
query="q=Jansen&where=Amsterdam"
report=""

usage() {
  cat <<EOF
usage: bench/lighthouse.sh [options]

Starts zoekbaak-server on sample/ on a free loopback port and runs
$lighthouse_package (its default: a phone, with simulated throttling) on
the result page /?QUERY, in chromium. Prints the scores of performance,
accessibility, best practices and SEO (0 to 100), then the audits that
did not pass.

  --server PATH   the zoekbaak-server to audit (default: built in --build)
  --build DIR     the build folder (default: build-bench/); Lighthouse is
                  installed into DIR/npm-lighthouse when it is not there yet
  --query QUERY   the page's query string (default: $query)
  --report FILE   keep Lighthouse's JSON report there
EOF
}

while [ $# -gt 0 ]; do
  case "$1" in
    --server) server="$2"; shift 2 ;;
    --build) build_dir="$2"; shift 2 ;;
    --query) query="$2"; shift 2 ;;
    --report) report="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "lighthouse.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done

log() { printf '%s\n' "$*" >&2; }
fail() { log "lighthouse.sh: $*"; exit 1; }

for tool in npm node chromium python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zb-lighthouse.XXXXXX")"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The server.
if [ -z "$server" ]; then
  log "building zoekbaak-server (Release) in $build_dir"
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build_dir" -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target zoekbaak_server >/dev/null
  server="$build_dir/zoekbaak-server"
fi
[ -x "$server" ] || fail "not an executable: $server"

# --- Lighthouse, at its fixed version, in the build folder.
npm_dir="$build_dir/npm-lighthouse"
wanted="${lighthouse_package#lighthouse@}"
installed="$(node -e 'try { console.log(require(process.argv[1]).version) } catch (e) {}' \
  "$npm_dir/node_modules/lighthouse/package.json")"
if [ "$installed" != "$wanted" ]; then
  log "installing $lighthouse_package into $npm_dir"
  mkdir -p "$npm_dir"
  npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --no-package-lock \
    "$lighthouse_package" >"$scratch/npm.log" 2>&1 || { cat "$scratch/npm.log" >&2; fail "npm install failed"; }
fi

# --- The server on the sample, its port read from its first line.
"$server" "$repo/sample" --listen 127.0.0.1:0 >"$scratch/server.out" 2>"$scratch/server.err" &
server_pid=$!
line=""
for _ in $(seq 300); do
  line="$(head -n 1 "$scratch/server.out")"
  case "$line" in "listening on 127.0.0.1:"[0-9]*) break ;; esac
  kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.err" >&2; fail "zoekbaak-server stopped"; }
  sleep 0.1
done
port="${line#listening on 127.0.0.1:}"
case "$port" in ''|*[!0-9]*) fail "zoekbaak-server printed no \"listening on\" line" ;; esac
url="http://127.0.0.1:$port/?$query"

# --- Lighthouse. Chromium's sandbox refuses to run as root.
flags="--headless=new --disable-gpu --no-first-run --disable-sync --disable-background-networking --disable-component-update --disable-dev-shm-usage"
[ "$(id -u)" != 0 ] || flags="$flags --no-sandbox"
log "auditing $url"
CHROME_PATH="$(command -v chromium)" "$npm_dir/node_modules/.bin/lighthouse" "$url" \
  --only-categories=performance,accessibility,best-practices,seo \
  --output=json --output-path="$scratch/report.json" --chrome-flags="$flags" --quiet \
  >"$scratch/lighthouse.log" 2>&1 || { cat "$scratch/lighthouse.log" >&2; fail "lighthouse failed"; }
[ -z "$report" ] || cp "$scratch/report.json" "$report"

python3 - "$scratch/report.json" <<'EOF'
import json
import sys

with open(sys.argv[1]) as f:
    report = json.load(f)
print("Lighthouse %s, %s, %s" % (report["lighthouseVersion"], report["configSettings"]["formFactor"],
                                 report["finalDisplayedUrl"]))
for key in ("performance", "accessibility", "best-practices", "seo"):
    category = report["categories"][key]
    score = category["score"]
    print("%-15s %s" % (category["title"], "-" if score is None else round(score * 100)))
for key in ("performance", "accessibility", "best-practices", "seo"):
    for ref in report["categories"][key]["auditRefs"]:
        audit = report["audits"][ref["id"]]
        if ref["weight"] > 0 and audit["score"] is not None and audit["score"] < 1:
            print("  not passed (%s): %s: %s" % (key, ref["id"], audit["title"]))
EOF
