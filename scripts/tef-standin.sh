#!/usr/bin/env bash
# Starts or stops the TEF program stand-in (tools/tef) for a data folder made by demo-env.sh.
#
#   tef-standin.sh start <pasta>   puts it in the folder as "TEF.exe" (the name the checkout starts),
#                                  turns card payments through TEF on in the folder's checkout
#                                  database once (CONFIG_PDV.TEF_PAYGO, receipts printed on
#                                  approval) and starts it; <pasta>/TEF.pid holds its pid
#   tef-standin.sh stop <pasta>    stops it
#
# Its ledger of charges and reversals is <pasta>/tef-ledger.jsonl; per-charge scripts go in
# <pasta>/tef-controle.json (see tools/tef/tef.py), e.g. {"roteiros": [{"acao": "recusar"}]}.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/standin-comum.sh
standin_argumentos "$@"
pid_arquivo="$pasta/TEF.pid"

case "$acao" in
start)
    ./tools/tef/instalar.sh "$pasta"
    if standin_rodando "$pid_arquivo"; then
        echo "TEF local já em execução (pid $(cat "$pid_arquivo"))"
        exit 0
    fi
    if [ ! -e "$pasta/tef-ligado" ]; then
        banco=$(awk -F= 'tolower($0) ~ /^\[/ { e = (tolower($0) ~ /^\[banco\]/) } e && tolower($1) ~ /^ *local *$/ { sub(/^[^=]*=/, ""); print; exit }' "$pasta/ValdoriaPDV.ini")
        FIREBIRD="$pasta/firebird" isql-fb -q -user SYSDBA "$banco" <<'SQL'
update CONFIG_PDV set TEF_PAYGO = 1, IMPRIME_AUT_APOS_RECEB_TEF = 1, IMPRIME_APENAS_VIA_CLIENTE_TEF = 1,
  CNPJ_CREDENCIADORA_TEF = '01027058000191';
commit;
SQL
        touch "$pasta/tef-ligado"
    fi
    [ -e "$pasta/tef-controle.json" ] || echo '{"padrao": {"acao": "aprovar", "atraso": 2}}' > "$pasta/tef-controle.json"
    nohup "$pasta/TEF.exe" --ocioso 0 > "$pasta/tef.log" 2>&1 &
    echo "TEF local (pid $!): cobranças em $pasta/tef-ledger.jsonl, roteiros em $pasta/tef-controle.json"
    ;;
stop)
    standin_parar "$pid_arquivo" "$pasta/TEF.lock"
    ;;
esac
