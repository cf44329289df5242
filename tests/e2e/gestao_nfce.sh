#!/usr/bin/env bash
# The NFC-e management screen through the real program: a sale issued while the authority is out
# of reach waits in contingency; the authority comes back and the status label, clicked, opens the
# screen, which sends the waiting document at once; the document is consulted there (Ctrl+F2);
# then it is cancelled from the counter. The records are checked after every step: the NFCE row,
# the XML file on disk and the stand-in's ledger.
#   gestao_nfce.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
# The program keeps the state's legal time in its records; its "today" is the machine's clock.
export TZ=America/Sao_Paulo
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 350

notas_na_autoridade() { grep -c '"chave"' "$work/sefaz/estado.json" 2>/dev/null || true; }
situacao() { local_sql "select nfe_situacao from nfce;" | tr -d ' '; }
arquivo_xml() { local_sql "select nfe_xml from nfce;" | sed -e 's/^ *//' -e 's/ *$//'; }
gerencia() { wait_window "Notas Fiscais Eletrônicas - NFC-e | Relação"; }
# The screen's questions and answers carry the caption "Atenção": each one answered with Return.
atencao() {   # seconds
  local id
  for _ in $(seq 1 $((${1:-10} * 5))); do
    id=$(xdotool search --onlyvisible --name "^(Atenção|ATENÇÃO)$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      keys Return
      sleep 0.3
      return 0
    fi
    sleep 0.2
  done
  echo "nenhuma caixa \"Atenção\" apareceu"
  return 1
}

# The pending documents are sent by this screen in this scenario, not by the supervision.
local_sql "update config_pdv set enviar_auto_nfce = 0;" >/dev/null

# The authority does not answer: the cashier accepts the offline contingency.
venda_em_contingencia() {
  local antes
  antes=$(impressos)
  sefaz_parar
  vendas
  registrar $ARROZ || return 1
  pagar_dinheiro
  dialogos_do_fim Return || return 1
  responder_caixa 20 || return 1   # "Deseja finalizar a NFC-e em modo contingência?": Yes
  esperar_sql "select count(*) from cupom_temp;" "0" 20 || return 1
  esperar_impresso "$antes" || return 1
  checar "NFC-e em contingência, aguardando envio" iguais "$(situacao)" "3"
  checar "o XML assinado está no disco" grep -q "<tpEmis>9</tpEmis>" "$(arquivo_xml)"
}

# The authority is back; the label tells of the waiting document and its click opens the screen,
# which sends it at once (two confirmations, then the counts).
label_envia_pendentes() {
  sefaz_iniciar
  vendas
  esperar_sql "select count(*) from nfce where nfe_situacao = 3;" "1" 2 >/dev/null
  # The label is found on the display (its place depends on the texts beside it) and clicked
  # until it reads "ONLINE - NFC-e PENDENTES DE ENVIO" (a click on "ONLINE" explains the mode).
  local ponto
  for _ in $(seq 1 20); do
    ponto=$(python3 "$(dirname "$0")/ponto_do_status.py")
    [ -n "$ponto" ] && xdotool mousemove $ponto click 1
    sleep 1
    xdotool search --onlyvisible --name "Notas Fiscais Eletrônicas - NFC-e | Relação" >/dev/null 2>&1 && break
    xdotool search --onlyvisible --name "^Modo Online$" >/dev/null 2>&1 && keys Return
    sleep 1
  done
  gerencia || return 1
  atencao 10 || return 1   # "Esta rotina tem a função de fazer o envio ...": Yes
  atencao 10 || return 1   # "Foram encontradas 1 NFC-e ...": Yes
  atencao 30 || return 1   # "Procedimento concluído ...": OK
  checar "NFC-e autorizada" esperar_sql "select nfe_situacao from nfce;" "6" 10
  checar "protocolo gravado" iguais "$(local_sql "select char_length(trim(protocolo_nfce)) from nfce;" | tr -d ' ')" "15"
  checar "o arquivo é o nfeProc" grep -q "<nfeProc" "$(arquivo_xml)"
  checar "a autoridade recebeu a NFC-e uma vez" iguais "$(notas_na_autoridade)" "1"
  focus "Notas Fiscais Eletrônicas - NFC-e | Relação"
  keys Escape
}

# Ctrl+F2 opens the screen on today's documents; F5 consults the selected one.
consulta() {
  local antes
  antes=$(local_sql "select nfe_situacao, protocolo_nfce, nfe_xml from nfce;")
  vendas
  keys ctrl+F2
  gerencia || return 1
  sleep 0.5
  keys F5
  atencao 20 || return 1   # the authority's answer: already authorised
  checar "a consulta não muda o registro" iguais "$(local_sql "select nfe_situacao, protocolo_nfce, nfe_xml from nfce;")" "$antes"
  focus "Notas Fiscais Eletrônicas - NFC-e | Relação"
  keys Escape
}

# F4 with the counter free cancels the latest sale: the document sent from the screen.
cancelamento() {
  local antes
  antes=$(impressos)
  vendas
  keys F4
  senha_cancelamento
  wait_window "Evento de Cancelamento de NFC-e" || return 1
  sleep 0.3
  keys Return             # the proposed justification
  wait_window "Impressão" || return 1
  keys Return             # print the cancellation receipt
  checar "NFC-e cancelada" esperar_sql "select nfe_situacao from nfce;" "8" 15
  checar "protocolo do cancelamento gravado" iguais \
    "$(local_sql "select char_length(trim(nfe_canc_protocolo)) from nfce;" | tr -d ' ')" "15"
  checar "a autoridade registrou o cancelamento" grep -q '"situacao": "cancelada"' "$work/sefaz/estado.json"
}

passo "abertura do caixa" abertura
passo "venda em contingência com a autoridade fora do ar" venda_em_contingencia
passo "o status abre a gerência, que envia a pendente" label_envia_pendentes
passo "Ctrl+F2: consulta da NFC-e" consulta
passo "cancelamento da NFC-e enviada" cancelamento
resumo
