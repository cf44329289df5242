#!/usr/bin/env bash
# The open coupon survives a crash of the real program: a cashier registers items, the process is
# killed with SIGKILL, the program starts again, the recovery rebuilds the coupon and the next item
# continues its numbering. The program runs on a virtual X display, driven by synthetic keys.
#   crash_recovery.sh <valdoria-pdv> <valdoria-pdv-admin>
set -euo pipefail
app=$1
admin=$2
work=$(mktemp -d /tmp/valdoria-crash-XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export FIREBIRD=$("$admin" firebird-root "$work/firebird")
"$admin" create-local "$work/DATPDV.FDB" --demo >/dev/null
"$admin" create-server "$work/BASE.FDB" --demo >/dev/null
cat > "$work/ValdoriaPDV.ini" <<INI
[Banco]
local=$work/DATPDV.FDB
servidor=$work/BASE.FDB
[Geral]
Impressora=$work/recibo.pdf
[WebService]
Ambiente=2
INI

# A free display number.
for n in $(seq 140 199); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
unset QT_QPA_PLATFORM
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

sql() { echo "$1" | isql-fb -q -user SYSDBA "$work/DATPDV.FDB" | awk 'NF' | tail -n +3; }
rows() { sql "select item, cod_produto, qtde, valor_total, cancelado from cupom_item_temp order by item;"; }
wait_rows() {   # wait until CUPOM_ITEM_TEMP holds $1 rows
  for _ in $(seq 1 100); do
    [ "$(sql 'select count(*) from cupom_item_temp;' | tr -d ' ')" = "$1" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1 item rows"; rows; return 1
}
wait_window() {   # wait until a window with this title exists
  for _ in $(seq 1 100); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "no window '$1'"; return 1
}
keys() { xdotool key --delay 30 "$@"; sleep 0.3; }
typed() { xdotool type --delay 20 "$1"; }

start_and_log_in() {
  "$app" --pasta "$work" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_window "Valdoria - PDV"
  sleep 1.5
  typed 1; keys Return; typed 1234; keys Return   # operator login
  sleep 1.5
}

start_and_log_in
keys Return                                      # cash day closed: open it (Yes)
wait_window "Abertura de Caixa"
sleep 0.5; keys Return                           # confirm the opening
sleep 0.5; keys Escape                           # no supply
sleep 1.5
typed 7899912000016; keys Return
wait_rows 1
typed '3*7899912000023'; keys Return
wait_rows 2
before=$(rows)
echo "registered before the crash:"; echo "$before"

kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

start_and_log_in
keys Return                                      # "Deseja prosseguir com o seu fechamento?": Yes
sleep 1
after=$(rows)
if [ "$before" != "$after" ]; then
  echo "items changed across the crash"; echo "$after"; exit 1
fi
typed 7899912000016; keys Return
wait_rows 3
third=$(sql "select item from cupom_item_temp where item = 3;" | tr -d ' ')
if [ "$third" != "3" ]; then
  echo "the next item did not continue the numbering"; rows; exit 1
fi
open=$(sql "select count(*) from cupom_temp;" | tr -d ' ')
[ "$open" = "1" ] || { echo "expected one open coupon, found $open"; exit 1; }
echo "recovered: $(rows | wc -l) items, numbering continued"
