/*
 * Hands out the next numeric code of a back-office table on the server connection. gerarCodigo
 * normalises the names and checks them through conferirCatalogo, then calls tentar up to
 * tentativas times. Each tentar runs one server Transaction: it first tries a released code from
 * CODIFICA_CANCE, otherwise it moves the CODIFICA_INDEX counter, and it falls back to
 * _get_codigo_max_slow when the table has no counter row yet. tentar reports Pronto, Repetir or
 * Falhou, and only Repetir leads to another try after a short random pause. Codes leave as text
 * padded by codigoPreenchido.
 */
#include "codifica.h"

#include "consulta.h"
#include "database.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace valdoria::data {

namespace {

// Operator-facing prefixes; the driver's own text is appended after "Mensagem original: ".
const QString MensagemMaximo = QStringLiteral(
    "Erro ao gerar código, favor entrar em contato com o suporte.\r\nFunção: _get_codigo_max_slow\r\nMensagem original: ");
const QString MensagemGeral = QStringLiteral(
    "Erro ao gerar código, favor entrar em contato com o suporte.\r\nFunção: gerarCodigo\r\nMensagem original: ");

// Another transaction changed or locked the row we went for: trying again will do.
bool conflito(const QSqlError& e)
{
    // Matched on the lowercased driver text, so the outcome depends on the wording of the message
    // rather than on an error code.
    const QString t = e.text().toLower();
    return t.contains(QLatin1String("update conflicts")) || t.contains(QLatin1String("deadlock"))
           || t.contains(QLatin1String("lock conflict")) || t.contains(QLatin1String("concurrent"));
}

// A unique-key clash on insert, which tentar treats like a conflict: another checkout created the
// same counter row first.
bool duplicado(const QSqlError& e)
{
    const QString t = e.text().toLower();
    return t.contains(QLatin1String("violation of primary or unique key")) || t.contains(QLatin1String("duplicate value"));
}

QString erroDe(const QSqlQuery& q)
{
    // The driver message followed by the SQL that raised it, both meant for the operator.
    return q.lastError().text() + QStringLiteral("\r\n") + q.lastQuery();
}

// A catalogue name checked, as a quoted identifier.
QString identificador(const QString& nome)
{
    // Names reach this only after conferirCatalogo, which refuses any that contain a double quote,
    // so the quoting cannot be closed early; quoting also keeps the uppercase catalogue spelling
    // exact.
    return QLatin1Char('"') + nome + QLatin1Char('"');
}

} // namespace

QString codigoPreenchido(qint64 numero, int tamanho)
{
    // rightJustified pads but never cuts: 43 at width 6 gives "000043", while 1234567 gives
    // "1234567".
    return QString::number(numero).rightJustified(tamanho, QLatin1Char('0'));
}

Codifica::Codifica(Database& servidor) : db_(servidor) {}

Resultado<bool> Codifica::conferirCatalogo(const QString& tabela, const QString& campo)
{
    using R = Resultado<bool>;
    // Empty names or names with a double quote are refused before any SQL runs, since both later
    // land inside quoted identifiers.
    if (tabela.isEmpty() || campo.isEmpty() || tabela.contains(QLatin1Char('"')) || campo.contains(QLatin1Char('"')))
        return R::falha(QStringLiteral("Tabela ou campo inválido: %1.%2").arg(tabela, campo));
    QSqlQuery q(db_.handle());
    q.setForwardOnly(true);
    // trim() is needed because catalogue names are stored as padded CHAR; system tables and views
    // are excluded, so only user tables qualify.
    if (!executar(q, QStringLiteral("select f.RDB$FIELD_TYPE, f.RDB$FIELD_SCALE from RDB$RELATION_FIELDS r "
                                    "join RDB$RELATIONS t on t.RDB$RELATION_NAME = r.RDB$RELATION_NAME "
                                    "join RDB$FIELDS f on f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE "
                                    "where trim(r.RDB$RELATION_NAME) = ? and trim(r.RDB$FIELD_NAME) = ? "
                                    "and coalesce(t.RDB$SYSTEM_FLAG, 0) = 0 and t.RDB$VIEW_BLR is null"),
                  {tabela, campo}))
        return R::falha(erroDe(q));
    // No row means the pair is not a column of a user table, and that is a failure rather than a
    // false.
    if (!q.next())
        return R::falha(QStringLiteral("O campo %1 da tabela %2 não existe no banco do servidor.").arg(campo, tabela));
    // SMALLINT, INTEGER, BIGINT and the NUMERIC/DECIMAL kept in them.
    const int tipo = q.value(0).toInt();
    // Any other type, such as a text column, gives ok(false), which makes _get_codigo_max_slow
    // filter out empty strings instead of nulls.
    return R::ok(tipo == 7 || tipo == 8 || tipo == 16);
}

Resultado<qint64> Codifica::_get_codigo_max_slow(const QString& tabelaDada, const QString& campoDado)
{
    using R = Resultado<qint64>;
    // Called directly or from tentar; the names are normalised again here and checked against the
    // catalogue on every call.
    const QString tabela = tabelaDada.trimmed().toUpper();
    const QString campo = campoDado.trimmed().toUpper();
    const auto numerico = conferirCatalogo(tabela, campo);
    if (!numerico)
        return R::falha(MensagemMaximo + numerico.erro);
    QString sql;
    // C000049 keeps codes whose first six characters are the number; only values shorter than 11
    // characters count, so "000120" counts as 120.
    if (tabela == QLatin1String("C000049")) {
        sql = QStringLiteral("SELECT MAX(CAST(SUBSTRING(CODIGO FROM 1 FOR 6) AS BIGINT)) FROM C000049 "
                             "WHERE CHAR_LENGTH(CODIGO) < 11 AND CODIGO <> ''");
    } else {
        const QString f = identificador(campo);
        // The UPPER = LOWER test keeps only values with no cased letters, so "000042" takes part
        // and "A00042" does not; any value left that still does not convert makes the fetch fail.
        sql = QStringLiteral("select max(cast(%1 as bigint)) from %2 ").arg(f, identificador(tabela))
              + (*numerico ? QStringLiteral("WHERE (%1 IS NOT NULL) ").arg(f) : QStringLiteral("WHERE %1 <> '' ").arg(f))
              + QStringLiteral("AND ( (UPPER(%1) = %1) AND (LOWER(%1) = %1) ) ").arg(f);
        // Reserved codes that must not drive the numbering.
        if (tabela == QLatin1String("C000045"))
            sql += QStringLiteral("AND CODIGO <> '000099'");
        else if (tabela == QLatin1String("C000006"))
            sql += QStringLiteral("AND CODIGO <> '999999'");
    }
    // Runs on the same connection as the caller, so when called from tentar it reads inside that
    // Transaction.
    QSqlQuery q(db_.handle());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        return R::falha(MensagemMaximo + q.lastError().text());
    // A value that does not convert fails only when the row is fetched.
    if (!q.next()) {
        if (q.lastError().isValid())
            return R::falha(MensagemMaximo + q.lastError().text());
        // An empty table, or one whose values are all filtered out, starts numbering at 1; with
        // codes up to 42 the result is 43.
        return R::ok(1);
    }
    if (q.value(0).isNull())
        return R::ok(1);
    return R::ok(q.value(0).toLongLong() + 1);
}

Codifica::Tentativa Codifica::tentar(const QString& tabela, const QString& campo, int tamanho)
{
    // passo starts as Falhou, so an early return that does not set it is not retried.
    Tentativa t;
    const auto falhou = [&t](const QSqlQuery& q) {
        t.passo = conflito(q.lastError()) ? Passo::Repetir : Passo::Falhou;
        t.erro = MensagemGeral + erroDe(q);
        return t;
    };
    // Opening the Transaction first commits any LoteComandos batch open on this connection.
    Transaction transacao(db_);
    if (!transacao.active()) {
        t.erro = MensagemGeral + transacao.error();
        return t;
    }
    QSqlQuery q(db_.handle());
    q.setForwardOnly(true);

    // A released code, when our delete is the one that took its row and it is still unused.
    if (!executar(q, QStringLiteral("SELECT FIRST 1 CODIGO FROM CODIFICA_CANCE WHERE TABELA = ? ORDER BY CODIGO"), {tabela}))
        return falhou(q);
    // The lowest released code of the table is tried first.
    if (q.next()) {
        const qint64 liberado = q.value(0).toLongLong();
        // finish() frees the select's result before the same QSqlQuery is prepared again; each
        // later reuse does the same.
        q.finish();
        if (!executar(q, QStringLiteral("DELETE FROM CODIFICA_CANCE WHERE TABELA = ? AND CODIGO = ?"), {tabela, liberado}))
            return falhou(q);
        // Zero rows affected means another checkout deleted it first, and the counter path below
        // is used instead.
        if (q.numRowsAffected() == 1) {
            // The existence check compares padded text, so the stored codes must use the same
            // width tamanho.
            if (!executar(q, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(identificador(tabela), identificador(campo)),
                          {codigoPreenchido(liberado, tamanho)}))
                return falhou(q);
            const bool usado = q.next();
            q.finish();
            if (!usado) {
                if (!transacao.commit()) {
                    t.erro = MensagemGeral + transacao.error();
                    return t;
                }
                t.passo = Passo::Pronto;
                t.codigo = liberado;
                return t;
            }
            // Used again meanwhile: its row stays deleted and the counter gives the code.
        }
    }
    q.finish();

    // The counter first moved, then read: the row is ours until the commit.
    if (!executar(q, QStringLiteral("UPDATE CODIFICA_INDEX SET CODIGO = CODIGO + 1 WHERE TABELA = ?"), {tabela}))
        return falhou(q);
    // One row updated means the table already has a counter; the read after the update returns the
    // value now reserved for this call.
    if (q.numRowsAffected() == 1) {
        if (!executar(q, QStringLiteral("SELECT CODIGO FROM CODIFICA_INDEX WHERE TABELA = ?"), {tabela}) || !q.next())
            return falhou(q);
        t.codigo = q.value(0).toLongLong();
        q.finish();
    } else {
        // First code of this table: from its data. Another checkout creating the row at the same
        // time makes our insert fail; the next try takes the counter.
        const auto maximo = _get_codigo_max_slow(tabela, campo);
        if (!maximo) {
            t.erro = maximo.erro;
            return t;
        }
        // The inserted value is itself the code handed out, so the counter holds the last code
        // given: with data up to 42, 43 is inserted and returned, and the next call's update
        // yields 44.
        t.codigo = *maximo;
        if (!executar(q, QStringLiteral("INSERT INTO CODIFICA_INDEX (TABELA, CODIGO) VALUES (?, ?)"), {tabela, t.codigo})) {
            // A duplicate key here means another checkout inserted the row between our update and
            // our insert; the retry then finds that row with the update.
            t.passo = conflito(q.lastError()) || duplicado(q.lastError()) ? Passo::Repetir : Passo::Falhou;
            t.erro = MensagemGeral + erroDe(q);
            return t;
        }
    }
    if (!transacao.commit()) {
        // commit() has already rolled back, so nothing read in this try was taken and another try
        // is safe to run.
        t.passo = Passo::Repetir;
        t.erro = MensagemGeral + transacao.error();
        return t;
    }
    t.passo = Passo::Pronto;
    return t;
}

Resultado<QString> Codifica::gerarCodigo(const QString& tabelaDada, const QString& campoDado, int tamanho)
{
    using R = Resultado<QString>;
    const QString tabela = tabelaDada.trimmed().toUpper();
    const QString campo = campoDado.trimmed().toUpper();
    // This check only validates the names; tentar may reach _get_codigo_max_slow, which checks
    // them again.
    if (const auto catalogo = conferirCatalogo(tabela, campo); !catalogo)
        return R::falha(MensagemGeral + catalogo.erro);
    QString ultimoErro;
    // With tentativas at zero or below, no try runs and the failure carries an empty text.
    for (int i = 0; i < tentativas; ++i) {
        const Tentativa t = tentar(tabela, campo, tamanho);
        if (t.passo == Passo::Pronto) {
            // A code below 1, such as one from a counter or released row holding zero or less, is
            // refused rather than padded.
            if (t.codigo < 1)
                return R::falha(MensagemGeral + QStringLiteral("código %1 inválido para %2").arg(t.codigo).arg(tabela));
            return R::ok(codigoPreenchido(t.codigo, tamanho));
        }
        if (t.passo == Passo::Falhou)
            return R::falha(t.erro);
        ultimoErro = t.erro;
        // Both checkouts backing off by the same amount would meet again.
        QThread::msleep(1 + QRandomGenerator::global()->bounded(2 + 4 * i));
    }
    // Reached only after every try returned Repetir; the text of the last conflict is returned.
    return R::falha(ultimoErro);
}

} // namespace valdoria::data
