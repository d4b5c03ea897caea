#!/usr/bin/env bash
# The web benchmark: zoekbaak-server against nginx serving a small static
# file and against the CGI page under lighttpd, all on loopback with wrk, in
# one run; see bench/README.md.
#
#     bench/web.sh [--sizes N,...] [--threads N,...] [--duration S] [--rounds R]
#                  [--server PATH] [--quick] ...      (--help lists them all)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
cpus="$(nproc)"

sizes=7000000
threads_list=""
duration=5
rounds=3
connections=64
wrk_threads=4
nginx_workers=auto
numbers_count=100000
server=""
zoekbaak=""
cgi=""
zbtool=""
name=""
build_dir="$repo/build-bench"
bench_root="${ZB_BENCH_DIR:-$HOME/.cache/zoekbaak-bench}"

usage() {
  cat <<EOF
usage: bench/web.sh [options]

Times, with wrk at --connections connections on loopback: nginx serving a
small static file, the CGI page (examples/cgi) under lighttpd answering a
lookup by number, and zoekbaak-server at each --threads count answering
lookups by number (/api/search?phone=), a JSON page of 20 listings of a
common surname (/api/search?name=..&limit=20) and the HTML page of the same
(/?name=..&limit=20). Prints requests/s, p99 latency and the ratios, the
server's peak RSS and the goals.

  --sizes N,...        directory sizes in subscribers (default 7000000), each
                       in \$ZB_BENCH_DIR/N/dir (generated when missing)
  --threads N,...      server thread counts (default 1,2,4,8 and $cpus, the processors)
  --duration S         seconds per wrk run (default $duration)
  --rounds R           runs of every row; the medians are shown (default $rounds)
  --connections C      wrk connections (default $connections)
  --wrk-threads T      wrk threads (default $wrk_threads)
  --nginx-workers N    nginx worker_processes (default $nginx_workers)
  --numbers N          how many subscribers' numbers the lookups cycle through
                       (default $numbers_count)
  --name SURNAME       the surname of the 20-listing page (default: the most
                       common one among the first 100,000 subscribers)
  --server PATH        the zoekbaak-server to time (default: built in build-bench/)
  --zoekbaak PATH      the zoekbaak the CGI page runs (default: built in build-bench/)
  --cgi PATH           the CGI page (default: zoekbaak.cgi built in build-bench/)
  --quick              a self-check of the script: 10,000 subscribers,
                       threads 1 and $cpus, 2 s per row, one round
EOF
}

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes="$2"; shift 2 ;;
    --threads) threads_list="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --wrk-threads) wrk_threads="$2"; shift 2 ;;
    --nginx-workers) nginx_workers="$2"; shift 2 ;;
    --numbers) numbers_count="$2"; shift 2 ;;
    --name) name="$2"; shift 2 ;;
    --server) server="$2"; shift 2 ;;
    --zoekbaak) zoekbaak="$2"; shift 2 ;;
    --cgi) cgi="$2"; shift 2 ;;
    --quick) sizes=10000; threads_list="1,$cpus"; duration=2; rounds=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "web.sh: unknown option $1 (--help lists them)" >&2; exit 2 ;;
  esac
done
[ -n "$threads_list" ] || threads_list="$(printf '%s\n' 1 2 4 8 "$cpus" | sort -n -u | paste -s -d,)"
for value in "$duration" "$rounds" "$connections" "$wrk_threads" "$numbers_count"; do
  case "$value" in ''|*[!0-9]*|0) echo "web.sh: not a whole number above 0: $value" >&2; exit 2 ;; esac
done

log() { printf '%s\n' "$*" >&2; }
fail() { log "web.sh: $*"; exit 1; }

for tool in wrk nginx lighttpd curl python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

# --- Everything started is stopped, and the scratch folder removed, at the end.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/zb-web-bench.XXXXXX")"
server_pid="" nginx_pid="" lighttpd_pid=""
stop() {  # stop PID: SIGTERM, then SIGKILL after 10 s; sets stopped_status
  local pid="$1"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  stopped_status=0
  wait "$pid" 2>/dev/null || stopped_status=$?
}
cleanup() {
  local pid
  for pid in $server_pid $nginx_pid $lighttpd_pid; do
    stop "$pid"
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- The programs.
build_targets=()
[ -n "$zoekbaak" ] || build_targets+=(zoekbaak)
[ -n "$cgi" ] || build_targets+=(zoekbaak_cgi)
build_targets+=(zbtool)  # generates a missing directory
if [ -z "$server" ]; then
  # The server's target, when this checkout has one.
  cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  target="$(cmake --build "$build_dir" --target help | grep -o -E -w 'zoekbaak[-_]server' | head -n 1 || true)"
  [ -n "$target" ] || fail "this checkout builds no zoekbaak-server; give one with --server PATH"
  build_targets+=("$target")
fi
log "building ${build_targets[*]} (Release) in $build_dir"
cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$(( cpus < 6 ? cpus : 6 ))" --target "${build_targets[@]}" >/dev/null
[ -n "$zoekbaak" ] || zoekbaak="$build_dir/zoekbaak"
[ -n "$cgi" ] || cgi="$build_dir/zoekbaak.cgi"
[ -n "$server" ] || server="$build_dir/zoekbaak-server"
zbtool="$build_dir/zbtool"
for program in "$zoekbaak" "$cgi" "$server" "$zbtool"; do
  [ -x "$program" ] || fail "not an executable: $program"
done
zoekbaak="$(realpath "$zoekbaak")" cgi="$(realpath "$cgi")" server="$(realpath "$server")"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {  # wait_for_port PID PORT WHAT LOG
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || { cat "$4" >&2; fail "$3 stopped"; }
    curl -s -o /dev/null "http://127.0.0.1:$2/" && return 0
    sleep 0.1
  done
  fail "$3 did not listen on port $2"
}

# --- nginx, as this user, on a port of its own, serving one small file.
start_nginx() {
  local root="$scratch/nginx" user_line=""
  mkdir -p "$root/www" "$root/temp"
  # About the size of an answer to a lookup by number.
  python3 -c 'import sys; sys.stdout.write("<!DOCTYPE html><title>static</title><p>" + "x" * 440 + "\n")' \
    >"$root/www/index.html"
  # Run as root, nginx's workers would turn to nobody, who cannot read the
  # scratch folder.
  [ "$(id -u)" != 0 ] || user_line="user $(id -un) $(id -gn);"
  nginx_port="$(free_port)"
  cat >"$root/nginx.conf" <<EOF
daemon off;
worker_processes $nginx_workers;
$user_line
pid $root/nginx.pid;
error_log $root/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 100000000;
  client_body_temp_path $root/temp/body;
  proxy_temp_path $root/temp/proxy;
  fastcgi_temp_path $root/temp/fastcgi;
  uwsgi_temp_path $root/temp/uwsgi;
  scgi_temp_path $root/temp/scgi;
  types { text/html html; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $root/www;
  }
}
EOF
  nginx -p "$root" -e "$root/error.log" -c "$root/nginx.conf" >"$root/stdout.log" 2>&1 &
  nginx_pid=$!
  wait_for_port "$nginx_pid" "$nginx_port" nginx "$root/error.log"
  curl -s -f "http://127.0.0.1:$nginx_port/index.html" | cmp -s - "$root/www/index.html" ||
    fail "nginx does not serve the static file"
}

# --- The CGI page under lighttpd, set up as tests/web serves it.
start_lighttpd() {  # start_lighttpd DIRECTORY
  local root="$scratch/lighttpd"
  rm -rf "$root"
  mkdir -p "$root/www/zoekbaak"
  cp "$cgi" "$root/www/zoekbaak/index.cgi"
  lighttpd_port="$(free_port)"
  cat >"$root/lighttpd.conf" <<EOF
server.document-root = "$root/www"
server.bind = "127.0.0.1"
server.port = $lighttpd_port
server.errorlog = "$root/error.log"
server.max-keep-alive-requests = 100000000
server.modules = ("mod_access", "mod_setenv", "mod_cgi")
index-file.names = ("index.cgi")
\$HTTP["url"] =~ "^/zoekbaak/" {
  cgi.assign = (".cgi" => "")
  setenv.add-environment = ("ZOEKBAAK_PROGRAM" => "$zoekbaak", "ZOEKBAAK_DIRECTORY" => "$1")
}
EOF
  lighttpd -D -f "$root/lighttpd.conf" >"$root/stdout.log" 2>&1 &
  lighttpd_pid=$!
  wait_for_port "$lighttpd_pid" "$lighttpd_port" lighttpd "$root/stdout.log"
}

# --- zoekbaak-server: started, its port read from its first line.
start_server() {  # start_server DIRECTORY THREADS
  : >"$scratch/server.out"
  "$server" "$1" --listen 127.0.0.1:0 --threads "$2" >"$scratch/server.out" 2>"$scratch/server.err" &
  server_pid=$!
  local line=""
  for _ in $(seq 600); do
    line="$(head -n 1 "$scratch/server.out")"
    case "$line" in "listening on 127.0.0.1:"[0-9]*) break ;; esac
    kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.err" >&2; fail "zoekbaak-server stopped"; }
    sleep 0.1
  done
  server_port="${line#listening on 127.0.0.1:}"
  case "$server_port" in
    ''|*[!0-9]*) fail "zoekbaak-server printed no \"listening on 127.0.0.1:PORT\" line in 60 s" ;;
  esac
}

stop_server() {  # appends "SIZE rss THREADS PEAK_RSS_KIB EXIT_STATUS" to the results
  local peak
  kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.err" >&2; fail "zoekbaak-server stopped during its rows"; }
  peak="$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$server_pid/status")"
  stop "$server_pid"
  server_pid=""
  echo "$1 rss $2 $peak $stopped_status" >>"$results"
}

# The answer to URL must be status 200 and hold TEXT at least COUNT times.
check_answer() {  # check_answer URL TEXT COUNT WHAT
  local body="$scratch/answer" status found
  status="$(curl -s -o "$body" -w '%{http_code}' "$1" || true)"
  [ "$status" = 200 ] || fail "$4: $1 answered HTTP $status: $(head -c 300 "$body")"
  found="$({ grep -o -F -- "$2" "$body" || true; } | wc -l)"
  [ "$found" -ge "$3" ] || fail "$4: $1 holds \"$2\" $found times, not $3: $(head -c 300 "$body")"
}

results="$scratch/results"
: >"$results"

# One wrk run; appends "SIZE row ROW THREADS REQUESTS/S P99_US ERRORS" to the
# results (THREADS "-" for the rows without the server). With PATH_PREFIX,
# every request asks for another of the numbers: PATH_PREFIX and the number;
# HEADER is sent with every request.
measure() {  # measure SIZE ROW THREADS URL [PATH_PREFIX [HEADER]]
  local out="$scratch/wrk.out" args=()
  args=(-t "$wrk_threads" -c "$connections" -d "${duration}s" --timeout 10s --latency)
  [ -z "${6-}" ] || args+=(-H "$6")
  if [ -n "${5-}" ]; then
    args+=(-s "$here/web_numbers.lua" "$4" -- "$5" "$numbers" "$wrk_threads")
  else
    args+=("$4")
  fi
  wrk "${args[@]}" >"$out" 2>&1 || { cat "$out" >&2; fail "wrk failed on $4"; }
  awk -v size="$1" -v row="$2" -v threads="$3" '
    function us(text) {
      if (text ~ /us$/) return text + 0
      if (text ~ /ms$/) return text * 1000
      if (text ~ /m$/) return text * 60000000
      if (text ~ /s$/) return text * 1000000
      return -1
    }
    $1 == "99%" { p99 = us($2) }
    $1 == "Requests/sec:" { rate = $2 }
    $1 == "Socket" { for (i = 4; i <= NF; i += 2) errors += $i }
    /^ *Non-2xx or 3xx responses:/ { errors += $NF }
    END {
      if (rate == "" || p99 == "") exit 1
      printf "%s row %s %s %s %d %d\n", size, row, threads, rate, p99, errors
    }' "$out" >>"$results" || { cat "$out" >&2; fail "could not read wrk's output"; }
  log "    $2, threads $3: $(tail -n 1 "$results" | awk '{ printf "%s req/s, p99 %d us, %d errors", $5, $6, $7 }')"
}

IFS=, read -r -a thread_counts <<<"$threads_list"
IFS=, read -r -a size_list <<<"$sizes"
start_nginx

for size in "${size_list[@]}"; do
  directory="$bench_root/$size/dir"
  if [ ! -f "$directory/subscriber.txt" ]; then
    log "generating $size subscribers in $directory"
    mkdir -p "$bench_root/$size"
    rm -rf "$bench_root/$size/dir.tmp"
    "$zbtool" generate --subscribers "$size" --seed 1 "$bench_root/$size/dir.tmp" >/dev/null
    rm -rf "$directory"
    mv "$bench_root/$size/dir.tmp" "$directory"
  fi
  directory="$(realpath "$directory")"

  # The numbers the lookups cycle through, drawn from the whole table (the
  # same draw every run), and one of them with a plain surname to check the
  # answers by.
  numbers="$scratch/numbers-$size"
  tail -n +2 "$directory/subscriber.txt" | cut -f 2,9 |
    shuf -n "$numbers_count" --random-source=<(yes) >"$scratch/pairs"
  cut -f 1 "$scratch/pairs" >"$numbers"
  check_number="" check_surname=""
  read -r check_number check_surname < <(awk -F '\t' '$2 ~ /^[A-Za-z]+$/ { print $1, $2; exit }' "$scratch/pairs") || true
  [ -n "$check_number" ] || fail "no subscriber with a plain surname among the numbers"
  surname="$name"
  if [ -z "$surname" ]; then
    surname="$(head -n 100001 "$directory/subscriber.txt" | tail -n +2 | cut -f 9 |
      { grep -E '^[A-Za-z]+$' || true; } | sort | uniq -c | sort -k1,1nr -k2 | awk 'NR == 1 { print $2 }')"
    [ -n "$surname" ] || fail "no plain surname among the first subscribers; give one with --name"
  fi
  query="$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$surname")"
  {
    echo "$size load-before $(cut -d ' ' -f 1-3 /proc/loadavg)"
    echo "$size surname $surname"
    echo "$size numbers $(wc -l <"$numbers")"
  } >>"$results"
  log "size $size: $(wc -l <"$numbers") numbers, surname $surname; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"

  start_lighttpd "$directory"
  check_answer "http://127.0.0.1:$lighttpd_port/zoekbaak/?telefoon=$check_number" "$check_surname" 1 "the CGI page"

  for round in $(seq "$rounds"); do
    log "  round $round of $rounds"
    measure "$size" nginx - "http://127.0.0.1:$nginx_port/index.html"
    measure "$size" nginx-close - "http://127.0.0.1:$nginx_port/index.html" "" "Connection: close"
    measure "$size" cgi - "http://127.0.0.1:$lighttpd_port/" "/zoekbaak/?telefoon="
    for threads in "${thread_counts[@]}"; do
      start_server "$directory" "$threads"
      base="http://127.0.0.1:$server_port"
      if [ "$round" = 1 ]; then
        check_answer "$base/api/search?phone=$check_number" "$check_surname" 1 "zoekbaak-server"
        check_answer "$base/api/search?name=$query&limit=20" "$surname" 20 "zoekbaak-server"
        check_answer "$base/?name=$query&limit=20" "$surname" 20 "zoekbaak-server"
        curl -s -o /dev/null -D "$scratch/headers" "$base/api/search?phone=$check_number" || true
        if grep -q -i '^connection: *close' "$scratch/headers"; then
          echo "$size closes $threads" >>"$results"
        fi
      fi
      measure "$size" phone "$threads" "$base/" "/api/search?phone="
      measure "$size" name "$threads" "$base/api/search?name=$query&limit=20"
      measure "$size" name-gzip "$threads" "$base/api/search?name=$query&limit=20" "" \
        "Accept-Encoding: gzip"
      measure "$size" page "$threads" "$base/?name=$query&limit=20"
      stop_server "$size" "$threads"
    done
  done
  stop "$lighttpd_pid"
  lighttpd_pid=""
  echo "$size load-after $(cut -d ' ' -f 1-3 /proc/loadavg)" >>"$results"
done

python3 "$here/web_report.py" --cpus "$cpus" --connections "$connections" \
  --wrk-threads "$wrk_threads" --duration "$duration" --rounds "$rounds" \
  --nginx-workers "$nginx_workers" "$results"
