/*
 * Maps the sale origin kinds to server tables and keeps the origin of an open coupon in the local
 * table VENDA_ORIGEM_TEMP. gravarOrigem writes one row per COD_CUPOM, lerOrigem reads it back
 * trimmed, and apagarOrigem empties the table. The writers return the driver's error text, with
 * empty text on success. lerOrigem returns no value on any failure.
 */
#include "origemvenda.h"

#include "data/consulta.h"
#include "data/database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::backoffice {

QString OrigemVenda::tabela() const
{
    if (tipo == PreVenda)
        return QStringLiteral("C000074");
    if (tipo == Mesa)
        return QStringLiteral("R000001");
    if (tipo == OrdemServico)
        return QStringLiteral("C000051");
    // An unknown or empty tipo gives an empty table name.
    return {};
}

QString gravarOrigem(data::Database& local, const QString& cupom, const OrigemVenda& o)
{
    QSqlQuery q(local.handle());
    // "matching (COD_CUPOM)" makes a second save for the same coupon replace its row instead of
    // adding one.
    q.prepare(QStringLiteral("update or insert into VENDA_ORIGEM_TEMP (COD_CUPOM, TIPO, CHAVE, REFERENCIA, COD_CLIENTE, "
                             "COD_VENDEDOR, DESCONTO, ACRESCIMO, ITENS) values (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                             "matching (COD_CUPOM)"));
    // Texts are cut to 30, 6 and 4000 characters, so a long item list loses its last keys. Items
    // are joined with ';', which lerOrigem splits on.
    for (const QVariant& v : QVariantList{cupom, o.tipo, o.chave, o.referencia.left(30), o.cliente.left(6),
                                          o.vendedor.left(6), o.desconto.toString(4), o.acrescimo.toString(4),
                                          o.itens.join(QLatin1Char(';')).left(4000)})
        q.addBindValue(v);
    if (!q.exec())
        return q.lastError().text().trimmed();
    return {};
}

std::optional<OrigemVenda> lerOrigem(data::Database& local, const QString& cupom)
{
    QSqlQuery q(local.handle());
    q.prepare(QStringLiteral("select TIPO, CHAVE, REFERENCIA, COD_CLIENTE, COD_VENDEDOR, DESCONTO, ACRESCIMO, ITENS "
                             "from VENDA_ORIGEM_TEMP where COD_CUPOM = ?"));
    q.addBindValue(cupom);
    // A failed query and a missing row both give no value, so the caller cannot tell them apart.
    if (!q.exec() || !q.next())
        return std::nullopt;
    auto t = [&](int i) { return q.value(i).toString().trimmed(); };
    OrigemVenda o;
    o.tipo = t(0);
    o.chave = t(1);
    o.referencia = t(2);
    o.cliente = t(3);
    o.vendedor = t(4);
    o.desconto = data::decimalDe(q.value(5));
    o.acrescimo = data::decimalDe(q.value(6));
    // SkipEmptyParts makes an empty ITENS read as an empty list rather than one empty key.
    o.itens = t(7).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return o;
}

QString apagarOrigem(data::Database& local)
{
    QSqlQuery q(local.handle());
    // Every row of the table is deleted, whatever its coupon.
    if (!q.exec(QStringLiteral("delete from VENDA_ORIGEM_TEMP")))
        return q.lastError().text().trimmed();
    return {};
}

} // namespace valdoria::backoffice
