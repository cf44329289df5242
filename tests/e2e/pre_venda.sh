#!/usr/bin/env bash
# A pre-sale of the back office sold at the counter through the real program: F9 lists it, F2
# concludes it, its lines come into the open coupon as the seller priced them, the closing panel
# opens with its discount, and the recorded sale closes the pre-sale on the server and releases
# the checkout's claim on it.
#   pre_venda.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 470

# Pre-sale 0000000101 of customer 000002: 1 x ARROZ 27,90 and 3 x FEIJAO 8,49 with 1,47 off the
# line (0,49 a unit), 5,00 off the whole; the products under the checkout's own codes.
server_sql "update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001001', 'ARROZ BRANCO TIPO 1 5KG', 'UN', '$ARROZ', '020', 7) matching (CODIGO);
update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001002', 'FEIJAO', 'UN', '$FEIJAO', '020', 7) matching (CODIGO);
insert into C000074 (CODIGO, DATA, CODCLIENTE, CODVENDEDOR, CODCAIXA, SUBTOTAL, DESCONTO, ACRESCIMO, TOTAL, TIPO, SITUACAO)
  values ('0000000101', CURRENT_DATE, '000002', '000001', '000099', 52.90, 5.00, 0, 47.90, 1, 1);
insert into C000075 (CODIGO, CODNOTA, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, DESCONTO, ACRESCIMO, TOTAL, UNIDADE, CODCLIENTE, CODVENDEDOR, MOVIMENTO, DATA, CODGRADE)
  values ('0000000101', '0000000101', '0000000101', '001001', 1, 27.90, 0, 0, 27.90, 'UN', '000002', '000001', 2, CURRENT_DATE, '');
insert into C000075 (CODIGO, CODNOTA, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, DESCONTO, ACRESCIMO, TOTAL, UNIDADE, CODCLIENTE, CODVENDEDOR, MOVIMENTO, DATA, CODGRADE)
  values ('0000000102', '0000000101', '0000000101', '001002', 3, 8.49, 1.47, 0, 24.00, 'UN', '000002', '000001', 2, CURRENT_DATE, '');
commit;" >/dev/null
local_sql "update config_pdv set imprimir_carne = 1, imprimir_comprovante_credi = 1; commit;" >/dev/null

# The text of every receipt printed so far.
impresso() { for f in "$work"/recibo*.pdf; do pdftotext -layout "$f" - 2>/dev/null; done; }

# Boxes titled "Atenção" (overdue instalments, the confirmation) answered "Sim" until none is left.
sim_enquanto_atencao() {
  local id
  for _ in $(seq 1 3); do
    sleep 0.6
    id=$(xdotool search --onlyvisible --name '^Atenção$' 2>/dev/null | head -1)
    [ -z "$id" ] && return 0
    xdotool windowfocus --sync "$id" 2>/dev/null
    keys alt+s
  done
}

importa_pre_venda() {
  vendas
  keys F9
  wait_window "Atendimento de Pré-Venda" || return 1
  sleep 0.5
  focus "Atendimento de Pré-Venda"
  keys ctrl+End                 # the last one by code: ours
  keys F2
  sim_enquanto_atencao
  esperar_sql "select count(*) from cupom_item_temp;" "2" 10 || return 1
  checar "os itens como o vendedor lançou (desconto por unidade)" iguais \
    "$(valores "select cod_produto, cast(qtde as integer), valor_unitario, valor_desconto from cupom_item_temp order by item;")" \
    "1001 1 27.9000 0.0000|1002 3 8.4900 0.4900"
  checar "a pré-venda está reservada para este caixa" iguais \
    "$(server_sql "select caixa, codigo from pdv_reserva;" | tr -s ' ' | sed 's/^ //;s/ $//')" "001 0000000101"
  checar "a origem fica com o cupom aberto" iguais \
    "$(valores "select tipo, chave, desconto from venda_origem_temp;")" "PREVENDA 0000000101 5.0000"
}

vende_pre_venda() {


  vendas
  keys Return                   # the pre-sale's 5,00 off: on to the first form
  if xdotool search --onlyvisible --name "Supervisor" >/dev/null 2>&1; then
    sleep 0.4; typed 9999; keys Return; sleep 0.4; vendas
  fi
  keys Return                   # DINHEIRO: on to its amount
  keys Return                   # the amount due: on to "Confirmar"
  keys Return
  # The consumer comes filled with the pre-sale's customer: Return until the finish choice.
  wait_window "^CONSUMIDOR$" || return 1
  sleep 0.3
  for _ in 1 2 3; do
    xdotool search --onlyvisible --name '^Finalizar Venda$' >/dev/null 2>&1 && break
    keys Return
  done
  wait_window "^Finalizar Venda$" || return 1
  sleep 0.3
  keys Return                   # NFC-e
  esperar_sql "select count(*) from cupom;" "1" 30 || return 1
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  sleep 1
  # The pre-sale's customer has an e-mail address: the DANFE is not sent this time.
  for id in $(caixas); do
    xdotool windowfocus --sync "$id" 2>/dev/null
    keys alt+n
  done
  checar "cupom com o desconto da pré-venda" iguais \
    "$(valores "select valor_produto, valor_desconto, valor_total, fiscal from cupom;")" "51.9000 5.0000 46.9000 1"
  checar "pré-venda concluída no servidor" iguais "$(server_sql "select situacao from c000074 where codigo = '0000000101';" | tr -d ' ')" "2"
  checar "reserva liberada" iguais "$(server_sql "select count(*) from pdv_reserva;" | tr -d ' ')" "0"
  checar "nada pendente para o servidor" iguais "$(valores "select count(*) from pendencia_servidor;")" "0"
  checar "nada da origem sobra" iguais "$(valores "select count(*) from venda_origem_temp;")" "0"
}

# 2 x FEIJAO 8,49 = 16,98 on CREDIÁRIO for customer 2, in 3 instalments: 5,66 each.
venda_no_crediario() {
  vendas
  registrar "2*$FEIJAO" || return 1
  keys F3
  sleep 0.4
  keys Return                   # no discount
  keys Down Down Down Down Down Down Down   # CREDIÁRIO
  keys Return                   # the amount due
  keys Return                   # on to "Confirmar"
  keys Return
  wait_window "^CREDIÁRIO$" || return 1
  sleep 0.4
  typed "2"; keys Return        # customer by code
  keys ctrl+a; typed "3"        # instalments
  keys F2                       # "Confirmar"
  wait_window "^Finalizar Venda$" || return 1
  sleep 0.3
  keys Return                   # NFC-e
  esperar_sql "select count(*) from cupom;" "2" 30 || return 1
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  sleep 2
  checar "três parcelas do crediário com a venda" iguais \
    "$(valores "select count(*), sum(valor), min(cod_cliente), max(descricao) from cupom_crediario
                where cod_cupom = (select first 1 codigo from cupom order by data desc, hora desc, codigo desc);")" \
    "3 16.9800 2 CREDIÁRIO"
  checar "vencimentos mês a mês" iguais \
    "$(valores "select count(distinct vencimento) from cupom_crediario where vencimento > current_date;")" "3"
  local texto
  texto=$(impresso | tr -s ' ')
  for linha in "CARNE DE PRESTACOES" "PARCELA...: 03/03" "VALOR.....: R\$ 5,66" "CLIENTE...: 2-JOAO PEREIRA" \
               "COMPROVANTE DE CREDIÁRIO" "Assinatura: JOAO PEREIRA"; do
    checar "carnê e comprovante: \"$linha\"" grep -qF -- "$linha" <<<"$texto"
  done
}

passo "abertura do caixa" abertura
passo "F9, F2: pré-venda importada" importa_pre_venda
passo "pré-venda vendida e concluída no servidor" vende_pre_venda
passo "venda no crediário em três parcelas" venda_no_crediario
resumo
