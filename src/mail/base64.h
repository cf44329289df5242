#pragma once

#include "platform/resultado.h"

#include <QByteArray>
#include <QString>

namespace valdoria::mail {

// Standard Base64 (RFC 2045 alphabet, "=" padding, no line breaks), done in memory: what is
// encoded may be a secret and never touches the disk on the way.
QByteArray textoParaBase64(const QByteArray& texto);
// The file's bytes in Base64; an unreadable or missing file is a failure, never an empty text.
Resultado<QByteArray> arquivoParaBase64(const QString& caminho);
// The file's content as text (UTF-8); empty when the file does not exist.
QString arquivoParaTexto(const QString& caminho);

} // namespace valdoria::mail
