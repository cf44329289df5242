#!/usr/bin/env bash
# The DANFE by e-mail, through the real program and the local e-mail relay: a fiscal sale, the
# cashier chooses "DANFE POR EMAIL" and types the customer's address; the relay's outbox holds one
# message to that address whose attachment is, byte for byte, the NFC-e's stored nfeProc, and the
# NFC-e row records the address in EMAILENVIADONFE. A second sale whose message the relay refuses
# records nothing.
#   danfe_por_email.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
"$fonte/scripts/email-standin.sh" start "$work" >/dev/null || { echo "relay de e-mail não iniciou"; exit 1; }
relay_pid=$(cat "$work/email/relay.pid")
trap 'kill "$relay_pid" 2>/dev/null; cleanup' EXIT
saida="$work/email/saida"
# The DANFE choice is asked, not printed at once.
local_sql "update config_pdv set imprimir_auto_envio = 0; commit;" >/dev/null
abrir_tela 300

# A sale in cash up to the DANFE choice.
venda_ate_o_danfe() {
  vendas
  registrar "$1" || return 1
  pagar_dinheiro
  dialogos_do_fim Return || return 1
  wait_window "^Impressão do DANFE$"
}

# F4 with no address: the program offers to take one; the address is typed and F4 again.
danfe_por_email() {   # address
  focus "^Impressão do DANFE$"
  keys F4
  responder_caixa 10 || return 1          # "Email não foi informado, deseja informar um email agora?"
  focus "^Impressão do DANFE$"
  typed "$1"
  keys F4
}

venda_com_email() {
  local cupons
  cupons=$(contar cupom)
  venda_ate_o_danfe $ARROZ || return 1
  danfe_por_email "cliente@exemplo.com.br" || return 1
  wait_window "SUCESSO" || return 1        # "Email enviado com sucesso!"
  focus "SUCESSO"
  keys Return
  esperar_sql "select count(*) from cupom;" "$((cupons + 1))" 30 || return 1
  esperar_sql "select count(*) from cupom_temp;" "0" 10 || return 1
  local xml chave
  xml=$(local_sql "select nfe_xml from nfce where emailenviadonfe is not null;" | sed 's/ *$//')
  chave=$(basename "$xml" -nfe.xml)
  checar "uma mensagem no relay" iguais "$(ls "$saida"/*.json 2>/dev/null | wc -l)" "1"
  checar "para o endereço digitado" grep -q '"to":"cliente@exemplo.com.br"' "$saida/1.json"
  checar "o anexo é o nfeProc gravado, byte a byte" cmp -s "$saida/1/anexos/$chave-nfe.xml" "$xml"
  checar "o XML anexado é o autorizado" grep -q "<nfeProc" "$xml"
  checar "a chave está no corpo" grep -q "Chave de acesso: $chave" "$saida/1/mensagem.html"
  checar "EMAILENVIADONFE registra o endereço" iguais \
    "$(valores "select emailenviadonfe from nfce where codigo_cupom = (select first 1 codigo from cupom order by data desc, hora desc, codigo desc);")" \
    "cliente@exemplo.com.br"
}

venda_com_relay_recusando() {
  local cupons
  cupons=$(contar cupom)
  echo "naoenviado" > "$work/email/controle.txt"
  venda_ate_o_danfe $FEIJAO || return 1
  danfe_por_email "outro@exemplo.com.br" || return 1
  wait_window "^Atenção$" || return 1      # "Desculpe, não foi possível finalizar o envio do Email!"
  focus "^Atenção$"
  keys Return
  esperar_sql "select count(*) from cupom;" "$((cupons + 1))" 30 || return 1
  checar "nada novo no relay" iguais "$(ls "$saida"/*.json 2>/dev/null | wc -l)" "1"
  checar "nenhum endereço registrado para a nota recusada" iguais \
    "$(local_sql "select count(*) from nfce where emailenviadonfe containing 'outro@';" | tr -d ' ')" "0"
}

passo "abertura do caixa" abertura
passo "NFC-e por e-mail chega ao relay e fica registrada" venda_com_email
passo "relay que recusa não registra envio" venda_com_relay_recusando
resumo
