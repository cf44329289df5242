#!/usr/bin/env bash
# Starts or stops the real Firebird server the back-office tests talk to: its own configuration
# folder, a free loopback port, a password made for this run, and a copy of the demo BASE.
set -euo pipefail
action=$1
admin=$2
work=$3
dir="$work/server"
case "$action" in
start)
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then kill "$(cat "$dir/pid")" || true; sleep 0.5; fi
  rm -rf "$dir"
  mkdir -p "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  root=$("$admin" firebird-root "$dir/firebird" --port "$port")
  VALDORIA_DB_SENHA=$password "$admin" set-admin-password "$root"
  cp "$work/templates/server_demo.fdb" "$dir/BASE.FDB"
  server=$(command -v firebird || echo /usr/sbin/firebird)
  FIREBIRD=$root setsid "$server" > "$dir/server.log" 2>&1 < /dev/null &
  echo $! > "$dir/pid"
  for _ in $(seq 1 100); do
    if python3 -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$port)))"; then
      break
    fi
    sleep 0.1
  done
  printf 'PORT=%s\nPASSWORD=%s\nDATABASE=%s\n' "$port" "$password" "$dir/BASE.FDB" > "$dir/server.env"
  chmod 600 "$dir/server.env"
  echo "Firebird server on 127.0.0.1/$port"
  ;;
stop)
  if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; rm -f "$dir/pid"; fi
  ;;
esac
