/*
 * Runs PIX charges through an external program that trades files in an exchange folder. iniciar
 * commits a pending charge to the local journal (diario_) and then launches the program with a
 * base64 request. verificar, cancelar and processarSobra read the result file left by the program,
 * match it to a charge, and pass it to registrar. registrar stores the payment in CUPOM_NUMARIX,
 * marks the charge, and only then archives the file. The leftover result file and pid_ of the last
 * launch hold new charges back until the previous one is settled.
 */
#include "payments/cobrancapix.h"

#include "data/consulta.h"
#include "data/database.h"
#include "payments/cobrancatef.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

namespace valdoria::payments {

namespace {

const QString CanalPix = QStringLiteral("PIX");
const QString TextoFalhaCobranca =
    QStringLiteral("Não foi possível enviar cobrança para o TEF! Tente novamente.\r\n\r\n");
const QString TextoOutraPendente = QStringLiteral("Aguarde o retorno da cobrança pendente antes de gerar outra.");
const QString TextoFalhaInsercao = QStringLiteral("Erro ao inserir na tabela CUPOM_NUMARIX\r\n\r\n");

// Both values are rounded to 2 decimals half-to-even before comparing, so 10.005 and 10.00 both
// become 10.00 and count as the same value.
bool mesmoValor(Decimal a, Decimal b) { return a.roundHalfEven(2) == b.roundHalfEven(2); }

} // namespace

CobrancasPix::CobrancasPix(data::Database& local, TrocaFintech troca, data::TConfigNumarixConta conta,
                           std::function<QDateTime()> agora, Programa programa)
    : db_(local), troca_(std::move(troca)), conta_(std::move(conta)), agora_(std::move(agora)),
      programa_(std::move(programa)), diario_(local)
{
}

CobrancasPix::Programa CobrancasPix::programaDoSistema()
{
    Programa p;
    // The program starts detached, in its own folder. A pid of 0 reports a failed start, which
    // iniciar treats as an error.
    p.iniciar = [](const QString& programa, const QStringList& argumentos) -> qint64 {
        qint64 pid = 0;
        // An argument vector: the request never passes through a shell.
        return QProcess::startDetached(programa, argumentos, QFileInfo(programa).absolutePath(), &pid) ? pid : 0;
    };
    p.rodando = [](qint64 pid) {
#ifdef Q_OS_UNIX
        // Signal 0 only probes whether the process exists; a pid of 0 or less is never running.
        if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
            return false;
        // A program that ended but was not reaped yet (no init to collect it) no longer runs.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // When /proc cannot be read, the answer from kill is taken as is.
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray linha = stat.readAll();
        // The state letter follows the last ')' of the command name plus one space, so a name that
        // itself contains ')' does not shift it. A 'Z' state means the program has ended.
        const qsizetype fim = linha.lastIndexOf(')');
        return fim < 0 || linha.mid(fim + 2, 1) != "Z";
#else
        // On other systems the program is always reported as not running, so a previous launch
        // never blocks a new charge.
        Q_UNUSED(pid);
        return false;
#endif
    };
    return p;
}

QString CobrancasPix::novaReferencia()
{
    // Up to 20 attempts are made. A reference is accepted only when it appears neither in
    // CUPOM_NUMARIX.DESCRICAO nor in CUPOM_PAGAMENTO_TEMP.REFERENCIA. A query error, or 20
    // collisions, returns an empty string.
    for (int tentativa = 0; tentativa < 20; ++tentativa) {
        const QString ref = CobrancasTEF::novaReferencia(agora_());
        QSqlQuery q(db_.handle());
        if (!data::executar(q,
                            QStringLiteral("select (select count(*) from CUPOM_NUMARIX where DESCRICAO = ?) + "
                                           "(select count(*) from CUPOM_PAGAMENTO_TEMP where REFERENCIA = ?) "
                                           "from RDB$DATABASE"),
                            {ref, ref})
            || !q.next())
            return {};
        if (q.value(0).toInt() == 0)
            return ref;
    }
    return {};
}

Resultado<PagamentoDiario> CobrancasPix::iniciar(const QString& codCupom, int linha, const QString& forma,
                                                 Decimal valor, std::vector<RespostaPix>* sobras)
{
    // A result left by an earlier charge is recorded before anything is cleared for the new one.
    if (auto r = processarSobra(); r && sobras)
        sobras->push_back(*r);
    // A result the leftover step could not read or archive is still in the folder. The charge is
    // refused so that an old answer is never taken as the new charge's answer.
    if (QFile::exists(troca_.resultado()))
        return Resultado<PagamentoDiario>::falha(
            QStringLiteral("O retorno da cobrança anterior ainda não pôde ser lido. Tente novamente."));
    // The message depends on ultimoErro: empty means another charge is waiting; otherwise the
    // journal's error is shown.
    if (!diario_.livre())
        return Resultado<PagamentoDiario>::falha(diario_.ultimoErro().isEmpty() ? TextoOutraPendente
                                                                                : TextoFalhaCobranca + diario_.ultimoErro());
    if (!troca_.nomeValido() || !QFile::exists(troca_.programa()))
        return Resultado<PagamentoDiario>::falha(QStringLiteral("Desculpe, executável do ") + troca_.nome()
                                                 + QStringLiteral(" não foi encontrado."));
    // pid_ survives between calls, so a program still open from the previous charge blocks this
    // one.
    if (pid_ > 0 && programa_.rodando && programa_.rodando(pid_))
        return Resultado<PagamentoDiario>::falha(QStringLiteral("O ") + troca_.nome()
                                                 + QStringLiteral(" ainda está aberto com a cobrança anterior. "
                                                                  "Feche-o antes de gerar outra cobrança."));
    if (!troca_.criarPasta())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + QStringLiteral("pasta ") + troca_.pasta());
    // Any image from the previous charge is removed before the new one is requested.
    QFile::remove(troca_.imagem());

    PagamentoDiario p;
    p.codCupom = codCupom;
    p.linha = linha;
    p.canal = CanalPix;
    p.forma = forma;
    p.valor = valor;
    p.estado = EstadoPagamento::Pendente;
    p.dataHora = agora_();
    // The reference must be set before the request is encoded, because the request carries it and
    // cobrancaDoResultado matches results by it.
    p.referencia = novaReferencia();
    if (p.referencia.isEmpty())
        return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca + QStringLiteral("referência em uso"));
    const QByteArray pedido = pedidoCobrancaPix(conta_, troca_.pasta(), valor, p.referencia).toBase64();
    {
        // The journal row is committed before any launch. If the transaction or the insert fails,
        // no program runs.
        data::Transaction t(db_);
        if (!t.active() || !diario_.registrar(p) || !t.commit())
            return Resultado<PagamentoDiario>::falha(TextoFalhaCobranca
                                                     + (t.error().isEmpty() ? diario_.ultimoErro() : t.error()));
    }
    // Only a committed charge may reach the customer.
    pid_ = programa_.iniciar ? programa_.iniciar(troca_.programa(), {QString::fromLatin1(pedido)}) : 0;
    // A failed launch removes the committed row, so no pending charge is left for a program that
    // never started.
    if (pid_ == 0) {
        diario_.remover(p.id);
        return Resultado<PagamentoDiario>::falha(QStringLiteral("Erro ao abrir o ") + troca_.nome()
                                                 + QStringLiteral("\r\n\r\n") + troca_.programa());
    }
    return Resultado<PagamentoDiario>::ok(p);
}

std::optional<PagamentoDiario> CobrancasPix::cobrancaDoResultado(const ResultadoPix& r)
{
    std::optional<PagamentoDiario> pendente, cancelada;
    // Only PIX rows are considered.
    for (const PagamentoDiario& p : diario_.deOutrosCupons(QString())) {
        if (p.canal != CanalPix)
            continue;
        // A program that names its charge is taken at its word.
        if (!r.pix.referencia.isEmpty()) {
            if (p.referencia == r.pix.referencia)
                return p;
            continue;
        }
        // Without a reference in the result, the last pending charge found wins. Failing that, the
        // last cancelled charge not yet linked to a payment (idCobranca 0) is used.
        if (p.estado == EstadoPagamento::Pendente)
            pendente = p;
        else if (p.estado == EstadoPagamento::Cancelado && p.idCobranca == 0)
            cancelada = p;
    }
    // A pending charge is preferred over a cancelled one. With neither, the result is empty and
    // registrar records an orphan.
    return pendente ? pendente : cancelada;
}

bool CobrancasPix::arquivarResultado(const QByteArray& bruto)
{
    // The full text stays in the archive; the table holds what fits its columns.
    QDir().mkpath(troca_.arquivo());
    // The archived name is prefixed with the time down to milliseconds, so repeated results never
    // overwrite one another.
    const QString destino = QDir(troca_.arquivo()).filePath(
        agora_().toString(QStringLiteral("yyyyMMdd-HHmmsszzz-")) + QFileInfo(troca_.resultado()).fileName());
    QFile::remove(troca_.imagem());
    // Rename is tried first. If it fails, the bytes already read are written out and the original
    // is deleted. The method returns true only when the original is gone; a file left in place is
    // read again later.
    if (QFile::rename(troca_.resultado(), destino))
        return true;
    QFile f(destino);
    if (f.open(QIODevice::WriteOnly) && f.write(bruto) == bruto.size() && f.flush()) {
        f.close();
        return QFile::remove(troca_.resultado());
    }
    return false;
}

RespostaPix CobrancasPix::registrar(const ResultadoPix& r, const QByteArray& bruto, std::optional<PagamentoDiario> alvo)
{
    RespostaPix resp;
    resp.cobranca = alvo;
    resp.pix = r.pix;
    resp.mensagem = r.mensagem;
    // An error result removes a still-pending charge. If that removal fails, the file is not
    // archived and the error is returned, so the result will be read again.
    if (r.erro()) {
        if (alvo && alvo->estado == EstadoPagamento::Pendente && !diario_.remover(alvo->id)) {
            resp.erro = diario_.ultimoErro();
            return resp;
        }
        resp.situacao = SituacaoPix::Recusado;
        arquivarResultado(bruto);
        return resp;
    }
    // A result that is neither an error nor a success is archived without touching the journal.
    if (!r.sucesso()) {
        resp.situacao = SituacaoPix::Desconhecido;
        arquivarResultado(bruto);
        return resp;
    }
    // A result with an invalid value is archived, nothing is stored, and the error text is
    // returned.
    if (!r.pix.valorValido) {
        resp.situacao = SituacaoPix::Desconhecido;
        resp.erro = TextoFalhaInsercao + QStringLiteral("valor recebido inválido");
        arquivarResultado(bruto);
        return resp;
    }

    const PixRecebido& x = r.pix;
    // Lookup, insert and marking all happen in one transaction.
    data::Transaction t(db_);
    if (!t.active()) {
        resp.erro = TextoFalhaInsercao + t.error();
        return resp;
    }
    QString erro;
    QSqlQuery q(db_.handle());
    // One row per payment: the gateway's ids name it, however many times the file is read.
    QStringList onde;
    QVariantList chaves;
    // The end-to-end id, cut to its 100-character column, and a positive FMP_IDPK are the keys
    // used to find an existing row. With neither key, a new row is always inserted.
    if (!x.endToEndId.trimmed().isEmpty()) {
        onde << QStringLiteral("ENDTOEND_ID = ?");
        chaves << x.endToEndId.left(100);
    }
    if (x.fmpIdpk > 0) {
        onde << QStringLiteral("FMP_IDPK = ?");
        chaves << x.fmpIdpk;
    }
    if (!onde.isEmpty()
        && !data::executar(q, QStringLiteral("select first 1 ID from CUPOM_NUMARIX where ") + onde.join(QStringLiteral(" or "))
                                  + QStringLiteral(" order by ID"),
                           chaves, &erro)) {
        resp.erro = TextoFalhaInsercao + erro;
        return resp;
    }
    bool existia = false;
    // An existing row's ID is reused instead of inserting a duplicate.
    if (!onde.isEmpty() && q.next()) {
        resp.idNumarix = q.value(0).toInt();
        existia = true;
    } else {
        // Null texts are stored as empty strings and the others are cut to their column widths. A
        // non-positive idpk is stored as null. DESCRICAO receives the charge's reference, which
        // links the row to its charge.
        const auto corte = [](const QString& s, int n) { return s.isNull() ? QString(QLatin1String("")) : s.left(n); };
        const QVariant idpk = x.fmpIdpk > 0 ? QVariant(x.fmpIdpk) : QVariant(QMetaType(QMetaType::LongLong));
        if (!data::executar(
                q,
                QStringLiteral("INSERT INTO CUPOM_NUMARIX (FMP_IDPK,FMP_STATUS,FMP_PAGADOR_NOME,FMP_PAGADOR_BANCO,"
                               "FMP_PAGADOR_CONTA,FMP_PAGAMENTO_DATA,FMP_PAGADOR_AGENCIA,FMP_PAGADOR_DOCUMENTO,"
                               "FMP_PAGADOR_CONTA_TIPO,FMP_COBRANCA_VALOR_RECEBIDO,FMP_PAGAMENTO_TRANSACAO_ID,"
                               "SINCRONIZADO,DATA_RECEBIMENTO_PIX,DESCRICAO,ENDTOEND_ID,TIPO_MAQUININHA,"
                               "CNPJ_CREDENCIADORA) VALUES (?,?,?,?,?,?,?,?,?,?,?,0,?,?,?,?,?) RETURNING ID"),
                {idpk, corte(x.status, 50), corte(x.pagadorNome, 50), corte(x.pagadorBanco, 50),
                 corte(x.pagadorConta, 50), corte(x.pagamentoData, 20), corte(x.pagadorAgencia, 10),
                 corte(x.pagadorDocumento, 50), corte(x.pagadorContaTipo, 10), x.valorRecebido.toString(4),
                 corte(x.transacaoId, 100), agora_(), alvo ? QVariant(alvo->referencia.left(100)) : QVariant(QString()),
                 corte(x.endToEndId, 100), TipoMaquininhaNumarix, CnpjOperadoraFintech},
                &erro)
            || !q.next()) {
            resp.erro = TextoFalhaInsercao + erro;
            return resp;
        }
        resp.idNumarix = q.value(0).toInt();
    }
    // A payment already taken by a charge (or kept as an orphan) is not taken again.
    if (existia) {
        QSqlQuery u(db_.handle());
        // A row that a journal entry already points to is reported as repeated. The transaction is
        // committed and the file archived.
        if (data::executar(u, QStringLiteral("select count(*) from CUPOM_PAGAMENTO_TEMP where CANAL = 'PIX' and ID_COBRANCA = ?"),
                           {resp.idNumarix}, &erro)
            && u.next() && u.value(0).toInt() > 0) {
            t.commit();
            resp.situacao = SituacaoPix::Repetido;
            arquivarResultado(bruto);
            return resp;
        }
        // An existing row with no pending charge to take it is also repeated; only a pending
        // charge goes on to claim it.
        if (!alvo || alvo->estado != EstadoPagamento::Pendente) {
            t.commit();
            resp.situacao = SituacaoPix::Repetido;
            arquivarResultado(bruto);
            return resp;
        }
    }
    // A new payment with no charge is kept as an orphan: its row is committed so it can be
    // returned to the payer.
    if (!alvo) {
        resp.situacao = SituacaoPix::Orfao;
    } else if (alvo->estado == EstadoPagamento::Pendente) {
        // The charge is marked Recebido when the values match after rounding, and Divergente
        // otherwise. Either way it is linked to the row's ID.
        const bool certo = mesmoValor(x.valorRecebido, alvo->valor);
        resp.situacao = certo ? SituacaoPix::Recebido : SituacaoPix::Divergente;
        if (!diario_.marcar(alvo->id, certo ? EstadoPagamento::Recebido : EstadoPagamento::Divergente, resp.idNumarix)) {
            // A marking failure returns before commit and leaves the file in place, so the result
            // is read again later.
            resp.situacao = SituacaoPix::Aguardando;
            resp.erro = TextoFalhaInsercao + diario_.ultimoErro();
            return resp;
        }
    } else {
        // Paid after the operator gave up: recorded against its own charge, no row received.
        resp.situacao = SituacaoPix::Tardio;
        // The charge keeps its own state and only gains the link to the row.
        if (!diario_.marcar(alvo->id, alvo->estado, resp.idNumarix)) {
            resp.situacao = SituacaoPix::Aguardando;
            resp.erro = TextoFalhaInsercao + diario_.ultimoErro();
            return resp;
        }
    }
    // If the commit fails, the file stays in the folder for another attempt.
    if (!t.commit()) {
        resp.situacao = SituacaoPix::Aguardando;
        resp.erro = TextoFalhaInsercao + t.error();
        return resp;
    }
    // Committed: only now may the file leave the exchange folder.
    arquivarResultado(bruto);
    return resp;
}

RespostaPix CobrancasPix::verificar(const PagamentoDiario& p)
{
    RespostaPix resp;
    resp.cobranca = p;
    QFile f(troca_.resultado());
    // With no file, or one that cannot be read or parsed, only the charge is set in the answer.
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return resp;
    const QByteArray bruto = f.readAll();
    f.close();
    const auto r = lerResultadoPix(bruto);
    if (!r)
        return resp;
    auto alvo = cobrancaDoResultado(*r);
    if (!alvo || alvo->id != p.id) {
        // The file answers another charge: recorded for that one; this one still waits.
        RespostaPix outra = registrar(*r, bruto, alvo);
        // A rejection or unknown result concerns the other charge, so for this one it is reported
        // as still waiting.
        if (outra.situacao == SituacaoPix::Recusado || outra.situacao == SituacaoPix::Desconhecido)
            outra.situacao = SituacaoPix::Aguardando;
        return outra;
    }
    return registrar(*r, bruto, p);
}

RespostaPix CobrancasPix::cancelar(const PagamentoDiario& p)
{
    // One more look: a result that came meanwhile is what happened.
    RespostaPix r = verificar(p);
    // The cancellation goes ahead only when the charge is still waiting with no error; any other
    // outcome is returned as it is.
    if (r.situacao != SituacaoPix::Aguardando || !r.erro.isEmpty())
        return r;
    // The charge is marked cancelled rather than removed. A payment that arrives later then finds
    // it as a cancelled charge with no link, and is recorded as Tardio.
    if (!diario_.marcar(p.id, EstadoPagamento::Cancelado)) {
        r.erro = diario_.ultimoErro();
        return r;
    }
    r.situacao = SituacaoPix::Recusado;
    r.cobranca->estado = EstadoPagamento::Cancelado;
    return r;
}

std::optional<RespostaPix> CobrancasPix::processarSobra()
{
    QFile f(troca_.resultado());
    // An empty path is rejected before the file is looked up.
    if (troca_.resultado().isEmpty() || !f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bruto = f.readAll();
    f.close();
    const auto r = lerResultadoPix(bruto);
    if (!r)
        return std::nullopt;
    // There is no charge known in advance here: the result picks its own.
    return registrar(*r, bruto, cobrancaDoResultado(*r));
}

Resultado<PagamentoDiario> CobrancasPix::receberManual(const QString& codCupom, int linha, const QString& forma,
                                                       Decimal valor)
{
    PagamentoDiario p;
    p.codCupom = codCupom;
    p.linha = linha;
    p.canal = CanalPix;
    p.forma = forma;
    p.valor = valor;
    p.estado = EstadoPagamento::Recebido;
    p.dataHora = agora_();
    // A manual receipt is written directly as received. No program is launched, and no transaction
    // wraps the insert.
    p.referencia = QStringLiteral("MANUAL") + novaReferencia();
    if (!diario_.registrar(p))
        return Resultado<PagamentoDiario>::falha(diario_.ultimoErro());
    return Resultado<PagamentoDiario>::ok(p);
}

std::vector<PixDaVenda> pixRecebidos(data::Database& local, const QString& codCupom)
{
    std::vector<PixDaVenda> lista;
    QSqlQuery q(local.handle());
    // PIX and POSPIX payments that have been received are listed in journal order. A failed query
    // returns an empty list, the same as a sale with no payments.
    if (!data::executar(q,
                        QStringLiteral("select n.ID, n.FMP_COBRANCA_VALOR_RECEBIDO, n.ENDTOEND_ID, "
                                       "n.FMP_PAGAMENTO_TRANSACAO_ID, n.CNPJ_CREDENCIADORA, n.FMP_PAGADOR_NOME, "
                                       "n.FMP_PAGADOR_DOCUMENTO, n.FMP_PAGAMENTO_DATA, n.FMP_PAGADOR_CONTA, "
                                       "n.FMP_STATUS, n.DESCRICAO from CUPOM_PAGAMENTO_TEMP p join CUPOM_NUMARIX n "
                                       "on n.ID = p.ID_COBRANCA where p.COD_CUPOM = ? and p.CANAL in ('PIX', 'POSPIX') and "
                                       "p.ESTADO = ? order by p.ID"),
                        {codCupom, EstadoPagamento::Recebido}))
        return lista;
    while (q.next()) {
        PixDaVenda v;
        v.id = q.value(0).toInt();
        v.valor = data::decimalDe(q.value(1));
        v.endToEnd = q.value(2).toString().trimmed();
        v.transacao = q.value(3).toString().trimmed();
        v.cnpj = q.value(4).toString().trimmed();
        v.pix.pagadorNome = q.value(5).toString().trimmed();
        v.pix.pagadorDocumento = q.value(6).toString().trimmed();
        v.pix.pagamentoData = q.value(7).toString().trimmed();
        v.pix.pagadorConta = q.value(8).toString().trimmed();
        v.pix.status = q.value(9).toString().trimmed();
        // The pix fields mirror the row, so the same message texts can be built from it.
        v.pix.transacaoId = v.transacao;
        v.pix.endToEndId = v.endToEnd;
        v.pix.valorRecebido = v.valor;
        v.descricao = q.value(10).toString().trimmed();
        lista.push_back(std::move(v));
    }
    return lista;
}

QString textoPixSemLinha(const RespostaPix& r)
{
    // The end-to-end id is shown when present; otherwise the transaction id is used.
    const QString dados = QStringLiteral("\r\n\r\nPagador: %1\r\nValor: R$ %2\r\nID da transação: %3")
                              .arg(r.pix.pagadorNome, r.pix.valorRecebido.toBrazilian(2),
                                   r.pix.endToEndId.isEmpty() ? r.pix.transacaoId : r.pix.endToEndId);
    switch (r.situacao) {
    case SituacaoPix::Tardio:
        return QStringLiteral("Um PIX foi pago depois que a cobrança foi cancelada. Ele foi registrado, mas não "
                              "pertence a nenhuma forma de pagamento desta venda e deve ser devolvido.")
             + dados;
    case SituacaoPix::Orfao:
        return QStringLiteral("Foi encontrado um PIX recebido sem cobrança correspondente. Ele foi registrado "
                              "para conferência e devolução.")
             + dados;
    case SituacaoPix::Divergente:
        return QStringLiteral("O PIX foi pago com valor diferente do cobrado (R$ %1). Ele foi registrado, mas a "
                              "forma de pagamento não foi marcada como recebida.")
                   .arg(r.cobranca ? r.cobranca->valor.toBrazilian(2) : QString())
             + dados;
    // Every other situation gets an empty text.
    default:
        return {};
    }
}

} // namespace valdoria::payments

namespace valdoria::payments {

QString reconciliarPixNaPartida(data::Database& local, const QString& pastaPrograma,
                                const data::TConfigNumarixConta& conta)
{
    const ConfigFintech config = prepararConfigFintech(pastaPrograma);
    CobrancasPix pix(local, TrocaFintech(pastaPrograma, config.nome), conta, [] { return QDateTime::currentDateTime(); });
    // The leftover result is recorded before pending charges are cancelled, so a payment for one
    // of them still counts as received rather than late.
    const auto r = pix.processarSobra();
    // A charge still waiting for a coupon that is no longer open would hold every new charge
    // back: it is kept as cancelled, so that a payment arriving for it is still recorded.
    QString aberto;
    QSqlQuery q(local.handle());
    // The first CUPOM_TEMP row's NUMERO is taken as the open coupon; with no row, the coupon is an
    // empty string.
    if (q.exec(QStringLiteral("select NUMERO from CUPOM_TEMP")) && q.next())
        aberto = q.value(0).toString().trimmed();
    for (const PagamentoDiario& p : pix.diario().deOutrosCupons(aberto))
        if (p.canal == CanalPix && p.estado == EstadoPagamento::Pendente)
            pix.diario().marcar(p.id, EstadoPagamento::Cancelado);
    // Returns the leftover's error, or its message text, or an empty string when there was no
    // leftover.
    if (!r)
        return {};
    if (!r->erro.isEmpty())
        return r->erro;
    return textoPixSemLinha(*r);
}

std::optional<data::TConfigNumarixConta> ContaNumarix::ler()
{
    QSqlQuery q(db_.handle());
    // Only row CODIGO = 1 is read. A missing row or a failed query returns nothing, with the error
    // in erro_.
    if (!data::executar(q,
                        QStringLiteral("select FINANCEIRO_CONTA_IDPK, SISTEMA_IDPK, EMPRESA_IDPK, FILIAL_IDPK, USERNAME, "
                                       "PASSWORD, IMPRIMIR_QRCODE, BASE_URL, LARGURA_QRCODE from CONFIG_NUMARIX "
                                       "where CODIGO = 1"),
                        {}, &erro_)
        || !q.next())
        return std::nullopt;
    data::TConfigNumarixConta c;
    c.financeiro_conta_idpk = q.value(0).toInt();
    c.sistema_idpk = q.value(1).toInt();
    c.empresa_idpk = q.value(2).toInt();
    c.filial_idpk = q.value(3).toInt();
    c.username = q.value(4).toString().trimmed();
    // The password is the only text that is not trimmed.
    c.password = q.value(5).toString();
    c.imprimir_qrcode = q.value(6).toString().trimmed();
    c.base_url = q.value(7).toString().trimmed();
    c.largura_qrcode = q.value(8).toInt();
    // configurada is set only when the row was actually read.
    c.configurada = true;
    return c;
}

bool ContaNumarix::gravar(const data::TConfigNumarixConta& c)
{
    QSqlQuery q(db_.handle());
    // "update or insert ... matching (CODIGO)" keeps a single row 1. Texts are cut to their column
    // widths, so imprimir_qrcode keeps only its first character.
    return data::executar(q,
                          QStringLiteral("update or insert into CONFIG_NUMARIX (CODIGO, FINANCEIRO_CONTA_IDPK, SISTEMA_IDPK, "
                                         "EMPRESA_IDPK, FILIAL_IDPK, USERNAME, PASSWORD, IMPRIMIR_QRCODE, BASE_URL, "
                                         "LARGURA_QRCODE) values (1, ?, ?, ?, ?, ?, ?, ?, ?, ?) matching (CODIGO)"),
                          {c.financeiro_conta_idpk, c.sistema_idpk, c.empresa_idpk, c.filial_idpk, c.username.left(50),
                           c.password.left(50), c.imprimir_qrcode.left(1), c.base_url.left(150), c.largura_qrcode},
                          &erro_);
}

bool ContaNumarix::excluir()
{
    QSqlQuery q(db_.handle());
    // Every row of the table is deleted, not only row 1.
    return data::executar(q, QStringLiteral("delete from CONFIG_NUMARIX"), {}, &erro_);
}

} // namespace valdoria::payments
