/*
 * Runs back-office server writes in short transactions and sorts the driver's error text into
 * Falha kinds. transacao opens a data::Transaction and hands a PassoServidor to the work. It
 * commits on success, rolls back otherwise, and starts over after a Conflito with a growing pause.
 * PassoServidor binds parameters by position and turns prepare or exec errors into classified
 * results.
 */
#include "escritaservidor.h"

#include "data/database.h"

#include <QSqlError>
#include <QThread>

namespace valdoria::backoffice {

Falha classificar(const QString& textoErro)
{
    // The driver gives Firebird's messages as text; these are the ones of a concurrent change
    // (update conflict, lock conflict, deadlock) and of a key already taken.
    const QString t = textoErro.toLower();
    // Duplicates are tested first, so a message that matches both kinds counts as Duplicado and is
    // not retried.
    if (t.contains(QLatin1String("violation of primary or unique key")) || t.contains(QLatin1String("duplicate value")))
        return Falha::Duplicado;
    if (t.contains(QLatin1String("update conflicts")) || t.contains(QLatin1String("deadlock"))
        || t.contains(QLatin1String("lock conflict")) || t.contains(QLatin1String("concurrent")))
        return Falha::Conflito;
    return Falha::Outra;
}

namespace {
QString textoErro(const QSqlError& e)
{
    return e.text().trimmed();
}
} // namespace

ResultadoEscrita PassoServidor::executar(const QString& sql, const QVariantList& parametros)
{
    QSqlQuery q(db_.handle());
    if (!q.prepare(sql)) {
        const QString e = textoErro(q.lastError());
        return ResultadoEscrita::falhou(classificar(e), e);
    }
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        const QString e = textoErro(q.lastError());
        return ResultadoEscrita::falhou(classificar(e), e);
    }
    // A success carries the rows touched, so the work can tell an update that matched no row from
    // one that did.
    return {Falha::Nenhuma, {}, q.numRowsAffected()};
}

QSqlQuery PassoServidor::consultar(const QString& sql, const QVariantList& parametros, QString* erro)
{
    QSqlQuery q(db_.handle());
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (erro)
        *erro = ok ? QString() : textoErro(q.lastError());
    return q;
}

ResultadoEscrita EscritaServidor::transacao(const std::function<ResultadoEscrita(PassoServidor&)>& trabalho,
                                            int tentativas)
{
    ResultadoEscrita r = ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("sem tentativa"));
    // A count of zero or less still runs the work once.
    for (int n = 1; n <= std::max(1, tentativas); ++n) {
        // Checked on every round, because the connection may have dropped since the previous try.
        if (!db_.isOpen())
            return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("Servidor não conectado"));
        data::Transaction t(db_);
        if (!t.active()) {
            const QString e = t.error();
            return ResultadoEscrita::falhou(classificar(e), e);
        }
        PassoServidor passo(db_);
        r = trabalho(passo);
        if (r.ok()) {
            if (t.commit())
                return r;
            // A failed commit is classified like any other error, so a conflict at commit time is
            // also retried.
            r = ResultadoEscrita::falhou(classificar(t.error()), t.error());
        }
        t.rollback();
        if (r.falha != Falha::Conflito)
            return r;
        // The pause grows by 20 ms with each attempt: 20 ms after the first conflict, 40 ms after
        // the second.
        QThread::msleep(20 * n);
    }
    return r;
}

} // namespace valdoria::backoffice
