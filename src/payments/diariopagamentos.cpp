/*
 * Reads and writes CUPOM_PAGAMENTO_TEMP, with every value passed as a bound parameter. Every
 * method goes through rodar, which leaves the error text in erro_ for ultimoErro. On failure a
 * write returns false and a read returns an empty list. Each row filter is a fixed WHERE clause
 * handed to ler, which rebuilds PagamentoDiario rows in ID order. vincularVenda reads the journal
 * rows while it updates the request tables, so it deletes them only after both updates have
 * succeeded.
 */
#include "payments/diariopagamentos.h"

#include "data/consulta.h"
#include "data/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace valdoria::payments {

namespace {

// Keeps each method to a single line of SQL and parameters. The error text always lands in the
// string given, here erro_.
bool rodar(QSqlQuery& q, const QString& sql, const QVariantList& parametros, QString& erro)
{
    return data::executar(q, sql, parametros, &erro);
}

} // namespace

// "returning ID" hands back the new key in the same statement, so p.id is filled without a second
// query. The form is cut to 50 characters and the amount is written as text with 4 decimals.
bool DiarioPagamentos::registrar(PagamentoDiario& p)
{
    QSqlQuery q(db_.handle());
    if (!rodar(q, QStringLiteral("insert into CUPOM_PAGAMENTO_TEMP (COD_CUPOM, LINHA, CANAL, REFERENCIA, ID_COBRANCA, "
                                 "FORMA, VALOR, ESTADO, DATA_HORA) values (?, ?, ?, ?, ?, ?, ?, ?, ?) returning ID"),
               {p.codCupom, p.linha, p.canal, p.referencia, p.idCobranca, p.forma.left(50), p.valor.toString(4),
                p.estado, p.dataHora},
               erro_))
        return false;
    if (q.next())
        p.id = q.value(0).toInt();
    return true;
}

bool DiarioPagamentos::marcar(int id, const QString& estado)
{
    QSqlQuery q(db_.handle());
    return rodar(q, QStringLiteral("update CUPOM_PAGAMENTO_TEMP set ESTADO = ? where ID = ?"), {estado, id}, erro_);
}

// Used when a payment is recorded, so the state and the key change in one statement and no row
// shows RECEBIDO without its key.
bool DiarioPagamentos::marcar(int id, const QString& estado, int idCobranca)
{
    QSqlQuery q(db_.handle());
    return rodar(q, QStringLiteral("update CUPOM_PAGAMENTO_TEMP set ESTADO = ?, ID_COBRANCA = ? where ID = ?"),
                 {estado, idCobranca, id}, erro_);
}

bool DiarioPagamentos::remover(int id)
{
    QSqlQuery q(db_.handle());
    return rodar(q, QStringLiteral("delete from CUPOM_PAGAMENTO_TEMP where ID = ?"), {id}, erro_);
}

bool DiarioPagamentos::removerDoCupom(const QString& codCupom)
{
    QSqlQuery q(db_.handle());
    return rodar(q, QStringLiteral("delete from CUPOM_PAGAMENTO_TEMP where COD_CUPOM = ?"), {codCupom}, erro_);
}

// Only RECEBIDO rows are linked. TEF and POS keys point into CUPOM_TEF, and PIX and POSPIX keys
// into CUPOM_NUMARIX. Both subqueries read the journal, so removerDoCupom must run last. If any
// step fails, it returns false before deleting, and the caller's transaction decides what is kept.
bool DiarioPagamentos::vincularVenda(const QString& codCupom, const QString& numeroCupom, int serie)
{
    QSqlQuery q(db_.handle());
    if (!rodar(q, QStringLiteral("update CUPOM_TEF set NUMERO_CUPOM = ?, SERIE_CUPOM = ? where ID in "
                                 "(select ID_COBRANCA from CUPOM_PAGAMENTO_TEMP where COD_CUPOM = ? and CANAL in ('TEF', 'POS') "
                                 "and ESTADO = ?)"),
               {numeroCupom, serie, codCupom, EstadoPagamento::Recebido}, erro_))
        return false;
    if (!rodar(q, QStringLiteral("update CUPOM_NUMARIX set NUMERO_CUPOM = ?, SERIE_CUPOM = ? where ID in "
                                 "(select ID_COBRANCA from CUPOM_PAGAMENTO_TEMP where COD_CUPOM = ? and CANAL in ('PIX', 'POSPIX') "
                                 "and ESTADO = ?)"),
               {numeroCupom, serie, codCupom, EstadoPagamento::Recebido}, erro_))
        return false;
    return removerDoCupom(codCupom);
}

// Filters the rows of doCupom in memory, so the order is by ID. Rows with no key (idCobranca 0)
// are skipped. If the read fails, the list is empty and erro_ holds the reason.
std::vector<int> DiarioPagamentos::cobrancasRecebidas(const QString& codCupom)
{
    std::vector<int> ids;
    for (const PagamentoDiario& p : doCupom(codCupom))
        if ((p.canal == QLatin1String("TEF") || p.canal == QLatin1String("POS")) && p.estado == EstadoPagamento::Recebido && p.idCobranca > 0)
            ids.push_back(p.idCobranca);
    return ids;
}

// onde comes only from the fixed clauses in this file, and every value in it is bound. Text
// columns are trimmed before use.
std::vector<PagamentoDiario> DiarioPagamentos::ler(const QString& onde, const QVariantList& parametros)
{
    std::vector<PagamentoDiario> lista;
    QSqlQuery q(db_.handle());
    if (!rodar(q, QStringLiteral("select ID, COD_CUPOM, LINHA, CANAL, REFERENCIA, ID_COBRANCA, FORMA, VALOR, ESTADO, "
                                 "DATA_HORA from CUPOM_PAGAMENTO_TEMP ") + onde + QStringLiteral(" order by ID"),
               parametros, erro_))
        return lista;
    while (q.next()) {
        PagamentoDiario p;
        p.id = q.value(0).toInt();
        p.codCupom = q.value(1).toString().trimmed();
        p.linha = q.value(2).toInt();
        p.canal = q.value(3).toString().trimmed();
        p.referencia = q.value(4).toString().trimmed();
        p.idCobranca = q.value(5).toInt();
        p.forma = q.value(6).toString().trimmed();
        p.valor = data::decimalDe(q.value(7));
        p.estado = q.value(8).toString().trimmed();
        p.dataHora = q.value(9).toDateTime();
        lista.push_back(std::move(p));
    }
    return lista;
}

std::vector<PagamentoDiario> DiarioPagamentos::doCupom(const QString& codCupom)
{
    return ler(QStringLiteral("where COD_CUPOM = ?"), {codCupom});
}

std::vector<PagamentoDiario> DiarioPagamentos::deOutrosCupons(const QString& codCupom)
{
    // With an empty code there is no WHERE clause, so every row is returned.
    if (codCupom.isEmpty())
        return ler(QString(), {});
    return ler(QStringLiteral("where COD_CUPOM <> ?"), {codCupom});
}

std::vector<PagamentoDiario> DiarioPagamentos::deOutrasVendas(const QString& codCupom)
{
    // Example: codCupom "C1" reads the rows whose COD_CUPOM differs from "C1" and does not start
    // with PrefixoRecebimento, so receivables charges are left out.
    const QString semRecebimentos = QStringLiteral("COD_CUPOM not starting with ?");
    if (codCupom.isEmpty())
        return ler(QStringLiteral("where ") + semRecebimentos, {PrefixoRecebimento});
    return ler(QStringLiteral("where COD_CUPOM <> ? and ") + semRecebimentos, {codCupom, PrefixoRecebimento});
}

std::vector<PagamentoDiario> DiarioPagamentos::deRecebimentos()
{
    return ler(QStringLiteral("where COD_CUPOM starting with ?"), {PrefixoRecebimento});
}

std::optional<PagamentoDiario> DiarioPagamentos::pendente()
{
    // Clearing erro_ first means that an error seen afterwards comes from this read, which livre
    // depends on.
    erro_.clear();
    auto lista = ler(QStringLiteral("where ESTADO = ?"), {EstadoPagamento::Pendente});
    if (lista.empty())
        return std::nullopt;
    // If several rows are pending, the lowest ID is returned.
    return lista.front();
}

bool DiarioPagamentos::livre()
{
    // An empty journal gives true. A failed read also gives no pending row, but it leaves erro_
    // set, so the result is false.
    return !pendente() && erro_.isEmpty();
}

} // namespace valdoria::payments
