#!/usr/bin/env bash
# Tables of a restaurant sold at the counter through the real program: the menu item
# "Mesas/Comandas" lists the open tables, F5 prints a table's check, F2 concludes a table whose
# middle line was cancelled by the waiter, a line posted while the sale is at the counter survives
# the close, the tables screen comes back after the sale, and a table whose lines are all
# cancelled is released at once.
#   mesas.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 480

# Table 7: ARROZ 27,90, FEIJAO 8,49 cancelled by the waiter, FEIJAO 8,49; table 8: one line, cancelled.
# The demo's own tables go first: these two are the only ones open.
server_sql "delete from R000002; delete from R000001;
insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001001', 'ARROZ BRANCO TIPO 1 5KG', 'UN', '$ARROZ', '020', 7);
insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001002', 'FEIJAO', 'UN', '$FEIJAO', '020', 7);
insert into R000001 (CODIGO, DATA, HORA, ECF, CER, COO) values (7, CURRENT_DATE, '20:15:00', '1', '12', '345');
insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, CANCELADO) values (701, 7, 1001, 1, 27.90, 27.90, 0);
insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, CANCELADO) values (702, 7, 1002, 1, 8.49, 8.49, 1);
insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, CANCELADO) values (703, 7, 1002, 1, 8.49, 8.49, 0);
insert into R000001 (CODIGO, DATA, HORA, ECF, CER, COO) values (8, CURRENT_DATE, '21:00:00', '1', '13', '346');
insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, CANCELADO) values (801, 8, 1001, 1, 27.90, 27.90, 1);
commit;" >/dev/null

impresso() { for f in "$work"/recibo*.pdf; do pdftotext -layout "$f" - 2>/dev/null; done; }
servidor() { server_sql "$1" | sed -e 's/^ *//' -e 's/ *$//' | tr -s ' ' | paste -sd'|'; }

# The box titled "Atenção" (the confirmation) answered "Sim".
sim_atencao() {
  local id
  for _ in $(seq 1 15); do
    id=$(xdotool search --onlyvisible --name '^Atenção$' 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      keys alt+s
      return 0
    fi
    sleep 0.2
  done
  echo "a confirmação não apareceu"
  return 1
}

# "Mesas/Comandas" from the options menu (F1): the item after "Desconto Unitário".
tela_de_mesas() {
  vendas
  keys F1
  sleep 0.4
  for _ in $(seq 1 19); do xdotool key Down; done
  keys Return
  wait_window "^Mesas/Comandas$" || return 1
  sleep 0.5
  focus "^Mesas/Comandas$"
}

conferencia() {
  local antes texto
  antes=$(impressos)
  tela_de_mesas || return 1
  keys F5                        # the first table: 7
  esperar_impresso "$antes" || return 1
  # The receipt printer breaks the report's lines at its own width: compared as one text.
  texto=$(impresso | tr -d '\n' | tr -s ' ')
  for linha in "Numero da Mesa: 7" "002 0000000001002 ** CANCELADO ** FEIJAO" "Total:36,39" "Abertura......:"; do
    checar "conferência: \"$linha\"" grep -qF -- "$linha" <<<"$texto"
  done
  checar "o relatório gerencial registrado" iguais "$(valores "select count(*) from nao_fiscal where indice = 'RG';")" "1"
  checar "a mesa 8 não foi impressa" diferentes "$(grep -c "Numero da Mesa: 8" <<<"$texto")" "1"
  keys Escape
}

vende_mesa() {
  tela_de_mesas || return 1
  keys ctrl+Home
  keys F2
  sim_atencao || return 1
  esperar_sql "select count(*) from cupom_item_temp;" "4" 15 || return 1
  checar "três itens, o segundo cancelado" iguais \
    "$(valores "select item, cod_produto, cancelado from cupom_item_temp order by item, cancelado;")" \
    "1 1001 0|2 1002 1|2 1002 3|3 1002 0"
  checar "a mesa está reservada para este caixa" iguais "$(servidor "select tabela, codigo, caixa from pdv_reserva;")" "R000001 7 001"
  checar "a origem guarda as linhas importadas" iguais "$(valores "select tipo, chave, itens from venda_origem_temp;")" \
    "MESA 7 701;702;703"
  # A waiter posts one more line while the customer pays.
  server_sql "insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, CANCELADO) values (704, 7, 1001, 1, 27.90, 27.90, 0); commit;" >/dev/null
  local antes
  antes=$(impressos)
  vendas
  keys Return                    # no discount: on to the first form
  keys Return                    # DINHEIRO: on to its amount
  keys Return                    # the amount due: on to "Confirmar"
  keys Return
  finalizar Return "$antes" || return 1
  checar "cupom com as linhas 1 e 3" iguais "$(valores "select valor_total from cupom where cancelado = 0;")" "36.3900"
  wait_window "^Mesas/Comandas$" || return 1
  checar "a linha lançada durante a venda ficou no servidor, com a mesa" iguais \
    "$(servidor "select codigo from r000002 where cod_mesa = 7;")|$(servidor "select count(*) from r000001 where codigo = 7;")" "704|1"
  checar "reserva liberada" iguais "$(servidor "select count(*) from pdv_reserva;")" "0"
  checar "nada pendente para o servidor" iguais "$(valores "select count(*) from pendencia_servidor;")" "0"
  checar "nada da origem sobra" iguais "$(valores "select count(*) from venda_origem_temp;")" "0"
}

mesa_toda_cancelada() {
  focus "^Mesas/Comandas$"
  keys ctrl+End                  # table 8
  keys F2
  sim_atencao || return 1
  esperar_sql "select count(*) from cupom where cancelado = 1;" "1" 15 || return 1
  sleep 0.5
  checar "mesa 8 liberada no servidor" iguais \
    "$(servidor "select count(*) from r000002 where cod_mesa = 8;")|$(servidor "select count(*) from r000001 where codigo = 8;")|$(servidor "select count(*) from r000003 where mesa = 8;")" \
    "0|0|1"
  checar "sem cupom aberto" iguais "$(valores "select count(*) from cupom_temp;")" "0"
  checar "reserva liberada" iguais "$(servidor "select count(*) from pdv_reserva;")" "0"
  focus "^Mesas/Comandas$"
  keys Escape
}

passo "abertura do caixa" abertura
passo "F5: conferência da mesa 7" conferencia
passo "mesa 7 vendida; a tela de mesas volta" vende_mesa
passo "mesa 8 só com linhas canceladas: liberada" mesa_toda_cancelada
resumo
