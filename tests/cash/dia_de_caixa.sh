#!/usr/bin/env bash
# A cash day through the real program: the day is opened with a supply, a withdrawal prints its
# voucher and reaches the server's cash book, the closing (with the supervisor) marks the day
# closed and ends the program, the next start asks to open a new day, and a day left open
# overnight forces the closing. Driven by synthetic keys on a virtual X display.
#   dia_de_caixa.sh <valdoria-pdv> <valdoria-pdv-admin>
set -euo pipefail
app=$1
admin=$2
source "$(dirname "$0")/../support/pdv_na_tela.sh"
preparar_checkout
abrir_tela 200

start_and_log_in() {
  "$app" --pasta "$work" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_window "Valdoria - PDV"
  sleep 1.5
  typed 1; keys Return; typed 1234; keys Return
  sleep 1
}

# Day opened, with a supply of 100,00 in cash.
start_and_log_in
wait_window "Aviso"; keys Return                 # cash day closed: open it
wait_window "Abertura de Caixa"; sleep 0.5; keys Return
sleep 0.5; keys Return                           # "Deseja lançar algum suprimento?": yes
wait_window "Suprimento"; sleep 0.5
keys D; keys Tab; typed "100,00"; keys Return
sleep 1.5
[ "$(local_sql "select caixa_situacao from config;" | tr -d ' ')" = "ABERTO" ] || fail "day not open"

# Withdrawal of 30,00.
focus "ValdoriaPDV - Vendas"
keys ctrl+r
wait_window "Retirada"; sleep 0.5
typed "30,00"; keys Tab; typed "Malote"; keys Return
sleep 1.5
book=$(server_sql "select codconta, movimento, valor, historico from c000044 order by codigo;")
echo "$book"
[ "$(echo "$book" | grep -c "199999 .* 1 .*100.0000 Suprimento de Caixa")" = "2" ] || fail "supply missing on the server"
echo "$book" | grep -q "299999 .* 2 .*30.0000 Malote" || fail "withdrawal missing on the server"
[ "$(local_sql "select count(*) from nao_fiscal;" | tr -d ' ')" = "2" ] || fail "NAO_FISCAL rows missing"
pdftotext -layout "$work/recibo.pdf" - | grep -q "SANGRIA" || fail "voucher not printed"

# Closing with the supervisor: the day is closed and the program ends.
focus "ValdoriaPDV - Vendas"
keys ctrl+f
wait_window "Caixa - Fechamento"; sleep 0.5
keys alt+f
wait_window "Supervisor"; sleep 0.5
typed 9999; keys Return
sleep 1; keys Return                             # "Procedimento de fechamento concluído..."
for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after the closing"
app_pid=""
[ "$(local_sql "select caixa_situacao from config;" | tr -d ' ')" = "FECHADO" ] || fail "day not closed"

# The next start asks to open a new day.
start_and_log_in
wait_window "Aviso"
kill -9 "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""

# A day left open since yesterday forces the closing.
local_sql "update config set caixa_situacao = 'ABERTO', caixa_data_movto = current_date - 1; commit;" >/dev/null
start_and_log_in
wait_window "Erro"; keys Return
wait_window "Caixa - Fechamento"
echo "cash day: opened, supply and withdrawal recorded, closed, reopened, forced closing"
