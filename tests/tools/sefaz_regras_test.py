#!/usr/bin/python3
"""The rules of the Python tax-authority stand-in, one case per rule.

Everything the stand-in receives is made here, with lxml, xmlsec and cryptography: a CA and an
A1 certificate of its own, NFC-e documents, their signatures, the SOAP envelopes and the TLS
client. A correct document is authorised; each case changes one thing and checks the cStat.

  sefaz_regras_test.py [--programa <stand-in>] [--esquemas <folder>]
"""

import argparse
import base64
import datetime
import hashlib
import http.client
import json
import os
import ssl
import subprocess
import sys
import tempfile
import unittest
from decimal import Decimal

import xmlsec
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import NameOID
from lxml import etree

FONTE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OPCOES = {"programa": os.path.join(FONTE, "tools", "sefaz", "valdoria-sefaz-py"),
          "esquemas": os.path.join(FONTE, "data", "nfe-schemas")}

NS = "http://www.portalfiscal.inf.br/nfe"
DS = "http://www.w3.org/2000/09/xmldsig#"
SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
WSDL = "http://www.portalfiscal.inf.br/nfe/wsdl/"
CNPJ = "12345678000195"
NCM_RECUSADO = "99999999"
FUSO = datetime.timezone(datetime.timedelta(hours=-3))


# --- certificates -----------------------------------------------------------------------------

def nova_ca(nome):
    chave = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    sujeito = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, nome)])
    agora = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(sujeito).issuer_name(sujeito)
            .public_key(chave.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(agora - datetime.timedelta(days=1))
            .not_valid_after(agora + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
            .sign(chave, hashes.SHA256()))
    return cert, chave


def novo_a1(ca, chave_ca, cn=f"EMPRESA TESTE:{CNPJ}", validade=(-1, 30)):
    """An A1 of the CA; `validade` in days from now (start, end)."""
    chave = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    agora = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]))
            .issuer_name(ca.subject).public_key(chave.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(agora + datetime.timedelta(days=validade[0]))
            .not_valid_after(agora + datetime.timedelta(days=validade[1]))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(chave_ca, hashes.SHA256()))
    return cert, chave


def pem(cert=None, chave=None):
    if cert is not None:
        return cert.public_bytes(serialization.Encoding.PEM)
    return chave.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                               serialization.NoEncryption())


# --- documents --------------------------------------------------------------------------------

def el(pai, nome, valor=None, **atributos):
    e = etree.SubElement(pai, f"{{{NS}}}{nome}", **atributos)
    if valor is not None:
        e.text = str(valor)
    return e


def filhos(pai, pares):
    for nome, valor in pares:
        el(pai, nome, valor)


def digito(chave43):
    soma, peso = 0, 2
    for c in reversed(chave43):
        soma += int(c) * peso
        peso = 2 if peso == 9 else peso + 1
    resto = soma % 11
    return 0 if resto < 2 else 11 - resto


def chave_de(campos):
    c = (campos["cUF"] + campos["dhEmi"].strftime("%y%m") + CNPJ + "65" + f'{campos["serie"]:03d}'
         + f'{campos["nNF"]:09d}' + campos["tpEmis"] + campos["cNF"])
    return c + str(digito(c))


HOMOLOGACAO_ITEM = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
HOMOLOGACAO_DEST = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
ID_CSC, CSC = "000001", "CSC-DAS-REGRAS-0001"
URL_QR, URL_CHAVE = "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "www.sefaz.rs.gov.br/nfce/consulta"


def campos_base(nnf):
    """One item of 2 x 10,00 at CST 00 (17 %), paid in cash; keys named tot_<field> override a
    total, the others are the document's own fields."""
    return {"cUF": "43", "cNF": "12345678", "serie": 7, "nNF": nnf, "tpEmis": "1", "tpAmb": "2",
            "dhEmi": datetime.datetime.now(FUSO).replace(microsecond=0), "NCM": "22021000",
            "CRT": "3", "xProd": HOMOLOGACAO_ITEM, "vProd": "20.00", "vDesc": "0.00", "vOutro": "0.00",
            "icms": ("ICMS00", [("orig", "0"), ("CST", "00"), ("modBC", "3"), ("vBC", "20.00"),
                                ("pICMS", "17.0000"), ("vICMS", "3.40")]),
            "CEST": "", "dest": None, "pag": [("01", None)], "vTroco": None,
            "qr": {"versao": "2", "id": ID_CSC, "csc": CSC}, "url_qr": URL_QR, "url_chave": URL_CHAVE}


def d2(v):
    return f"{Decimal(v):.2f}"


def montar_nfe(campos, chave=None, cdv=None):
    """An NFC-e of a single item; `chave`/`cdv` force an Id/cDV other than the right ones. The QR
    code is written by `escrever_qrcode` once the document is signed (it carries the digest)."""
    certa = chave_de(campos)
    chave = chave or certa
    nfe = etree.Element(f"{{{NS}}}NFe", nsmap={None: NS})
    inf = el(nfe, "infNFe", versao="4.00", Id="NFe" + chave)
    ide = el(inf, "ide")
    filhos(ide, [("cUF", campos["cUF"]), ("cNF", campos["cNF"]), ("natOp", "VENDA"), ("mod", "65"),
                 ("serie", campos["serie"]), ("nNF", campos["nNF"]),
                 ("dhEmi", campos["dhEmi"].isoformat()), ("tpNF", "1"), ("idDest", "1"),
                 ("cMunFG", "4314902"), ("tpImp", "4"), ("tpEmis", campos["tpEmis"]),
                 ("cDV", cdv if cdv is not None else chave[-1]), ("tpAmb", campos["tpAmb"]),
                 ("finNFe", "1"), ("indFinal", "1"), ("indPres", "1"), ("procEmi", "0"),
                 ("verProc", "teste-1.0")])
    if campos.get("contingencia", campos["tpEmis"] != "1"):
        filhos(ide, [("dhCont", campos.get("dhCont", campos["dhEmi"]).isoformat()),
                     ("xJust", "Sem resposta da autorizadora no momento da venda")])
    emit = el(inf, "emit")
    filhos(emit, [("CNPJ", CNPJ), ("xNome", "EMPRESA TESTE LTDA")])
    ender = el(emit, "enderEmit")
    filhos(ender, [("xLgr", "RUA DOS ANDRADAS"), ("nro", "100"), ("xBairro", "CENTRO"),
                   ("cMun", "4314902"), ("xMun", "PORTO ALEGRE"), ("UF", "RS"), ("CEP", "90020000"),
                   ("cPais", "1058"), ("xPais", "BRASIL")])
    filhos(emit, [("IE", "0960000000"), ("CRT", campos["CRT"])])
    if campos["dest"]:
        dest = el(inf, "dest")
        filhos(dest, campos["dest"] + [("indIEDest", "9")])
    det = el(inf, "det", nItem="1")
    prod = el(det, "prod")
    filhos(prod, [("cProd", "1001"), ("cEAN", "SEM GTIN"), ("xProd", campos["xProd"]),
                  ("NCM", campos["NCM"])] + ([("CEST", campos["CEST"])] if campos["CEST"] else [])
           + [("CFOP", "5405" if campos["CEST"] else "5102"), ("uCom", "UN"), ("qCom", "2.0000"),
              ("vUnCom", "10.0000000000"), ("vProd", campos["vProd"]), ("cEANTrib", "SEM GTIN"),
              ("uTrib", "UN"), ("qTrib", "2.0000"), ("vUnTrib", "10.0000000000")]
           + ([("vDesc", campos["vDesc"])] if Decimal(campos["vDesc"]) else [])
           + ([("vOutro", campos["vOutro"])] if Decimal(campos["vOutro"]) else []) + [("indTot", "1")])
    imposto = el(det, "imposto")
    grupo, pares = campos["icms"]
    filhos(el(el(imposto, "ICMS"), grupo), pares)
    icms = dict(pares)
    v_nf = d2(Decimal(campos["vProd"]) - Decimal(campos["vDesc"]) + Decimal(campos["vOutro"]))
    totais = {"vBC": icms.get("vBC", "0.00"), "vICMS": icms.get("vICMS", "0.00"), "vICMSDeson": "0.00",
              "vFCP": "0.00", "vBCST": "0.00", "vST": "0.00", "vFCPST": "0.00", "vFCPSTRet": "0.00",
              "vProd": campos["vProd"], "vFrete": "0.00", "vSeg": "0.00", "vDesc": campos["vDesc"],
              "vII": "0.00", "vIPI": "0.00", "vIPIDevol": "0.00", "vPIS": "0.00", "vCOFINS": "0.00",
              "vOutro": campos["vOutro"], "vNF": v_nf}
    tot = el(el(inf, "total"), "ICMSTot")
    filhos(tot, [(k, campos.get("tot_" + k, v)) for k, v in totais.items()])
    el(el(inf, "transp"), "modFrete", "9")
    pag = el(inf, "pag")
    for t_pag, v_pag in campos["pag"]:
        filhos(el(pag, "detPag"), [("tPag", t_pag), ("vPag", v_pag or campos.get("tot_vNF", v_nf))])
    if campos["vTroco"] is not None:
        el(pag, "vTroco", campos["vTroco"])
    supl = el(nfe, "infNFeSupl")
    el(supl, "qrCode", "-")
    el(supl, "urlChave", campos["url_chave"])
    return nfe


def escrever_qrcode(nfe, campos, a1):
    """The QR code the checkout prints: version 2 with the CSC hash (offline also day, total and
    digest), version 3 plain online and signed by the certificate offline."""
    inf = nfe.find(f"{{{NS}}}infNFe")
    chave = inf.get("Id")[3:]
    qr = campos["qr"]
    dia = f'{campos["dhEmi"]:%d}'
    v_nf = nfe_(inf, "total/ICMSTot/vNF").text
    offline = campos["tpEmis"] == "9"
    if qr["versao"] == "3":
        p = f"{chave}|3|{campos['tpAmb']}"
        if offline:
            doc = dict(campos["dest"] or [])
            tipo, numero = ("1", doc["CNPJ"]) if "CNPJ" in doc else ("2", doc["CPF"]) if "CPF" in doc else ("", "")
            p += f"|{dia}|{v_nf}|{tipo}|{numero}"
            assinatura = a1[1].sign(p.encode(), padding.PKCS1v15(), hashes.SHA1())
            p += "|" + base64.b64encode(qr.get("assinatura_de", lambda b: b)(assinatura)).decode()
    else:
        p = f"{chave}|2|{campos['tpAmb']}"
        if offline:
            digest = ds(nfe, "Signature/SignedInfo/Reference/DigestValue").text
            p += f"|{qr.get('dia', dia)}|{v_nf}|{digest.encode().hex()}"
        p += f"|{int(qr['id'])}"
        p += "|" + hashlib.sha1((p + qr["csc"]).encode()).hexdigest().upper()
    nfe_(nfe, "infNFeSupl/qrCode").text = campos["url_qr"] + "?p=" + qr.get("trocar", lambda t: t)(p)


def assinar(raiz, alvo, cert, chave):
    """Enveloped XMLDSig of `alvo` (an element with an Id) appended to `raiz`."""
    assinatura = xmlsec.template.create(raiz, xmlsec.constants.TransformInclC14N,
                                        xmlsec.constants.TransformRsaSha1)
    ref = xmlsec.template.add_reference(assinatura, xmlsec.constants.TransformSha1, uri="#" + alvo.get("Id"))
    xmlsec.template.add_transform(ref, xmlsec.constants.TransformEnveloped)
    xmlsec.template.add_transform(ref, xmlsec.constants.TransformInclC14N)
    xmlsec.template.add_x509_data(xmlsec.template.ensure_key_info(assinatura))
    raiz.append(assinatura)
    xmlsec.tree.add_ids(alvo, ["Id"])
    ctx = xmlsec.SignatureContext()
    ctx.key = xmlsec.Key.from_memory(pem(chave=chave), xmlsec.constants.KeyDataFormatPem)
    ctx.key.load_cert_from_memory(pem(cert=cert), xmlsec.constants.KeyDataFormatCertPem)
    ctx.sign(assinatura)
    return raiz


def ds(no, caminho):
    return no.find("/".join(f"{{{DS}}}{p}" for p in caminho.split("/")))


def nfe_(no, caminho):
    return no.find("/".join(f"{{{NS}}}{p}" for p in caminho.split("/")))


def envelope(servico, documento, ns_envelope=SOAP12):
    texto = etree.tostring(documento, encoding="unicode") if not isinstance(documento, str) else documento
    return (f'<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env="{ns_envelope}"><env:Body>'
            f'<nfeDadosMsg xmlns="{WSDL}{servico}4">{texto}</nfeDadosMsg></env:Body></env:Envelope>').encode()


def lote(nfe):
    return (f'<enviNFe xmlns="{NS}" versao="4.00"><idLote>1</idLote><indSinc>1</indSinc>'
            + etree.tostring(nfe, encoding="unicode") + "</enviNFe>")


# --- mutations: each takes the case's fields and returns the signed NFe ------------------------

def correta(amb, c):
    return amb.emitida(c)


def com(**mudancas):
    def f(amb, c):
        c.update(mudancas)
        return amb.emitida(c)
    return f


def dv_errado(amb, c):
    certa = chave_de(c)
    errado = str((int(certa[-1]) + 1) % 10)
    return amb.emitida(c, chave=certa[:-1] + errado, cdv=errado)


def chave_de_outro_numero(amb, c):
    outra = dict(c, nNF=c["nNF"] + 1)
    return amb.emitida(c, chave=chave_de(outra))


def minutos(m):
    def f(amb, c):
        c["dhEmi"] = c["dhEmi"] + datetime.timedelta(minutes=m)
        return amb.emitida(c)
    return f


def conteudo_alterado(amb, c):
    nfe = amb.emitida(c)
    nfe_(nfe, "infNFe/det/prod/xProd").text = "OUTRO PRODUTO"
    return nfe


def valor_assinatura_alterado(amb, c):
    nfe = amb.emitida(c)
    v = ds(nfe, "Signature/SignatureValue")
    v.text = ("B" if v.text.strip()[0] != "B" else "C") + v.text.strip()[1:]
    return nfe


def referencia_a_outro_id(amb, c):
    nfe = amb.emitida(c)
    ref = ds(nfe, "Signature/SignedInfo/Reference")
    ref.set("URI", "#NFe" + "1" * 44)
    return nfe


def sem_natop(amb, c):
    nfe = montar_nfe(c)
    ide = nfe_(nfe, "infNFe/ide")
    ide.remove(nfe_(ide, "natOp"))
    return amb.assinada(nfe, campos=c)


def assinada_por_outra_ca(amb, c):
    return amb.emitida(c, amb.a1_estranho)


def contingencia_atrasada(amb, c):
    c["tpEmis"] = "9"
    return minutos(-30)(amb, c)


def com_a1(nome, **mudancas):
    def f(amb, c):
        c.update(mudancas)
        return amb.emitida(c, getattr(amb, nome))
    return f


def qr_trocado(de, para):
    """The QR parameters with one piece swapped after the hash was made."""
    def f(amb, c):
        c["qr"] = dict(c["qr"], trocar=lambda p: p.replace(de(c), para(c), 1))
        return amb.emitida(c)
    return f


ICMS_SN = lambda csosn: ("ICMSSN102", [("orig", "0"), ("CSOSN", csosn)])
ICMS10 = ("ICMS10", [("orig", "0"), ("CST", "10"), ("modBC", "3"), ("vBC", "20.00"), ("pICMS", "17.0000"),
                     ("vICMS", "3.40"), ("modBCST", "4"), ("vBCST", "20.00"), ("pICMSST", "17.0000"),
                     ("vICMSST", "0.00")])
ICMSSN101 = ("ICMSSN101", [("orig", "0"), ("CSOSN", "101"), ("pCredSN", "1.2500"), ("vCredICMSSN", "0.25")])
AMANHA = f"{datetime.datetime.now(FUSO) + datetime.timedelta(days=1):%d}"
ICMS60 = ("ICMS60", [("orig", "0"), ("CST", "60")])
ICMSSN500 = ("ICMSSN500", [("orig", "0"), ("CSOSN", "500")])
CPF_HOMOLOGACAO = [("CPF", "12345678909"), ("xNome", HOMOLOGACAO_DEST)]
DAQUI_A = lambda m: datetime.datetime.now(FUSO).replace(microsecond=0) + datetime.timedelta(minutes=m)
QR_V3 = {"versao": "3"}
inverter = lambda b: bytes(x ^ 0xFF for x in b)

# (name, mutation, expected cStat of the lot, expected cStat of the protNFe or None)
CASOS = [
    ("correta", correta, 104, 100),
    ("digito da chave errado", dv_errado, 104, 502),
    ("chave de outro numero", chave_de_outro_numero, 104, 502),
    ("UF de outro estado", com(cUF="42"), 104, 226),
    ("ambiente de producao", com(tpAmb="1"), 104, 252),
    ("emissao no futuro", minutos(30), 104, 703),
    ("emissao atrasada", minutos(-30), 104, 704),
    ("contingencia atrasada aceita", contingencia_atrasada, 104, 100),
    ("conteudo alterado depois de assinado", conteudo_alterado, 104, 297),
    ("valor da assinatura alterado", valor_assinatura_alterado, 104, 297),
    ("referencia a outro Id", referencia_a_outro_id, 104, 298),
    ("certificado de outra CA", assinada_por_outra_ca, 104, 293),
    ("fora do schema", sem_natop, 225, None),
    ("vNF diferente da soma", com(tot_vNF="21.00"), 104, 610),
    ("vProd diferente dos itens", com(tot_vProd="19.00", tot_vNF="19.00"), 104, 564),
    ("NCM inexistente", com(NCM=NCM_RECUSADO), 104, 778),
    # signer's certificate
    ("certificado vencido", com_a1("a1_vencido"), 104, 291),
    ("certificado sem CNPJ", com_a1("a1_sem_cnpj"), 104, 292),
    ("certificado de outra empresa", com_a1("a1_outra_empresa"), 104, 213),
    ("certificado de uma filial", com_a1("a1_filial"), 104, 100),
    # texts of homologation
    ("primeiro item sem o texto de homologacao", com(xProd="REFRIGERANTE LATA"), 104, 373),
    ("consumidor com o nome real em homologacao", com(dest=[("CPF", "12345678909"), ("xNome", "JOAO")]), 104, 598),
    ("consumidor identificado", com(dest=CPF_HOMOLOGACAO), 104, 100),
    ("consumidor so com CPF", com(dest=[("CPF", "12345678909")]), 104, 100),
    # contingency fields
    ("contingencia sem justificativa", com(tpEmis="9", contingencia=False), 104, 557),
    ("justificativa em emissao normal", com(contingencia=True), 104, 556),
    ("entrada em contingencia no futuro", com(tpEmis="9", dhCont=DAQUI_A(30)), 104, 558),
    # ICMS situation against the regime and model 65
    ("CSOSN de empresa do regime normal", com(icms=ICMS_SN("102")), 104, 591),
    ("CST de empresa do Simples", com(CRT="1"), 104, 590),
    ("CSOSN 102 do Simples", com(CRT="1", icms=ICMS_SN("102")), 104, 100),
    ("CSOSN de MEI (CRT 4)", com(CRT="4", icms=ICMS_SN("102")), 104, 100),
    ("CSOSN 101 nao cabe na NFC-e", com(CRT="1", icms=ICMSSN101), 104, 766),
    ("CST 10 nao cabe na NFC-e", com(icms=ICMS10), 104, 766),
    ("CST 60 sem CEST", com(icms=ICMS60), 104, 806),
    ("CST 60 com CEST", com(icms=ICMS60, CEST="0300700"), 104, 100),
    ("CSOSN 500 sem CEST", com(CRT="1", icms=ICMSSN500), 104, 806),
    # totals against the items
    ("desconto no item e no total", com(vDesc="1.50"), 104, 100),
    ("acrescimo no item e no total", com(vOutro="0.75"), 104, 100),
    ("desconto do total diferente dos itens", com(vDesc="1.50", tot_vDesc="1.00", tot_vNF="19.00"), 104, 537),
    ("vOutro do total diferente dos itens", com(vOutro="0.75", tot_vOutro="0.00", tot_vNF="20.00"), 104, 604),
    ("vBC do total diferente dos itens", com(tot_vBC="19.00"), 104, 531),
    ("vICMS do total diferente dos itens", com(tot_vICMS="3.00"), 104, 532),
    # payments
    ("pagamento menor que a nota", com(pag=[("01", "15.00")]), 104, 865),
    ("pagamento maior sem troco", com(pag=[("01", "50.00")]), 104, 866),
    ("troco errado", com(pag=[("01", "50.00")], vTroco="20.00"), 104, 869),
    ("troco certo", com(pag=[("01", "50.00")], vTroco="30.00"), 104, 100),
    ("cartao e dinheiro com troco", com(pag=[("04", "10.00"), ("01", "20.00")], vTroco="10.00"), 104, 100),
    ("desconto total sem pagamento", com(vDesc="20.00", pag=[("90", "0.00")]), 104, 100),
    ("sem pagamento numa nota com valor", com(pag=[("90", "0.00")]), 104, 871),
    # QR code
    ("QR com hash de outro CSC", com(qr={"versao": "2", "id": ID_CSC, "csc": "OUTRO-CSC"}), 104, 464),
    ("QR com CSC nao cadastrado", com(qr={"versao": "2", "id": "000002", "csc": CSC}), 104, 462),
    ("QR de outra chave", qr_trocado(lambda c: chave_de(c), lambda c: chave_de(dict(c, nNF=c["nNF"] + 1))),
     104, 397),
    ("QR com endereco de outro estado", com(url_qr="https://sat.sef.sc.gov.br/nfce/consulta"), 104, 395),
    ("urlChave de outro estado", com(url_chave="https://sat.sef.sc.gov.br/nfce/consulta"), 104, 878),
    ("QR offline com o dia errado", com(tpEmis="9", qr={"versao": "2", "id": ID_CSC, "csc": CSC, "dia": AMANHA}),
     104, 397),
    ("QR versao 3", com(qr=QR_V3), 104, 100),
    ("QR versao 3 offline", com(tpEmis="9", qr=QR_V3, dest=CPF_HOMOLOGACAO), 104, 100),
    ("QR versao 3 offline com assinatura errada", com(tpEmis="9", qr=dict(QR_V3, assinatura_de=inverter)),
     104, 464),
]


class Autoridade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pasta = tempfile.TemporaryDirectory(prefix="sefaz-regras-")
        p = cls.pasta.name
        ca, chave_ca = nova_ca("AC Teste das Regras")
        cls.a1 = novo_a1(ca, chave_ca)
        cls.a1_estranho = novo_a1(*nova_ca("AC Estranha"))
        cls.a1_vencido = novo_a1(ca, chave_ca, validade=(-30, -1))
        cls.a1_sem_cnpj = novo_a1(ca, chave_ca, cn="EMPRESA TESTE")
        cls.a1_outra_empresa = novo_a1(ca, chave_ca, cn="OUTRA EMPRESA:98765432000198")
        cls.a1_filial = novo_a1(ca, chave_ca, cn=f"EMPRESA TESTE FILIAL:{CNPJ[:8]}000276")
        for nome, dados in [("ca.pem", pem(cert=ca)), ("ca.key", pem(chave=chave_ca)),
                            ("a1.pem", pem(cert=cls.a1[0])), ("a1.key", pem(chave=cls.a1[1]))]:
            fd = os.open(os.path.join(p, nome), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "wb") as f:
                f.write(dados)
        cls.estado = os.path.join(p, "estado.json")
        with open(os.path.join(p, "csc.txt"), "w", encoding="utf-8") as f:
            f.write(f"{ID_CSC} {CSC}\n")
        cls.processo, cls.porta = cls.iniciar(cls.estado, "--ncm-inexistente", NCM_RECUSADO)
        cls.tls = ssl.create_default_context(cafile=os.path.join(p, "ca.pem"))
        cls.tls.load_cert_chain(os.path.join(p, "a1.pem"), os.path.join(p, "a1.key"))
        cls.numero = 100

    @classmethod
    def iniciar(cls, estado, *extras):
        """A stand-in of the test's CA and CSC; (process, port)."""
        p = cls.pasta.name
        processo = subprocess.Popen(
            [OPCOES["programa"], "--ca", os.path.join(p, "ca.pem"), "--ca-chave", os.path.join(p, "ca.key"),
             "--estado", estado, "--controle", os.path.join(p, "controle.txt"),
             "--esquemas", OPCOES["esquemas"], "--csc-arquivo", os.path.join(p, "csc.txt"), *extras],
            stdout=subprocess.PIPE, text=True)
        linha = processo.stdout.readline()
        if not linha.startswith("PORTA "):
            processo.kill()
            raise RuntimeError(f"o stand-in não informou a porta: {linha!r}")
        return processo, int(linha.split()[1])

    @staticmethod
    def parar(processo):
        processo.terminate()
        processo.wait()
        processo.stdout.close()

    @classmethod
    def tearDownClass(cls):
        cls.parar(cls.processo)
        cls.pasta.cleanup()

    # --- helpers -------------------------------------------------------------------------------

    @classmethod
    def proximo(cls):
        cls.numero += 1
        return cls.numero

    def assinada(self, nfe, a1=None, campos=None):
        a1 = a1 or self.a1
        assinar(nfe, nfe.find(f"{{{NS}}}infNFe"), *a1)
        if campos is not None:
            escrever_qrcode(nfe, campos, a1)
        return nfe

    def emitida(self, campos, a1=None, **montagem):
        return self.assinada(montar_nfe(campos, **montagem), a1, campos)

    def postar(self, caminho, corpo, tipo="application/soap+xml; charset=utf-8", tls=None, porta=None):
        con = http.client.HTTPSConnection("127.0.0.1", porta or self.porta, context=tls or self.tls, timeout=30)
        try:
            con.request("POST", caminho, body=corpo, headers={"Content-Type": tipo})
            r = con.getresponse()
            return r.status, r.read()
        finally:
            con.close()

    def servico(self, servico, documento, **postagem):
        """The answer document of a SOAP 1.2 call that must succeed."""
        status, corpo = self.postar(f"/ws/{servico}", envelope(servico, documento), **postagem)
        self.assertEqual(status, 200, corpo)
        raiz = etree.fromstring(corpo)
        self.assertEqual(raiz.tag, f"{{{SOAP12}}}Envelope")
        resultado = raiz.find(f"{{{SOAP12}}}Body/{{{WSDL}{servico}4}}nfeResultMsg")
        self.assertIsNotNone(resultado, corpo)
        return resultado[0]

    def autorizar(self, nfe, **postagem):
        ret = self.servico("NFeAutorizacao", lote(nfe), **postagem)
        self.assertEqual(ret.tag, f"{{{NS}}}retEnviNFe")
        return ret, nfe_(ret, "protNFe/infProt")

    def notas(self):
        with open(self.estado, encoding="utf-8") as f:
            return json.load(f).get("notas", {})

    # --- the table -----------------------------------------------------------------------------

    def test_regras_da_nfce(self):
        for nome, mutacao, cstat_lote, cstat in CASOS:
            with self.subTest(nome):
                campos = campos_base(self.proximo())
                nfe = mutacao(self, campos)
                ret, prot = self.autorizar(nfe)
                self.assertEqual(nfe_(ret, "cStat").text, str(cstat_lote), etree.tostring(ret))
                numero = f'{CNPJ}-{campos["serie"]}-{campos["nNF"]}'
                if cstat is None:
                    self.assertIsNone(prot)
                    self.assertNotIn(numero, self.notas())
                    continue
                self.assertEqual(nfe_(prot, "cStat").text, str(cstat), etree.tostring(prot))
                chave = nfe.find(f"{{{NS}}}infNFe").get("Id")[3:]
                self.assertEqual(nfe_(prot, "chNFe").text, chave)
                if cstat == 100:
                    digest = ds(nfe, "Signature/SignedInfo/Reference/DigestValue").text
                    self.assertEqual(nfe_(prot, "digVal").text, digest)
                    self.assertEqual(len(nfe_(prot, "nProt").text), 15)
                    self.assertEqual(self.notas()[numero]["chave"], chave)
                    self.assertEqual(self.notas()[numero]["situacao"], "autorizada")
                else:
                    self.assertIsNone(nfe_(prot, "nProt"))
                    self.assertNotIn(numero, self.notas())

    def test_duplicidades(self):
        campos = campos_base(self.proximo())
        primeira = correta(self, dict(campos))
        _, prot = self.autorizar(primeira)
        self.assertEqual(nfe_(prot, "cStat").text, "100")
        n_prot = nfe_(prot, "nProt").text
        chave = nfe_(prot, "chNFe").text
        casos = [
            ("mesma chave", dict(campos), 204, f"Rejeição: Duplicidade de NF-e [nRec:{n_prot}]"),
            ("outra chave", dict(campos, cNF="87654321"), 539,
             f"Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe: {chave}][nRec:{n_prot}]"),
        ]
        for nome, c, cstat, xmotivo in casos:
            with self.subTest(nome):
                _, prot = self.autorizar(correta(self, c))
                self.assertEqual(nfe_(prot, "cStat").text, str(cstat))
                self.assertEqual(nfe_(prot, "xMotivo").text, xmotivo)
        self.assertEqual(self.notas()[f'{CNPJ}-{campos["serie"]}-{campos["nNF"]}']["nProt"], n_prot)

    def inutilizacao(self, serie, ini, fim, a1=None, ano=None):
        ano = ano or datetime.date.today().strftime("%y")
        ident = f"ID43{ano}{CNPJ}65{serie:03d}{ini:09d}{fim:09d}"
        inut = etree.Element(f"{{{NS}}}inutNFe", nsmap={None: NS}, versao="4.00")
        inf = el(inut, "infInut", Id=ident)
        filhos(inf, [("tpAmb", "2"), ("xServ", "INUTILIZAR"), ("cUF", "43"), ("ano", ano),
                     ("CNPJ", CNPJ), ("mod", "65"), ("serie", serie), ("nNFIni", ini), ("nNFFin", fim),
                     ("xJust", "Falha na sequencia de numeracao do caixa")])
        cert, chave = a1 or self.a1
        return assinar(inut, inf, cert, chave)

    def test_numero_inutilizado(self):
        campos = campos_base(self.proximo())
        ret = self.servico("NFeInutilizacao", self.inutilizacao(campos["serie"], campos["nNF"], campos["nNF"]))
        self.assertEqual(nfe_(ret, "infInut/cStat").text, "102", etree.tostring(ret))
        self.assertEqual(len(nfe_(ret, "infInut/nProt").text), 15)
        _, prot = self.autorizar(correta(self, campos))
        self.assertEqual(nfe_(prot, "cStat").text, "206")
        again = self.servico("NFeInutilizacao", self.inutilizacao(campos["serie"], campos["nNF"], campos["nNF"]))
        self.assertEqual(nfe_(again, "infInut/cStat").text, "256")
        falsa = self.inutilizacao(campos["serie"], campos["nNF"] + 50, campos["nNF"] + 50)
        nfe_(falsa, "infInut/xJust").text = "Justificativa trocada depois de assinar"
        self.assertEqual(nfe_(self.servico("NFeInutilizacao", falsa), "infInut/cStat").text, "297")

    def consulta(self, chave):
        cons = etree.Element(f"{{{NS}}}consSitNFe", nsmap={None: NS}, versao="4.00")
        filhos(cons, [("tpAmb", "2"), ("xServ", "CONSULTAR"), ("chNFe", chave)])
        return self.servico("NFeConsultaProtocolo", cons)

    def cancelamento(self, chave, n_prot, a1=None, substituta=None, quando=None, cnpj=CNPJ, tipo=None):
        """A cancellation (110111), by substitution when `substituta` names the new key (110112),
        or an event of another `tipo` with the same body."""
        quando = quando or datetime.datetime.now(FUSO).replace(microsecond=0)
        tipo = tipo or ("110112" if substituta else "110111")
        env = etree.Element(f"{{{NS}}}envEvento", nsmap={None: NS}, versao="1.00")
        el(env, "idLote", "1")
        evento = el(env, "evento", versao="1.00")
        inf = el(evento, "infEvento", Id=f"ID{tipo}{chave}01")
        filhos(inf, [("cOrgao", "43"), ("tpAmb", "2"), ("CNPJ", cnpj), ("chNFe", chave),
                     ("dhEvento", quando.isoformat()), ("tpEvento", tipo), ("nSeqEvento", "1"),
                     ("verEvento", "1.00")])
        det = el(inf, "detEvento", versao="1.00")
        if substituta:
            filhos(det, [("descEvento", "Cancelamento por substituicao"), ("cOrgaoAutor", "43"),
                         ("tpAutor", "1"), ("verAplic", "teste-1.0"), ("nProt", n_prot),
                         ("xJust", "Emitida em contingencia por falta de resposta"), ("chNFeRef", substituta)])
        else:
            filhos(det, [("descEvento", "Cancelamento"), ("nProt", n_prot),
                         ("xJust", "Venda cancelada a pedido do cliente")])
        cert, chave_a1 = a1 or self.a1
        assinar(evento, inf, cert, chave_a1)
        return env

    def test_consulta_e_cancelamento(self):
        campos = campos_base(self.proximo())
        nfe = correta(self, campos)
        _, prot = self.autorizar(nfe)
        chave, n_prot = nfe_(prot, "chNFe").text, nfe_(prot, "nProt").text
        self.assertEqual(nfe_(self.consulta(chave), "cStat").text, "100")
        self.assertEqual(nfe_(self.consulta(chave), "protNFe/infProt/nProt").text, n_prot)
        desconhecida = chave_de(dict(campos, nNF=campos["nNF"] + 900))
        self.assertEqual(nfe_(self.consulta(desconhecida), "cStat").text, "217")

        def retorno(env):
            ret = self.servico("NFeRecepcaoEvento", env)
            self.assertEqual(nfe_(ret, "cStat").text, "128")
            return nfe_(ret, "retEvento/infEvento")

        adulterado = self.cancelamento(chave, n_prot)
        nfe_(adulterado, "evento/infEvento/detEvento/xJust").text = "Justificativa trocada depois"
        casos = [
            ("assinatura quebrada", adulterado, "297"),
            ("protocolo de outra nota", self.cancelamento(chave, "143260000009999"), "222"),
            ("nota desconhecida", self.cancelamento(desconhecida, n_prot), "217"),
            ("cancelamento", self.cancelamento(chave, n_prot), "135"),
            ("cancelamento repetido", self.cancelamento(chave, n_prot), "573"),
        ]
        for nome, env, cstat in casos:
            with self.subTest(nome):
                self.assertEqual(nfe_(retorno(env), "cStat").text, cstat)
        consulta = self.consulta(chave)
        self.assertEqual(nfe_(consulta, "cStat").text, "101")
        self.assertEqual(nfe_(consulta, "procEventoNFe/retEvento/infEvento/cStat").text, "135")
        self.assertEqual(self.notas()[f'{CNPJ}-{campos["serie"]}-{campos["nNF"]}']["situacao"], "cancelada")

    def evento(self, env, porta=None):
        ret = self.servico("NFeRecepcaoEvento", env, porta=porta)
        self.assertEqual(nfe_(ret, "cStat").text, "128", etree.tostring(ret))
        return nfe_(ret, "retEvento/infEvento/cStat").text

    def autorizada(self, campos, porta=None):
        """(key, protocol) of a document the stand-in must authorise."""
        _, prot = self.autorizar(self.emitida(campos), porta=porta)
        self.assertEqual(nfe_(prot, "cStat").text, "100", etree.tostring(prot))
        return nfe_(prot, "chNFe").text, nfe_(prot, "nProt").text

    def test_eventos(self):
        """Who may cancel what and when; the substitution of a document by its contingency one."""
        chave, n_prot = self.autorizada(campos_base(self.proximo()))
        normal = self.autorizada(campos_base(self.proximo()))
        substituta = self.autorizada(dict(campos_base(self.proximo()), tpEmis="9"))
        desconhecida = chave_de(dict(campos_base(self.numero + 900)))
        agora = datetime.datetime.now(FUSO).replace(microsecond=0)
        casos = [
            ("carta de correcao numa NFC-e", self.cancelamento(chave, n_prot, tipo="110110"), "491"),
            ("evento no futuro", self.cancelamento(chave, n_prot, quando=agora + datetime.timedelta(hours=1)), "578"),
            ("evento antes da emissao", self.cancelamento(chave, n_prot, quando=agora - datetime.timedelta(hours=1)),
             "577"),
            ("evento de outra empresa", self.cancelamento(chave, n_prot, a1=self.a1_outra_empresa,
                                                          cnpj="98765432000198"), "574"),
            ("assinado por outra empresa", self.cancelamento(chave, n_prot, a1=self.a1_outra_empresa), "213"),
            ("substituta desconhecida", self.cancelamento(chave, n_prot, substituta=desconhecida), "217"),
            ("substituta fora de contingencia", self.cancelamento(chave, n_prot, substituta=normal[0]), "489"),
            ("substituicao", self.cancelamento(chave, n_prot, substituta=substituta[0]), "135"),
            ("cancelamento depois da substituicao", self.cancelamento(chave, n_prot), "573"),
        ]
        for nome, env, cstat in casos:
            with self.subTest(nome):
                self.assertEqual(self.evento(env), cstat)
        consulta = self.consulta(chave)
        self.assertEqual(nfe_(consulta, "cStat").text, "101")
        eventos = [e for e in self.ledger()["eventos"] if e["chNFe"] == chave]
        self.assertEqual([(e["tpEvento"], e["chNFeRef"]) for e in eventos], [("110112", substituta[0])])

    def test_prazo_do_cancelamento(self):
        """Past the deadline: refused (501), or registered out of time (155) where the state does."""
        for nome, extras, cstat in [("recusa", [], "501"), ("fora de prazo", ["--cancelamento-fora-do-prazo", "155"],
                                                             "155")]:
            with self.subTest(nome):
                estado = os.path.join(self.pasta.name, f"prazo-{cstat}.json")
                processo, porta = self.iniciar(estado, "--prazo-cancelamento-min", "0", *extras)
                try:
                    chave, n_prot = self.autorizada(campos_base(self.proximo()), porta=porta)
                    self.assertEqual(self.evento(self.cancelamento(chave, n_prot), porta=porta), cstat)
                finally:
                    self.parar(processo)
                with open(estado, encoding="utf-8") as f:
                    notas = json.load(f)["notas"]
                situacao = {"501": "autorizada", "155": "cancelada"}[cstat]
                self.assertEqual([n["situacao"] for n in notas.values()], [situacao])

    def ledger(self):
        with open(self.estado, encoding="utf-8") as f:
            return json.load(f)

    def test_inutilizacao_recusada(self):
        n = self.proximo()
        ano_que_vem = f"{(datetime.date.today().year + 1) % 100:02d}"
        casos = [("ano futuro", self.inutilizacao(7, n, n, ano=ano_que_vem), "453"),
                 ("assinada por outra empresa", self.inutilizacao(7, n, n, a1=self.a1_outra_empresa), "213")]
        for nome, inut, cstat in casos:
            with self.subTest(nome):
                self.assertEqual(nfe_(self.servico("NFeInutilizacao", inut), "infInut/cStat").text, cstat)
        self.assertNotIn(f"{CNPJ}-7-{n}", self.ledger().get("inutilizadas", {}))

    def test_recusas_da_mensagem(self):
        """Refusals of a whole message: service stopped (108/109), too many requests (656), a
        message over 500 KB (214), a transmitter certificate without CNPJ (282)."""
        cons = etree.Element(f"{{{NS}}}consStatServ", nsmap={None: NS}, versao="4.00")
        filhos(cons, [("tpAmb", "2"), ("cUF", "43"), ("xServ", "STATUS")])
        for linha, cstat in [("paralisado:108", "108"), ("paralisado:109", "109")]:
            with self.subTest(linha):
                self.programar(linha + " servico=status\n")
                self.assertEqual(nfe_(self.servico("NFeStatusServico", cons), "cStat").text, cstat)
        campos = campos_base(self.proximo())
        self.programar("consumo-indevido servico=autorizacao\n")
        ret, prot = self.autorizar(self.emitida(campos))
        self.assertEqual((nfe_(ret, "cStat").text, prot), ("656", None))

        grande = lote(self.emitida(dict(campos))).replace("<idLote>", "<!--" + "x" * 520 * 1024 + "--><idLote>")
        ret = self.servico("NFeAutorizacao", grande)
        self.assertEqual(nfe_(ret, "cStat").text, "214")

        pasta = self.pasta.name
        for nome, dados in [("s.pem", pem(cert=self.a1_sem_cnpj[0])), ("s.key", pem(chave=self.a1_sem_cnpj[1]))]:
            with open(os.path.join(pasta, nome), "wb") as f:
                f.write(dados)
        sem_cnpj = ssl.create_default_context(cafile=os.path.join(pasta, "ca.pem"))
        sem_cnpj.load_cert_chain(os.path.join(pasta, "s.pem"), os.path.join(pasta, "s.key"))
        ret, prot = self.autorizar(self.emitida(dict(campos)), tls=sem_cnpj)
        self.assertEqual((nfe_(ret, "cStat").text, prot), ("282", None))
        self.assertNotIn(f'{CNPJ}-{campos["serie"]}-{campos["nNF"]}', self.notas())

    def test_status(self):
        cons = etree.Element(f"{{{NS}}}consStatServ", nsmap={None: NS}, versao="4.00")
        filhos(cons, [("tpAmb", "2"), ("cUF", "43"), ("xServ", "STATUS")])
        ret = self.servico("NFeStatusServico", cons)
        self.assertEqual(nfe_(ret, "cStat").text, "107")
        self.assertEqual(nfe_(ret, "xMotivo").text, "Serviço em Operação")

    def programar(self, linhas):
        with open(os.path.join(self.pasta.name, "controle.txt"), "w", encoding="utf-8") as f:
            f.write(linhas)

    def test_falhas_programadas(self):
        """Each scripted fault of the control file, on the next authorisation request."""
        def corpo_ilegivel(status, corpo, campos):
            self.assertEqual(status, 200)
            with self.assertRaises(etree.XMLSyntaxError):
                etree.fromstring(corpo)

        def sem_protocolo(status, corpo, campos):
            ret = etree.fromstring(corpo).find(f".//{{{NS}}}retEnviNFe")
            self.assertEqual(nfe_(ret, "cStat").text, "104")
            self.assertIsNone(nfe_(ret, "protNFe"))

        def forjado(status, corpo, campos):
            prot = etree.fromstring(corpo).find(f".//{{{NS}}}infProt")
            self.assertEqual(nfe_(prot, "cStat").text, "100")
            self.assertNotEqual(nfe_(prot, "digVal").text, campos["digest"])

        def assincrono(status, corpo, campos):
            ret = etree.fromstring(corpo).find(f".//{{{NS}}}retEnviNFe")
            self.assertEqual(nfe_(ret, "cStat").text, "103")
            cons = etree.Element(f"{{{NS}}}consReciNFe", nsmap={None: NS}, versao="4.00")
            filhos(cons, [("tpAmb", "2"), ("nRec", nfe_(ret, "infRec/nRec").text)])
            lote_ret = self.servico("NFeRetAutorizacao", cons)
            self.assertEqual(nfe_(lote_ret, "cStat").text, "104")
            self.assertEqual(nfe_(lote_ret, "protNFe/infProt/cStat").text, "100")
            self.assertEqual(nfe_(lote_ret, "protNFe/infProt/digVal").text, campos["digest"])

        def so_status(status, corpo, campos):
            self.assertIn(b"<cStat>100</cStat>", corpo)
            with open(os.path.join(self.pasta.name, "controle.txt"), encoding="utf-8") as f:
                self.assertEqual(f.read().strip(), "http:500 servico=status")

        # (control line, expected HTTP status, other checks, booked by the authority)
        casos = [
            ("http:503", 503, None, False),
            ("lento:10", 503, None, False),
            ("malformado", 200, corpo_ilegivel, False),
            ("perder:10", 200, None, True),
            ("sem-protocolo", 200, sem_protocolo, True),
            ("forjado", 200, forjado, True),
            ("assincrono", 200, assincrono, True),
            ("http:500 servico=status", 200, so_status, True),
        ]
        for linha, status_http, conferir, registrada in casos:
            with self.subTest(linha):
                campos = campos_base(self.proximo())
                nfe = correta(self, campos)
                campos["digest"] = ds(nfe, "Signature/SignedInfo/Reference/DigestValue").text
                self.programar(linha + "\n")
                status, corpo = self.postar("/ws/NFeAutorizacao", envelope("NFeAutorizacao", lote(nfe)))
                self.assertEqual(status, status_http, corpo)
                if conferir:
                    conferir(status, corpo, campos)
                numero = f'{CNPJ}-{campos["serie"]}-{campos["nNF"]}'
                self.assertEqual(numero in self.notas(), registrada)
        self.programar("")

        # "sempre" stays for every request until the line is taken out.
        self.programar("http:502 sempre\n")
        for _ in range(2):
            self.assertEqual(self.postar("/ws/NFeAutorizacao", envelope("NFeAutorizacao", lote(nfe)))[0], 502)
        self.programar("")

    def test_protocolo(self):
        """Requests refused before any rule: wrong service, not SOAP 1.2, no client certificate."""
        nfe = correta(self, campos_base(self.proximo()))
        certo = envelope("NFeAutorizacao", lote(nfe))
        casos = [
            ("lote no caminho do status", "/ws/NFeStatusServico", envelope("NFeStatusServico", lote(nfe)),
             "application/soap+xml", 400),
            ("namespace de outro servico", "/ws/NFeAutorizacao", envelope("NFeStatusServico", lote(nfe)),
             "application/soap+xml", 400),
            ("servico inexistente", "/ws/NFeDistribuicao", certo, "application/soap+xml", 404),
            ("SOAP 1.1 (text/xml)", "/ws/NFeAutorizacao", envelope("NFeAutorizacao", lote(nfe), SOAP11),
             "text/xml; charset=utf-8", 415),
            ("envelope SOAP 1.1", "/ws/NFeAutorizacao", envelope("NFeAutorizacao", lote(nfe), SOAP11),
             "application/soap+xml", 500),
            ("XML mal formado", "/ws/NFeAutorizacao", certo[:-20], "application/soap+xml", 400),
        ]
        for nome, caminho, corpo, tipo, status in casos:
            with self.subTest(nome):
                s, resposta = self.postar(caminho, corpo, tipo)
                self.assertEqual(s, status, resposta)
        self.assertEqual(self.notas().get(f'{CNPJ}-7-{self.numero}'), None)

        sem_certificado = ssl.create_default_context(cafile=os.path.join(self.pasta.name, "ca.pem"))
        with self.assertRaises((ssl.SSLError, ConnectionError, http.client.HTTPException)):
            self.postar("/ws/NFeAutorizacao", certo, tls=sem_certificado)
        estranho = ssl.create_default_context(cafile=os.path.join(self.pasta.name, "ca.pem"))
        pasta = self.pasta.name
        for nome, dados in [("x.pem", pem(cert=self.a1_estranho[0])), ("x.key", pem(chave=self.a1_estranho[1]))]:
            with open(os.path.join(pasta, nome), "wb") as f:
                f.write(dados)
        estranho.load_cert_chain(os.path.join(pasta, "x.pem"), os.path.join(pasta, "x.key"))
        with self.assertRaises((ssl.SSLError, ConnectionError, http.client.HTTPException)):
            self.postar("/ws/NFeAutorizacao", certo, tls=estranho)
        # The same document, well sent, is authorised: the refusals above did nothing.
        s, resposta = self.postar("/ws/NFeAutorizacao/NFeAutorizacao4.asmx", certo)
        self.assertEqual(s, 200)
        self.assertIn(b"<cStat>100</cStat>", resposta)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--programa", default=OPCOES["programa"])
    p.add_argument("--esquemas", default=OPCOES["esquemas"])
    args, resto = p.parse_known_args()
    OPCOES.update(programa=args.programa, esquemas=args.esquemas)
    unittest.main(argv=[sys.argv[0]] + resto, verbosity=2)
