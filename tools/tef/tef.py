#!/usr/bin/python3
"""Stand-in for the TEF program ("TEF.exe" in the checkout's folder).

Answers the checkout's three exchanges from its own code:
  * card charges: rows of CUPOM_TEF with STATUS 'AGUARDANDO' in the checkout database, picked one
    at a time, oldest first, and answered 'APROVADA' (with every column the real program fills) or
    'ERRO' with MOTIVO_ERRO;
  * reversals: solicitacao_cancelar_transacao.ini -> retorno_dados_cancelamento_tef.ini plus the
    receipt files;
  * the consumer's CPF typed on the PIN pad: solicitacao_cpf.ini -> retorno_cpf.ini.

The database is reached through Firebird's own command-line client (isql-fb), with the FIREBIRD
configuration folder of the checkout (<folder>/firebird) so that both open the file at once.

Ledger: <folder>/tef-ledger.jsonl, one JSON object a line, written when the card network charged or
reversed (event "APROVADA", "ESTORNO") or refused ("RECUSADA"). Tests prove "charged once" on it.

Control file: <folder>/tef-controle.json (read at every pass), for instance
  {"padrao": {"acao": "aprovar"},
   "roteiros": [{"acao": "aprovar", "atraso": 2, "valor": "9.99"},
                {"acao": "recusar", "motivo": "SALDO INSUFICIENTE"}],
   "liberar": false, "cpf": "52998224725"}
Each new charge takes the next script of "roteiros" (then "padrao"; without one it approves):
  aprovar [atraso s] [valor]   approve after a delay, optionally for another amount
  recusar [motivo]             decline
  sem_resposta                 never answer
  segurar                      wait until "liberar" is true in the control file, then approve
  aprovar_apos_cancelar        charge and write APROVADA even when the checkout cancelled meanwhile
  travar_linha [segundos]      hold a lock on the row for a while, then approve
  morrer_antes                 exit before charging (the next start takes the next script)
  morrer_depois                charge, write APROVADA, then exit at once
Scripts already given to a row are remembered in <folder>/tef-estado.json, so a restart goes on
with the same script and the same row is never charged twice.

The checkout starts the program for every request: one copy per folder runs (lock on TEF.lock),
the others leave at once. It ends after --ocioso seconds without work (0: never).
"""

import argparse
import configparser
import datetime
import fcntl
import json
import os
import random
import subprocess
import sys
import time

STATUS_AGUARDANDO = "AGUARDANDO"


def sql_texto(valor):
    """A string literal; line breaks become ascii_char(10) so a statement stays on one line."""
    partes = str(valor).replace("\r", "").split("\n")
    literais = ["'" + p.replace("'", "''") + "'" for p in partes]
    return " || ascii_char(10) || ".join(literais)


def centavos(texto):
    """'12.3400' -> 1234 (exact, no floats)."""
    t = str(texto).strip().replace(",", ".")
    negativo = t.startswith("-")
    t = t.lstrip("-")
    inteiro, _, frac = t.partition(".")
    frac = (frac + "00")[:2]
    n = int(inteiro or "0") * 100 + int(frac)
    return -n if negativo else n


def texto_valor(c):
    return "%d.%02d" % (c // 100, c % 100)


def brasileiro(c):
    return "%d,%02d" % (c // 100, c % 100)


class Banco:
    """The checkout database through isql-fb."""

    def __init__(self, pasta, caminho, usuario, senha):
        self.caminho = caminho
        self.env = dict(os.environ)
        raiz = os.path.join(pasta, "firebird")
        if "FIREBIRD" not in self.env and os.path.isdir(raiz):
            self.env["FIREBIRD"] = raiz
        self.env["ISC_USER"] = usuario or "SYSDBA"
        if senha:
            self.env["ISC_PASSWORD"] = senha

    def executar(self, sql):
        """Runs statements; returns the output lines (heading off). Raises on an error."""
        entrada = "set heading off;\n" + sql + "\ncommit;\n"
        r = subprocess.run(["isql-fb", "-q", "-ch", "UTF8", self.caminho], input=entrada.encode("utf-8"),
                           capture_output=True, env=self.env, timeout=120)
        erro = r.stderr.decode("utf-8", "replace").strip()
        if erro:
            raise RuntimeError(erro)
        return [l.strip() for l in r.stdout.decode("utf-8", "replace").splitlines() if l.strip()]

    def alteradas(self, sql):
        """An UPDATE ... RETURNING ID; the keys changed (isql prints <null> when none was)."""
        return [l for l in self.executar(sql) if l.isdigit()]

    def sessao(self):
        """An interactive isql-fb whose transaction stays open (to hold a row lock)."""
        # Unbuffered output, so that the caller sees at once when a statement has run.
        return subprocess.Popen(["stdbuf", "-o0", "isql-fb", "-q", "-ch", "UTF8", self.caminho], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)


class Simulador:
    def __init__(self, pasta, ocioso):
        self.pasta = pasta
        self.ocioso = ocioso
        self.banco = self._abrir_banco()
        self.estado = self._ler_json("tef-estado.json", {"proximo": 0, "atribuidos": {}, "nsu": 0})

    def arquivo(self, nome):
        return os.path.join(self.pasta, nome)

    # -- files -------------------------------------------------------------------------------

    def _ler_json(self, nome, padrao):
        try:
            with open(self.arquivo(nome), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return padrao

    def _gravar_atomico(self, nome, texto):
        temp = self.arquivo(nome + ".tmp")
        with open(temp, "w", encoding="utf-8") as f:
            f.write(texto)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, self.arquivo(nome))

    def _salvar_estado(self):
        self._gravar_atomico("tef-estado.json", json.dumps(self.estado))

    def razao(self, evento, **dados):
        dados["evento"] = evento
        dados["quando"] = datetime.datetime.now().isoformat(timespec="seconds")
        with open(self.arquivo("tef-ledger.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(dados, ensure_ascii=False) + "\n")
            f.flush()
            os.fsync(f.fileno())

    def controle(self):
        return self._ler_json("tef-controle.json", {})

    def _abrir_banco(self):
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        try:
            ini.read(self.arquivo("ValdoriaPDV.ini"), encoding="utf-8")
        except configparser.Error:
            return None
        if not ini.has_section("Banco"):
            return None
        local = ini.get("Banco", "local", fallback="").strip()
        if not local:
            return None
        senha = os.environ.get("VALDORIA_DB_SENHA") or ini.get("Banco", "senha", fallback="").strip()
        return Banco(self.pasta, local, ini.get("Banco", "usuario", fallback="SYSDBA").strip(), senha)

    # -- CPF and reversal ----------------------------------------------------------------------

    def atender_cpf(self):
        pedido = self.arquivo("solicitacao_cpf.ini")
        if not os.path.exists(pedido):
            return False
        os.remove(pedido)
        cpf = str(self.controle().get("cpf", ""))
        corpo = "[RetornoCpf]\n" + ("CPF=%s\n" % cpf if cpf else "Status=SemCpf\n")
        self._gravar_atomico("retorno_cpf.ini", corpo)
        return True

    def atender_estorno(self):
        pedido = self.arquivo("solicitacao_cancelar_transacao.ini")
        if not os.path.exists(pedido):
            return False
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.optionxform = str
        try:
            ini.read(pedido, encoding="utf-8")
        except configparser.Error:
            pass
        secao = "DadosCancelamentoTransacao"
        nsu = ini.get(secao, "Nsu", fallback="")
        valor = ini.get(secao, "ValorTransacao", fallback="")
        os.remove(pedido)
        aprova = bool(nsu) and self.controle().get("estorno", "aprovar") == "aprovar"
        if aprova:
            self.razao("ESTORNO", nsu=nsu, valor=valor, ref=ini.get(secao, "Ref", fallback=""))
            for nome, via in (("comprovanteCli.txt", "VIA CLIENTE"), ("comprovanteEstab.txt", "VIA ESTABELECIMENTO")):
                self._gravar_atomico(nome, "CANCELAMENTO DE VENDA\n%s\nNSU CANCELADO: %s\nVALOR: %s\n" % (via, nsu, valor))
        self._gravar_atomico("retorno_dados_cancelamento_tef.ini",
                             "[RetornoDadosCancelamentoTef]\nStatus=%s\nNSUTransacaoCancelada=%s\n"
                             % ("Sucesso" if aprova else "Erro", nsu if aprova else ""))
        return True

    # -- card charges ----------------------------------------------------------------------------

    def pendente(self):
        """The oldest charge waiting, or None."""
        linhas = self.banco.executar(
            "select first 1 ID || '|' || VALOR || '|' || coalesce(DESCRICAO, '') || '|' || coalesce(FORMA_PGTO, '') "
            "from CUPOM_TEF where STATUS = 'AGUARDANDO' and TIPO_MAQUININHA = 'TEF' order by ID;")
        if not linhas:
            return None
        ident, valor, descricao, forma = (linhas[0].split("|", 3) + ["", "", ""])[:4]
        return {"id": int(ident), "valor": centavos(valor), "descricao": descricao, "forma": forma}

    def status(self, ident):
        linhas = self.banco.executar("select STATUS from CUPOM_TEF where ID = %d;" % int(ident))
        return linhas[0] if linhas else ""

    def em_mao(self):
        """The charge this program has taken and not finished, with its script; else the oldest
        charge waiting, taken now. None when there is nothing to do."""
        for chave, atribuicao in self.estado["atribuidos"].items():
            if atribuicao.get("feito"):
                continue
            roteiro = atribuicao["roteiro"]
            # A charge withdrawn by the checkout is dropped, unless scripted to be answered anyway.
            if self.status(chave) != STATUS_AGUARDANDO and roteiro.get("acao") != "aprovar_apos_cancelar":
                self.concluir(atribuicao)
                continue
            return atribuicao
        linha = self.pendente()
        if linha is None:
            return None
        controle = self.controle()
        roteiros = controle.get("roteiros", [])
        n = self.estado["proximo"]
        roteiro = roteiros[n] if n < len(roteiros) else controle.get("padrao", {"acao": "aprovar"})
        atribuicao = {"roteiro": roteiro, "inicio": time.time(), "linha": linha, "feito": False}
        self.estado["atribuidos"][str(linha["id"])] = atribuicao
        self.estado["proximo"] = n + 1
        self._salvar_estado()
        return atribuicao

    def concluir(self, atribuicao):
        atribuicao["feito"] = True
        self._salvar_estado()

    def atender_cobrancas(self):
        """One pass over the charge in hand. True while a charge is in hand."""
        if self.banco is None:
            return False
        atribuicao = self.em_mao()
        if atribuicao is None:
            return False
        linha = atribuicao["linha"]
        roteiro = atribuicao["roteiro"]
        acao = roteiro.get("acao", "aprovar")
        if acao == "sem_resposta":
            return False   # a terminal that never answers
        if acao == "morrer_antes":
            atribuicao["roteiro"] = self.controle().get("padrao", {"acao": "aprovar"})
            self._salvar_estado()
            os._exit(3)
        if time.time() - atribuicao["inicio"] < float(roteiro.get("atraso", 0)):
            return True
        if acao == "segurar" and not self.controle().get("liberar", False):
            return True
        if acao == "recusar":
            motivo = roteiro.get("motivo", "TRANSACAO NEGADA")
            feitas = self.banco.alteradas(
                "update CUPOM_TEF set STATUS = 'ERRO', MOTIVO_ERRO = %s where ID = %d and STATUS = 'AGUARDANDO' "
                "returning ID;" % (sql_texto(motivo), linha["id"]))
            if feitas:
                self.razao("RECUSADA", id=linha["id"], descricao=linha["descricao"], motivo=motivo)
            self.concluir(atribuicao)
            return True
        sessao = None
        if acao == "travar_linha":
            # Holds the row while "talking to the network", then approves in the same transaction:
            # a cancel meanwhile must wait for the lock and then conflict.
            sessao = self.banco.sessao()
            sessao.stdin.write(("update CUPOM_TEF set STATUS = STATUS where ID = %d and STATUS = 'AGUARDANDO';\n"
                                "select 'TRAVADO' from rdb$database;\n" % linha["id"]).encode())
            sessao.stdin.flush()
            while True:
                lida = sessao.stdout.readline()
                if not lida or b"TRAVADO" in lida:
                    break
            with open(self.arquivo("tef-travado"), "w") as f:
                f.write(str(linha["id"]))
            time.sleep(float(roteiro.get("segundos", 5)))
        self.aprovar(linha, roteiro, mesmo_cancelada=(acao == "aprovar_apos_cancelar"), sessao=sessao)
        if sessao is not None:
            os.remove(self.arquivo("tef-travado"))
        self.concluir(atribuicao)
        if acao == "morrer_depois":
            os._exit(4)
        return True

    def aprovar(self, linha, roteiro, mesmo_cancelada, sessao=None):
        valor = centavos(roteiro["valor"]) if "valor" in roteiro else linha["valor"]
        self.estado["nsu"] = self.estado.get("nsu", 0) + 1
        self._salvar_estado()
        agora = datetime.datetime.now().replace(microsecond=0)
        forma = linha["forma"].upper()
        debito = "DEB" in forma or "DÉB" in forma
        vale = "VALE" in forma
        nsu = agora.strftime("%H%M%S") + "%04d" % (self.estado["nsu"] % 10000)
        aut = "%06d" % random.randint(100000, 999999)
        bandeira = "ELO" if vale else ("MASTERCARD" if debito else "VISA")
        condicao = roteiro.get("condicao", "A VISTA")
        cnpj = roteiro.get("cnpj", "01027058000191")
        rede = "REDE SIMULADA"
        corpo = ["%s - %s" % (bandeira, "DEBITO" if debito else ("VOUCHER" if vale else "CREDITO")),
                 "VALOR: R$ %s" % brasileiro(valor), "NSU: %s  AUT: %s" % (nsu, aut), condicao,
                 agora.strftime("%d/%m/%Y %H:%M:%S")]
        cliente = "\n".join(["*** VIA CLIENTE ***", "TEF SIMULADO"] + corpo)
        estab = "\n".join(["*** VIA ESTABELECIMENTO ***", "TEF SIMULADO"] + corpo)
        condicao_sql = "" if mesmo_cancelada else " and STATUS = 'AGUARDANDO'"
        sql = ("update CUPOM_TEF set STATUS = 'APROVADA', VALOR = %s, NSU = %s, COD_AUTORIZACAO = %s, BANDEIRA = %s, "
            "REDE = %s, CONDICAO_PAGAMENTO = %s, CNPJ_CREDENCIADORA = %s, REF = %s, COMPROVANTE_CLI = %s, "
            "COMPROVANTE_ESTAB = %s, DATA_HORA_TRANSACAO = cast(%s as timestamp) where ID = %d%s"
            % (texto_valor(valor), sql_texto(nsu), sql_texto(aut), sql_texto(bandeira), sql_texto(rede),
               sql_texto(condicao), sql_texto(cnpj), sql_texto("SIM" + nsu), sql_texto(cliente), sql_texto(estab),
               sql_texto(agora.strftime("%Y-%m-%d %H:%M:%S")), linha["id"], condicao_sql))
        if sessao is None:
            feitas = self.banco.alteradas(sql + " returning ID;")
        else:
            _, erro = sessao.communicate((sql + ";\ncommit;\nquit;\n").encode("utf-8"))
            erro = erro.decode("utf-8", "replace").strip()
            feitas = sessao.returncode == 0 and not erro
            if erro:
                print("tef: %s" % erro, file=sys.stderr)
        # Unless told to answer a cancelled charge anyway, a charge the checkout withdrew meanwhile
        # is not charged: only a row still waiting is written, and only then is the card charged.
        if feitas:
            self.razao("APROVADA", id=linha["id"], descricao=linha["descricao"], valor=texto_valor(valor), nsu=nsu,
                       autorizacao=aut)

    def rodar(self):
        ultimo = time.monotonic()
        while os.path.isdir(self.pasta):
            algo = False
            for passo in (self.atender_cpf, self.atender_estorno, self.atender_cobrancas):
                try:
                    algo = passo() or algo
                except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                    if os.path.isdir(self.pasta):   # a folder just removed ends the loop quietly
                        print("tef: %s" % e, file=sys.stderr)
            if algo:
                ultimo = time.monotonic()
            elif self.ocioso > 0 and time.monotonic() - ultimo > self.ocioso:
                return 0
            time.sleep(0.2)
        return 0


def main():
    linha = argparse.ArgumentParser(description="Simulador do programa TEF")
    linha.add_argument("--pasta", default=os.path.dirname(os.path.abspath(sys.argv[0])))
    linha.add_argument("--ocioso", type=float, default=600)
    args = linha.parse_args()
    pasta = os.path.abspath(args.pasta)
    trava = open(os.path.join(pasta, "TEF.lock"), "a")
    try:
        fcntl.flock(trava, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        return 0   # another copy answers this folder
    with open(os.path.join(pasta, "TEF.pid"), "w") as f:
        f.write(str(os.getpid()))
    return Simulador(pasta, args.ocioso).rodar()


if __name__ == "__main__":
    sys.exit(main())
