"""How the authority judges what comes in: schemas, signatures, access keys, dates, totals.

Nothing here talks to the network or keeps state; sefaz.py does both.
"""

import base64
import copy
import datetime
import hashlib
import os
from decimal import Decimal, InvalidOperation

import xmlsec
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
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
        "envEvento": "envEvento_v1.00.xsd",
        "envEventoCancNFe": "envEventoCancNFe_v1.00.xsd",
        "envEventoCancSubst": "envEventoCancSubst_v1.00.xsd",
        "inutNFe": "inutNFe_v4.00.xsd",
    }

    def __init__(self, pasta):
        self.pasta = pasta
        self._carregados = {}

    def erros(self, raiz, nome=None):
        """The schema errors of a message against the schema of its element or the one named
        (empty list when it is valid)."""
        nome = nome or etree.QName(raiz).localname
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


# --- signer's certificate ---------------------------------------------------------------------

# ICP-Brasil puts the holder's CNPJ in an otherName of the subject alternative name; the
# e-CNPJ A1 files also end their CN with ":<CNPJ>".
OID_CNPJ = x509.ObjectIdentifier("2.16.76.1.3.3")


def cnpj_do_certificado(cert):
    """The CNPJ a certificate is issued to ('' when it names none)."""
    try:
        san = cert.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
        for nome in san.get_values_for_type(x509.OtherName):
            if nome.type_id == OID_CNPJ:
                digitos = "".join(c for c in nome.value.decode("latin-1", "ignore") if c.isdigit())
                if len(digitos) >= 14:
                    return digitos[-14:]
    except x509.ExtensionNotFound:
        pass
    for atributo in cert.subject.get_attributes_for_oid(x509.oid.NameOID.COMMON_NAME):
        _, _, fim = str(atributo.value).rpartition(":")
        if len(fim) == 14 and fim.isdigit():
            return fim
    return ""


def certificado_da_assinatura(documento):
    """The X509Certificate a signed element carries (None when absent or unreadable)."""
    no = documento.find(f"{{{DS}}}Signature/{{{DS}}}KeyInfo/{{{DS}}}X509Data/{{{DS}}}X509Certificate")
    if no is None or not (no.text or "").strip():
        return None
    try:
        return x509.load_der_x509_certificate(base64.b64decode("".join(no.text.split())))
    except ValueError:
        return None


def conferir_signatario(cert, cnpj, quando):
    """291 outside its validity, 292 without a CNPJ, 213 of another company (CNPJ root)."""
    inicio = cert.not_valid_before.replace(tzinfo=datetime.timezone.utc)
    fim = cert.not_valid_after.replace(tzinfo=datetime.timezone.utc)
    if not (inicio <= quando <= fim):
        raise Rejeicao(291, "Rejeição: Certificado Assinatura Data Validade")
    proprio = cnpj_do_certificado(cert)
    if not proprio:
        raise Rejeicao(292, "Rejeição: Certificado Assinatura sem CNPJ")
    if proprio[:8] != (cnpj or "").zfill(14)[:8]:
        raise Rejeicao(213, "Rejeição: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital")


# --- texts of the homologation environment ---------------------------------------------------

TEXTO_HOMOLOGACAO_ITEM = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"
TEXTO_HOMOLOGACAO_DEST = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL"


def conferir_homologacao(infnfe):
    if texto(infnfe, "ide/tpAmb") != "2":
        return
    primeiro = infnfe.find(q("det"))
    if primeiro is None or texto(primeiro, "prod/xProd") != TEXTO_HOMOLOGACAO_ITEM:
        raise Rejeicao(373, "Rejeição: Descrição do primeiro item diferente de " + TEXTO_HOMOLOGACAO_ITEM)
    dest = infnfe.find(q("dest"))
    if dest is not None and dest.find(q("xNome")) is not None and texto(dest, "xNome") != TEXTO_HOMOLOGACAO_DEST:
        raise Rejeicao(598, "Rejeição: NF-e emitida em ambiente de homologação com Razão Social do "
                            "destinatário diferente de " + TEXTO_HOMOLOGACAO_DEST)


# --- contingency ------------------------------------------------------------------------------

def conferir_contingencia(ide, agora):
    """tpEmis 1 carries no contingency fields; 9 (offline) carries both, entered before now."""
    tem_dh, tem_just = ide.find(q("dhCont")) is not None, ide.find(q("xJust")) is not None
    if texto(ide, "tpEmis") == "1":
        if tem_dh or tem_just:
            raise Rejeicao(556, "Rejeição: Justificativa de entrada em contingência não deve ser "
                                "informada para tipo de emissão normal")
        return
    if not (tem_dh and tem_just):
        raise Rejeicao(557, "Rejeição: A Justificativa de entrada em contingência deve ser informada")
    entrada = data_hora(texto(ide, "dhCont"))
    if entrada is None or entrada > agora:
        raise Rejeicao(558, "Rejeição: Data de entrada em contingência posterior a data de recebimento")


# --- ICMS situation of each item --------------------------------------------------------------

CST_NFCE = {"00", "02", "15", "20", "40", "41", "53", "60", "61", "90"}
CSOSN_NFCE = {"102", "103", "300", "400", "500", "900"}
CST_ST = {"10", "30", "60", "70", "90"}
CSOSN_ST = {"201", "202", "203", "500", "900"}


def situacao_icms(det):
    """(CST, CSOSN) of an item's ICMS group; one of them is ''."""
    icms = det.find(q("imposto") + "/" + q("ICMS"))
    grupo = next((g for g in icms if isinstance(g.tag, str)), None) if icms is not None else None
    if grupo is None:
        return "", ""
    return texto(grupo, "CST"), texto(grupo, "CSOSN")


def conferir_itens_icms(infnfe):
    """590/591 CST or CSOSN against the regime (CRT), 766 a situation model 65 does not allow,
    806 an item with ICMS-ST and no CEST."""
    simples = texto(infnfe, "emit/CRT") in ("1", "4")
    for n, det in enumerate(infnfe.findall(q("det")), start=1):
        cst, csosn = situacao_icms(det)
        if csosn and not simples:
            raise Rejeicao(591, "Rejeição: Informado CSOSN para emissor que não é do Simples Nacional "
                                f"(CRT diferente de 1) [nItem:{n}]")
        if cst and simples:
            raise Rejeicao(590, f"Rejeição: Informado CST para emissor do Simples Nacional (CRT=1) [nItem:{n}]")
        if (cst and cst not in CST_NFCE) or (csosn and csosn not in CSOSN_NFCE):
            raise Rejeicao(766, f"Rejeição: NFC-e com CST/CSOSN não permitido para o modelo 65 [nItem:{n}]")
        substituicao = cst == "60" or csosn == "500"
        if substituicao and not texto(det, "prod/CEST"):
            raise Rejeicao(806, f"Rejeição: Operação com ICMS-ST sem informação do CEST [nItem:{n}]")


# --- totals of the items ----------------------------------------------------------------------

def soma(infnfe, caminho):
    return sum((valor(det, caminho) for det in infnfe.findall(q("det"))), Decimal(0))


def soma_icms(infnfe, campo):
    total = Decimal(0)
    for det in infnfe.findall(q("det")):
        icms = det.find(q("imposto") + "/" + q("ICMS"))
        for grupo in (icms if icms is not None else []):
            if isinstance(grupo.tag, str):
                total += valor(grupo, campo)
    return total


def conferir_totais_itens(infnfe):
    """Each total of ICMSTot equal to the sum of its items."""
    tot = infnfe.find(q("total") + "/" + q("ICMSTot"))
    regras_ = [
        (531, "Total da BC ICMS difere do somatório dos itens", soma_icms(infnfe, "vBC"), "vBC"),
        (532, "Total do ICMS difere do somatório dos itens", soma_icms(infnfe, "vICMS"), "vICMS"),
        (535, "Total do Frete difere do somatório dos itens", soma(infnfe, "prod/vFrete"), "vFrete"),
        (536, "Total do Seguro difere do somatório dos itens", soma(infnfe, "prod/vSeg"), "vSeg"),
        (537, "Total do Desconto difere do somatório dos itens", soma(infnfe, "prod/vDesc"), "vDesc"),
        (604, "Total do vOutro difere do somatório dos itens", soma(infnfe, "prod/vOutro"), "vOutro"),
    ]
    for cstat, motivo, itens, campo in regras_:
        if itens != valor(tot, campo):
            raise Rejeicao(cstat, "Rejeição: " + motivo)


# --- payments ---------------------------------------------------------------------------------

def conferir_pagamentos(infnfe):
    """Sum of vPag less vTroco equals vNF: 865 when short, 866 without change, 869 wrong change;
    tPag 90 (no payment) only with vPag and vNF zero."""
    pag = infnfe.find(q("pag"))
    v_nf = valor(infnfe, "total/ICMSTot/vNF")
    detalhes = pag.findall(q("detPag")) if pag is not None else []
    pago = sum((valor(d, "vPag") for d in detalhes), Decimal(0))
    sem_pagamento = any(texto(d, "tPag") == "90" for d in detalhes)
    if sem_pagamento:
        if pago != 0 or v_nf != 0 or len(detalhes) != 1:
            raise Rejeicao(871, "Rejeição: O campo valor do pagamento deve ser igual a zero quando "
                                "informado Sem Pagamento")
        return
    troco = valor(pag, "vTroco") if pag is not None else Decimal(0)
    if pago < v_nf:
        raise Rejeicao(865, "Rejeição: Total dos pagamentos menor que o total da nota")
    if pago > v_nf and (pag is None or pag.find(q("vTroco")) is None):
        raise Rejeicao(866, "Rejeição: Ausência de troco quando o valor dos pagamentos informados "
                            "for maior que o total da nota")
    if pago - troco != v_nf:
        raise Rejeicao(869, "Rejeição: Valor do troco incorreto")


# --- QR code ----------------------------------------------------------------------------------

def sem_esquema(url):
    u = url.strip().lower()
    for prefixo in ("https://", "http://"):
        if u.startswith(prefixo):
            u = u[len(prefixo):]
    return u.rstrip("/")


def conferir_qrcode(nfe, infnfe, dig_val, cscs, enderecos):
    """infNFeSupl: the state's addresses (395, 878), the parameters equal to the document (396,
    397, 398), the CSC id registered (462) and its SHA-1 hash (464); version 3 offline, the
    parameters signed by the document's certificate."""
    supl = nfe.find(q("infNFeSupl"))
    qr = texto(supl, "qrCode") if supl is not None else ""
    if not qr:
        raise Rejeicao(394, "Rejeição: Nota Fiscal sem a informação do QR-Code")
    endereco, sep, parametros = qr.partition("?p=")
    if enderecos and sem_esquema(endereco) != sem_esquema(enderecos[0]):
        raise Rejeicao(395, "Rejeição: Endereço do site da UF da Consulta via QR-Code diverge do previsto")
    if enderecos and sem_esquema(texto(supl, "urlChave")) != sem_esquema(enderecos[1]):
        raise Rejeicao(878, "Rejeição: Endereço do site da UF da Consulta por chave de acesso diverge do previsto")
    p = parametros.split("|") if sep else []
    ide = infnfe.find(q("ide"))
    chave = (infnfe.get("Id") or "")[3:]
    if len(p) < 3 or not p[0]:
        raise Rejeicao(396, "Rejeição: Parâmetro do QR-Code inexistente (chAcesso)")
    if p[0] != chave:
        raise Rejeicao(397, "Rejeição: Parâmetro do QR-Code divergente da Nota Fiscal (chAcesso)")
    if p[1] not in ("2", "3"):
        raise Rejeicao(398, "Rejeição: Parâmetro nVersao do QR-Code difere do previsto")
    divergente = Rejeicao(397, "Rejeição: Parâmetro do QR-Code divergente da Nota Fiscal")
    if p[2] != texto(ide, "tpAmb"):
        raise divergente
    offline = texto(ide, "tpEmis") == "9"
    dia = texto(ide, "dhEmi")[8:10]
    v_nf = texto(infnfe, "total/ICMSTot/vNF")
    if p[1] == "3":
        if not offline:
            if len(p) != 3:
                raise divergente
            return
        if len(p) != 8 or p[3] != dia or p[4] != v_nf:
            raise divergente
        dest = infnfe.find(q("dest"))
        doc = texto(dest, "CNPJ") or texto(dest, "CPF") if dest is not None else ""
        tipo = "1" if texto(dest, "CNPJ") else "2" if texto(dest, "CPF") else ""
        if p[5] != tipo or p[6] != doc:
            raise divergente
        cert = certificado_da_assinatura(nfe)
        try:
            cert.public_key().verify(base64.b64decode(p[7]), "|".join(p[:7]).encode(),
                                     padding.PKCS1v15(), hashes.SHA1())
        except (InvalidSignature, ValueError, AttributeError):
            raise Rejeicao(464, "Rejeição: Assinatura do QR-Code difere do calculado")
        return
    esperado = 8 if offline else 5
    if len(p) != esperado:
        raise Rejeicao(396, "Rejeição: Parâmetro do QR-Code inexistente")
    # digVal: the DigestValue as written (base64 text), each character in hexadecimal.
    if offline and (p[3] != dia or p[4] != v_nf or p[5].lower() != dig_val.encode().hex()):
        raise divergente
    id_csc = p[-2]
    csc = cscs.get(id_csc.lstrip("0") or "0")
    if csc is None:
        raise Rejeicao(462, "Rejeição: Código Identificador do CSC no QR-Code não cadastrado na SEFAZ")
    calculado = hashlib.sha1(("|".join(p[:-1]) + csc).encode()).hexdigest()
    if p[-1].lower() != calculado:
        raise Rejeicao(464, "Rejeição: Código de Hash no QR-Code difere do calculado")
