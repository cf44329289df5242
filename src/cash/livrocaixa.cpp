/*
 * Feeds the server's cash book (C000044) from a local queue table, LIVRO_CAIXA_PENDENTE. guardar
 * numbers an entry with a local generator and inserts it into that queue. enviarPendentes reads
 * the whole queue in CODIGO order and hands each entry to enviar, deleting the queue row only once
 * the server holds the entry. enviar draws a key through proximaChave when the entry has none, and
 * writes that key into the queue before inserting on the server. On a duplicate key, enviar
 * compares the existing server row to tell its own earlier insert from another writer's. Conflicts
 * on the server are retried up to TentativasChave times, with a short random pause from
 * esperarUmPouco between tries.
 */
#include "cash/livrocaixa.h"
#include "data/consulta.h"

#include "data/database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <random>

namespace valdoria::cash {

namespace {

// Caps both retry loops: drawing a key in proximaChave, and the rounds of one entry in enviar.
constexpr int TentativasChave = 20;

// Amounts are bound as text with four decimal places. The reading side turns them back with
// Decimal::parse, and anything it cannot parse becomes zero.
QVariant valorSql(const Decimal& v) { return v.toString(4); }

using data::executar;

// Another checkout holds the same row: worth another try in a moment.
bool conflito(const QSqlError& e)
{
    // A native code in this list, or "conflict" or "deadlock" anywhere in the message, counts as a
    // passing clash with another checkout. The callers then pause and retry instead of giving up.
    static const QStringList codigos = {QStringLiteral("335544336"), QStringLiteral("335544345"),
                                        QStringLiteral("335544451"), QStringLiteral("335544878")};
    const QString texto = e.text();
    return codigos.contains(e.nativeErrorCode()) || texto.contains(QStringLiteral("conflict"), Qt::CaseInsensitive)
        || texto.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive);
}

// A duplicate-key failure, recognised by native code or by the message text. enviar handles it
// apart from conflicts because the key may already hold this very entry's row.
bool chaveRepetida(const QSqlError& e)
{
    return e.nativeErrorCode() == QLatin1String("335544665") || e.nativeErrorCode() == QLatin1String("335544349")
        || e.text().contains(QStringLiteral("PRIMARY or UNIQUE KEY"), Qt::CaseInsensitive);
}

// A random pause before a retry, so checkouts that clashed do not retry in step with each other.
void esperarUmPouco(int tentativa)
{
    // One generator per thread, seeded once from random_device.
    static thread_local std::minstd_rand sorteio(std::random_device{}());
    // The ceiling doubles with each attempt: attempt 0 waits 1 to 10 ms, attempt 1 up to 20,
    // attempt 2 up to 40, attempt 3 up to 80. From attempt 4 on it stays at 160 ms (10 << 4), so
    // the 200 cap is never reached.
    const int teto = std::min(200, 10 << std::min(tentativa, 4));
    QThread::msleep(unsigned(std::uniform_int_distribution<int>(1, teto)(sorteio)));
}

// Keys are six-digit zero-padded text, so 42 becomes "000042". rightJustified does not truncate by
// default, so a number above 999999 keeps all its digits.
QString seisDigitos(qint64 n) { return QString::number(n).rightJustified(6, QLatin1Char('0')); }

} // namespace

// One queued entry as read back from the local table. codigo is the queue key, chave is the server
// key once drawn (empty until then), and tentativas counts the failed sends so far.
struct LivroCaixaServidor::Pendente {
    qint64 codigo = 0;
    QString chave;
    LancamentoCaixa l;
    int tentativas = 0;
};

LivroCaixaServidor::LivroCaixaServidor(data::Database& local, data::Database& servidor)
    : local_(local), servidor_(servidor)
{
}

// The number comes from GEN_LIVRO_CAIXA_PENDENTE. enviarPendentes sends in that order, so entries
// leave in the order they were stored.
QString LivroCaixaServidor::guardar(const LancamentoCaixa& l)
{
    QString erro;
    QSqlQuery q(local_.handle());
    if (!executar(q, QStringLiteral("select gen_id(GEN_LIVRO_CAIXA_PENDENTE, 1) from rdb$database"), {}, &erro) || !q.next())
        return erro.isEmpty() ? QStringLiteral("Não foi possível numerar o lançamento do caixa.") : erro;
    const qint64 codigo = q.value(0).toLongLong();
    q.finish();
    // CHAVE is left empty here and is filled only by enviar. The history is cut to 120 characters,
    // the same cut enviar inserts and later compares against.
    if (!executar(q, QStringLiteral("insert into LIVRO_CAIXA_PENDENTE (CODIGO, CRIADO, CODCAIXA, CODOPERADOR, DATA, SAIDA, "
                                    "ENTRADA, VALOR, CODCONTA, MOVIMENTO, HISTORICO) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {codigo, QDateTime::currentDateTime(), l.codCaixa, l.codOperador, l.data, valorSql(l.saida),
                   valorSql(l.entrada), valorSql(l.valor), l.codConta, l.movimento, l.historico.left(120)},
                  &erro))
        return erro;
    return {};
}

// A failed query counts as zero queued entries rather than an error.
int LivroCaixaServidor::pendentes()
{
    QSqlQuery q(local_.handle());
    return q.exec(QStringLiteral("select count(*) from LIVRO_CAIXA_PENDENTE")) && q.next() ? q.value(0).toInt() : 0;
}

std::optional<qint64> LivroCaixaServidor::proximaChave(QString* erro)
{
    // Fails at once, without starting a transaction, when the server connection is closed.
    if (!servidor_.isOpen()) {
        if (erro)
            *erro = QStringLiteral("Servidor desconectado.");
        return std::nullopt;
    }
    for (int tentativa = 0; tentativa < TentativasChave; ++tentativa) {
        data::Transaction t(servidor_);
        if (!t.active()) {
            if (erro)
                *erro = t.error();
            return std::nullopt;
        }
        QSqlQuery q(servidor_.handle());
        // One statement reads and moves the counter: two checkouts can never draw the same key.
        const bool feito = q.exec(QStringLiteral("update C000000 set SEQUENCIA = coalesce(SEQUENCIA, 0) + 1 "
                                                 "where CODIGO = '000044' returning SEQUENCIA"));
        // No row from the update means it matched nothing, because the counter row for '000044'
        // does not exist yet.
        if (feito && q.next() && !q.value(0).isNull()) {
            const qint64 chave = q.value(0).toLongLong();
            q.finish();
            // If the commit fails, the loop pauses and draws again instead of returning a key
            // whose commit failed.
            if (t.commit())
                return chave;
            if (erro)
                *erro = t.error();
            esperarUmPouco(tentativa);
            continue;
        }
        const QSqlError e = q.lastError();
        q.finish();
        t.rollback();
        if (feito) {
            // No counter row yet: create it from the keys already used, then draw again.
            QSqlQuery c(servidor_.handle());
            // The counter is seeded from the highest all-digit CODIGO already in C000044. For
            // example, a highest key of "000317" gives SEQUENCIA 317, and the next draw returns
            // 318. The result of this statement is not checked: the next round's update shows
            // whether the row now exists.
            c.exec(QStringLiteral("update or insert into C000000 (CODIGO, SEQUENCIA) select '000044', "
                                  "coalesce(max(cast(CODIGO as bigint)), 0) from C000044 where CODIGO similar to "
                                  "'[0-9]+' matching (CODIGO)"));
            continue;
        }
        if (erro)
            *erro = e.text().trimmed();
        // Only conflicts are retried. Any other error returns at once, with its text left in erro.
        if (!conflito(e))
            return std::nullopt;
        esperarUmPouco(tentativa);
    }
    if (erro)
        *erro = QStringLiteral("O servidor está ocupado: não foi possível obter o código do lançamento do caixa.");
    return std::nullopt;
}

// Each round either inserts with the current key, finds that key holding this entry's own row, or
// drops the key so the next round draws another.
bool LivroCaixaServidor::enviar(Pendente& p, QString* erro)
{
    for (int tentativa = 0; tentativa < TentativasChave; ++tentativa) {
        // An entry without a key draws a fresh one. This happens on its first send, or after its
        // key was found to hold another writer's row.
        if (p.chave.isEmpty()) {
            const auto chave = proximaChave(erro);
            if (!chave)
                return false;
            p.chave = seisDigitos(*chave);
            // The key goes to the queue before the row goes to the server: a retry after an
            // unanswered insert looks for this very key.
            QSqlQuery u(local_.handle());
            if (!executar(u, QStringLiteral("update LIVRO_CAIXA_PENDENTE set CHAVE = ? where CODIGO = ?"), {p.chave, p.codigo},
                          erro))
                return false;
        }
        data::Transaction t(servidor_);
        if (!t.active()) {
            if (erro)
                *erro = t.error();
            return false;
        }
        QSqlQuery q(servidor_.handle());
        const LancamentoCaixa& l = p.l;
        q.prepare(QStringLiteral("insert into C000044 (CODIGO, CODCAIXA, CODOPERADOR, DATA, SAIDA, ENTRADA, VALOR, "
                                 "CODCONTA, MOVIMENTO, HISTORICO) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // Bind order follows the column list of the insert. The history gets the same
        // 120-character cut as the queue row.
        for (const QVariant& v : QVariantList{p.chave, l.codCaixa, l.codOperador, l.data, valorSql(l.saida),
                                              valorSql(l.entrada), valorSql(l.valor), l.codConta, l.movimento,
                                              l.historico.left(120)})
            q.addBindValue(v);
        if (q.exec()) {
            q.finish();
            // A failed commit is not retried here. The entry stays queued with its key, and the
            // next round's insert either succeeds or meets the duplicate check below.
            if (t.commit())
                return true;
            if (erro)
                *erro = t.error();
            return false;
        }
        const QSqlError e = q.lastError();
        q.finish();
        t.rollback();
        // For errors other than a duplicate key, conflicts pause and retry with the same key, and
        // anything else ends the send.
        if (!chaveRepetida(e)) {
            if (erro)
                *erro = e.text().trimmed();
            if (!conflito(e))
                return false;
            esperarUmPouco(tentativa);
            continue;
        }
        // The key is taken: by this very entry (an earlier try whose answer was lost), or by
        // another writer, and then this entry needs a new key.
        QSqlQuery c(servidor_.handle());
        if (!executar(c, QStringLiteral("select CODCAIXA, CODOPERADOR, DATA, VALOR, MOVIMENTO, HISTORICO from C000044 where CODIGO = ?"),
                      {p.chave}, erro))
            return false;
        // The server row counts as this entry's own when cashier, operator, date, amount, movement
        // and the 120-character history all match. saida, entrada and codConta are not compared.
        // With no row, or any difference, the key belongs to someone else, so it is cleared and
        // the next round draws another.
        if (c.next() && c.value(0).toString() == l.codCaixa && c.value(1).toString() == l.codOperador
            && c.value(2).toDate() == l.data && Decimal::parse(c.value(3).toString()).value_or(Decimal()) == l.valor
            && c.value(4).toInt() == l.movimento && c.value(5).toString() == l.historico.left(120))
            return true;
        p.chave.clear();
    }
    // erro usually already holds the last conflict's text. The generic message fills only an empty
    // one.
    if (erro && erro->isEmpty())
        *erro = QStringLiteral("Não foi possível obter um código livre no livro caixa do servidor.");
    return false;
}

// The whole queue is read into memory before anything is sent. The round stops at the first
// failure, so a later entry never reaches the server ahead of an earlier one.
EnvioLivroCaixa LivroCaixaServidor::enviarPendentes()
{
    EnvioLivroCaixa r;
    std::vector<Pendente> fila;
    {
        QSqlQuery q(local_.handle());
        if (!q.exec(QStringLiteral("select CODIGO, CHAVE, CODCAIXA, CODOPERADOR, DATA, SAIDA, ENTRADA, VALOR, CODCONTA, "
                                   "MOVIMENTO, HISTORICO, TENTATIVAS from LIVRO_CAIXA_PENDENTE order by CODIGO"))) {
            r.erro = q.lastError().text().trimmed();
            return r;
        }
        while (q.next()) {
            Pendente p;
            p.codigo = q.value(0).toLongLong();
            p.chave = q.value(1).toString().trimmed();
            p.l.codCaixa = q.value(2).toString();
            p.l.codOperador = q.value(3).toString();
            p.l.data = q.value(4).toDate();
            // An amount that does not parse is queued for sending as zero.
            p.l.saida = Decimal::parse(q.value(5).toString()).value_or(Decimal());
            p.l.entrada = Decimal::parse(q.value(6).toString()).value_or(Decimal());
            p.l.valor = Decimal::parse(q.value(7).toString()).value_or(Decimal());
            p.l.codConta = q.value(8).toString();
            p.l.movimento = q.value(9).toInt();
            p.l.historico = q.value(10).toString();
            p.tentativas = q.value(11).toInt();
            fila.push_back(std::move(p));
        }
    }
    for (size_t i = 0; i < fila.size(); ++i) {
        Pendente& p = fila[i];
        QString erro;
        QSqlQuery u(local_.handle());
        if (enviar(p, &erro)) {
            if (!executar(u, QStringLiteral("delete from LIVRO_CAIXA_PENDENTE where CODIGO = ?"), {p.codigo}, &erro)) {
                // The server has the row; the queue entry finds it again by its key next time.
                r.erro = erro;
                // pendentes counts this entry and every one after it. With 5 queued and a failure
                // at index 2, that gives 3.
                r.pendentes = int(fila.size() - i);
                return r;
            }
            ++r.enviados;
            continue;
        }
        // The attempt count and the error, cut to 500 characters, are recorded on the queue row;
        // the outcome of this update is ignored. Any key already drawn stays on the row for the
        // next round.
        executar(u, QStringLiteral("update LIVRO_CAIXA_PENDENTE set TENTATIVAS = ?, ERRO = ? where CODIGO = ?"),
                 {p.tentativas + 1, erro.left(500), p.codigo}, nullptr);
        r.erro = erro;
        r.pendentes = int(fila.size() - i);
        return r;
    }
    return r;
}

} // namespace valdoria::cash
