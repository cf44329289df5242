#!/usr/bin/env bash
# Starts or stops the local stand-in of the maker's e-mail relay for a data folder made by
# demo-env.sh, and points that folder's checkout at it.
#
#   email-standin.sh start <pasta>   starts it (once), writes <pasta>/email/relay.pid, the relay's
#                                    address in <pasta>/Email/Templates/Config.txt (default.html
#                                    when missing) and [Email] CABundle of the ini (the demo CA)
#   email-standin.sh stop <pasta>    stops the one started for that folder
#
# Messages the relay accepted land in <pasta>/email/saida (see tools/email/relay.py); scripted
# faults are lines of <pasta>/email/controle.txt, e.g. "naoenviado", "http:500", "lento:5000",
# "perder". VALDORIA_RELAY_BIN names another program with the same command line.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/standin-comum.sh
standin_argumentos "$@"
dir="$pasta/email"
pid_arquivo="$dir/relay.pid"
programa=${VALDORIA_RELAY_BIN:-./tools/email/valdoria-relay-py}

case "$acao" in
start)
    if standin_rodando "$pid_arquivo"; then
        echo "Relay de e-mail local já em execução (pid $(cat "$pid_arquivo"))"
        exit 0
    fi
    cert="$pasta/certificado"
    standin_exigir_certificado "$cert"
    mkdir -p "$dir/saida"
    touch "$dir/controle.txt"
    rm -f "$dir/porta"
    ini="$pasta/ValdoriaPDV.ini"
    # The checkout trusts the demo CA for its e-mail connections.
    if ! grep -qi '^\s*CABundle\s*=.*ca-demo.pem' <(awk 'tolower($0) ~ /^\[/ { e = (tolower($0) ~ /^\[email\]/) } e' "$ini" 2>/dev/null); then
        if grep -qi '^\[Email\]' "$ini" 2>/dev/null; then
            sed -i "/^\[[Ee][Mm][Aa][Ii][Ll]\]/a CABundle=$cert/ca-demo.pem" "$ini"
        else
            printf '\n[Email]\nCABundle=%s\n' "$cert/ca-demo.pem" >> "$ini"
        fi
    fi
    nohup "$programa" --ca "$cert/ca-demo.pem" --ca-chave "$cert/ca-demo.key" --porta "${VALDORIA_RELAY_PORTA:-0}" \
        --saida "$dir/saida" --controle "$dir/controle.txt" --arquivo-porta "$dir/porta" \
        --gravar-modelos "$pasta/Email/Templates" > "$dir/relay.log" 2>&1 &
    echo $! > "$pid_arquivo"
    standin_esperar_porta "$pid_arquivo" "$dir/porta" "$dir/relay.log" "O relay de e-mail local" || exit 1
    echo "Relay de e-mail local em https://127.0.0.1:$(cat "$dir/porta")/ (pid $(cat "$pid_arquivo")); mensagens em $dir/saida"
    ;;
stop)
    standin_parar "$pid_arquivo" "$dir/porta"
    ;;
esac
