// The closing panel's card charges on the POS terminal through the cloud.
#include "counter/finalizacao/pnfechamento.h"

#include "counter/finalizacao/pixfechamento.h"
#include "counter/tfrmvenda.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "payments/cobrancapix.h"
#include "payments/cobrancapos.h"
#include "payments/dialogospos.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <algorithm>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace valdoria::counter {

using fechamento::Campo;

// Builds the POS charge service only when the session has a POS setup. Without that setup, pos_,
// the timer and the waiting panel stay unset. gerarPos, gerarPixPos, restaurarCobrancaPos and
// reconciliarPos then return early on the null pos_. Otherwise the timer runs verificarPos every
// 2000 ms, and the panel's cancel signal goes to cancelarPos.
void PnFechamento::prepararPos()
{
    auto& sv = tela_.sessao().servicos();
    if (!s_.pos)
        return;
    const auto& empresa = sv.ctx.Empresa;
    // The clock handed to the service reads the session hooks' time on each call, not once here.
    pos_ = std::make_unique<payments::CobrancasPOS>(sv.modulo.conexao(), *s_.pos,
                                                    payments::EmitenteComprovante{empresa.FANTASIA, empresa.CNPJ},
                                                    [this] { return tela_.sessao().ganchos().agora(); });
    tmPos_ = new QTimer(this);
    tmPos_->setObjectName(QStringLiteral("tmPos"));
    tmPos_->setInterval(2000);
    connect(tmPos_, &QTimer::timeout, this, &PnFechamento::verificarPos);
    // The panel is parented to the window of the product field and is placed later by copying this
    // panel's geometry.
    painelPos_ = new payments::PainelEsperaPos(tela_.ed_produto()->window());
    connect(painelPos_, &payments::PainelEsperaPos::cancelar, this, [this] { cancelarPos(); });
}

// The channel of a card charge: asked when both are configured. False when nothing was chosen.
bool PnFechamento::escolherCanalCartao(bool& porPos)
{
    const auto& cfg = tela_.sessao().servicos().ctx.ConfigPDV;
    // porPos is true only when POS is the sole channel. POS alone gives porPos true and returns
    // true. TEF alone gives porPos false and returns true. Neither channel returns false.
    porPos = cfg.POS_PAGBANK && !cfg.TEF_PAYGO;
    if (!(cfg.POS_PAGBANK && cfg.TEF_PAYGO))
        return cfg.POS_PAGBANK || cfg.TEF_PAYGO;
    // With both channels configured the operator picks one; choosing Nenhum returns false with
    // porPos false.
    payments::TfrmSelecionaPosTef d(false, &tela_);
    d.exec();
    porPos = d.escolha() == payments::CanalCobranca::POS;
    return d.escolha() != payments::CanalCobranca::Nenhum;
}

void PnFechamento::gerarPos(int l)
{
    auto& sv = tela_.sessao().servicos();
    // Without a POS service the operator is told, and neither the row nor its buttons change.
    if (!pos_) {
        sv.prompts.message(QStringLiteral("Não foi possivel conectar ao POS. Contate o Suporte!"), QStringLiteral("Erro"),
                           PromptIcon::Error);
        return;
    }
    fechamento::LinhaPagamento& linha = regras_->linha(l);
    const QString nome = regras_->nomeForma(l);
    QString tipo = payments::tipoCartaoPos(nome);
    // A form whose name tells no kind ("MASTERCARD") goes as the list it is registered in.
    const auto naLista = [&](const QStringList& lista) {
        return std::any_of(lista.begin(), lista.end(),
                           [&](const QString& f) { return f.trimmed().compare(nome.trimmed(), Qt::CaseInsensitive) == 0; });
    };
    const auto& formas = sv.ctx.Formas;
    // The lists are tried in order: credit, then debit, then meal voucher. Names are compared
    // trimmed and case-blind. A form found in none of them leaves the kind empty, and the click
    // does nothing.
    if (tipo.isEmpty())
        tipo = naLista(formas.FormasCartaoCredito)  ? QStringLiteral("credito")
               : naLista(formas.FormasCartaoDebito) ? QStringLiteral("debito")
               : naLista(formas.FormasValeAlimentacao) ? QStringLiteral("vale")
                                                       : QString();
    if (tipo.isEmpty())
        return;
    int parcelas = 1;
    // Only credit asks for installments. The dialog's 0 means the operator backed out, so no
    // charge is created. Debit and voucher go as one installment.
    if (tipo == QLatin1String("credito")) {
        payments::TfrmModalidadeFinanciamento d(linha.valor, sv.prompts, &tela_);
        d.exec();
        parcelas = d.parcelas();
        if (parcelas == 0)
            return;
    }
    iniciarPos(l, tipo, parcelas);
}

void PnFechamento::gerarPixPos(int l)
{
    auto& sv = tela_.sessao().servicos();
    // One charge at a time, whatever its channel.
    if (cobrancaPendente_ || aguardandoPos()) {
        tela_.sessao().display().breve(QStringLiteral("AGUARDE O RETORNO DA COBRANÇA PENDENTE"), Cor::Amarelo,
                                       IconeAviso, 3000);
        return;
    }
    if (!pos_) {
        sv.prompts.message(QStringLiteral("Não foi possivel conectar ao POS. Contate o Suporte!"), QStringLiteral("Erro"),
                           PromptIcon::Error);
        return;
    }
    // PIX on the POS always goes as a single installment.
    iniciarPos(l, QStringLiteral("pix"), 1);
}

// Creates the charge under the "GERANDO" panel; the row's button comes back when it fails.
void PnFechamento::iniciarPos(int l, const QString& tipo, int parcelas)
{
    auto& sv = tela_.sessao().servicos();
    fechamento::LinhaPagamento& linha = regras_->linha(l);
    const bool pix = tipo == QLatin1String("pix");
    (pix ? linha.pix.habilitado : linha.tef.habilitado) = false;
    painelPos_->setGeometry(geometry());
    painelPos_->gerando();
    setEnabled(false);
    // Lets the GERANDO panel paint before the call below blocks. Keyboard and mouse events are
    // held back, not handled, while this runs.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The request carries the open coupon's number, the row, its form name, the row's amount, the
    // kind and the installments.
    const auto r = pos_->iniciar({tela_.sessao().numeroCupomAberto(), l, regras_->nomeForma(l), linha.valor, tipo, parcelas});
    // On failure each step above is undone and focus returns to the row's value field: row 1 to
    // Valor1, row 2 to Valor2, any other row to Valor3.
    if (!r) {
        painelPos_->hide();
        setEnabled(true);
        (pix ? linha.pix.habilitado : linha.tef.habilitado) = true;
        sv.prompts.message(r.erro, QStringLiteral("Aviso"), PromptIcon::Warning);
        aplicar(regras_->focar(l == 1 ? Campo::Valor1 : l == 2 ? Campo::Valor2 : Campo::Valor3));
        return;
    }
    esperarPos(*r, tipo);
}

// Shared by a fresh charge and one restored after a restart. The button locked is picked from the
// payment's channel, not from tipo; tipo only shapes the panel's text.
void PnFechamento::esperarPos(const payments::PagamentoDiario& p, const QString& tipo)
{
    fechamento::LinhaPagamento& linha = regras_->linha(p.linha);
    (p.canal == payments::CanalPosPix ? linha.pix.habilitado : linha.tef.habilitado) = false;
    // The whole row stays locked until tratarRespostaPos settles the charge.
    linha.habilitada = false;
    mostrar();
    // While this follow-up exists, aguardandoPos is true and gerarPixPos refuses to start another
    // charge.
    acompanhamentoPos_ = std::make_unique<payments::AcompanhamentoPos>(*pos_, p, payments::relogioMonotonico());
    painelPos_->setGeometry(geometry());
    painelPos_->aguardando(payments::informacaoCobrancaPos(tipo, p.valor.toBrazilian(2), p.referencia));
    setEnabled(false);
    tela_.Imprime_display(QStringLiteral("CONCLUA O PAGAMENTO NA MAQUININHA POS!"), Cor::Amarelo, IconePagamento);
    tmPos_->start();
}

void PnFechamento::verificarPos()
{
    // The timer is stopped first, so no tick fires while a step or its prompts block.
    // tratarRespostaPos starts it again while the charge is still waiting.
    tmPos_->stop();
    if (!acompanhamentoPos_)
        return;
    auto& sv = tela_.sessao().servicos();
    // The step calls this back to ask whether to keep the same transaction once the time limit has
    // passed.
    payments::RespostaCobranca r = acompanhamentoPos_->passo([&] {
        return sv.prompts.question(
            QStringLiteral("O tempo limite para pagamento foi excedido!\r\rDeseja continuar com a mesma transação?"),
            QStringLiteral("Aviso"), PromptIcon::Warning);
    });
    // A still-waiting answer that carries an error means the status could not be read. The charge
    // is cancelled only if the operator then declines to keep trying.
    if (r.situacao == payments::SituacaoCobranca::Aguardando && !r.erro.isEmpty()
        && !sv.prompts.question(QStringLiteral("Não é possível consultar o retorno da transação! Verifique sua conexão com "
                                               "a internet.\r\rDeseja continuar tentando consultar?"),
                                QStringLiteral("Aviso"))) {
        // Given up only after one more look at the payments: a late one is kept, never dropped.
        r = pos_->cancelar(acompanhamentoPos_->pagamento());
        // If the cancel itself cannot be confirmed, the answer stays Aguardando, so polling
        // resumes after the warning.
        if (r.situacao == payments::SituacaoCobranca::Aguardando)
            sv.prompts.message(QStringLiteral("Não é possível excluir a cobrança! Verifique sua conexão com a internet.\r\r"
                                              "Tente excluir novamente!"),
                               QStringLiteral("Aviso"), PromptIcon::Warning);
    }
    tratarRespostaPos(r);
}

// Reached from the waiting panel's cancel button, and ignored when no charge is being followed.
void PnFechamento::cancelarPos()
{
    if (!acompanhamentoPos_)
        return;
    tmPos_->stop();
    const payments::RespostaCobranca r = pos_->cancelar(acompanhamentoPos_->pagamento());
    // A cancel that cannot be confirmed keeps the charge followed; tratarRespostaPos restarts the
    // timer.
    if (r.situacao == payments::SituacaoCobranca::Aguardando)
        tela_.sessao().servicos().prompts.message(
            QStringLiteral("Não é possível excluir a cobrança! Verifique sua conexão com a internet.\r\rTente excluir novamente!"),
            QStringLiteral("Aviso"), PromptIcon::Warning);
    tratarRespostaPos(r);
}

void PnFechamento::tratarRespostaPos(const payments::RespostaCobranca& r)
{
    using payments::SituacaoCobranca;
    // A response that arrives when nothing is followed is dropped.
    if (!acompanhamentoPos_)
        return;
    // Still waiting: the follow-up is kept and the status is polled again in 2000 ms.
    if (r.situacao == SituacaoCobranca::Aguardando) {
        tmPos_->start();
        return;
    }
    auto& sv = tela_.sessao().servicos();
    // Row, requested amount and channel are read before the reset, which destroys the payment they
    // come from.
    const int l = acompanhamentoPos_->pagamento().linha;
    const Decimal pedido = acompanhamentoPos_->pagamento().valor;
    const bool pix = acompanhamentoPos_->pagamento().canal == payments::CanalPosPix;
    acompanhamentoPos_.reset();
    painelPos_->hide();
    setEnabled(true);
    // An approved PIX is marked received through the PIX handler, not as a TEF row.
    if (r.situacao == SituacaoCobranca::Aprovada && pix) {
        pix_->marcarRecebida(l);
        if (sv.ctx.ConfigPDV.IMPRIME_AUT_APOS_RECEB_TEF) {
            // This charge's receipt: earlier PIX of the sale were printed when they came.
            auto recebidos = payments::pixRecebidos(sv.modulo.conexao(), tela_.sessao().numeroCupomAberto());
            std::erase_if(recebidos, [&](const payments::PixDaVenda& x) { return x.id != r.cobranca.id; });
            pix_->imprimirComprovantes(recebidos);
        }
        return;
    }
    // An approved card charge marks the row received. Its receipt prints only when the setting
    // asks for it.
    if (r.situacao == SituacaoCobranca::Aprovada) {
        receberLinhaTef(l);
        if (sv.ctx.ConfigPDV.IMPRIME_AUT_APOS_RECEB_TEF)
            imprimirComprovantesTef({r.cobranca});
        return;
    }
    // Any other final answer frees the row and its channel button for another try.
    fechamento::LinhaPagamento& linha = regras_->linha(l);
    linha.habilitada = true;
    (pix ? linha.pix.habilitado : linha.tef.habilitado) = true;
    tela_.activateWindow();
    // The PIX message gives the requested amount first and the paid one second. The card message
    // below gives the received amount first, then the charge.
    if (r.situacao == SituacaoCobranca::Divergente && pix)
        sv.prompts.message(QStringLiteral("O PIX foi pago com valor diferente do cobrado (R$ %1). Ele foi registrado, mas a "
                                          "forma de pagamento não foi marcada como recebida.\r\n\r\nValor: R$ %2\r\n"
                                          "ID da transação: %3")
                               .arg(pedido.toBrazilian(2), r.cobranca.valor.toBrazilian(2), r.cobranca.codAutorizacao),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
    else if (r.situacao == SituacaoCobranca::Divergente)
        sv.prompts.message(QStringLiteral("O POS recebeu R$ %1, mas a cobrança foi de R$ %2.\r\n"
                                          "A transação NSU %3 não foi recebida nesta venda e deve ser estornada.")
                               .arg(r.cobranca.valor.toBrazilian(2), pedido.toBrazilian(2), r.cobranca.nsu),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
    // Focus goes back to the row's value field by the same 1, 2, other mapping as in iniciarPos.
    aplicar(regras_->focar(l == 1 ? Campo::Valor1 : l == 2 ? Campo::Valor2 : Campo::Valor3));
}

// After a restart: a POS charge of the open coupon is followed again, those of coupons gone are
// settled, and payments without a sale are shown for reversal.
void PnFechamento::restaurarCobrancaPos(const payments::PagamentoDiario& p)
{
    if (!pos_)
        return;
    if (p.canal == payments::CanalPosPix) {
        esperarPos(p, QStringLiteral("pix"));
        return;
    }
    // For a card charge, the kind shown is the form stored in its TEF coupon row, lower-cased.
    // When no row has that id, debit is shown. The kind only changes the waiting panel's text.
    payments::TabelaCupomTef tabela(tela_.sessao().servicos().modulo.conexao());
    const auto linha = tabela.porId(p.idCobranca);
    esperarPos(p, linha ? linha->formaPgto.toLower() : QStringLiteral("debito"));
}

void PnFechamento::reconciliarPos()
{
    // The service reconciles against the open coupon's number. Whatever it returns goes to
    // avisarCobrancasSemVenda.
    if (pos_)
        avisarCobrancasSemVenda(pos_->reconciliar(tela_.sessao().numeroCupomAberto()));
}

// The waiting panel over the closing panel where it now stands (a charge restored before the
// panel was placed).
void PnFechamento::mostrarEsperaPos()
{
    if (!aguardandoPos())
        return;
    painelPos_->setGeometry(geometry());
    painelPos_->show();
    painelPos_->raise();
    // The cancel button takes focus, so the operator can cancel from the keyboard.
    painelPos_->btnCancelar()->setFocus();
}

bool PnFechamento::aguardandoPos() const
{
    // True from esperarPos until tratarRespostaPos resets the follow-up on a final answer.
    return acompanhamentoPos_ != nullptr;
}

} // namespace valdoria::counter
