/*
 * Estimates the tax share of an amount from the IBPT table, looked up by the product's NCM read
 * from ESTOQUE.
 */
#include "tributoaproximado.h"

#include "database.h"

#include <QSqlQuery>

namespace valdoria::data {

Decimal TributoAproximado::calcular(Esfera esfera, const QString& codigoProduto, Decimal valor) const
{
    // Every sphere other than Estadual and Nacional reads ALIQMUNICIPAL.
    const QString coluna = esfera == Esfera::Estadual   ? QStringLiteral("ALIQESTADUAL")
                           : esfera == Esfera::Nacional ? QStringLiteral("ALIQNAC")
                                                        : QStringLiteral("ALIQMUNICIPAL");
    QSqlQuery produto(db_.handle());
    produto.prepare(QStringLiteral("select CODIGO, NCM from ESTOQUE where codigo = ?"));
    produto.addBindValue(codigoProduto);
    if (!produto.exec() || !produto.next())
        return {};
    // Leading zeros vanish the way the IBPT table keeps its codes.
    bool ok = false;
    // Dots are dropped before the number is read, so "0101.21.00" becomes 1012100 and is looked up
    // as "1012100"; a blank or non-numeric NCM gives 0.
    const qlonglong numero = produto.value(1).toString().remove(QLatin1Char('.')).trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    const QString ncm = QString::number(numero);

    auto taxa = [&](const QString& sql, const QString& chave) -> std::optional<Decimal> {
        QSqlQuery q(db_.handle());
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        q.prepare(sql.arg(coluna));
        q.addBindValue(chave);
        if (!q.exec() || !q.next())
            return std::nullopt;
        const Decimal t = Decimal::parse(q.value(0).toString()).value_or(Decimal());
        // A found row with a negative or unreadable rate yields 0, and because a value was found,
        // the prefix search below is not tried.
        return t > Decimal() ? t : Decimal();
    };
    auto rate = taxa(QStringLiteral("select %1 from IBPT where CODIGO = ?"), ncm);
    if (!rate)
        rate = taxa(QStringLiteral("select first 1 %1 from IBPT where CODIGO starting with ?"), ncm.left(4));
    if (!rate)
        return {};
    // An amount of 50 at a rate of 13.45 gives 50 × 13.45 / 100 = 6.725.
    return valor * *rate / Decimal::fromInt(100);
}

} // namespace valdoria::data
