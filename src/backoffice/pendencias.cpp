/*
 * Keeps, in the local table PENDENCIA_SERVIDOR, the server writes a recorded sale still owes, and
 * replays them on the back-office server. registrar adds a row inside the caller's local
 * transaction. aplicar reads every row in CODIGO order and hands each to aplicarUma, which closes
 * the document and deletes this checkout's PDV_RESERVA claim in one EscritaServidor transaction;
 * the local row is deleted only after that transaction succeeded. At start-up, documentosPendentes
 * and arrumarNaPartida use what is still queued to decide which of this checkout's claims are
 * kept.
 */
#include "pendencias.h"
#include "data/consulta.h"

#include "backoffice/origemvenda.h"
#include "backoffice/reservas.h"
#include "data/database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::backoffice {

namespace {
using data::executar;
} // namespace

// A kind outside the three constants gives an empty string, and registrar rejects a kind on
// exactly that empty result.
QString Pendencias::tabelaDoTipo(const QString& tipo)
{
    if (tipo == ConcluirPreVenda)
        return QStringLiteral("C000074");
    if (tipo == FecharMesa)
        return QStringLiteral("R000001");
    if (tipo == FecharOrdemServico)
        return QStringLiteral("C000051");
    return {};
}

QString Pendencias::registrar(data::Database& local, const QString& tipo, const QString& chave, const QString& cupom)
{
    return registrar(local, tipo, chave, cupom, {});
}

QString Pendencias::registrar(data::Database& local, const QString& tipo, const QString& chave, const QString& cupom,
                              const QStringList& itens)
{
    // Checked before any write, so registrar adds no row that aplicarUma would only reject as
    // unknown.
    if (tabelaDoTipo(tipo).isEmpty())
        return QStringLiteral("Pendência de servidor desconhecida: ") + tipo;
    QSqlQuery q(local.handle());
    QString erro;
    // CODIGO comes from GEN_PENDENCIA_SERVIDOR and gives aplicar its replay order; TENTATIVAS
    // starts at zero. The coupon is cut to 50 characters, and the items are joined with ';' and
    // cut to 4000, e.g. {"12", "15"} is stored as "12;15". On failure the caller gets the driver's
    // text, or the table name when there is none.
    if (!executar(q,
                  QStringLiteral("insert into PENDENCIA_SERVIDOR (CODIGO, TIPO, CHAVE, CUPOM, CRIADO, TENTATIVAS, ITENS) "
                                 "values (gen_id(GEN_PENDENCIA_SERVIDOR, 1), ?, ?, ?, ?, 0, ?)"),
                  {tipo, chave, cupom.left(50), QDateTime::currentDateTime(),
                   itens.join(QLatin1Char(';')).left(4000)},
                  &erro))
        return erro.isEmpty() ? QStringLiteral("PENDENCIA_SERVIDOR") : erro;
    return {};
}

namespace {

// The sold lines of a table leave; the table itself only when nothing was posted to it since.
ResultadoEscrita fecharMesa(PassoServidor& p, const QString& chave, const QStringList& itens)
{
    const int mesa = chave.toInt();
    // The table number is bound first, then one ? per item: key "7" with items {"12", "15"} gives
    // values {7, 12, 15} and "codigo in (?,?)".
    QVariantList valores{mesa};
    QStringList marcas;
    for (const QString& i : itens) {
        valores << i.toInt();
        marcas << QStringLiteral("?");
    }
    if (!marcas.isEmpty()) {
        const ResultadoEscrita d = p.executar(QStringLiteral("delete from r000002 where cod_mesa = ? and codigo in (")
                                                  + marcas.join(QLatin1Char(',')) + QLatin1Char(')'),
                                              valores);
        if (!d.ok())
            return d;
    }
    QString e;
    // Counted in the same transaction, after this sale's lines are gone, so only lines the sale
    // did not take remain.
    QSqlQuery q = p.consultar(QStringLiteral("select count(*) from r000002 where cod_mesa = ?"), {mesa}, &e);
    if (!e.isEmpty())
        return ResultadoEscrita::falhou(classificar(e), e);
    // Lines left on the table count as success without touching r000001; aplicarUma still releases
    // the claim.
    if (q.next() && q.value(0).toInt() > 0)
        return ResultadoEscrita{};
    // linhas tells whether the table's row really went: a repeated round finds it already deleted
    // (0 rows) and so writes no second r000003 row.
    const ResultadoEscrita h = p.executar(QStringLiteral("delete from r000001 where codigo = ?"), {mesa});
    if (!h.ok())
        return h;
    // The back office's record of closed tables is only informative: its failure stops nothing.
    if (h.linhas > 0)
        p.executar(QStringLiteral("insert into r000003 (mesa) values (?)"), {mesa});
    return ResultadoEscrita{};
}

// Closed only while still open; an order found already closed counts as done (a repeated round).
ResultadoEscrita fecharOrdemServico(PassoServidor& p, const QString& chave)
{
    ResultadoEscrita r = p.executar(
        QStringLiteral("update c000051 set situacao = 'FECHADA' where codigo = ? and situacao like 'ABERTA%'"), {chave});
    // An error, or a close done now, ends here; zero rows means the order is missing or no longer
    // open, and the read below tells the two apart.
    if (!r.ok() || r.linhas == 1)
        return r;
    QString e;
    QSqlQuery q = p.consultar(QStringLiteral("select situacao from c000051 where codigo = ?"), {chave}, &e);
    if (!e.isEmpty())
        return ResultadoEscrita::falhou(classificar(e), e);
    if (!q.next())
        return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("O.S. ") + chave + QStringLiteral(" não existe no servidor"));
    const QString situacao = q.value(0).toString().trimmed();
    if (situacao != QLatin1String("FECHADA"))
        return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("O.S. ") + chave
                                                          + QStringLiteral(" não está em aberto (situação ") + situacao
                                                          + QLatin1Char(')'));
    return ResultadoEscrita{};
}

} // namespace

// Runs one queued row as one server transaction: the kind's close first, then the delete of this
// checkout's claim on TABELA/CODIGO. Every failing step returns before the claim delete, so a
// claim is released only together with a successful close.
ResultadoEscrita Pendencias::aplicarUma(const QString& tipo, const QString& chave, const QStringList& itens)
{
    const QString tabela = tabelaDoTipo(tipo);
    return escrita_.transacao([&](PassoServidor& p) -> ResultadoEscrita {
        ResultadoEscrita r;
        if (tipo == ConcluirPreVenda) {
            r = p.executar(QStringLiteral("update c000074 set situacao = 2 where codigo = ? and situacao = 1"), {chave});
            if (!r.ok())
                return r;
            if (r.linhas != 1) {
                // Already concluded by an earlier round whose local delete was lost: done.
                QString e;
                QSqlQuery q = p.consultar(QStringLiteral("select situacao from c000074 where codigo = ?"), {chave}, &e);
                if (!e.isEmpty())
                    return ResultadoEscrita::falhou(classificar(e), e);
                if (!q.next())
                    return ResultadoEscrita::falhou(Falha::Outra,
                                                    QStringLiteral("Pré-venda ") + chave + QStringLiteral(" não existe no servidor"));
                // Situation 2 means an earlier round already concluded it; any other value, e.g.
                // 3, fails with "(situação 3)" in its text.
                const int situacao = q.value(0).toInt();
                if (situacao != 2)
                    return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("Pré-venda ") + chave
                                                                      + QStringLiteral(" não está em aberto (situação ")
                                                                      + QString::number(situacao) + QLatin1Char(')'));
            }
        } else if (tipo == FecharMesa) {
            r = fecharMesa(p, chave, itens);
            if (!r.ok())
                return r;
        } else if (tipo == FecharOrdemServico) {
            r = fecharOrdemServico(p, chave);
            if (!r.ok())
                return r;
        } else {
            return ResultadoEscrita::falhou(Falha::Outra, QStringLiteral("Pendência de servidor desconhecida: ") + tipo);
        }
        // Keyed by table, document and this checkout, so a claim another checkout holds on the
        // same document stays; this delete's result becomes the transaction's result.
        return p.executar(QStringLiteral("delete from PDV_RESERVA where TABELA = ? and CODIGO = ? and CAIXA = ?"),
                          {tabela, chave, caixa_});
    });
}

Pendencias::Resumo Pendencias::aplicar()
{
    Resumo resumo;
    struct Linha {
        int codigo;
        QString tipo, chave;
        QStringList itens;
    };
    QList<Linha> linhas;
    {
        QSqlQuery q(local_.handle());
        QString erro;
        if (!executar(q, QStringLiteral("select CODIGO, TIPO, CHAVE, ITENS from PENDENCIA_SERVIDOR order by CODIGO"), {}, &erro)) {
            resumo.erro = erro;
            return resumo;
        }
        while (q.next())
            linhas.append({q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                           q.value(3).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts)});
    }
    // A failed row does not stop the ones after it: three rows with the middle one failing give
    // concluidas 2 and pendentes 1.
    for (const Linha& l : linhas) {
        const ResultadoEscrita r = aplicarUma(l.tipo, l.chave, l.itens);
        QSqlQuery q(local_.handle());
        QString erro;
        if (r.ok()) {
            if (executar(q, QStringLiteral("delete from PENDENCIA_SERVIDOR where CODIGO = ?"), {l.codigo}, &erro)) {
                ++resumo.concluidas;
                continue;
            }
            resumo.erro = erro;   // applied on the server; the next round finds it done
        } else {
            resumo.erro = r.erro;
            // The row stays queued: TENTATIVAS grows by one and ERRO keeps the first 500
            // characters of the failure.
            executar(q, QStringLiteral("update PENDENCIA_SERVIDOR set TENTATIVAS = TENTATIVAS + 1, ERRO = ? where CODIGO = ?"),
                     {r.erro.left(500), l.codigo}, &erro);
        }
        ++resumo.pendentes;
    }
    return resumo;
}

// Lists, as TABELA/CODIGO, the documents of queued closes and of VENDA_ORIGEM_TEMP rows, in the
// same form liberarAntigas builds from PDV_RESERVA. If a query fails, nothing is added from that
// table and no error is shown.
QStringList Pendencias::documentosPendentes()
{
    QStringList lista;
    QSqlQuery q(local_.handle());
    if (executar(q, QStringLiteral("select TIPO, CHAVE from PENDENCIA_SERVIDOR"), {}, nullptr))
        while (q.next())
            lista << tabelaDoTipo(q.value(0).toString().trimmed()) + QLatin1Char('/') + q.value(1).toString().trimmed();
    QSqlQuery o(local_.handle());
    if (executar(o, QStringLiteral("select TIPO, CHAVE from VENDA_ORIGEM_TEMP"), {}, nullptr))
        while (o.next()) {
            OrigemVenda origem;
            origem.tipo = o.value(0).toString().trimmed();
            lista << origem.tabela() + QLatin1Char('/') + o.value(1).toString().trimmed();
        }
    return lista;
}

// aplicar runs first, so the closes that succeed leave the queue and release their claims; only
// documents still queued afterwards keep theirs. The count returned is that of liberarAntigas.
int Pendencias::arrumarNaPartida(QString* erro)
{
    aplicar();
    Reservas reservas(escrita_.banco(), caixa_);
    return reservas.liberarAntigas(documentosPendentes(), erro);
}

} // namespace valdoria::backoffice
