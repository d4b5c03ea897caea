# Shell functions that start and stop throwaway PostgreSQL servers for the
# tests; sourced by with_server.sh. Every server lives in a folder of its own
# and listens on a unix socket there only.

# The folder of the server's programs (initdb, pg_ctl, ...), which Debian
# keeps off the PATH.
zb_pg_find_bin() {
  local dir
  if command -v pg_config >/dev/null; then
    dir="$(pg_config --bindir)"
    [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  fi
  for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  done
  dir="$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/initdb)")"
  [ -x "$dir/initdb" ] && { echo "$dir"; return; }
  echo "no PostgreSQL server programs found (initdb); scripts/install-deps.sh installs them" >&2
  return 1
}
ZB_PG_BIN="${ZB_PG_BIN:-$(zb_pg_find_bin)}"
ZB_PG_ACCOUNT="${ZB_PG_ACCOUNT:-postgres}"

# Runs a server program, as ZB_PG_ACCOUNT when we are root.
zb_pg_as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$ZB_PG_ACCOUNT" -- "$@"
  else
    "$@"
  fi
}

# A new temporary folder that the server's account owns; prints its path.
# Kept short: a unix socket path has a limit of about 100 bytes.
zb_pg_folder() {
  local folder
  folder="$(mktemp -d /tmp/zbpg.XXXXXX)"
  if [ "$(id -u)" -eq 0 ]; then chown "$ZB_PG_ACCOUNT" "$folder"; fi
  echo "$folder"
}

# initdb into data: superuser zb, trust on the unix socket only (nothing else
# can reach it), C locale, LATIN1.
zb_pg_init() {
  zb_pg_as_server "$ZB_PG_BIN/initdb" -D "$1" -U zb --auth=trust -E LATIN1 --locale=C \
    --no-sync >"$1.initdb.log" 2>&1 || { cat "$1.initdb.log" >&2; return 1; }
}

# Starts the server of data with its socket in folder and no TCP port.
# Extra words are passed to the server as options.
zb_pg_start() {
  local data="$1" folder="$2"
  shift 2
  zb_pg_as_server "$ZB_PG_BIN/pg_ctl" -D "$data" -l "$data.log" -w -t 60 \
    -o "-c listen_addresses= -k $folder -c fsync=off -c full_page_writes=off $*" start \
    >/dev/null || { cat "$data.log" >&2; return 1; }
}

# Stops the server of data at once, if it runs; never fails.
zb_pg_stop_data() {
  if [ -f "$1/postmaster.pid" ]; then
    zb_pg_as_server "$ZB_PG_BIN/pg_ctl" -D "$1" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

# Stops every server with its data in a folder under folder.
zb_pg_stop() {
  local data
  for data in "$1"/*/; do
    [ -d "$data" ] && zb_pg_stop_data "${data%/}"
  done
  return 0
}
