#pragma once

#include "platform/decimal.h"

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace valdoria {
class Prompts;
}

namespace valdoria::data {

class Database;

// A named query on one connection, like the query components of the data module: the name
// appears in the error messages of abrirTabela and executarSQL.
class Consulta {
public:
    Consulta(Database& db, QString nome);

    const QString& nome() const { return nome_; }
    Database& banco() { return db_; }
    QSqlQuery& query() { return query_; }

    bool aberta() const { return query_.isActive() && query_.isSelect(); }
    void fechar() { query_.finish(); query_.clear(); }
    bool proximo() { return query_.next(); }
    QVariant valor(const QString& coluna) const { return query_.value(coluna); }
    QVariant valor(int coluna) const { return query_.value(coluna); }

private:
    Database& db_;
    QString nome_;
    QSqlQuery query_;
};

// Closes the query, gives it the SQL text and opens it. The text keeps its shape; every outside
// value travels in `parametros` (positional "?" markers), never pasted into the text. On failure
// shows the error with the component's name and the SQL, leaves the query closed, returns false.
bool abrirTabela(Consulta& consulta, const QString& sql, const QVariantList& parametros,
                 Prompts& prompts);
inline bool abrirTabela(Consulta& consulta, const QString& sql, Prompts& prompts)
{
    return abrirTabela(consulta, sql, {}, prompts);
}

// Executes a statement. Outside a transaction scope it commits at once; inside one it becomes
// part of that transaction. On failure shows the error and returns false.
bool executarSQL(Consulta& consulta, const QString& sql, const QVariantList& parametros,
                 Prompts& prompts);

// Prepares `sql`, binds `parametros` in order and executes it, without any prompt: false on
// failure, with the driver's message in `erro` when given. The workhorse of the logic classes.
bool executar(QSqlQuery& q, const QString& sql, const QVariantList& parametros, QString* erro = nullptr);

// executarSQL on a temporary query of the local connection.
bool executarSQLLocal(Database& local, const QString& sql, const QVariantList& parametros,
                      Prompts& prompts);

// An amount read from a NUMERIC column. The driver hands exact text for most values but may pass
// through a double on the way (2.675000000000003); six decimals absorb that.
Decimal decimalDe(const QVariant& valor);

} // namespace valdoria::data
