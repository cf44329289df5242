#pragma once

#include <QString>

namespace valdoria {
class IniFile;
}

namespace valdoria::data {

// NFC-e settings of "ValdoriaPDV.ini" (sections Certificado, Geral, WebService, Proxy).
struct ConfiguracaoNFCe {
    QString NumSerie;          // [Certificado] certificate (serial number or PKCS#12 file)
    QString Senha;             // [Certificado] certificate password
    int SSL = 0;
    int FormaEmissao = 0;      // [Geral]
    bool Salvar = true;
    QString PathSalvar;
    QString Token;             // CSC
    QString TokenID;           // CSC id, six digits
    QString Impressora = QStringLiteral("PADRÃO");
    int DANFE = 0;
    QString LogoMarca;
    QString PingInternet;
    QString UF = QStringLiteral("RS");   // [WebService]
    int Ambiente = 1;          // 1 production, 2 homologation
    bool Visualizar = false;
    QString ProxyHost, ProxyPorta, ProxyUser, ProxyPass;

    // Fixed settings of the documents.
    static constexpr const char* FormatoAlerta = "[ %TAGNIVEL%%TAG% ]   %DESCRICAO% - %MSG%";

    static ConfiguracaoNFCe ler(const IniFile& ini);
    // Six digits with leading zeros; empty, non-numeric or all zeros become "000001".
    static QString formatarTokenID(const QString& valor);
};

} // namespace valdoria::data
