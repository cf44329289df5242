# Shared by the end-to-end scenarios: the real program on a virtual display with the tax-authority
# stand-in, a step runner that runs the invariant checker after every step, and the cashier's
# moves at the counter. Sourced by the scenario scripts, which are called as
#   <scenario>.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
# A broken invariant or step check is noted and the day goes on, so that one run tells everything
# that is wrong; only a screen that does not answer as expected stops the scenario.
set -uo pipefail
app=$1
admin=$2
sefaz=$3
invariantes=$4
VALDORIA_REDE_PROPRIA=1
# Every sale commits several times: on a tmpfs those writes do not wait for the disk.
[ -z "${VALDORIA_TELA_TMP:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && export VALDORIA_TELA_TMP=/dev/shm
source "$(dirname "${BASH_SOURCE[0]}")/../support/pdv_na_tela.sh"

falhas=()
passo_atual=""

# The checker after a step: violations new at this step are shown with their rows, those already
# shown before only by their first line.
verificar() {
  local saida rc=0
  saida=$("$invariantes" --pasta "$work" --quieto 2>&1) || rc=$?
  touch "$work/.violadas"
  echo "$saida" | awk 'FILENAME != "-" { visto[$0] = 1; next }
    /^VIOLADA / { nova = !($0 in visto); print "    " (nova ? "" : "(persiste) ") $0; next }
    /^    / { if (nova) print "    " $0; next }
    { print "    " $0 }' "$work/.violadas" -
  echo "$saida" | grep '^VIOLADA ' > "$work/.violadas"
  [ $rc -eq 0 ] || falhas+=("$passo_atual: $(echo "$saida" | tail -1)")
  [ -z "${VALDORIA_E2E_JANELAS:-}" ] || xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort | sed 's/^/    janela: /'
}

# A check of this step only: the description, then a command that must succeed.
checar() {
  local descricao=$1
  shift
  if ! "$@"; then
    echo "    FALHOU: $descricao"
    falhas+=("$passo_atual: $descricao")
  fi
}

abortar() {
  echo "ABORTADO em '$passo_atual': $1"
  echo "janelas visíveis:"
  xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort -u | sed 's/^/    /'
  tail -20 "$work/app.log" 2>/dev/null | sed 's/^/    app: /'
  resumo
  exit 1
}

passo() {   # name, function
  passo_atual=$1
  echo "== $1 (${SECONDS}s)"
  "$2" || abortar "o programa não respondeu como esperado"
  verificar
}

resumo() {
  echo "== resumo"
  if [ ${#falhas[@]} -eq 0 ]; then
    echo "todas as invariantes e verificações mantidas em todos os passos"
    return 0
  fi
  printf '  %s\n' "${falhas[@]}"
  return 1
}

# A query's answer as one line: rows joined by "|", blanks squeezed.
valores() { local_sql "$1" | sed -e 's/^ *//' -e 's/ *$//' | tr -s ' ' | paste -sd'|'; }
iguais() { [ "$1" = "$2" ] || { echo "    esperado '$2', veio '$1'"; return 1; }; }
diferentes() { [ "$1" != "$2" ] || { echo "    os dois são '$1'"; return 1; }; }

# ---- The cashier's moves ----------------------------------------------------------------------

# Demo products by barcode (product code, price).
ARROZ=7899912000016      # 1001, 27,90
FEIJAO=7899912000023     # 1002, 8,49
ACUCAR=7899912000030     # 1003, 22,90
OLEO=7899912000054       # 1005, 7,49
LEITE=7899912000061      # 1006, 5,29
MACARRAO=7899912000078   # 1007, 4,99
FARINHA=7899912000085    # 1008, 5,49
SAL=7899912000092        # 1009, 2,99
BISCOITO=7899912000108   # 1010, 5,99
MOLHO=7899912000115      # 1011, 3,49

vendas() { focus "ValdoriaPDV - Vendas"; }

# Message boxes without a caption carry the program's name, like the main window; the main window
# is the one on display when the sales screen comes up, any other is a box.
principal_id=""
tela_de_vendas() {
  wait_window "ValdoriaPDV - Vendas" || return 1
  principal_id=$(xdotool search --onlyvisible --name '^Valdoria - PDV$' 2>/dev/null | head -1)
}
caixas() { xdotool search --onlyvisible --name '^Valdoria - PDV$' 2>/dev/null | grep -vx "${principal_id:-none}" || true; }
# A box the step did not expect is the program telling of a failure: it is noted, answered with
# Enter, and the day goes on.
dispensar_caixas() {
  local id
  for id in $(caixas); do
    echo "    FALHOU: caixa de mensagem inesperada, fechada com Enter"
    falhas+=("$passo_atual: caixa de mensagem inesperada")
    xdotool windowfocus --sync "$id" 2>/dev/null
    keys Return
  done
}

# Items by barcode ("3*barcode" for three), each waited for in CUPOM_ITEM_TEMP; an item that
# never arrives there is a fault of the program, noted, and the sale goes on.
registrar() {
  local c antes
  for c in "$@"; do
    antes=$(contar cupom_item_temp)
    typed "$c"
    keys Return
    if ! esperar_sql "select count(*) from cupom_item_temp;" "$((antes + 1))" 3 >/dev/null; then
      echo "    FALHOU: o item $c não chegou a CUPOM_ITEM_TEMP"
      falhas+=("$passo_atual: o item $c não chegou a CUPOM_ITEM_TEMP")
      dispensar_caixas
      vendas
    fi
  done
}

# The closing panel (F3) paid with one row: the first form (DINHEIRO) for the amount typed, or
# for the amount due when none is typed.
pagar_dinheiro() {
  vendas
  keys F3
  sleep 0.4
  keys Return            # no discount: on to the first form
  keys Return            # DINHEIRO: on to its amount
  [ -n "${1:-}" ] && typed "$1"
  keys Return            # amount: on to "Confirmar"
  keys Return            # "Confirmar"
}

# The dialogs of the finish: the consumer (none given) and the choice, Return for the NFC-e or F2
# for a receipt only; then waits until the sale is recorded, the counter free and one more
# receipt printed.
finalizar() {   # Return|F2, receipts printed before
  local cupons
  cupons=$(contar cupom)
  dialogos_do_fim "$1" || return 1
  esperar_sql "select count(*) from cupom;" "$((cupons + 1))" 30 || return 1
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  esperar_impresso "$2"
}

dialogos_do_fim() {   # Return|F2
  wait_window "^CONSUMIDOR$" || return 1
  sleep 0.3
  keys Return; keys Return; keys Return
  wait_window "^Finalizar Venda$" || return 1
  sleep 0.3
  keys "$1"
}

# Until a box without a caption shows up; it is then answered with Return (Yes, or OK).
responder_caixa() {   # seconds
  local id
  for _ in $(seq 1 $((${1:-20} * 5))); do
    id=$(caixas | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      keys Return
      return 0
    fi
    sleep 0.2
  done
  echo "nenhuma caixa de mensagem apareceu"
  return 1
}

# The password panel that F4 and F5 open, answered with the supervisor's password.
senha_cancelamento() {
  sleep 0.4
  typed 9999
  keys Return
}

# Items of the last recorded sale, live ones, as "product x quantity" lines.
itens_do_ultimo_cupom() {
  local_sql "select i.cod_produto, cast(i.qtde as integer) from cupom_item i
             where i.cancelado = 0 and i.cod_cupom = (select first 1 codigo from cupom
               where codigo not containing 'CANC' order by data desc, hora desc, codigo desc)
             order by i.item;" | awk '{print $1 "x" $2}' | tr '\n' ' '
}

# ---- The cash day ------------------------------------------------------------------------------

# Login, and the day opened without a supply.
abertura() {
  iniciar_pdv
  wait_window "Aviso" || return 1           # the day is closed: open it
  keys Return
  wait_window "Abertura de Caixa" || return 1
  sleep 0.5
  keys Return
  wait_window "Aviso" || return 1           # "Deseja lançar algum suprimento?": not now
  keys Escape
  tela_de_vendas || return 1
  esperar_sql "select caixa_situacao from config;" "ABERTO" 10
}

# The period report, from the closing dialog, left open for the closing that follows.
relatorio() {
  local antes
  antes=$(impressos)
  vendas
  keys ctrl+f
  wait_window "Caixa - Fechamento" || return 1
  sleep 0.5
  keys alt+r
  wait_window "Caixa - Impressão" || return 1
  sleep 0.4
  keys alt+a Return       # "Atual", then the default "Imprimir "
  esperar_impresso "$antes" || return 1
  keys Escape
  sleep 0.3
}

# The closing summary printed and checked while the day is open, then the day closed with the
# supervisor; the program ends.
fechamento() {
  local antes
  antes=$(impressos)
  focus "Caixa - Fechamento"
  keys alt+i
  esperar_impresso "$antes" || return 1
  local passo=$passo_atual
  passo_atual="$passo: resumo impresso"
  verificar                                  # the summary, while the day is still open
  passo_atual=$passo
  focus "Caixa - Fechamento"
  keys alt+f
  wait_window "Supervisor" || return 1
  sleep 0.4
  typed 9999; keys Return
  # The demo back office has open tables: the closing prints their report, which must not be
  # taken for an NFC-e cancellation receipt.
  for _ in $(seq 1 50); do
    if xdotool search --onlyvisible --name '^Impressão$' >/dev/null 2>&1; then
      echo "    FALHOU: o relatório de mesas do fechamento pergunta se imprime o \"CANCELAMENTO DE NFC-e\""
      falhas+=("$passo_atual: o relatório de mesas do fechamento é tratado como cancelamento de NFC-e")
      focus '^Impressão$'
      keys Return
    fi
    xdotool search --onlyvisible --name '^Aviso$' >/dev/null 2>&1 && break
    sleep 0.2
  done
  wait_window "^Aviso$" || return 1          # "Procedimento de fechamento concluído..."
  keys Return
  for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$app_pid" 2>/dev/null && return 1
  app_pid=""
  checar "dia fechado" iguais "$(local_sql "select caixa_situacao from config;" | tr -d ' ')" "FECHADO"
}

# ---- A second checkout on the same back office ---------------------------------------------------

# Its own folder ($work2) and checkout database, the first checkout's back-office database and
# Firebird configuration, and its own identity ([PDV] Caixa). Its windows carry the same titles as
# the first one's: find them by process (app2_pid).
app2_pid=""
work2=""
preparar_segundo_caixa() {   # identity
  work2="$work/caixa2"
  mkdir -p "$work2"
  "$admin" create-local "$work2/DATPDV.FDB" --demo >/dev/null
  cat > "$work2/ValdoriaPDV.ini" <<INI
[Banco]
local=$work2/DATPDV.FDB
servidor=$work/BASE.FDB
[Geral]
Serie=1
NumeroNaoFiscal=1
Impressora=$work2/recibo.pdf
[WebService]
Ambiente=2
[PDV]
Caixa=$1
INI
}
iniciar_segundo_pdv() {
  "$app" --pasta "$work2" >>"$work2/app.log" 2>&1 &
  app2_pid=$!
}
