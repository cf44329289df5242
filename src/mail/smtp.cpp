/*
 * Sends one plain-text message with attachments straight to an SMTP server through libcurl. enviar
 * checks the addresses and the CA file, builds the MIME body, headers and envelope, and sets TLS
 * and login from the account. It then runs one transfer and sorts any failure by whether the debug
 * callback saw MAIL FROM go out.
 */
#include "smtp.h"

#include "platform/curl.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <curl/curl.h>
#include <memory>

namespace valdoria::mail {

namespace {

struct LiberaMime {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Whether the envelope was already being sent when a failure came: before it, the failure is the
// connection's or the login's.
struct Andamento {
    bool envelope = false;
};

// Debug callback: through usuario it reaches the transfer's Andamento and marks envelope once an
// outgoing command starts with MAIL FROM, case ignored. The 9-byte length check keeps the
// comparison inside the data.
int observar(CURL*, curl_infotype tipo, char* dados, size_t tamanho, void* usuario)
{
    // Only the commands' first words are looked at; nothing is kept or logged (the login is here).
    if (tipo == CURLINFO_HEADER_OUT && tamanho >= 9 && qstrnicmp(dados, "MAIL FROM", 9) == 0)
        static_cast<Andamento*>(usuario)->envelope = true;
    return 0;
}

// A header text in RFC 2047 form when it is not plain ASCII.
QByteArray cabecalho(const QString& texto)
{
    // CR is dropped and LF becomes a space, so "Pedido\r\nnovo" becomes "Pedido novo" and no text
    // can start a new header line. Only printable ASCII 0x20–0x7E stays plain. A tab or any
    // accented letter turns the whole text into one UTF-8 Base64 encoded word.
    QString limpo = texto;
    limpo.remove(QLatin1Char('\r'));
    limpo.replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool ascii = true;
    for (const QChar c : limpo)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii)
        return limpo.toLatin1();
    return "=?UTF-8?B?" + limpo.toUtf8().toBase64() + "?=";
}

bool enderecoValido(const QString& e)
{
    // Requires one "@" with a non-empty part on each side, and no spaces, angle brackets, quotes,
    // parentheses, commas, semicolons or colons. "ana@srv" passes, while "Ana <ana@srv>" and
    // "a@b@c" do not.
    static const QRegularExpression formato(QStringLiteral("^[^@\\s<>\"(),;:]+@[^@\\s<>\"(),;:]+$"));
    return formato.match(e).hasMatch();
}

void apagar(QByteArray& b)
{
    // Overwrites the bytes in place so the credential copies do not linger after the transfer.
    b.fill('\0');
}

} // namespace

TEmail::TEmail(ContaSmtp conta, std::function<void(const QString&)> registrar)
    : conta_(std::move(conta)), registrar_(std::move(registrar))
{
}

QString TEmail::url() const
{
    const bool implicito = conta_.ssl && conta_.tlsImplicito;
    QString u = (implicito ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + conta_.host.trimmed();
    if (conta_.porta > 0)
        u += QLatin1Char(':') + QString::number(conta_.porta);
    return u;
}

ResultadoEnvio TEmail::enviar(const MensagemSmtp& m)
{
    ResultadoEnvio r;
    // The host match ignores case and surrounding spaces; only a match adds the Gmail hint to
    // sending failures.
    const bool gmail = conta_.host.trimmed().compare(QLatin1String(HostGmail), Qt::CaseInsensitive) == 0;
    const auto falhaConexao = [&r](const QString& texto) {
        r.erro = QStringLiteral("Erro na conexão e/ou autenticação: ") + texto;
        return r;
    };
    const auto falhaEnvio = [&r, gmail](const QString& texto) {
        r.erro = (gmail ? QStringLiteral("Verifique na sua conta do gmail pelo navegador se a opção para utilizar "
                                         "serviços \"POP3\" está ativa!\r\rMensagem: ")
                        : QStringLiteral("Falha ao enviar email!\r\rMensagem: "))
                 + texto;
        return r;
    };
    // These checks run before libcurl is set up, so their failures never open a connection.
    if (!enderecoValido(m.remetente))
        return falhaEnvio(QStringLiteral("endereço do remetente inválido: ") + m.remetente);
    if (!enderecoValido(m.destinatario))
        return falhaEnvio(QStringLiteral("endereço do destinatário inválido: ") + m.destinatario);
    if (!conta_.caBundle.isEmpty() && !QFileInfo::exists(conta_.caBundle))
        return falhaConexao(QStringLiteral("arquivo de autoridades certificadoras não encontrado: ") + conta_.caBundle);

    iniciarCurl();
    curl::Sessao curl(curl_easy_init());
    if (!curl)
        return falhaConexao(QStringLiteral("falha ao iniciar o cliente SMTP"));
    CURL* c = curl.get();

    // The message: text body and attachments, each attachment read into memory.
    std::unique_ptr<curl_mime, LiberaMime> mime(curl_mime_init(c));
    curl_mimepart* texto = curl_mime_addpart(mime.get());
    const QByteArray corpo = m.corpo.toUtf8();
    // libcurl copies the data given to curl_mime_data, so the local buffers here and in the loop
    // may go out of scope before the transfer.
    curl_mime_data(texto, corpo.constData(), size_t(corpo.size()));
    curl_mime_type(texto, "text/plain; charset=UTF-8");
    curl_mime_encoder(texto, "quoted-printable");
    for (const QString& caminho : m.anexos) {
        if (caminho.isEmpty())
            continue;
        QFile arquivo(caminho);
        // An unreadable attachment aborts the send before any connection is made.
        if (!arquivo.open(QIODevice::ReadOnly))
            return falhaEnvio(QStringLiteral("anexo %1: %2").arg(caminho, arquivo.errorString()));
        const QByteArray bytes = arquivo.readAll();
        const QByteArray nome = QFileInfo(caminho).fileName().toUtf8();
        curl_mimepart* parte = curl_mime_addpart(mime.get());
        curl_mime_data(parte, bytes.constData(), size_t(bytes.size()));
        curl_mime_filename(parte, nome.constData());
        curl_mime_type(parte, "application/octet-stream");
        curl_mime_encoder(parte, "base64");
    }

    const QByteArray remetente = m.remetente.toUtf8();
    const QByteArray nomeRemetente = cabecalho(m.nomeRemetente.isEmpty() ? m.remetente : m.nomeRemetente);
    const QByteArray destinatario = m.destinatario.toUtf8();
    // The C locale keeps day and month names in English whatever the system locale, as the Date
    // header needs.
    const QByteArray dataUtc = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1()
                               + " +0000";
    curl::Lista cabecalhos(nullptr);
    curl_slist* h = nullptr;
    // With CURLOPT_MIMEPOST, libcurl sends the CURLOPT_HTTPHEADER list as the message's headers.
    // From shows the sender's name, encoded by cabecalho, or the sender's address when no name is
    // given.
    for (const QByteArray& linha :
         {QByteArray("Date: ") + dataUtc, QByteArray("From: ") + nomeRemetente + " <" + remetente + '>',
          QByteArray("To: <") + destinatario + '>', QByteArray("Reply-To: <") + remetente + '>',
          QByteArray("Subject: ") + cabecalho(m.assunto), QByteArray("X-Priority: 3"), QByteArray("MIME-Version: 1.0")})
        h = curl_slist_append(h, linha.constData());
    cabecalhos.reset(h);
    // The sender keeps a blind copy: it is a recipient of the envelope, not of the headers.
    curl::Lista destinos(nullptr);
    curl_slist* d = curl_slist_append(nullptr, ('<' + destinatario + '>').constData());
    d = curl_slist_append(d, ('<' + remetente + '>').constData());
    destinos.reset(d);
    const QByteArray mailFrom = '<' + remetente + '>';

    const QByteArray url = this->url().toUtf8();
    char erroCurl[CURL_ERROR_SIZE] = {};
    Andamento andamento;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(conta_.timeoutMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(conta_.timeoutMs));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, destinos.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    // Verbose mode is what makes libcurl call the debug callback that sets Andamento.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, observar);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &andamento);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty proxy string turns proxies off, including any set in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    const QByteArray bundle = conta_.caBundle.toLocal8Bit();
    if (!bundle.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle.constData());

    // These are local copies so they can be wiped once the transfer is over.
    QByteArray usuario = conta_.usuario.toUtf8();
    QByteArray senha = conta_.senha.toUtf8();
    if (conta_.ssl) {
        // Implicit TLS on 465; on any other port STARTTLS, and no TLS means no sending.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        if (conta_.autenticar) {
            curl_easy_setopt(c, CURLOPT_USERNAME, usuario.constData());
            curl_easy_setopt(c, CURLOPT_PASSWORD, senha.constData());
        }
    } else {
        // No credentials are set on this branch, so autenticar has no effect without SSL; when
        // autenticar is on, the note sent through registrar_ says so.
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        if (registrar_)
            registrar_(QStringLiteral("E-mail por SMTP sem conexão segura ([Email] SSL desligado) em %1%2")
                           .arg(url, conta_.autenticar ? QStringLiteral("; usuário e senha não são enviados sem TLS")
                                                       : QString()));
    }

    const CURLcode codigo = curl_easy_perform(c);
    apagar(senha);
    apagar(usuario);
    if (codigo == CURLE_OK) {
        r.enviado = true;
        return r;
    }
    // The error buffer is used first; when libcurl left it empty, the generic text for the code
    // stands in.
    const QString detalhe = QString::fromUtf8(erroCurl[0] ? erroCurl : curl_easy_strerror(codigo));
    r.detalhe = detalhe;
    // A failure before MAIL FROM, a refused login or a refused TLS upgrade counts as a connection
    // or authentication failure. Anything later counts as a sending failure.
    if (!andamento.envelope || codigo == CURLE_LOGIN_DENIED || codigo == CURLE_USE_SSL_FAILED)
        return falhaConexao(detalhe);
    return falhaEnvio(detalhe);
}

} // namespace valdoria::mail
