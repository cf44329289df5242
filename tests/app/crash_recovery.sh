#!/usr/bin/env bash
# The open coupon survives a crash of the real program: a cashier registers items, the process is
# killed with SIGKILL, the program starts again, the recovery rebuilds the coupon and the next item
# continues its numbering. The program runs on a virtual X display, driven by synthetic keys.
#   crash_recovery.sh <valdoria-pdv> <valdoria-pdv-admin>
set -euo pipefail
app=$1
admin=$2
source "$(dirname "$0")/../support/pdv_na_tela.sh"
preparar_checkout
abrir_tela 140

rows() { local_sql "select item, cod_produto, qtde, valor_total, cancelado from cupom_item_temp order by item;"; }
wait_rows() {   # wait until CUPOM_ITEM_TEMP holds $1 rows
  for _ in $(seq 1 100); do
    [ "$(local_sql 'select count(*) from cupom_item_temp;' | tr -d ' ')" = "$1" ] && return 0
    sleep 0.1
  done
  echo "timed out waiting for $1 item rows"; rows; return 1
}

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
third=$(local_sql "select item from cupom_item_temp where item = 3;" | tr -d ' ')
if [ "$third" != "3" ]; then
  echo "the next item did not continue the numbering"; rows; exit 1
fi
open=$(local_sql "select count(*) from cupom_temp;" | tr -d ' ')
[ "$open" = "1" ] || { echo "expected one open coupon, found $open"; exit 1; }
echo "recovered: $(rows | wc -l) items, numbering continued"
