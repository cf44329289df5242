/*
 * Reads the NFC-e settings from the INI into a ConfiguracaoNFCe, with each key falling back to the
 * default the struct declares, and normalises the CSC id to six digits.
 */
#include "configuracaonfce.h"

#include "platform/inifile.h"

namespace valdoria::data {

QString ConfiguracaoNFCe::formatarTokenID(const QString& valor)
{
    bool ok = false;
    // Surrounding spaces are ignored: " 7 " becomes "000007" and "42" becomes "000042".
    const qlonglong n = valor.trimmed().toLongLong(&ok);
    // Text that is not a whole number, "0" or a negative value gives "000001".
    if (!ok || n <= 0)
        return QStringLiteral("000001");
    // Longer numbers are kept whole: "1234567" stays "1234567".
    return QString::number(n).rightJustified(6, QLatin1Char('0'));
}

ConfiguracaoNFCe ConfiguracaoNFCe::ler(const IniFile& ini)
{
    ConfiguracaoNFCe c;
    c.NumSerie = ini.readString(QStringLiteral("Certificado"), QStringLiteral("NumSerie"));
    c.Senha = ini.readString(QStringLiteral("Certificado"), QStringLiteral("Senha"));
    // The certificate password may also come from the environment, so that it need not sit in
    // the settings file.
    if (const QString env = qEnvironmentVariable("VALDORIA_CERT_SENHA"); !env.isEmpty())
        c.Senha = env;
    // Read from the file first; a non-empty VALDORIA_CERT_SENHA set just above has already
    // replaced Senha.
    c.SSL = ini.readInteger(QStringLiteral("Certificado"), QStringLiteral("SSL"), 0);
    c.FormaEmissao = ini.readInteger(QStringLiteral("Geral"), QStringLiteral("FormaEmissao"), 0);
    // Salvar defaults to true, unlike the other flags.
    c.Salvar = ini.readBool(QStringLiteral("Geral"), QStringLiteral("Salvar"), true);
    c.PathSalvar = ini.readString(QStringLiteral("Geral"), QStringLiteral("PathSalvar"));
    c.Token = ini.readString(QStringLiteral("Geral"), QStringLiteral("Token"));
    // The default "1" also goes through formatarTokenID, so a missing key yields "000001".
    c.TokenID = formatarTokenID(ini.readString(QStringLiteral("Geral"), QStringLiteral("TokenID"), QStringLiteral("1")));
    c.Impressora = ini.readString(QStringLiteral("Geral"), QStringLiteral("Impressora"), QStringLiteral("PADRÃO"));
    c.DANFE = ini.readInteger(QStringLiteral("Geral"), QStringLiteral("DANFE"), 0);
    c.LogoMarca = ini.readString(QStringLiteral("Geral"), QStringLiteral("LogoMarca"));
    c.PingInternet = ini.readString(QStringLiteral("Geral"), QStringLiteral("PingInternet"));
    c.UF = ini.readString(QStringLiteral("WebService"), QStringLiteral("UF"), QStringLiteral("RS"));
    // A missing Ambiente means 1.
    c.Ambiente = ini.readInteger(QStringLiteral("WebService"), QStringLiteral("Ambiente"), 1);
    c.Visualizar = ini.readBool(QStringLiteral("WebService"), QStringLiteral("Visualizar"), false);
    c.ProxyHost = ini.readString(QStringLiteral("Proxy"), QStringLiteral("Host"));
    c.ProxyPorta = ini.readString(QStringLiteral("Proxy"), QStringLiteral("Porta"));
    c.ProxyUser = ini.readString(QStringLiteral("Proxy"), QStringLiteral("User"));
    c.ProxyPass = ini.readString(QStringLiteral("Proxy"), QStringLiteral("Pass"));
    return c;
}

} // namespace valdoria::data
