#!/usr/bin/env bash
# Card sales on the POS terminal through the cloud stand-in (tools/poscloud), through the real
# program: Enter on the debit row's amount creates the charge document, the stand-in's terminal
# side pays it, the row is received and the sale is recorded with the charge linked and in the
# NFC-e's card group. Then a charge the terminal never pays is left waiting by a crash; after the
# restart the receipts screen (Ctrl+X, "PENDENTES") deletes it in the cloud and in the checkout.
# Last, a PIX on the POS terminal: the PIX row's charge goes to the cloud as form 4, the paid
# document becomes the CUPOM_NUMARIX row of kind POS, the row reads "PIX RECEBIDO", the PIX receipt
# is printed and the NFC-e carries it as tPag 17.
# The stand-in's ledger proves what was created, paid and deleted.
#   venda_pos.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 500

"$fonte/scripts/poscloud-standin.sh" start "$work" >/dev/null || abortar "a nuvem POS local não iniciou"
trap '"$fonte/scripts/poscloud-standin.sh" stop "$work" >/dev/null 2>&1; cleanup' EXIT
local_sql "update config_pdv set pos_pagbank = 1, pos_email = 'caixa@valdoria.demo',
           pos_senha = '$(cat "$work/poscloud/senha.txt")', imprime_aut_apos_receb_tef = 1,
           imprime_apenas_via_cliente_tef = 1; commit;" >/dev/null
echo '{"padrao": {"acao": "pagar", "atraso": 1}}' > "$work/poscloud/controle.json"

razao() { grep -c "\"evento\": \"$1\"" "$work/poscloud/ledger.jsonl" 2>/dev/null || echo 0; }
xml_valores() { grep -o "<$1>[^<]*</$1>" "$2" | sed -e "s|<$1>||" -e "s|</$1>||" | paste -sd' '; }

pagar_no_debito() {
  vendas
  keys F3
  sleep 0.4
  keys Return            # no discount: on to the first form
  keys Down Down         # CARTÃO DE DÉBITO
  keys Return            # on to its amount
  keys Return            # Enter on the amount: the charge starts on the POS
}

pos_aprovado() {
  local antes
  vendas
  registrar $ARROZ || return 1
  antes=$(impressos)
  pagar_no_debito
  esperar_sql "select status from cupom_tef;" "APROVADA" 30 || return 1
  esperar_impresso "$antes" || return 1
  checar "a cobrança é do POS, no débito" iguais \
    "$(valores "select tipo_maquininha, forma_pgto, valor from cupom_tef;")" "POS DEBITO 27.9000"
  checar "o diário guarda a cobrança recebida" iguais \
    "$(valores "select linha, canal, estado from cupom_pagamento_temp;")" "1 POS RECEBIDO"
  antes=$(impressos)
  vendas
  keys Return            # "Confirmar" has the focus after the payment
  finalizar Return "$antes" || return 1
  checar "a venda paga no débito" iguais "$(valores "select forma, valor from cupom_forma;")" "CARTÃO DE DÉBITO 27.9000"
  checar "a cobrança ligada à venda" iguais \
    "$(valores "select count(*) from cupom_tef t join cupom c on c.numero = t.numero_cupom and c.serie_cupom = t.serie_cupom;")" "1"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
  checar "entrou na nuvem na partida, um documento criado e um pago" iguais \
    "$(razao entrada) $(razao criada) $(razao paga)" "1 1 1"
  local xml card
  xml=$(local_sql "select nfe_xml from nfce;" | tr -d ' ')
  card=$(grep -o '<card>.*</card>' "$xml")
  checar "XML: débito (04) com a autorização do POS" iguais \
    "$(xml_valores tPag "$xml") $(xml_valores cAut <(echo "$card"))" \
    "04 $(valores "select cod_autorizacao from cupom_tef;")"
}

# The checkout dies while the terminal waits; the customer pays meanwhile; after the restart the
# closing panel follows the charge again, finds it paid and the sale takes it.
queda_esperando_a_maquininha() {
  echo '{"padrao": {"acao": "pagar", "atraso": 6}}' > "$work/poscloud/controle.json"
  local antes
  vendas
  registrar $ACUCAR || return 1
  pagar_no_debito
  esperar_sql "select count(*) from cupom_tef where status = 'AGUARDANDO';" "1" 30 || return 1
  matar_pdv
  sleep 6
  iniciar_pdv
  wait_window "Atenção" || return 1        # the open coupon: carry on with it
  keys Return
  tela_de_vendas || return 1
  vendas
  keys F3                                  # the panel comes back waiting for the terminal
  esperar_sql "select count(*) from cupom_tef where status = 'AGUARDANDO';" "0" 30 || return 1
  sleep 0.6
  antes=$(impressos)
  vendas
  keys Return                              # "Confirmar"
  finalizar Return "$antes" || return 1
  checar "duas vendas, dois pagamentos na nuvem" iguais "$(contar cupom) $(razao paga)" "2 2"
  checar "cada cobrança ligada à sua venda" iguais \
    "$(valores "select count(*) from cupom_tef t join cupom c on c.numero = t.numero_cupom and c.serie_cupom = t.serie_cupom;")" "2"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
}

cobranca_esquecida_excluida() {
  echo '{"padrao": {"acao": "nunca"}}' > "$work/poscloud/controle.json"
  vendas
  registrar $FEIJAO || return 1
  pagar_no_debito
  esperar_sql "select count(*) from cupom_tef where status = 'AGUARDANDO';" "1" 30 || return 1
  sleep 1
  matar_pdv
  iniciar_pdv
  wait_window "Atenção" || return 1        # the open coupon: carry on with it
  keys Return
  tela_de_vendas || return 1
  vendas
  keys ctrl+x
  wait_window "Comprovante de transações" || return 1
  sleep 0.6
  keys Down              # CARTÃO
  keys Tab               # the status
  typed P                # PENDENTES
  keys F5                # "Buscar"
  sleep 1
  keys F8                # "Excluir Cobrança"
  wait_window "Atenção" || return 1
  sleep 0.3
  keys Return            # Yes
  esperar_sql "select status from cupom_tef where tipo_maquininha = 'POS' and nsu is null;" "CANCELADO" 15 || return 1
  keys Escape
  checar "o documento foi excluído na nuvem" iguais "$(razao excluida)" "1"
  checar "nenhum pagamento a mais" iguais "$(razao paga)" "2"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
  local antes
  antes=$(impressos)
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "três vendas" iguais "$(contar cupom)" "3"
}

# Only the POS is configured for PIX (no gateway account): the PIX row goes to it directly.
pix_na_maquininha() {
  echo '{"padrao": {"acao": "pagar", "atraso": 1}}' > "$work/poscloud/controle.json"
  local antes pdf xml card
  vendas
  registrar $ARROZ || return 1
  antes=$(impressos)
  vendas
  keys F3
  sleep 0.4
  keys Return            # no discount: on to the first form
  keys Down Down Down    # PIX
  keys Return            # on to its amount
  keys Return            # Enter on the amount: "Gerar PIX", on the POS
  esperar_sql "select linha, canal, estado from cupom_pagamento_temp;" "1POSPIXRECEBIDO" 30 || return 1
  esperar_impresso "$antes" || return 1
  pdf=$(ls -t "$work"/recibo*.pdf | head -1)
  checar "o comprovante do PIX foi impresso" grep -qF "[COMPROVANTE DE PAGAMENTO DO PIX]" <(pdftotext -layout "$pdf" -)
  checar "um PIX do POS registrado, sem pagador" iguais \
    "$(valores "select count(*), max(tipo_maquininha), max(fmp_status) from cupom_numarix where fmp_pagador_nome = '' and fmp_idpk is null;")" \
    "1 POS APROVADA"
  checar "a transação é também o fim a fim" iguais \
    "$(valores "select count(*) from cupom_numarix where endtoend_id = fmp_pagamento_transacao_id and cnpj_credenciadora = '08561701000101';")" "1"
  checar "a cobrança da nuvem foi um PIX (forma 4) em uma parcela" \
    grep -q '"formaPgto": "4", "parcelas": "1"' <(grep '"evento": "criada"' "$work/poscloud/ledger.jsonl" | tail -1)
  antes=$(impressos)
  vendas
  keys Return            # "Confirmar" has the focus after the payment
  finalizar Return "$antes" || return 1
  checar "a venda paga no PIX" iguais "$(valores "select forma, valor from cupom_forma where forma = 'PIX';")" "PIX 27.9000"
  checar "o PIX ligado à venda" iguais \
    "$(valores "select count(*) from cupom_numarix n join cupom c on c.numero = n.numero_cupom and c.serie_cupom = n.serie_cupom;")" "1"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
  checar "quatro cobranças criadas, três pagas na nuvem" iguais "$(razao criada) $(razao paga)" "4 3"
  xml=$(local_sql "select first 1 nfe_xml from nfce order by codigo desc;" | tr -d ' ')
  card=$(grep -o '<card>.*</card>' "$xml")
  checar "XML: PIX (17) com a transação do POS" iguais \
    "$(xml_valores tPag "$xml") $(xml_valores cAut <(echo "$card"))" \
    "17 $(valores "select endtoend_id from cupom_numarix;")"
}

passo "abertura do caixa" abertura
passo "venda no POS paga pela maquininha" pos_aprovado
passo "queda esperando a maquininha, paga enquanto fora" queda_esperando_a_maquininha
passo "cobrança esquecida excluída pela tela de comprovantes" cobranca_esquecida_excluida
passo "PIX na maquininha" pix_na_maquininha
resumo
