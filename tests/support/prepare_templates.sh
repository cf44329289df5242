#!/usr/bin/env bash
# Builds the database templates the tests copy: both databases empty and with demo data. Skips the
# work when the templates were made by this same admin tool (several test runs may share a build
# folder); otherwise builds them aside and swaps them in, so a run in progress never sees a
# half-made folder.
set -euo pipefail
admin=$1
dir=$2
stamp=$(stat -c '%Y %s' "$admin")
if [ -f "$dir/stamp" ] && [ "$(cat "$dir/stamp")" = "$stamp" ] && [ -f "$dir/server_demo.fdb" ]; then
  echo "templates up to date"
  exit 0
fi
tmp="$dir.new.$$"
rm -rf "$tmp"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT
export FIREBIRD=$("$admin" firebird-root "$tmp/firebird")
"$admin" create-local "$tmp/local_empty.fdb"
"$admin" create-local "$tmp/local_demo.fdb" --demo
"$admin" create-server "$tmp/server_empty.fdb"
"$admin" create-server "$tmp/server_demo.fdb" --demo
echo "$stamp" > "$tmp/stamp"
# The Firebird root records its own path; fix it for the final place.
sed -i "s|$tmp|$dir|g" "$tmp/firebird/firebird.conf"
old="$dir.old.$$"
[ -d "$dir" ] && mv "$dir" "$old"
mv "$tmp" "$dir"
trap - EXIT
rm -rf "$old"
ls -l "$dir"
