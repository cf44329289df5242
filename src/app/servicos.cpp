/*
 * Provides small application services: appending to the exception log, returning freed heap pages
 * to the system, judging internet reachability, reading the [Email] settings and turning a scale
 * reading into the sales screen's message line. The functions share no state. InternetConectada
 * falls back on conectarTcp from the server helpers when the system cannot say.
 * interpretarLeituraBalanca uses respostaImprimivel for the status it keeps when a reading matches
 * no known code.
 */
#include "servicos.h"

#include "fiscal/texto.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "servidor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkInformation>
#include <QTextStream>
#include <malloc.h>

namespace valdoria::app {

bool RegistrarLogExcecao(const QString& pastaSistema, const QString& metodo, const QString& mensagem,
                         Prompts& prompts)
{
    // mkpath also succeeds when ErroPos already exists, so only a real failure to create it takes
    // the error branch.
    const QDir pasta(pastaSistema);
    QString erro;
    if (!pasta.mkpath(QStringLiteral("ErroPos"))) {
        erro = QStringLiteral("não foi possível criar a pasta ") + pasta.filePath(QStringLiteral("ErroPos"));
    } else {
        // The file is opened for appending, so each call adds one line after the earlier ones. A
        // failed open falls through to errorString below as well.
        QFile arquivo(pasta.filePath(QStringLiteral("ErroPos/LogExcecoes.log")));
        if (arquivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            QTextStream(&arquivo) << QStringLiteral("[%1] Método: %2 | Mensagem: %3")
                                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                                              metodo, mensagem)
                                  << '\n';
            // The line sits in the file's buffer until it is flushed; a full disk shows only then.
            if (arquivo.flush() && arquivo.error() == QFileDevice::NoError)
                return true;
        }
        erro = arquivo.errorString();
    }
    // Every failure path ends here: the operator sees the reason and the caller gets false.
    prompts.message(QStringLiteral("Erro ao registrar log de exceção: ") + erro, {}, PromptIcon::Error);
    return false;
}

void LiberarMemoria()
{
    // malloc_trim only reports whether it could give pages back; having none is not a failure.
    malloc_trim(0);
}

bool InternetConectada()
{
    // The platform's default backend is tried first, then any backend that offers reachability.
    if (QNetworkInformation::loadDefaultBackend() || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        // Only a known reachability is trusted. Online gives true; any other known state, such as
        // local or site only, gives false without probing.
        if (const auto* info = QNetworkInformation::instance();
            info && info->supports(QNetworkInformation::Feature::Reachability)
            && info->reachability() != QNetworkInformation::Reachability::Unknown)
            return info->reachability() == QNetworkInformation::Reachability::Online;
    }
    // Unknown or unsupported reachability falls back to a TCP connection on port 443, allowed 1500
    // ms.
    return conectarTcp(QStringLiteral("1.1.1.1"), 443, 1500);
}

ConfiguracaoEmail ConfiguracaoEmail::ler(const IniFile& ini)
{
    const QString s = QStringLiteral("Email");
    ConfiguracaoEmail c;
    c.Host = ini.readString(s, QStringLiteral("Host"));
    c.Port = ini.readString(s, QStringLiteral("Port"));
    c.User = ini.readString(s, QStringLiteral("User"));
    c.Pass = ini.readString(s, QStringLiteral("Pass"));
    // The environment variable wins over the ini even when the ini holds a password; an empty
    // variable leaves the ini's value.
    if (const QString env = qEnvironmentVariable("VALDORIA_EMAIL_SENHA"); !env.isEmpty())
        c.Pass = env;
    c.Assunto = ini.readString(s, QStringLiteral("Assunto"));
    c.SSL = ini.readBool(s, QStringLiteral("SSL"), true);
    // The body is read as raw bytes and only then decoded as UTF-8.
    c.Mensagem = QString::fromUtf8(ini.readBinary(s, QStringLiteral("Mensagem")));
    c.CABundle = ini.readString(s, QStringLiteral("CABundle"));
    return c;
}

QString respostaImprimivel(const QByteArray& resposta)
{
    QString texto;
    for (const char c : resposta) {
        const auto b = static_cast<unsigned char>(c);
        // Example: the bytes 'O', 'K', 0x0D give "O K #13 ". Every character, printable or not,
        // ends with a blank.
        if (b < 32 || b == 34 || b == 39 || b == 96 || b >= 127)
            texto += QLatin1Char('#') + QString::number(b) + QLatin1Char(' ');
        else
            texto += QString(QLatin1Char(c)) + QLatin1Char(' ');
    }
    return texto;
}

RetornoBalanca interpretarLeituraBalanca(const LeituraBalanca& leitura)
{
    RetornoBalanca r;
    // The weight is rounded to three decimals, half to even. A raw 0.0004 becomes 0.000, so it is
    // not taken as a stable weight.
    const Decimal peso = leitura.peso.roundHalfEven(3);
    r.BalancaPeso = peso;
    // The printable raw answer is the status that remains when the reading matches none of the
    // codes below.
    r.BalancaStatus = respostaImprimivel(leitura.resposta);
    if (peso > Decimal()) {
        r.BalancaStatus = QStringLiteral("Peso Estável");
        r.mensagem = QStringLiteral("Peso: ") + fiscal::formatarValor(peso, 3);
        r.cor = QColor(0, 105, 210);
        return r;
    }
    // A non-positive reading carries a status code in its integer part, which is taken from the
    // unrounded value.
    switch (leitura.peso.truncate(0).toString(0).toInt()) {
    case LeituraBalanca::Sobrepeso: r.BalancaStatus = QStringLiteral("Sobrepeso!"); break;
    case LeituraBalanca::Negativo: r.BalancaStatus = QStringLiteral("Peso Negativo!"); break;
    case LeituraBalanca::Instavel: r.BalancaStatus = QStringLiteral("Peso Instavel!"); break;
    case LeituraBalanca::SemProduto: r.BalancaStatus = QStringLiteral("Coloque o produto sobre a Balança!"); break;
    default: break;
    }
    // Every non-positive reading ends with a zero weight and a red message.
    r.BalancaPeso = Decimal();
    r.mensagem = QStringLiteral("Retorno Balança: ") + r.BalancaStatus;
    r.cor = QColor(Qt::red);
    return r;
}

} // namespace valdoria::app
