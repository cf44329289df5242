/*
 * Runs SQL for the data layer. Consulta wraps a named QSqlQuery; abrirTabela and executarSQL reset
 * and reuse it and report failures through Prompts, while executar leaves any prompting to its
 * caller.
 */
#include "consulta.h"

#include "database.h"
#include "platform/prompts.h"

#include <QSqlError>

namespace valdoria::data {

Consulta::Consulta(Database& db, QString nome)
    : db_(db), nome_(std::move(nome)), query_(db.handle())
{
    // NUMERIC columns come back as exact text, so amounts reach Decimal without binary rounding.
    query_.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

namespace {

bool preparar(QSqlQuery& q, const QString& sql, const QVariantList& parametros)
{
    // finish and clear drop any earlier result and prepared text, so a Consulta can be reopened
    // with new SQL.
    q.finish();
    q.clear();
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    return true;
}

} // namespace

Decimal decimalDe(const QVariant& valor)
{
    // A NULL column reads as a default Decimal.
    if (valor.isNull())
        return {};
    // Only a value that already arrived as a double goes through fromDouble; text is parsed
    // exactly, and text that does not parse gives a default Decimal.
    if (valor.typeId() == QMetaType::Double || valor.typeId() == QMetaType::Float)
        return Decimal::fromDouble(valor.toDouble());
    return Decimal::parse(valor.toString()).value_or(Decimal());
}

bool abrirTabela(Consulta& consulta, const QString& sql, const QVariantList& parametros,
                 Prompts& prompts)
{
    QSqlQuery& q = consulta.query();
    if (preparar(q, sql, parametros) && q.exec())
        return true;
    // The text is taken before fechar(), which clears the query.
    const QString erro = q.lastError().text().trimmed();
    consulta.fechar();
    prompts.message(QStringLiteral("[EFunções.abrirTabela]\r\n\r\nOcorreu um erro ao abrir a tabela.\r\nComponente: ")
                        + consulta.nome() + QStringLiteral("\r\n") + QStringLiteral("SQL: ") + sql
                        + QStringLiteral("\r\n") + erro,
                    QStringLiteral("Erro"), PromptIcon::Error);
    return false;
}

bool executar(QSqlQuery& q, const QString& sql, const QVariantList& parametros, QString* erro)
{
    // Unlike preparar, the query is not cleared first; callers that reuse it call finish()
    // themselves.
    if (q.prepare(sql)) {
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        if (q.exec())
            return true;
    }
    // erro is optional; without it, false is the only report of the failure.
    if (erro)
        *erro = q.lastError().text().trimmed();
    return false;
}

bool executarSQL(Consulta& consulta, const QString& sql, const QVariantList& parametros,
                 Prompts& prompts)
{
    QSqlQuery& q = consulta.query();
    if (preparar(q, sql, parametros) && q.exec())
        return true;
    const QString erro = q.lastError().text().trimmed();
    consulta.fechar();
    prompts.message(QStringLiteral("Ocorreu um erro ao executar a sql\r\nComponente: ") + consulta.nome()
                        + QStringLiteral("\r\n") + QStringLiteral("SQL: ") + sql + QStringLiteral("\r\n") + erro,
                    QStringLiteral("Erro"), PromptIcon::Error);
    return false;
}

bool executarSQLLocal(Database& local, const QString& sql, const QVariantList& parametros,
                      Prompts& prompts)
{
    // The temporary query ends with this call, so no result set outlives it.
    Consulta temporaria(local, QStringLiteral("qrTemp"));
    return executarSQL(temporaria, sql, parametros, prompts);
}

} // namespace valdoria::data
