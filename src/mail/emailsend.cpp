/*
 * Prepares and reads the relay's files in the templates folder, then sends one message through the
 * relay. enviar loads default.html, merges the message into it, and builds a TEmailTemplate,
 * reading each attachment as Base64. It posts that template's JSON to the address in Config.txt
 * joined with "SendEmail", moving the progress window along the way. aceito judges the answer, and
 * aoConcluir hears every outcome, including the early failures.
 */
#include "emailsend.h"

#include "base64.h"
#include "tfrmemailview.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace valdoria::mail {

PastaModelos::PastaModelos(QString pasta) : pasta_(std::move(pasta))
{
    // The path is kept ending in a separator so arquivo can simply append a name: "modelos"
    // becomes "modelos/", and arquivo("Config.txt") then gives "modelos/Config.txt".
    if (!pasta_.endsWith(QLatin1Char('/')) && !pasta_.endsWith(QLatin1Char('\\')))
        pasta_ += QLatin1Char('/');
}

QString PastaModelos::arquivo(const QString& nome) const
{
    return pasta_ + nome;
}

QString PastaModelos::preparar() const
{
    if (!QDir().mkpath(pasta_))
        return QStringLiteral("Não foi possível criar a pasta ") + pasta_;
    const auto criar = [this](const QString& nome, const char* conteudo) -> QString {
        QFile f(arquivo(nome));
        // An existing file is left as it is, so values edited in it survive later calls.
        if (f.exists())
            return {};
        if (!f.open(QIODevice::WriteOnly) || f.write(conteudo) < 0 || !f.flush())
            return QStringLiteral("Não foi possível criar o arquivo %1: %2").arg(f.fileName(), f.errorString());
        return {};
    };
    // Config.txt is written first; when that fails, Email_From.txt is not tried.
    if (QString e = criar(QStringLiteral("Config.txt"), EnderecoPadrao); !e.isEmpty())
        return e;
    return criar(QStringLiteral("Email_From.txt"), RemetentePadrao);
}

QString PastaModelos::enderecoRelay() const
{
    // Empty when Config.txt is missing; a content such as "base/\r\n" becomes "base/".
    QString endereco = arquivoParaTexto(arquivo(QStringLiteral("Config.txt")));
    endereco.remove(QLatin1Char('\r'));
    endereco.remove(QLatin1Char('\n'));
    return endereco.trimmed();
}

Resultado<QString> PastaModelos::modeloDefault() const
{
    const QString caminho = arquivo(QStringLiteral("default.html"));
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        return Resultado<QString>::falha(QStringLiteral("Modelo de e-mail DEFAULT não encontrado.\r\nCaminho: ") + caminho);
    return Resultado<QString>::ok(QString::fromUtf8(f.readAll()));
}

TEmailSend::TEmailSend(PastaModelos pasta, TFrmEmailView& janela, OpcoesHttp opcoes)
    : pasta_(std::move(pasta)), janela_(janela), opcoes_(std::move(opcoes))
{
}

bool TEmailSend::aceito(const RespostaHttp& r)
{
    if (!r.sucesso())
        return false;
    // Surrounding whitespace is dropped, so a plain "SENT\n" answer counts. A JSON object counts
    // only when its "result" array starts with "SENT": {"result":["SENT"]} is sent, while
    // {"result":[]} or an object without "result" is not.
    const QByteArray corpo = r.corpo.trimmed();
    const QJsonDocument doc = QJsonDocument::fromJson(corpo);
    if (doc.isObject()) {
        const QJsonArray resultado = doc.object().value(QStringLiteral("result")).toArray();
        return !resultado.isEmpty() && resultado.first().toString() == QLatin1String("SENT");
    }
    return corpo == "SENT";
}

ResultadoEnvio TEmailSend::enviar(const TEmailDefault& mensagem)
{
    ResultadoEnvio r;
    // Every return goes through concluir, so aoConcluir is called once per send, whatever the
    // outcome.
    const auto concluir = [this, &r]() -> ResultadoEnvio {
        if (aoConcluir)
            aoConcluir(r);
        return r;
    };
    const auto modelo = pasta_.modeloDefault();
    if (!modelo) {
        r.erro = modelo.erro;
        return concluir();
    }
    const auto requisicao = TEmailTemplate::de(mensagem, mesclarModelo(*modelo, mensagem));
    if (!requisicao) {
        r.erro = requisicao.erro;
        return concluir();
    }
    const QByteArray corpo = requisicao->json();

    // All the progress steps are set before the one blocking request, so the window does not move
    // again until that request returns.
    janela_.progresso(20, QStringLiteral("Autenticando email..."));
    janela_.progresso(50);
    janela_.progresso(65, QStringLiteral("Enviando Email..."));
    // The base address is joined to "SendEmail" as it is, so the address has to end with a
    // separator.
    const RespostaHttp resposta = PostHttp(pasta_.enderecoRelay() + QStringLiteral("SendEmail"), {}, corpo, opcoes_);
    r.enviado = aceito(resposta);
    if (!r.enviado)
        r.detalhe = resposta.transporte ? QStringLiteral("HTTP %1: %2").arg(resposta.status).arg(QString::fromUtf8(resposta.corpo.left(200)))
                                        : resposta.erro;
    janela_.progresso(100);
    // The short pause leaves 100% on screen before the window is hidden.
    QThread::msleep(250);
    janela_.fechar();
    return concluir();
}

} // namespace valdoria::mail
