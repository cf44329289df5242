#!/usr/bin/env bash
# Card sales through the TEF program stand-in (tools/tef), through the real program: Enter on the
# card row's amount presses "Gerar TEF" by itself, the stand-in approves, the customer's copy of
# the card receipt is printed and the sale is recorded with its charge linked; then the checkout
# is killed right after an approval, and after the restart the same charge pays the open coupon.
# The stand-in's ledger proves that each sale was charged once.
#   venda_cartao.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 420

# TEF on, the customer's copy printed as soon as a charge is approved.
local_sql "update config_pdv set tef_paygo = 1, imprime_aut_apos_receb_tef = 1, imprime_apenas_via_cliente_tef = 1,
           cnpj_credenciadora_tef = '01027058000191'; commit;" >/dev/null
"$fonte/tools/tef/instalar.sh" "$work"
echo '{"padrao": {"acao": "aprovar", "atraso": 1}}' > "$work/tef-controle.json"

aprovacoes() { grep -c '"evento": "APROVADA"' "$work/tef-ledger.jsonl" 2>/dev/null || echo 0; }
xml_valores() { grep -o "<$1>[^<]*</$1>" "$2" | sed -e "s|<$1>||" -e "s|</$1>||" | paste -sd' '; }

# F3, the card form chosen on the first row (DINHEIRO, then credit, then debit) and Enter on its
# amount (the whole amount due): "Gerar TEF" is pressed by Enter.
pagar_no_debito() {
  vendas
  keys F3
  sleep 0.4
  keys Return            # no discount: on to the first form
  keys Down Down         # CARTÃO DE DÉBITO
  keys Return            # on to its amount
  keys Return            # Enter on the amount: the charge starts
}

cartao_aprovado() {
  local antes pdf
  vendas
  registrar $ARROZ || return 1
  antes=$(impressos)
  pagar_no_debito
  esperar_sql "select status from cupom_tef;" "APROVADA" 30 || return 1
  esperar_impresso "$antes" || return 1
  pdf=$(ls -t "$work"/recibo*.pdf | head -1)
  checar "a via do cliente do TEF foi impressa" grep -qF "VIA CLIENTE" <(pdftotext -layout "$pdf" -)
  checar "a via do estabelecimento não" test -z "$(pdftotext -layout "$pdf" - | grep -F 'VIA ESTABELECIMENTO')"
  checar "o diário guarda a cobrança recebida" iguais \
    "$(valores "select linha, canal, estado, valor from cupom_pagamento_temp;")" "1 TEF RECEBIDO 27.9000"
  antes=$(impressos)
  vendas
  keys Return            # "Confirmar" has the focus after the approval
  finalizar Return "$antes" || return 1
  checar "a venda paga no débito" iguais "$(valores "select forma, valor from cupom_forma;")" "CARTÃO DE DÉBITO 27.9000"
  checar "a cobrança ligada à venda" iguais \
    "$(valores "select count(*) from cupom_tef t join cupom c on c.numero = t.numero_cupom and c.serie_cupom = t.serie_cupom;")" "1"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
  checar "uma cobrança no razão do TEF" iguais "$(aprovacoes)" "1"
  local xml card
  xml=$(local_sql "select nfe_xml from nfce;" | tr -d ' ')
  card=$(grep -o '<card>.*</card>' "$xml")
  checar "XML: débito (04), integrado, com a credenciadora e a autorização do TEF" iguais \
    "$(xml_valores tPag "$xml") $(xml_valores tpIntegra <(echo "$card")) $(xml_valores CNPJ <(echo "$card")) $(xml_valores cAut <(echo "$card"))" \
    "04 1 01027058000191 $(valores "select cod_autorizacao from cupom_tef;")"
}

queda_depois_da_aprovacao() {
  local antes
  vendas
  registrar $FEIJAO || return 1
  pagar_no_debito
  esperar_sql "select estado from cupom_pagamento_temp;" "RECEBIDO" 30 || return 1
  matar_pdv
  checar "aprovada antes da queda" iguais "$(aprovacoes)" "2"
  iniciar_pdv
  wait_window "Atenção" || return 1        # the open coupon: carry on with it
  keys Return
  tela_de_vendas || return 1
  antes=$(impressos)
  vendas
  keys F3                                  # the panel comes back with the card row received
  sleep 0.6
  vendas
  keys Return                              # "Confirmar"
  finalizar Return "$antes" || return 1
  checar "duas vendas, duas cobranças, nenhuma a mais" iguais \
    "$(valores "select count(*) from cupom;") $(aprovacoes)" "2 2"
  checar "cada cobrança ligada à sua venda" iguais \
    "$(valores "select count(*) from cupom_tef t join cupom c on c.numero = t.numero_cupom and c.serie_cupom = t.serie_cupom;")" "2"
  checar "a segunda venda paga no débito" iguais \
    "$(valores "select count(*) from cupom_forma where forma = 'CARTÃO DE DÉBITO' and valor = 8.49;")" "1"
  checar "diário vazio, nenhuma cobrança aguardando" iguais \
    "$(contar cupom_pagamento_temp) $(valores "select count(*) from cupom_tef where status = 'AGUARDANDO';")" "0 0"
}

passo "abertura do caixa" abertura
passo "venda no cartão aprovada pelo TEF" cartao_aprovado
passo "queda depois da aprovação e retomada" queda_depois_da_aprovacao
resumo
