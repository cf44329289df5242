#pragma once

#include "mail/mensagem.h"
#include "platform/http.h"

#include <QString>
#include <functional>

namespace valdoria::mail {

class TFrmEmailView;

// The outcome of sending one message. `enviado` false with `erro` empty: the peer refused or did
// not answer (`detalhe` says how, for the log); with `erro`: the message could not even be built
// (template or attachment missing) and `erro` is the text for the operator.
struct ResultadoEnvio {
    bool enviado = false;
    QString erro;
    QString detalhe;
};

// The relay's files in the templates folder: the folder, "Config.txt" (the relay's base address)
// and "Email_From.txt" are created with the maker's values when missing; "default.html" must be
// there.
class PastaModelos {
public:
    static constexpr auto EnderecoPadrao = "https://email.valdoria.com.br/datasnap/rest/TMethods/";
    static constexpr auto RemetentePadrao = "naoresponda@valdoria.com.br";

    explicit PastaModelos(QString pasta);

    const QString& pasta() const { return pasta_; }
    // Creates what is missing; the error text when the folder or a file cannot be written.
    QString preparar() const;
    // The base address, line breaks removed.
    QString enderecoRelay() const;
    Resultado<QString> modeloDefault() const;

private:
    QString arquivo(const QString& nome) const;
    QString pasta_;   // ends with the separator
};

// The relay sender: one JSON request per message to the relay's "SendEmail", with the progress
// window up while it goes. The relay took the message only when it answers HTTP 2xx with the
// result "SENT" (the body itself, or the first item of a {"result": [...]} answer).
class TEmailSend {
public:
    TEmailSend(PastaModelos pasta, TFrmEmailView& janela, OpcoesHttp opcoes);

    ResultadoEnvio enviar(const TEmailDefault& mensagem);

    const PastaModelos& modelos() const { return pasta_; }
    // Told after every send, whatever its outcome.
    std::function<void(const ResultadoEnvio&)> aoConcluir;

    // Whether an answer of the relay means "sent".
    static bool aceito(const RespostaHttp& resposta);

private:
    PastaModelos pasta_;
    TFrmEmailView& janela_;
    OpcoesHttp opcoes_;
};

} // namespace valdoria::mail
