#!/usr/bin/env bash
# Two real checkouts (two data folders, one back-office database) open the same pre-sale and
# confirm its conclusion at the same moment: exactly one of them sells it, the other is told it is
# in service at the first one and opens no coupon; the sale closes the pre-sale on the server.
#   pre_venda_dois_caixas.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
abrir_tela 520

# Pre-sale 0000000201 of customer 000002 (no overdue instalments): 2 x ARROZ and 1 x FEIJAO.
server_sql "update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001001', 'ARROZ BRANCO TIPO 1 5KG', 'UN', '$ARROZ', '020', 7) matching (CODIGO);
update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001002', 'FEIJAO', 'UN', '$FEIJAO', '020', 7) matching (CODIGO);
insert into C000074 (CODIGO, DATA, CODCLIENTE, CODVENDEDOR, CODCAIXA, SUBTOTAL, DESCONTO, ACRESCIMO, TOTAL, TIPO, SITUACAO)
  values ('0000000201', CURRENT_DATE, '000002', '000001', '000099', 64.29, 0, 0, 64.29, 1, 1);
insert into C000075 (CODIGO, CODNOTA, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, DESCONTO, ACRESCIMO, TOTAL, UNIDADE, CODCLIENTE, CODVENDEDOR, MOVIMENTO, DATA, CODGRADE)
  values ('0000000201', '0000000201', '0000000201', '001001', 2, 27.90, 0, 0, 55.80, 'UN', '000002', '000001', 2, CURRENT_DATE, '');
insert into C000075 (CODIGO, CODNOTA, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, DESCONTO, ACRESCIMO, TOTAL, UNIDADE, CODCLIENTE, CODVENDEDOR, MOVIMENTO, DATA, CODGRADE)
  values ('0000000202', '0000000201', '0000000201', '001002', 1, 8.49, 0, 0, 8.49, 'UN', '000002', '000001', 2, CURRENT_DATE, '');
commit;" >/dev/null
preparar_segundo_caixa 2

# A visible window of one checkout (pid) with this title; empty when there is none.
janela() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1; }
esperar_janela() {   # pid title [seconds]
  local id
  for _ in $(seq 1 $((${3:-10} * 10))); do
    id=$(janela "$1" "$2")
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "nenhuma janela '$2' do processo $1" >&2
  return 1
}
focar() {   # pid title
  local id
  id=$(esperar_janela "$1" "$2") || return 1
  xdotool windowfocus --sync "$id" 2>/dev/null
  sleep 0.2
}
sql_caixa() {   # folder query
  sql "$1/DATPDV.FDB" "$2" | tr -d ' \n'
}

abre_o_segundo() {
  iniciar_segundo_pdv
  esperar_janela "$app2_pid" '^Valdoria - PDV$' >/dev/null || return 1
  sleep 1.5
  # The login box carries the main window's title; it is the newer of the two.
  xdotool windowfocus --sync "$(xdotool search --all --onlyvisible --pid "$app2_pid" --name '^Valdoria - PDV$' | tail -1)"
  typed 1; keys Return; typed 1234; keys Return
  focar "$app2_pid" '^Aviso$' || return 1        # the day is closed: open it
  keys Return
  focar "$app2_pid" 'Abertura de Caixa' || return 1
  sleep 0.5
  keys Return
  focar "$app2_pid" '^Aviso$' || return 1        # no supply
  keys Escape
  esperar_janela "$app2_pid" 'ValdoriaPDV - Vendas' 15 >/dev/null || return 1
  for _ in $(seq 1 50); do
    [ "$(sql_caixa "$work2" "select caixa_situacao from config;")" = "ABERTO" ] && return 0
    sleep 0.2
  done
  return 1
}

# F9 and F2 on the pre-sale in one checkout, up to its confirmation question.
ate_a_confirmacao() {   # pid
  focar "$1" 'ValdoriaPDV - Vendas' || return 1
  keys F9
  focar "$1" 'Atendimento de Pré-Venda' || return 1
  sleep 0.5
  keys ctrl+End
  keys F2
  esperar_janela "$1" '^Atenção$' >/dev/null   # "Confirma a conclusão desta Pré-Venda e emissão do cupom?"
}

vencedor=""
perdedor=""
os_dois_confirmam() {
  ate_a_confirmacao "$app_pid" || return 1
  ate_a_confirmacao "$app2_pid" || return 1
  # "Sim" in both, one right after the other.
  local a b
  a=$(janela "$app_pid" '^Atenção$')
  b=$(janela "$app2_pid" '^Atenção$')
  xdotool windowfocus --sync "$a" key alt+s windowfocus --sync "$b" key alt+s
  # One of them imports the pre-sale; the other one is told it is taken.
  local fim=$((SECONDS + 20)) n1 n2
  while [ $SECONDS -lt $fim ]; do
    n1=$(sql_caixa "$work" "select count(*) from cupom_item_temp;")
    n2=$(sql_caixa "$work2" "select count(*) from cupom_item_temp;")
    [ "$n1" = "2" ] && { vencedor=$app_pid; perdedor=$app2_pid; vencedor_pasta=$work; perdedor_pasta=$work2; break; }
    [ "$n2" = "2" ] && { vencedor=$app2_pid; perdedor=$app_pid; vencedor_pasta=$work2; perdedor_pasta=$work; break; }
    sleep 0.2
  done
  [ -n "$vencedor" ] || return 1
  echo "    vendeu o caixa do processo $vencedor"
  local caixa_vencedor
  caixa_vencedor=$([ "$vencedor" = "$app_pid" ] && echo 001 || echo 002)
  checar "a reserva é do caixa que vende" iguais \
    "$(server_sql "select caixa from pdv_reserva where codigo = '0000000201';" | tr -d ' ')" "$caixa_vencedor"
  # The other one: "Pré-venda 0000000201 em atendimento no caixa NNN!", no coupon.
  checar "o outro caixa é avisado" test -n "$(esperar_janela "$perdedor" '^Atenção$' 10)"
  focar "$perdedor" '^Atenção$'
  keys Return
  sleep 0.5
  checar "o outro caixa não abriu cupom" iguais "$(sql_caixa "$perdedor_pasta" "select count(*) from cupom_temp;")" "0"
  checar "nem guardou origem" iguais "$(sql_caixa "$perdedor_pasta" "select count(*) from venda_origem_temp;")" "0"
}

vende_o_vencedor() {
  focar "$vencedor" 'ValdoriaPDV - Vendas' || return 1
  keys Return                   # no discount: on to the first form
  keys Return                   # DINHEIRO: on to its amount
  keys Return                   # the amount due: on to "Confirmar"
  keys Return
  focar "$vencedor" '^CONSUMIDOR$' || return 1
  for _ in 1 2 3 4; do
    [ -n "$(janela "$vencedor" '^Finalizar Venda$')" ] && break
    keys Return
  done
  focar "$vencedor" '^Finalizar Venda$' || return 1
  keys F2                       # receipt only
  local fim=$((SECONDS + 30))
  while [ $SECONDS -lt $fim ] && [ "$(sql_caixa "$vencedor_pasta" "select count(*) from cupom;")" != "1" ]; do sleep 0.2; done
  sleep 1
  checar "uma venda no caixa que vendeu" iguais "$(sql_caixa "$vencedor_pasta" "select count(*) from cupom;")" "1"
  checar "nenhuma no outro" iguais "$(sql_caixa "$perdedor_pasta" "select count(*) from cupom;")" "0"
  checar "pré-venda concluída no servidor" iguais \
    "$(server_sql "select situacao from c000074 where codigo = '0000000201';" | tr -d ' ')" "2"
  checar "reserva liberada" iguais "$(server_sql "select count(*) from pdv_reserva;" | tr -d ' ')" "0"
  checar "nada pendente para o servidor" iguais "$(sql_caixa "$vencedor_pasta" "select count(*) from pendencia_servidor;")" "0"
}

passo "abertura do primeiro caixa" abertura
passo "abertura do segundo caixa, no mesmo servidor" abre_o_segundo
passo "os dois confirmam a mesma pré-venda: um só a leva" os_dois_confirmam
passo "o que levou vende; a pré-venda fecha uma vez" vende_o_vencedor
resumo
