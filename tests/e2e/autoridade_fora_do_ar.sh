#!/usr/bin/env bash
# The same day with the tax authority out of reach, through the real program, with the records
# checked after every step: a sale authorised; then the authority refuses every request (scripted
# fault) and the sale stays open; then it does not answer at all and the cashier finishes the sale
# in offline contingency (tpEmis 9, NFE_SITUACAO 3), and the next sale goes offline as well; the authority
# comes back and the pending documents are transmitted (Ctrl+E, or the contingency supervision on
# its own); the period report and the closing.
#   autoridade_fora_do_ar.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 290

pendentes() { local_sql "select count(*) from nfce where nfe_situacao = 3;" | tr -d ' '; }
# Documents in the stand-in's ledger: one "chave" line each in its state file.
notas_na_autoridade() { grep -c '"chave"' "$work/sefaz/estado.json" 2>/dev/null || true; }

venda_autorizada() {
  local antes
  antes=$(impressos)
  vendas
  registrar $ARROZ || return 1
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "NFC-e autorizada" iguais "$(valores "select nfe_situacao, forma_emissao from nfce;")" "6 N"
}

# Every request refused with HTTP 503: the program says so and the sale stays open.
autoridade_recusa() {
  echo "http:503 sempre" > "$work/sefaz/controle.txt"
  vendas
  registrar $FEIJAO || return 1
  pagar_dinheiro
  dialogos_do_fim Return || return 1
  wait_window "^Envio NFC-e$" || return 1    # "Houve um problema ao enviar a NFC-e!..."
  keys Return
  checar "a venda recusada continua aberta" iguais "$(contar cupom_temp)" "1"
  checar "nada gravado da venda recusada" iguais "$(contar cupom)" "1"
  checar "nenhuma NFC-e nova" iguais "$(contar nfce)" "1"
}

# The authority does not answer at all: the cashier accepts the offline contingency.
autoridade_calada() {
  local antes
  antes=$(impressos)
  sefaz_parar
  : > "$work/sefaz/controle.txt"
  vendas
  keys Return             # "Confirmar" again
  dialogos_do_fim Return || return 1
  responder_caixa 20 || return 1   # "Deseja finalizar a NFC-e em modo contingência?": Yes
  esperar_sql "select count(*) from cupom_temp;" "0" 20 || return 1
  esperar_impresso "$antes" || return 1
  # The document refused with HTTP 503 before may have reached the authority: it stays in doubt
  # (4) and the contingency one takes the next number.
  checar "NFC-e em contingência, aguardando envio" iguais \
    "$(valores "select nfe_situacao, forma_emissao from nfce order by codigo;")" "6 N|4 N|3 N"
}

# While the authority stays silent, the next sale goes offline from the start.
contingencia_seguinte() {
  local antes
  antes=$(impressos)
  vendas
  registrar $OLEO "2*$MACARRAO" || return 1
  pagar_dinheiro "20,00"
  finalizar Return "$antes" || return 1
  checar "segunda NFC-e em contingência" iguais "$(pendentes)" "2"
  checar "a autoridade só conhece a primeira NFC-e" iguais "$(notas_na_autoridade)" "1"
}

# The authority comes back. Ctrl+E sends the pending documents; failing that, the contingency
# supervision (every 11 s) must send them by itself; failing that too, the scenario restarts the
# program, whose first supervision step finds them, so that the rest of the day can be checked.
autoridade_volta() {
  sefaz_iniciar
  vendas
  keys ctrl+e
  if ! esperar_sql "select count(*) from nfce where nfe_situacao = 3;" "0" 4 >/dev/null; then
    echo "    FALHOU: Ctrl+E não enviou as NFC-e pendentes"
    falhas+=("$passo_atual: Ctrl+E não envia as NFC-e pendentes")
    if ! esperar_sql "select count(*) from nfce where nfe_situacao = 3;" "0" 13 >/dev/null; then
      echo "    FALHOU: a supervisão da contingência não enviou as pendentes em 13 s"
      falhas+=("$passo_atual: com o programa aberto, as NFC-e pendentes não são enviadas sozinhas")
      kill "$app_pid"
      wait "$app_pid" 2>/dev/null
      app_pid=""
      iniciar_pdv
      tela_de_vendas || return 1
      checar "as pendentes são enviadas quando o programa recomeça" \
        esperar_sql "select count(*) from nfce where nfe_situacao = 3;" "0" 15
    fi
  fi
  checar "as três NFC-e autorizadas pela autoridade" iguais "$(notas_na_autoridade)" "3"
  # The document refused with HTTP 503 may have reached the authority: it was replaced by the
  # contingency one and, the authority not knowing it, its number is voided.
  checar "a NFC-e sem resposta conclusiva resolvida" esperar_sql "select count(*) from nfce where nfe_situacao = 4;" "0" 15
  checar "seu número inutilizado na autoridade" iguais "$(grep -c '"12345678000195-1-2"' "$work/sefaz/estado.json")" "1"
}

passo "abertura do caixa" abertura
passo "venda com NFC-e autorizada" venda_autorizada
passo "autoridade recusa (HTTP 503): a venda fica aberta" autoridade_recusa
passo "autoridade não responde: NFC-e em contingência" autoridade_calada
passo "autoridade ainda calada: a venda seguinte vai direto à contingência" contingencia_seguinte
passo "autoridade volta: pendentes transmitidas" autoridade_volta
passo "relatório do período" relatorio
passo "fechamento do caixa" fechamento
resumo
