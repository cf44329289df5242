#!/usr/bin/env bash
# PIX sales through the fintech program stand-in (tools/fintech), through the real program: Enter
# on the PIX row's amount presses "Gerar PIX", the stand-in shows the QR code (printed on the
# receipt printer) and pays, the row is received and the sale recorded with its PIX linked and
# tPag 17 in the NFC-e. Then the checkout is killed while a charge waits, the payer pays while it
# is down, and after the restart the result left in the exchange folder pays the open coupon.
# The stand-in's ledger proves that each sale was paid once.
#   venda_pix.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 480

# The gateway account (read at start-up), the QR code printed, and the stand-in as Numarix.exe.
local_sql "insert into config_numarix (codigo, financeiro_conta_idpk, sistema_idpk, empresa_idpk, username, password,
           imprimir_qrcode, base_url, largura_qrcode)
           values (1, 7, 8, 9, 'caixa@loja.com.br', 'se\"n\\ha', 'S', 'http://127.0.0.1:9', 200); commit;" >/dev/null
"$fonte/tools/fintech/instalar.sh" "$work"
controle() { printf '{"login": {"email": "caixa@loja.com.br", "password": "se\\"n\\\\ha"}, "padrao": %s}\n' "$1" > "$work/fintech-controle.json"; }
controle '{"acao": "pagar", "atraso": 1}'

pagamentos() { grep -c '"evento": "PAGAMENTO"' "$work/fintech-ledger.jsonl" 2>/dev/null || echo 0; }
xml_valores() { grep -o "<$1>[^<]*</$1>" "$2" | sed -e "s|<$1>||" -e "s|</$1>||" | paste -sd' '; }

# F3, PIX chosen on the first row (DINHEIRO, credit, debit, PIX) and Enter on its amount (the whole
# amount due): "Gerar PIX" is pressed by Enter.
pagar_no_pix() {
  vendas
  keys F3
  sleep 0.4
  keys Return            # no discount: on to the first form
  keys Down Down Down    # PIX
  keys Return            # on to its amount
  keys Return            # Enter on the amount: the charge starts
}

pix_pago() {
  local antes pdf xml card
  vendas
  registrar $ARROZ || return 1
  antes=$(impressos)
  pagar_no_pix
  esperar_impresso "$antes" || return 1
  pdf=$(ls -t "$work"/recibo*.pdf | head -1)
  checar "o QR code da cobrança foi impresso" grep -qF "[COBRANÇA VIA PIX GERADA]" <(pdftotext -layout "$pdf" -)
  checar "com o valor" grep -qF "Valor: R$ 27,90" <(pdftotext -layout "$pdf" -)
  esperar_sql "select linha, canal, estado from cupom_pagamento_temp;" "1PIXRECEBIDO" 40 || return 1
  checar "um PIX registrado, com o pagador" iguais \
    "$(valores "select count(*), max(fmp_pagador_nome), max(tipo_maquininha) from cupom_numarix;")" "1 MARIA JOSÉ CONCEIÇÃO NUMARIX"
  checar "o retorno foi arquivado, não apagado" iguais "$(ls "$work/Fintech/processados" | wc -l)" "1"
  antes=$(impressos)
  vendas
  keys Return            # "Confirmar" has the focus after the payment
  finalizar Return "$antes" || return 1
  checar "a venda paga no PIX" iguais "$(valores "select forma, valor from cupom_forma;")" "PIX 27.9000"
  checar "o PIX ligado à venda" iguais \
    "$(valores "select count(*) from cupom_numarix n join cupom c on c.numero = n.numero_cupom and c.serie_cupom = n.serie_cupom;")" "1"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
  checar "um pagamento no razão da fintech" iguais "$(pagamentos)" "1"
  xml=$(local_sql "select nfe_xml from nfce;" | tr -d ' ')
  card=$(grep -o '<card>.*</card>' "$xml")
  checar "XML: PIX (17), integrado, com a identificação fim a fim" iguais \
    "$(xml_valores tPag "$xml") $(xml_valores tpIntegra <(echo "$card")) $(xml_valores cAut <(echo "$card"))" \
    "17 1 $(valores "select endtoend_id from cupom_numarix;")"
}

queda_com_pix_aguardando() {
  local antes
  controle '{"acao": "pagar", "atraso": 8}'
  vendas
  registrar $FEIJAO || return 1
  pagar_no_pix
  esperar_sql "select estado from cupom_pagamento_temp;" "PENDENTE" 20 || return 1
  matar_pdv
  # The payer pays while the checkout is down: the result waits in the exchange folder.
  for _ in $(seq 1 100); do [ -e "$work/Fintech/NumarixReturn.json" ] && break; sleep 0.2; done
  checar "pago com o PDV fora" iguais "$(pagamentos)" "2"
  iniciar_pdv
  wait_window "Atenção" || return 1        # the open coupon: carry on with it
  keys Return
  tela_de_vendas || return 1
  checar "o retorno deixado foi ligado à cobrança pendente" iguais \
    "$(valores "select p.estado, n.fmp_cobranca_valor_recebido from cupom_pagamento_temp p join cupom_numarix n on n.id = p.id_cobranca;")" \
    "RECEBIDO 8.4900"
  antes=$(impressos)
  vendas
  keys F3                                  # the panel comes back with the PIX row received
  sleep 0.6
  vendas
  keys Return                              # "Confirmar"
  finalizar Return "$antes" || return 1
  checar "duas vendas, dois PIX, dois pagamentos" iguais \
    "$(valores "select count(*) from cupom;") $(contar cupom_numarix) $(pagamentos)" "2 2 2"
  checar "cada PIX ligado à sua venda" iguais \
    "$(valores "select count(*) from cupom_numarix n join cupom c on c.numero = n.numero_cupom and c.serie_cupom = n.serie_cupom;")" "2"
  checar "diário vazio" iguais "$(contar cupom_pagamento_temp)" "0"
}

passo "abertura do caixa" abertura
passo "venda no PIX paga pela fintech" pix_pago
passo "queda com o PIX aguardando e retomada" queda_com_pix_aguardando
resumo
