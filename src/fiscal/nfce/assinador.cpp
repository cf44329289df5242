/*
 * Signs the infNFe element of an NFC-e with an enveloped XML-DSig signature, using inclusive C14N,
 * RSA-SHA1 and a SHA-1 digest, and checks such signatures. Signing builds the Signature template
 * with xmlsec, then computes the values itself. It canonicalises and hashes the infNFe subtree,
 * writes the digest into the template, canonicalises SignedInfo, has the certificate sign it and
 * fills in the Base64 results. Verification first checks that the reference points at the
 * document's own infNFe, then hands the document to xmlsec. Both paths run the one-time library
 * set-up and register the Id attribute as an XML ID.
 */
#include "fiscal/nfce/assinador.h"

#include "fiscal/nfce/xml.h"

#include <QCryptographicHash>
#include <libxml/c14n.h>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>
#include <xmlsec/templates.h>
#include <xmlsec/openssl/app.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>

namespace valdoria::fiscal::nfce {

namespace {

const xmlChar* u(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool iniciarXmlSec()
{
    // The set-up runs once per process and its outcome is cached, so a failed start is never
    // retried and every later call gets false.
    static bool ok = false;
    static std::once_flag uma;
    std::call_once(uma, [] {
        prepararOpenSsl();
        // Library error output is silenced; failures show only through the messages returned
        // below.
        xmlSecErrorsDefaultCallbackEnableOutput(0);
        ok = xmlSecInit() >= 0 && xmlSecCheckVersion() == 1 && xmlSecOpenSSLAppInit(nullptr) >= 0
            && xmlSecOpenSSLInit() >= 0;
        // The authorities refuse line breaks in the message, Base64 texts included.
        xmlSecBase64SetDefaultLineSize(1 << 20);
    });
    return ok;
}

struct LiberaCtx {
    void operator()(xmlSecDSigCtx* c) const { xmlSecDSigCtxDestroy(c); }
};
struct LiberaMngr {
    void operator()(xmlSecKeysMngr* m) const { xmlSecKeysMngrDestroy(m); }
};

// Only direct children of the root are searched, so an infNFe nested deeper, or one that is itself
// the root, gives null.
xmlNodePtr infNFeDe(xmlDocPtr doc)
{
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    for (xmlNodePtr n = raiz ? raiz->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, u("infNFe")))
            return n;
    return nullptr;
}

// Without a DTD the Id attribute is a plain attribute: declare it an ID for the reference.
QString registrarId(xmlDocPtr doc, xmlNodePtr infNFe)
{
    // An absent Id gives empty text, which callers turn into a failure; an ID already registered
    // is not added a second time.
    xmlAttrPtr attr = xmlHasProp(infNFe, u("Id"));
    if (!attr)
        return {};
    xmlChar* valor = xmlNodeListGetString(doc, attr->children, 1);
    const QString id = QString::fromUtf8(reinterpret_cast<const char*>(valor));
    if (!xmlGetID(doc, valor))
        xmlAddID(nullptr, doc, valor, attr);
    xmlFree(valor);
    return id;
}

void removerEspacos(xmlNodePtr no)
{
    // The next sibling is taken before a blank node is freed, since freeing it invalidates its
    // links.
    for (xmlNodePtr n = no->children; n;) {
        xmlNodePtr proximo = n->next;
        if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        } else if (n->type == XML_ELEMENT_NODE) {
            removerEspacos(n);
        }
        n = proximo;
    }
}

// The subtree of `apice` as inclusive C14N 1.0 without comments sees it in its document (the
// namespaces in scope included), less the subtree of `fora` (the enveloped signature).
struct Subarvore {
    xmlNodePtr apice;
    xmlNodePtr fora;
};

bool dentro(xmlNodePtr no, xmlNodePtr alvo)
{
    for (; no; no = no->parent)
        if (no == alvo)
            return true;
    return false;
}

// C14N calls this for every node and keeps it when 1 is returned. Attributes are tested through
// their parent chain, and namespace nodes through their element `pai`.
int visivel(void* dados, xmlNodePtr no, xmlNodePtr pai)
{
    const auto* s = static_cast<const Subarvore*>(dados);
    // Namespace nodes are given with their element as the parent.
    xmlNodePtr elemento = (no && no->type != XML_NAMESPACE_DECL) ? no : pai;
    return dentro(elemento, s->apice) && !(s->fora && dentro(elemento, s->fora)) ? 1 : 0;
}

// Returns empty on any canonicalisation or output failure, and the callers treat empty as failure.
QByteArray canonico(xmlDocPtr doc, xmlNodePtr apice, xmlNodePtr fora)
{
    Subarvore s{apice, fora};
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlOutputBufferPtr saida = xmlOutputBufferCreateBuffer(buffer, nullptr);
    const int r = xmlC14NExecute(doc, visivel, &s, XML_C14N_1_0, nullptr, 0, saida);
    const int fechado = xmlOutputBufferClose(saida);
    QByteArray texto = r < 0 || fechado < 0
        ? QByteArray()
        : QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return texto;
}

QByteArray sha1(const QByteArray& dados)
{
    // An empty input means canonicalisation failed, so empty is passed on instead of the hash of
    // nothing.
    if (dados.isEmpty())
        return {};
    return QCryptographicHash::hash(dados, QCryptographicHash::Sha1);
}

} // namespace

Resultado<QString> assinarDocumento(xmlDocPtr doc, const CertificadoA1& certificado)
{
    xmlNodePtr infNFe = infNFeDe(doc);
    if (!infNFe)
        return Resultado<QString>::falha(QStringLiteral("Documento sem infNFe."));
    return assinarElemento(doc, infNFe, certificado);
}

Resultado<QString> assinarElemento(xmlDocPtr doc, xmlNodePtr infNFe, const CertificadoA1& certificado)
{
    using R = Resultado<QString>;
    if (!iniciarXmlSec())
        return R::falha(QStringLiteral("Biblioteca de assinatura indisponível."));
    const QString id = registrarId(doc, infNFe);
    if (id.isEmpty())
        return R::falha(QStringLiteral("Elemento assinado sem Id."));

    // The template becomes the next sibling of infNFe and so lies outside the hashed subtree;
    // `fora` still excludes it wherever it sits.
    xmlNodePtr assinatura = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                                      xmlSecTransformRsaSha1Id, nullptr);
    xmlAddNextSibling(infNFe, assinatura);
    const QByteArray uri = ("#" + id).toUtf8();
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(assinatura, xmlSecTransformSha1Id, nullptr,
                                                     u(uri.constData()), nullptr);
    xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
    xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
    xmlNodePtr x509 = xmlSecTmplKeyInfoAddX509Data(xmlSecTmplSignatureEnsureKeyInfo(assinatura, nullptr));
    xmlSecTmplX509DataAddCertificate(x509);
    // Drops the template's blank text nodes, so SignedInfo is canonicalised and signed without
    // whitespace between its elements.
    removerEspacos(assinatura);

    // The digest and the signature are computed here on the key loaded once for the whole run:
    // handing the key to the signing library makes it copy the key for every document, and a
    // fresh copy pays the RSA set-up (blinding, Montgomery tables) again each time, four times
    // the signature itself.
    const auto digest = sha1(canonico(doc, infNFe, assinatura));
    if (digest.isEmpty())
        return R::falha(QStringLiteral("Falha ao assinar a NFC-e."));
    xmlNodePtr signedInfo = xml::procurar(assinatura, "SignedInfo");
    // The digest must be in place before SignedInfo is canonicalised, because SignedInfo contains
    // DigestValue and the signature covers it.
    xmlNodeSetContent(xml::procurar(ref, "DigestValue"), u(digest.toBase64().constData()));
    const QByteArray assinado = canonico(doc, signedInfo, nullptr);
    // Signing is skipped when canonicalisation failed; either failure ends in the same message.
    const QByteArray valor = assinado.isEmpty() ? QByteArray() : certificado.assinarSha1(assinado);
    if (valor.isEmpty())
        return R::falha(QStringLiteral("Falha ao assinar a NFC-e."));
    xmlNodeSetContent(xml::procurar(assinatura, "SignatureValue"), u(valor.toBase64().constData()));
    xmlNodeSetContent(xml::procurar(assinatura, "X509Certificate"), u(certificado.derBase64().constData()));
    return R::ok(QString::fromLatin1(digest.toBase64()));
}

Resultado<NFeAssinada> assinarNFe(const QByteArray& texto, const CertificadoA1& certificado)
{
    using R = Resultado<NFeAssinada>;
    xml::Documento doc = xml::ler(texto);
    if (!doc)
        return R::falha(QStringLiteral("XML da NFC-e mal formado."));
    auto digest = assinarDocumento(doc.get(), certificado);
    if (!digest)
        return R::falha(digest.erro);
    // The tree is serialised after signing, so the returned text carries the filled Signature
    // element together with its Base64 digest.
    return R::ok({xml::gravar(doc.get()), *digest});
}

QString verificarAssinatura(const QByteArray& texto)
{
    if (!iniciarXmlSec())
        return QStringLiteral("Biblioteca de assinatura indisponível.");
    xml::Documento doc = xml::ler(texto, true);
    if (!doc)
        return QStringLiteral("XML mal formado.");
    xmlNodePtr infNFe = infNFeDe(doc.get());
    if (!infNFe)
        return QStringLiteral("Documento sem infNFe.");
    const QString id = registrarId(doc.get(), infNFe);
    // The Signature is looked up by name and namespace anywhere under the root; the first one
    // found is the one checked.
    xmlNodePtr assinatura = xmlSecFindNode(xmlDocGetRootElement(doc.get()), xmlSecNodeSignature, xmlSecDSigNs);
    if (!assinatura)
        return QStringLiteral("Documento sem assinatura.");
    // Only a signature over this very infNFe counts.
    xmlNodePtr ref = xml::procurar(assinatura, "Reference");
    xmlChar* uri = ref ? xmlGetProp(ref, u("URI")) : nullptr;
    const QString alvo = QString::fromUtf8(reinterpret_cast<const char*>(uri));
    xmlFree(uri);
    // The URI must be "#" followed by the Id, e.g. Id "NFe1" requires "#NFe1".
    if (alvo != QLatin1Char('#') + id)
        return QStringLiteral("A assinatura não se refere à infNFe do documento.");

    std::unique_ptr<xmlSecKeysMngr, LiberaMngr> mngr(xmlSecKeysMngrCreate());
    if (!mngr || xmlSecOpenSSLAppDefaultKeysMngrInit(mngr.get()) < 0)
        return QStringLiteral("Biblioteca de assinatura indisponível.");
    std::unique_ptr<xmlSecDSigCtx, LiberaCtx> ctx(xmlSecDSigCtxCreate(mngr.get()));
    // The key comes from the certificate embedded in the signature, and its chain is not validated
    // here. Success therefore means the content matches that certificate's key.
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    if (xmlSecDSigCtxVerify(ctx.get(), assinatura) < 0)
        return QStringLiteral("Não foi possível verificar a assinatura.");
    // Verification can run to completion and still find a mismatched digest or signature, which is
    // reported only through status.
    if (ctx->status != xmlSecDSigStatusSucceeded)
        return QStringLiteral("Assinatura inválida: o documento foi alterado depois de assinado.");
    // Empty text means the signature checked out.
    return {};
}

} // namespace valdoria::fiscal::nfce
