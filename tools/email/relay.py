#!/usr/bin/env python3
"""Local stand-in of the maker's e-mail relay: an HTTPS service that takes one JSON request per
message at <base>/SendEmail, checks its format byte for byte and keeps each accepted message in
an outbox folder instead of mailing it.

  relay.py (--ca <ca.pem> --ca-chave <ca.key> | --ca-saida <new ca.pem>) --saida <outbox>
           [--porta 0] [--arquivo-porta f] [--controle f] [--gravar-modelos <templates folder>]

Outbox: for the n-th accepted message, <saida>/<n>.json holds the request exactly as received,
<saida>/<n>/mensagem.html the decoded message and <saida>/<n>/anexos/<file_name> each decoded
attachment. <saida>/registro.txt has one line per request with its outcome.

Answers: {"result":["SENT"]} for an accepted message; HTTP 400 with {"error": ...} for a request
out of format (nothing stored).

Control file: one scripted fault per line, "<falha>[:<valor>] [sempre]", taken by the next request
and removed unless it says "sempre". Faults: naoenviado (answers {"result":["NOT SENT"]}, nothing
stored), http:<status> (answers that status, nothing stored), lento:<ms> (waits, then answers
normally), perder (stores the message and closes the connection without an answer).

--gravar-modelos points a checkout's templates folder at this server: Config.txt gets the base
address, and default.html is written when missing.
"""
import argparse
import base64
import datetime
import http.server
import json
import os
import re
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "comum"))
import servidor_local
from servidor_local import gravar_atomico

CAMINHO = "/datasnap/rest/TMethods/SendEmail"

# The request's layout: members in this order, blanks only where the relay's clients put them.
TEXTO = r'"((?:[^"\\\x00-\x1f]|\\["\\/bfnrt]|\\u[0-9a-fA-F]{4})*)"'
B64 = r'"([A-Za-z0-9+/]*={0,2})"'
ANEXO = r'\{"file_name":' + TEXTO + r', "file_base64":' + B64 + r'\}'
FORMATO = re.compile(
    r'\{"content-type":"text/html","from":"","from_sistema_idpk":"1","to":' + TEXTO + ',"cc":' + TEXTO
    + ',"bcc":' + TEXTO + ',"subject":' + TEXTO + ',"message_base64":' + B64
    + r'(, "attachments": \[' + ANEXO + r'(?:, ' + ANEXO + r')*\])?\}\Z', re.S)

MODELO_PADRAO = """<html><head><meta charset="utf-8"></head><body>
{email_mensagem}
<hr><p>Responder para: {email_resposta_conta}</p>
<p>Assunto da resposta: {email_respota_assunto}</p>
{email_respota_mensagem}
</body></html>
"""


class Falha:
    def __init__(self, tipo="", valor=0):
        self.tipo = tipo
        self.valor = valor


class Relay:
    def __init__(self, opcoes):
        self.opcoes = opcoes
        self.trava = threading.Lock()
        os.makedirs(opcoes.saida, exist_ok=True)

    def falha_seguinte(self):
        arquivo = self.opcoes.controle
        if not arquivo or not os.path.exists(arquivo):
            return Falha()
        with open(arquivo, encoding="utf-8") as f:
            linhas = f.read().split("\n")
        for i, linha in enumerate(linhas):
            partes = linha.split()
            if not partes or partes[0].startswith("#"):
                continue
            if "sempre" not in partes[1:]:
                del linhas[i]
                gravar_atomico(arquivo, "\n".join(linhas))
            tipo, _, v = partes[0].partition(":")
            try:
                numero = int(v) if v else 0
            except ValueError:
                numero = 0
            return Falha(tipo.lower(), numero)
        return Falha()

    def registrar(self, texto):
        with open(os.path.join(self.opcoes.saida, "registro.txt"), "a", encoding="utf-8") as f:
            f.write(f"{datetime.datetime.now():%H:%M:%S} {texto}\n")

    def conferir(self, corpo):
        """The request's members, or the reason it is out of format."""
        try:
            texto = corpo.decode("utf-8")
        except UnicodeDecodeError:
            return None, "corpo não é UTF-8"
        if not FORMATO.match(texto):
            return None, "formato do pedido inválido (membros, ordem ou espaços)"
        try:
            pedido = json.loads(texto)
            html = base64.b64decode(pedido["message_base64"], validate=True)
            anexos = [(a["file_name"], base64.b64decode(a["file_base64"], validate=True))
                      for a in pedido.get("attachments", [])]
        except (ValueError, KeyError) as e:
            return None, f"pedido inválido: {e}"
        if not pedido["to"]:
            return None, "destinatário vazio"
        for nome, _ in anexos:
            if not nome or "/" in nome or "\\" in nome or nome in (".", ".."):
                return None, f"nome de anexo inválido: {nome!r}"
        return (pedido, html, anexos), None

    def guardar(self, corpo, html, anexos):
        with self.trava:
            n = 1
            while os.path.exists(os.path.join(self.opcoes.saida, f"{n}.json")):
                n += 1
            pasta = os.path.join(self.opcoes.saida, str(n))
            os.makedirs(os.path.join(pasta, "anexos"))
            with open(os.path.join(pasta, "mensagem.html"), "wb") as f:
                f.write(html)
            for nome, dados in anexos:
                with open(os.path.join(pasta, "anexos", nome), "wb") as f:
                    f.write(dados)
            # The request last: a test that sees it finds everything else already there.
            gravar_atomico(os.path.join(self.opcoes.saida, f"{n}.json"), corpo)
            return n


class Atendente(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, formato, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), formato % args))

    def responder(self, status, objeto):
        corpo = json.dumps(objeto, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(corpo)))
        self.end_headers()
        self.wfile.write(corpo)

    def do_GET(self):
        self.responder(404, {"error": "use POST " + CAMINHO})

    def do_POST(self):
        relay = self.server.relay
        tamanho = int(self.headers.get("Content-Length") or 0)
        corpo = self.rfile.read(tamanho) if tamanho > 0 else b""
        if self.path != CAMINHO:
            self.responder(404, {"error": "caminho desconhecido: " + self.path})
            return
        falha = relay.falha_seguinte()
        if falha.tipo == "lento":
            time.sleep(falha.valor / 1000)
        conferido, erro = relay.conferir(corpo)
        if erro:
            relay.registrar("RECUSADO " + erro)
            self.responder(400, {"error": erro})
            return
        if falha.tipo == "http":
            relay.registrar(f"HTTP {falha.valor}")
            self.responder(falha.valor or 500, {"error": "falha programada"})
            return
        if falha.tipo == "naoenviado":
            relay.registrar("NOT SENT")
            self.responder(200, {"result": ["NOT SENT"]})
            return
        _, html, anexos = conferido
        n = relay.guardar(corpo, html, anexos)
        if falha.tipo == "perder":
            relay.registrar(f"SENT {n} (resposta perdida)")
            self.close_connection = True
            self.connection.shutdown(2)
            return
        relay.registrar(f"SENT {n}")
        self.responder(200, {"result": ["SENT"]})


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        sys.stderr.write(f"{client_address[0]}: conexão encerrada ({sys.exc_info()[1]})\n")


def gravar_modelos(pasta, porta):
    os.makedirs(pasta, exist_ok=True)
    gravar_atomico(os.path.join(pasta, "Config.txt"), f"https://127.0.0.1:{porta}/datasnap/rest/TMethods/")
    modelo = os.path.join(pasta, "default.html")
    if not os.path.exists(modelo):
        gravar_atomico(modelo, MODELO_PADRAO)


def main():
    p = argparse.ArgumentParser(description="Relay de e-mail local (demonstração e testes)")
    p.add_argument("--ca", default="", help="CA que emite o certificado do servidor (PEM)")
    p.add_argument("--ca-chave", default="", help="Chave da CA (PEM)")
    p.add_argument("--ca-saida", default="", help="Sem --ca: grava aqui o certificado de uma CA nova")
    p.add_argument("--saida", required=True, help="Pasta de saída das mensagens")
    p.add_argument("--porta", type=int, default=0, help="Porta (0: livre)")
    p.add_argument("--arquivo-porta", default="", help="Grava a porta neste arquivo")
    p.add_argument("--controle", default="", help="Arquivo de falhas programadas")
    p.add_argument("--gravar-modelos", default="", help="Aponta esta pasta de modelos para o relay")
    opcoes = p.parse_args()
    if not opcoes.ca and not opcoes.ca_saida:
        p.error("informe --ca e --ca-chave, ou --ca-saida")
    try:
        ctx = servidor_local.contexto(opcoes, "Relay de e-mail local")
    except (OSError, ValueError, ssl.SSLError) as e:
        print(f"não foi possível preparar o certificado do servidor: {e}", file=sys.stderr)
        return 1
    try:
        servidor = Servidor(("127.0.0.1", opcoes.porta), Atendente)
    except OSError as e:
        print(f"porta {opcoes.porta} indisponível: {e}", file=sys.stderr)
        return 1
    servidor.socket = ctx.wrap_socket(servidor.socket, server_side=True, do_handshake_on_connect=False)
    servidor.relay = Relay(opcoes)
    porta = servidor.server_address[1]
    if opcoes.gravar_modelos:
        gravar_modelos(opcoes.gravar_modelos, porta)
    if opcoes.arquivo_porta:
        gravar_atomico(opcoes.arquivo_porta, f"{porta}\n")
    print(f"PORTA {porta}", flush=True)
    servidor_local.servir(servidor)
    return 0


if __name__ == "__main__":
    sys.exit(main())
