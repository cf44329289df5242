#!/usr/bin/python3
"""Local stand-in of the state authority's NFC-e web services (homologation), for the demo and the
tests. A peer of its own: it parses, judges and answers from this code only.

  sefaz.py --ca ca-demo.pem --ca-chave ca-demo.key [--porta N] [--estado arquivo.json]
           [--controle arquivo] [--ncm-inexistente 12345678,...] [--tolerancia-min 5]
           [--esquemas pasta] [--arquivo-porta arquivo] [--gravar-ini ValdoriaPDV.ini] [--uf 43]
           [--csc-arquivo arquivo] [--prazo-cancelamento-min 30] [--cancelamento-fora-do-prazo 501|155]
           [--url-qrcode URL --url-chave URL]

CSC file: the consumer security codes the issuer registered, one "<idCSC> <CSC>" per line (kept in
a file, never on the command line). Without one no QR code hash can be right (462).

HTTPS on 127.0.0.1 with a client certificate of the CA required; its server certificate (localhost,
127.0.0.1) is made at start from the CA and never written out in the clear. SOAP 1.2 only, one
path per service (/ws/<service>...). Prints "PORTA <n>" once it listens.

State file (JSON): "notas" keyed "<cnpj>-<serie>-<nNF>" with chave, nProt, dhRecbto, digVal,
situacao (autorizada/cancelada), protNFe; "inutilizadas" keyed the same way with the protocol;
"eventos", a list of the registered events; "seq", the last protocol sequence.

Control file: one scripted fault per line, "<falha>[:<valor>] [sempre] [servico=<nome>]", used by
the next request of that service (of any service without servico=) and then removed unless it
says "sempre". Faults: http:<status>, lento:<ms> (answers 503 after the wait, nothing done),
perder:<ms> (does the work, answers after the wait), malformado, forjado (an authorisation whose
digVal is not the document's), sem-protocolo (lot processed without protNFe), assincrono (lot
answered with a receipt number), paralisado:108 / paralisado:109 (the service stopped, for a
while or with no end in sight), consumo-indevido (656, too many requests). Services: autorizacao, retautorizacao, status, consulta,
evento, inutilizacao.
"""

import argparse
import datetime
import http.server
import json
import os
import ssl
import sys
import threading
import time
from xml.sax.saxutils import escape

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from lxml import etree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "comum"))
import servidor_local
from servidor_local import gravar_atomico

import regras
from regras import NS, Rejeicao, texto

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
WSDL = "http://www.portalfiscal.inf.br/nfe/wsdl/"
VER_APLIC = "VALDORIA-SEFAZ-PY"
FUSO = datetime.timezone(datetime.timedelta(hours=-3))
SIGLAS = {"11": "RO", "12": "AC", "13": "AM", "14": "RR", "15": "PA", "16": "AP", "17": "TO",
          "21": "MA", "22": "PI", "23": "CE", "24": "RN", "25": "PB", "26": "PE", "27": "AL",
          "28": "SE", "29": "BA", "31": "MG", "32": "ES", "33": "RJ", "35": "SP", "41": "PR",
          "42": "SC", "43": "RS", "50": "MS", "51": "MT", "52": "GO", "53": "DF"}

# Where the consumer looks a document up, by state: (QR code page, address for the access key),
# as each state publishes for homologation. The QR code and urlChave of a document must name them.
ENDERECOS_HOMOLOGACAO = {
    "43": ("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "www.sefaz.rs.gov.br/nfce/consulta"),
    "35": ("https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
           "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"),
    "41": ("http://www.fazenda.pr.gov.br/nfce/qrcode", "http://www.fazenda.pr.gov.br/nfce/consulta"),
    "42": ("https://hom.sat.sef.sc.gov.br/nfce/consulta", "https://hom.sat.sef.sc.gov.br/nfce/consulta"),
    "13": ("https://sistemas.sefaz.am.gov.br/nfceweb-hom/consultarNFCe.jsp", "www.sefaz.am.gov.br/nfce/consulta"),
    "51": ("http://homologacao.sefaz.mt.gov.br/nfce/consultanfce",
           "http://homologacao.sefaz.mt.gov.br/nfce/consultanfce"),
}

# Fixed answers of a service that is not working normally.
MOTIVOS = {
    108: "Serviço Paralisado Momentaneamente (curto prazo)",
    109: "Serviço Paralisado sem Previsão",
    214: "Rejeição: Tamanho da mensagem excedeu o limite estabelecido",
    282: "Rejeição: Certificado Transmissor sem CNPJ",
    656: "Rejeição: Consumo Indevido",
}
LIMITE_MENSAGEM = 500 * 1024

# service name (as in its path and nfeDadosMsg namespace) -> (message element, control name)
SERVICOS = {
    "NFeAutorizacao": ("enviNFe", "autorizacao"),
    "NFeRetAutorizacao": ("consReciNFe", "retautorizacao"),
    "NFeStatusServico": ("consStatServ", "status"),
    "NFeConsultaProtocolo": ("consSitNFe", "consulta"),
    "NFeRecepcaoEvento": ("envEvento", "evento"),
    "NFeInutilizacao": ("inutNFe", "inutilizacao"),
}


def agora():
    return datetime.datetime.now(FUSO).replace(microsecond=0)


def agora_texto():
    return agora().isoformat()


def tag(nome, valor):
    return f"<{nome}>{escape(str(valor))}</{nome}>"


def servico_do_caminho(caminho):
    """The service a path names: /ws/<Service>[4][/...]; None when it names none."""
    partes = [p for p in caminho.split("?")[0].split("/") if p]
    if len(partes) < 2 or partes[0].lower() != "ws":
        return None
    nome = partes[1]
    if nome.lower().endswith(".asmx"):
        nome = nome[:-5]
    if nome.endswith("4"):
        nome = nome[:-1]
    for s in SERVICOS:
        if s.lower() == nome.lower():
            return s
    return None


class Falha:
    def __init__(self, tipo="", valor=0):
        self.tipo = tipo
        self.valor = valor


class Autoridade:
    """The authority's books and rules; one request at a time."""

    def __init__(self, opcoes, ca):
        self.opcoes = opcoes
        self.ca = ca
        self.cuf = opcoes.uf
        self.esquemas = regras.Esquemas(opcoes.esquemas)
        self.ncm_inexistentes = {n.strip() for n in (opcoes.ncm_inexistente or "").split(",") if n.strip()}
        self.trava = threading.Lock()
        self.lotes = {}
        self.cscs = ler_cscs(opcoes.csc_arquivo)
        padrao = ENDERECOS_HOMOLOGACAO.get(self.cuf)
        self.enderecos = (opcoes.url_qrcode, opcoes.url_chave) if opcoes.url_qrcode else padrao
        self.estado = {}
        if opcoes.estado and os.path.exists(opcoes.estado):
            with open(opcoes.estado, encoding="utf-8") as f:
                try:
                    self.estado = json.load(f)
                except ValueError:
                    self.estado = {}

    # --- state and control files ---------------------------------------------------------------

    def salvar(self):
        if not self.opcoes.estado:
            return
        gravar_atomico(self.opcoes.estado, json.dumps(self.estado, ensure_ascii=False, indent=2))

    def notas(self):
        return self.estado.setdefault("notas", {})

    def inutilizadas(self):
        return self.estado.setdefault("inutilizadas", {})

    def novo_protocolo(self):
        seq = int(self.estado.get("seq", 0)) + 1
        self.estado["seq"] = seq
        return f"1{self.cuf}{agora():%y}{seq:010d}"

    def falha_seguinte(self, servico):
        arquivo = self.opcoes.controle
        if not arquivo or not os.path.exists(arquivo):
            return Falha()
        with open(arquivo, encoding="utf-8") as f:
            linhas = f.read().split("\n")
        for i, linha in enumerate(linhas):
            partes = linha.split()
            if not partes or partes[0].startswith("#"):
                continue
            sempre = "sempre" in partes[1:]
            alvo = next((p[8:] for p in partes[1:] if p.startswith("servico=")), "")
            if alvo and alvo.lower() != servico:
                continue
            tipo, _, v = partes[0].partition(":")
            try:
                numero = int(v) if v else 0
            except ValueError:
                numero = 0
            if not sempre:
                del linhas[i]
                gravar_atomico(arquivo, "\n".join(linhas))
            return Falha(tipo.lower(), numero)
        return Falha()

    # --- one request ---------------------------------------------------------------------------

    def atender(self, servico, mensagem, transmissor=None):
        """(http status, content type, body, delay in seconds) for one accepted SOAP message;
        transmissor is the client's TLS certificate."""
        elemento, controle = SERVICOS[servico]
        with self.trava:
            falha = self.falha_seguinte(controle)
            recusa = None
            if transmissor is not None and not regras.cnpj_do_certificado(transmissor):
                recusa = 282
            elif falha.tipo == "paralisado":
                recusa = falha.valor if falha.valor in (108, 109) else 108
            elif falha.tipo == "consumo-indevido":
                recusa = 656
            if recusa is not None:
                return 200, "application/soap+xml; charset=utf-8", \
                    envelope(servico, self.recusar(controle, mensagem, recusa)), 0
            if falha.tipo == "http":
                return falha.valor or 500, "text/plain; charset=utf-8", "Erro interno", 0
            if falha.tipo == "lento":
                return 503, "text/plain; charset=utf-8", "Tempo esgotado", falha.valor / 1000
            if falha.tipo == "malformado":
                return 200, "application/soap+xml; charset=utf-8", \
                    "<soap:Envelope><soap:Body><nfeResultMsg><retEnviNFe><cStat>100", 0
            metodo = {
                "autorizacao": self.autorizar,
                "retautorizacao": self.retorno_lote,
                "status": self.status,
                "consulta": self.consultar,
                "evento": self.evento,
                "inutilizacao": self.inutilizar,
            }[controle]
            retorno = metodo(mensagem, falha)
            self.salvar()
        atraso = falha.valor / 1000 if falha.tipo == "perder" else 0
        return 200, "application/soap+xml; charset=utf-8", envelope(servico, retorno), atraso

    def recusar(self, controle, msg, cstat):
        """The service's answer refusing the whole message with cstat (nothing is done)."""
        xmotivo = MOTIVOS[cstat]
        comum = (tag("verAplic", VER_APLIC) + tag("cStat", cstat) + tag("xMotivo", xmotivo))
        tp_amb = next((t for t in (texto(msg, "tpAmb"), texto(msg, "NFe/infNFe/ide/tpAmb"),
                                   texto(msg, "infInut/tpAmb"), texto(msg, "evento/infEvento/tpAmb")) if t), "2")
        if controle == "autorizacao":
            return (f'<retEnviNFe xmlns="{NS}" versao="4.00">' + tag("tpAmb", tp_amb) + comum
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + "</retEnviNFe>")
        if controle == "retautorizacao":
            return (f'<retConsReciNFe xmlns="{NS}" versao="4.00">' + tag("tpAmb", tp_amb)
                    + tag("verAplic", VER_APLIC) + tag("nRec", texto(msg, "nRec")) + tag("cStat", cstat)
                    + tag("xMotivo", xmotivo) + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto())
                    + "</retConsReciNFe>")
        if controle == "status":
            return (f'<retConsStatServ xmlns="{NS}" versao="4.00">' + tag("tpAmb", tp_amb) + comum
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + "</retConsStatServ>")
        if controle == "consulta":
            return (f'<retConsSitNFe xmlns="{NS}" versao="4.00">' + tag("tpAmb", tp_amb) + comum
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + tag("chNFe", texto(msg, "chNFe"))
                    + "</retConsSitNFe>")
        if controle == "evento":
            return (f'<retEnvEvento xmlns="{NS}" versao="1.00">' + tag("idLote", texto(msg, "idLote"))
                    + tag("tpAmb", tp_amb) + tag("verAplic", VER_APLIC) + tag("cOrgao", self.cuf)
                    + tag("cStat", cstat) + tag("xMotivo", xmotivo) + "</retEnvEvento>")
        return (f'<retInutNFe xmlns="{NS}" versao="4.00"><infInut>' + tag("tpAmb", tp_amb) + comum
                + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + "</infInut></retInutNFe>")

    # --- NFeAutorizacao4 -----------------------------------------------------------------------

    def autorizar(self, msg, falha):
        tp_amb = texto(msg, "NFe/infNFe/ide/tpAmb") or "2"

        def lote(cstat, xmotivo, resto=""):
            return (f'<retEnviNFe xmlns="{NS}" versao="4.00">' + tag("tpAmb", tp_amb)
                    + tag("verAplic", VER_APLIC) + tag("cStat", cstat) + tag("xMotivo", xmotivo)
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + resto + "</retEnviNFe>")

        if self.esquemas.erros(msg):
            return lote(225, "Rejeição: Falha no Schema XML do lote de NFe")
        nfe = msg.find(regras.q("NFe"))
        prot = self.julgar(nfe, falha)
        if falha.tipo == "sem-protocolo":
            return lote(104, "Lote processado")
        if falha.tipo == "assincrono" or texto(msg, "indSinc") == "0":
            n_rec = f"{self.cuf}1{int(time.time() * 1000) % 10**12:012d}"
            while n_rec in self.lotes:
                n_rec = str(int(n_rec) + 1)
            self.lotes[n_rec] = prot
            return lote(103, "Lote recebido com sucesso",
                        "<infRec>" + tag("nRec", n_rec) + tag("tMed", 1) + "</infRec>")
        return lote(104, "Lote processado", prot)

    def julgar(self, nfe, falha):
        """The protNFe of one NFe: authorised (and booked) or rejected."""
        inf = nfe.find(regras.q("infNFe"))
        ide = inf.find(regras.q("ide"))
        tp_amb = texto(ide, "tpAmb")
        chave = (inf.get("Id") or "")[3:]
        recebido = agora()
        try:
            chave = regras.conferir_chave(inf)
            if texto(ide, "cUF") != self.cuf:
                raise Rejeicao(226, "Rejeição: Código da UF do Emitente diverge da UF autorizadora")
            if tp_amb != "2":
                raise Rejeicao(252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento")
            dig_val = regras.conferir_assinatura(nfe, "infNFe", self.ca)
            regras.conferir_signatario(regras.certificado_da_assinatura(nfe), texto(inf, "emit/CNPJ"),
                                       recebido)
            regras.conferir_emissao(ide, recebido, self.opcoes.tolerancia_min)
            regras.conferir_contingencia(ide, recebido)
            regras.conferir_homologacao(inf)
            regras.conferir_itens_icms(inf)
            regras.conferir_totais_itens(inf)
            regras.conferir_totais(inf)
            regras.conferir_pagamentos(inf)
            regras.conferir_qrcode(nfe, inf, dig_val, self.cscs, self.enderecos)
            for n_item, det in enumerate(inf.findall(regras.q("det")), start=1):
                if texto(det, "prod/NCM") in self.ncm_inexistentes:
                    raise Rejeicao(778, f"Rejeição: Informado NCM inexistente [nItem:{n_item}]")
            numero = f'{texto(inf, "emit/CNPJ")}-{texto(ide, "serie")}-{texto(ide, "nNF")}'
            if numero in self.inutilizadas():
                raise Rejeicao(206, "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ")
            existente = self.notas().get(numero)
            if existente is not None:
                if existente["chave"] == chave:
                    raise Rejeicao(204, f'Rejeição: Duplicidade de NF-e [nRec:{existente["nProt"]}]')
                raise Rejeicao(539, "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso "
                                    f'[chNFe: {existente["chave"]}][nRec:{existente["nProt"]}]')
        except Rejeicao as r:
            return prot_nfe(tp_amb, chave, recebido.isoformat(), "", "", r.cstat, r.xmotivo)

        n_prot = self.novo_protocolo()
        prot = prot_nfe(tp_amb, chave, recebido.isoformat(), n_prot, dig_val, 100,
                        "Autorizado o uso da NF-e")
        self.notas()[numero] = {"chave": chave, "nProt": n_prot, "dhRecbto": recebido.isoformat(),
                                "dhEmi": texto(ide, "dhEmi"), "tpEmis": texto(ide, "tpEmis"),
                                "digVal": dig_val, "situacao": "autorizada", "protNFe": prot}
        if falha.tipo == "forjado":
            # An answer claiming an authorisation of something else than what was sent.
            return prot_nfe(tp_amb, chave, recebido.isoformat(), n_prot,
                            "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", 100, "Autorizado o uso da NF-e")
        return prot

    # --- NFeRetAutorizacao4 --------------------------------------------------------------------

    def retorno_lote(self, msg, falha):
        n_rec = texto(msg, "nRec")
        inicio = (f'<retConsReciNFe xmlns="{NS}" versao="4.00">' + tag("tpAmb", texto(msg, "tpAmb"))
                  + tag("verAplic", VER_APLIC) + tag("nRec", n_rec))
        if self.esquemas.erros(msg):
            return (inicio + tag("cStat", 215) + tag("xMotivo", "Rejeição: Falha no schema XML")
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + "</retConsReciNFe>")
        prot = self.lotes.get(n_rec)
        if prot is None:
            return (inicio + tag("cStat", 106) + tag("xMotivo", "Lote não localizado")
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + "</retConsReciNFe>")
        return (inicio + tag("cStat", 104) + tag("xMotivo", "Lote processado") + tag("cUF", self.cuf)
                + tag("dhRecbto", agora_texto()) + prot + "</retConsReciNFe>")

    # --- NFeStatusServico4 ---------------------------------------------------------------------

    def status(self, msg, falha):
        valido = not self.esquemas.erros(msg)
        return (f'<retConsStatServ xmlns="{NS}" versao="4.00">' + tag("tpAmb", texto(msg, "tpAmb"))
                + tag("verAplic", VER_APLIC) + tag("cStat", 107 if valido else 215)
                + tag("xMotivo", "Serviço em Operação" if valido else "Rejeição: Falha no schema XML")
                + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + tag("tMed", 1)
                + "</retConsStatServ>")

    # --- NFeConsultaProtocolo4 -----------------------------------------------------------------

    def nota_da_chave(self, chave):
        for numero, nota in self.notas().items():
            if nota.get("chave") == chave:
                return numero, nota
        return None, None

    def consultar(self, msg, falha):
        chave = texto(msg, "chNFe")
        tp_amb = texto(msg, "tpAmb")

        def resposta(cstat, xmotivo, resto=""):
            return (f'<retConsSitNFe xmlns="{NS}" versao="4.00">' + tag("tpAmb", tp_amb)
                    + tag("verAplic", VER_APLIC) + tag("cStat", cstat) + tag("xMotivo", xmotivo)
                    + tag("cUF", self.cuf) + tag("dhRecbto", agora_texto()) + tag("chNFe", chave)
                    + resto + "</retConsSitNFe>")

        if self.esquemas.erros(msg):
            return resposta(215, "Rejeição: Falha no schema XML")
        _, nota = self.nota_da_chave(chave)
        if nota is None:
            return resposta(217, "Rejeição: NF-e não consta na base de dados da SEFAZ")
        if falha.tipo == "forjado":
            return resposta(100, "Autorizado o uso da NF-e",
                            prot_nfe(tp_amb, chave, nota["dhRecbto"], nota["nProt"],
                                     "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", 100, "Autorizado o uso da NF-e"))
        if nota.get("situacao") == "cancelada":
            eventos = "".join(e.get("procEventoNFe", "") for e in self.estado.get("eventos", [])
                              if e.get("chNFe") == chave)
            return resposta(101, "Cancelamento de NF-e homologado", nota["protNFe"] + eventos)
        return resposta(100, "Autorizado o uso da NF-e", nota["protNFe"])

    # --- NFeRecepcaoEvento4 (cancellation, cancellation by substitution) ---------------------

    EVENTOS = {"110111": "Cancelamento registrado", "110112": "Cancelamento por substituição registrado"}

    def evento(self, msg, falha):
        tp_amb = texto(msg, "evento/infEvento/tpAmb")
        chave = texto(msg, "evento/infEvento/chNFe")
        n_seq = texto(msg, "evento/infEvento/nSeqEvento") or "1"
        tp_evento = texto(msg, "evento/infEvento/tpEvento")

        def resposta(cstat, xmotivo, n_prot="", registro=""):
            ret = ('<retEvento versao="1.00"><infEvento>' + tag("tpAmb", tp_amb)
                   + tag("verAplic", VER_APLIC) + tag("cOrgao", self.cuf) + tag("cStat", cstat)
                   + tag("xMotivo", xmotivo) + tag("chNFe", chave) + tag("tpEvento", tp_evento)
                   + tag("xEvento", self.EVENTOS.get(tp_evento, "Evento")) + tag("nSeqEvento", n_seq)
                   + tag("dhRegEvento", registro or agora_texto())
                   + (tag("nProt", n_prot) if n_prot else "") + "</infEvento></retEvento>")
            return ret, (f'<retEnvEvento xmlns="{NS}" versao="1.00">' + tag("idLote", texto(msg, "idLote"))
                         + tag("tpAmb", tp_amb) + tag("verAplic", VER_APLIC) + tag("cOrgao", self.cuf)
                         + tag("cStat", 128) + tag("xMotivo", "Lote de Evento Processado") + ret
                         + "</retEnvEvento>")

        # The generic event layout first, then the layout of that kind of event.
        if self.esquemas.erros(msg, "envEvento"):
            return resposta(215, "Rejeição: Falha no schema XML")[1]
        if tp_evento == "110110" and chave[20:22] == "65":
            return resposta(491, "Rejeição: O tpEvento informado inválido (Carta de Correção não se "
                                 "aplica à NFC-e)")[1]
        especifico = {"110111": "envEventoCancNFe", "110112": "envEventoCancSubst"}.get(tp_evento)
        if especifico is None:
            return resposta(491, "Rejeição: O tpEvento informado inválido")[1]
        if self.esquemas.erros(msg, especifico):
            return resposta(215, "Rejeição: Falha no schema XML")[1]
        evento = msg.find(regras.q("evento"))
        inf = evento.find(regras.q("infEvento"))
        recebido = agora()
        try:
            regras.conferir_assinatura(evento, "infEvento", self.ca)
            regras.conferir_signatario(regras.certificado_da_assinatura(evento), texto(inf, "CNPJ"), recebido)
        except Rejeicao as r:
            return resposta(r.cstat, r.xmotivo)[1]
        if tp_amb != "2":
            return resposta(252, "Rejeição: Ambiente informado diverge do Ambiente de recebimento")[1]
        numero, nota = self.nota_da_chave(chave)
        if nota is None:
            return resposta(217, "Rejeição: NF-e não consta na base de dados da SEFAZ")[1]
        if texto(inf, "CNPJ") != chave[6:20]:
            return resposta(574, "Rejeição: O autor do evento diverge do emissor da NF-e")[1]
        if n_seq != "1":
            # A document is cancelled once: its cancellation is always the first of its kind.
            return resposta(594, "Rejeição: O número de sequencia do evento informado é maior que o permitido")[1]
        if nota["nProt"] != texto(inf, "detEvento/nProt"):
            return resposta(222, "Rejeição: Protocolo de Autorização de Uso difere do cadastrado")[1]
        if nota.get("situacao") == "cancelada":
            return resposta(573, "Rejeição: Duplicidade de Evento")[1]
        quando = regras.data_hora(texto(inf, "dhEvento"))
        emissao = regras.data_hora(nota.get("dhEmi", "")) or regras.data_hora(nota["dhRecbto"])
        autorizacao = regras.data_hora(nota["dhRecbto"])
        folga = datetime.timedelta(minutes=self.opcoes.tolerancia_min)
        if quando is None or quando > recebido + folga:
            return resposta(578, "Rejeição: A data do evento não pode ser maior que a data do processamento")[1]
        if quando < emissao:
            return resposta(577, "Rejeição: A data do evento não pode ser menor que a data de emissão da NF-e")[1]
        if nota.get("tpEmis", "1") == "1" and quando < autorizacao - datetime.timedelta(seconds=1):
            return resposta(579, "Rejeição: A data do evento não pode ser menor que a data de autorização "
                                 "para NF-e não emitida em contingência")[1]
        if tp_evento == "110112":
            ref = texto(inf, "detEvento/chNFeRef")
            _, substituta = self.nota_da_chave(ref)
            if substituta is None or ref == chave:
                return resposta(217, "Rejeição: NF-e substituta não consta na base de dados da SEFAZ "
                                     f"[chNFeRef: {ref}]")[1]
            if ref[6:14] != chave[6:14]:
                return resposta(574, "Rejeição: O autor do evento diverge do emissor da NF-e substituta")[1]
            if ref[34] != "9":
                return resposta(489, "Rejeição: NFC-e substituta não foi emitida em contingência off-line")[1]
            if recebido - autorizacao > datetime.timedelta(hours=168):
                return resposta(501, "Rejeição: Prazo de Cancelamento superior ao previsto na Legislação")[1]
        cstat, xmotivo = 135, "Evento registrado e vinculado a NF-e"
        # The deadline counts whole minutes from the authorisation: "30" is up to 29:59.
        if tp_evento == "110111" and recebido - autorizacao >= datetime.timedelta(
                minutes=self.opcoes.prazo_cancelamento_min):
            if self.opcoes.cancelamento_fora_do_prazo != 155:
                return resposta(501, "Rejeição: Prazo de Cancelamento superior ao previsto na Legislação")[1]
            cstat, xmotivo = 155, "Cancelamento homologado fora de prazo"
        n_prot = self.novo_protocolo()
        registro = recebido.isoformat()
        ret, lote = resposta(cstat, xmotivo, n_prot, registro)
        nota["situacao"] = "cancelada"
        nota["nProtCancelamento"] = n_prot
        proc = (f'<procEventoNFe xmlns="{NS}" versao="1.00">'
                + etree.tostring(evento, encoding="unicode") + ret + "</procEventoNFe>")
        self.estado.setdefault("eventos", []).append({
            "chNFe": chave, "tpEvento": tp_evento, "nSeqEvento": n_seq, "nProt": n_prot, "cStat": cstat,
            "chNFeRef": texto(inf, "detEvento/chNFeRef"), "dhRegEvento": registro, "numero": numero,
            "procEventoNFe": proc})
        return lote

    # --- NFeInutilizacao4 ----------------------------------------------------------------------

    def inutilizar(self, msg, falha):
        cnpj = texto(msg, "infInut/CNPJ")
        serie = texto(msg, "infInut/serie")
        try:
            ini = int(texto(msg, "infInut/nNFIni") or 0)
            fim = int(texto(msg, "infInut/nNFFin") or 0)
        except ValueError:
            ini, fim = 0, -1

        def resposta(cstat, xmotivo, n_prot=""):
            r = (f'<retInutNFe xmlns="{NS}" versao="4.00"><infInut>' + tag("tpAmb", texto(msg, "infInut/tpAmb"))
                 + tag("verAplic", VER_APLIC) + tag("cStat", cstat) + tag("xMotivo", xmotivo)
                 + tag("cUF", self.cuf))
            if n_prot:
                r += (tag("ano", texto(msg, "infInut/ano")) + tag("CNPJ", cnpj) + tag("mod", "65")
                      + tag("serie", serie) + tag("nNFIni", ini) + tag("nNFFin", fim))
            r += tag("dhRecbto", agora_texto())
            if n_prot:
                r += tag("nProt", n_prot)
            return r + "</infInut></retInutNFe>"

        if self.esquemas.erros(msg):
            return resposta(215, "Rejeição: Falha no schema XML")
        try:
            regras.conferir_assinatura(msg, "infInut", self.ca)
        except Rejeicao as r:
            return resposta(r.cstat, r.xmotivo)
        try:
            regras.conferir_signatario(regras.certificado_da_assinatura(msg), cnpj, agora())
        except Rejeicao as r:
            return resposta(r.cstat, r.xmotivo)
        ano = texto(msg, "infInut/ano")
        if ano.isdigit() and int(ano) > agora().year % 100:
            return resposta(453, "Rejeição: Ano de inutilização não pode ser superior ao Ano atual")
        if fim < ini:
            return resposta(253, "Rejeição: Faixa de numeração inválida")
        numeros = [f"{cnpj}-{serie}-{n}" for n in range(ini, fim + 1)]
        if any(n in self.notas() for n in numeros):
            return resposta(241, "Rejeição: Um número da faixa já foi utilizado")
        if any(n in self.inutilizadas() for n in numeros):
            return resposta(256, "Rejeição: Uma NF-e da faixa já está inutilizada na Base de dados da SEFAZ")
        n_prot = self.novo_protocolo()
        for n in numeros:
            self.inutilizadas()[n] = n_prot
        return resposta(102, "Inutilização de número homologado", n_prot)


def ler_cscs(arquivo):
    """{idCSC without leading zeros: CSC} from a file of "<idCSC> <CSC>" lines."""
    cscs = {}
    if not arquivo:
        return cscs
    with open(arquivo, encoding="utf-8") as f:
        for linha in f:
            partes = linha.split()
            if len(partes) == 2 and partes[0].isdigit() and not partes[0].startswith("#"):
                cscs[partes[0].lstrip("0") or "0"] = partes[1]
    return cscs


def prot_nfe(tp_amb, chave, dh_recbto, n_prot, dig_val, cstat, xmotivo):
    return ('<protNFe versao="4.00"><infProt>' + tag("tpAmb", tp_amb) + tag("verAplic", VER_APLIC)
            + tag("chNFe", chave) + tag("dhRecbto", dh_recbto)
            + (tag("nProt", n_prot) if n_prot else "") + (tag("digVal", dig_val) if dig_val else "")
            + tag("cStat", cstat) + tag("xMotivo", xmotivo) + "</infProt></protNFe>")


def envelope(servico, documento):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            f'<soap:Envelope xmlns:soap="{SOAP12}"><soap:Body>'
            f'<nfeResultMsg xmlns="{WSDL}{servico}4">{documento}</nfeResultMsg>'
            "</soap:Body></soap:Envelope>")


def falha_soap(codigo, motivo):
    """A SOAP 1.2 fault (codigo: Sender, Receiver or VersionMismatch)."""
    return ('<?xml version="1.0" encoding="utf-8"?>'
            f'<soap:Envelope xmlns:soap="{SOAP12}"><soap:Body><soap:Fault>'
            f"<soap:Code><soap:Value>soap:{codigo}</soap:Value></soap:Code>"
            f'<soap:Reason><soap:Text xml:lang="pt-BR">{escape(motivo)}</soap:Text></soap:Reason>'
            "</soap:Fault></soap:Body></soap:Envelope>")


# --- HTTP -------------------------------------------------------------------------------------

class Atendente(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SefazLocal"
    sys_version = ""
    timeout = 30

    def setup(self):
        self.request.settimeout(self.timeout)
        # The TLS handshake in this connection's own thread (a slow client holds no one up).
        self.request.do_handshake()
        super().setup()

    def log_message(self, formato, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), formato % args))

    def responder(self, status, tipo, corpo, atraso=0):
        if atraso > 0:
            time.sleep(atraso)
        dados = corpo.encode("utf-8")
        try:
            self.send_response(status)
            self.send_header("Content-Type", tipo)
            self.send_header("Content-Length", str(len(dados)))
            self.end_headers()
            self.wfile.write(dados)
        except OSError:
            self.close_connection = True    # the client went away: the answer is lost

    def do_GET(self):
        self.responder(405, "text/plain; charset=utf-8", "Use POST (SOAP 1.2)")

    def do_POST(self):
        tamanho = int(self.headers.get("Content-Length") or 0)
        servico = servico_do_caminho(self.path)
        if tamanho > LIMITE_MENSAGEM:
            # Refused whatever it holds: the limit of one message is the authority's. The body is
            # read and thrown away (up to a bound) so that the client gets to read the answer.
            self.close_connection = True
            restante = min(tamanho, 20 * LIMITE_MENSAGEM)
            while restante > 0:
                pedaco = self.rfile.read(min(restante, 65536))
                if not pedaco:
                    break
                restante -= len(pedaco)
            if servico is None:
                self.responder(413, "text/plain; charset=utf-8", "Mensagem grande demais")
            else:
                controle = SERVICOS[servico][1]
                self.responder(200, "application/soap+xml; charset=utf-8",
                               envelope(servico, self.server.autoridade.recusar(controle, etree.Element("x"), 214)))
            return
        corpo = self.rfile.read(tamanho) if tamanho > 0 else b""
        if servico is None:
            self.responder(404, "text/plain; charset=utf-8", "Serviço inexistente")
            return
        tipo = (self.headers.get("Content-Type") or "").split(";")[0].strip().lower()
        if tipo != "application/soap+xml":
            # SOAP 1.1 (text/xml) or anything else: this service speaks SOAP 1.2 only.
            self.responder(415, "text/plain; charset=utf-8", "Use application/soap+xml (SOAP 1.2)")
            return
        try:
            raiz = regras.ler(corpo)
        except etree.XMLSyntaxError:
            self.responder(400, "application/soap+xml; charset=utf-8", falha_soap("Sender", "XML mal formado"))
            return
        if raiz.tag not in (f"{{{SOAP12}}}Envelope", f"{{{SOAP11}}}Envelope"):
            self.responder(400, "application/soap+xml; charset=utf-8", falha_soap("Sender", "Envelope SOAP ausente"))
            return
        if raiz.tag != f"{{{SOAP12}}}Envelope":
            self.responder(500, "application/soap+xml; charset=utf-8",
                           falha_soap("VersionMismatch", "Somente SOAP 1.2"))
            return
        corpo_soap = raiz.find(f"{{{SOAP12}}}Body")
        dados = corpo_soap.find(f"{{{WSDL}{servico}4}}nfeDadosMsg") if corpo_soap is not None else None
        elemento = SERVICOS[servico][0]
        mensagem = None
        if dados is not None:
            filhos = [f for f in dados if isinstance(f.tag, str)]
            if len(filhos) == 1 and filhos[0].tag == regras.q(elemento):
                mensagem = filhos[0]
        if mensagem is None:
            self.responder(400, "application/soap+xml; charset=utf-8",
                           falha_soap("Sender", f"Esperado nfeDadosMsg de {servico}4 com {elemento}"))
            return
        try:
            der = self.request.getpeercert(binary_form=True)
            transmissor = x509.load_der_x509_certificate(der) if der else None
            status, tipo, resposta, atraso = self.server.autoridade.atender(servico, mensagem, transmissor)
        except Exception as e:   # a fault of ours: say so, keep serving
            sys.stderr.write(f"erro ao atender {servico}: {e!r}\n")
            status, tipo, resposta, atraso = 500, "application/soap+xml; charset=utf-8", \
                falha_soap("Receiver", "Erro interno"), 0
        self.responder(status, tipo, resposta, atraso)


class Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        erro = sys.exc_info()[1]
        sys.stderr.write(f"{client_address[0]}: conexão encerrada ({erro})\n")


def contexto_tls(caminho_ca, cert, chave):
    ctx = servidor_local.contexto_servidor(cert, chave)
    ctx.load_verify_locations(caminho_ca)
    # No certificate of the demo CA, no service.
    ctx.verify_mode = ssl.CERT_REQUIRED
    return ctx


def gravar_ini(arquivo, porta, ca):
    """Points a checkout's ValdoriaPDV.ini at this server: [WebService] URL_*, CABundle, Ambiente."""
    chaves = {f"URL_{s}": f"https://127.0.0.1:{porta}/ws/{s}/{s}4.asmx" for s in SERVICOS}
    chaves["CABundle"] = ca
    chaves["Ambiente"] = "2"
    linhas = []
    if os.path.exists(arquivo):
        with open(arquivo, encoding="utf-8", errors="surrogateescape") as f:
            linhas = f.read().splitlines()
    secao, fim_secao, vistas = None, None, set()
    saida = []
    for linha in linhas:
        t = linha.strip()
        if t.startswith("[") and t.endswith("]"):
            if secao == "webservice":
                fim_secao = len(saida)
                while fim_secao > 0 and not saida[fim_secao - 1].strip():
                    fim_secao -= 1
            secao = t[1:-1].strip().lower()
        elif secao == "webservice" and "=" in t and not t.startswith(";"):
            nome = t.split("=", 1)[0].strip()
            alvo = next((k for k in chaves if k.lower() == nome.lower()), None)
            if alvo is not None:
                saida.append(f"{alvo}={chaves[alvo]}")
                vistas.add(alvo)
                continue
        saida.append(linha)
    faltam = [f"{k}={v}" for k, v in chaves.items() if k not in vistas]
    if secao == "webservice" and fim_secao is None:
        fim_secao = len(saida)
        while fim_secao > 0 and not saida[fim_secao - 1].strip():
            fim_secao -= 1
    if fim_secao is None:
        if saida and saida[-1].strip():
            saida.append("")
        saida.append("[WebService]")
        saida.extend(faltam)
    else:
        saida[fim_secao:fim_secao] = faltam
    with open(arquivo + ".tmp", "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(saida) + "\n")
    os.replace(arquivo + ".tmp", arquivo)


def main():
    p = argparse.ArgumentParser(description="SEFAZ local de demonstração (NFC-e)")
    p.add_argument("--ca", required=True, help="CA de demonstração (PEM)")
    p.add_argument("--ca-chave", required=True, help="Chave da CA (PEM)")
    p.add_argument("--porta", type=int, default=0, help="Porta (0: livre)")
    p.add_argument("--estado", default="", help="Arquivo de estado (JSON)")
    p.add_argument("--controle", default="", help="Arquivo de falhas programadas")
    p.add_argument("--ncm-inexistente", default="", help="NCMs recusados, separados por vírgula")
    p.add_argument("--tolerancia-min", type=int, default=5, help="Tolerância de dhEmi em minutos")
    p.add_argument("--esquemas", default="", help="Pasta dos schemas")
    p.add_argument("--arquivo-porta", default="", help="Grava a porta neste arquivo")
    p.add_argument("--gravar-ini", default="", help="Aponta este ValdoriaPDV.ini para o servidor")
    p.add_argument("--uf", default="43", help="Código IBGE da UF autorizadora (padrão 43, RS)")
    p.add_argument("--csc-arquivo", default="", help="CSCs cadastrados: linhas '<idCSC> <CSC>'")
    p.add_argument("--prazo-cancelamento-min", type=int, default=30, help="Prazo do cancelamento (minutos)")
    p.add_argument("--cancelamento-fora-do-prazo", type=int, choices=(501, 155), default=501,
                   help="Fora do prazo: 501 recusa, 155 homologa fora de prazo")
    p.add_argument("--url-qrcode", default="", help="Endereço do QR Code da UF (padrão: o da UF)")
    p.add_argument("--url-chave", default="", help="Endereço da consulta por chave da UF")
    opcoes = p.parse_args()
    if not opcoes.esquemas:
        opcoes.esquemas = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "nfe-schemas")
    if opcoes.uf not in SIGLAS:
        opcoes.uf = next((c for c, s in SIGLAS.items() if s == opcoes.uf.upper()), opcoes.uf)

    try:
        with open(opcoes.ca, "rb") as f:
            ca = x509.load_pem_x509_certificate(f.read())
        with open(opcoes.ca_chave, "rb") as f:
            chave_ca = serialization.load_pem_private_key(f.read(), password=None)
        cert, chave = servidor_local.certificado_servidor(ca, chave_ca, "SEFAZ Local Valdoria")
        ctx = contexto_tls(opcoes.ca, cert, chave)
    except (OSError, ValueError, ssl.SSLError) as e:
        print(f"não foi possível preparar o certificado do servidor: {e}", file=sys.stderr)
        return 1
    del chave_ca

    try:
        servidor = Servidor(("127.0.0.1", opcoes.porta), Atendente)
    except OSError as e:
        print(f"porta {opcoes.porta} indisponível: {e}", file=sys.stderr)
        return 1
    servidor.socket = ctx.wrap_socket(servidor.socket, server_side=True, do_handshake_on_connect=False)
    servidor.autoridade = Autoridade(opcoes, ca)
    porta = servidor.server_address[1]
    if opcoes.arquivo_porta:
        gravar_atomico(opcoes.arquivo_porta, f"{porta}\n")
    if opcoes.gravar_ini:
        try:
            gravar_ini(opcoes.gravar_ini, porta, opcoes.ca)
        except OSError as e:
            print(f"não foi possível gravar {opcoes.gravar_ini}: {e}", file=sys.stderr)
            return 1
    print(f"PORTA {porta}", flush=True)
    servidor_local.servir(servidor)
    return 0


if __name__ == "__main__":
    sys.exit(main())
