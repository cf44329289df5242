/*
 * Encodes bytes or a whole file's content as Base64, and reads a file as UTF-8 text. On failure
 * arquivoParaBase64 returns an error that carries the system's reason. arquivoParaTexto returns an
 * empty string instead, so a missing file and an empty file give the same result.
 */
#include "base64.h"

#include <QFile>

namespace valdoria::mail {

QByteArray textoParaBase64(const QByteArray& texto)
{
    return texto.toBase64();
}

Resultado<QByteArray> arquivoParaBase64(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return Resultado<QByteArray>::falha(QStringLiteral("Não foi possível ler o arquivo %1: %2")
                                                .arg(caminho, arquivo.errorString()));
    return Resultado<QByteArray>::ok(arquivo.readAll().toBase64());
}

QString arquivoParaTexto(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(arquivo.readAll());
}

} // namespace valdoria::mail
