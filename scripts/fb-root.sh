#!/usr/bin/env bash
# Prepares a private Firebird root folder (configuration, plugin links, security database) so that
# the checkout, its tools and its tests use Firebird in shared embedded mode without touching the
# system installation. Prints the folder; use it as FIREBIRD=<folder>.
#   scripts/fb-root.sh <folder> [server-port]
set -euo pipefail
root=${1:?usage: fb-root.sh <folder> [server-port]}
port=${2:-3050}
lib=$(dirname "$(dirname "$(find /usr/lib -path '*firebird/3.0/plugins/libEngine12.so' -print -quit)")")
mkdir -p "$root"
root=$(cd "$root" && pwd)
for f in plugins intl firebird.msg plugins.conf UDF; do
  ln -sfn "$lib/$f" "$root/$f"
done
if [ ! -f "$root/security3.fdb" ]; then
  cp /var/lib/firebird/3.0/system/security3.fdb "$root/security3.fdb"
  chmod 600 "$root/security3.fdb"
fi
cat > "$root/firebird.conf" <<CONF
# SuperClassic lets several processes open the same database file through the embedded engine
# (the checkout and the TEF program share the checkout database).
ServerMode = SuperClassic
Providers = Engine12,Remote,Loopback
SecurityDatabase = $root/security3.fdb
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
AuthServer = Srp, Legacy_Auth
AuthClient = Srp, Legacy_Auth
UserManager = Srp
WireCrypt = Enabled
CONF
: > "$root/databases.conf"
echo "$root"
