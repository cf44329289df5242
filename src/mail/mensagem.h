#pragma once

// The message handed to the e-mail relay, and the request the relay takes.

#include "platform/resultado.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace valdoria::mail {

// A file attached to a message: its path and the name the recipient sees.
class TEmailAnexo {
public:
    TEmailAnexo() = default;
    explicit TEmailAnexo(const QString& caminho, const QString& nome = {});

    const QString& caminho() const { return caminho_; }
    const QString& nome() const { return nome_; }
    // Setting the path names the file after it unless a name was given.
    void setCaminho(const QString& caminho);
    void setNome(const QString& nome) { nome_ = nome; }

private:
    QString caminho_;
    QString nome_;
};

// The body turned into HTML paragraphs: each line ended by CR LF or by a lone CR becomes
// "<p>line</p>", text after the last break a paragraph of its own when it is not blank; a body
// that gives nothing stays as it is.
QString paragrafosHtml(const QString& corpo);

// The default message, filled by the caller.
struct TEmailDefault {
    QString destinatario;
    QString contaResposta;      // {email_resposta_conta}
    QString assunto;
    QString assuntoResposta;    // {email_respota_assunto}
    QString mensagem;           // HTML paragraphs, {email_mensagem}
    QString mensagemResposta;   // {email_respota_mensagem}; never filled
    QString copia;
    QString copiaOculta;
    QList<TEmailAnexo> anexos;

    // The usual message: the reply subject is the subject + " - RESPOSTA", the body becomes
    // paragraphs.
    static TEmailDefault criar(const QString& destinatario, const QString& contaResposta, const QString& assunto,
                               const QString& corpo, const QList<TEmailAnexo>& anexos = {});
};

// The HTML template with its four placeholders replaced.
QString mesclarModelo(const QString& modelo, const TEmailDefault& mensagem);

// The relay's request for one message, built member by member in the order the relay reads:
// content-type, from (empty), from_sistema_idpk, to, cc, bcc, subject, message_base64 and, with
// attachments only, the attachments list. Every text value is JSON-escaped.
struct TEmailTemplate {
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QByteArray html;            // the merged template, UTF-8
    struct Anexo {
        QString nome;
        QByteArray base64;
    };
    QList<Anexo> anexos;

    // Reads each attachment; a file that cannot be read makes the request fail.
    static Resultado<TEmailTemplate> de(const TEmailDefault& mensagem, const QString& modeloMesclado);
    QByteArray json() const;
};

// A text as the body of a JSON string (without the quotes), UTF-8.
QByteArray textoJson(const QString& texto);

} // namespace valdoria::mail
