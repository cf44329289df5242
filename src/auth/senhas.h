#pragma once

#include <QString>

namespace valdoria::auth {

// Operator and supervisor passwords are kept as salted PBKDF2-SHA256 hashes:
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>". Rows still holding a plain password
// (written by older back-office versions) are accepted once and then replaced by their hash.
QString gerarHashSenha(const QString& senha);

enum class ConferenciaSenha { Recusada, Aceita, AceitaLegada };

// Compares in constant time; AceitaLegada means the stored text was a plain password that matched.
ConferenciaSenha conferirSenha(const QString& armazenada, const QString& digitada);

} // namespace valdoria::auth
