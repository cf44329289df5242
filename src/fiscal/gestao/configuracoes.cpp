/*
 * Reads and writes the management screen's settings fields in the settings file. lerConfiguracoes
 * builds a fixed table of section, key and label and fills in the stored value of each plain
 * field, while secrets start empty. gravarConfiguracoes writes the fields back and saves the file
 * once at the end, skipping a secret that was left empty so the stored value stays.
 */
#include "configuracoes.h"

#include "platform/inifile.h"

namespace valdoria::fiscal::gestao {

std::vector<CampoConfiguracao> lerConfiguracoes(const IniFile& ini)
{
    // The table order is the order the fields are shown in; a fourth initializer of true marks the
    // field as a secret.
    std::vector<CampoConfiguracao> campos = {
        {QStringLiteral("Certificado"), QStringLiteral("NumSerie"), QStringLiteral("Certificado (arquivo A1)")},
        {QStringLiteral("Certificado"), QStringLiteral("Senha"), QStringLiteral("Senha do certificado"), true},
        {QStringLiteral("Geral"), QStringLiteral("Token"), QStringLiteral("Token NFC-e"), true},
        {QStringLiteral("Geral"), QStringLiteral("TokenID"), QStringLiteral("ID Token")},
        {QStringLiteral("Geral"), QStringLiteral("LogoMarca"), QStringLiteral("Logomarca")},
        {QStringLiteral("Geral"), QStringLiteral("PathSalvar"), QStringLiteral("Pasta dos arquivos XML")},
        {QStringLiteral("Geral"), QStringLiteral("DANFE"), QStringLiteral("Tipo do DANFE")},
        {QStringLiteral("Geral"), QStringLiteral("FormaEmissao"), QStringLiteral("Forma de emissão")},
        {QStringLiteral("WebService"), QStringLiteral("UF"), QStringLiteral("UF do WebService")},
        {QStringLiteral("WebService"), QStringLiteral("Ambiente"), QStringLiteral("Ambiente (1 produção, 2 homologação)")},
        {QStringLiteral("Proxy"), QStringLiteral("Host"), QStringLiteral("Proxy: servidor")},
        {QStringLiteral("Proxy"), QStringLiteral("Porta"), QStringLiteral("Proxy: porta")},
        {QStringLiteral("Proxy"), QStringLiteral("User"), QStringLiteral("Proxy: usuário")},
        {QStringLiteral("Proxy"), QStringLiteral("Pass"), QStringLiteral("Proxy: senha"), true},
        {QStringLiteral("Email"), QStringLiteral("Host"), QStringLiteral("E-mail: servidor SMTP")},
        {QStringLiteral("Email"), QStringLiteral("Port"), QStringLiteral("E-mail: porta")},
        {QStringLiteral("Email"), QStringLiteral("User"), QStringLiteral("E-mail: usuário")},
        {QStringLiteral("Email"), QStringLiteral("Pass"), QStringLiteral("E-mail: senha"), true},
        {QStringLiteral("Email"), QStringLiteral("Assunto"), QStringLiteral("E-mail: assunto")},
    };
    // Secrets are never read, so their stored value never reaches the screen.
    for (CampoConfiguracao& c : campos)
        if (!c.segredo)
            c.valor = ini.readString(c.secao, c.chave);
    return campos;
}

QString gravarConfiguracoes(IniFile& ini, const std::vector<CampoConfiguracao>& campos)
{
    for (const CampoConfiguracao& c : campos) {
        if (c.segredo && c.valor.isEmpty())
            continue;   // untouched: the stored secret stays
        // Plain values are trimmed, while a secret is written exactly as typed.
        ini.writeString(c.secao, c.chave, c.segredo ? c.valor : c.valor.trimmed());
    }
    QString erro;
    // The file is saved once, after every field has been written; when the save gives no reason, a
    // message naming the file's path is returned instead.
    if (!ini.save(&erro))
        return erro.isEmpty() ? QStringLiteral("Não foi possível gravar ") + ini.path() : erro;
    return {};
}

} // namespace valdoria::fiscal::gestao
