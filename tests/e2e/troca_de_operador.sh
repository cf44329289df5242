#!/usr/bin/env bash
# A change of shift at the counter through the real program: Ctrl+O left with Esc keeps the
# operator; Ctrl+O with the afternoon cashier's password puts the new operator on the screen, and
# the sale that follows is recorded under that operator, without a customer (NULL, not 0).
#   troca_de_operador.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 320

# The login of Ctrl+O: a window with the main window's title that is not the main window.
login_da_troca() {
  local id
  for _ in $(seq 1 50); do
    id=$(caixas | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      sleep 0.4
      return 0
    fi
    sleep 0.2
  done
  echo "a janela de login da troca de operador não apareceu"
  return 1
}

desiste_da_troca() {
  vendas
  keys ctrl+o
  login_da_troca || return 1
  keys Escape
  sleep 0.5
  checar "o login deixado com Esc não troca nada" test -z "$(caixas)"
  vendas
  registrar $FEIJAO || return 1
  checar "o cupom aberto segue com o operador da abertura" iguais "$(contar cupom_temp)" "1"
}

troca() {
  vendas
  keys ctrl+o
  login_da_troca || return 1
  typed 2; keys Return
  typed 4321; keys Return
  wait_window "^Aviso$" || return 1          # "Troca efetuada com sucesso!"
  keys Return
  sleep 0.3
}

venda_do_novo_operador() {
  local antes
  antes=$(impressos)
  vendas
  registrar $ARROZ || return 1
  pagar_dinheiro
  finalizar F2 "$antes" || return 1
  checar "a venda é gravada com o operador novo (COD_CAIXA 2)" \
    iguais "$(valores "select cod_caixa from cupom;")" "2"
  checar "venda sem cliente: COD_CLIENTE nulo em CUPOM e CUPOM_CONSUMIDOR" \
    iguais "$(valores "select count(*) from cupom c join cupom_consumidor cc on cc.codigo = c.codigo
                        where c.cod_cliente is null and cc.cod_cliente is null;")" "1"
  checar "o recibo traz o operador novo" \
    grep -q "CAIXA TARDE" <(pdftotext -layout "$(ls -t "$work"/recibo*.pdf | head -1)" - 2>/dev/null)
}

passo "abertura do caixa" abertura
passo "troca de operador desistida" desiste_da_troca
passo "troca de operador com o cupom aberto" troca
passo "venda registrada com o novo operador" venda_do_novo_operador
resumo
