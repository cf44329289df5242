#!/usr/bin/env bash
# Starts or stops the local stand-in of the state authority (NFC-e web services, homologation)
# for a data folder made by demo-env.sh, and points that folder's ValdoriaPDV.ini at it.
#
#   sefaz-standin.sh start <pasta>   starts it (once), writes <pasta>/sefaz/sefaz.pid and the
#                                    [WebService] URL_* / CABundle / Ambiente=2 keys of the ini;
#                                    the demo certificate goes to [Certificado] when none is set
#   sefaz-standin.sh stop <pasta>    stops the one started for that folder
#
# VALDORIA_SEFAZ_PORTA=<n> asks for that port instead of a free one (a stand-in that comes back
# after an outage must answer where the running checkout expects it); VALDORIA_SEFAZ_BIN names
# another program with the same command line instead of the Python one in tools/sefaz.
#
# Scripted faults: write lines to <pasta>/sefaz/controle.txt (see tools/sefaz/sefaz.py),
# e.g. "perder:15000" loses the next answer, "http:500 sempre" breaks every request.
# NCMs the stand-in refuses as "NCM inexistente": VALDORIA_SEFAZ_NCM_INEXISTENTE=11111111,22222222
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/standin-comum.sh
standin_argumentos "$@"
dir="$pasta/sefaz"
pid_arquivo="$dir/sefaz.pid"
programa=${VALDORIA_SEFAZ_BIN:-./tools/sefaz/valdoria-sefaz-py}

case "$acao" in
start)
    if standin_rodando "$pid_arquivo"; then
        echo "SEFAZ local já em execução (pid $(cat "$pid_arquivo"))"
        exit 0
    fi
    cert="$pasta/certificado"
    standin_exigir_certificado "$cert"
    mkdir -p "$dir"
    touch "$dir/controle.txt"
    rm -f "$dir/porta"
    ini="$pasta/ValdoriaPDV.ini"
    # The demo A1 when the checkout has no certificate configured.
    if ! grep -qi '^\s*NumSerie\s*=\s*\S' "$ini" 2>/dev/null; then
        {
            echo ""
            echo "[Certificado]"
            echo "NumSerie=$cert/a1-demo.pfx"
            [ -s "$cert/a1-demo.senha" ] && echo "ArquivoSenha=$cert/a1-demo.senha"
        } >> "$ini"
    fi
    # The consumer security code the shop registered with the authority: in the demo, the one its
    # ini was given. Kept in a private file, never on a command line.
    if [ ! -s "$dir/csc.txt" ]; then
        ( umask 077
          awk -F= 'tolower($0) ~ /^\[/ { geral = (tolower($0) ~ /^\[geral\]/) }
                   geral && tolower($1) ~ /^ *tokenid *$/ { id = $2 }
                   geral && tolower($1) ~ /^ *token *$/ { sub(/^[^=]*=/, ""); csc = $0 }
                   END { gsub(/[ \r]/, "", id); gsub(/^ +| +\r?$/, "", csc); if (id != "" && csc != "") print id, csc }' \
              "$ini" > "$dir/csc.txt" )
    fi
    nohup "$programa" --ca "$cert/ca-demo.pem" --ca-chave "$cert/ca-demo.key" --porta "${VALDORIA_SEFAZ_PORTA:-0}" \
        --estado "$dir/estado.json" --controle "$dir/controle.txt" --csc-arquivo "$dir/csc.txt" \
        --ncm-inexistente "${VALDORIA_SEFAZ_NCM_INEXISTENTE:-}" \
        --arquivo-porta "$dir/porta" --gravar-ini "$ini" > "$dir/sefaz.log" 2>&1 &
    echo $! > "$pid_arquivo"
    standin_esperar_porta "$pid_arquivo" "$dir/porta" "$dir/sefaz.log" "A SEFAZ local" || exit 1
    echo "SEFAZ local (homologação) em https://127.0.0.1:$(cat "$dir/porta")/ (pid $(cat "$pid_arquivo"))"
    ;;
stop)
    standin_parar "$pid_arquivo" "$dir/porta"
    ;;
esac
