#pragma once

#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/contingencia.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/nfce/mensagens.h"
#include "fiscal/nfce/sefaz.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/webservice.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace valdoria::app {

class Tfrmprincipal;

// The NFC-e side of the sales screen, built from the settings: the A1 certificate, the schema
// checks, the web-service client, the issuer and the cancellation. Without a usable certificate
// there is no issuer, and the operator is told why when a fiscal sale is attempted.
class NFCeVenda {
public:
    explicit NFCeVenda(Tfrmprincipal& principal);

    const fiscal::nfce::SefazNFCe* sefaz() const { return sefaz_.get(); }
    fiscal::nfce::EmissorNFCe* emissor() { return emissor_.get(); }
    fiscal::nfce::CancelamentoNFCe& cancelamento() { return *cancelamento_; }
    // Nothing without a web-service client.
    fiscal::nfce::DocumentosEmDuvida* duvidas() { return duvidas_.get(); }
    const QString& erroCertificado() const { return erroCertificado_; }
    // Where the XML files are kept, the state and the environment the documents are sent to.
    const QString& pastaXml() const { return pastaXml_; }
    const QString& uf() const { return uf_; }
    fiscal::nfce::Ambiente ambiente() const { return ambiente_; }
    // End of the certificate's validity; nothing when no certificate could be read.
    std::optional<QDateTime> validadeCertificado() const;
    // Why the certificate cannot sign this company's documents now (expired, of another CNPJ);
    // empty when it can or when there is none.
    QString problemaCertificado(const QString& cnpjEmpresa, const QDateTime& agora) const;
    // Each step of a talk with the authority is reported here (status texts of the data module).
    void aoMudarStatus(std::function<void(int status)> aviso);

private:
    QString pastaXml_, uf_;
    fiscal::nfce::Ambiente ambiente_ = fiscal::nfce::Ambiente::Producao;
    std::optional<fiscal::nfce::CertificadoA1> certificado_;
    QString erroCertificado_;
    fiscal::nfce::ValidadorEsquema validador_;
    fiscal::nfce::ValidadorMensagens mensagens_;
    std::unique_ptr<fiscal::nfce::ClienteWebService> cliente_;
    std::unique_ptr<fiscal::nfce::SefazNFCe> sefaz_;
    std::unique_ptr<fiscal::nfce::EmissorNFCe> emissor_;
    std::unique_ptr<fiscal::nfce::CancelamentoNFCe> cancelamento_;
    std::unique_ptr<fiscal::nfce::DocumentosEmDuvida> duvidas_;
};

} // namespace valdoria::app
