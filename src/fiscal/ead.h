#pragma once

#include <QByteArray>
#include <QString>

namespace valdoria {
class IniFile;
class Prompts;
}

namespace valdoria::fiscal {

// MD5 of the file's bytes; empty when the file cannot be read.
QByteArray md5Arquivo(const QString& arquivo);

// The PEM file of the signing key named in the settings ([Geral] ChaveEAD); empty when not set.
QString caminhoChaveEAD(const IniFile& ini);

// Signs a text file: its line ends become CR LF, then the line "EAD" + 256 upper-case hexadecimal
// digits is appended: the raw RSA private-key operation (1024-bit key) on a 128-byte block made of
// the byte 16, the file's MD5 and zeros. The key is read straight from its PEM file.
// Returns an empty text on success, the reason otherwise.
QString assinarArquivoEAD(const QString& arquivo, const QString& arquivoChave);

// The same, asking the operator whether to try again after a failure. True when signed.
bool assinarArquivoEAD(const QString& arquivo, const QString& arquivoChave, Prompts& prompts);

} // namespace valdoria::fiscal
