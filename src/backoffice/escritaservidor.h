#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>

namespace valdoria::data {
class Database;
}

namespace valdoria::backoffice {

// What went wrong with a server statement. A conflict (another checkout changed or locks the row)
// may pass if tried again; a duplicate (a key somebody else already holds) will not.
enum class Falha { Nenhuma, Conflito, Duplicado, Outra };

Falha classificar(const QString& textoErro);

struct ResultadoEscrita {
    Falha falha = Falha::Nenhuma;
    QString erro;
    int linhas = 0;   // rows the last statement touched

    bool ok() const { return falha == Falha::Nenhuma; }
    static ResultadoEscrita falhou(Falha f, QString e) { return {f, std::move(e), 0}; }
};

// Statements inside one server transaction; each returns how it went. Values are always bound.
class PassoServidor {
public:
    explicit PassoServidor(data::Database& db) : db_(db) {}
    ResultadoEscrita executar(const QString& sql, const QVariantList& parametros = {});
    // A select; the query is positioned before its first row. Empty erro on success.
    QSqlQuery consultar(const QString& sql, const QVariantList& parametros, QString* erro);

private:
    data::Database& db_;
};

// Runs a piece of work in one short transaction on the back-office server: committed when the
// work says so, rolled back otherwise (and when the commit fails). Work that met a conflict is
// run again from the start, at most `tentativas` times in all. Nothing here ever waits for the
// operator: no server transaction is held open across a prompt.
class EscritaServidor {
public:
    explicit EscritaServidor(data::Database& servidor) : db_(servidor) {}

    ResultadoEscrita transacao(const std::function<ResultadoEscrita(PassoServidor&)>& trabalho, int tentativas = 3);

    data::Database& banco() { return db_; }

private:
    data::Database& db_;
};

} // namespace valdoria::backoffice
