#!/usr/bin/env bash
# Builds the database templates the tests copy: both databases empty and with demo data.
set -euo pipefail
admin=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
export FIREBIRD=$("$admin" firebird-root "$dir/firebird")
"$admin" create-local "$dir/local_empty.fdb"
"$admin" create-local "$dir/local_demo.fdb" --demo
"$admin" create-server "$dir/server_empty.fdb"
"$admin" create-server "$dir/server_demo.fdb" --demo
ls -l "$dir"
