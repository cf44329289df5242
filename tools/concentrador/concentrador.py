#!/usr/bin/env python3
"""Pump controller stand-in on a pseudo-terminal.

Creates a pseudo-terminal, links its device to --porta and answers the controller's commands
there: "(&S)" nozzle states, "(&A)" the oldest stored fuelling (or "(0)"), "(&I)" drops it,
"(&Tnn U cs)" reads a nozzle's price, "(&Unn00pppp cs)" changes it.

Folder --pasta holds:
  bytes.log          every byte received, one line per read (repr)
  ledger.jsonl       one JSON line per event: entregue (a fuelling sent), confirmado (acknowledged),
                     preco (a price changed), comando_invalido (bad checksum or unknown command)
  controle.jsonl     JSON lines appended by tests or the demo, read as they come:
     {"acao": "abastecer", "bico": "01", "volume": "20.000", "preco": "5.899"}   (optional: "total",
        "data": "DD/MM", "hora": "HH:MM", "numero": 4 digits, "encerrante": "1234.56")
     {"acao": "estado", "bico": "01", "letra": "A"}
     {"acao": "falha", "tipo": T, "vezes": N}   the next N answers it concerns (default 1; -1 until
        "normal") get fault T:
        silencio, atraso (+"segundos"), dividir, ruido, reabre ("(" mid-frame), tamanho,
        nao_digito, data_ruim, perder_ack ("(&I)" ignored: the fuelling comes again),
        renumerar (the head fuelling gets a new number, same meters), resposta_errada,
        preco_outro_bico, porta_some (the device vanishes, the program ends)
     {"acao": "normal"}                          clears every fault
--config: JSON with "bicos": [{"bico": "01", "posicao": 1, "preco": "5.899", "encerrante": "1000.00"}],
          "casas_volume": 3
"""
import argparse
import json
import os
import select
import sys
import time
import tty
from datetime import datetime
from decimal import Decimal


def checksum(corpo: bytes) -> bytes:
    return b"%02X" % (sum(corpo) % 256)


class Controlador:
    def __init__(self, pasta, config):
        self.pasta = pasta
        self.casas = int(config.get("casas_volume", 3))
        self.bicos = {}
        for b in config.get("bicos", []):
            self.bicos[b["bico"]] = {
                "posicao": int(b.get("posicao", len(self.bicos) + 1)),
                "preco": int(Decimal(b.get("preco", "0")) * 1000),
                "encerrante": int(Decimal(b.get("encerrante", "0")) * 100),
                "estado": "L",
            }
        self.contador = int(config.get("contador", 0))
        self.fila = []
        self.falhas = []  # [tipo, vezes, extra]
        self.ledger = open(os.path.join(pasta, "ledger.jsonl"), "a", buffering=1)
        self.bytes_log = open(os.path.join(pasta, "bytes.log"), "a", buffering=1)

    def anotar(self, **evento):
        evento["quando"] = datetime.now().isoformat(timespec="milliseconds")
        self.ledger.write(json.dumps(evento) + "\n")

    # --- control -------------------------------------------------------------------------------
    def controle(self, linha):
        try:
            c = json.loads(linha)
        except ValueError:
            return
        acao = c.get("acao")
        if acao == "abastecer":
            self.abastecer(c)
        elif acao == "estado":
            if c.get("bico") in self.bicos:
                self.bicos[c["bico"]]["estado"] = c.get("letra", "L")[:1]
        elif acao == "falha":
            self.falhas.append([c.get("tipo", ""), int(c.get("vezes", 1)), c])
        elif acao == "normal":
            self.falhas.clear()

    def abastecer(self, c):
        bico = c.get("bico", "01")
        volume = Decimal(c.get("volume", "0"))
        info = self.bicos.get(bico)
        preco = int(Decimal(c["preco"]) * 1000) if "preco" in c else (info["preco"] if info else 0)
        self.contador = (self.contador + 1) % 10000
        centesimos_volume = int(volume * 100)
        if "encerrante" in c:
            encerrante = int(Decimal(c["encerrante"]) * 100)
        else:
            base = info["encerrante"] if info else 0
            encerrante = base + centesimos_volume
        if info:
            info["encerrante"] = max(info["encerrante"], encerrante)
        total = int(Decimal(c["total"]) * 100) if "total" in c else 0
        agora = datetime.now()
        dia, mes = (c["data"].split("/") if "data" in c else (agora.strftime("%d"), agora.strftime("%m")))
        hora, minuto = (c["hora"].split(":") if "hora" in c else (agora.strftime("%H"), agora.strftime("%M")))
        self.fila.append({
            "total": total, "volume": int(volume * (10 ** self.casas)), "preco": preco, "bico": bico,
            "dia": dia, "hora": hora, "minuto": minuto, "mes": mes,
            "numero": int(c.get("numero", self.contador)), "encerrante": encerrante,
        })

    # --- faults --------------------------------------------------------------------------------
    def aplica(self, tipo, comando):
        """Whether fault `tipo` concerns the answer to `comando` (the others wait for theirs)."""
        com_abastecimento = comando == b"(&A)" and bool(self.fila)
        if tipo == "perder_ack":
            return comando == b"(&I)" and bool(self.fila)
        if tipo in ("renumerar", "nao_digito", "data_ruim", "tamanho"):
            return com_abastecimento
        if tipo == "preco_outro_bico":
            return comando.startswith(b"(&U")
        if tipo == "resposta_errada":
            return comando != b"(&I)"
        return True

    def falha(self, comando):
        """The fault for the answer to this command, consumed."""
        for i, f in enumerate(self.falhas):
            if not self.aplica(f[0], comando):
                continue
            if f[1] > 0:
                f[1] -= 1
                if f[1] == 0:
                    self.falhas.pop(i)
            return f[0], f[2]
        return None, {}

    # --- protocol ------------------------------------------------------------------------------
    def quadro_abastecimento(self, a):
        return ("(%06d%06d%04d000000%s%s%s%s%s%04d%010d0000)" % (
            a["total"], a["volume"], a["preco"], a["bico"], a["dia"], a["hora"], a["minuto"], a["mes"],
            a["numero"], a["encerrante"])).encode()

    def responder(self, comando: bytes):
        """The answer bytes to one command (None: no answer)."""
        corpo = comando[1:-1]
        if comando == b"(&S)":
            estados = [" "] * 32
            for b in self.bicos.values():
                if 1 <= b["posicao"] <= 32:
                    estados[b["posicao"] - 1] = b["estado"]
            return b"(S" + "".join(estados).rstrip().encode() + b")"
        if comando == b"(&A)":
            if not self.fila:
                return b"(0)"
            a = self.fila[0]
            self.anotar(evento="entregue", numero="%04d" % a["numero"], bico=a["bico"],
                        encerrante=a["encerrante"], volume=a["volume"])
            return self.quadro_abastecimento(a)
        if comando == b"(&I)":
            if self.fila:
                a = self.fila.pop(0)
                self.anotar(evento="confirmado", numero="%04d" % a["numero"], bico=a["bico"],
                            encerrante=a["encerrante"])
            return b"(I)"
        if corpo.startswith(b"&T") and len(corpo) == 7 and corpo[4:5] == b"U":
            if checksum(b"&T" + corpo[2:5]) != corpo[5:7]:
                self.anotar(evento="comando_invalido", comando=comando.decode("latin-1"))
                return None
            bico = corpo[2:4].decode()
            if bico not in self.bicos:
                return None
            return b"(TU" + bico.encode() + b"%08d" % self.bicos[bico]["preco"] + b")"
        if corpo.startswith(b"&U") and len(corpo) == 12:
            if checksum(corpo[:10]) != corpo[10:12] or not corpo[2:10].isdigit():
                self.anotar(evento="comando_invalido", comando=comando.decode("latin-1"))
                return None
            bico = corpo[2:4].decode()
            if bico not in self.bicos:
                return None
            self.bicos[bico]["preco"] = int(corpo[6:10])
            self.anotar(evento="preco", bico=bico, preco=int(corpo[6:10]))
            return b"(U" + bico.encode() + b")"
        self.anotar(evento="comando_invalido", comando=comando.decode("latin-1"))
        return None

    def com_falha(self, comando):
        """Answers `comando` under the fault of the moment: a list of (delay, bytes) to send."""
        tipo, extra = self.falha(comando)
        if tipo == "perder_ack":
            a = self.fila[0]
            self.anotar(evento="ack_perdido", numero="%04d" % a["numero"], bico=a["bico"])
            return [(0, b"(I)")]
        if tipo == "renumerar":
            self.fila[0]["numero"] = (self.fila[0]["numero"] + 5000) % 10000
        resposta = self.responder(comando)
        if resposta is None:
            return []
        if tipo is None or tipo == "renumerar":
            return [(0, resposta)]
        if tipo == "silencio":
            self.anotar(evento="silencio", comando=comando.decode("latin-1"))
            return []
        if tipo == "atraso":
            return [(float(extra.get("segundos", 1.5)), resposta)]
        if tipo == "dividir":
            meio = len(resposta) // 2
            return [(0, resposta[:meio]), (0.15, resposta[meio:])]
        if tipo == "ruido":
            return [(0, b"\x00#lixo" + resposta + b"zz")]
        if tipo == "reabre":
            return [(0, resposta[:5] + resposta)]
        if tipo == "tamanho":
            return [(0, resposta[:-3] + b")")]
        if tipo == "nao_digito":
            return [(0, resposta[:8] + b"A" + resposta[9:])]
        if tipo == "data_ruim":
            return [(0, resposta[:25] + b"32" + resposta[27:])]
        if tipo == "resposta_errada":
            return [(0, b"(TU0100001234)" if comando != b"(&A)" else b"(SLLLL)")]
        if tipo == "preco_outro_bico":
            outro = b"99" if resposta[2:4] != b"99" else b"98"
            return [(0, b"(U" + outro + b")")]
        if tipo == "porta_some":
            raise SystemExit(0)
        return [(0, resposta)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--porta", required=True, help="path of the device link to create")
    ap.add_argument("--pasta", required=True)
    ap.add_argument("--config", required=True)
    args = ap.parse_args()
    os.makedirs(args.pasta, exist_ok=True)
    with open(args.config) as f:
        config = json.load(f)
    c = Controlador(args.pasta, config)

    mestre, escravo = os.openpty()
    tty.setraw(escravo)
    tty.setraw(mestre)
    nome = os.ttyname(escravo)
    try:
        os.unlink(args.porta)
    except FileNotFoundError:
        pass
    os.symlink(nome, args.porta)
    with open(os.path.join(args.pasta, "concentrador.pid"), "w") as f:
        f.write(str(os.getpid()))

    controle = os.path.join(args.pasta, "controle.jsonl")
    open(controle, "a").close()
    lido = 0
    buffer = b""
    pendentes = []  # (when, bytes)
    try:
        while True:
            espera = 0.05
            if pendentes:
                espera = max(0, min(espera, pendentes[0][0] - time.monotonic()))
            r, _, _ = select.select([mestre], [], [], espera)
            if r:
                try:
                    dados = os.read(mestre, 1024)
                except OSError:
                    dados = b""
                if dados:
                    c.bytes_log.write(repr(dados) + "\n")
                    buffer += dados
                    while b")" in buffer:
                        fim = buffer.index(b")")
                        inicio = buffer.rfind(b"(", 0, fim)
                        comando = buffer[inicio:fim + 1] if inicio >= 0 else b""
                        buffer = buffer[fim + 1:]
                        if not comando:
                            continue
                        agora = time.monotonic()
                        for atraso, pedaco in c.com_falha(comando):
                            pendentes.append((agora + atraso, pedaco))
                        pendentes.sort(key=lambda p: p[0])
            agora = time.monotonic()
            while pendentes and pendentes[0][0] <= agora:
                os.write(mestre, pendentes.pop(0)[1])
            tamanho = os.path.getsize(controle)
            if tamanho > lido:
                with open(controle, "rb") as f:
                    f.seek(lido)
                    novo = f.read()
                fim = novo.rfind(b"\n") + 1
                lido += fim
                for linha in novo[:fim].decode("utf-8", "replace").splitlines():
                    c.controle(linha)
    finally:
        try:
            os.unlink(args.porta)
        except OSError:
            pass


if __name__ == "__main__":
    main()
