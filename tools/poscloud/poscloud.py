"""Local stand-in of the POS terminals' cloud: an identity service (password sign-in, token
refresh) and a document store with a REST interface (typed fields, create/get/list/delete),
plus the terminal side, which answers each charge written to "Vendas" with a document of the same
id in "VendasPagas" as scripted. HTTPS only, with a server certificate from the given CA.

Routes (KEY is --chave-api, P is --projeto):
  POST /v1/accounts:signInWithPassword?key=KEY        {"email","password","returnSecureToken"}
  POST /v1/token?key=KEY  {"grant_type":"refresh_token","refresh_token":R} (or both as query keys)
  POST   /v1/projects/P/databases/(default)/documents/Vendas[?documentId=ID]   409 when ID exists
  GET    /v1/projects/P/databases/(default)/documents/<colecao>[/<id>]         404 when missing
  DELETE /v1/projects/P/databases/(default)/documents/<colecao>/<id>
Documents need "Authorization: Bearer <idToken>" with a live token; else 401.

Control file (JSON, read on every request), all keys optional:
  {"roteiro": [ {"acao": "pagar", "atraso": 4, "nsu": "...", "valor": 10.5}, ... ],   next charges, in order
   "padrao": {"acao": "pagar", "atraso": 2},                    charges beyond the list
   "falhas": [ {"rota": "criar", "tipo": "cair", "vezes": 1} ], transport faults, used up in order
   "vida_token": 3600, "recusar_renovacao": false, "expirar_tokens": 0}
  acao: pagar (after atraso seconds) | nunca | pagar_apos_excluir (pays only as the charge is deleted) |
        malformado (a paid document without the transaction data) | valor_errado
  rota: entrar | renovar | criar | consultar | listar | excluir | *
  tipo: http500 | http503 | lento (waits "segundos" then answers) | cair (applies the request,
        then drops the connection without an answer) | http401
  expirar_tokens: raise the number to expire every token issued so far (once per new value).
Ledger: one JSON object a line; the Authorization header, the password and the tokens never go in.
"""
import argparse
import json
import os
import secrets
import sys
import threading
import time
import urllib.parse
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "comum"))
import servidor_local  # noqa: E402

PREFIXO_DOCS = "/v1/projects/{projeto}/databases/(default)/documents/"


def agora_utc():
    return datetime.now(timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


class Nuvem:
    def __init__(self, opcoes):
        self.opcoes = opcoes
        self.trava = threading.RLock()
        self.colecoes = {"Vendas": {}, "VendasPagas": {}}
        self.tokens = {}        # idToken -> expiry (monotonic)
        self.refresh = set()
        self.agendados = {}     # id -> (when, script)
        self.roteiros = {}      # id -> script
        self.excluidos = set()
        self.cobrancas = 0      # charges created, for the script order
        self.falhas_usadas = {}
        self.expirar_visto = 0
        with open(opcoes.senha_arquivo, encoding="utf-8") as f:
            self.senha = f.read().strip()

    # -- control and ledger ------------------------------------------------------------------
    def controle(self):
        try:
            with open(self.opcoes.controle, encoding="utf-8") as f:
                return json.load(f) or {}
        except (OSError, ValueError):
            return {}

    def anotar(self, evento, **dados):
        dados["evento"] = evento
        dados["quando"] = agora_utc()
        with self.trava, open(self.opcoes.ledger, "a", encoding="utf-8") as f:
            f.write(json.dumps(dados, ensure_ascii=False) + "\n")

    def falha_para(self, rota):
        ctl = self.controle()
        with self.trava:
            for i, falha in enumerate(ctl.get("falhas", [])):
                if falha.get("rota") not in (rota, "*"):
                    continue
                usadas = self.falhas_usadas.get(i, 0)
                if usadas < int(falha.get("vezes", 1)):
                    self.falhas_usadas[i] = usadas + 1
                    return falha
        return None

    def aplicar_expiracao(self):
        ctl = self.controle()
        pedido = int(ctl.get("expirar_tokens", 0))
        with self.trava:
            if pedido > self.expirar_visto:
                self.expirar_visto = pedido
                for t in self.tokens:
                    self.tokens[t] = 0
                self.anotar("tokens_expirados")

    # -- identity ------------------------------------------------------------------------------
    def emitir(self):
        vida = int(self.controle().get("vida_token", 3600))
        token, refresh = secrets.token_urlsafe(32), secrets.token_urlsafe(32)
        with self.trava:
            self.tokens[token] = time.monotonic() + vida
            self.refresh.add(refresh)
        return token, refresh, vida

    def token_valido(self, cabecalho):
        if not cabecalho or not cabecalho.startswith("Bearer "):
            return False
        with self.trava:
            fim = self.tokens.get(cabecalho[7:].strip())
        return fim is not None and fim > time.monotonic()

    # -- terminal side -------------------------------------------------------------------------
    def roteiro_da_proxima(self):
        ctl = self.controle()
        lista = ctl.get("roteiro", [])
        with self.trava:
            n = self.cobrancas
            self.cobrancas += 1
        if n < len(lista):
            return lista[n]
        return ctl.get("padrao", {"acao": "pagar", "atraso": 2})

    def processar_terminal(self):
        agora = time.monotonic()
        with self.trava:
            for ident, (quando, script) in list(self.agendados.items()):
                if quando > agora:
                    continue
                del self.agendados[ident]
                venda = self.colecoes["Vendas"].get(ident)
                if venda is None:
                    continue
                self.pagar(ident, venda, script)

    def pagar(self, ident, venda, script):
        campos = venda.get("fields", {})
        valor = float(campos.get("valor", {}).get("doubleValue", 0))
        if script.get("acao") == "valor_errado":
            valor = round(valor + 1.0, 2)
        if "valor" in script:
            valor = float(script["valor"])
        forma = campos.get("formaPgto", {}).get("integerValue", "1")
        pagos = {
            "nsu": {"stringValue": script.get("nsu", str(100000 + len(self.colecoes["VendasPagas"]) + 1))},
            "codTransacao": {"stringValue": script.get("codTransacao", "A" + secrets.token_hex(3).upper())},
            "bandeira": {"stringValue": script.get("bandeira", "PIX" if forma == "4" else "VISA")},
            "rede": {"stringValue": script.get("rede", "PAGREDE")},
            "cnpjCredenciador": {"stringValue": script.get("cnpjCredenciador", "08561701000101")},
            "valor": {"doubleValue": valor},
        }
        if script.get("acao") == "malformado":
            pagos = {"valor": {"stringValue": "pago"}}
        doc = self.documento("VendasPagas", ident, pagos)
        self.colecoes["VendasPagas"][ident] = doc
        self.anotar("paga", id=ident, valor=valor, descricao=campos.get("descricao", {}).get("stringValue", ""),
                    acao=script.get("acao", "pagar"))

    def documento(self, colecao, ident, campos):
        momento = agora_utc()
        return {"name": "projects/%s/databases/(default)/documents/%s/%s" % (self.opcoes.projeto, colecao, ident),
                "fields": campos, "createTime": momento, "updateTime": momento}


class Tratador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    nuvem = None

    def log_message(self, *_):
        pass

    def responder(self, status, corpo):
        dados = json.dumps(corpo).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=UTF-8")
        self.send_header("Content-Length", str(len(dados)))
        self.end_headers()
        self.wfile.write(dados)

    def erro(self, status, mensagem):
        self.responder(status, {"error": {"code": status, "message": mensagem}})

    def ler_corpo(self):
        tamanho = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(tamanho) if tamanho else b""

    def do_POST(self):
        self.tratar("POST")

    def do_GET(self):
        self.tratar("GET")

    def do_DELETE(self):
        self.tratar("DELETE")

    def tratar(self, metodo):
        nuvem = self.nuvem
        url = urllib.parse.urlsplit(self.path)
        consulta = urllib.parse.parse_qs(url.query)
        corpo = self.ler_corpo()
        nuvem.aplicar_expiracao()
        nuvem.processar_terminal()
        rota, ident, colecao = self.rota(metodo, url.path)
        registro = {"metodo": metodo, "rota": rota, "colecao": colecao, "id": ident,
                    "autorizacao": "<redigida>" if self.headers.get("Authorization") else ""}
        falha = nuvem.falha_para(rota) if rota else None
        tipo = (falha or {}).get("tipo")
        if tipo == "lento":
            time.sleep(float(falha.get("segundos", 3)))
        if tipo in ("http500", "http503", "http401"):
            status = int(tipo[4:])
            nuvem.anotar("requisicao", status=status, falha=tipo, **registro)
            return self.erro(status, "falha programada")
        if consulta.get("key", [""])[0] != nuvem.opcoes.chave_api and rota in ("entrar", "renovar"):
            nuvem.anotar("requisicao", status=400, **registro)
            return self.erro(400, "API key not valid. Please pass a valid API key.")
        status, resposta = self.executar(metodo, rota, colecao, ident, consulta, corpo)
        nuvem.anotar("requisicao", status=status, **registro)
        if tipo == "cair":
            # Done, but the answer never arrives.
            self.close_connection = True
            self.connection.shutdown(2)
            return None
        return self.responder(status, resposta)

    def rota(self, metodo, caminho):
        if caminho == "/v1/accounts:signInWithPassword" and metodo == "POST":
            return "entrar", "", ""
        if caminho == "/v1/token" and metodo == "POST":
            return "renovar", "", ""
        prefixo = PREFIXO_DOCS.format(projeto=self.nuvem.opcoes.projeto)
        if not caminho.startswith(prefixo):
            return "", "", ""
        partes = caminho[len(prefixo):].split("/")
        colecao = partes[0]
        ident = partes[1] if len(partes) > 1 else ""
        if metodo == "POST" and not ident:
            return "criar", "", colecao
        if metodo == "GET":
            return ("consultar" if ident else "listar"), ident, colecao
        if metodo == "DELETE" and ident:
            return "excluir", ident, colecao
        return "", ident, colecao

    def executar(self, metodo, rota, colecao, ident, consulta, corpo):
        nuvem = self.nuvem
        if rota == "entrar":
            try:
                pedido = json.loads(corpo or b"{}")
            except ValueError:
                return 400, {"error": {"message": "INVALID_JSON"}}
            if pedido.get("email") != nuvem.opcoes.email or pedido.get("password") != nuvem.senha:
                nuvem.anotar("entrada_recusada", email=pedido.get("email", ""))
                return 400, {"error": {"code": 400, "message": "INVALID_LOGIN_CREDENTIALS"}}
            token, refresh, vida = nuvem.emitir()
            nuvem.anotar("entrada", email=pedido.get("email"))
            return 200, {"kind": "identitytoolkit#VerifyPasswordResponse", "localId": "u1", "email": pedido["email"],
                         "idToken": token, "refreshToken": refresh, "expiresIn": str(vida), "registered": True}
        if rota == "renovar":
            # As query keys or in a JSON body.
            try:
                pedido = json.loads(corpo) if corpo else {}
            except ValueError:
                pedido = {}
            refresh = pedido.get("refresh_token") or consulta.get("refresh_token", [""])[0]
            concessao = pedido.get("grant_type") or consulta.get("grant_type", [""])[0]
            with nuvem.trava:
                conhecido = refresh in nuvem.refresh
            if nuvem.controle().get("recusar_renovacao") or concessao != "refresh_token" or not conhecido:
                nuvem.anotar("renovacao_recusada")
                return 400, {"error": {"code": 400, "message": "TOKEN_EXPIRED"}}
            token, novo, vida = nuvem.emitir()
            nuvem.anotar("renovacao")
            return 200, {"id_token": token, "refresh_token": novo, "expires_in": str(vida), "token_type": "Bearer"}
        if not rota:
            return 404, {"error": {"code": 404, "message": "rota desconhecida", "status": "NOT_FOUND"}}
        if not nuvem.token_valido(self.headers.get("Authorization", "")):
            return 401, {"error": {"code": 401, "message": "Request had invalid authentication credentials.",
                                   "status": "UNAUTHENTICATED"}}
        with nuvem.trava:
            docs = nuvem.colecoes.setdefault(colecao, {})
            if rota == "criar":
                try:
                    pedido = json.loads(corpo or b"{}")
                except ValueError:
                    return 400, {"error": {"code": 400, "message": "Invalid JSON payload", "status": "INVALID_ARGUMENT"}}
                ident = consulta.get("documentId", [""])[0] or secrets.token_hex(10)
                if ident in docs:
                    return 409, {"error": {"code": 409, "message": "Document already exists: " + ident,
                                           "status": "ALREADY_EXISTS"}}
                doc = nuvem.documento(colecao, ident, pedido.get("fields", {}))
                docs[ident] = doc
                if colecao == "Vendas":
                    script = dict(nuvem.roteiro_da_proxima())
                    script["_copia"] = doc
                    campos = doc["fields"]
                    nuvem.anotar("criada", id=ident, descricao=campos.get("descricao", {}).get("stringValue", ""),
                                 valor=campos.get("valor", {}).get("doubleValue"),
                                 formaPgto=campos.get("formaPgto", {}).get("integerValue"),
                                 parcelas=campos.get("parcelas", {}).get("integerValue"),
                                 createTime=pedido.get("createTime", ""), acao=script.get("acao", "pagar"))
                    nuvem.roteiros[ident] = script
                    if script.get("acao") not in ("nunca", "pagar_apos_excluir"):
                        nuvem.agendados[ident] = (time.monotonic() + float(script.get("atraso", 2)), script)
                return 200, doc
            if rota == "consultar":
                if ident not in docs:
                    return 404, {"error": {"code": 404, "message": "Document not found", "status": "NOT_FOUND"}}
                return 200, docs[ident]
            if rota == "listar":
                lista = list(docs.values())
                return 200, ({"documents": lista} if lista else {})
            if rota == "excluir":
                if docs.pop(ident, None) is not None:
                    nuvem.anotar("excluida", id=ident, colecao=colecao)
                    nuvem.agendados.pop(ident, None)
                    script = nuvem.roteiros.get(ident, {})
                    if script.get("acao") == "pagar_apos_excluir" and colecao == "Vendas":
                        # The customer was paying already: the payment lands as the charge goes.
                        nuvem.pagar(ident, script["_copia"], script)
                return 200, {}
        return 404, {}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--ca")
    p.add_argument("--ca-chave")
    p.add_argument("--ca-saida")
    p.add_argument("--porta", type=int, default=0)
    p.add_argument("--arquivo-porta")
    p.add_argument("--controle", required=True)
    p.add_argument("--ledger", required=True)
    p.add_argument("--projeto", default="valdoria-pos")
    p.add_argument("--chave-api", help="the API key the identity service takes")
    p.add_argument("--chave-api-arquivo", help="or a file holding it")
    p.add_argument("--email", required=True)
    p.add_argument("--senha-arquivo", required=True, help="file holding the account's password")
    opcoes = p.parse_args()
    if opcoes.chave_api_arquivo:
        with open(opcoes.chave_api_arquivo, encoding="utf-8") as f:
            opcoes.chave_api = f.read().strip()
    if not opcoes.chave_api:
        p.error("--chave-api ou --chave-api-arquivo")
    if not opcoes.ca and not opcoes.ca_saida:
        p.error("--ca/--ca-chave ou --ca-saida")
    contexto = servidor_local.contexto(opcoes, "Nuvem POS local")
    Tratador.nuvem = Nuvem(opcoes)
    servidor = ThreadingHTTPServer(("127.0.0.1", opcoes.porta), Tratador)
    servidor.daemon_threads = True
    servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
    porta = servidor.server_address[1]
    if opcoes.arquivo_porta:
        servidor_local.gravar_atomico(opcoes.arquivo_porta, str(porta))
    print("PORTA %d" % porta, flush=True)
    servidor_local.servir(servidor)


if __name__ == "__main__":
    main()
