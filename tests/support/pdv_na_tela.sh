# Shared by the tests that drive the real program on a virtual X display: a fresh checkout folder
# with demo databases, the display, SQL probes and synthetic keys. Source it after setting
#   app=<valdoria-pdv> admin=<valdoria-pdv-admin>
# then call preparar_checkout and abrir_tela <first display number>.

work=$(mktemp -d /tmp/valdoria-tela-XXXXXX)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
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
  local display=""
  for n in $(seq "$1" $(($1 + 59))); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=$display
  unset QT_QPA_PLATFORM
  for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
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
