/*
 * Builds the QR code of a consumer invoice and renders it. parametroQrCode assembles the "p"
 * parameter: version 3 sends key, version and environment, and offline adds day, total, recipient
 * document and an RSA-SHA1 signature from the certificate; version 2 ends with the CSC id and a
 * SHA-1 hash. textoQrCode puts the state's address before it, imagemQrCode paints the libqrencode
 * matrix, and gravarQrCode saves that image to a file.
 */
#include "fiscal/nfce/qrcode.h"

#include "fiscal/nfce/urls.h"
#include "platform/gravacaoarquivo.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace valdoria::fiscal::nfce {

namespace {

// "000012" becomes "12"; an id that is not a number is kept as it is, only trimmed.
QString idCscSemZeros(const QString& id)
{
    bool ok = false;
    const qlonglong n = id.trimmed().toLongLong(&ok);
    return ok ? QString::number(n) : id.trimmed();
}

} // namespace

QString parametroQrCode(const DadosQrCode& d, const CertificadoA1* certificado)
{
    const QString tpAmb = QString::number(int(d.ambiente));
    const QString dia = d.emissao.toString(QStringLiteral("dd"));
    const QString vNF = d.valorTotal.toString(2);
    const QLatin1Char sep('|');
    if (d.versao >= 3) {
        QString p = d.chave + QStringLiteral("|3|") + tpAmb;
        if (!d.contingencia)
            return p;
        const QString doc = d.cpfCnpjDestinatario;
        // 14 digits give "1", 11 give "2"; any other length leaves both type and document empty,
        // though their separators are still written.
        const QString tipo = doc.size() == 14 ? QStringLiteral("1") : doc.size() == 11 ? QStringLiteral("2") : QString();
        p += sep + dia + sep + vNF + sep + tipo + sep + (tipo.isEmpty() ? QString() : doc);
        // Without a certificate, or when signing fails, the result is empty, and textoQrCode then
        // returns empty too.
        if (!certificado)
            return {};
        const QByteArray assinatura = certificado->assinarSha1(p.toUtf8());
        if (assinatura.isEmpty())
            return {};
        return p + sep + QString::fromLatin1(assinatura.toBase64());
    }
    QString p = d.chave + QStringLiteral("|2|") + tpAmb;
    if (d.contingencia)
        p += sep + dia + sep + vNF + sep + QString::fromLatin1(d.digestValue.toLatin1().toHex());
    p += sep + idCscSemZeros(d.idCsc);
    // The CSC follows the last field with no separator and is hashed but never sent.
    const QByteArray hash = QCryptographicHash::hash((p + d.csc.trimmed()).toUtf8(), QCryptographicHash::Sha1);
    return p + sep + QString::fromLatin1(hash.toHex().toUpper());
}

QString textoQrCode(const QString& uf, const DadosQrCode& dados, const CertificadoA1* certificado)
{
    const QString p = parametroQrCode(dados, certificado);
    if (p.isEmpty())
        return {};
    return urlQrCode(uf, dados.ambiente) + QStringLiteral("?p=") + p;
}

QImage imagemQrCode(const QString& texto)
{
    const QByteArray dados = texto.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeString8bit(dados.constData(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!qr)
        return {};
    constexpr int modulo = 20;
    constexpr int margem = 4;
    const int lado = qr->width;
    // A version 1 symbol (21 modules) gives (2×4 + 21) × 20 = 580 pixels a side.
    QImage imagem(margem * 2 * modulo + lado * modulo, margem * 2 * modulo + lado * modulo,
                  QImage::Format_RGB32);
    imagem.fill(Qt::white);
    QPainter p(&imagem);
    for (int y = 0; y < lado; ++y)
        for (int x = 0; x < lado; ++x)
            if (qr->data[y * lado + x] & 1)
                p.fillRect((margem + x) * modulo, (margem + y) * modulo, modulo, modulo, Qt::black);
    p.end();
    return imagem;
}

bool gravarQrCode(const QString& texto, const QString& arquivo)
{
    const QImage imagem = imagemQrCode(texto);
    // Encoded in memory, in the format the extension names, then written whole.
    const QByteArray formato = QFileInfo(arquivo).suffix().toLower().toLatin1();
    QByteArray dados;
    QBuffer saida(&dados);
    // Success needs an image, an extension Qt can encode, and gravarArquivo returning an empty
    // message.
    return !imagem.isNull() && !formato.isEmpty() && saida.open(QIODevice::WriteOnly)
        && imagem.save(&saida, formato.constData()) && gravarArquivo(arquivo, dados).isEmpty();
}

} // namespace valdoria::fiscal::nfce
