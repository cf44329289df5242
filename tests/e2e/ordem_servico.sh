#!/usr/bin/env bash
# Service orders of a workshop at the counter through the real program: Ctrl+S lists the open
# orders, F5 prints the order's DAV (first with the back office's number, then with a number of
# this checkout, the first moving to the earlier documents), F2 sells the order (its service of
# value and its own goods, not the goods of a sale sharing its number) and the recorded sale closes
# it on the server; F4 cancels another order through a cancelled coupon.
#   ordem_servico.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 490

# Order 000101: services 50,00 and 0,00 (code 1003 of this checkout), one ARROZ used on it, and a
# back-office sale numbered 000101 too. Order 000102: services 70,00 and 50,00 and one ARROZ.
server_sql "delete from C000053; delete from C000051;
update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) values ('001001', 'ARROZ BRANCO TIPO 1 5KG', 'UN', '$ARROZ', '020', 7) matching (CODIGO);
insert into C000051 (CODIGO, DATA, CODCLIENTE, CODATENDENTE, SUBTOTAL, DESCONTO, TOTAL, SITUACAO, DAV_ATUAL, DAV, DAV_IMPRESSO,
  SERVICO_SUBTOTAL, SERVICO_TOTAL, PRODUTO_SUBTOTAL, PRODUTO_TOTAL, MARCA, MODELO, SERIAL)
  values ('000101', CURRENT_DATE, '000002', '000001', 77.90, 0, 77.90, 'ABERTA', '0000000055', '', 0, 50, 50, 27.90, 27.90, 'FIAT UNO', '2010', 'ABC1D23');
insert into C000053 (CODIGO, CODOS, CODSERVICO, SERVICO, COMPLEMENTO, VALOR, ALIQUOTA) values ('900001', '000101', '1003', 'TROCA DE OLEO', 'MOTOR', 50, 5);
insert into C000053 (CODIGO, CODOS, CODSERVICO, SERVICO, COMPLEMENTO, VALOR, ALIQUOTA) values ('900002', '000101', '1003', 'REVISAO', 'CORTESIA', 0, 5);
insert into C000032 (CODIGO, CODNOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, DESCONTO, ACRESCIMO, UNIDADE, CST, ALIQUOTA, CODBARRA, MOVIMENTO)
  values ('9000000001', '000101', '001001', 1, 27.90, 27.90, 0, 0, 'UN', '020', 7, '$ARROZ', 'VENDA EM OS');
insert into C000032 (CODIGO, CODNOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, DESCONTO, ACRESCIMO, UNIDADE, CST, ALIQUOTA, CODBARRA, MOVIMENTO)
  values ('9000000002', '000101', '001001', 3, 27.90, 83.70, 0, 0, 'UN', '020', 7, '$ARROZ', 'VENDA');
insert into C000051 (CODIGO, DATA, CODCLIENTE, CODATENDENTE, SUBTOTAL, DESCONTO, TOTAL, SITUACAO, DAV_ATUAL, DAV, DAV_IMPRESSO)
  values ('000102', CURRENT_DATE, '000002', '000001', 147.90, 0, 147.90, 'ABERTA', '0000000056', '', 0);
insert into C000053 (CODIGO, CODOS, CODSERVICO, SERVICO, COMPLEMENTO, VALOR, ALIQUOTA) values ('900003', '000102', '1003', 'PINTURA', '', 70, 5);
insert into C000053 (CODIGO, CODOS, CODSERVICO, SERVICO, COMPLEMENTO, VALOR, ALIQUOTA) values ('900004', '000102', '1003', 'POLIMENTO', '', 50, 5);
insert into C000032 (CODIGO, CODNOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, DESCONTO, ACRESCIMO, UNIDADE, CST, ALIQUOTA, CODBARRA, MOVIMENTO)
  values ('9000000003', '000102', '001001', 1, 27.90, 27.90, 0, 0, 'UN', '020', 7, '$ARROZ', 'VENDA EM OS');
commit;" >/dev/null

impresso() { for f in "$work"/recibo*.pdf; do pdftotext -layout "$f" - 2>/dev/null; done | tr -d '\n' | tr -s ' '; }
servidor() { server_sql "$1" | sed -e 's/^ *//' -e 's/ *$//' | tr -s ' ' | paste -sd'|'; }

# The box titled "Atenção" answered with $1 (alt+s for "Sim", Return for OK).
atencao() {
  local id
  for _ in $(seq 1 25); do
    id=$(xdotool search --onlyvisible --name '^Atenção$' 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      keys "$1"
      return 0
    fi
    sleep 0.2
  done
  echo "nenhuma caixa \"Atenção\" apareceu"
  return 1
}

tela_de_os() {
  vendas
  keys ctrl+s
  wait_window "^Ordens de Serviço$" || return 1
  sleep 0.5
  focus "^Ordens de Serviço$"
}

davs() {
  local antes
  tela_de_os || return 1
  keys ctrl+Home
  antes=$(impressos)
  keys F5
  esperar_impresso "$antes" || return 1
  atencao Return || return 1           # "Número do DAV: 0000000055"
  sleep 0.5
  checar "primeiro DAV com o número do retaguarda" iguais \
    "$(servidor "select dav_impresso, dav_atual from c000051 where codigo = '000101';")" "1 0000000055"
  checar "DAV registrado no caixa" iguais "$(valores "select numero, titulo from dav;")" "0000000055 OS"
  for linha in "DAV: 0000000055" "S E R V I Ç O S E X E C U T A D O S" "Placa:" "No.Fabricação: ABC1D23"; do
    [ "$linha" = "Placa:" ] && { checar "sem bloco do veículo fora de oficina de veículos" diferentes "$(impresso | grep -c "Placa:")" "1"; continue; }
    checar "DAV impresso: \"$linha\"" grep -qF -- "$linha" <<<"$(impresso)"
  done
  focus "^Ordens de Serviço$"
  keys ctrl+Home
  antes=$(impressos)
  keys F5
  esperar_impresso "$antes" || return 1
  atencao Return || return 1
  sleep 0.5
  checar "segundo DAV com número deste caixa, o primeiro entre os anteriores" iguais \
    "$(servidor "select dav_atual, dav from c000051 where codigo = '000101';")" "9001000001 0000000055"
  checar "o segundo DAV cita o anterior" grep -qF -- "Nº do(s) Documento(s) Anterior(es): 0000000055" <<<"$(impresso)"
  checar "dois relatórios gerenciais" iguais "$(valores "select count(*) from nao_fiscal where indice = 'RG';")" "2"
}

vende_os() {
  focus "^Ordens de Serviço$"
  keys ctrl+Home
  keys F2
  atencao alt+s || return 1            # "Confirma a impressão do cupom para esta O.s.?"
  esperar_sql "select count(*) from cupom_item_temp;" "2" 15 || return 1
  checar "o serviço de valor e a mercadoria da O.S., não a da venda" iguais \
    "$(valores "select cod_produto, cast(qtde as integer), valor_total from cupom_item_temp order by item;")" \
    "1003 1 50.0000|1001 1 27.9000"
  checar "O.S. reservada para este caixa" iguais "$(servidor "select tabela, codigo, caixa from pdv_reserva;")" "C000051 000101 001"
  local antes
  antes=$(impressos)
  vendas
  keys Return; keys Return; keys Return; keys Return
  # The consumer comes filled with the order's customer: Return until the finish choice.
  wait_window "^CONSUMIDOR$" || return 1
  sleep 0.3
  for _ in 1 2 3; do
    xdotool search --onlyvisible --name '^Finalizar Venda$' >/dev/null 2>&1 && break
    keys Return
  done
  wait_window "^Finalizar Venda$" || return 1
  sleep 0.3
  keys Return                          # NFC-e
  esperar_sql "select count(*) from cupom;" "1" 30 || return 1
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  sleep 1
  # The customer has an e-mail address: the DANFE is not sent this time.
  for id in $(caixas); do xdotool windowfocus --sync "$id" 2>/dev/null; keys alt+n; done
  checar "cupom da O.S." iguais "$(valores "select valor_total from cupom where cancelado = 0;")" "77.9000"
  checar "O.S. fechada no servidor" iguais "$(servidor "select situacao from c000051 where codigo = '000101';")" "FECHADA"
  checar "reserva liberada" iguais "$(servidor "select count(*) from pdv_reserva;")" "0"
  checar "nada pendente para o servidor" iguais "$(valores "select count(*) from pendencia_servidor;")" "0"
}

cancela_os() {
  tela_de_os || return 1
  keys ctrl+Home                       # 000102, the only one open
  keys F4
  wait_window "Supervisor" || return 1
  sleep 0.4; typed 9999; keys Return
  atencao alt+s || return 1            # "Confirma o cancelamento desta o.s.?"
  # The municipal-service item is no product of this checkout: the NFC-e asks its NCM.
  wait_window "^PRESTAC.DE SERVICO MUNICIPAL$" || return 1
  sleep 0.4
  focus "^PRESTAC.DE SERVICO MUNICIPAL$"
  keys ctrl+a; typed 99999999; keys Return
  wait_window "^Atenção \(Código NCM\)$" || return 1
  focus "^Atenção \(Código NCM\)$"
  keys Return
  esperar_sql "select count(*) from cupom where cancelado = 1;" "1" 20 || return 1
  sleep 0.5
  checar "um item de serviço municipal de 120 e a mercadoria" iguais \
    "$(valores "select cod_produto, cast(qtde as integer) from cupom_item
               where cod_cupom in (select codigo from cupom where cancelado = 1) order by item;")" "999999 120|1001 1"
  checar "O.S. cancelada no servidor" iguais "$(servidor "select situacao from c000051 where codigo = '000102';")" "CANCELADA"
  checar "reserva liberada" iguais "$(servidor "select count(*) from pdv_reserva;")" "0"
  checar "sem cupom aberto" iguais "$(valores "select count(*) from cupom_temp;")" "0"
}

passo "abertura do caixa" abertura
passo "F5: DAV da O.S. 000101, duas vezes" davs
passo "F2: O.S. 000101 vendida e fechada no servidor" vende_os
passo "F4: O.S. 000102 cancelada" cancela_os
resumo
