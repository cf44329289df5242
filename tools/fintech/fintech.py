#!/usr/bin/python3
"""Stand-in for the fintech gateway program ("<name>.exe" beside the checkout, default Numarix.exe).

The checkout starts it with one argument: the charge request, Base64 of a JSON object whose members
come in this order:
  {"login":{"email":..,"password":..},"financeiro_conta_idpk":N,"sistema_idpk":N,"empresa_idpk":N,
   "callbackFilePath":"<exchange folder>","charge":{"amountValue":<number>,"description":"<reference>"}}
It checks the request and the login, writes "pix.png" (a real QR code holding a BR Code: GUI
br.gov.bcb.pix, the amount, txid = the reference, CRC16) into callbackFilePath and, after the
scripted delay, the result file "<name>Return.json" there by write-and-rename.

Control file: <program folder>/fintech-controle.json (read at every start), for instance
  {"login": {"email": "caixa@loja.com.br", "password": "s3nh\\"a"},
   "padrao": {"acao": "pagar", "atraso": 2},
   "roteiros": [{"acao": "pagar", "valor": "9.99"}, {"acao": "erro", "mensagem": "Saldo"}]}
Each start takes the next script of "roteiros" (remembered in fintech-estado.json), then "padrao":
  pagar [atraso s] [valor] [codificacao cp1252|utf8] [nome]   pay, optionally another amount
  erro [mensagem]              answer status "erro"
  nunca                        write the picture and never answer
  parcial [atraso]             write half the result file in place, the rest after a moment
  resultado_antes_imagem       write the result and never the picture
  desconhecido                 answer a status the checkout does not know
  campos_longos                pay with every text longer than the checkout's columns
  pagar_apos_cancelar [atraso] pay after a long delay (the checkout has given up meanwhile)
  duplicado                    pay, wait until the file is taken, write the same result again
A login that does not match "login" (when given) or a malformed request answers "erro".

Ledger: <program folder>/fintech-ledger.jsonl, one JSON object a line: "COBRANCA" when a charge is
shown, "PAGAMENTO" when the payer paid (once per charge), "RECUSADA" for a refused request.
"""

import base64
import ctypes
import fcntl
import json
import os
import struct
import sys
import time
import zlib
from collections import OrderedDict
from decimal import Decimal, InvalidOperation

# The wrapper installed as "<name>.exe" passes its own path first: "--programa <path> <request>".
if len(sys.argv) > 2 and sys.argv[1] == "--programa":
    PROGRAMA = sys.argv[2]
    del sys.argv[1:3]
else:
    PROGRAMA = sys.argv[0]
PASTA = os.path.dirname(os.path.abspath(PROGRAMA))
NOME = os.path.splitext(os.path.basename(PROGRAMA))[0]
CHAVES = ["login", "financeiro_conta_idpk", "sistema_idpk", "empresa_idpk", "callbackFilePath", "charge"]


def caminho(nome):
    return os.path.join(PASTA, nome)


def razao(evento, **dados):
    dados = dict(evento=evento, quando=time.strftime("%Y-%m-%dT%H:%M:%S"), **dados)
    with open(caminho("fintech-ledger.jsonl"), "a", encoding="utf-8") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.write(json.dumps(dados, ensure_ascii=False) + "\n")


def proximo_roteiro(controle):
    """The next script, shared by every copy of the program through the state file."""
    with open(caminho("fintech-estado.json"), "a+", encoding="utf-8") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        try:
            estado = json.loads(f.read() or "{}")
        except ValueError:
            estado = {}
        usados = estado.get("usados", 0)
        roteiros = controle.get("roteiros", [])
        roteiro = roteiros[usados] if usados < len(roteiros) else controle.get("padrao", {"acao": "pagar"})
        estado["usados"] = usados + 1
        f.seek(0)
        f.truncate()
        f.write(json.dumps(estado))
    return roteiro


def ler_pedido(argumento):
    """The request decoded and checked; raises ValueError with the reason."""
    texto = base64.b64decode(argumento, validate=True).decode("utf-8")
    pedido = json.loads(texto, object_pairs_hook=OrderedDict)
    if list(pedido.keys()) != CHAVES:
        raise ValueError("membros fora de ordem: %s" % list(pedido.keys()))
    if list(pedido["login"].keys()) != ["email", "password"]:
        raise ValueError("login malformado")
    for chave in CHAVES[1:4]:
        if not isinstance(pedido[chave], int):
            raise ValueError(chave + " não é inteiro")
    if list(pedido["charge"].keys()) != ["amountValue", "description"]:
        raise ValueError("charge malformado")
    bruto = texto.split('"amountValue":', 1)[1].split(",", 1)[0]
    valor = Decimal(bruto)
    if valor <= 0 or valor.as_tuple().exponent < -2:
        raise ValueError("valor inválido: " + bruto)
    return pedido, valor


def crc16(dados):
    crc = 0xFFFF
    for b in dados.encode("utf-8"):
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return "%04X" % crc


def campo(ident, valor):
    return "%s%02d%s" % (ident, len(valor), valor)


def br_code(valor, txid):
    conta = campo("00", "br.gov.bcb.pix") + campo("01", "pix@numarix.com.br")
    txid = "".join(c for c in txid if c.isalnum())[:25] or "***"
    corpo = (campo("00", "01") + campo("26", conta) + campo("52", "0000") + campo("53", "986")
             + campo("54", "%.2f" % valor) + campo("58", "BR") + campo("59", "NUMARIX PAGAMENTOS")
             + campo("60", "SAO PAULO") + campo("62", campo("05", txid)) + "6304")
    return corpo + crc16(corpo)


class QRcode(ctypes.Structure):
    _fields_ = [("version", ctypes.c_int), ("width", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]


def png_qr(texto, arquivo):
    """A QR code PNG through libqrencode (the C library, no Python package needed)."""
    lib = ctypes.CDLL("libqrencode.so.4")
    lib.QRcode_encodeString.restype = ctypes.POINTER(QRcode)
    lib.QRcode_encodeString.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
    qr = lib.QRcode_encodeString(texto.encode("utf-8"), 0, 1, 2, 1)
    largura = qr.contents.width
    modulos = [[qr.contents.data[y * largura + x] & 1 for x in range(largura)] for y in range(largura)]
    lib.QRcode_free(qr)
    escala, margem = 6, 4
    lado = (largura + 2 * margem) * escala
    linhas = bytearray()
    for y in range(lado):
        linhas.append(0)
        my = y // escala - margem
        for x in range(lado):
            mx = x // escala - margem
            preto = 0 <= mx < largura and 0 <= my < largura and modulos[my][mx]
            linhas.append(0 if preto else 255)

    def bloco(tipo, dados):
        return struct.pack(">I", len(dados)) + tipo + dados + struct.pack(">I", zlib.crc32(tipo + dados) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", struct.pack(">IIBBBBB", lado, lado, 8, 0, 0, 0, 0))
           + bloco(b"IDAT", zlib.compress(bytes(linhas), 9)) + bloco(b"IEND", b""))
    escrever(arquivo, png)


def escrever(arquivo, dados):
    temporario = arquivo + ".tmp"
    with open(temporario, "wb") as f:
        f.write(dados)
        f.flush()
        os.fsync(f.fileno())
    os.rename(temporario, arquivo)


def resultado_pago(pedido, valor, roteiro, referencia):
    longo = roteiro.get("acao") == "campos_longos"
    nome = roteiro.get("nome", "MARIA JOSÉ CONCEIÇÃO")
    if longo:
        nome = "PAGADOR COM NOME MUITO LONGO " * 4
    e2e = "E%s%s" % ("18236120", referencia.rjust(24, "0"))
    pix = OrderedDict([
        ("fmp_idpk", int(referencia[-9:]) if referencia[-9:].isdigit() else 1),
        ("fmp_status", "PAGO" + (" E CONFERIDO PELO BANCO" * 5 if longo else "")),
        ("fmp_pagador_nome", nome),
        ("fmp_pagador_banco", "BANCO DO BRASIL" + (" S.A." * 20 if longo else "")),
        ("fmp_pagador_conta", "12345-6"),
        ("fmp_pagamento_data", time.strftime("%d/%m/%Y %H:%M:%S") + (" -03:00 BRT" if longo else "")),
        ("fmp_pagador_agencia", "0001" + ("-ABCDEFGHIJ" if longo else "")),
        ("fmp_pagador_documento", "***.982.247-**"),
        ("fmp_pagador_conta_tipo", "CORRENTE" + ("-PESSOA-FISICA" if longo else "")),
        ("fmp_cobranca_valor_recebido", float(valor)),
        ("fmp_pagamento_transacao_id", ("T" + referencia) * (8 if longo else 1)),
        ("fmp_pagamento_endtoend_id", e2e * (4 if longo else 1)),
    ])
    texto = json.dumps(OrderedDict([("status", "sucesso"), ("pix", pix)]), ensure_ascii=False, indent=1)
    # The amount exactly as charged or scripted, never through a binary float.
    texto = texto.replace('"fmp_cobranca_valor_recebido": %s' % json.dumps(float(valor)),
                          '"fmp_cobranca_valor_recebido": %s' % valor)
    codificacao = "cp1252" if roteiro.get("codificacao") == "cp1252" else "utf-8"
    return texto.replace("\n", "\r\n").encode(codificacao)


def main():
    if len(sys.argv) < 2:
        print("uso: %s <pedido em Base64>" % sys.argv[0], file=sys.stderr)
        return 2
    try:
        with open(caminho("fintech-controle.json"), encoding="utf-8") as f:
            controle = json.load(f)
    except (OSError, ValueError):
        controle = {}
    try:
        pedido, valor = ler_pedido(sys.argv[1])
    except (ValueError, KeyError, IndexError, InvalidOperation, UnicodeDecodeError) as erro:
        razao("RECUSADA", motivo=str(erro))
        return 1
    pasta = pedido["callbackFilePath"]
    referencia = pedido["charge"]["description"]
    resultado = os.path.join(pasta, NOME + "Return.json")
    imagem = os.path.join(pasta, "pix.png")
    login = controle.get("login")
    if login is not None and (pedido["login"]["email"] != login.get("email")
                              or pedido["login"]["password"] != login.get("password")):
        razao("RECUSADA", referencia=referencia, motivo="login")
        escrever(resultado, json.dumps({"status": "erro", "mensagem": "Usuário ou senha inválidos"}).encode())
        return 0
    roteiro = proximo_roteiro(controle)
    acao = roteiro.get("acao", "pagar")
    razao("COBRANCA", referencia=referencia, valor=str(valor), roteiro=acao,
          conta=[pedido["financeiro_conta_idpk"], pedido["sistema_idpk"], pedido["empresa_idpk"]])
    if acao != "resultado_antes_imagem":
        png_qr(br_code(valor, referencia), imagem)
    time.sleep(float(roteiro.get("atraso", 6 if acao == "pagar_apos_cancelar" else 1)))

    if acao == "nunca":
        return 0
    if acao == "erro":
        escrever(resultado, json.dumps({"status": "ERRO", "mensagem": roteiro.get("mensagem", "Cobrança expirada")},
                                       ensure_ascii=False).encode("utf-8"))
        return 0
    if acao == "desconhecido":
        escrever(resultado, json.dumps({"status": "processando"}).encode())
        return 0
    pago = Decimal(roteiro["valor"]) if "valor" in roteiro else valor
    dados = resultado_pago(pedido, pago, roteiro, referencia)
    razao("PAGAMENTO", referencia=referencia, valor=str(pago))
    if acao == "parcial":
        with open(resultado, "wb") as f:
            f.write(dados[: len(dados) // 2])
            f.flush()
            time.sleep(float(roteiro.get("meio", 2)))
            f.write(dados[len(dados) // 2:])
        return 0
    escrever(resultado, dados)
    if acao == "duplicado":
        for _ in range(600):
            if not os.path.exists(resultado):
                break
            time.sleep(0.1)
        time.sleep(0.5)
        escrever(resultado, dados)
    return 0


if __name__ == "__main__":
    sys.exit(main())
