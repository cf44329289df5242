#!/usr/bin/env bash
# A customer pays part of an overdue instalment at the counter through the real program: Ctrl+B
# lists the demo customer's receivables with the fine and interest of today, Enter pays the first
# one, 60,00 in cash go in, and the server holds the receivable's new values, its receipt and the
# cash-book entries, while the printed receipt tells the amount in words. Then 50,00 of the same
# instalment go on the credit card through the TEF program stand-in (tools/tef): "Gravar" waits for
# the approval, the charge row names the receivable, and the stand-in charged once.
#   contas_receber.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 530

# TEF on: card amounts are charged on the terminal before "Gravar".
local_sql "update config_pdv set tef_paygo = 1; commit;" >/dev/null
"$fonte/tools/tef/instalar.sh" "$work"
echo '{"padrao": {"acao": "aprovar", "atraso": 1}}' > "$work/tef-controle.json"

impresso() { for f in "$work"/recibo*.pdf; do pdftotext -layout "$f" - 2>/dev/null; done; }
xml_valores() { grep -o "<$1>[^<]*</$1>" "$2" | sed -e "s|<$1>||" -e "s|</$1>||" | paste -sd' '; }
valor_servidor() { server_sql "$1" | sed -e 's/^ *//' -e 's/ *$//' | tr -s ' ' | paste -sd'|'; }

# The box without a caption that asks; answered Sim or Não.
responder() {   # alt+s | alt+n
  local id
  for _ in $(seq 1 100); do
    id=$(caixas | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      keys "$1"
      return 0
    fi
    sleep 0.2
  done
  echo "nenhuma pergunta apareceu"
  return 1
}

recebe_60() {
  local antes
  antes=$(impressos)
  vendas
  keys ctrl+b
  wait_window "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$" || return 1
  sleep 0.5
  focus "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$"
  typed "1"; keys Return            # customer 000001 by code, from the name field
  sleep 1
  keys Return                       # Enter on the list: "Receber" the first (45 days late)
  wait_window "^CONTAS A RECEBER \\| Recebimento$" || return 1
  sleep 0.5
  focus "^CONTAS A RECEBER \\| Recebimento$"
  keys Return Return Return Return  # discount %, discount, extra days, "Caixa": on to the cash
  typed "60"
  keys Tab
  keys alt+g                        # "Gravar"
  responder alt+s || return 1       # print the receipt
  esperar_impresso "$antes" || return 1
  sleep 0.5
  focus "Atenção"
  keys alt+n                        # no second copy
  sleep 1
  focus "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$"
  antes=$(impressos)
  keys F6                           # "Recibo": the same receipt again, from what the server recorded
  esperar_impresso "$antes" || return 1
  sleep 0.5
  focus "Atenção"
  keys alt+n
  sleep 1
  focus "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$"
  keys Escape Escape                # list -> name field -> closed
  tela_de_vendas || return 1

  # 150,00 due 45 days ago, grace 5, fine 2 %, 0,33 % a day: 3,00 + 22,28 = 25,28 due beyond it.
  checar "a conta fica com o que falta, juros incluídos" iguais \
    "$(valor_servidor "select valor_pago, valor_atual, situacao, data_pagamento = current_date from c000049 where codigo = '000001/01';")" \
    "60.0000 115.2800 1 <true>"
  checar "as outras contas não mudam" iguais \
    "$(valor_servidor "select count(*) from c000049 where codcliente = '000001' and valor_pago = 0 and situacao = 1;")" "3"
  checar "um recibo, com o dinheiro" iguais \
    "$(valor_servidor "select codconta, valor_parcela, valor_juros, valor_pago, dinheiro, caixa_banco from c000050 where codcliente = '000001';")" \
    "000001/01 150.0000 25.2800 60.0000 60.0000 1"
  checar "livro caixa: dinheiro e juros" iguais \
    "$(valor_servidor "select movimento, valor, entrada, codcaixa, codconta from c000044 where movimento > 2 order by movimento desc;")" \
    "13 25.2800 0.0000 000001 103001|9 60.0000 60.0000 000001 103001"
  checar "marca para a retaguarda" iguais \
    "$(valor_servidor "select tabela, cod_tabela, acao from pendente;")" "C000007 000001 UPDATE"
  local texto
  texto=$(impresso | tr -s ' ')
  for linha in "RECIBO DE PAGAMENTO" "VALOR RECEBIDO: R\$ 60,00" "(Sessenta Reais.)" "PARCELAS RESTANTES EM ABERTO"; do
    checar "recibo: \"$linha\"" grep -qF -- "$linha" <<<"$texto"
  done
  checar "F6 imprime o recibo outra vez" iguais "$(grep -cF "VALOR RECEBIDO: R\$ 60,00" <<<"$texto")" "2"
  checar "a segunda impressão não grava outro recibo" iguais \
    "$(valor_servidor "select count(*) from c000050 where codcliente = '000001';")" "1"
}

cartao_no_tef() {
  vendas
  keys ctrl+b
  wait_window "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$" || return 1
  sleep 0.5
  focus "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$"
  typed "1"; keys Return
  sleep 1
  keys Return                       # "Receber" the first one, paid in part before
  wait_window "^CONTAS A RECEBER \\| Recebimento$" || return 1
  sleep 0.5
  focus "^CONTAS A RECEBER \\| Recebimento$"
  keys Return Return Return Return  # on to the cash
  keys Return Return Return         # cash, cheques: on to "Cartão Crédito:"
  typed "50"
  keys Return                       # the amount asks for its charge: on to "Gerar TEF"
  sleep 0.3
  keys Return                       # "Gerar TEF"
  esperar_sql "select status from cupom_tef;" "APROVADA" 30 || return 1
  wait_window "Atenção" || return 1
  focus "Atenção"; keys alt+n       # no customer copy
  sleep 0.5
  focus "Atenção"; keys alt+n       # no store copy
  sleep 0.5
  focus "^CONTAS A RECEBER \\| Recebimento$"
  keys Return                       # "Gravar" has the focus once the charge is received
  responder alt+n || return 1       # no payment receipt
  esperar_sql "select count(*) from nfce;" "1" 30 || return 1
  responder alt+n || return 1       # the receipt's NFC-e is not printed
  sleep 1
  focus "^CONTAS A RECEBER \\| Módulo de Consulta e Baixa$"
  keys Escape Escape
  tela_de_vendas || return 1

  checar "a conta recebe os 50,00 do cartão" iguais \
    "$(valor_servidor "select valor_pago, valor_atual, situacao from c000049 where codigo = '000001/01';")" \
    "110.0000 65.2800 1"
  checar "o recibo guarda o cartão de crédito" iguais \
    "$(valor_servidor "select valor_pago, cartaocred, dinheiro from c000050 where codcliente = '000001' and cartaocred > 0;")" \
    "50.0000 50.0000 0.0000"
  checar "livro caixa: cartão de crédito" iguais \
    "$(valor_servidor "select count(*) from c000044 where movimento = 12 and valor = 50;")" "1"
  checar "a cobrança nomeia a conta recebida" iguais \
    "$(valores "select valor, forma_pgto, status, conta_recebimento, tipo_maquininha from cupom_tef;")" \
    "50.0000 CREDITO APROVADA 000001/01 TEF"
  checar "a referência é de recebimento" grep -q "^Recebt\. " <<<"$(valores "select descricao from cupom_tef;")"
  checar "diário vazio depois de gravar" iguais "$(contar cupom_pagamento_temp)" "0"
  checar "uma cobrança no razão do TEF" iguais \
    "$(grep -c '"evento": "APROVADA"' "$work/tef-ledger.jsonl" 2>/dev/null || echo 0)" "1"

  # The card received has its NFC-e: one item of 50,00 under CFOP 5949, paid by credit card.
  checar "NFC-e do recebimento autorizada" iguais "$(valores "select total_nota, nfe_situacao from nfce;")" "50.0000 6"
  local xml
  xml=$(local_sql "select nfe_xml from nfce;" | tr -d ' ')
  checar "o XML da NFC-e do recebimento está gravado" test -f "$xml"
  checar "XML: CFOP 5949, SEM GTIN, NCM 00000000, crédito (03)" iguais \
    "$(xml_valores CFOP "$xml") $(xml_valores cEAN "$xml") $(xml_valores NCM "$xml") $(xml_valores tPag "$xml")" \
    "5949 SEM GTIN 00000000 03"
}

passo "abertura do caixa" abertura
passo "Ctrl+B: 60,00 em dinheiro numa conta vencida" recebe_60
passo "Ctrl+B: 50,00 no cartão de crédito pelo TEF" cartao_no_tef
resumo
