/*
 * Reads the database login from the [Banco] section and builds the data module's settings from the
 * INI file at construction; connections stay closed until opened elsewhere.
 */
#include "modulo.h"

#include "platform/inifile.h"

namespace valdoria::data {

ConfiguracaoBanco ConfiguracaoBanco::ler(const IniFile& ini)
{
    ConfiguracaoBanco b;
    const QString secao = QStringLiteral("Banco");
    b.local = ini.readString(secao, QStringLiteral("local"));
    b.host = ini.readString(secao, QStringLiteral("host"));
    b.servidor = ini.readString(secao, QStringLiteral("servidor"));
    b.usuario = ini.readString(secao, QStringLiteral("usuario"), QStringLiteral("SYSDBA"));
    b.senha = ini.readString(secao, QStringLiteral("senha"));
    // The environment variable replaces the INI password whenever it is non-empty.
    if (const QString env = qEnvironmentVariable("VALDORIA_DB_SENHA"); !env.isEmpty())
        b.senha = env;
    return b;
}

ConnectionSettings ConfiguracaoBanco::conexaoServidor() const
{
    if (host.trimmed().isEmpty())
        return {servidor, usuario, senha};
    // A host such as "srv/3051" and a path "/db/x.fdb" give "srv/3051:/db/x.fdb", the client's
    // remote form.
    return {host.trimmed() + QLatin1Char(':') + servidor, usuario, senha};
}

TfrmModulo::TfrmModulo(const IniFile& ini)
    : banco_(ConfiguracaoBanco::ler(ini)), nfce_(ConfiguracaoNFCe::ler(ini))
{
}

} // namespace valdoria::data
