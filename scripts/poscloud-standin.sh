#!/usr/bin/env bash
# Starts or stops the stand-in of the POS terminals' cloud (tools/poscloud) for a data folder made
# by demo-env.sh, over HTTPS with the demo CA, and points the folder's ValdoriaPDV.ini at it
# ([POS] URLIdentidade, URLToken, URLDocumentos, ChaveAPI, CABundle).
#
#   poscloud-standin.sh start <pasta>   starts it (once); <pasta>/poscloud/poscloud.pid
#   poscloud-standin.sh stop <pasta>
#
# VALDORIA_POS=1 also turns the POS terminal on in the folder's checkout database, once
# (CONFIG_PDV.POS_PAGBANK with the demo account). The account's password and the API key are
# made per folder (<pasta>/poscloud/senha.txt, chave.txt, private files), never built in.
# The terminal side's scripts go in <pasta>/poscloud/controle.json (see tools/poscloud/poscloud.py),
# e.g. {"roteiro": [{"acao": "nunca"}]}; its ledger is <pasta>/poscloud/ledger.jsonl.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/standin-comum.sh
standin_argumentos "$@"
dir="$pasta/poscloud"
pid_arquivo="$dir/poscloud.pid"
email=caixa@valdoria.demo
projeto=valdoria-demo

case "$acao" in
start)
    if standin_rodando "$pid_arquivo"; then
        echo "Nuvem POS local já em execução (pid $(cat "$pid_arquivo"))"
        exit 0
    fi
    cert="$pasta/certificado"
    standin_exigir_certificado "$cert"
    mkdir -p "$dir"
    ( umask 077
      [ -s "$dir/senha.txt" ] || head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$dir/senha.txt"
      [ -s "$dir/chave.txt" ] || { printf 'AIza'; head -c 48 /dev/urandom | base64 | tr -d '/+=' | cut -c1-35; } > "$dir/chave.txt" )
    [ -e "$dir/controle.json" ] || echo '{"padrao": {"acao": "pagar", "atraso": 4}}' > "$dir/controle.json"
    rm -f "$dir/porta"
    nohup ./tools/poscloud/valdoria-poscloud-py --ca "$cert/ca-demo.pem" --ca-chave "$cert/ca-demo.key" \
        --porta "${VALDORIA_POS_PORTA:-0}" --arquivo-porta "$dir/porta" --controle "$dir/controle.json" \
        --ledger "$dir/ledger.jsonl" --projeto "$projeto" --chave-api-arquivo "$dir/chave.txt" \
        --email "$email" --senha-arquivo "$dir/senha.txt" > "$dir/poscloud.log" 2>&1 &
    echo $! > "$pid_arquivo"
    standin_esperar_porta "$pid_arquivo" "$dir/porta" "$dir/poscloud.log" "A nuvem POS local" || exit 1
    porta=$(cat "$dir/porta")
    ini="$pasta/ValdoriaPDV.ini"
    # The [POS] section rewritten for this port; the rest of the file as it was.
    awk 'tolower($0) ~ /^\[/ { fora = (tolower($0) ~ /^\[pos\]/) } !fora' "$ini" > "$ini.tmp"
    {
        echo "[POS]"
        echo "URLIdentidade=https://127.0.0.1:$porta"
        echo "URLToken=https://127.0.0.1:$porta"
        echo "URLDocumentos=https://127.0.0.1:$porta/v1/projects/$projeto/databases/(default)/documents"
        echo "ChaveAPI=$(cat "$dir/chave.txt")"
        echo "CABundle=$cert/ca-demo.pem"
    } >> "$ini.tmp"
    mv "$ini.tmp" "$ini"
    if [ "${VALDORIA_POS:-0}" = 1 ] && [ ! -e "$dir/pos-ligado" ]; then
        banco=$(awk -F= 'tolower($0) ~ /^\[/ { e = (tolower($0) ~ /^\[banco\]/) } e && tolower($1) ~ /^ *local *$/ { sub(/^[^=]*=/, ""); print; exit }' "$ini")
        FIREBIRD="$pasta/firebird" isql-fb -q -user SYSDBA "$banco" <<SQL
update CONFIG_PDV set POS_PAGBANK = 1, POS_EMAIL = '$email', POS_SENHA = '$(cat "$dir/senha.txt")',
  IMPRIME_AUT_APOS_RECEB_TEF = 1, IMPRIME_APENAS_VIA_CLIENTE_TEF = 1;
commit;
SQL
        touch "$dir/pos-ligado"
    fi
    echo "Nuvem POS local em https://127.0.0.1:$porta/ (pid $(cat "$pid_arquivo")): roteiros em $dir/controle.json"
    ;;
stop)
    standin_parar "$pid_arquivo" "$dir/porta"
    ;;
esac
