#!/usr/bin/env bash
# A primary and a hot-standby replica (pg_basebackup -R), each on a unix
# socket of its own in a temporary folder. The directory is loaded on the
# primary after the standby has started, so it reaches the standby by
# streaming replication. Enquiries go through a multi-host connection string
# that prefers a standby; they must list exactly what the text files list,
# before and after the primary is stopped.
#
#     replica_test.sh --binary ZOEKBAAK --zbtool ZBTOOL
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
. "$source_dir/tests/postgres/server_lib.sh"
[ "${1:-}" = --binary ] && [ "${3:-}" = --zbtool ] || {
  echo "usage: replica_test.sh --binary ZOEKBAAK --zbtool ZBTOOL" >&2
  exit 2
}
binary="$(realpath "$2")"
zbtool="$(realpath "$4")"
fixture="$source_dir/tests/fixtures/basic"

folder="$(zb_pg_folder)"
trap 'zb_pg_stop "$folder"; rm -rf "$folder"' EXIT
zb_pg_as_server mkdir "$folder/a" "$folder/b"
zb_pg_init "$folder/primary"
zb_pg_start "$folder/primary" "$folder/a"
zb_pg_as_server "$ZB_PG_BIN/pg_basebackup" -h "$folder/a" -U zb -D "$folder/standby" -R -X stream
zb_pg_start "$folder/standby" "$folder/b"

unset PGHOST PGPORT PGUSER PGDATABASE PGSERVICE PGOPTIONS PGTARGETSESSIONATTRS
psql -X -q -h "$folder/a" -U zb -d postgres -v ON_ERROR_STOP=1 \
  -c "CREATE DATABASE gids ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0"
"$zbtool" to-postgres "$fixture" "host=$folder/a user=zb dbname=gids"

# Waits until the standby has replayed everything the primary has written.
lsn="$(psql -X -At -h "$folder/a" -U zb -d postgres -c 'SELECT pg_current_wal_lsn()')"
for _ in $(seq 300); do
  caught_up="$(psql -X -At -h "$folder/b" -U zb -d postgres \
    -c "SELECT pg_last_wal_replay_lsn() >= '$lsn'::pg_lsn")"
  [ "$caught_up" = t ] && break
  sleep 0.1
done
[ "$caught_up" = t ] || { echo "FAIL the standby did not catch up"; exit 1; }

conninfo="host=$folder/a,$folder/b user=zb dbname=gids target_session_attrs=prefer-standby"
failed=0
# Every enquiry, through the handler and on the text files, the same bytes.
check_all() {
  local when="$1" answered
  answered="$(psql -X -At -d "$conninfo" -c 'SELECT pg_is_in_recovery()')"
  if [ "$answered" != t ]; then
    echo "FAIL $when: the connection string did not reach the standby"
    failed=1
  fi
  local arguments
  for arguments in "-n Jansen -i" "-t 0201234567" "-,X -i" "-,, -n Bakker" "-n Niemand"; do
    # shellcheck disable=SC2086
    if cmp -s <(cd "$fixture" && LC_ALL=C "$binary" $arguments 2>&1; echo "status $?") \
              <(cd "$fixture" && LC_ALL=C "$binary" -I "postgres,$conninfo" $arguments 2>&1; \
                echo "status $?"); then
      echo "ok   $when: $arguments"
    else
      echo "FAIL $when: $arguments differs from the text files"
      failed=1
    fi
  done
}
check_all "primary and standby"
zb_pg_stop_data "$folder/primary"
check_all "standby alone"
exit "$failed"
