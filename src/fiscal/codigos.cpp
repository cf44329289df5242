/*
 * Builds the fixed-width codes that key coupons, their items and control-coupon rows, and hands
 * out the next control number. Each code is a 23-character prefix of document kind (20) and
 * register (3), followed by the number and sequence, then passed through ajustarCodigo, which puts
 * the CNPJ and series in place of 16 leading zeros.
 */
#include "codigos.h"

#include "data/database.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fiscal {

namespace {

QString prefixo(const OrigemCodigo& o)
{
    // Always 23 characters when both values fit their widths, which is why control numbers start
    // at position 24.
    return zerosEsquerda(o.especie, 20) + zerosEsquerda(o.caixa, 3);
}

} // namespace

QString ajustarCodigo(const QString& codigo, const OrigemCodigo& origem)
{
    static const QString zeros(16, QLatin1Char('0'));
    // Codes whose first 16 characters are not all zeros are returned unchanged.
    if (!codigo.startsWith(zeros))
        return codigo;
    // The first 16 characters are replaced by 14 of CNPJ and 2 of series, so the length stays the
    // same.
    return zerosEsquerda(origem.cnpj, 14) + zerosEsquerda(origem.serie, 2) + codigo.mid(16);
}

QString codigoCupom(const OrigemCodigo& origem, const QString& numeroCupom)
{
    return ajustarCodigo(prefixo(origem) + zerosEsquerda(numeroCupom, 12), origem);
}

QString codigoCupomItem(const OrigemCodigo& origem, const QString& numeroCupom, int sequencia)
{
    return ajustarCodigo(prefixo(origem) + zerosEsquerda(numeroCupom, 12)
                             + zerosEsquerda(QString::number(sequencia), 3),
                         origem);
}

QString codigoNaoFiscalItem(const OrigemCodigo& origem, const QString& numeroCupom, int sequencia)
{
    return ajustarCodigo(prefixo(origem) + zerosEsquerda(numeroCupom, 11) + QLatin1Char('N')
                             + zerosEsquerda(QString::number(sequencia), 3),
                         origem);
}

std::optional<QString> proximoCodigoNaoFiscal(data::Database& db, const OrigemCodigo& origem,
                                              Prompts& prompts)
{
    // Control numbers sit after CNPJ, series, kind and register (23 characters); rows of the
    // control coupons' items end in "N" and are not control numbers.
    QSqlQuery q(db.handle());
    // Rows with an empty number part are skipped as well, so the integer cast does not meet blank
    // text.
    if (!q.exec(QStringLiteral(
            "SELECT max(CAST(substring(codigo FROM 24 FOR 12) AS integer)) FROM NAO_FISCAL "
            "WHERE codigo NOT LIKE '%N' and substring(codigo FROM 24 FOR 12) <> ''"))) {
        prompts.message(QStringLiteral("[getCodigoNaoFiscal]\r\n") + q.lastError().text(),
                        QStringLiteral("Erro"), PromptIcon::Error);
        return std::nullopt;
    }
    // With no rows the maximum is NULL and numbering starts at 1; a highest number of 41 gives 42,
    // padded to 12.
    qint64 proximo = 1;
    if (q.next() && !q.value(0).isNull())
        proximo = q.value(0).toLongLong() + 1;
    return ajustarCodigo(prefixo(origem) + zerosEsquerda(QString::number(proximo), 12), origem);
}

std::vector<Aliquota> tabelaAliquotasPadrao()
{
    std::vector<Aliquota> tabela;
    const QStringList taxas{QStringLiteral("0017"), QStringLiteral("0007"), QStringLiteral("0012"),
                            QStringLiteral("0025"), QStringLiteral("0000")};
    // For i = 0 the code is "01T0017" and the rate is 17 / 100 = 0.17.
    for (int i = 0; i < taxas.size(); ++i)
        tabela.push_back({zerosEsquerda(QString::number(i + 1), 2) + QLatin1Char('T') + taxas.at(i),
                          Decimal::fromInt(taxas.at(i).toInt()) / Decimal::fromInt(100)});
    return tabela;
}

} // namespace valdoria::fiscal
