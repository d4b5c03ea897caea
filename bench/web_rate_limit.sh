#!/usr/bin/env bash
# zoekbaak-server's rate limit under wrk on loopback: what it costs the
# requests it admits, and what a client past its rate gets; see
# bench/README.md. Not among the tests.
#
#     bench/web_rate_limit.sh [--size N] [--threads N] [--duration S] [--rate N]
#                             [--clients N] [--rounds R] [--server PATH] [--quick]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
cpus="$(nproc)"

size=1000000
threads="$cpus"
duration=10
rounds=3
rate=100
clients=20000
connections=64
wrk_threads=4
server=""
build_dir="$repo/build-bench"
bench_root="${ZB_BENCH_DIR:-$HOME/.cache/zoekbaak-bench}"

usage() {
  cat <<USAGE
usage: bench/web_rate_limit.sh [options]

Times zoekbaak-server's lookups by number (/api/search?phone=) with wrk at
$connections connections on loopback: without a rate limit, also with the
X-Forwarded-For headers of the next run (which the server then ignores); with
--rate-limit 1000000 and --trusted-proxy 127.0.0.1, each request naming one
of --clients visitors in X-Forwarded-For (none past its rate: the cost of the
table of clients); and with --rate-limit --rate, every request from one
client (127.0.0.1, no header): how many are admitted a second and how fast
the 429s come. Prints requests/s, p99 latency, the answers that were not
200 and the 200s a second, and the server's peak RSS.

  --size N         the directory's subscribers (default $size), in
                   \$ZB_BENCH_DIR/N/dir (generated when missing)
  --threads N      the server's --threads (default $threads, the processors)
  --duration S     seconds per wrk run (default $duration)
  --rounds R       runs of each row, one after the other in each round (default $rounds)
  --rate N         the rate of the flooding run (default $rate)
  --clients N      visitors of the run through the proxy (default $clients)
  --server PATH    the zoekbaak-server to time (default: built in build-bench/)
  --quick          a self-check of the script: 10,000 subscribers, 2 s a run
USAGE
}

while [ $# -gt 0 ]; do
  case "$1" in
    --size) size="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --clients) clients="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    --quick) size=10000; duration=2; rounds=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "web_rate_limit.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
for value in "$size" "$threads" "$duration" "$rounds" "$rate" "$clients"; do
  case "$value" in ''|*[!0-9]*|0) echo "web_rate_limit.sh: not a whole number above 0: $value" >&2; exit 2 ;; esac
done

log() { printf '%s\n' "$*" >&2; }
fail() { log "web_rate_limit.sh: $*"; exit 1; }
for tool in wrk curl awk; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zb-rate-bench.XXXXXX")"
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

targets=(zbtool)
[ -n "$server" ] || targets+=(zoekbaak_server)
log "building ${targets[*]} (Release) in $build_dir"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$(( cpus < 6 ? cpus : 6 ))" --target "${targets[@]}" >/dev/null
[ -n "$server" ] || server="$build_dir/zoekbaak-server"
zbtool="$build_dir/zbtool"
[ -x "$server" ] || fail "not an executable: $server"

directory="$bench_root/$size/dir"
if [ ! -f "$directory/subscriber.txt" ]; then
  log "generating $size subscribers in $directory"
  mkdir -p "$bench_root/$size"
  rm -rf "$bench_root/$size/dir.tmp"
  "$zbtool" generate --subscribers "$size" --seed 1 "$bench_root/$size/dir.tmp" >/dev/null
  rm -rf "$directory"
  mv "$bench_root/$size/dir.tmp" "$directory"
fi
numbers="$scratch/numbers"
tail -n +2 "$directory/subscriber.txt" | cut -f 2 | shuf -n 100000 --random-source=<(yes) >"$numbers"

start_server() {  # start_server OPTION...
  "$server" "$directory" --listen 127.0.0.1:0 --threads "$threads" "$@" \
    >"$scratch/server.out" 2>"$scratch/server.err" &
  server_pid=$!
  local line=""
  for _ in $(seq 600); do
    line="$(head -n 1 "$scratch/server.out")"
    case "$line" in "listening on 127.0.0.1:"[0-9]*) break ;; esac
    kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.err" >&2; fail "zoekbaak-server stopped"; }
    sleep 0.1
  done
  port="${line#listening on 127.0.0.1:}"
  case "$port" in ''|*[!0-9]*) fail "zoekbaak-server printed no \"listening on\" line" ;; esac
  status="$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/api/search?phone=$(head -n 1 "$numbers")")"
  [ "$status" = 200 ] || fail "a lookup answered HTTP $status"
}

stop_server() {
  peak="$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$server_pid/status")"
  kill -TERM "$server_pid"
  wait "$server_pid" || fail "zoekbaak-server ended with status $?"
  server_pid=""
}

measure() {  # measure LABEL SCRIPT_ARGS...
  local label="$1" out="$scratch/wrk.out"
  shift
  wrk -t "$wrk_threads" -c "$connections" -d "${duration}s" --timeout 10s --latency "$@" \
    >"$out" 2>&1 || { cat "$out" >&2; fail "wrk failed"; }
  sleep 1
  stop_server
  awk -v label="$label" -v duration="$duration" -v peak="$peak" '
    function ms(text) {
      if (text ~ /us$/) return text / 1000
      if (text ~ /ms$/) return text + 0
      if (text ~ /s$/) return text * 1000
      return -1
    }
    $1 == "99%" { p99 = ms($2) }
    $1 == "Requests/sec:" { rate = $2 }
    $2 == "requests" && $3 == "in" { total = $1 }
    /Non-2xx or 3xx responses:/ { refused = $NF }
    END {
      printf "%-44s %10.0f req/s  p99 %7.2f ms  not 200: %9d  200s a second: %9.0f  peak RSS %5.1f MB\n",
             label, rate, p99, refused, (total - refused) / duration, peak / 1024
    }' "$out"
}

log "size $size, server threads $threads, wrk $wrk_threads threads x $connections connections, ${duration} s a run; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
url="http://127.0.0.1:"
for round in $(seq "$rounds"); do
  log "round $round of $rounds"
  start_server
  measure "no rate limit" -s "$here/web_numbers.lua" "$url$port/" -- "/api/search?phone=" "$numbers" "$wrk_threads"
  start_server
  measure "no rate limit, the same with X-Forwarded-For" -s "$here/web_forwarded.lua" "$url$port/" -- "/api/search?phone=" "$numbers" "$wrk_threads" "$clients"
  start_server --rate-limit 1000000 --trusted-proxy 127.0.0.1
  measure "rate limit, $clients visitors through a proxy" -s "$here/web_forwarded.lua" "$url$port/" -- "/api/search?phone=" "$numbers" "$wrk_threads" "$clients"
  start_server --rate-limit "$rate"
  measure "--rate-limit $rate, one client" -s "$here/web_numbers.lua" "$url$port/" -- "/api/search?phone=" "$numbers" "$wrk_threads"
done
log "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
