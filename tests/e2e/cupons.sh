#!/usr/bin/env bash
# The day's coupons through the real program: a sale issued as NFC-e, then "Cupons" (Ctrl+N)
# lists it; its view is reprinted (the PDF carries the DANFE lines) and it is cancelled there with
# F4 and the cancellation password: the NFCE row, the coupon rows and the stand-in's ledger agree.
# Then the price consultation (F6) reads a barcode and leaves the counter as it was.
#   cupons.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
export TZ=America/Sao_Paulo
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 420

situacao() { local_sql "select nfe_situacao from nfce;" | tr -d ' '; }
ultimo_pdf() { ls -t "$work"/recibo*.pdf 2>/dev/null | head -1; }

venda_nfce() {
  local antes
  antes=$(impressos)
  vendas
  registrar $ARROZ $FEIJAO || return 1
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "NFC-e autorizada" iguais "$(situacao)" "6"
}

# Ctrl+N: today's coupons; F2 shows the coupon, F2 there reprints it.
reimpressao() {
  local antes texto
  antes=$(impressos)
  vendas
  keys ctrl+n
  wait_window "^Cupons Fiscais$" || return 1
  sleep 0.5
  keys F2
  wait_window "^Cupom Fiscal - Visualização$" || return 1
  sleep 0.5
  keys F2
  esperar_impresso "$antes" || return 1
  texto=$(pdftotext -layout "$(ultimo_pdf)" - | tr -s ' ')
  checar "a reimpressão é o DANFE da venda" grep -qF "DANFE NFC-e - Documento Auxiliar" <<<"$texto"
  checar "com o operador da venda" grep -qF "CAIXA........: 01 OPERADOR DEMO" <<<"$texto"
  checar "com os itens" grep -qF "ARROZ BRANCO TIPO 1 5KG" <<<"$texto"
  checar "e a chave de acesso" grep -qF "CHAVE DE ACESSO" <<<"$texto"
  focus "^Cupom Fiscal - Visualização$"
  keys Escape
  wait_window "^Cupons Fiscais$" || return 1
}

# F4 on the listed coupon: password, justification, the cancellation receipt, the notice.
cancelamento() {
  local codigo
  codigo=$(local_sql "select codigo from cupom;" | tr -d ' ')
  focus "^Cupons Fiscais$"
  keys F4
  wait_window "^Cancelar Cupom$" || return 1
  senha_cancelamento
  wait_window "Evento de Cancelamento de NFC-e" || return 1
  sleep 0.3
  keys Return             # the proposed justification
  wait_window "Impressão" || return 1
  keys Return             # print the cancellation receipt
  wait_window "^Atenção \(Cancelamento NFC-e\)$" || return 1
  sleep 0.3
  keys Return
  checar "NFC-e cancelada" esperar_sql "select nfe_situacao from nfce;" "8" 15
  checar "o cupom cancelado e marcado para o retaguarda" iguais \
    "$(valores "select cancelado || '|' || ex from cupom where codigo = '$codigo';")" "1|2"
  checar "nenhum item válido ficou" iguais "$(local_sql "select count(*) from cupom_item where cancelado = 0;" | tr -d ' ')" "0"
  checar "a autoridade registrou o cancelamento" grep -q '"situacao": "cancelada"' "$work/sefaz/estado.json"
  focus "^Cupons Fiscais$"
  keys Escape
}

# F6 on a barcode: the consultation window, closed with Esc; nothing enters the coupon.
consulta_preco() {
  vendas
  keys F6
  wait_window "^Consulta de produto$" || return 1
  sleep 0.4
  typed $ACUCAR
  keys Return
  sleep 0.5
  keys F2                 # the stock window
  wait_window "^Estoque$" || return 1
  sleep 0.3
  keys Escape
  focus "^Consulta de produto$"
  keys Escape
  checar "a consulta não abre cupom" iguais "$(contar cupom_item_temp)" "0"
}

passo "abertura do caixa" abertura
passo "venda com NFC-e" venda_nfce
passo "Ctrl+N: visualização e reimpressão" reimpressao
passo "F4 na lista: cancelamento" cancelamento
passo "F6: consulta de preço" consulta_preco
resumo
