# Shared by the scripts that start a local stand-in for a data folder (sourced, not run):
#   standin_argumentos "$@"               sets acao/pasta from "start|stop <pasta>" or exits with the usage
#   standin_rodando <pidfile>             true while the process of that pid file is alive
#   standin_esperar_porta <pidfile> <portfile> <log> <nome>
#                                         waits for the started process to write its port; on its
#                                         death shows its log and fails
#   standin_parar <pidfile> <portfile>    stops it and forgets its pid and port
standin_argumentos() {
    acao=${1:-}
    pasta=${2:-}
    if [ -z "$acao" ] || [ -z "$pasta" ] || { [ "$acao" != start ] && [ "$acao" != stop ]; }; then
        echo "uso: $0 start|stop <pasta>" >&2
        exit 2
    fi
    pasta=$(cd "$pasta" && pwd)
}

standin_rodando() {
    [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null
}

standin_esperar_porta() {
    local pid_arquivo=$1 porta=$2 log=$3 nome=$4
    for _ in $(seq 1 100); do
        [ -s "$porta" ] && return 0
        if ! kill -0 "$(cat "$pid_arquivo")" 2>/dev/null; then
            echo "$nome não iniciou:" >&2
            cat "$log" >&2
            rm -f "$pid_arquivo"
            return 1
        fi
        sleep 0.1
    done
    echo "$nome não informou sua porta a tempo" >&2
    return 1
}

standin_parar() {
    if standin_rodando "$1"; then
        kill "$(cat "$1")"
    fi
    rm -f "$1" "$2"
}

standin_exigir_certificado() {
    if [ ! -s "$1/ca-demo.pem" ] || [ ! -s "$1/ca-demo.key" ]; then
        echo "Certificado de demonstração ausente em $1 (rode scripts/demo-env.sh)" >&2
        exit 1
    fi
}
