#pragma once

#include "auth/controleacesso.h"
#include "mail/smtp.h"
#include "servicos.h"

#include <QString>
#include <functional>

namespace valdoria {
class Prompts;
}
namespace valdoria::auth {
class TfrmMsg_Operador;
}
namespace valdoria::data {
class Database;
}
namespace valdoria::mail {
class TEmailSend;
}

namespace valdoria::app {

// What the stored XML of an NFC-e says about itself.
struct XmlNFCe {
    bool nfeProc = false;       // the authorised document: nfeProc with NFe and protNFe
    QString chaveNFe;           // from infNFe's Id, without "NFe"
    QString chaveProtocolo;     // protNFe/infProt/chNFe
    QString qrCode;             // infNFeSupl/qrCode
};
XmlNFCe lerXmlNFCe(const QByteArray& xml);

// The access key inside the NFC-e's file path: the 44 characters followed by "-nfe.xml" at its
// end; empty when they are not 44 digits.
QString chaveDoCaminho(const QString& nfeXml);

// The message the customer reads.
QString corpoEmailNFCe(const QString& mensagemPainel, const QString& urlQrCode, const QString& chave);

// EnviarEmailNFCe: the coupon's authorised NFC-e XML to the customer, through the relay when the
// panel has no SMTP host, otherwise straight through that host. On success the address is added to
// the NFCE row's EMAILENVIADONFE.
class EnvioEmailNFCe {
public:
    struct Colaboradores {
        data::Database& local;
        Prompts& prompts;
        mail::TEmailSend& relay;
        auth::TfrmMsg_Operador& msgOperador;
        // Notes for later (SMTP without TLS), appended to the exception log.
        std::function<void(const QString&)> registrar;
    };
    explicit EnvioEmailNFCe(Colaboradores c);

    // The sales screen's message line while it is open.
    void setLinhaMensagem(auth::LinhaMensagem linha) { linha_ = std::move(linha); }

    // True when the message went out and was recorded.
    bool enviar(const QString& destinatario, const QString& codigoCupom, const ConfiguracaoEmail& painel,
                const QString& nomeRemetente);
    // The same for one NFCE row (its CODIGO): a coupon may have more than one document.
    bool enviarNFCe(const QString& destinatario, const QString& codigoNFCe, const ConfiguracaoEmail& painel,
                    const QString& nomeRemetente);

    static mail::ContaSmtp contaDoPainel(const ConfiguracaoEmail& painel);

private:
    bool enviarDe(const QString& sql, const QString& codigo, const QString& destinatario, const ConfiguracaoEmail& painel,
                  const QString& nomeRemetente);
    bool registrarEnvio(const QString& codigoNFCe, const QString& destinatario);
    void erro(const QString& texto);

    Colaboradores c_;
    auth::LinhaMensagem linha_;
};

} // namespace valdoria::app
