#pragma once

#include "aliquotas.h"
#include "configuracaonfce.h"
#include "database.h"
#include "procedimentos.h"

#include <QString>

namespace valdoria {
class IniFile;
}

namespace valdoria::data {

// Database login and paths of [Banco] in "ValdoriaPDV.ini". The administrator password is an
// installation setting ([Banco] senha, or VALDORIA_DB_SENHA in the environment, which wins);
// the embedded engine does not need one.
struct ConfiguracaoBanco {
    QString local;      // [Banco] local
    QString host;       // [Banco] host: server, optionally "/port"
    QString servidor;   // [Banco] servidor: database path on the server
    QString usuario = QStringLiteral("SYSDBA");
    QString senha;

    static ConfiguracaoBanco ler(const IniFile& ini);
    ConnectionSettings conexaoLocal() const { return {local, usuario, senha}; }
    // With an empty host the back-office file is opened in-process like the local one.
    ConnectionSettings conexaoServidor() const;
};

// The data module: owns the connections of the program, the stored procedures, the NFC-e settings
// and the in-memory tax-rate table. Created with every connection closed; start-up connects them.
class TfrmModulo {
public:
    explicit TfrmModulo(const IniFile& ini);

    Database& conexao() { return conexao_; }                     // local database, all local work
    Database& Conexao_Servidor() { return conexaoServidor_; }    // back-office reads and writes
    // Second server connection with its own transactions, for the back-office code numbering.
    Database& zConexaoServidor() { return zConexaoServidor_; }

    Procedimentos procedimentos() { return Procedimentos(conexao_); }
    const ConfiguracaoNFCe& configuracaoNFCe() const { return nfce_; }
    TabelaAliquotas& tbAliquota() { return aliquotas_; }
    const ConfiguracaoBanco& banco() const { return banco_; }

private:
    ConfiguracaoBanco banco_;
    ConfiguracaoNFCe nfce_;
    TabelaAliquotas aliquotas_;
    Database conexao_{QStringLiteral("conexao")};
    Database conexaoServidor_{QStringLiteral("Conexao_Servidor")};
    Database zConexaoServidor_{QStringLiteral("zConexaoServidor")};
};

} // namespace valdoria::data
