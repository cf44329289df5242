/*
 * Builds the files of the PIX exchange with the fintech program: the configuration in a "Fintech"
 * folder next to the program's folder, the paths the exchange uses, the JSON charge request, the
 * dashboard address and the reading of the result file. prepararConfigFintech writes the default
 * keys only when it has just created the folder, then reads every key back with the struct
 * defaults as fallbacks. Paths that contain the fintech name are built only after
 * nomeFintechValido accepts it. The result file is decoded, stripped of line breaks and parsed,
 * and the received amount is taken from its written digits rather than from the parsed double.
 */
#include "payments/pixfintech.h"

#include "platform/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

namespace valdoria::payments {

namespace {

// The one INI section that holds every key of config_fintech.ini.
const QString Secao = QStringLiteral("CONFIG_FINTECH");

// A JSON string literal, quotes included, escaped by Qt's own writer.
QString textoJson(const QString& s)
{
    // The string is wrapped in a one-element array so Qt does the escaping. The compact form is
    // ["..."], and mid(1, size - 2) drops the brackets and keeps the quoted literal: a"b becomes
    // ["a\"b"], then "a\"b".
    const QByteArray lista = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(lista.mid(1, lista.size() - 2));
}

// Windows-1252 code points of 0x80..0x9F; the rest of the range is Latin-1.
constexpr char16_t Cp1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// A member as text, whether the JSON holds a string or a number. A whole number prints with no
// decimals (5 gives "5") and any other number with two (12.5 gives "12.50"). A missing, null,
// boolean, array or object value gives an empty string.
QString texto(const QJsonObject& o, const char* chave)
{
    const QJsonValue v = o.value(QLatin1String(chave));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'f', v.toDouble() == qint64(v.toDouble()) ? 0 : 2);
    return {};
}

} // namespace

QString ConfigFintech::logo() const
{
    return QDir(pasta).filePath(QStringLiteral("logo.png"));
}

ConfigFintech prepararConfigFintech(const QString& pastaPrograma)
{
    ConfigFintech c;
    // Without a program folder there is nothing to prepare: the defaults stand.
    if (pastaPrograma.isEmpty())
        return c;
    // The parent of the program folder holds "Fintech": C:/Valdoria/PDV leads to
    // C:/Valdoria/Fintech.
    QDir pai(pastaPrograma);
    pai.cdUp();
    c.pasta = pai.filePath(QStringLiteral("Fintech"));
    IniFile ini(QDir(c.pasta).filePath(QStringLiteral("config_fintech.ini")));
    // Defaults are written only when the folder did not exist and mkpath created it. An existing
    // folder with no INI file is not written to; the read defaults below cover that case.
    if (!QFileInfo::exists(c.pasta) && QDir().mkpath(c.pasta)) {
        ini.writeString(Secao, QStringLiteral("nome_fintech"), c.nome);
        ini.writeString(Secao, QStringLiteral("url_fintech"), c.url);
        ini.writeString(Secao, QStringLiteral("url_download_fintech"), c.urlDownload);
        ini.writeString(Secao, QStringLiteral("url_download_dll_fintech"), c.urlDownloadDll);
        ini.save();
    }
    // Each read falls back to the struct default and is trimmed, so spaces around a value in the
    // file are dropped.
    c.nome = ini.readString(Secao, QStringLiteral("nome_fintech"), c.nome).trimmed();
    c.url = ini.readString(Secao, QStringLiteral("url_fintech"), c.url).trimmed();
    c.urlDownload = ini.readString(Secao, QStringLiteral("url_download_fintech"), c.urlDownload).trimmed();
    c.urlDownloadDll = ini.readString(Secao, QStringLiteral("url_download_dll_fintech"), c.urlDownloadDll).trimmed();
    return c;
}

bool nomeFintechValido(const QString& nome)
{
    // The pattern is anchored and needs at least one character. An empty name fails, and so does
    // any name with a dot, a space or a path separator.
    static const QRegularExpression padrao(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return padrao.match(nome).hasMatch();
}

TrocaFintech::TrocaFintech(QString pastaPrograma, QString nomeFintech)
    : pastaPrograma_(std::move(pastaPrograma)), nome_(std::move(nomeFintech))
{
}

QString TrocaFintech::programa() const
{
    // Never a path built from an unchecked name.
    return nomeValido() ? QDir(pastaPrograma_).filePath(nome_ + QStringLiteral(".exe")) : QString();
}

QString TrocaFintech::pasta() const { return QDir(pastaPrograma_).filePath(QStringLiteral("Fintech")); }
QString TrocaFintech::imagem() const { return QDir(pasta()).filePath(QStringLiteral("pix.png")); }
QString TrocaFintech::resultado() const
{
    // Empty for an invalid name, the same rule programa() follows.
    return nomeValido() ? QDir(pasta()).filePath(nome_ + QStringLiteral("Return.json")) : QString();
}
QString TrocaFintech::arquivo() const { return QDir(pasta()).filePath(QStringLiteral("processados")); }
// mkpath also returns true when the folder already exists. The && stops at the first folder it
// fails to create.
bool TrocaFintech::criarPasta() const { return QDir().mkpath(pasta()) && QDir().mkpath(arquivo()); }

QString valorJsonPix(Decimal valor)
{
    // Rounds half-even to two places, then strips trailing zeros and a bare point. For example,
    // 12.345 becomes "12.34", "12.30" becomes "12.3", and "12.00" becomes "12." and then "12".
    QString t = valor.roundHalfEven(2).toString(2);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t;
}

QByteArray pedidoCobrancaPix(const data::TConfigNumarixConta& conta, const QString& pastaTroca, Decimal valor,
                             const QString& referencia)
{
    // The JSON is concatenated by hand so the members keep this order. Every text value goes
    // through textoJson, the ids are plain integers, and the amount is a bare number.
    // callbackFilePath uses native separators, which are backslashes on Windows.
    const QString json = QStringLiteral("{\"login\":{\"email\":") + textoJson(conta.username)
                       + QStringLiteral(",\"password\":") + textoJson(conta.password)
                       + QStringLiteral("},\"financeiro_conta_idpk\":") + QString::number(conta.financeiro_conta_idpk)
                       + QStringLiteral(",\"sistema_idpk\":") + QString::number(conta.sistema_idpk)
                       + QStringLiteral(",\"empresa_idpk\":") + QString::number(conta.empresa_idpk)
                       + QStringLiteral(",\"callbackFilePath\":") + textoJson(QDir::toNativeSeparators(pastaTroca))
                       + QStringLiteral(",\"charge\":{\"amountValue\":") + valorJsonPix(valor)
                       + QStringLiteral(",\"description\":") + textoJson(referencia) + QStringLiteral("}}");
    return json.toUtf8();
}

QString enderecoDashboard(const data::TConfigNumarixConta& conta, const QDate& hoje)
{
    // The same day is both start and end, so the dashboard opens on today's instant PIX charges.
    const QString data = hoje.toString(QStringLiteral("dd/MM/yyyy"));
    const QString json = QStringLiteral("{\"email\":") + textoJson(conta.username) + QStringLiteral(",\"senha\":")
                       + textoJson(conta.password)
                       + QStringLiteral(",\"redirect\":\"cobranca-pix\",\"redirect_idpk\":0,\"redirect_options\":"
                                        "{\"tipo_pix\":\"instantaneo\",\"data_inicio\":")
                       + textoJson(data) + QStringLiteral(",\"data_fim\":") + textoJson(data) + QStringLiteral("}}");
    // The login JSON is encoded as UTF-8, then base64, and placed between single quotes after
    // "encode=".
    return conta.base_url + QStringLiteral("/#/auth/login?encode='")
         + QString::fromLatin1(json.toUtf8().toBase64()) + QStringLiteral("'");
}

QString decodificarResultado(const QByteArray& bruto)
{
    // A stateless decoder over the whole buffer. hasError afterwards tells whether any byte
    // sequence was invalid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString t = utf8.decode(bruto);
    if (!utf8.hasError())
        return t;
    // Fallback: one character per byte. Bytes 0x80..0x9F go through the table and every other byte
    // keeps its own code point.
    QString s;
    s.reserve(bruto.size());
    for (const char c : bruto) {
        const auto b = static_cast<unsigned char>(c);
        s.append(b >= 0x80 && b < 0xA0 ? QChar(Cp1252[b - 0x80]) : QChar(b));
    }
    return s;
}

std::optional<ResultadoPix> lerResultadoPix(const QByteArray& bruto)
{
    QString t = decodificarResultado(bruto);
    // Line breaks are removed before parsing, so a raw line break inside a string value, which
    // JSON does not allow, does not fail the parse.
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(t.toUtf8(), &erro);
    // Also nullopt when the top level is an array or a scalar rather than an object.
    if (erro.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    ResultadoPix r;
    // Trimmed and lower-cased, so "Sucesso " still satisfies sucesso().
    r.status = o.value(QStringLiteral("status")).toString().trimmed().toLower();
    r.mensagem = o.value(QStringLiteral("mensagem")).toString();
    // A missing "pix" member gives an empty object, which leaves every field below empty or zero.
    const QJsonObject p = o.value(QStringLiteral("pix")).toObject();
    // Read through a double, so a missing or text id gives 0.
    r.pix.fmpIdpk = qint64(p.value(QStringLiteral("fmp_idpk")).toDouble());
    r.pix.status = texto(p, "fmp_status");
    r.pix.pagadorNome = texto(p, "fmp_pagador_nome");
    r.pix.pagadorBanco = texto(p, "fmp_pagador_banco");
    r.pix.pagadorConta = texto(p, "fmp_pagador_conta");
    r.pix.pagamentoData = texto(p, "fmp_pagamento_data");
    r.pix.pagadorAgencia = texto(p, "fmp_pagador_agencia");
    r.pix.pagadorDocumento = texto(p, "fmp_pagador_documento");
    r.pix.pagadorContaTipo = texto(p, "fmp_pagador_conta_tipo");
    const QJsonValue valor = p.value(QStringLiteral("fmp_cobranca_valor_recebido"));
    // A string amount leaves valorValido false and valorRecebido at its default.
    if (valor.isDouble()) {
        // The number as written in the file, not the double it became: "12.34" stays 12.34.
        static const QRegularExpression numero(
            QStringLiteral("\"fmp_cobranca_valor_recebido\"\\s*:\\s*(-?[0-9]+(?:\\.[0-9]+)?(?:[eE][-+]?[0-9]+)?)"));
        const auto m = numero.match(t);
        std::optional<Decimal> exato = m.hasMatch() ? Decimal::parse(m.captured(1)) : std::nullopt;
        // Falls back to converting the double only when the digits cannot be matched or parsed.
        r.pix.valorRecebido = exato ? *exato : Decimal::fromDouble(valor.toDouble());
        r.pix.valorValido = true;
    }
    r.pix.transacaoId = texto(p, "fmp_pagamento_transacao_id");
    r.pix.endToEndId = texto(p, "fmp_pagamento_endtoend_id");
    // The program's echo of the description sent in the charge request.
    r.pix.referencia = texto(p, "descricao");
    return r;
}

} // namespace valdoria::payments
