#!/usr/bin/env bash
# A fuel station with its pump controller (the stand-in of tools/concentrador on a pseudo-terminal):
# a fuelling handed over by the controller is stored once and acknowledged once, Ctrl+A shows it on
# the pump panel, Enter sells it with an NFC-e whose fuel group carries the pump's nozzle, tank and
# meter readings, and the fuelling leaves the pending ones.
#   abastecimento.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce

# The demo station with its controller on the stand-in's device.
local_sql "update config_pdv set ramo_atividade = 4, posto_qtde_casas_decimais = 3;
update posto_config set usaconcentrador = 'S', porta = 1, concentrador = 'SIMULADOR';
commit;" >/dev/null
printf '[Concentrador]\nDispositivo=%s\n' "$work/concentrador.tty" >> "$work/ValdoriaPDV.ini"
cat > "$work/concentrador.json" <<'JSON'
{"casas_volume": 3, "bicos": [
  {"bico": "01", "posicao": 1, "preco": "6.190", "encerrante": "125480.50"},
  {"bico": "02", "posicao": 2, "preco": "5.490", "encerrante": "84210.25"},
  {"bico": "03", "posicao": 3, "preco": "4.190", "encerrante": "230115.00"},
  {"bico": "04", "posicao": 4, "preco": "6.090", "encerrante": "51200.75"}]}
JSON
python3 "$fonte/tools/concentrador/concentrador.py" --porta "$work/concentrador.tty" --pasta "$work/concentrador" \
  --config "$work/concentrador.json" >>"$work/concentrador.log" 2>&1 &
concentrador_pid=$!
trap 'kill "$concentrador_pid" 2>/dev/null; cleanup' EXIT
for _ in $(seq 1 50); do [ -e "$work/concentrador.tty" ] && break; sleep 0.1; done
abrir_tela 380

ledger() { grep -c "\"evento\": \"$1\"" "$work/concentrador/ledger.jsonl" 2>/dev/null || true; }
xml_valor() { grep -o "<$1>[^<]*</$1>" "$xml" | head -1 | sed -e "s|<$1>||" -e "s|</$1>||"; }
esquema_valido() {
  local saida
  saida=$(xmllint --noout --schema "$fonte/data/nfe-schemas/nfe_v4.00.xsd" "$1" 2>&1) || { echo "$saida" | sed 's/^/    /'; return 1; }
}

# 20,5 l of gasoline on nozzle 01: 6,19 x 20,5 = 126,895 at the pump, 126,90 on the coupon.
abastecimento_recebido() {
  echo '{"acao": "abastecer", "bico": "01", "volume": "20.500"}' >> "$work/concentrador/controle.jsonl"
  esperar_sql "select count(*) from posto_abastecimento where situacao = 0;" "1" 20 || return 1
  for _ in $(seq 1 50); do [ "$(ledger confirmado)" = 1 ] && break; sleep 0.2; done
  sleep 4   # a few more polls: nothing is stored or acknowledged twice
  checar "gravado uma vez" iguais "$(contar posto_abastecimento)" "1"
  checar "confirmado ao concentrador uma vez" iguais "$(ledger confirmado)" "1"
  checar "bico, volume, total e encerrantes" iguais \
    "$(valores "select bico, bomba, tanque, qtde, total, ei, ef from posto_abastecimento;")" \
    "01 01 01 20.5000 126.8950 125480.5000 125501.0000"
  checar "o volume entrou no encerrante do dia do bico" iguais \
    "$(valores "select volume, ef from posto_bico_movimento where cod_bico = 1 and data = current_date;")" \
    "20.5000 125501.0000"
}

vendido_pelo_painel() {
  local antes
  antes=$(impressos)
  vendas
  keys ctrl+a
  sleep 0.5
  keys Return                 # Enter on the pending fuelling: the coupon, then the closing panel
  esperar_sql "select count(*) from cupom_item_temp;" "1" 10 || return 1
  sleep 0.5
  keys Return                 # no discount: on to the first form
  keys Return                 # DINHEIRO: on to its amount
  keys Return                 # amount due: on to "Confirmar"
  keys Return
  # At a fuel station the consumer dialog also asks for the vehicle: Enter through its fields.
  wait_window "^CONSUMIDOR$" || return 1
  sleep 0.3
  for _ in $(seq 1 10); do
    xdotool search --onlyvisible --name '^Finalizar Venda$' >/dev/null 2>&1 && break
    keys Return
  done
  wait_window "^Finalizar Venda$" || return 1
  sleep 0.3
  keys Return
  esperar_sql "select count(*) from cupom;" "1" 30 || return 1
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  esperar_impresso "$antes" || return 1

  local codigo
  codigo=$(valores "select codigo from posto_abastecimento;")
  checar "o abastecimento saiu dos pendentes" iguais "$(valores "select situacao from posto_abastecimento;")" "1"
  checar "o item do cupom leva o abastecimento e o total em centavos" iguais \
    "$(valores "select cod_posto_abastecimento, cod_produto, qtde, valor_total from cupom_item;")" \
    "$codigo 6001 20.5000 126.9000"
  checar "NFC-e autorizada" iguais "$(valores "select total_nota, nfe_situacao from nfce;")" "126.9000 6"

  xml=$(local_sql "select nfe_xml from nfce;" | tr -d ' ')
  checar "o XML da NFC-e está gravado" test -f "$xml"
  checar "XML: CFOP 5656" iguais "$(xml_valor CFOP)" "5656"
  checar "XML: grupo de combustível" iguais \
    "$(xml_valor cProdANP) $(xml_valor UFCons) $(xml_valor nBico) $(xml_valor nTanque) $(xml_valor vEncIni) $(xml_valor vEncFin)" \
    "320102001 RS 1 1 125480.500 125501.000"
  checar "XML: descANP" test -n "$(xml_valor descANP)"
  grep -o '<NFe xmlns.*</NFe>' "$xml" > "$work/nfe.xml"
  checar "XML: válido no esquema oficial" esquema_valido "$work/nfe.xml"
  checar "o concentrador não entregou de novo" iguais "$(ledger confirmado)" "1"
}

passo "abertura do caixa" abertura
passo "abastecimento recebido do concentrador" abastecimento_recebido
passo "vendido pelo painel de bombas" vendido_pelo_painel
resumo
