#!/usr/bin/env python3
"""Local SMTP server for the checkout's tests, on aiosmtpd: keeps every message in a folder and
writes what happened on each connection to a log, so a test can tell whether TLS came before the
login.

  smtp.py --modo plano|starttls|implicito --saida <folder> --log <file>
          (--ca <ca.pem> --ca-chave <ca.key> | --ca-saida <new ca.pem>)
          [--usuario u] [--porta 0] [--arquivo-porta f] [--recusar addr,...] [--derrubar]

Modes: plano (no TLS offered), starttls (STARTTLS offered and required before anything else),
implicito (TLS from the first byte). With --usuario the login is required; its password comes from
the environment variable VALDORIA_SMTP_SENHA (never from the command line). --recusar refuses those
recipients with 550; --derrubar drops the connection when the message's content arrives.

Log lines: "<connection> CONEXAO", "<connection> TLS", "<connection> AUTH <user> ok|falhou tls=sim|nao",
"<connection> MAIL <from>", "<connection> RCPT <to> ok|recusado", "<connection> DADOS <n>|derrubado".
"""
import argparse
import itertools
import os
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "comum"))
import servidor_local


class Registro:
    def __init__(self, arquivo):
        self.arquivo = arquivo
        self.trava = threading.Lock()
        self.ids = itertools.count(1)

    def __call__(self, sessao, texto):
        if not hasattr(sessao, "valdoria_id"):
            sessao.valdoria_id = next(self.ids)
            self.escrever(f"{sessao.valdoria_id} CONEXAO")
        self.escrever(f"{sessao.valdoria_id} {texto}")

    def escrever(self, linha):
        with self.trava:
            with open(self.arquivo, "a", encoding="utf-8") as f:
                f.write(linha + "\n")


class Atendente:
    def __init__(self, opcoes, registro):
        self.opcoes = opcoes
        self.registro = registro
        self.recusados = {a.strip().lower() for a in opcoes.recusar.split(",") if a.strip()}
        self.trava = threading.Lock()
        os.makedirs(opcoes.saida, exist_ok=True)

    def tls(self, sessao):
        return self.opcoes.modo == "implicito" or sessao.ssl is not None

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.opcoes.modo == "implicito" and not getattr(session, "valdoria_tls", False):
            session.valdoria_tls = True
            self.registro(session, "TLS")
        return responses

    def handle_STARTTLS(self, server, session, envelope):
        self.registro(session, "TLS")
        return True

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        self.registro(session, f"MAIL {address}")
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.recusados:
            self.registro(session, f"RCPT {address} recusado")
            return "550 5.1.1 Caixa postal inexistente"
        self.registro(session, f"RCPT {address} ok")
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.opcoes.derrubar:
            self.registro(session, "DADOS derrubado")
            server.transport.abort()
            return "421 encerrando"
        with self.trava:
            n = 1
            while os.path.exists(os.path.join(self.opcoes.saida, f"{n}.eml")):
                n += 1
            with open(os.path.join(self.opcoes.saida, f"{n}.envelope"), "w", encoding="utf-8") as f:
                f.write(f"MAIL {envelope.mail_from}\n")
                for r in envelope.rcpt_tos:
                    f.write(f"RCPT {r}\n")
            with open(os.path.join(self.opcoes.saida, f"{n}.eml"), "wb") as f:
                f.write(envelope.original_content or envelope.content)
        self.registro(session, f"DADOS {n}")
        return "250 OK mensagem guardada"

    def autenticar(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8", "replace") == self.opcoes.usuario
              and auth_data.password.decode("utf-8", "replace") == self.senha)
        usuario = auth_data.login.decode("utf-8", "replace") if isinstance(auth_data, LoginPassword) else "?"
        self.registro(session, f"AUTH {usuario} {'ok' if ok else 'falhou'} tls={'sim' if self.tls(session) else 'nao'}")
        # Not handled here: aiosmtpd answers 535 to a refused login.
        return AuthResult(success=ok, handled=False)


def main():
    p = argparse.ArgumentParser(description="Servidor SMTP local de teste")
    p.add_argument("--modo", choices=("plano", "starttls", "implicito"), required=True)
    p.add_argument("--saida", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--ca", default="")
    p.add_argument("--ca-chave", default="")
    p.add_argument("--ca-saida", default="")
    p.add_argument("--usuario", default="")
    p.add_argument("--porta", type=int, default=0)
    p.add_argument("--arquivo-porta", default="")
    p.add_argument("--recusar", default="")
    p.add_argument("--derrubar", action="store_true")
    opcoes = p.parse_args()
    if not opcoes.ca and not opcoes.ca_saida:
        p.error("informe --ca e --ca-chave, ou --ca-saida")
    try:
        ctx = servidor_local.contexto(opcoes, "SMTP local")
    except (OSError, ValueError, ssl.SSLError) as e:
        print(f"não foi possível preparar o certificado do servidor: {e}", file=sys.stderr)
        return 1

    registro = Registro(opcoes.log)
    atendente = Atendente(opcoes, registro)
    atendente.senha = os.environ.get("VALDORIA_SMTP_SENHA", "")
    parametros = dict(hostname="127.0.0.1", port=opcoes.porta, auth_required=bool(opcoes.usuario),
                      authenticator=atendente.autenticar if opcoes.usuario else None)
    if opcoes.modo == "starttls":
        parametros.update(tls_context=ctx, require_starttls=True, auth_require_tls=True)
    elif opcoes.modo == "implicito":
        # Every byte is inside TLS already.
        parametros.update(ssl_context=ctx, auth_require_tls=False)
    else:
        parametros.update(auth_require_tls=False)
    if opcoes.porta == 0:
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            parametros["port"] = s.getsockname()[1]
    controle = Controller(atendente, **parametros)
    controle.start()
    porta = parametros["port"]
    if opcoes.arquivo_porta:
        tmp = opcoes.arquivo_porta + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{porta}\n")
        os.replace(tmp, opcoes.arquivo_porta)
    print(f"PORTA {porta}", flush=True)

    fim = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: fim.set())
    signal.signal(signal.SIGINT, lambda *_: fim.set())
    fim.wait()
    controle.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
