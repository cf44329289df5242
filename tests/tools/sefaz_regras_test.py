#!/usr/bin/python3
"""The rules of the Python tax-authority stand-in, one case per rule.

Everything the stand-in receives is made here, with lxml, xmlsec and cryptography: a CA and an
A1 certificate of its own, NFC-e documents, their signatures, the SOAP envelopes and the TLS
client. A correct document is authorised; each case changes one thing and checks the cStat.

  sefaz_regras_test.py [--programa <stand-in>] [--esquemas <folder>]
"""

import argparse
import datetime
import http.client
import json
import os
import ssl
import subprocess
import sys
import tempfile
import unittest

import xmlsec
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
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


def novo_a1(ca, chave_ca):
    chave = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    agora = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, f"EMPRESA TESTE:{CNPJ}")]))
            .issuer_name(ca.subject).public_key(chave.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(agora - datetime.timedelta(days=1))
            .not_valid_after(agora + datetime.timedelta(days=30))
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


def campos_base(nnf):
    return {"cUF": "43", "cNF": "12345678", "serie": 7, "nNF": nnf, "tpEmis": "1", "tpAmb": "2",
            "dhEmi": datetime.datetime.now(FUSO).replace(microsecond=0), "NCM": "22021000",
            "vProd": "20.00", "vNF": "20.00", "vProdTot": "20.00"}


def montar_nfe(campos, chave=None, cdv=None):
    """An NFC-e of a single item; `chave`/`cdv` force an Id/cDV other than the right ones."""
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
    if campos["tpEmis"] != "1":
        filhos(ide, [("dhCont", campos["dhEmi"].isoformat()),
                     ("xJust", "Sem resposta da autorizadora no momento da venda")])
    emit = el(inf, "emit")
    filhos(emit, [("CNPJ", CNPJ), ("xNome", "EMPRESA TESTE LTDA")])
    ender = el(emit, "enderEmit")
    filhos(ender, [("xLgr", "RUA DOS ANDRADAS"), ("nro", "100"), ("xBairro", "CENTRO"),
                   ("cMun", "4314902"), ("xMun", "PORTO ALEGRE"), ("UF", "RS"), ("CEP", "90020000"),
                   ("cPais", "1058"), ("xPais", "BRASIL")])
    filhos(emit, [("IE", "0960000000"), ("CRT", "3")])
    det = el(inf, "det", nItem="1")
    prod = el(det, "prod")
    filhos(prod, [("cProd", "1001"), ("cEAN", "SEM GTIN"), ("xProd", "REFRIGERANTE LATA"),
                  ("NCM", campos["NCM"]), ("CFOP", "5102"), ("uCom", "UN"), ("qCom", "2.0000"),
                  ("vUnCom", "10.0000000000"), ("vProd", campos["vProd"]), ("cEANTrib", "SEM GTIN"),
                  ("uTrib", "UN"), ("qTrib", "2.0000"), ("vUnTrib", "10.0000000000"), ("indTot", "1")])
    imposto = el(det, "imposto")
    icms = el(el(imposto, "ICMS"), "ICMS00")
    filhos(icms, [("orig", "0"), ("CST", "00"), ("modBC", "3"), ("vBC", "20.00"),
                  ("pICMS", "17.0000"), ("vICMS", "3.40")])
    tot = el(el(inf, "total"), "ICMSTot")
    filhos(tot, [("vBC", "20.00"), ("vICMS", "3.40"), ("vICMSDeson", "0.00"), ("vFCP", "0.00"),
                 ("vBCST", "0.00"), ("vST", "0.00"), ("vFCPST", "0.00"), ("vFCPSTRet", "0.00"),
                 ("vProd", campos["vProdTot"]), ("vFrete", "0.00"), ("vSeg", "0.00"), ("vDesc", "0.00"),
                 ("vII", "0.00"), ("vIPI", "0.00"), ("vIPIDevol", "0.00"), ("vPIS", "0.00"),
                 ("vCOFINS", "0.00"), ("vOutro", "0.00"), ("vNF", campos["vNF"])])
    el(el(inf, "transp"), "modFrete", "9")
    det_pag = el(el(inf, "pag"), "detPag")
    filhos(det_pag, [("tPag", "01"), ("vPag", campos["vNF"])])
    supl = el(nfe, "infNFeSupl")
    # QR code version 2: online, or offline with day, total and digest for contingency.
    parametros = "|2|2|1|" if campos["tpEmis"] == "1" else \
        f'|2|2|{campos["dhEmi"]:%d}|{campos["vNF"]}|{"ab" * 28}|1|'
    el(supl, "qrCode", "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p=" + chave + parametros + "0" * 40)
    el(supl, "urlChave", "www.sefaz.rs.gov.br/nfce/consulta")
    return nfe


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
    return amb.assinada(montar_nfe(c))


def com(**mudancas):
    def f(amb, c):
        c.update(mudancas)
        return amb.assinada(montar_nfe(c))
    return f


def dv_errado(amb, c):
    certa = chave_de(c)
    errado = str((int(certa[-1]) + 1) % 10)
    return amb.assinada(montar_nfe(c, chave=certa[:-1] + errado, cdv=errado))


def chave_de_outro_numero(amb, c):
    outra = dict(c, nNF=c["nNF"] + 1)
    return amb.assinada(montar_nfe(c, chave=chave_de(outra)))


def minutos(m):
    def f(amb, c):
        c["dhEmi"] = c["dhEmi"] + datetime.timedelta(minutes=m)
        return amb.assinada(montar_nfe(c))
    return f


def conteudo_alterado(amb, c):
    nfe = amb.assinada(montar_nfe(c))
    nfe_(nfe, "infNFe/det/prod/xProd").text = "OUTRO PRODUTO"
    return nfe


def valor_assinatura_alterado(amb, c):
    nfe = amb.assinada(montar_nfe(c))
    v = ds(nfe, "Signature/SignatureValue")
    v.text = ("B" if v.text.strip()[0] != "B" else "C") + v.text.strip()[1:]
    return nfe


def referencia_a_outro_id(amb, c):
    nfe = amb.assinada(montar_nfe(c))
    ref = ds(nfe, "Signature/SignedInfo/Reference")
    ref.set("URI", "#NFe" + "1" * 44)
    return nfe


def sem_natop(amb, c):
    nfe = montar_nfe(c)
    ide = nfe_(nfe, "infNFe/ide")
    ide.remove(nfe_(ide, "natOp"))
    return amb.assinada(nfe)


def assinada_por_outra_ca(amb, c):
    return amb.assinada(montar_nfe(c), amb.a1_estranho)


def contingencia_atrasada(amb, c):
    c["tpEmis"] = "9"
    return minutos(-30)(amb, c)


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
    ("vNF diferente da soma", com(vNF="21.00"), 104, 610),
    ("vProd diferente dos itens", com(vProdTot="19.00", vNF="19.00"), 104, 564),
    ("NCM inexistente", com(NCM=NCM_RECUSADO), 104, 778),
]


class Autoridade(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pasta = tempfile.TemporaryDirectory(prefix="sefaz-regras-")
        p = cls.pasta.name
        ca, chave_ca = nova_ca("AC Teste das Regras")
        cls.a1 = novo_a1(ca, chave_ca)
        cls.a1_estranho = novo_a1(*nova_ca("AC Estranha"))
        for nome, dados in [("ca.pem", pem(cert=ca)), ("ca.key", pem(chave=chave_ca)),
                            ("a1.pem", pem(cert=cls.a1[0])), ("a1.key", pem(chave=cls.a1[1]))]:
            fd = os.open(os.path.join(p, nome), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, "wb") as f:
                f.write(dados)
        cls.estado = os.path.join(p, "estado.json")
        cls.processo = subprocess.Popen(
            [OPCOES["programa"], "--ca", os.path.join(p, "ca.pem"), "--ca-chave", os.path.join(p, "ca.key"),
             "--estado", cls.estado, "--controle", os.path.join(p, "controle.txt"),
             "--esquemas", OPCOES["esquemas"], "--ncm-inexistente", NCM_RECUSADO],
            stdout=subprocess.PIPE, text=True)
        linha = cls.processo.stdout.readline()
        if not linha.startswith("PORTA "):
            cls.processo.kill()
            raise RuntimeError(f"o stand-in não informou a porta: {linha!r}")
        cls.porta = int(linha.split()[1])
        cls.tls = ssl.create_default_context(cafile=os.path.join(p, "ca.pem"))
        cls.tls.load_cert_chain(os.path.join(p, "a1.pem"), os.path.join(p, "a1.key"))
        cls.numero = 100

    @classmethod
    def tearDownClass(cls):
        cls.processo.terminate()
        cls.processo.wait()
        cls.processo.stdout.close()
        cls.pasta.cleanup()

    # --- helpers -------------------------------------------------------------------------------

    @classmethod
    def proximo(cls):
        cls.numero += 1
        return cls.numero

    def assinada(self, nfe, a1=None):
        cert, chave = a1 or self.a1
        return assinar(nfe, nfe.find(f"{{{NS}}}infNFe"), cert, chave)

    def postar(self, caminho, corpo, tipo="application/soap+xml; charset=utf-8", tls=None):
        con = http.client.HTTPSConnection("127.0.0.1", self.porta, context=tls or self.tls, timeout=30)
        try:
            con.request("POST", caminho, body=corpo, headers={"Content-Type": tipo})
            r = con.getresponse()
            return r.status, r.read()
        finally:
            con.close()

    def servico(self, servico, documento):
        """The answer document of a SOAP 1.2 call that must succeed."""
        status, corpo = self.postar(f"/ws/{servico}", envelope(servico, documento))
        self.assertEqual(status, 200, corpo)
        raiz = etree.fromstring(corpo)
        self.assertEqual(raiz.tag, f"{{{SOAP12}}}Envelope")
        resultado = raiz.find(f"{{{SOAP12}}}Body/{{{WSDL}{servico}4}}nfeResultMsg")
        self.assertIsNotNone(resultado, corpo)
        return resultado[0]

    def autorizar(self, nfe):
        ret = self.servico("NFeAutorizacao", lote(nfe))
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

    def inutilizacao(self, serie, ini, fim, a1=None):
        ano = datetime.date.today().strftime("%y")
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

    def cancelamento(self, chave, n_prot, a1=None):
        agora = datetime.datetime.now(FUSO).replace(microsecond=0)
        env = etree.Element(f"{{{NS}}}envEvento", nsmap={None: NS}, versao="1.00")
        el(env, "idLote", "1")
        evento = el(env, "evento", versao="1.00")
        inf = el(evento, "infEvento", Id=f"ID110111{chave}01")
        filhos(inf, [("cOrgao", "43"), ("tpAmb", "2"), ("CNPJ", CNPJ), ("chNFe", chave),
                     ("dhEvento", agora.isoformat()), ("tpEvento", "110111"), ("nSeqEvento", "1"),
                     ("verEvento", "1.00")])
        det = el(inf, "detEvento", versao="1.00")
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
