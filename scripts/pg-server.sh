#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and for trying the fleet set-up on one machine.
#   pg-server.sh start DIR PORT PASSWORD [TLSDIR]
#                                          creates DIR/data (once), starts it on 127.0.0.1:PORT with a
#                                          user "cellvane" (that password) and a database "cellvane"; with
#                                          TLSDIR (made by tls-certs.sh) it speaks TLS with its server.crt
#   pg-server.sh stop DIR                  stops it (fast: running sessions are ended)
# PostgreSQL refuses to run as root: as root the server runs as the user "postgres" (made by Debian's
# package) or, failing that, "nobody".
set -euo pipefail
cmd=${1:?start or stop}
dir=$(realpath -m "${2:?folder}")
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/pg_ctl" ] || { echo "pg-server.sh: PostgreSQL is not installed (scripts/setup.sh)" >&2; exit 3; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    local user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  port=${3:?port}
  password=${4:?password}
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    user=postgres
    id "$user" >/dev/null 2>&1 || user=nobody
    chown "$user" "$dir"
    runuser -u "$user" -- test -w "$dir" \
      || { echo "pg-server.sh: $user cannot reach $dir: every folder above it must be searchable (chmod o+x)" >&2; exit 1; }
  fi
  if [ ! -f "$dir/data/PG_VERSION" ]; then
    pwfile="$dir/pw"
    (umask 077 && printf '%s\n' "$password" >"$pwfile")
    [ "$(id -u)" -eq 0 ] && chown "$user" "$pwfile"
    as_owner "$bindir/initdb" -D "$dir/data" -U cellvane --pwfile="$pwfile" --auth=scram-sha-256 \
      -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$pwfile"
  fi
  tls=""
  if [ -n "${5:-}" ]; then
    # The server reads its key only when no one else may.
    cp "$5/server.crt" "$dir/server.crt"
    cp "$5/server.key" "$dir/server.key"
    chmod 600 "$dir/server.key"
    [ "$(id -u)" -eq 0 ] && chown "$user" "$dir/server.crt" "$dir/server.key"
    tls="-c ssl=on -c ssl_cert_file=$dir/server.crt -c ssl_key_file=$dir/server.key"
  fi
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-p $port -c listen_addresses=127.0.0.1 -k $dir -c fsync=off $tls" start >/dev/null
  # The database once; the server is up when pg_ctl -w returns.
  if ! PGPASSWORD="$password" "$bindir/psql" -h 127.0.0.1 -p "$port" -U cellvane -d postgres -tAc \
      "select 1 from pg_database where datname='cellvane'" | grep -q 1; then
    PGPASSWORD="$password" "$bindir/createdb" -h 127.0.0.1 -p "$port" -U cellvane cellvane
  fi
  ;;
stop)
  [ -f "$dir/data/postmaster.pid" ] || exit 0
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
  ;;
*)
  echo "usage: pg-server.sh start DIR PORT PASSWORD | stop DIR" >&2
  exit 2
  ;;
esac
