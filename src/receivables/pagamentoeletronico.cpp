// The payment dialog's card and PIX charges: started from the means' "Gerar" buttons, followed by
// poll timers (never a blocking wait), restored when the dialog opens again for the customer.
#include "telas.h"

#include "payments/comprovantes.h"
#include "payments/dialogospos.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace valdoria::receivables {

using payments::PagamentoDiario;
using payments::RespostaCobranca;
using payments::RespostaPix;
using payments::SituacaoCobranca;
using payments::SituacaoPix;

namespace {

const QString TextoTefRecebido = QStringLiteral("TEF RECEBIDO");
const QString TextoPixRecebido = QStringLiteral("PIX RECEBIDO");

// A blank or unparsable amount counts as zero.
Decimal valorDe(const QLineEdit* e)
{
    return Decimal::parse(e->text()).value_or(Decimal());
}

} // namespace

Tfrmcontasreceber_pgto::~Tfrmcontasreceber_pgto() = default;

// Single-shot timers fire again only when a handler restarts them after a "still waiting" answer,
// so two polls of one channel never overlap. The intervals are 1 s for TEF, 2 s for POS and 750 ms
// for PIX.
void Tfrmcontasreceber_pgto::montarEletronicos()
{
    lb_espera = new QLabel(this);
    lb_espera->setObjectName(QStringLiteral("lb_espera"));
    lb_espera->hide();
    layout()->addWidget(lb_espera);

    pn_pix = new QFrame(this);
    pn_pix->setObjectName(QStringLiteral("pn_pix"));
    pn_pix->setStyleSheet(QStringLiteral("QFrame#pn_pix { background: white; border: 2px solid #00304F; }"));
    auto* v = new QVBoxLayout(pn_pix);
    lb_pix = new QLabel(pn_pix);
    lb_pix->setAlignment(Qt::AlignCenter);
    lb_pix->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #00304F;"));
    auto* aguardando = new QLabel(QStringLiteral("AGUARDANDO"), pn_pix);
    aguardando->setAlignment(Qt::AlignCenter);
    auto* cancelar = new QPushButton(QStringLiteral("CANCELAR"), pn_pix);
    cancelar->setObjectName(QStringLiteral("btnCancelarPix"));
    v->addWidget(lb_pix);
    v->addWidget(aguardando);
    v->addWidget(cancelar, 0, Qt::AlignCenter);
    connect(cancelar, &QPushButton::clicked, this, &Tfrmcontasreceber_pgto::cancelarPix);
    pn_pix->hide();

    painel_pos = new payments::PainelEsperaPos(this);
    connect(painel_pos, &payments::PainelEsperaPos::cancelar, this, &Tfrmcontasreceber_pgto::cancelarPos);
    painel_pos->hide();

    tmTef_ = new QTimer(this);
    tmTef_->setObjectName(QStringLiteral("tmTef"));
    tmTef_->setSingleShot(true);
    tmTef_->setInterval(1000);
    connect(tmTef_, &QTimer::timeout, this, &Tfrmcontasreceber_pgto::verificarTef);
    tmPos_ = new QTimer(this);
    tmPos_->setObjectName(QStringLiteral("tmPos"));
    tmPos_->setSingleShot(true);
    tmPos_->setInterval(2000);
    connect(tmPos_, &QTimer::timeout, this, &Tfrmcontasreceber_pgto::verificarPos);
    tmPix_ = new QTimer(this);
    tmPix_->setObjectName(QStringLiteral("tmPix"));
    tmPix_->setSingleShot(true);
    tmPix_->setInterval(750);
    connect(tmPix_, &QTimer::timeout, this, &Tfrmcontasreceber_pgto::verificarPix);

    // The charges object is created only when the card or PIX channel is on. Other methods check
    // cobrancas_ before use, or reach it through a pending charge, which exists only after a
    // charge was made.
    if (s_.canais.cartao() || s_.canais.pixLigado()) {
        cobrancas_ = std::make_unique<CobrancasReceber>(s_.canais, codCliente_);
        restaurarCobrancas();
    }
}

// The buttons of each electronic means follow its amount; "Gravar" waits for every charge.
void Tfrmcontasreceber_pgto::atualizarEletronicos()
{
    // Returns until the Gravar button exists, so calls made while the form is still being built do
    // nothing.
    if (!bt_gravar)
        return;
    bool faltaCobrar = false;
    // A waiting charge counts as a charge from the start, so the bank option locks as soon as any
    // charge begins.
    bool houveCobranca = pendente_.has_value();
    for (int m = 0; m < QuantidadeMeios; ++m) {
        if (!bt_gerar[m])
            continue;
        const bool canal = m == Pix ? s_.canais.pixLigado() : s_.canais.cartao();
        const bool recebido = cobrado_[m] > Decimal();
        const bool emEspera = pendente_ && pendente_->linha == m;
        // A means' buttons are shown only outside bank mode, with its channel on, and when it has
        // a typed amount, a received value or the pending charge. For example, a credit card field
        // at 0,00 with nothing charged hides both buttons.
        const bool mostrar = !v_.banco && canal && (recebido || emEspera || valorDe(ed_meios[m]) > Decimal());
        bt_gerar[m]->setVisible(mostrar);
        bt_consultar[m]->setVisible(mostrar && !recebido);
        if (recebido) {
            bt_gerar[m]->setText(m == Pix ? TextoPixRecebido : TextoTefRecebido);
            bt_gerar[m]->setEnabled(false);
        } else {
            bt_gerar[m]->setText(m == Pix ? QStringLiteral("Gerar PIX") : QStringLiteral("Gerar TEF"));
            bt_gerar[m]->setEnabled(!emEspera);
        }
        // The amount charged is the amount of the means: locked from the charge on.
        ed_meios[m]->setEnabled(!recebido && !emEspera);
        // Any shown means not yet received keeps Gravar disabled. For example, a PIX field of
        // 10,00 that was never charged blocks saving, as does any charge still waiting.
        faltaCobrar = faltaCobrar || (mostrar && !recebido);
        houveCobranca = houveCobranca || recebido;
    }
    rb_banco->setEnabled(!houveCobranca);
    bt_gravar->setEnabled(!faltaCobrar && !pendente_);
}

void Tfrmcontasreceber_pgto::restaurarCobrancas()
{
    // Rebuilds the dialog's state from the journal's open rows. Received rows add to their means'
    // charged amount and field. Only the first still-waiting row that is met is resumed on its
    // channel, because one charge is followed at a time. A waiting row whose channel matches none
    // still writes its amount into the field, but it is not followed.
    for (const PagamentoDiario& p : cobrancas_->abertas()) {
        if (!meioEletronico(p.linha))
            continue;
        if (p.estado == payments::EstadoPagamento::Recebido) {
            cobrado_[p.linha] += p.valor;
            escreverValorMeio(p.linha, cobrado_[p.linha]);
            continue;
        }
        if (pendente_)
            continue;
        escreverValorMeio(p.linha, p.valor);
        if (p.canal == QLatin1String("TEF"))
            esperarTef(p);
        else if ((p.canal == QLatin1String("POS") || p.canal == payments::CanalPosPix) && cobrancas_->pos())
            esperarPos(p);
        else if (p.canal == QLatin1String("PIX"))
            esperarPix(p);
    }
    lerCampos();
}

void Tfrmcontasreceber_pgto::escreverValorMeio(int meio, Decimal valor)
{
    ed_meios[meio]->setText(valor.toBrazilian(2));
}

bool Tfrmcontasreceber_pgto::escolherPos(bool pix, bool& porPos)
{
    // Sets porPos and returns whether any channel can take the charge. The choice dialog appears
    // only when POS and the other channel (PIX or TEF) are both on. POS alone returns true with
    // porPos set; neither channel returns false; a dialog answer of Nenhum returns false.
    const bool outro = pix ? s_.canais.pix : s_.canais.tef;
    porPos = s_.canais.pos && !outro;
    if (!(s_.canais.pos && outro))
        return s_.canais.pos || outro;
    payments::TfrmSelecionaPosTef d(pix, this);
    d.exec();
    porPos = d.escolha() == payments::CanalCobranca::POS;
    return d.escolha() != payments::CanalCobranca::Nenhum;
}

void Tfrmcontasreceber_pgto::gerar(int m)
{
    // Nothing happens without the charges object, for a non-electronic means, or for a means
    // already received, since each means is charged only once here.
    if (!cobrancas_ || !meioEletronico(m) || cobrado_[m] > Decimal())
        return;
    lerCampos();
    // The charge is the means' amount in cents, and the means shows what is charged.
    const Decimal valor = v_.meios[m].roundHalfUp(2);
    if (valor <= Decimal())
        return;
    // When rounding changed the amount, for example 10,005 becoming 10,01, the field is rewritten
    // and re-read so the screen shows what is charged.
    if (valor != v_.meios[m]) {
        escreverValorMeio(m, valor);
        lerCampos();
        mostrar();
    }
    // One charge at a time, whatever its channel, here or on the sales screen.
    if (pendente_ || !cobrancas_->diario().livre()) {
        s_.prompts.message(QStringLiteral("Aguarde o retorno da cobrança pendente antes de gerar outra."),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
        return;
    }
    bool porPos = false;
    if (!escolherPos(m == Pix, porPos))
        return;
    if (m == Pix) {
        if (porPos) {
            gerarPixPos(m, valor);
            return;
        }
        // iniciarPix can also return results of earlier charges that have no line here. Each one
        // with text is shown as a warning before the new charge's own result is checked.
        std::vector<RespostaPix> sobras;
        const auto r = cobrancas_->iniciarPix(m, valor, &sobras);
        for (const RespostaPix& sobra : sobras)
            if (const QString texto = payments::textoPixSemLinha(sobra); !texto.isEmpty())
                s_.prompts.message(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
        if (!r) {
            s_.prompts.message(r.erro, QStringLiteral("ATENÇÃO"), PromptIcon::Error);
            return;
        }
        esperarPix(*r);
        return;
    }
    if (porPos) {
        int parcelas = 1;
        // Only the credit card asks for instalments. A result of 0 instalments stops the charge
        // before anything is sent.
        if (m == CartaoCred) {
            payments::TfrmModalidadeFinanciamento d(valor, s_.prompts, this);
            d.exec();
            parcelas = d.parcelas();
            if (parcelas == 0)
                return;
        }
        // The "gerando" panel is raised and pending events are processed (user input excluded) so
        // that it paints before iniciarPos runs.
        painel_pos->setGeometry(rect());
        painel_pos->gerando();
        painel_pos->raise();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const auto r = cobrancas_->iniciarPos(m, valor, codigos_, parcelas);
        if (!r) {
            painel_pos->hide();
            s_.prompts.message(r.erro, QStringLiteral("Aviso"), PromptIcon::Warning);
            return;
        }
        esperarPos(*r);
        return;
    }
    const auto r = cobrancas_->iniciarTef(m, valor, codigos_);
    if (!r) {
        s_.prompts.message(r.erro, QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        return;
    }
    esperarTef(*r);
}

// PIX on the POS terminal: the charge is followed like a card charge on the terminal, and its
// answer is recorded in CUPOM_NUMARIX.
void Tfrmcontasreceber_pgto::gerarPixPos(int m, Decimal valor)
{
    painel_pos->setGeometry(rect());
    painel_pos->gerando();
    painel_pos->raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const auto r = cobrancas_->iniciarPixPos(m, valor);
    if (!r) {
        painel_pos->hide();
        s_.prompts.message(r.erro, QStringLiteral("Aviso"), PromptIcon::Warning);
        return;
    }
    esperarPos(*r);
}

void Tfrmcontasreceber_pgto::esperarTef(const PagamentoDiario& p)
{
    // Each esperar* method stores the charge in pendente_ first, because atualizarEletronicos
    // reads it to lock the means and Gravar. Only then does it start the poll.
    pendente_ = p;
    lb_espera->setText(QStringLiteral("AGUARDANDO O RETORNO DO TEF..."));
    lb_espera->show();
    atualizarEletronicos();
    tmTef_->start();
}

void Tfrmcontasreceber_pgto::esperarPos(const PagamentoDiario& p)
{
    pendente_ = p;
    // The POS follow-up keeps its own state across polls and uses a monotonic clock. It is
    // replaced by every esperarPos and dropped when the charge ends.
    acompanhamentoPos_ = std::make_unique<payments::AcompanhamentoPos>(*cobrancas_->pos(), p, payments::relogioMonotonico());
    painel_pos->setGeometry(rect());
    // A PIX charge on the POS shows as "pix"; card charges show the type of their means.
    const QString tipo = p.canal == payments::CanalPosPix ? QStringLiteral("pix") : tipoPosDoMeio(p.linha);
    painel_pos->aguardando(payments::informacaoCobrancaPos(tipo, p.valor.toBrazilian(2), p.referencia));
    painel_pos->show();
    painel_pos->raise();
    atualizarEletronicos();
    tmPos_->start();
}

void Tfrmcontasreceber_pgto::esperarPix(const PagamentoDiario& p)
{
    pendente_ = p;
    lb_pix->setText(QStringLiteral("COBRANÇA PIX\r\nVALOR: ") + p.valor.toBrazilian(2) + QStringLiteral("\r\n")
                    + codigos_.join(QStringLiteral(", ")));
    pn_pix->setGeometry(rect().adjusted(20, 20, -20, -20));
    pn_pix->show();
    pn_pix->raise();
    atualizarEletronicos();
    tmPix_->start();
}

void Tfrmcontasreceber_pgto::verificarTef()
{
    // A timer firing after the charge has ended, or while a charge of another channel is pending,
    // does nothing.
    if (!pendente_ || pendente_->canal != QLatin1String("TEF"))
        return;
    tratarCartao(cobrancas_->tef().verificar(*pendente_));
}

void Tfrmcontasreceber_pgto::verificarPos()
{
    if (!acompanhamentoPos_)
        return;
    // The callback asks the operator whether to keep the same transaction once the time limit is
    // exceeded; passo decides when to call it.
    RespostaCobranca r = acompanhamentoPos_->passo([this] {
        return s_.prompts.question(
            QStringLiteral("O tempo limite para pagamento foi excedido!\r\rDeseja continuar com a mesma transação?"),
            QStringLiteral("Aviso"), PromptIcon::Warning);
    });
    // A waiting answer that carries an error means the query itself failed. If the operator stops
    // retrying, the charge is cancelled. A cancel that still answers waiting shows a warning, and
    // tratarCartao then restarts the POS poll.
    if (r.situacao == SituacaoCobranca::Aguardando && !r.erro.isEmpty()
        && !s_.prompts.question(QStringLiteral("Não é possível consultar o retorno da transação! Verifique sua conexão com "
                                               "a internet.\r\rDeseja continuar tentando consultar?"),
                                QStringLiteral("Aviso"))) {
        r = cobrancas_->pos()->cancelar(acompanhamentoPos_->pagamento());
        if (r.situacao == SituacaoCobranca::Aguardando)
            s_.prompts.message(QStringLiteral("Não é possível excluir a cobrança! Verifique sua conexão com a internet.\r\r"
                                              "Tente excluir novamente!"),
                               QStringLiteral("Aviso"), PromptIcon::Warning);
    }
    tratarCartao(r);
}

void Tfrmcontasreceber_pgto::verificarPix()
{
    if (!pendente_ || pendente_->canal != QLatin1String("PIX"))
        return;
    tratarPix(cobrancas_->pix().verificar(*pendente_));
}

void Tfrmcontasreceber_pgto::tratarCartao(const RespostaCobranca& r)
{
    if (!pendente_)
        return;
    // A POS PIX charge is followed like a card charge, so it uses the POS timer as well.
    const bool pos = pendente_->canal == QLatin1String("POS") || pendente_->canal == payments::CanalPosPix;
    if (r.situacao == SituacaoCobranca::Aguardando) {
        (pos ? tmPos_ : tmTef_)->start();
        return;
    }
    // The charge is copied before pendente_ is cleared, because its line and amount are still
    // needed. Clearing it first makes later timer ticks and cancels see no charge.
    const PagamentoDiario p = *pendente_;
    pendente_.reset();
    acompanhamentoPos_.reset();
    painel_pos->hide();
    lb_espera->hide();
    activateWindow();
    switch (r.situacao) {
    // An approved charge adds its amount to the means and offers receipts. A POS PIX prints the
    // PIX receipt found by the charge id, and only when that record exists.
    case SituacaoCobranca::Aprovada:
        receberMeio(p.linha, p.valor);
        if (p.canal == payments::CanalPosPix) {
            if (const auto pix = cobrancas_->pixRecebido(r.cobranca.id))
                imprimirComprovantePix(*pix);
        } else {
            imprimirComprovantesCartao(r.cobranca.comprovanteCliente, r.cobranca.comprovanteEstabelecimento);
        }
        return;
    case SituacaoCobranca::Recusada: {
        const QString motivo = r.cobranca.motivoErro.trimmed();
        s_.prompts.message(QStringLiteral("TEF NÃO APROVADO: ")
                               + (motivo.isEmpty() ? QStringLiteral("SEM MOTIVO INFORMADO") : motivo),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        break;
    }
    // A divergent charge receives nothing here. The operator gets the approved amount and the NSU
    // so the transaction can be reversed.
    case SituacaoCobranca::Divergente:
        s_.prompts.message(QStringLiteral("A cobrança foi aprovada com R$ %1, mas foi de R$ %2.\r\n"
                                          "A transação NSU %3 não foi recebida nestas contas e deve ser estornada.")
                               .arg(r.cobranca.valor.toBrazilian(2), p.valor.toBrazilian(2), r.cobranca.nsu),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
        break;
    case SituacaoCobranca::Cancelada:
    case SituacaoCobranca::Aguardando:
        break;
    }
    // Every outcome other than approval ends here, leaving the means editable for another try.
    liberarMeio(p.linha);
}

void Tfrmcontasreceber_pgto::tratarPix(const RespostaPix& r)
{
    if (!pendente_)
        return;
    switch (r.situacao) {
    // Waiting or repeated answers show any error and poll again; the panel stays open.
    case SituacaoPix::Aguardando:
    case SituacaoPix::Repetido:
        if (!r.erro.isEmpty())
            s_.prompts.message(r.erro, QString(), PromptIcon::Error);
        tmPix_->start();
        return;
    case SituacaoPix::Tardio:
    case SituacaoPix::Orfao:
        // A result of another charge: recorded; this one still waits.
        s_.prompts.message(payments::textoPixSemLinha(r), QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
        tmPix_->start();
        return;
    // No new poll is started, so the charge stays pending. It can be re-queried through the means'
    // button, or cancelled.
    case SituacaoPix::Desconhecido:
        if (!r.erro.isEmpty())
            s_.prompts.message(r.erro, QString(), PromptIcon::Error);
        return;   // the panel stays until "CANCELAR"
    case SituacaoPix::Recebido:
    case SituacaoPix::Divergente:
    case SituacaoPix::Recusado:
        break;
    }
    // Received, divergent and refused answers end the charge: the timer stops and the panel hides.
    const PagamentoDiario p = *pendente_;
    pendente_.reset();
    tmPix_->stop();
    pn_pix->hide();
    activateWindow();
    if (r.situacao == SituacaoPix::Recebido) {
        // A received PIX with a positive idNumarix is linked to the payment's codes.
        if (r.idNumarix > 0)
            cobrancas_->vincularPix(r.idNumarix, codigos_);
        receberMeio(p.linha, p.valor);
        imprimirComprovantePix(r.pix);
        return;
    }
    // A divergent PIX shows the text for the unmatched payment; a refusal shows its message, if
    // there is one.
    if (r.situacao == SituacaoPix::Divergente)
        s_.prompts.message(payments::textoPixSemLinha(r), QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
    else if (!r.mensagem.isEmpty())
        s_.prompts.message(r.mensagem, QString(), PromptIcon::Error);
    liberarMeio(p.linha);
}

void Tfrmcontasreceber_pgto::cancelarPix()
{
    // With no PIX pending, the button just hides the panel.
    if (!pendente_ || pendente_->canal != QLatin1String("PIX")) {
        pn_pix->hide();
        return;
    }
    if (!s_.prompts.question(QStringLiteral("O PDV está aguardando o pagamento do PIX! Deseja cancelar a cobrança?"),
                             QStringLiteral("ATENÇÃO")))
        return;
    cancelarPendente();
}

void Tfrmcontasreceber_pgto::cancelarPos()
{
    if (!cancelarPendente())
        s_.prompts.message(QStringLiteral("Não é possível excluir a cobrança! Verifique sua conexão com a internet.\r\r"
                                          "Tente excluir novamente!"),
                           QStringLiteral("Aviso"), PromptIcon::Warning);
}

// Returns whether the cancel was settled. A PIX cancel answered waiting, late or orphan keeps the
// charge, resumes polling and returns false. Card charges stop their timer first so it cannot poll
// during the cancel; tratarCartao restarts it when the answer is still waiting.
bool Tfrmcontasreceber_pgto::cancelarPendente()
{
    if (!pendente_)
        return true;
    const PagamentoDiario p = *pendente_;
    if (p.canal == QLatin1String("PIX")) {
        tmPix_->stop();
        const RespostaPix r = cobrancas_->pix().cancelar(p);
        if (r.situacao == SituacaoPix::Aguardando || r.situacao == SituacaoPix::Tardio || r.situacao == SituacaoPix::Orfao) {
            if (!r.erro.isEmpty())
                s_.prompts.message(QStringLiteral("Não foi possível cancelar, tente novamente!\r\n\r\n") + r.erro,
                                   QStringLiteral("ATENÇÃO"), PromptIcon::Error);
            tmPix_->start();
            return false;
        }
        tratarPix(r);
        return true;
    }
    const bool pos = p.canal == QLatin1String("POS") || p.canal == payments::CanalPosPix;
    (pos ? tmPos_ : tmTef_)->stop();
    const RespostaCobranca r = pos ? cobrancas_->pos()->cancelar(p) : cobrancas_->tef().cancelar(p);
    tratarCartao(r);
    return r.situacao != SituacaoCobranca::Aguardando;
}

void Tfrmcontasreceber_pgto::consultar(int m)
{
    if (!cobrancas_ || cobrado_[m] > Decimal())
        return;
    // The pending means' button re-polls its channel at once. Every other means does nothing while
    // a charge waits.
    if (pendente_ && pendente_->linha == m) {
        if (pendente_->canal == QLatin1String("PIX"))
            verificarPix();
        else if (pendente_->canal == QLatin1String("POS") || pendente_->canal == payments::CanalPosPix)
            verificarPos();
        else
            verificarTef();
        return;
    }
    if (pendente_)
        return;
    lerCampos();
    const Decimal valor = v_.meios[m];
    // Otherwise this is a manual confirmation. It needs a positive amount and the supervisor's
    // authorisation.
    if (valor <= Decimal() || !s_.autorizarSupervisor())
        return;
    const QString pergunta = m == Pix ? QStringLiteral("O pix foi recebido?")
                             : s_.canais.tef && s_.canais.pos ? QStringLiteral("O TEF/POS foi recebido?")
                             : s_.canais.tef                  ? QStringLiteral("O TEF foi recebido?")
                                                              : QStringLiteral("A cobrança POS foi recebida?");
    if (!s_.prompts.question(pergunta, QStringLiteral("ATENÇÃO")))
        return;
    // The supervisor's word, journaled like a charge so that it survives until the payment is written.
    PagamentoDiario p;
    p.codCupom = cobrancas_->chave();
    p.linha = m;
    // Any card means is journaled on the TEF channel. Because the row is already marked received,
    // restaurarCobrancas adds it to the means' amount instead of following it.
    p.canal = m == Pix ? QStringLiteral("PIX") : QStringLiteral("TEF");
    p.referencia = QStringLiteral("MANUAL") + payments::CobrancasTEF::novaReferencia(s_.canais.agora());
    p.forma = formaDoMeio(m);
    p.valor = valor;
    p.estado = payments::EstadoPagamento::Recebido;
    p.dataHora = s_.canais.agora();
    // If journaling fails, the means is not marked received.
    if (!cobrancas_->diario().registrar(p)) {
        s_.prompts.message(QStringLiteral("Não foi possivel gerar a cobrança!\r\n\r\n") + cobrancas_->diario().ultimoErro(),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        return;
    }
    receberMeio(m, valor);
}

void Tfrmcontasreceber_pgto::receberMeio(int m, Decimal valor)
{
    // The amount accumulates, just as restaurarCobrancas sums several received rows of one means.
    cobrado_[m] += valor;
    escreverValorMeio(m, cobrado_[m]);
    lerCampos();
    mostrar();
    // Focus moves to Gravar only when the update enabled it, that is, when no shown means remains
    // to be charged.
    if (bt_gravar->isEnabled())
        bt_gravar->setFocus();
}

void Tfrmcontasreceber_pgto::liberarMeio(int m)
{
    lerCampos();
    mostrar();
    ed_meios[m]->setFocus();
    ed_meios[m]->selectAll();
}

void Tfrmcontasreceber_pgto::imprimirComprovantesCartao(const QString& cliente, const QString& estabelecimento)
{
    // Without a printer function, no receipt copies are offered at all.
    if (!s_.canais.imprimir)
        return;
    // The copies are offered one by one.
    payments::imprimirComprovantesTEF(
        {{cliente, estabelecimento}}, {false, false, true},
        [this](const QString& pergunta) { return s_.prompts.question(pergunta, QStringLiteral("Atenção")); },
        [this](const QString& texto) { return s_.canais.imprimir(texto); },
        [this](const QString& erro) { s_.prompts.message(erro, QString(), PromptIcon::Error); });
}

void Tfrmcontasreceber_pgto::imprimirComprovantePix(const payments::PixRecebido& x)
{
    if (!s_.canais.imprimir)
        return;
    // The row is keyed by the names comprovantePix reads, with the received amount as text with
    // two decimals.
    const QVariantMap linha{{QStringLiteral("FMP_PAGAMENTO_TRANSACAO_ID"), x.transacaoId},
                            {QStringLiteral("FMP_PAGADOR_NOME"), x.pagadorNome},
                            {QStringLiteral("FMP_COBRANCA_VALOR_RECEBIDO"), x.valorRecebido.toString(2)},
                            {QStringLiteral("FMP_PAGADOR_DOCUMENTO"), x.pagadorDocumento},
                            {QStringLiteral("FMP_PAGAMENTO_DATA"), x.pagamentoData},
                            {QStringLiteral("FMP_PAGADOR_CONTA"), x.pagadorConta},
                            {QStringLiteral("FMP_STATUS"), x.status}};
    const QStringList texto = payments::comprovantePix(linha);
    // The customer copy is offered first, then the establishment copy. A printer error on one
    // still lets the other be asked.
    for (const bool cliente : {true, false}) {
        const QString pergunta = cliente ? QStringLiteral("Deseja imprimir a via do CLIENTE do comprovante do PIX")
                                         : QStringLiteral("Deseja imprimir a via do ESTABELECIMENTO do comprovante do PIX");
        if (!s_.prompts.question(pergunta, QStringLiteral("Atenção")))
            continue;
        const QString via = cliente ? QStringLiteral("       VIA CLIENTE") : QStringLiteral("   VIA ESTABELECIMENTO");
        if (const QString erro = s_.canais.imprimir(via + QStringLiteral("\n") + texto.join(QLatin1Char('\n')));
            !erro.isEmpty())
            s_.prompts.message((cliente ? QStringLiteral("Não foi possivel imprimir a via do cliente do comprovante de pagamento PIX!\r\n\r\n")
                                        : QStringLiteral("Não foi possivel imprimir a via do estabelecimento do comprovante de pagamento PIX!\r\n\r\n"))
                                   + erro,
                               QString(), PromptIcon::Error);
    }
}

void Tfrmcontasreceber_pgto::reject()
{
    // A dialog marked abandoned closes without any question.
    if (abandonado_) {
        QDialog::reject();
        return;
    }
    // A waiting charge must be cancelled before closing. Declining, or a failed cancel, keeps the
    // dialog open.
    if (pendente_) {
        if (!s_.prompts.question(QStringLiteral("Há uma cobrança eletrônica aguardando o retorno. Deseja cancelá-la?"),
                                 QStringLiteral("ATENÇÃO")))
            return;
        if (!cancelarPendente())
            return;
        // A true result can still leave a charge pending, for example a PIX cancel answered
        // Desconhecido or Repetido. Closing is refused then too.
        if (pendente_)
            return;
    }
    // Money received but not yet written stays journaled, so the operator must confirm before
    // leaving it that way.
    const bool recebido = std::any_of(cobrado_.begin(), cobrado_.end(), [](const Decimal& d) { return d > Decimal(); });
    if (recebido
        && !s_.prompts.question(QStringLiteral("Há pagamento eletrônico recebido e o recebimento das contas não foi "
                                               "gravado. Ele fica registrado neste caixa e volta no próximo recebimento "
                                               "das contas deste cliente (ou deve ser estornado).\r\n\r\nDeseja sair "
                                               "assim mesmo?"),
                                QStringLiteral("ATENÇÃO"), PromptIcon::Warning))
        return;
    QDialog::reject();
}

} // namespace valdoria::receivables
