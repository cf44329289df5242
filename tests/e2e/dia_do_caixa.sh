#!/usr/bin/env bash
# A cashier's day through the real program, with the records checked after every step: the day
# is opened, a receipt-only sale, an open coupon given up with F4, NFC-e sales authorised by the
# tax-authority stand-in (one with an item taken back with F5, one paid with a card and cash with
# change), a sale interrupted by SIGKILL and finished after the restart, the last NFC-e cancelled
# with F4, a withdrawal and a supply, the period report and the closing.
#   dia_do_caixa.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 230

venda_recibo() {
  local antes
  antes=$(impressos)
  vendas
  registrar $ARROZ "2*$FEIJAO" || return 1
  pagar_dinheiro "50,00"
  finalizar F2 "$antes" || return 1
  checar "venda só com recibo gravada sem documento fiscal (FISCAL 0, número terminado em N)" \
    iguais "$(valores "select fiscal, numero from cupom;")" "0 00000001N"
}

cupom_aberto_numero=""
cancela_cupom_aberto() {
  vendas
  registrar $ACUCAR $OLEO || return 1
  cupom_aberto_numero=$(local_sql "select numero from cupom_temp;" | tr -d ' ')
  keys F4
  senha_cancelamento
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  checar "o cupom desistido é gravado cancelado" \
    iguais "$(local_sql "select count(*) from cupom where codigo containing 'CANC' and cancelado = 1;" | tr -d ' ')" "1"
}

# The coupon after the one given up: its own number and only its own items.
venda_nfce() {
  local antes numero
  antes=$(impressos)
  vendas
  registrar $MACARRAO || return 1
  numero=$(local_sql "select numero from cupom_temp;" | tr -d ' ')
  checar "o cupom seguinte tem número diferente do desistido ($cupom_aberto_numero)" diferentes "$numero" "$cupom_aberto_numero"
  checar "o cupom seguinte tem só o seu item em CUPOM_ITEM_TEMP" \
    iguais "$(local_sql "select count(*) from cupom_item_temp;" | tr -d ' ')" "1"
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "a venda gravada tem só o macarrão" iguais "$(itens_do_ultimo_cupom)" "1007x1 "
  checar "NFC-e autorizada (situação 6)" \
    iguais "$(local_sql "select count(*) from nfce where nfe_situacao = 6;" | tr -d ' ')" "1"
  # verProc is the program's version: the date of the program file, ddmmyyyy.
  checar "a NFC-e leva a versão do programa em verProc" iguais \
    "$(local_sql "select cast(substring(xml from position('<verProc>' in xml) + 9 for 20) as varchar(20)) from nfce where nfe_situacao = 6;" | sed -e 's/<.*//' | tr -d ' ' | grep -v '^$')" \
    "$(date -r "$(readlink -f "$app")" +%d%m%Y)"
}

cancela_item() {
  local antes
  antes=$(impressos)
  vendas
  # A full basket: its DANFE is a long one.
  registrar $ARROZ $LEITE "2*$MACARRAO" $FARINHA $SAL $BISCOITO $MOLHO $OLEO || return 1
  keys F5
  sleep 0.4
  typed 2
  keys Return             # item 2 found: "Confirma?"
  keys space              # "Sim"
  senha_cancelamento
  esperar_sql "select count(*) from cupom_item_temp where cancelado = 1;" "1" 10 || return 1
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "a venda gravada não tem o leite cancelado" iguais "$(itens_do_ultimo_cupom)" "1001x1 1007x2 1008x1 1009x1 1010x1 1011x1 1005x1 "
}

# 44,88 paid with 20,00 on the credit card and 30,00 in cash: 5,12 of change.
duas_formas() {
  local antes
  antes=$(impressos)
  vendas
  registrar $ARROZ "2*$FEIJAO" || return 1
  keys F3
  sleep 0.4
  keys Return             # no discount
  keys Down               # CARTÃO DE CRÉDITO
  keys Return
  typed "20,00"
  keys Return             # the rest goes to a second row
  keys Up Up              # DINHEIRO
  keys Return
  typed "30,00"
  keys Return
  keys Return             # "Confirmar"
  finalizar Return "$antes" || return 1
  checar "formas gravadas: cartão 20,00 e dinheiro 24,88; troco 5,12" iguais \
    "$(valores "select f.forma, f.valor, c.valor_troco from cupom_forma f join cupom c on c.codigo = f.cod_cupom
                where c.valor_total = 44.88 and c.fiscal = 1 order by f.prestacao;")" \
    "CARTÃO DE CRÉDITO 20.0000 5.1200|DINHEIRO 24.8800 5.1200"
}

# A coupon given up, the next one begun, and then the power goes: the restart must bring back
# the open coupon with its own items only, and the sale goes on to its end.
queda() {
  local antes itens
  vendas
  registrar $OLEO || return 1
  keys F4
  senha_cancelamento
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  registrar $ACUCAR "3*$LEITE" || return 1
  itens=$(valores "select item, cod_produto, qtde, cancelado from cupom_item_temp order by item;")
  matar_pdv
  iniciar_pdv
  wait_window "Atenção" || return 1          # "Deseja prosseguir com o seu fechamento?"
  keys Return
  tela_de_vendas || return 1
  sleep 0.5
  checar "CUPOM_ITEM_TEMP igual antes e depois da queda" iguais \
    "$(valores "select item, cod_produto, qtde, cancelado from cupom_item_temp order by item;")" "$itens"
  antes=$(impressos)
  vendas
  registrar $MACARRAO || return 1
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "a venda retomada tem exatamente açúcar, 3 leites e macarrão" iguais "$(itens_do_ultimo_cupom)" "1003x1 1006x3 1007x1 "
}

# F4 with the counter free cancels the latest sale of the day: the NFC-e just issued.
cancela_nfce() {
  local antes ultima
  antes=$(impressos)
  ultima=$(local_sql "select first 1 codigo from nfce order by codigo desc;" | tr -d ' ')
  vendas
  keys F4
  senha_cancelamento
  wait_window "Evento de Cancelamento de NFC-e" || return 1
  sleep 0.3
  keys Return             # the proposed justification
  wait_window "Impressão" || return 1
  keys Return             # print the cancellation receipt
  esperar_sql "select nfe_situacao from nfce where codigo = '$ultima';" "8" 15 || return 1
  esperar_impresso "$antes"
  checar "o cupom da NFC-e cancelada está cancelado" iguais \
    "$(local_sql "select c.cancelado from cupom c join nfce n on n.codigo_cupom = c.codigo where n.codigo = '$ultima';" | tr -d ' ')" "1"
}

# The supply has no key of its own (Ctrl+S is "Ordem de Serviço"): it is reached through the F1
# menu, tenth item from the bottom. 123.456,78 puts a six-digit figure on the closing.
sangria_suprimento() {
  vendas
  keys ctrl+r
  wait_window "Retirada" || return 1
  sleep 0.4
  typed "30,00"; keys Tab; typed "Malote"; keys Return
  esperar_sql "select count(*) from nao_fiscal where descricao = 'SANGRIA';" "1" 10 || return 1
  vendas
  keys F1
  sleep 0.4
  keys Up Up Up Up Up Up Up Up Up Up Return
  wait_window "^Suprimento$" || return 1
  sleep 0.4
  keys D; keys Tab; typed "123456,78"; keys Return
  esperar_sql "select count(*) from nao_fiscal where descricao = 'SUPRIMENTO';" "1" 10
}

# F6 ("Consulta de Preços") opens the price consultation and Esc brings the sales screen back with
# nothing open and no box left behind.
consulta_de_preco() {
  vendas
  keys F6
  wait_window "^Consulta de produto$" || return 1
  sleep 0.4
  keys Escape
  sleep 0.5
  if xdotool search --onlyvisible --name '^Consulta de produto$' >/dev/null 2>&1; then
    echo "    a consulta de preço não fechou"
    return 1
  fi
  if [ -n "$(caixas)" ]; then
    echo "    uma caixa apareceu na consulta de preço"
    return 1
  fi
  xdotool search --onlyvisible --name '^ValdoriaPDV - Vendas$' >/dev/null 2>&1 || { echo "    a tela de vendas sumiu"; return 1; }
  iguais "$(contar cupom_temp)" "0"
}



passo "abertura do caixa" abertura
passo "venda só com recibo" venda_recibo
passo "F4 no cupom aberto" cancela_cupom_aberto
passo "venda com NFC-e autorizada" venda_nfce
passo "F5 cancela um item e a venda termina" cancela_item
passo "duas formas de pagamento com troco" duas_formas
passo "SIGKILL no meio da venda, recuperação e fim da venda" queda
passo "F4 cancela a última NFC-e" cancela_nfce
passo "sangria e suprimento" sangria_suprimento
passo "F6: consulta de preço e volta" consulta_de_preco
passo "relatório do período" relatorio
passo "fechamento do caixa" fechamento
resumo
