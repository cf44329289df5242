/*
 * Claims and releases back-office documents for one checkout in PDV_RESERVA. Each call runs its
 * own EscritaServidor transaction, except dono, which is a plain read. The table name is
 * normalized the same way before every write or lookup, so callers may pass it in any case or
 * padding. reservar leans on the table key: when an insert is rejected, it asks dono who holds the
 * document, and tries one more insert if the holder vanished in between.
 */
#include "reservas.h"

#include <QDateTime>

namespace valdoria::backoffice {

namespace {
// E.g. " c000074 " becomes "C000074", matching what reservar stores.
QString tabelaNormal(const QString& t)
{
    return t.trimmed().toUpper();
}
} // namespace

Reservas::Resultado Reservas::reservar(const QString& tabela, const QString& codigo, const QString& cupom)
{
    const QString t = tabelaNormal(tabela);
    // No retry on a conflict here: a duplicate after waiting is the answer we want to give.
    const ResultadoEscrita r = escrita_.transacao(
        [&](PassoServidor& p) {
            return p.executar(QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA, CUPOM, DATA_HORA) "
                                             "values (?, ?, ?, ?, ?)"),
                              {t, codigo, caixa_, cupom.left(50), QDateTime::currentDateTime()});
        },
        1);
    if (r.ok())
        return {Resultado::Tipo::Reservada, caixa_, {}};
    // Only a duplicate or a conflict is settled by asking for the holder; any other failure goes
    // back as Falhou with the server's text.
    if (r.falha == Falha::Duplicado || r.falha == Falha::Conflito) {
        QString erro;
        const QString quem = dono(t, codigo, &erro);
        // This checkout as holder means an earlier claim whose answer was lost. An empty answer,
        // from no holder or from a failed read, leads to the second insert.
        if (quem == caixa_)
            return {Resultado::Tipo::Reservada, caixa_, {}};
        if (!quem.isEmpty())
            return {Resultado::Tipo::EmAtendimento, quem, textoEmAtendimento(quem)};
        // Released in between: one more go.
        const ResultadoEscrita de_novo = escrita_.transacao(
            [&](PassoServidor& p) {
                return p.executar(QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA, CUPOM, DATA_HORA) "
                                                 "values (?, ?, ?, ?, ?)"),
                                  {t, codigo, caixa_, cupom.left(50), QDateTime::currentDateTime()});
            },
            1);
        if (de_novo.ok())
            return {Resultado::Tipo::Reservada, caixa_, {}};
        // Only another checkout's name turns the second failure into EmAtendimento; otherwise the
        // second insert's own error is returned.
        const QString outro = dono(t, codigo);
        if (!outro.isEmpty() && outro != caixa_)
            return {Resultado::Tipo::EmAtendimento, outro, textoEmAtendimento(outro)};
        return {Resultado::Tipo::Falhou, {}, de_novo.erro};
    }
    return {Resultado::Tipo::Falhou, {}, r.erro};
}

bool Reservas::liberar(const QString& tabela, const QString& codigo, QString* erro)
{
    const ResultadoEscrita r = escrita_.transacao([&](PassoServidor& p) {
        return p.executar(QStringLiteral("delete from PDV_RESERVA where TABELA = ? and CODIGO = ? and CAIXA = ?"),
                          {tabelaNormal(tabela), codigo, caixa_});
    });
    if (erro)
        *erro = r.erro;
    return r.ok();
}

int Reservas::liberarAntigas(const QStringList& manter, QString* erro)
{
    int total = 0;
    const ResultadoEscrita r = escrita_.transacao([&](PassoServidor& p) {
        // Reset inside the lambda so each run of it counts from zero.
        total = 0;
        QString e;
        QSqlQuery q = p.consultar(QStringLiteral("select TABELA, CODIGO from PDV_RESERVA where CAIXA = ?"), {caixa_}, &e);
        if (!e.isEmpty())
            return ResultadoEscrita::falhou(classificar(e), e);
        QList<QPair<QString, QString>> soltar;
        while (q.next()) {
            const QString t = q.value(0).toString().trimmed(), c = q.value(1).toString().trimmed();
            // Kept when its trimmed "TABELA/CODIGO", e.g. "C000074/123", is in manter.
            if (!manter.contains(t + QLatin1Char('/') + c))
                soltar.append({t, c});
        }
        // Deleted only after the reading loop has finished, each with this checkout's identity in
        // the key; the first failed delete ends the work and the call returns -1.
        for (const auto& [t, c] : soltar) {
            const ResultadoEscrita d = p.executar(
                QStringLiteral("delete from PDV_RESERVA where TABELA = ? and CODIGO = ? and CAIXA = ?"), {t, c, caixa_});
            if (!d.ok())
                return d;
            total += d.linhas;
        }
        return ResultadoEscrita{};
    });
    if (erro)
        *erro = r.erro;
    return r.ok() ? total : -1;
}

// No CAIXA condition: the claim goes whichever checkout holds it.
bool Reservas::liberarQualquer(const QString& tabela, const QString& codigo, QString* erro)
{
    const ResultadoEscrita r = escrita_.transacao([&](PassoServidor& p) {
        return p.executar(QStringLiteral("delete from PDV_RESERVA where TABELA = ? and CODIGO = ?"),
                          {tabelaNormal(tabela), codigo});
    });
    if (erro)
        *erro = r.erro;
    return r.ok();
}

QString Reservas::dono(const QString& tabela, const QString& codigo, QString* erro)
{
    PassoServidor p(escrita_.banco());
    QString e;
    QSqlQuery q = p.consultar(QStringLiteral("select CAIXA from PDV_RESERVA where TABELA = ? and CODIGO = ?"),
                              {tabelaNormal(tabela), codigo}, &e);
    if (erro)
        *erro = e;
    // Empty both when nobody holds it and when the read failed; only erro tells the two apart.
    return e.isEmpty() && q.next() ? q.value(0).toString().trimmed() : QString();
}

} // namespace valdoria::backoffice
