#!/usr/bin/env bash
# A sale of several items with a discount on the subtotal, paid in cash with change, through the
# real program: after each step the database rows, the NFC-e XML (the discount spread as vDesc,
# cash as handed over with its change, the schema), the stand-in's ledger and the printed DANFE
# state the same amounts.
#   desconto_e_troco.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 350

# The text of an element of the sale's XML file, every occurrence on its own line.
xml_valores() { grep -o "<$1>[^<]*</$1>" "$xml" | sed -e "s|<$1>||" -e "s|</$1>||"; }
# The totals group alone (items carry vDesc and vProd too).
total() { grep -o '<ICMSTot>.*</ICMSTot>' "$xml" | grep -o "<$1>[^<]*</$1>" | sed -e "s|<$1>||" -e "s|</$1>||"; }

esquema_valido() {
  local saida
  saida=$(xmllint --noout --schema "$fonte/data/nfe-schemas/nfe_v4.00.xsd" "$1" 2>&1) || { echo "$saida" | sed 's/^/    /'; return 1; }
}

# ARROZ 27,90 + 3 x FEIJAO 8,49 + SAL 2,99 + MOLHO 3,49 = 59,85.
itens_registrados() {
  vendas
  registrar $ARROZ "3*$FEIJAO" $SAL $MOLHO || return 1
  checar "quatro itens no cupom aberto, 59,85" iguais \
    "$(valores "select count(*), sum(valor_total) from cupom_item_temp where cancelado = 0;")" "4 59.8500"
  checar "nenhuma NFC-e ainda" iguais "$(contar nfce)" "0"
}

# 1 % off (0,60, with the supervisor's password), 100,00 in cash: 59,25 to pay, 40,75 of change.
desconto_e_dinheiro_com_troco() {
  local antes pdf
  antes=$(impressos)
  vendas
  keys F3
  sleep 0.4
  typed "1"
  keys Return                  # the discount asks for the supervisor
  wait_window "Supervisor" || return 1
  sleep 0.4
  typed 9999; keys Return
  sleep 0.4
  vendas
  keys Return                  # DINHEIRO: on to its amount
  typed "100,00"
  keys Return                  # on to "Confirmar"
  keys Return
  finalizar Return "$antes" || return 1

  checar "cupom: total 59,25, desconto 0,60, troco 40,75" iguais \
    "$(valores "select valor_produto, valor_desconto, valor_total, valor_troco from cupom;")" \
    "59.8500 0.6000 59.2500 40.7500"
  checar "a forma guarda o que ficou na gaveta" iguais \
    "$(valores "select forma, valor from cupom_forma;")" "DINHEIRO 59.2500"
  checar "NFCE: produtos 59,85, desconto 0,60, nota 59,25, autorizada" iguais \
    "$(valores "select valor_produtos, desconto, total_nota, nfe_situacao from nfce;")" "59.8500 0.6000 59.2500 6"
  checar "itens da NFC-e: o desconto repartido, nenhum negativo nem maior que o item" iguais \
    "$(valores "select sum(subtotal), sum(desconto), sum(total), sum(case when desconto < 0 or desconto > subtotal then 1 else 0 end) from nfceitens;")" \
    "59.8500 0.6000 59.2500 0"

  xml=$(local_sql "select nfe_xml from nfce;" | tr -d ' ')
  checar "o XML da NFC-e está gravado" test -f "$xml"
  checar "XML: vProd, vDesc, vOutro e vNF" iguais "$(total vProd) $(total vDesc) $(total vOutro) $(total vNF)" \
    "59.85 0.60 0.00 59.25"
  checar "XML: os vDesc dos itens somam 0,60" iguais \
    "$(grep -o '<prod>.*</prod>' "$xml" | grep -o '<vDesc>[^<]*</vDesc>' | sed 's/<[^>]*>//g' | paste -sd+ | bc)" ".60"
  checar "XML: dinheiro como entregue, com o troco" iguais \
    "$(xml_valores tPag) $(xml_valores vPag) $(xml_valores vTroco)" "01 100.00 40.75"
  checar "XML: autorizado (cStat 100)" iguais "$(grep -o '<protNFe.*' "$xml" | grep -o '<cStat>[^<]*' | sed 's/<cStat>//')" "100"
  grep -o '<NFe xmlns.*</NFe>' "$xml" > "$work/nfe.xml"
  checar "XML: válido no esquema oficial" esquema_valido "$work/nfe.xml"

  local chave
  chave=$(local_sql "select chave from nfce;" | tr -d ' ')
  checar "a autoridade registrou a NFC-e como autorizada" iguais \
    "$(python3 -c 'import json,sys; e=json.load(open(sys.argv[1])); print(" ".join(n["situacao"] for n in e["notas"].values() if n["chave"]==sys.argv[2]))' \
       "$work/sefaz/estado.json" "$chave")" "autorizada"

  pdf=$(ls -t "$work"/recibo*.pdf | head -1)
  local danfe
  danfe=$(pdftotext -layout "$pdf" - | tr -s ' ')
  for linha in "Subtotal do Cupom: 59,85" "Desconto: 0,60" "Acrescimo: 0,00" "Total do Cupom: 59,25" \
               "DINHEIRO: 100,00" "Troco: 40,75" "3,000 UN 8,490 25,47"; do
    checar "DANFE: \"$linha\"" grep -qF -- "$linha" <<<"$danfe"
  done
  checar "DANFE: um desconto por item que tem vDesc" iguais \
    "$(grep -c 'Desconto: -' <<<"$danfe")" "$(grep -o '<prod>.*</prod>' "$xml" | grep -o '<vDesc>' | wc -l)"
}

passo "abertura do caixa" abertura
passo "itens registrados" itens_registrados
passo "desconto de 1% e dinheiro com troco" desconto_e_dinheiro_com_troco
resumo
