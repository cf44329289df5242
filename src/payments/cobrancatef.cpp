/*
 * Starts card charges through the external TEF program and follows each one to its answer, keeping
 * the payment journal in step with the CUPOM_TEF rows the program reads and writes. iniciarCom
 * picks a reference no row uses yet, writes the CUPOM_TEF row and its journal entry in one
 * transaction, and only after the commit starts the program. verificar polls a row and settles the
 * journal from its STATUS; cancelar withdraws only a row still AGUARDANDO and otherwise falls back
 * to verificar. reconciliar applies both at start-up to the open coupon and to other sales. Free
 * functions list received charges, word the warning about orphan charges and print card receipts
 * through caller-supplied callbacks.
 */
#include "payments/cobrancatef.h"

#include "data/database.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::payments {

namespace {

const QString TextoSemPrograma =
    QStringLiteral("Desculpe, executável do TEF não foi encontrado. Não será possível finalizar pelo TEF");
const QString TextoFalhaCobranca = QStringLiteral("Não foi possivel gerar a cobrança!\r\n\r\n");
const QString TextoOutraPendente = QStringLiteral("Aguarde o retorno da cobrança pendente antes de gerar outra.");

// Amounts compared at cents: the row holds four decimals, the charge two.
bool mesmoValor(Decimal a, Decimal b)
{
    // Comparing at cents means a row holding 25.0000 and a request of 25.00 are the same amount,
    // while 24.90 against 25.00 is not.
    return a.roundHalfEven(2) == b.roundHalfEven(2);
}

} // namespace

// The journal is built on the same local database as the charges, so both kinds of row are written
// through db_.
CobrancasTEF::CobrancasTEF(data::Database& local, ProgramaTEF programa, std::function<QDateTime()> agora)
    : db_(local), programa_(std::move(programa)), agora_(std::move(agora)), diario_(local)
{
}

QString CobrancasTEF::novaReferencia(const QDateTime& quando)
{
    // The suffix is not zero-padded, so a reference is the 14 timestamp digits plus one to three
    // more. Two charges in the same second collide with odds of 1 in 1000 per pick, which the
    // caller's retry loop absorbs.
    return quando.toString(QStringLiteral("yyyyMMddHHmmss")) + QString::number(QRandomGenerator::global()->bounded(1000));
}

bool CobrancasTEF::referenciaUsada(const QString& ref, QString& erro)
{
    QSqlQuery q(db_.handle());
    // Both places a reference can live are counted in one round trip; RDB$DATABASE is the one-row
    // Firebird system table, so the select always yields a single sum.
    q.prepare(QStringLiteral("select (select count(*) from CUPOM_TEF where DESCRICAO = ?) + "
                             "(select count(*) from CUPOM_PAGAMENTO_TEMP where REFERENCIA = ?) from RDB$DATABASE"));
    q.addBindValue(ref);
    q.addBindValue(ref);
    // A failed query counts as "used" and fills erro, which lets the caller tell a database error
    // from a plain collision.
    if (!q.exec() || !q.next()) {
        erro = q.lastError().text();
        return true;
    }
    return q.value(0).toInt() > 0;
}

std::optional<CobrancaTEF> CobrancasTEF::lerLinha(int id, QString& erro)
{
    TabelaCupomTef tabela(db_);
    auto linha = tabela.porId(id);
    // erro is always overwritten, so it is empty when the row is simply missing.
    erro = tabela.ultimoErro();
    return linha;
}

Resultado<PagamentoDiario> CobrancasTEF::iniciar(const QString& codCupom, int linha, const QString& forma, Decimal valor)
{
    // An empty receivables list and an empty prefix make this a sale's charge.
    return iniciarCom(codCupom, linha, forma, valor, QString(), QString());
}

Resultado<PagamentoDiario> CobrancasTEF::iniciarRecebimento(const QString& chave, int linha, const QString& forma,
                                                            Decimal valor, const QString& contas)
{
    // The reference tells a receivables charge apart in CUPOM_TEF and in the TEF program's lists.
    return iniciarCom(chave, linha, forma, valor, contas, QStringLiteral("Recebt. "));
}

Resultado<PagamentoDiario> CobrancasTEF::iniciarCom(const QString& codCupom, int linha, const QString& forma,
                                                    Decimal valor, const QString& contaRecebimento,
                                                    const QString& prefixoReferencia)
{
    // Before a new charge, an answer that came for the pending one is taken first.
    if (auto pendente = diario_.pendente(); pendente && pendente->canal == QLatin1String("TEF"))
        verificar(*pendente);
    // A non-empty ultimoErro means the journal could not be read, which is reported as a failure
    // rather than as another pending charge.
    if (!diario_.livre())
        return Resultado<PagamentoDiario>::falha(diario_.ultimoErro().isEmpty()
                                                     ? TextoOutraPendente
                                                     : TextoFalhaCobranca + diario_.ultimoErro());
    // The program is checked before anything is written, so no row is left waiting for a program
    // that cannot run.
    if (!QFile::exists(programa_.arquivo(ArquivosTEF::Programa)))
        return Resultado<PagamentoDiario>::falha(TextoSemPrograma);

    const QDateTime agora = agora_();
    PagamentoDiario p;
    p.codCupom = codCupom;
    p.linha = linha;
    p.canal = QStringLiteral("TEF");
    p.forma = forma;
    p.valor = valor;
    p.estado = EstadoPagamento::Pendente;
    p.dataHora = agora;
    // The TEF program finds the row by its reference: it must name one charge only.
    QString erro;
    // Every try reuses the same `agora`, so only the random suffix changes. The loop stops at the
    // first free reference, gives up after 20, and aborts at once on a database error.
    for (int tentativa = 0; tentativa < 20 && p.referencia.isEmpty(); ++tentativa) {
        const QString ref = prefixoReferencia + novaReferencia(agora);
        if (!referenciaUsada(ref, erro))
            p.referencia = ref;
        else if (!erro.isEmpty())
            return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + erro);
    }
    if (p.referencia.isEmpty())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + QStringLiteral("referência em uso"));

    data::Transaction t(db_);
    if (!t.active())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + t.error());
    QSqlQuery q(db_.handle());
    q.prepare(QStringLiteral("INSERT INTO CUPOM_TEF (VALOR,FORMA_PGTO,STATUS,DESCRICAO,TIPO_MAQUININHA,DATA_HORA_TRANSACAO,"
                             "CONTA_RECEBIMENTO) VALUES (?,?,?,?,?,?,?) RETURNING ID"));
    // A sale's charge has no receivables: the column stays null, as the orphan search expects.
    const QVariant contas = contaRecebimento.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                       : QVariant(contaRecebimento.left(200));
    // The binding order must match the column list: VALOR as text with four decimals, FORMA_PGTO
    // cut to 50 characters, STATUS waiting, DESCRICAO the reference, TIPO_MAQUININHA "TEF", the
    // date, then CONTA_RECEBIMENTO.
    for (const QVariant& v : {QVariant(valor.toString(4)), QVariant(forma.left(50)), QVariant(StatusTEF::Aguardando),
                              QVariant(p.referencia), QVariant(QStringLiteral("TEF")), QVariant(agora), contas})
        q.addBindValue(v);
    // RETURNING ID makes the insert yield one row, which next() must reach before the id can be
    // read.
    if (!q.exec() || !q.next())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + q.lastError().text());
    p.idCobranca = q.value(0).toInt();
    // The journal entry is written before the commit, so it is committed together with the
    // CUPOM_TEF row or not at all.
    if (!diario_.registrar(p))
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + diario_.ultimoErro());
    if (!t.commit())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + t.error());
    // Only now may the TEF program see the charge.
    programa_.iniciar();
    return Resultado<PagamentoDiario>::ok(p);
}

RespostaCobranca CobrancasTEF::verificar(const PagamentoDiario& p)
{
    RespostaCobranca r;
    // A missing row leaves situacao at Aguardando, with an error text.
    auto linha = lerLinha(p.idCobranca, r.erro);
    if (!linha) {
        if (r.erro.isEmpty())
            r.erro = QStringLiteral("cobrança %1 não encontrada").arg(p.idCobranca);
        return r;
    }
    r.cobranca = *linha;
    const QString& status = linha->status;
    if (status == StatusTEF::Aprovada) {
        const bool valorCerto = mesmoValor(linha->valor, p.valor);
        r.situacao = valorCerto ? SituacaoCobranca::Aprovada : SituacaoCobranca::Divergente;
        const QString estado = valorCerto ? EstadoPagamento::Recebido : EstadoPagamento::Divergente;
        // No write happens when the journal already holds the target state, so repeated polls of
        // an approved charge change nothing.
        if (p.estado != estado && !diario_.marcar(p.id, estado)) {
            // The answer stays in CUPOM_TEF; the next poll takes it again.
            r.situacao = SituacaoCobranca::Aguardando;
            r.erro = diario_.ultimoErro();
        }
        return r;
    }
    if (status == StatusTEF::Erro || status == StatusTEF::Cancelado) {
        data::Transaction t(db_);
        QSqlQuery q(db_.handle());
        // Only a row in ERRO is moved to CANCELADO. A row already CANCELADO matches nothing and is
        // left as it is, but its journal entry is still removed.
        q.prepare(QStringLiteral("update CUPOM_TEF set STATUS = ? where ID = ? and STATUS = ?"));
        q.addBindValue(StatusTEF::Cancelado);
        q.addBindValue(p.idCobranca);
        q.addBindValue(StatusTEF::Erro);
        if (!t.active() || !q.exec() || !diario_.remover(p.id) || !t.commit()) {
            // A transaction error takes precedence; otherwise the query and journal error texts
            // are joined.
            r.erro = !t.error().isEmpty() ? t.error() : q.lastError().text() + diario_.ultimoErro();
            return r;
        }
        r.situacao = status == StatusTEF::Erro ? SituacaoCobranca::Recusada : SituacaoCobranca::Cancelada;
        r.cobranca.status = StatusTEF::Cancelado;
    }
    // Any other status, including waiting, returns Aguardando with no error.
    return r;
}

RespostaCobranca CobrancasTEF::cancelar(const PagamentoDiario& p)
{
    {
        data::Transaction t(db_);
        if (!t.active())
            return {SituacaoCobranca::Aguardando, {}, t.error()};
        QSqlQuery q(db_.handle());
        q.prepare(QStringLiteral("update CUPOM_TEF set STATUS = ? where ID = ? and STATUS = ?"));
        q.addBindValue(StatusTEF::Cancelado);
        q.addBindValue(p.idCobranca);
        q.addBindValue(StatusTEF::Aguardando);
        if (!q.exec())
            return {SituacaoCobranca::Aguardando, {}, q.lastError().text()};
        // One affected row means the row was still waiting and the cancel took. Zero means the
        // program had already answered, and the scope closes without commit.
        if (q.numRowsAffected() == 1) {
            if (!diario_.remover(p.id))
                return {SituacaoCobranca::Aguardando, {}, diario_.ultimoErro()};
            if (!t.commit())
                return {SituacaoCobranca::Aguardando, {}, t.error()};
            RespostaCobranca r{SituacaoCobranca::Cancelada, {}, {}};
            QString erro;
            // The row is re-read after the commit only to report it; a failed read leaves cobranca
            // at its default.
            if (auto linha = lerLinha(p.idCobranca, erro))
                r.cobranca = *linha;
            return r;
        }
    }
    // The TEF program answered first: its answer is what happened.
    return verificar(p);
}

std::vector<CobrancaTEF> CobrancasTEF::reconciliar(const QString& codCupomAberto)
{
    // Charges of the other channels are settled by their own exchange.
    const QString tef = QStringLiteral("TEF");
    // Charges of the open coupon are only polled, never cancelled, since the sale can still use
    // them.
    for (const PagamentoDiario& p : diario_.doCupom(codCupomAberto))
        if (p.canal == tef && p.estado == EstadoPagamento::Pendente)
            verificar(p);
    for (const PagamentoDiario& p : diario_.deOutrasVendas(codCupomAberto)) {
        if (p.canal != tef)

            continue;
        // The coupon is gone: a charge still waiting must not go through any more.
        if (p.estado == EstadoPagamento::Pendente && cancelar(p).situacao == SituacaoCobranca::Aguardando)
            continue;
        diario_.remover(p.id);
    }
    return orfas(codCupomAberto);
}

std::vector<CobrancaTEF> CobrancasTEF::orfas(const QString& codCupomAberto)
{
    std::vector<CobrancaTEF> lista;
    QSqlQuery q(db_.handle());
    // An orphan is approved, made by the TEF program, tied to no coupon number and no receivables,
    // and not received by the open coupon's journal.
    q.prepare(QStringLiteral("select t.ID from CUPOM_TEF t where t.STATUS = ? and t.TIPO_MAQUININHA = 'TEF' "
                             "and t.NUMERO_CUPOM is null and t.CONTA_RECEBIMENTO is null and not exists "
                             "(select 1 from CUPOM_PAGAMENTO_TEMP p where p.ID_COBRANCA = t.ID and p.CANAL = 'TEF' "
                             "and p.COD_CUPOM = ? and p.ESTADO = ?) order by t.ID"));
    q.addBindValue(StatusTEF::Aprovada);
    q.addBindValue(codCupomAberto);
    q.addBindValue(EstadoPagamento::Recebido);
    // A query failure yields an empty list, the same as having no orphans.
    if (!q.exec())
        return lista;
    // Ids are collected before the rows are read; each read through lerLinha runs its own query,
    // and ids whose row cannot be read are skipped.
    std::vector<int> ids;
    while (q.next())
        ids.push_back(q.value(0).toInt());
    QString erro;
    for (int id : ids)
        if (auto linha = lerLinha(id, erro))
            lista.push_back(*linha);
    return lista;
}

std::vector<CobrancaTEF> reconciliarNaPartida(data::Database& local, const QString& pastaPrograma)
{
    QString aberto;
    QSqlQuery q(local.handle());
    // When CUPOM_TEMP has no row or the query fails, aberto stays empty and is passed on as is.
    if (q.exec(QStringLiteral("select NUMERO from CUPOM_TEMP")) && q.next())
        aberto = q.value(0).toString().trimmed();
    CobrancasTEF tef(local, ProgramaTEF(pastaPrograma), [] { return QDateTime::currentDateTime(); });
    return tef.reconciliar(aberto);
}

std::vector<CobrancaTEF> cobrancasRecebidas(data::Database& local, const QString& codCupom)
{
    std::vector<CobrancaTEF> lista;
    TabelaCupomTef tabela(local);
    // Ids come in the journal's order; an id with no CUPOM_TEF row is skipped.
    for (int id : DiarioPagamentos(local).cobrancasRecebidas(codCupom))
        if (auto c = tabela.porId(id))
            lista.push_back(*c);
    return lista;
}

QString textoCobrancasSemVenda(const std::vector<CobrancaTEF>& orfas)
{
    if (orfas.empty())
        return {};
    QString texto = QStringLiteral("Há cobranças TEF aprovadas que não pertencem a nenhuma venda. "
                                   "Elas ficam registradas para estorno:\r\n");
    for (const CobrancaTEF& c : orfas)
        texto += QStringLiteral("\r\nNSU %1 - R$ %2 - %3 - %4")
                     .arg(c.nsu, c.valor.toBrazilian(2), c.formaPgto,
                          c.dataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm")));
    return texto;
}

void imprimirComprovantesTEF(const std::vector<ViasComprovante>& vias, const OpcoesComprovanteTEF& opcoes,
                             const std::function<bool(const QString& pergunta)>& perguntar,
                             const std::function<QString(const QString& texto)>& imprimir,
                             const std::function<void(const QString& erro)>& avisar)
{
    // A blank copy is skipped without a question. When questions are on, a "no" skips the copy. A
    // printing error is passed to avisar with the copy's own message in front.
    const auto via = [&](const QString& texto, const QString& pergunta, const QString& falha) {
        if (texto.trimmed().isEmpty())
            return;
        if (opcoes.perguntar && !perguntar(pergunta))
            return;
        const QString erro = imprimir(texto);
        if (!erro.isEmpty())
            avisar(falha + erro);
    };
    const QString perguntaCliente = QStringLiteral("Deseja imprimir a via do CLIENTE do comprovante do TEF");
    const QString perguntaEstab = QStringLiteral("Deseja imprimir a via do ESTABELECIMENTO do comprovante do TEF");
    const QString falhaCliente =
        QStringLiteral("Não foi possivel imprimir a via do cliente do comprovante de pagamento TEF!\r\n\r\n");
    const QString falhaEstab =
        QStringLiteral("Não foi possivel imprimir a via do estabelecimento do comprovante de pagamento TEF!\r\n\r\n");
    for (const ViasComprovante& v : vias) {
        // apenasCliente wins when both options are set; with neither set, the client copy prints
        // before the establishment copy.
        if (opcoes.apenasCliente) {
            via(v.cliente, perguntaCliente, falhaCliente);
        } else if (opcoes.apenasEstabelecimento) {
            via(v.estabelecimento, perguntaEstab, falhaEstab);
        } else {
            via(v.cliente, perguntaCliente, falhaCliente);
            via(v.estabelecimento, perguntaEstab, falhaEstab);
        }
    }
}

} // namespace valdoria::payments
