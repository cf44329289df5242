/*
 * Routes one customer's receivables payment through the checkout's electronic channels and keeps
 * each charge tied to the local journal. CobrancasReceber builds TEF and PIX charge objects over
 * the same local database. It builds a POS one only when a POS cloud client exists. All of them
 * use one key: PrefixoRecebimento plus the customer's code. The iniciar methods open charges, and
 * abertas lists what is left received or pending. concluir runs after the server write: it stamps
 * the receivables' codes on the received charge rows and drops the customer's journal rows.
 * reconciliarRecebimentosNaPartida settles pending receivables charges at start-up and lists the
 * received ones.
 */
#include "eletronico.h"

#include "data/consulta.h"
#include "data/database.h"

#include <QSqlQuery>

namespace valdoria::receivables {

using payments::EstadoPagamento::Pendente;
using payments::EstadoPagamento::Recebido;
using payments::PagamentoDiario;

bool meioCartao(int meio)
{
    // Vale is grouped with the cards, so it takes the card channels rather than PIX.
    return meio == CartaoCred || meio == CartaoDeb || meio == Vale;
}

bool meioEletronico(int meio)
{
    return meioCartao(meio) || meio == Pix;
}

bool canalPix(const QString& canal)
{
    return canal == QLatin1String("PIX") || canal == payments::CanalPosPix;
}

// A means outside these four gives an empty form.
QString formaDoMeio(int meio)
{
    switch (meio) {
    case CartaoCred: return QStringLiteral("CREDITO");
    case CartaoDeb: return QStringLiteral("DEBITO");
    case Vale: return QStringLiteral("VALE");
    case Pix: return QStringLiteral("PIX");
    default: return {};
    }
}

// The POS type is the form in lower case, e.g. CartaoDeb gives "debito"; a non-electronic means
// gives an empty type.
QString tipoPosDoMeio(int meio)
{
    return formaDoMeio(meio).toLower();
}

// Codes are joined with commas and cut to 200 characters, so a long selection keeps only what fits
// and the last code may be truncated; e.g. "000001" and "000002" give "000001,000002".
QString contasRecebimento(const QStringList& codigos)
{
    return codigos.join(QLatin1Char(',')).left(200);
}

CobrancasReceber::CobrancasReceber(CanaisReceber& canais, const QString& codCliente)
    : canais_(canais), chave_(payments::PrefixoRecebimento + codCliente), diario_(canais.local),
      tef_(canais.local, payments::ProgramaTEF(canais.pastaPrograma), canais.agora),
      pix_(canais.local, payments::TrocaFintech(canais.pastaPrograma, payments::prepararConfigFintech(canais.pastaPrograma).nome),
           canais.contaPix, canais.agora)
{
    // Without the cloud client pos_ stays null, and iniciarPos and iniciarPixPos then fail with
    // the support message instead of charging.
    if (canais.nuvemPos)
        pos_ = std::make_unique<payments::CobrancasPOS>(canais.local, *canais.nuvemPos, canais.emitente, canais.agora);
}

Resultado<PagamentoDiario> CobrancasReceber::iniciarTef(int meio, Decimal valor, const QStringList& codigos)
{
    return tef_.iniciarRecebimento(chave_, meio, formaDoMeio(meio), valor, contasRecebimento(codigos));
}

Resultado<PagamentoDiario> CobrancasReceber::iniciarPos(int meio, Decimal valor, const QStringList& codigos, int parcelas)
{
    if (!pos_)
        return Resultado<PagamentoDiario>::falha(QStringLiteral("Não foi possivel conectar ao POS. Contate o Suporte!"));
    auto r = pos_->iniciar({chave_, meio, formaDoMeio(meio), valor, tipoPosDoMeio(meio), parcelas});
    if (!r)
        return r;
    // The cloud exchange never touches this column: set once the charge row exists. Should this
    // fail, the journal row still ties the charge to this customer's payment.
    QSqlQuery q(canais_.local.handle());
    // A failed update is only kept in erro_; the charge is still returned as started.
    data::executar(q, QStringLiteral("update CUPOM_TEF set CONTA_RECEBIMENTO = ? where ID = ?"),
                   {contasRecebimento(codigos), r->idCobranca}, &erro_);
    return r;
}

Resultado<PagamentoDiario> CobrancasReceber::iniciarPix(int meio, Decimal valor, std::vector<payments::RespostaPix>* sobras)
{
    return pix_.iniciar(chave_, meio, formaDoMeio(meio), valor, sobras);
}

Resultado<PagamentoDiario> CobrancasReceber::iniciarPixPos(int meio, Decimal valor)
{
    if (!pos_)
        return Resultado<PagamentoDiario>::falha(QStringLiteral("Não foi possivel conectar ao POS. Contate o Suporte!"));
    // A POS PIX is always one installment, and unlike iniciarPos no CUPOM_TEF row is stamped here.
    return pos_->iniciar({chave_, meio, formaDoMeio(meio), valor, QStringLiteral("pix"), 1});
}

std::optional<payments::PixRecebido> CobrancasReceber::pixRecebido(int idNumarix)
{
    // Linear search among the PIX received under this customer's key; an id from another key is
    // not found and gives nullopt.
    for (const payments::PixDaVenda& v : payments::pixRecebidos(canais_.local, chave_))
        if (v.id == idNumarix)
            return v.pix;
    return std::nullopt;
}

bool CobrancasReceber::vincularPix(int idNumarix, const QStringList& codigos)
{
    QSqlQuery q(canais_.local.handle());
    return data::executar(q, QStringLiteral("update CUPOM_NUMARIX set CONTA_RECEBIMENTO = ? where ID = ?"),
                          {contasRecebimento(codigos), idNumarix}, &erro_);
}

std::vector<PagamentoDiario> CobrancasReceber::abertas()
{
    std::vector<PagamentoDiario> lista;
    payments::TabelaCupomTef cartoes(canais_.local);
    // Only received and pending charges are listed; other states are skipped, not removed.
    for (PagamentoDiario& p : diario_.doCupom(chave_)) {
        if (p.estado != Recebido && p.estado != Pendente)
            continue;
        // A card charge reversed since (receipts screen) no longer pays anything: it leaves.
        if (p.estado == Recebido && !canalPix(p.canal) && p.idCobranca > 0) {
            const auto linha = cartoes.porId(p.idCobranca);
            if (linha && linha->status != payments::StatusTEF::Aprovada) {
                // Listing has a side effect: the reversed charge is deleted from the journal here.
                diario_.remover(p.id);
                continue;
            }
        }
        lista.push_back(std::move(p));
    }
    return lista;
}

bool CobrancasReceber::concluir(const QStringList& codigos)
{
    // Every step runs inside this transaction, and any failure returns before the commit.
    data::Transaction t(canais_.local);
    if (!t.active()) {
        erro_ = t.error();
        return false;
    }
    const QString contas = contasRecebimento(codigos);
    QSqlQuery q(canais_.local.handle());
    for (const PagamentoDiario& p : diario_.doCupom(chave_)) {
        // Pending charges and received ones without a charge id get no CONTA_RECEBIMENTO, yet they
        // still meet removerDoCupom below.
        if (p.estado != Recebido || p.idCobranca <= 0)
            continue;
        // PIX charges, from the gateway or the POS, are stamped in CUPOM_NUMARIX; card charges are
        // stamped in CUPOM_TEF.
        const QString tabela = canalPix(p.canal) ? QStringLiteral("CUPOM_NUMARIX") : QStringLiteral("CUPOM_TEF");
        if (!data::executar(q, QStringLiteral("update ") + tabela + QStringLiteral(" set CONTA_RECEBIMENTO = ? where ID = ?"),
                            {contas, p.idCobranca}, &erro_))
            return false;
    }
    if (!diario_.removerDoCupom(chave_)) {
        erro_ = diario_.ultimoErro();
        return false;
    }
    if (!t.commit()) {
        erro_ = t.error();
        return false;
    }
    return true;
}

QString reconciliarRecebimentosNaPartida(CanaisReceber& canais)
{
    payments::DiarioPagamentos diario(canais.local);
    payments::CobrancasTEF tef(canais.local, payments::ProgramaTEF(canais.pastaPrograma), canais.agora);
    std::unique_ptr<payments::CobrancasPOS> pos;
    if (canais.nuvemPos)
        pos = std::make_unique<payments::CobrancasPOS>(canais.local, *canais.nuvemPos, canais.emitente, canais.agora);
    QString lista;
    // Covers the receivables charges of every customer. Received ones are only listed here and are
    // never written to the server.
    for (const PagamentoDiario& p : diario.deRecebimentos()) {
        PagamentoDiario atual = p;
        if (p.estado == Pendente) {
            payments::RespostaCobranca r;
            // A TEF charge still waiting is cancelled; an answer that already says approved makes
            // it count as received.
            if (p.canal == QLatin1String("TEF")) {
                r = tef.verificar(p);
                if (r.situacao == payments::SituacaoCobranca::Aguardando)
                    r = tef.cancelar(p);
            } else if ((p.canal == QLatin1String("POS") || p.canal == payments::CanalPosPix) && pos) {
                r = pos->cancelar(p);
            } else {
                continue;   // PIX: kept as cancelled by the PIX reconciliation, a late payment still found
            }
            if (r.situacao != payments::SituacaoCobranca::Aprovada)
                continue;
            // Only the local copy atual changes state, for the listing below.
            atual.estado = Recebido;
        }
        if (atual.estado != Recebido)
            continue;
        // The customer's code is the journal key with PrefixoRecebimento cut off the front.
        lista += QStringLiteral("\r\nCliente %1 - %2 R$ %3 - %4")
                     .arg(p.codCupom.mid(payments::PrefixoRecebimento.size()), p.forma, p.valor.toBrazilian(2),
                          p.dataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm")));
    }
    if (lista.isEmpty())
        return {};
    return QStringLiteral("Há pagamentos eletrônicos de contas a receber recebidos e ainda não gravados no servidor. "
                          "Eles voltam no próximo recebimento das contas do cliente (ou devem ser estornados):\r\n")
         + lista;
}

} // namespace valdoria::receivables
