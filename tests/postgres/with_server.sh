#!/usr/bin/env bash
# Runs COMMAND with a throwaway PostgreSQL server:
#
#     with_server.sh COMMAND [ARG ...]
#
# initdb makes a cluster in a new temporary folder, and the server listens on
# a unix socket in that folder only (no TCP port), so runs in parallel never
# meet. COMMAND sees PGHOST, PGUSER and PGDATABASE set for it (a database
# "gids" in LATIN1, C locale) and ZB_PG_BIN naming the server's programs. The
# server is stopped and the folder removed at the end, whatever COMMAND did;
# the exit status is COMMAND's.
#
# initdb and the server refuse to run as root; as root they run as the
# account the server package made (postgres), or ZB_PG_ACCOUNT.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: with_server.sh COMMAND [ARG ...]" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=server_lib.sh
. "$here/server_lib.sh"

folder="$(zb_pg_folder)"
trap 'zb_pg_stop "$folder"; rm -rf "$folder"' EXIT
zb_pg_init "$folder/data"
zb_pg_start "$folder/data" "$folder"
zb_pg_as_server "$ZB_PG_BIN/createdb" -h "$folder" -U zb -E LATIN1 --locale=C -T template0 gids

export PGHOST="$folder" PGUSER=zb PGDATABASE=gids ZB_PG_BIN
unset PGPORT PGSERVICE PGPASSWORD PGHOSTADDR PGOPTIONS
set +e
"$@"
status=$?
set -e
exit "$status"
