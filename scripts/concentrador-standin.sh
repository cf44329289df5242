#!/usr/bin/env bash
# Starts or stops the pump-controller stand-in (tools/concentrador) for a data folder, on a
# pseudo-terminal whose device the checkout opens.
#
#   concentrador-standin.sh start <pasta>   starts it (once) when the folder's ValdoriaPDV.ini has
#                                           [Concentrador] Simulador=1; the device is
#                                           <pasta>/concentrador/porta.tty, written as
#                                           [Concentrador] Dispositivo when none is set
#   concentrador-standin.sh stop <pasta>    stops the one started for that folder
#
# VALDORIA_POSTO=1 with "start" first makes the folder a fuel station: Simulador=1 in the ini, and
# in its checkout database the line of business 4 with the controller in use.
#
# Fuellings and faults for the demo: append JSON lines to <pasta>/concentrador/controle.jsonl, e.g.
#   {"acao": "abastecer", "bico": "01", "volume": "20.000"}
# (see tools/concentrador/concentrador.py for the faults). Its ledger is ledger.jsonl beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
acao=${1:-}
pasta=${2:-}
if [ -z "$acao" ] || [ -z "$pasta" ]; then
    echo "uso: $0 start|stop <pasta>" >&2
    exit 2
fi
pasta=$(cd "$pasta" && pwd)
dir="$pasta/concentrador"
pid_arquivo="$dir/concentrador.pid"
ini="$pasta/ValdoriaPDV.ini"

rodando() {
    [ -s "$pid_arquivo" ] && kill -0 "$(cat "$pid_arquivo")" 2>/dev/null
}
ligado() {
    awk -F= 'tolower($0) ~ /^\[/ { sec = (tolower($0) ~ /^\[concentrador\]/) }
             sec && tolower($1) ~ /^ *simulador *$/ { gsub(/[ \r]/, "", $2); if ($2 == "1") ok = 1 }
             END { exit ok ? 0 : 1 }' "$ini" 2>/dev/null
}

case "$acao" in
start)
    mkdir -p "$dir"
    if [ "${VALDORIA_POSTO:-}" = "1" ] && ! ligado; then
        printf '\n[Concentrador]\nSimulador=1\nDispositivo=%s\n' "$dir/porta.tty" >> "$ini"
        FIREBIRD="$pasta/firebird" isql-fb -q -user SYSDBA "$pasta/DATPDV.FDB" <<'SQL' >/dev/null
update config_pdv set ramo_atividade = 4, posto_qtde_casas_decimais = 3;
update posto_config set usaconcentrador = 'S', porta = 1;
commit;
SQL
    fi
    ligado || exit 0
    if rodando; then
        echo "Concentrador simulado já em execução (pid $(cat "$pid_arquivo"))"
        exit 0
    fi
    if [ ! -s "$dir/config.json" ]; then
        # The demo station's four nozzles with their last final readings.
        cat > "$dir/config.json" <<'JSON'
{"casas_volume": 3, "bicos": [
  {"bico": "01", "posicao": 1, "preco": "6.190", "encerrante": "125480.50"},
  {"bico": "02", "posicao": 2, "preco": "5.490", "encerrante": "84210.25"},
  {"bico": "03", "posicao": 3, "preco": "4.190", "encerrante": "230115.00"},
  {"bico": "04", "posicao": 4, "preco": "6.090", "encerrante": "51200.75"}]}
JSON
    fi
    nohup python3 tools/concentrador/concentrador.py --porta "$dir/porta.tty" --pasta "$dir" \
        --config "$dir/config.json" > "$dir/concentrador.log" 2>&1 &
    echo $! > "$pid_arquivo"
    for _ in $(seq 1 50); do [ -e "$dir/porta.tty" ] && break; sleep 0.1; done
    echo "Concentrador simulado em $dir/porta.tty (pid $(cat "$pid_arquivo"))"
    ;;
stop)
    if rodando; then
        kill "$(cat "$pid_arquivo")"
    fi
    rm -f "$pid_arquivo"
    ;;
*)
    echo "uso: $0 start|stop <pasta>" >&2
    exit 2
    ;;
esac
