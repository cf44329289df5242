#!/usr/bin/env bash
# Prepares a private Firebird root folder and prints it (use it as FIREBIRD=<folder>).
#   scripts/fb-root.sh <folder> [server-port]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ge 2 ]; then
  exec "$here/build/src/admin/valdoria-pdv-admin" firebird-root "$1" --port "$2"
fi
exec "$here/build/src/admin/valdoria-pdv-admin" firebird-root "$1"
