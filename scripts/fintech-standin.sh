#!/usr/bin/env bash
# Puts the fintech gateway program stand-in (tools/fintech) in a data folder made by demo-env.sh.
#
#   fintech-standin.sh start <pasta>   puts it in the folder as "Numarix.exe" (the program the
#                                      checkout starts for each PIX charge), and once gives the
#                                      folder's checkout database a demo gateway account
#                                      (CONFIG_NUMARIX, QR code printed) so that PIX rows offer
#                                      "Gerar PIX"
#   fintech-standin.sh stop <pasta>    nothing runs between charges: nothing to stop
#
# Its ledger of charges and payments is <pasta>/fintech-ledger.jsonl; per-charge scripts (pay,
# error, never, another amount, ...) go in <pasta>/fintech-controle.json (see tools/fintech/fintech.py).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/standin-comum.sh
standin_argumentos "$@"

case "$acao" in
start)
    ./tools/fintech/instalar.sh "$pasta"
    if [ ! -e "$pasta/fintech-ligado" ]; then
        banco=$(awk -F= 'tolower($0) ~ /^\[/ { e = (tolower($0) ~ /^\[banco\]/) } e && tolower($1) ~ /^ *local *$/ { sub(/^[^=]*=/, ""); print; exit }' "$pasta/ValdoriaPDV.ini")
        # The demo account's password is made here, per folder, never kept in the program.
        senha=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | head -c 12)
        FIREBIRD="$pasta/firebird" isql-fb -q -user SYSDBA "$banco" <<SQL
update or insert into CONFIG_NUMARIX (CODIGO, FINANCEIRO_CONTA_IDPK, SISTEMA_IDPK, EMPRESA_IDPK, FILIAL_IDPK,
  USERNAME, PASSWORD, IMPRIMIR_QRCODE, BASE_URL, LARGURA_QRCODE)
  values (1, 101, 202, 303, 1, 'caixa@valdoria-demo.com.br', '$senha', 'S', 'http://127.0.0.1:9', 200)
  matching (CODIGO);
commit;
SQL
        echo "{\"login\": {\"email\": \"caixa@valdoria-demo.com.br\", \"password\": \"$senha\"}, \"padrao\": {\"acao\": \"pagar\", \"atraso\": 4}}" \
            > "$pasta/fintech-controle.json"
        touch "$pasta/fintech-ligado"
    fi
    echo "Fintech local: Numarix.exe em $pasta, cobranças em $pasta/fintech-ledger.jsonl, roteiros em $pasta/fintech-controle.json"
    ;;
stop)
    ;;
esac
