#!/usr/bin/env bash
# A product made at the counter through the real program: Ctrl+F3 opens "Fabricação", the
# product is found in the server locator by the start of its name, 10 units are made with 0,5 kg
# of flour each, and the recording leaves the recipe and the consumption and production movements
# on the server and prints the production order.
#   fabricacao.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 500

server_sql "insert into C000025 (CODIGO, PRODUTO, UNIDADE, PRECOCUSTO, PRECOVENDA, CODBARRA) values ('990100', 'ZPAO ARTESANAL', 'UN', 1.20, 2.50, '');
insert into C000100 (CODPRODUTO, ESTOQUE_ATUAL) values ('990100', 0);
insert into C000025 (CODIGO, PRODUTO, UNIDADE, PRECOCUSTO, PRECOVENDA, CODBARRA) values ('990101', 'FARINHA ESPECIAL', 'KG', 4.00, 5.00, '');
insert into C000100 (CODPRODUTO, ESTOQUE_ATUAL) values ('990101', 20);
commit;" >/dev/null

impresso() { for f in "$work"/recibo*.pdf; do pdftotext -layout "$f" - 2>/dev/null; done | tr -d '\n' | tr -s ' '; }
servidor() { server_sql "$1" | sed -e 's/^ *//' -e 's/ *$//' | tr -s ' ' | paste -sd'|'; }

# The box titled $1 answered with $2.
responder() {
  local id
  for _ in $(seq 1 25); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    if [ -n "$id" ]; then
      xdotool windowfocus --sync "$id" 2>/dev/null
      keys "$2"
      return 0
    fi
    sleep 0.2
  done
  echo "nenhuma caixa \"$1\" apareceu"
  return 1
}

fabrica() {
  vendas
  keys ctrl+F3
  wait_window "^Fabricação$" || return 1
  sleep 0.5
  focus "^Fabricação$"
  keys Return                          # no code: the server locator
  wait_window "^Localizar produto$" || return 1
  sleep 0.4
  focus "^Localizar produto$"
  typed "zpao"; keys Return            # typed in capitals: ZPAO...
  sleep 0.4
  keys Return                          # the first row
  sleep 0.5
  focus "^Fabricação$"
  typed 10; keys Return                # quantity made: on to the ingredient
  typed 990101; keys Return
  sleep 0.3
  typed "0,5"; keys Return             # per unit: the total is worked out
  keys Return                          # "Gravar" the row
  sleep 0.3
  local antes
  antes=$(impressos)
  keys F2
  responder "Atenção" alt+s || return 1   # "Confirma a fabricação do produto: ..."
  responder "Aviso" alt+s || return 1     # "Fabricação feita com sucesso! Deseja imprimir o pedido?"
  esperar_impresso "$antes" || return 1
  checar "consumo de 5 kg e produção de 10 unidades" iguais \
    "$(servidor "select codproduto, cast(qtde as integer), cast(movimento_estoque as integer), movimento from c000032
                 where codproduto starting with '9901' order by movimento;")" "990101 5 -5 11|990100 10 10 13"
  checar "receita gravada" iguais "$(servidor "select codigo, codproduto, cast(quantidade * 10 as integer) from c000079 where codigo = '990100';")" \
    "990100 990101 5"
  checar "receita local" iguais "$(valores "select cod_produto, cod_indice from estoque_indice where cod_produto = 990100;")" \
    "990100 990101"
  for linha in "Produto: 990100 - ZPAO ARTESANAL" "Qtde...: 10" "990101 FARINHA ESPECIAL" "5,000KG"; do
    checar "pedido de produção: \"$linha\"" grep -qF -- "$linha" <<<"$(impresso)"
  done
  checar "a janela fechou" iguais "$(xdotool search --onlyvisible --name '^Fabricação$' 2>/dev/null | wc -l)" "0"
}

passo "abertura do caixa" abertura
passo "Ctrl+F3: 10 pães com 0,5 kg de farinha cada" fabrica
resumo
