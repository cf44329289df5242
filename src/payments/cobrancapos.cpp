/*
 * Runs card and PIX charges on a POS terminal through a cloud client, keeping the local payments
 * journal, CUPOM_TEF and CUPOM_NUMARIX in step. iniciar reserves a reference unused in all three
 * tables and commits the journal row, plus a CUPOM_TEF row in AGUARDANDO for cards. Only then does
 * it create the cloud document. verificar and cancelar read the cloud's paid collection and hand a
 * paid or divergent answer to aplicarPagamento, which moves the journal row in the same
 * transaction as the table write. reconciliar and orfas clean up at start-up, and
 * AcompanhamentoPos paces the polling against a time limit.
 */
#include "payments/cobrancapos.h"

#include "data/consulta.h"
#include "data/database.h"
#include "data/funcoes.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::payments {

namespace {

// Carries a trailing CRLF so that the detail appended by iniciar, cancelar's cloud error or a
// database text, starts on its own line.
const QString TextoFalhaCobranca = QStringLiteral("ERRO: Não foi possivel gerar a cobrança no POS!\r\n");
const QString TextoOutraPendente = QStringLiteral("Aguarde o retorno da cobrança pendente antes de gerar outra.");
const QString Pos = QStringLiteral("POS");
const QString TipoPix = QStringLiteral("pix");
const QString TextoFalhaNumarix = QStringLiteral("Erro ao inserir na tabela CUPOM_NUMARIX\r\n\r\n");

} // namespace

// The checks run in order, so a name holding both words is credit: "Cartão Crédito/Débito" becomes
// "CARTAO CREDITO/DEBITO" and yields "credito". "DEB" matches any name that merely contains those
// letters.
QString tipoCartaoPos(const QString& nomeForma)
{
    const QString nome = data::removerAcentos(nomeForma).toUpper();
    if (nome.contains(QLatin1String("CREDIT")))
        return QStringLiteral("credito");
    if (nome.contains(QLatin1String("DEB")))
        return QStringLiteral("debito");
    if (nome.contains(QLatin1String("VALE")))
        return QStringLiteral("vale");
    return {};
}

// The same timestamp heads the copy and fills DATA PAGAMENTO; lines are joined with '\n', the
// value is printed through toBrazilian(2), and the copy ends with a blank line and a lone dash.
QString textoComprovantePos(const CobrancaTEF& c, const QString& via, const EmitenteComprovante& emitente)
{
    const QString quando = c.dataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    return QStringList{QStringLiteral("VIA ") + via + QStringLiteral("   ") + quando,
                       emitente.fantasia,
                       emitente.cnpj,
                       QStringLiteral("--------------------------------------"),
                       QStringLiteral("          COD DA TRANSAÇÃO"),
                       QStringLiteral(" ") + c.codAutorizacao,
                       QStringLiteral("            NSU: ") + c.nsu,
                       QStringLiteral("       BANDEIRA: ") + c.bandeira,
                       QStringLiteral(" DATA PAGAMENTO: ") + quando,
                       QStringLiteral("    TIPO CARTÃO: ") + c.formaPgto,
                       QStringLiteral("          VALOR: R$") + c.valor.toBrazilian(2),
                       QString(),
                       QStringLiteral("-")}
        .join(QLatin1Char('\n'));
}

CobrancasPOS::CobrancasPOS(data::Database& local, ClientePos& nuvem, EmitenteComprovante emitente,
                           std::function<QDateTime()> agora)
    : db_(local), nuvem_(nuvem), emitente_(std::move(emitente)), agora_(std::move(agora)), diario_(local)
{
}

// erro takes the table's last error even when the row is simply absent, so an empty erro with no
// row means "not found"; aplicarPagamento relies on that to word its message.
std::optional<CobrancaTEF> CobrancasPOS::lerLinha(int id, QString& erro)
{
    TabelaCupomTef tabela(db_);
    auto linha = tabela.porId(id);
    erro = tabela.ultimoErro();
    return linha;
}

QString CobrancasPOS::referenciaLivre(const QDateTime& agora, QString& erro)
{
    // The reference names the cloud document: one charge only, here and there.
    for (int tentativa = 0; tentativa < 20; ++tentativa) {
        const QString ref = CobrancasTEF::novaReferencia(agora);
        QSqlQuery q(db_.handle());
        if (!data::executar(q,
                            QStringLiteral("select (select count(*) from CUPOM_TEF where DESCRICAO = ?) + "
                                           "(select count(*) from CUPOM_NUMARIX where DESCRICAO = ?) + "
                                           "(select count(*) from CUPOM_PAGAMENTO_TEMP where REFERENCIA = ?) "
                                           "from RDB$DATABASE"),
                            {ref, ref, ref}, &erro)
            || !q.next())
            return {};
        if (q.value(0).toInt() == 0)
            return ref;
    }
    erro = QStringLiteral("referência em uso");
    return {};
}

Resultado<PagamentoDiario> CobrancasPOS::iniciar(const Pedido& pedido)
{
    // livre() false with no error text means another charge is pending; with a text, the check
    // itself failed and that text is shown.
    if (!diario_.livre())
        return Resultado<PagamentoDiario>::falha(diario_.ultimoErro().isEmpty() ? TextoOutraPendente
                                                                                : TextoFalhaCobranca + diario_.ultimoErro());
    const QDateTime agora = agora_();
    const bool pix = pedido.tipo == TipoPix;
    PagamentoDiario p;
    p.codCupom = pedido.codCupom;
    p.linha = pedido.linha;
    p.canal = pix ? CanalPosPix : Pos;
    p.forma = pedido.forma;
    p.valor = pedido.valor;
    p.estado = EstadoPagamento::Pendente;
    p.dataHora = agora;
    QString erro;
    // The reference is reserved outside the transaction, so it is only as unique as the tables
    // were at that moment.
    p.referencia = referenciaLivre(agora, erro);
    if (p.referencia.isEmpty())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + erro);

    const QString tipo = pedido.tipo.toUpper();
    // An instalment plan is the only credit on term.
    const QString condicao = pedido.tipo == QLatin1String("credito") && pedido.parcelas > 1 ? QStringLiteral("PRAZO")
                                                                                             : QString();
    {
        // The CUPOM_TEF row and the journal row are committed together before the cloud hears of
        // the charge, so every document that may exist in the cloud has a journal row pointing at
        // it. Any early return leaves without a commit.
        data::Transaction t(db_);
        if (!t.active())
            return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + t.error());
        // A PIX has no row of its own until it is paid: the journal alone stands for it.
        if (!pix) {
            QSqlQuery q(db_.handle());
            q.prepare(QStringLiteral("INSERT INTO CUPOM_TEF (VALOR,FORMA_PGTO,CONDICAO_PAGAMENTO,STATUS,DESCRICAO,"
                                     "TIPO_MAQUININHA,DATA_HORA_TRANSACAO) VALUES (?,?,?,?,?,?,?) RETURNING ID"));
            for (const QVariant& v : {QVariant(pedido.valor.toString(4)), QVariant(tipo), QVariant(condicao),
                                      QVariant(StatusTEF::Aguardando), QVariant(p.referencia), QVariant(Pos), QVariant(agora)})
                q.addBindValue(v);
            if (!q.exec() || !q.next())
                return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + q.lastError().text());
            // For a card, idCobranca ties the journal row to its CUPOM_TEF row; for PIX it keeps
            // its default and the reference alone identifies the charge.
            p.idCobranca = q.value(0).toInt();
        }
        if (!diario_.registrar(p))
            return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + diario_.ultimoErro());
        if (!t.commit())
            return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + t.error());
    }
    PedidoPos doc;
    doc.tipo = pedido.tipo;
    doc.parcelas = pix ? 1 : pedido.parcelas;
    doc.valor = pedido.valor;
    doc.referencia = p.referencia;
    doc.email = nuvem_.configuracao().email;
    // The document is created only after the commit; a crash in between leaves a pending journal
    // row that cancelar can clear.
    const auto criado = nuvem_.criar(doc, agora);
    if (criado)
        return Resultado<PagamentoDiario>::ok(p);
    // Not created as far as we know; it goes away only once that is certain.
    const RespostaCobranca r = cancelar(p);
    // Only Cancelada proves the document is gone, so only then is the charge reported as failed.
    // Aprovada, Divergente or Aguardando from cancelar all return the charge as pending.
    if (r.situacao == SituacaoCobranca::Cancelada)
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + criado.erro);
    return Resultado<PagamentoDiario>::ok(p);
}

RespostaCobranca CobrancasPOS::aplicarPix(const PagamentoDiario& p, const ConsultaPos& c)
{
    RespostaCobranca r;
    const PagamentoPos& d = c.pagamento;
    // Divergente (another amount) still records the payment, but the journal row is marked
    // Divergente instead of Recebido.
    const bool certo = c.estado == EstadoConsultaPos::Pago;
    const QDateTime agora = agora_();
    CobrancaTEF pago;
    pago.descricao = p.referencia;
    pago.valor = d.valor;
    pago.formaPgto = QStringLiteral("PIX");
    pago.status = StatusTEF::Aprovada;
    pago.dataHora = agora;
    pago.nsu = d.nsu;
    pago.codAutorizacao = d.codTransacao;
    pago.cnpjCredenciadora = d.cnpjCredenciador;
    pago.tipoMaquininha = Pos;
    // An error leaves r.situacao at its default, and the text is prefixed so the operator sees it
    // concerns CUPOM_NUMARIX.
    const auto falha = [&](const QString& erro) {
        r.erro = TextoFalhaNumarix + erro;
        return r;
    };

    data::Transaction t(db_);
    if (!t.active())
        return falha(t.error());
    QString erro;
    QSqlQuery q(db_.handle());
    // A payment already taken (a tick repeated, a restart between the insert and the screen)
    // keeps its row: the journal row holds its key.
    int gravado = 0;
    bool noDiario = false;
    // When the journal row exists, its ID_COBRANCA is the key of an earlier insert. A null
    // ID_COBRANCA reads as 0, so an unpaid row still leads to the insert below.
    if (p.id > 0) {
        if (!data::executar(q, QStringLiteral("select ID_COBRANCA from CUPOM_PAGAMENTO_TEMP where ID = ?"), {p.id}, &erro))
            return falha(erro);
        if (q.next()) {
            noDiario = true;
            gravado = q.value(0).toInt();
        }
    }
    // Without a journal row, the first POS row in CUPOM_NUMARIX with this reference as DESCRICAO
    // is taken, so a repeated answer inserts nothing.
    if (!noDiario) {
        // No journal row (a charge settled elsewhere): the charge's own POS row, if it was taken.
        if (!data::executar(q,
                            QStringLiteral("select first 1 ID from CUPOM_NUMARIX where TIPO_MAQUININHA = ? and "
                                           "DESCRICAO = ? order by ID"),
                            {Pos, p.referencia}, &erro))
            return falha(erro);
        if (q.next())
            gravado = q.value(0).toInt();
    }
    if (gravado == 0) {
        // Payer fields are left empty and SINCRONIZADO 0; the transaction code fills both
        // FMP_PAGAMENTO_TRANSACAO_ID and ENDTOEND_ID. Strings are cut to 100 and 18 characters,
        // and both dates come from the local clock, not from the cloud.
        if (!data::executar(q,
                            QStringLiteral("INSERT INTO CUPOM_NUMARIX (FMP_IDPK,FMP_STATUS,FMP_PAGADOR_NOME,FMP_PAGADOR_BANCO,"
                                           "FMP_PAGADOR_CONTA,FMP_PAGAMENTO_DATA,FMP_PAGADOR_AGENCIA,FMP_PAGADOR_DOCUMENTO,"
                                           "FMP_PAGADOR_CONTA_TIPO,FMP_COBRANCA_VALOR_RECEBIDO,FMP_PAGAMENTO_TRANSACAO_ID,"
                                           "SINCRONIZADO,DATA_RECEBIMENTO_PIX,DESCRICAO,ENDTOEND_ID,TIPO_MAQUININHA,"
                                           "CNPJ_CREDENCIADORA) VALUES (?,?,'','','',?,'','','',?,?,0,?,?,?,?,?) RETURNING ID"),
                            {QVariant(QMetaType(QMetaType::LongLong)), StatusTEF::Aprovada,
                             agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), d.valor.toString(4),
                             d.codTransacao.left(100), agora, p.referencia.left(100), d.codTransacao.left(100), Pos,
                             d.cnpjCredenciador.left(18)},
                            &erro)
            || !q.next())
            return falha(erro);
        gravado = q.value(0).toInt();
    }
    pago.id = gravado;
    const QString estado = certo ? EstadoPagamento::Recebido : EstadoPagamento::Divergente;
    // The journal row is marked only when it exists, and it receives the CUPOM_NUMARIX key so a
    // later tick finds it.
    if (noDiario && !diario_.marcar(p.id, estado, gravado))
        return falha(diario_.ultimoErro());
    if (!t.commit())
        return falha(t.error());
    r.situacao = certo ? SituacaoCobranca::Aprovada : SituacaoCobranca::Divergente;
    r.cobranca = pago;
    return r;
}

RespostaCobranca CobrancasPOS::aplicarPagamento(const PagamentoDiario& p, const ConsultaPos& c)
{
    // PIX charges have no CUPOM_TEF row, so they take the CUPOM_NUMARIX path; every other channel
    // updates its card row.
    if (p.canal == CanalPosPix)
        return aplicarPix(p, c);
    RespostaCobranca r;
    QString erro;
    auto linha = lerLinha(p.idCobranca, erro);
    if (!linha) {
        // An empty error from lerLinha means the row is absent, so a message naming the id is made
        // instead.
        r.erro = erro.isEmpty() ? QStringLiteral("cobrança %1 não encontrada").arg(p.idCobranca) : erro;
        return r;
    }
    CobrancaTEF pago = *linha;
    const PagamentoPos& d = c.pagamento;
    pago.nsu = d.nsu;
    pago.codAutorizacao = d.codTransacao;
    pago.bandeira = d.bandeira;
    pago.rede = d.rede;
    pago.cnpjCredenciadora = d.cnpjCredenciador;
    pago.valor = d.valor;
    pago.status = StatusTEF::Aprovada;
    pago.dataHora = agora_();
    // ref is cleared in memory to match the REF = '' the update writes.
    pago.ref.clear();
    pago.comprovanteCliente = textoComprovantePos(pago, QStringLiteral("CLIENTE"), emitente_);
    pago.comprovanteEstabelecimento = textoComprovantePos(pago, QStringLiteral("ESTABELECIMENTO"), emitente_);
    const bool certo = c.estado == EstadoConsultaPos::Pago;

    data::Transaction t(db_);
    if (!t.active()) {
        r.erro = t.error();
        return r;
    }
    QSqlQuery q(db_.handle());
    // "STATUS <> APROVADA" keeps an already approved row untouched; a repeated tick updates zero
    // rows, which is not treated as an error.
    q.prepare(QStringLiteral("update CUPOM_TEF set NSU = ?, COD_AUTORIZACAO = ?, BANDEIRA = ?, REDE = ?, "
                             "CNPJ_CREDENCIADORA = ?, VALOR = ?, STATUS = ?, DATA_HORA_TRANSACAO = ?, REF = '', "
                             "COMPROVANTE_CLI = ?, COMPROVANTE_ESTAB = ? where ID = ? and STATUS <> ?"));
    for (const QVariant& v :
         {QVariant(pago.nsu.left(30)), QVariant(pago.codAutorizacao.left(30)), QVariant(pago.bandeira.left(40)),
          QVariant(pago.rede.left(40)), QVariant(pago.cnpjCredenciadora.left(18)), QVariant(pago.valor.toString(4)),
          QVariant(StatusTEF::Aprovada), QVariant(pago.dataHora), QVariant(pago.comprovanteCliente),
          QVariant(pago.comprovanteEstabelecimento), QVariant(p.idCobranca), QVariant(StatusTEF::Aprovada)})
        q.addBindValue(v);
    if (!q.exec()) {
        r.erro = q.lastError().text();
        return r;
    }
    const QString estado = certo ? EstadoPagamento::Recebido : EstadoPagamento::Divergente;
    // The journal is only written when its state changes, so repeating a tick for the same answer
    // leaves it alone.
    if (p.id > 0 && p.estado != estado && !diario_.marcar(p.id, estado)) {
        r.erro = diario_.ultimoErro();
        return r;
    }
    if (!t.commit()) {
        r.erro = t.error();
        return r;
    }
    r.situacao = certo ? SituacaoCobranca::Aprovada : SituacaoCobranca::Divergente;
    r.cobranca = pago;
    return r;
}

RespostaCobranca CobrancasPOS::verificar(const PagamentoDiario& p)
{
    // Only Pago and Divergente are applied. Any other state returns the default situation with the
    // query's error text, which may be empty when the document is simply unpaid.
    const ConsultaPos c = nuvem_.consultarPago(p.referencia, p.valor);
    if (c.estado == EstadoConsultaPos::Pago || c.estado == EstadoConsultaPos::Divergente)
        return aplicarPagamento(p, c);
    RespostaCobranca r;
    r.erro = c.erro;
    return r;
}

RespostaCobranca CobrancasPOS::cancelar(const PagamentoDiario& p)
{
    // Three outcomes: paid or divergent is applied, a query error becomes Aguardando with its
    // text, and nullopt means the document was read as unpaid.
    const auto pagoAntes = [&]() -> std::optional<RespostaCobranca> {
        const ConsultaPos c = nuvem_.consultarPago(p.referencia, p.valor);
        if (c.estado == EstadoConsultaPos::Pago || c.estado == EstadoConsultaPos::Divergente)
            return aplicarPagamento(p, c);
        if (c.estado == EstadoConsultaPos::Erro)
            return RespostaCobranca{SituacaoCobranca::Aguardando, {}, c.erro};
        return std::nullopt;
    };
    // Before the delete, any answer, even an error, stops the cancel, so a charge is never given
    // up while its state is unknown.
    if (auto r = pagoAntes())
        return *r;
    if (!nuvem_.excluir(p.referencia))
        return {SituacaoCobranca::Aguardando, {}, nuvem_.ultimoErro()};
    // A payment written while the delete was on its way.
    if (auto r = pagoAntes(); r && r->situacao != SituacaoCobranca::Aguardando)
        return *r;

    const bool pix = p.canal == CanalPosPix;
    data::Transaction t(db_);
    if (!t.active())
        return {SituacaoCobranca::Aguardando, {}, t.error()};
    QSqlQuery q(db_.handle());
    // The update only moves a row still in AGUARDANDO. For PIX it is prepared but never run, since
    // no CUPOM_TEF row exists; the journal row leaves in the same transaction.
    q.prepare(QStringLiteral("update CUPOM_TEF set STATUS = ? where ID = ? and STATUS = ?"));
    q.addBindValue(StatusTEF::Cancelado);
    q.addBindValue(p.idCobranca);
    q.addBindValue(StatusTEF::Aguardando);
    if (!pix && !q.exec())
        return {SituacaoCobranca::Aguardando, {}, q.lastError().text()};
    if (p.id > 0 && !diario_.remover(p.id))
        return {SituacaoCobranca::Aguardando, {}, diario_.ultimoErro()};
    if (!t.commit())
        return {SituacaoCobranca::Aguardando, {}, t.error()};
    RespostaCobranca r{SituacaoCobranca::Cancelada, {}, {}};
    QString erro;
    // A cancelled PIX has no row to reread, so its record is built from the journal row. A card
    // row that cannot be reread leaves r.cobranca at its defaults, and that error is dropped.
    if (pix) {
        r.cobranca.descricao = p.referencia;
        r.cobranca.valor = p.valor;
        r.cobranca.formaPgto = QStringLiteral("PIX");
        r.cobranca.status = StatusTEF::Cancelado;
    } else if (auto linha = lerLinha(p.idCobranca, erro))
        r.cobranca = *linha;
    return r;
}

std::vector<QString> CobrancasPOS::referenciasAguardando()
{
    std::vector<QString> refs;
    QSqlQuery q(db_.handle());
    // A failed query adds no card references, and the PIX part below is still returned.
    q.prepare(QStringLiteral("select DESCRICAO from CUPOM_TEF where TIPO_MAQUININHA = ? and STATUS = ? order by ID"));
    q.addBindValue(Pos);
    q.addBindValue(StatusTEF::Aguardando);
    if (q.exec())
        while (q.next())
            refs.push_back(q.value(0).toString().trimmed());
    // A PIX on the terminal has no CUPOM_TEF row: its journal row stands for it.
    for (const PagamentoDiario& p : diario_.deOutrosCupons({}))
        if (p.canal == CanalPosPix && p.estado == EstadoPagamento::Pendente)
            refs.push_back(p.referencia);
    return refs;
}

RespostaCobranca CobrancasPOS::excluirPendente(const QString& referencia)
{
    // A pending POS PIX with this reference is cancelled straight from its journal row.
    for (const PagamentoDiario& j : diario_.deOutrosCupons({}))
        if (j.canal == CanalPosPix && j.estado == EstadoPagamento::Pendente && j.referencia == referencia)
            return cancelar(j);
    TabelaCupomTef tabela(db_);
    const auto linha = tabela.porDescricao(referencia);
    // Only a POS row of this database still in AGUARDANDO may be deleted; anything else is refused
    // with Aguardando.
    if (!linha || linha->tipoMaquininha != Pos || linha->status != StatusTEF::Aguardando)
        return {SituacaoCobranca::Aguardando, {}, QStringLiteral("A cobrança não pertence a este caixa.")};
    PagamentoDiario p;
    // The last POS journal row with this reference is copied so that cancelar removes it. When
    // none matches, p keeps its defaults and no journal row is removed.
    for (const PagamentoDiario& j : diario_.deOutrosCupons({}))
        if (j.canal == Pos && j.referencia == referencia)
            p = j;
    // Channel, reference, key and value come from the CUPOM_TEF row, so the cancel uses the
    // table's amount, not the journal's.
    p.canal = Pos;
    p.referencia = referencia;
    p.idCobranca = linha->id;
    p.valor = linha->valor;
    return cancelar(p);
}

std::vector<CobrancaTEF> CobrancasPOS::reconciliar(const QString& codCupomAberto)
{
    std::vector<CobrancaTEF> pixSemVenda;
    for (const PagamentoDiario& p : diario_.deOutrasVendas(codCupomAberto)) {
        // Journal rows of other channels are skipped and left untouched.
        if (p.canal != Pos && p.canal != CanalPosPix)
            continue;
        if (p.estado == EstadoPagamento::Pendente) {
            const RespostaCobranca r = cancelar(p);
            // A charge whose state stays unsure keeps its journal row and is tried again at the
            // next reconciliation.
            if (r.situacao == SituacaoCobranca::Aguardando)
                continue;
            // A PIX paid for a coupon that is gone stays in CUPOM_NUMARIX, for devolution.
            if (p.canal == CanalPosPix && r.situacao != SituacaoCobranca::Cancelada)
                pixSemVenda.push_back(r.cobranca);
        }
        // Settled rows and rows just cancelled or applied leave the journal; a failed removal is
        // ignored here.
        diario_.remover(p.id);
    }
    // Card orphans come first, followed by the PIX records found paid in this pass.
    auto lista = orfas(codCupomAberto);
    lista.insert(lista.end(), pixSemVenda.begin(), pixSemVenda.end());
    return lista;
}

std::vector<CobrancaTEF> CobrancasPOS::orfas(const QString& codCupomAberto)
{
    std::vector<CobrancaTEF> lista;
    QSqlQuery q(db_.handle());
    // Approved POS card rows with no coupon number and no receiving account, minus those already
    // received on the open coupon's journal.
    q.prepare(QStringLiteral("select t.ID from CUPOM_TEF t where t.STATUS = ? and t.TIPO_MAQUININHA = ? "
                             "and t.NUMERO_CUPOM is null and t.CONTA_RECEBIMENTO is null and not exists "
                             "(select 1 from CUPOM_PAGAMENTO_TEMP p where p.ID_COBRANCA = t.ID and p.CANAL = ? "
                             "and p.COD_CUPOM = ? and p.ESTADO = ?) order by t.ID"));
    q.addBindValue(StatusTEF::Aprovada);
    q.addBindValue(Pos);
    q.addBindValue(Pos);
    q.addBindValue(codCupomAberto);
    q.addBindValue(EstadoPagamento::Recebido);
    if (!q.exec())
        return lista;
    // The keys are gathered before any row is read, so the select is finished before the per-row
    // reads begin. A row that fails to read is skipped.
    std::vector<int> ids;
    while (q.next())
        ids.push_back(q.value(0).toInt());
    QString erro;
    for (int id : ids)
        if (auto linha = lerLinha(id, erro))
            lista.push_back(*linha);
    return lista;
}

// inicioMs_ reads relogioMs_ in the initializer list, which works because relogioMs_ is declared
// before it.
AcompanhamentoPos::AcompanhamentoPos(CobrancasPOS& cobrancas, PagamentoDiario pagamento,
                                     std::function<qint64()> relogioMs)
    : cobrancas_(cobrancas), p_(std::move(pagamento)), relogioMs_(std::move(relogioMs)), inicioMs_(relogioMs_())
{
}

RespostaCobranca AcompanhamentoPos::passo(const std::function<bool()>& continuar)
{
    // Example: started at clock 1 000 ms, a tick at 301 000 ms gives 300 000 ≥ LimiteMs and the
    // operator is asked. Answering yes restarts the limit and still polls in this same tick.
    if (limiteExcedido()) {
        if (!continuar())
            return cobrancas_.cancelar(p_);
        reiniciarPrazo();
    }
    return cobrancas_.verificar(p_);
}

} // namespace valdoria::payments
