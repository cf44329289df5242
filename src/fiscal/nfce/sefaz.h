#pragma once

// The NFC-e services as the checkout uses them: authorisation with its rules for lost and
// unusable answers, consultation, service status, cancellation and number voiding.

#include "fiscal/nfce/mensagens.h"
#include "fiscal/nfce/webservice.h"

#include <functional>

namespace valdoria::fiscal::nfce {

// The outcome of sending one document.
struct Envio {
    enum class Resultado {
        Autorizada,        // protocol checked against this very document
        Rejeitada,         // the authority answered with a rejection (cStat, xMotivo)
        SemConexao,        // not sent, or no answer came back (time-out, broken connection)
        RespostaInvalida,  // an answer came that cannot be trusted (malformed, forged, HTTP error)
    };
    Resultado resultado = Resultado::SemConexao;
    int cStat = 0;
    QString xMotivo;
    QString erro;                      // what went wrong, for the operator
    std::optional<Protocolo> protocolo;
    QByteArray nfeProc;                // when authorised
    bool recuperadaPorConsulta = false;// the authorisation came from the consultation
    bool cancelada = false;            // the consultation found it authorised and since cancelled (101)
    bool talvezRecebida = false;       // the request may have reached the authority

    bool autorizada() const { return resultado == Resultado::Autorizada; }
    // The authority may hold the document although we could not learn it.
    bool incerta() const { return resultado == Resultado::SemConexao || resultado == Resultado::RespostaInvalida; }
};

class SefazNFCe {
public:
    SefazNFCe(const ClienteWebService& cliente, const ValidadorMensagens& validador);

    // Authorisation of one signed document (lot "1", synchronous). A lost or unusable answer and
    // a duplicate answer (204, 539) are followed by the consultation of the document's key: the
    // document is taken as authorised only when the authority holds this very document (same key
    // and digest). A document the authority does not hold after a lost answer is sent once more.
    Envio transmitir(const QByteArray& nfeAssinada) const;

    // One authorisation request with no consultation (an asynchronous answer is followed up).
    Envio autorizar(const QByteArray& nfeAssinada) const;
    // The authority's situation of the document: Autorizada (with nfeProc) when it holds this
    // very document authorised; Rejeitada with cStat 217 when it does not know the key.
    Envio consultar(const QByteArray& nfeAssinada) const;

    // Status of the service: cStat 107 in operation. Nothing when it could not be asked.
    std::optional<RetornoStatus> status(QString* erro = nullptr) const;
    std::optional<RetornoConsulta> consultarChave(const QString& chave, QString* erro = nullptr) const;
    // Cancellation event; the registered event's procEventoNFe goes to `procEvento`.
    std::optional<RetornoEvento> cancelar(const DadosCancelamento& dados, QByteArray* procEvento,
                                          QString* erro = nullptr) const;
    std::optional<RetornoInutilizacao> inutilizar(const DadosInutilizacao& dados, QString* erro = nullptr) const;

    // Called between the steps, so that the screen can show what is going on (status texts).
    std::function<void(int status)> aoMudarStatus;
    // Waits between questions about an asynchronous lot; tests replace it.
    std::function<void(int ms)> esperar;

private:
    // Validates, sends and returns the answer document, or the failure.
    RespostaSoap chamar(Servico s, const QByteArray& pedido, QString* erroValidacao) const;
    void status_(int s) const { if (aoMudarStatus) aoMudarStatus(s); }

    const ClienteWebService& cliente_;
    const ValidadorMensagens& validador_;
};

// EnviarNFCe of the data module: loads the XML file of a stored document and transmits it.
// "OK" when authorised; otherwise the error, or the authority's reason when there is one. The
// authorisation (protocol, nfeProc) goes to `envio` when given.
QString EnviarNFCe(const SefazNFCe& sefaz, const QString& arquivoXml, Envio* envio = nullptr);

} // namespace valdoria::fiscal::nfce
