#pragma once

#include "mail/emailsend.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace valdoria::mail {

// The account of the e-mail panel.
struct ContaSmtp {
    QString host;
    int porta = 0;              // 0: the protocol's default
    QString usuario;
    QString senha;              // never logged
    bool autenticar = false;
    // On (the default): TLS always, implicit or STARTTLS that the server must offer; the server's certificate is checked, and the login goes only inside TLS.
    // Off: a plain connection, and the login is not sent at all.
    bool ssl = true;
    bool tlsImplicito = false;  // TLS from the first byte (smtps); otherwise STARTTLS
    QString caBundle;           // extra trusted authorities (PEM); empty: the system's
    int timeoutMs = 30000;

    // The submission port with TLS from the first byte.
    static bool portaTlsImplicito(int porta) { return porta == 465; }
};

struct MensagemSmtp {
    QString remetente;          // the sender's address; also gets a blind copy
    QString nomeRemetente;
    QString destinatario;
    QString assunto;
    QString corpo;              // plain text
    QStringList anexos;         // paths; empty ones are skipped
};

// Direct SMTP sending through libcurl. A failure before the message was handed over (connection,
// TLS, login) gives "Erro na conexão e/ou autenticação: ..."; one after it "Falha ao enviar
// email!..." (the Gmail hint for Gmail's host). The text is in ResultadoEnvio::erro.
class TEmail {
public:
    static constexpr auto HostGmail = "smtp.gmail.com";

    // `registrar` notes what the operator should know later (SSL turned off).
    TEmail(ContaSmtp conta, std::function<void(const QString&)> registrar);

    ResultadoEnvio enviar(const MensagemSmtp& mensagem);

    // The URL libcurl is given for this account.
    QString url() const;

private:
    ContaSmtp conta_;
    std::function<void(const QString&)> registrar_;
};

} // namespace valdoria::mail
