# Shared by the tests that drive the real program on a virtual X display: a fresh checkout folder
# with demo databases, the display, SQL probes and synthetic keys. Source it after setting
#   app=<valdoria-pdv> admin=<valdoria-pdv-admin>
# then call preparar_checkout and abrir_tela <first display number>.
# Scenarios that issue NFC-e also set sefaz=<tax-authority stand-in> and VALDORIA_REDE_PROPRIA=1
# before sourcing, and call preparar_nfce after preparar_checkout (see below).

# The checkout decides "online or contingency" by probing the internet (a TCP connection to
# 1.1.1.1:443, or the system's network state). With VALDORIA_REDE_PROPRIA=1 the calling script
# runs again in a network namespace of its own, where that address is a local listener: the
# scenario, not the machine's connection, decides whether the checkout is online.
if [ -n "${VALDORIA_REDE_PROPRIA:-}" ] && [ -z "${VALDORIA_NA_REDE:-}" ]; then
  for opcao in -n -rn; do
    if unshare $opcao true 2>/dev/null; then
      VALDORIA_NA_REDE=1 exec unshare $opcao bash "$0" "$@"
    fi
  done
  echo "aviso: sem namespace de rede próprio (unshare); o estado online depende da máquina" >&2
fi
internet_pid=""
if [ -n "${VALDORIA_NA_REDE:-}" ]; then
  ip link set lo up
  ip addr add 1.1.1.1/32 dev lo
  ip route add default dev lo
  socat TCP-LISTEN:443,bind=1.1.1.1,fork,reuseaddr SYSTEM:true >/dev/null 2>&1 &
  internet_pid=$!
fi

# VALDORIA_TELA_TMP puts the folder elsewhere, e.g. on a tmpfs where the database's forced writes
# cost nothing.
work=$(mktemp -d "${VALDORIA_TELA_TMP:-/tmp}/valdoria-tela-XXXXXX")
xvfb_pid=""
app_pid=""
sefaz_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
  [ -n "${app2_pid:-}" ] && kill -9 "$app2_pid" 2>/dev/null || true
  [ -n "$sefaz_pid" ] && kill "$sefaz_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$internet_pid" ] && kill "$internet_pid" 2>/dev/null || true
  if [ -n "${VALDORIA_GUARDAR:-}" ]; then
    echo "pasta do teste guardada em $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

preparar_checkout() {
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
}

abrir_tela() {   # a free display number from $1 on
  # A display that another server holds, or one that does not come up in time on a busy
  # machine, is given up for the next number.
  local n
  for n in $(seq "$1" $(($1 + 59))); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    # -noreset: when its last client leaves (the program killed and started again) the server
    # would reset, and a client connecting meanwhile is refused.
    Xvfb ":$n" -screen 0 1280x800x24 -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    unset QT_QPA_PLATFORM
    for _ in $(seq 1 300); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  echo "no virtual display could be started"
  return 1
}

sql() { echo "$2" | isql-fb -q -user SYSDBA "$1" | awk 'NF' | tail -n +3; }
local_sql() { sql "$work/DATPDV.FDB" "$1"; }
server_sql() { sql "$work/BASE.FDB" "$1"; }
wait_window() {   # until a window with this title exists
  for _ in $(seq 1 100); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "no window '$1'"; xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort -u
  [ -n "${VALDORIA_SCREENSHOT:-}" ] && import -window root "$VALDORIA_SCREENSHOT"
  return 1
}
keys() { xdotool key --delay 30 "$@"; sleep 0.3; }
typed() { xdotool type --delay 20 "$1"; }
fail() { echo "$1"; exit 1; }
# Without a window manager the keyboard focus is not handed back when a dialog closes.
focus() { xdotool search --onlyvisible --name "$1" windowfocus --sync >/dev/null 2>&1 || true; sleep 0.3; }

# ---- NFC-e, the tax-authority stand-in and the cashier's moves ---------------------------------

fonte=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Numbering, printer, CSC and the demo certificate for NFC-e issue, and the stand-in of the tax
# authority (homologation) answering on a loopback port. Faults are scripted by writing lines to
# $work/sefaz/controle.txt (see tools/sefaz/autoridade.cpp).
preparar_nfce() {
  cat > "$work/ValdoriaPDV.ini" <<INI
[Banco]
local=$work/DATPDV.FDB
servidor=$work/BASE.FDB
[Geral]
Serie=1
NumeroFiscal=1
NumeroNaoFiscal=1
Impressora=$work/recibo.pdf
PathSalvar=$work/nfce
TokenID=1
Token=CSC-DE-DEMONSTRACAO-0001
[WebService]
UF=RS
Ambiente=2
TimeOut=3000
INI
  "$fonte/scripts/demo-cert.sh" "$work/certificado" "$(cat "$fonte/db/demo/demo_cnpj.txt")" >/dev/null
  sefaz_iniciar
}

# Starts the stand-in; after the first start it comes back on the same port, since the running
# checkout keeps the addresses it read from the ini.
sefaz_iniciar() {
  VALDORIA_SEFAZ_BIN=$sefaz VALDORIA_SEFAZ_PORTA=${sefaz_porta:-0} "$fonte/scripts/sefaz-standin.sh" start "$work" >/dev/null
  sefaz_pid=$(cat "$work/sefaz/sefaz.pid")
  sefaz_porta=$(cat "$work/sefaz/porta")
}
sefaz_parar() {
  "$fonte/scripts/sefaz-standin.sh" stop "$work" >/dev/null
  [ -n "$sefaz_pid" ] && while kill -0 "$sefaz_pid" 2>/dev/null; do sleep 0.1; done
  sefaz_pid=""
}

# The program started with this folder, and the demo operator logged in.
iniciar_pdv() {
  "$app" --pasta "$work" >>"$work/app.log" 2>&1 &
  app_pid=$!
  wait_window "Valdoria - PDV"
  sleep 1.5
  typed 1; keys Return; typed 1234; keys Return
  sleep 1
}
matar_pdv() {
  kill -9 "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

# Waits until a query answers the expected text (blanks ignored); prints what it saw last.
esperar_sql() {   # query expected [seconds]
  local visto="" fim=$((SECONDS + ${3:-20}))
  while :; do
    visto=$(local_sql "$1" | tr -d ' \n')
    [ "$visto" = "$2" ] && return 0
    [ $SECONDS -lt $fim ] || break
    sleep 0.2
  done
  echo "esperava '$2' de: $1 (veio '$visto')"
  return 1
}
contar() { local_sql "select count(*) from $1;" | tr -d ' '; }

# Until one more receipt has been printed than the $1 counted before.
impressos() { ls "$work"/recibo*.pdf 2>/dev/null | wc -l; }
esperar_impresso() {
  for _ in $(seq 1 100); do [ "$(impressos)" -gt "$1" ] && { sleep 0.3; return 0; }; sleep 0.2; done
  echo "nada impresso depois de $1 recibo(s)"; return 1
}
