#pragma once

#include "fiscal/nfce/certificado.h"

#include <QByteArray>
#include <libxml/tree.h>

namespace valdoria::fiscal::nfce {

struct NFeAssinada {
    QByteArray xml;
    QString digestValue;       // Base64 SHA-1 of infNFe, kept as DIGEST_VALUE_NFCE
};

// Enveloped XMLDSig signature of infNFe as the layout prescribes: inclusive C14N, the
// enveloped-signature and C14N transforms, RSA-SHA1, SHA-1 digest, the certificate alone in
// KeyInfo, the Signature element right after infNFe, no whitespace anywhere.
Resultado<NFeAssinada> assinarNFe(const QByteArray& xml, const CertificadoA1& certificado);

// The same on a parsed document (the NFe element at its root); returns the DigestValue.
Resultado<QString> assinarDocumento(xmlDocPtr doc, const CertificadoA1& certificado);

// The same signature over another element with an Id (infEvento, infInut), placed right after it.
Resultado<QString> assinarElemento(xmlDocPtr doc, xmlNodePtr elemento, const CertificadoA1& certificado);

// Checks the signature of infNFe against the certificate it carries (the chain of trust is not
// judged here). Empty text when the signature holds, the reason otherwise.
QString verificarAssinatura(const QByteArray& xml);

} // namespace valdoria::fiscal::nfce
