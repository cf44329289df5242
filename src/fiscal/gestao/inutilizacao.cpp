/*
 * Checks a request to void a range of NFC-e numbers and, when it passes, sends it to the authority
 * and records the result. conferir parses the dialog's text fields and refuses any range that
 * could still belong to a document of this checkout: a recorded NFCE row, a document sent without
 * an answer, or the series' next number onward. inutilizar runs conferir first, so the same checks
 * guard every send. It then asks the authority, saves the request and answer together as a
 * procInutNFe file, and inserts an NFCE_INUTILIZACAO row only after a 102 answer that carries a
 * protocol.
 */
#include "inutilizacao.h"

#include "data/database.h"
#include "fiscal/nfce/duvidas.h"
#include "fiscal/nfce/gravacao.h"
#include "fiscal/numeracao.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fiscal::gestao {

namespace {

// Parses a field that must hold 1 to 9 digits after trimming, e.g. " 0042 " gives 42. Empty text,
// signs or other characters give nothing, and nine digits keep the value below 10^9.
std::optional<qint64> inteiro(const QString& texto)
{
    static const QRegularExpression digitos(QStringLiteral("^[0-9]{1,9}$"));
    if (!digitos.match(texto.trimmed()).hasMatch())
        return std::nullopt;
    return texto.trimmed().toLongLong();
}

// Removes a leading "<?xml ... ?>" declaration so two documents can be joined under one root. A
// declaration with no closing "?>" gives an empty array.
QByteArray semDeclaracao(QByteArray xml)
{
    xml = xml.trimmed();
    if (xml.startsWith("<?xml")) {
        const qsizetype fim = xml.indexOf("?>");
        xml = fim < 0 ? QByteArray() : xml.mid(fim + 2).trimmed();
    }
    return xml;
}

const QString CamposInvalidos = QStringLiteral("Campos inválidos.\r\rPreencha os campos corretamente e envie novamente.");

} // namespace

InutilizacaoNumeros::InutilizacaoNumeros(data::Database& local, const nfce::SefazNFCe* sefaz,
                                         const NumeracaoFiscal& numeracao, QString pastaXml, QString cnpj, QString uf,
                                         nfce::Ambiente ambiente)
    : local_(local), sefaz_(sefaz), numeracao_(numeracao), pastaXml_(std::move(pastaXml)), cnpj_(std::move(cnpj)),
      uf_(std::move(uf)), ambiente_(ambiente)
{
}

// Returns the first reason found, in this order: unparsable fields, justification length, model,
// range limits, numbers on recorded rows, documents still in doubt, then the next number of the
// current series.
QString InutilizacaoNumeros::conferir(const PedidoInutilizacao& p) const
{
    const auto ano = inteiro(p.ano), modelo = inteiro(p.modelo), serie = inteiro(p.serie);
    const auto inicial = inteiro(p.inicial), final_ = inteiro(p.final_);
    if (!ano || !modelo || !serie || !inicial || !final_)
        return CamposInvalidos;
    const QString justificativa = p.justificativa.trimmed();
    // Counted after trimming, so 15 to 255 characters pass.
    if (justificativa.size() <= 14 || justificativa.size() > 255)
        return QStringLiteral("Campo Justificativa inválido.\r\rPreencha o campo com no mínimo 15 e no máximo 255 "
                              "caracteres e envie novamente.");
    if (*modelo != 65)
        return QStringLiteral("Somente a numeração do modelo 65 (NFC-e) pode ser inutilizada neste caixa.");
    // Example: a range of 10 to 9 is refused here, while a range of 10 to 10 (a single number)
    // passes.
    if (*ano > 99 || *serie > 999 || *inicial < 1 || *final_ < *inicial)
        return QStringLiteral("Faixa de numeração inválida.");

    // Numbers this checkout has already given to a document, in any situation.
    QSqlQuery q(local_.handle());
    q.setForwardOnly(true);
    // A row matching on NUMERO alone is not enough; the series is compared in the loop below.
    q.prepare(QStringLiteral("select NUMERO, SERIE_NF from NFCE where NUMERO between ? and ? order by NUMERO"));
    // Both limits are padded to nine digits, e.g. 42 becomes "000000042", so the text comparison
    // follows numeric order for numbers stored with the same padding.
    q.addBindValue(QString::number(*inicial).rightJustified(9, QLatin1Char('0')));
    q.addBindValue(QString::number(*final_).rightJustified(9, QLatin1Char('0')));
    if (!q.exec())
        return QStringLiteral("Não foi possível conferir a faixa: ") + q.lastError().text();
    while (q.next())
        if (q.value(1).toString().trimmed().toInt() == *serie)
            return QStringLiteral("A NFC-e %1 da série %2 está registrada neste caixa: a faixa não pode ser inutilizada.")
                .arg(q.value(0).toString().trimmed().toLongLong())
                .arg(*serie);
    // A document sent without an answer may hold its number at the authority.
    for (const nfce::NotaEmDuvida& n : nfce::notasEmDuvida(pastaXml_))
        if (n.serie == *serie && n.numero.toLongLong() >= *inicial && n.numero.toLongLong() <= *final_)
            return QStringLiteral("A NFC-e %1 da série %2 ainda está em envio: a faixa não pode ser inutilizada.")
                .arg(n.numero.toLongLong())
                .arg(*serie);
    // The next number and those after it are still to be used by this checkout.
    if (numeracao_.serie() == int(*serie)) {
        // Only the series this checkout currently numbers is checked. Example: with next number
        // 120, a range ending at 120 is refused and one ending at 119 may go.
        const qint64 proximo = numeracao_.lerNumeroFiscal().toLongLong();
        if (*final_ >= proximo)
            return QStringLiteral("A faixa chega ao próximo número a ser emitido (%1): somente números já saltados "
                                  "podem ser inutilizados.")
                .arg(proximo);
    }
    return {};
}

ResultadoInutilizacao InutilizacaoNumeros::inutilizar(const PedidoInutilizacao& p, const QDate& hoje)
{
    ResultadoInutilizacao r;
    r.mensagem = conferir(p);
    if (!r.mensagem.isEmpty())
        return r;
    // Validation comes before the certificate check, so field errors are still reported when no
    // certificate is set.
    if (!sefaz_) {
        r.mensagem = QStringLiteral("Não há certificado digital configurado para falar com a SEFAZ.");
        return r;
    }
    nfce::DadosInutilizacao d;
    d.uf = uf_;
    // Only the digits of the CNPJ are sent, e.g. "12.345.678/0001-00" becomes "12345678000100".
    // The other fields passed conferir, so these conversions succeed.
    d.cnpj = QString(cnpj_).remove(QRegularExpression(QStringLiteral("[^0-9]")));
    d.ano = p.ano.trimmed().toInt();
    d.serie = p.serie.trimmed().toInt();
    d.inicial = p.inicial.trimmed().toLongLong();
    d.final_ = p.final_.trimmed().toLongLong();
    d.justificativa = p.justificativa.trimmed();
    d.ambiente = ambiente_;

    QString erro;
    const auto retorno = sefaz_->inutilizar(d, &erro);
    // Marked as sent before the answer is checked, so the caller knows the request went out even
    // when no reply came back.
    r.enviada = true;
    if (!retorno) {
        r.mensagem = QStringLiteral("A SEFAZ não respondeu ao pedido de inutilização: ") + erro
            + QStringLiteral("\r\rNada foi registrado; envie o pedido novamente.");
        return r;
    }
    r.cStat = retorno->cStat;
    r.resposta = retorno->xml;
    // Anything other than 102, or a 102 without a protocol, leaves nothing recorded.
    if (retorno->cStat != 102 || retorno->protocolo.isEmpty()) {
        r.mensagem = QStringLiteral("A numeração não foi inutilizada.\r\rRetorno: %1 - %2").arg(retorno->cStat).arg(retorno->xMotivo);
        return r;
    }

    // The request and the answer lose their own declarations so that the file holds a single
    // declaration.
    const QByteArray proc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procInutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" "
                            "versao=\"4.00\">"
        + semDeclaracao(retorno->pedido) + semDeclaracao(retorno->xml) + "</procInutNFe>";
    // Example: series 1, range 5 to 7 gives "<cnpj>-65-001-000000005-000000007-procInutNFe.xml"
    // inside the voiding folder for `hoje`.
    const QString arquivo = QDir(nfce::pastaXmlInutilizacao(pastaXml_, hoje))
                                .filePath(QStringLiteral("%1-65-%2-%3-%4-procInutNFe.xml")
                                              .arg(d.cnpj)
                                              .arg(d.serie, 3, 10, QLatin1Char('0'))
                                              .arg(d.inicial, 9, 10, QLatin1Char('0'))
                                              .arg(d.final_, 9, 10, QLatin1Char('0')));
    // Returns an empty text on success. ARQUIVO is filled only then, but the row is written either
    // way.
    const QString erroArquivo = nfce::salvarXml(arquivo, proc);

    QSqlQuery q(local_.handle());
    q.prepare(QStringLiteral("insert into NFCE_INUTILIZACAO (NFEDATA, NFENUMEROINICIAL, NFENUMEROFINAL, NFEJUSTIFICATIVA, "
                             "SERIE, MODELO, ANO, PROTOCOLO, DATAHORA, ARQUIVO) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // Justification, protocol and receipt time are cut to 255, 20 and 30 characters.
    for (const QVariant& v : QVariantList{hoje, d.inicial, d.final_, d.justificativa.left(255), d.serie,
                                          QStringLiteral("65"), d.ano, retorno->protocolo.left(20),
                                          retorno->dhRecbto.left(30), erroArquivo.isEmpty() ? arquivo : QString()})
        q.addBindValue(v);
    // Set before the insert because the authority has already voided the range. A failed insert
    // still reports the voiding, with its protocol, so the operator is not led to send it again.
    r.inutilizada = true;
    if (!q.exec()) {
        r.mensagem = QStringLiteral("A SEFAZ inutilizou a numeração (protocolo %1), mas não foi possível gravar o "
                                    "registro:\r\r")
                         .arg(retorno->protocolo)
            + q.lastError().text();
        return r;
    }
    r.mensagem = QStringLiteral("Inutilização efetuada.");
    if (!erroArquivo.isEmpty())
        r.mensagem += QStringLiteral("\r\rO arquivo XML não pôde ser gravado: ") + erroArquivo;
    return r;
}

} // namespace valdoria::fiscal::gestao
