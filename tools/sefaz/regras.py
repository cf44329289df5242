"""How the authority judges what comes in: schemas, signatures, access keys, dates, totals.

Nothing here talks to the network or keeps state; sefaz.py does both.
"""

import base64
import copy
import datetime
import os
from decimal import Decimal, InvalidOperation

import xmlsec
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding
from lxml import etree

NS = "http://www.portalfiscal.inf.br/nfe"
DS = "http://www.w3.org/2000/09/xmldsig#"
C14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315"
ENVELOPED = "http://www.w3.org/2000/09/xmldsig#enveloped-signature"
RSA_SHA1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1"
SHA1 = "http://www.w3.org/2000/09/xmldsig#sha1"


class Rejeicao(Exception):
    """A rule failed: the cStat and xMotivo the authority answers."""

    def __init__(self, cstat, xmotivo):
        super().__init__(f"{cstat} {xmotivo}")
        self.cstat = cstat
        self.xmotivo = xmotivo


def parser():
    # Outside input: no entities, no network, whitespace kept (it is signed).
    return etree.XMLParser(resolve_entities=False, no_network=True, remove_blank_text=False,
                           huge_tree=False)


def ler(dados):
    return etree.fromstring(dados, parser())


def q(nome):
    return f"{{{NS}}}{nome}"


def texto(no, caminho):
    """Text of the first element on an NFe-namespace path like 'ide/cUF' ('' when absent)."""
    if no is None:
        return ""
    alvo = no.find("/".join(q(p) for p in caminho.split("/")))
    return (alvo.text or "").strip() if alvo is not None else ""


def procurar(no, nome):
    """First descendant with that local name in the NFe namespace."""
    return next(no.iter(q(nome)), None)


class Esquemas:
    """The official XSDs of the messages, loaded on first use."""

    ARQUIVOS = {
        "enviNFe": "enviNFe_v4.00.xsd",
        "consReciNFe": "consReciNFe_v4.00.xsd",
        "consStatServ": "consStatServ_v4.00.xsd",
        "consSitNFe": "consSitNFe_v4.00.xsd",
        "envEvento": "envEventoCancNFe_v1.00.xsd",
        "inutNFe": "inutNFe_v4.00.xsd",
    }

    def __init__(self, pasta):
        self.pasta = pasta
        self._carregados = {}

    def erros(self, raiz):
        """The schema errors of a message (empty list when it is valid)."""
        nome = etree.QName(raiz).localname
        arquivo = self.ARQUIVOS.get(nome)
        if arquivo is None:
            return [f"mensagem sem schema: {nome}"]
        if nome not in self._carregados:
            caminho = os.path.abspath(os.path.join(self.pasta, arquivo))
            # Read here, not by libxml2's file loader, which xmlsec's IO callbacks may have
            # taken over; the includes resolve against base_url.
            with open(caminho, "rb") as f:
                self._carregados[nome] = etree.XMLSchema(etree.fromstring(f.read(), base_url=caminho))
        esquema = self._carregados[nome]
        # Validated on a copy of its own: the message may sit inside a SOAP body.
        copia = ler(etree.tostring(raiz))
        if esquema.validate(copia):
            return []
        return [str(e) for e in esquema.error_log] or ["schema"]


# --- access key -------------------------------------------------------------------------------

def digito_chave(chave43):
    """Module-11 check digit of the first 43 digits of an access key."""
    soma, peso = 0, 2
    for c in reversed(chave43):
        soma += int(c) * peso
        peso = 2 if peso == 9 else peso + 1
    resto = soma % 11
    return 0 if resto < 2 else 11 - resto


def conferir_chave(infnfe):
    """502 unless the Id is the key made of the document's own fields with a right check digit."""
    ide = infnfe.find(q("ide"))
    chave = (infnfe.get("Id") or "")[3:]
    dh = texto(ide, "dhEmi")
    esperado = (texto(ide, "cUF") + dh[2:4] + dh[5:7] + texto(infnfe, "emit/CNPJ").zfill(14)
                + texto(ide, "mod") + texto(ide, "serie").zfill(3) + texto(ide, "nNF").zfill(9)
                + texto(ide, "tpEmis") + texto(ide, "cNF").zfill(8) + texto(ide, "cDV"))
    if (len(chave) != 44 or not chave.isdigit() or chave != esperado
            or digito_chave(chave[:43]) != int(chave[43])):
        raise Rejeicao(502, "Rejeição: Erro na Chave de Acesso - Campo Id não corresponde à "
                            "concatenação dos campos correspondentes")
    return chave


# --- dates ------------------------------------------------------------------------------------

def data_hora(valor):
    try:
        d = datetime.datetime.fromisoformat(valor)
    except ValueError:
        return None
    return d if d.tzinfo is not None else None


def conferir_emissao(ide, agora, tolerancia_min):
    emissao = data_hora(texto(ide, "dhEmi"))
    folga = datetime.timedelta(minutes=tolerancia_min)
    if emissao is None or emissao > agora + folga:
        raise Rejeicao(703, "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento")
    # Only a document sent as it is issued must be recent; contingency ones come later.
    if texto(ide, "tpEmis") == "1" and emissao < agora - folga:
        raise Rejeicao(704, "Rejeição: NFC-E com Data-Hora de emissão atrasada")


# --- totals -----------------------------------------------------------------------------------

def valor(no, caminho):
    t = texto(no, caminho)
    try:
        return Decimal(t) if t else Decimal(0)
    except InvalidOperation:
        return Decimal(0)


def conferir_totais(infnfe):
    tot = infnfe.find(q("total") + "/" + q("ICMSTot"))
    soma_prod = sum((valor(det, "prod/vProd") for det in infnfe.findall(q("det"))), Decimal(0))
    if soma_prod != valor(tot, "vProd"):
        raise Rejeicao(564, "Rejeição: Total do Produto / Serviço difere do somatório dos itens")
    calculado = (valor(tot, "vProd") - valor(tot, "vDesc") - valor(tot, "vICMSDeson")
                 + valor(tot, "vST") + valor(tot, "vFCPST") + valor(tot, "vFrete")
                 + valor(tot, "vSeg") + valor(tot, "vOutro") + valor(tot, "vII")
                 + valor(tot, "vIPI") + valor(tot, "vIPIDevol"))
    if calculado != valor(tot, "vNF"):
        raise Rejeicao(610, "Rejeição: Total da NF difere do somatório dos Valores compõe o valor "
                            "Total da NF.")


# --- signatures -------------------------------------------------------------------------------

def _ds(no, caminho):
    return no.find("/".join(f"{{{DS}}}{p}" for p in caminho.split("/")))


def _padrao(cond):
    if not cond:
        raise Rejeicao(298, "Rejeição: Assinatura difere do padrão do Sistema")


def conferir_assinatura(documento, assinado, ca):
    """Checks the XMLDSig of `documento` (an element holding a Signature after the element
    `assinado` it signs): 298 for a signature out of the standard (C14N, RSA-SHA1, one
    enveloped reference to the signed element's Id), 293 for a certificate not issued by the
    CA, 297 for digests or a signature value that do not match. Returns the DigestValue."""
    # A document of its own, without the declarations of the envelope around it (inclusive
    # C14N would carry them into the digest), so that the Id lookup sees only this target.
    copia = copy.deepcopy(documento)
    etree.cleanup_namespaces(copia)
    doc = ler(etree.tostring(copia))
    alvo = doc.find(q(assinado))
    assinatura = doc.find(f"{{{DS}}}Signature")
    _padrao(alvo is not None and assinatura is not None and alvo.get("Id"))
    info = _ds(assinatura, "SignedInfo")
    _padrao(info is not None)
    _padrao(_ds(info, "CanonicalizationMethod") is not None
            and _ds(info, "CanonicalizationMethod").get("Algorithm") == C14N)
    _padrao(_ds(info, "SignatureMethod") is not None
            and _ds(info, "SignatureMethod").get("Algorithm") == RSA_SHA1)
    refs = info.findall(f"{{{DS}}}Reference")
    _padrao(len(refs) == 1 and refs[0].get("URI") == "#" + alvo.get("Id"))
    transformacoes = [t.get("Algorithm") for t in refs[0].iter(f"{{{DS}}}Transform")]
    _padrao(transformacoes == [ENVELOPED, C14N])
    metodo = _ds(refs[0], "DigestMethod")
    _padrao(metodo is not None and metodo.get("Algorithm") == SHA1)
    cert_b64 = _ds(assinatura, "KeyInfo/X509Data/X509Certificate")
    _padrao(cert_b64 is not None and (cert_b64.text or "").strip())
    try:
        cert = x509.load_der_x509_certificate(base64.b64decode("".join(cert_b64.text.split())))
    except ValueError:
        raise Rejeicao(290, "Rejeição: Certificado Assinatura inválido")
    if not emitido_por(cert, ca):
        raise Rejeicao(293, "Rejeição: Certificado Assinatura - erro Cadeia de Certificação")

    xmlsec.tree.add_ids(alvo, ["Id"])
    contexto = xmlsec.SignatureContext()
    contexto.key = xmlsec.Key.from_memory(cert.public_bytes(serialization.Encoding.PEM),
                                          xmlsec.constants.KeyDataFormatCertPem)
    try:
        contexto.verify(assinatura)
    except xmlsec.Error:
        raise Rejeicao(297, "Rejeição: Assinatura difere do calculado")
    return "".join((_ds(refs[0], "DigestValue").text or "").split())


def emitido_por(cert, ca):
    if cert.issuer != ca.subject:
        return False
    chave = ca.public_key()
    try:
        if isinstance(chave, ec.EllipticCurvePublicKey):
            chave.verify(cert.signature, cert.tbs_certificate_bytes,
                         ec.ECDSA(cert.signature_hash_algorithm))
        else:
            chave.verify(cert.signature, cert.tbs_certificate_bytes, padding.PKCS1v15(),
                         cert.signature_hash_algorithm)
    except InvalidSignature:
        return False
    return True
