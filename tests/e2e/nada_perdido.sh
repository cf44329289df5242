#!/usr/bin/env bash
# Nothing lost and nothing doubled, through the real program: wrong passwords at the login wait
# longer and are logged without what was typed; a second checkout on the same database refuses to
# start while the first sells; a withdrawal the server refuses after its voucher is printed waits
# in the local queue and reaches the server's cash book after a restart, exactly once; the coupon
# left open across the restart becomes one NFC-e and leaves no in-flight note.
#   nada_perdido.sh <valdoria-pdv> <valdoria-pdv-admin> <sefaz stand-in> <valdoria-e2e-invariantes>
source "$(dirname "$0")/cenario.sh"
preparar_checkout
preparar_nfce
abrir_tela 260
log="$work/valdoria-pdv.log"

# Wrong passwords one after the other until the window asks to wait; after the wait the right one works.
senhas_erradas() {
  "$app" --pasta "$work" >>"$work/app.log" 2>&1 &
  app_pid=$!
  wait_window "Valdoria - PDV" || return 1
  sleep 1.5
  typed 1; keys Return
  local i janela erros=0 aviso=""
  for i in 1 2 3 4 5 6 7 8; do
    keys ctrl+a; typed "${i}${i}${i}${i}"; keys Return
    janela=""
    for _ in $(seq 1 50); do
      if xdotool search --onlyvisible --name '^Aviso$' >/dev/null 2>&1; then janela=Aviso; break; fi
      if xdotool search --onlyvisible --name '^Erro$' >/dev/null 2>&1; then janela=Erro; break; fi
      sleep 0.1
    done
    [ -n "$janela" ] || { echo "nenhuma resposta à senha $i"; return 1; }
    keys Return                            # the login window has the keys again
    [ "$janela" = Aviso ] && { aviso=$i; break; }
    erros=$((erros + 1))
  done
  checar "as três primeiras senhas erradas não esperam" test "$erros" -ge 4
  checar "depois delas vem \"Aguarde\"" test -n "$aviso"
  checar "uma linha no log por senha errada" iguais "$(grep -c 'Senha incorreta | Janela: Login | Operador: 1' "$log")" "$erros"
  checar "a senha digitada nunca vai para o log" iguais "$(grep -cE '([1-8])\1\1\1' "$log")" "0"
  sleep 4.5                                # the longest wait of those attempts
  keys ctrl+a; typed 1234; keys Return
  sleep 1
  wait_window "Aviso" || return 1          # the day is closed: open it
  keys Return
  wait_window "Abertura de Caixa" || return 1
  sleep 0.5
  keys Return
  wait_window "Aviso" || return 1          # no supply now
  keys Escape
  tela_de_vendas || return 1
  esperar_sql "select caixa_situacao from config;" "ABERTO" 10
}

# Another program folder whose ini names the same local database, started while a coupon is open.
segunda_copia() {
  local outro="$work/outro" rc=0 aberto
  vendas
  registrar $ARROZ || return 1
  aberto=$(valores "select numero from cupom_temp;")
  mkdir -p "$outro"
  sed "s|^Impressora=.*|Impressora=$outro/recibo.pdf|" "$work/ValdoriaPDV.ini" > "$outro/ValdoriaPDV.ini"
  "$app" --pasta "$outro" >>"$work/app.log" 2>&1 &
  local pid=$!
  wait_window "^Erro$" || return 1        # "... já está em uso por outro caixa aberto neste computador."
  keys Return
  for _ in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  wait $pid || rc=$?
  checar "a segunda cópia termina sem abrir" diferentes "$rc" "0"
  checar "o cupom aberto da primeira continua lá, com o seu item" iguais \
    "$(valores "select numero from cupom_temp;")|$(contar cupom_item_temp)" "$aberto|1"
  vendas
}

# The voucher is printed, then the server's cash book refuses the row: the entry waits here.
sangria_sem_servidor() {
  local antes
  server_sql "create exception E_FORA_DO_AR 'servidor recusou';
              set term ^ ;
              create trigger T_FORA_DO_AR for C000044 before insert as begin exception E_FORA_DO_AR; end^
              set term ; ^
              commit;" >/dev/null
  antes=$(server_sql "select count(*) from C000044;" | tr -d ' ')
  vendas
  keys ctrl+r
  wait_window "Retirada" || return 1
  sleep 0.4
  typed "45,00"; keys Tab; typed "Malote"; keys Return
  wait_window "Livro caixa" || return 1    # "... será enviado automaticamente"
  keys Return
  esperar_sql "select count(*) from nao_fiscal where descricao = 'SANGRIA';" "1" 10 || return 1
  checar "a sangria espera na fila local" iguais "$(contar livro_caixa_pendente)" "1"
  checar "nada chegou ao livro caixa do servidor" iguais "$(server_sql "select count(*) from C000044;" | tr -d ' ')" "$antes"
  server_sql "drop trigger T_FORA_DO_AR; drop exception E_FORA_DO_AR; commit;" >/dev/null
}

# The server takes rows again; the restart sends what waited, once.
reinicio_envia_a_fila() {
  local antes
  antes=$(server_sql "select count(*) from C000044;" | tr -d ' ')
  matar_pdv
  iniciar_pdv
  wait_window "Atenção" || return 1        # the open coupon of the other step: carry on with it
  keys Return
  tela_de_vendas || return 1
  esperar_sql "select count(*) from livro_caixa_pendente;" "0" 15 || return 1
  checar "a sangria chegou uma vez ao servidor" iguais \
    "$(server_sql "select count(*) || ' ' || sum(saida) from C000044 where historico = 'Malote';" | tr -d ' ')" "145.0000"
  checar "o servidor tem uma linha a mais" iguais "$(server_sql "select count(*) from C000044;" | tr -d ' ')" "$((antes + 1))"
}

# The open coupon finished as an NFC-e: one document, one sale.
venda_nfce() {
  local antes
  antes=$(impressos)
  vendas
  pagar_dinheiro
  finalizar Return "$antes" || return 1
  checar "uma NFC-e autorizada para a venda" iguais \
    "$(local_sql "select count(*) from nfce where nfe_situacao = 6;" | tr -d ' ')" "1"
  checar "nenhuma nota de envio pendente" iguais "$(ls "$work"/nfce/em_envio 2>/dev/null | wc -l)" "0"
}

passo "senhas erradas esperam e vão para o log" senhas_erradas
passo "sangria que o servidor recusa espera na fila" sangria_sem_servidor
passo "segunda cópia no mesmo banco é recusada" segunda_copia
passo "reinício envia a fila ao servidor" reinicio_envia_a_fila
passo "o cupom retomado vira NFC-e" venda_nfce
resumo
