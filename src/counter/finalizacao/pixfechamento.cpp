/*
 * Drives the PIX rows of the closing panel, from starting a charge to settling it. A charge is
 * started through the CobrancasPix object and kept in pendente_ while it waits. It is settled
 * either by a single-shot poll or by the operator. gerar starts the charge, or hands it to the
 * panel's POS path, and inicio_ fires once to cover the panel with the waiting frame and start
 * tmPix_. Each tmPix_ tick runs verificar, which prints the QR code if asked and passes the answer
 * to tratar; that either re-arms the poll, marks the row received or gives the row back. pendente_
 * is the shared state every step checks first, and only one charge may be open at a time, counting
 * the panel's own TEF or POS charge.
 */
#include "counter/finalizacao/pixfechamento.h"

#include "counter/finalizacao/pnfechamento.h"
#include "counter/tfrmvenda.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/texto.h"
#include "payments/cobrancapos.h"
#include "payments/dialogospos.h"
#include "platform/prompts.h"

#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace valdoria::counter {

using fechamento::Campo;

namespace {

// Maps a row number to its amount field; any number other than 1 or 2 gives Valor3, so both 3 and
// 0 focus the third amount.
Campo campoValor(int linha)
{
    return linha == 1 ? Campo::Valor1 : linha == 2 ? Campo::Valor2 : Campo::Valor3;
}

} // namespace

PixFechamento::PixFechamento(PnFechamento& painel, TFrmVenda& tela, fiscal::ImpressoraRecibo& impressora)
    : QObject(&painel), painel_(painel), tela_(tela), impressora_(impressora)
{
    // The fintech configuration is read before the charge object is built, because its name
    // selects the exchange folder handed to TrocaFintech.
    auto& sv = tela_.sessao().servicos();
    config_ = payments::prepararConfigFintech(sv.ctx.PastaSistema);
    // Time stamps come from the session hooks' clock, read at each call rather than once here.
    pix_ = std::make_unique<payments::CobrancasPix>(sv.modulo.conexao(),
                                                    payments::TrocaFintech(sv.ctx.PastaSistema, config_.nome),
                                                    sv.ctx.ConfigNumarixConta,
                                                    [this] { return tela_.sessao().ganchos().agora(); });
    // Both timers are single-shot: inicio_ waits 3 s before the waiting frame appears, and tmPix_
    // is started again only after an answer has been handled, so two polls never overlap.
    inicio_.setSingleShot(true);
    inicio_.setInterval(3000);
    tmPix_.setObjectName(QStringLiteral("tmPix"));
    tmPix_.setSingleShot(true);
    tmPix_.setInterval(750);
    connect(&inicio_, &QTimer::timeout, this, &PixFechamento::iniciarEspera);
    connect(&tmPix_, &QTimer::timeout, this, &PixFechamento::verificar);
    // The widgets are built last because montar reads config_ for the logo, the name and the link.
    montar();
}

PixFechamento::~PixFechamento() = default;

void PixFechamento::montar()
{
    // The logo is loaded once and shared by all three labels; when the image cannot be loaded,
    // each label shows the gateway name in capitals instead.
    const QPixmap logo(config_.logo());
    const auto rotuloLogo = [&](QWidget* pai) {
        auto* l = new QLabel(pai);
        if (!logo.isNull())
            l->setPixmap(logo.scaled(160, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            l->setText(config_.nome.toUpper());
        l->setAlignment(Qt::AlignCenter);
        return l;
    };

    // The waiting frame is a child of the closing panel and stays hidden until iniciarEspera sizes
    // it to cover the whole panel.
    pnAguardando_ = new QFrame(&painel_);
    pnAguardando_->setObjectName(QStringLiteral("pnAguardandoPix"));
    pnAguardando_->setStyleSheet(QStringLiteral("QFrame#pnAguardandoPix { background: white; }"));
    auto* v = new QVBoxLayout(pnAguardando_);
    v->addStretch(1);
    v->addWidget(rotuloLogo(pnAguardando_));
    auto* texto = new QLabel(QStringLiteral("AGUARDANDO"), pnAguardando_);
    texto->setAlignment(Qt::AlignCenter);
    texto->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #00304F;"));
    v->addWidget(texto);
    auto* botoes = new QHBoxLayout;
    auto* cancelar = new QPushButton(QStringLiteral("CANCELAR"), pnAguardando_);
    cancelar->setObjectName(QStringLiteral("btnCancelarPix"));
    auto* consultar = new QPushButton(QStringLiteral("CONSULTAR"), pnAguardando_);
    consultar->setObjectName(QStringLiteral("btnConsultarPix"));
    botoes->addStretch(1);
    botoes->addWidget(cancelar);
    botoes->addWidget(consultar);
    botoes->addStretch(1);
    v->addLayout(botoes);
    v->addStretch(2);
    // CANCELAR goes through cancelar, which asks before cancelling an open charge and only hides
    // the frame when there is none.
    connect(cancelar, &QPushButton::clicked, this, &PixFechamento::cancelar);
    pnAguardando_->hide();

    // The advertisement frame is shown only by logoClicado when no gateway account is configured;
    // X hides it and Saiba mais opens config_.url.
    pnPropaganda_ = new QFrame(&painel_);
    pnPropaganda_->setObjectName(QStringLiteral("pnPropagandaFintech"));
    pnPropaganda_->setStyleSheet(QStringLiteral("QFrame#pnPropagandaFintech { background: white; border: 2px solid #00304F; }"));
    auto* p = new QVBoxLayout(pnPropaganda_);
    auto* fechar = new QPushButton(QStringLiteral("X"), pnPropaganda_);
    fechar->setObjectName(QStringLiteral("btnFecharPropaganda"));
    fechar->setFixedWidth(30);
    p->addWidget(fechar, 0, Qt::AlignRight);
    p->addWidget(rotuloLogo(pnPropaganda_));
    auto* titulo = new QLabel(QStringLiteral("VENHA CONHECER O ") + config_.nome.toUpper(), pnPropaganda_);
    titulo->setAlignment(Qt::AlignCenter);
    titulo->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    p->addWidget(titulo);
    auto* saiba = new QPushButton(QStringLiteral("Saiba mais"), pnPropaganda_);
    saiba->setObjectName(QStringLiteral("btnSaibaMais"));
    p->addWidget(saiba, 0, Qt::AlignCenter);
    connect(fechar, &QPushButton::clicked, pnPropaganda_, &QWidget::hide);
    connect(saiba, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl(config_.url)); });
    pnPropaganda_->hide();

    // The gateway's logo in a corner of the closing panel.
    logoFechamento_ = rotuloLogo(&painel_);
    logoFechamento_->setObjectName(QStringLiteral("imgLogoFintech"));
    logoFechamento_->setCursor(Qt::PointingHandCursor);
    // Placed inside the closing panel, whose size PnFechamento fixes at 640 by 340: 470 plus the
    // 160-pixel width ends at 630.
    logoFechamento_->setGeometry(470, 6, 160, 30);
    // A flat button over the whole label receives the clicks, since a QLabel emits no clicked
    // signal; NoFocus keeps it from taking the keyboard focus.
    auto* botao = new QPushButton(logoFechamento_);
    botao->setFlat(true);
    botao->setGeometry(0, 0, 160, 30);
    botao->setFocusPolicy(Qt::NoFocus);
    botao->setObjectName(QStringLiteral("btnLogoFintech"));
    connect(botao, &QPushButton::clicked, this, &PixFechamento::logoClicado);
}

void PixFechamento::logoClicado()
{
    const auto& conta = tela_.sessao().servicos().ctx.ConfigNumarixConta;
    // With an account configured, the dashboard address is built for today's date and opened in
    // the browser.
    if (conta.configurada) {
        QDesktopServices::openUrl(QUrl(payments::enderecoDashboard(conta, QDate::currentDate())));
        return;
    }
    // Otherwise the advertisement is centred on the panel: for a 640 by 340 panel its corner lands
    // at 320 - 180 = 140 and 170 - 110 = 60.
    pnPropaganda_->setGeometry(painel_.width() / 2 - 180, painel_.height() / 2 - 110, 360, 220);
    pnPropaganda_->show();
    pnPropaganda_->raise();
}

void PixFechamento::gerar(int l)
{
    auto& sv = tela_.sessao().servicos();
    auto& regras = painel_.regras();
    fechamento::LinhaPagamento& linha = regras.linha(l);
    // Only a row whose form is named PIX in any case, with an amount above zero and its Gerar PIX
    // button enabled, may start a charge; anything else returns without a message.
    if (regras.nomeForma(l).toUpper() != QLatin1String("PIX") || linha.valor <= Decimal() || !linha.pix.habilitado)
        return;
    // One charge at a time, whatever its channel.
    if (pendente_ || painel_.cobrancaPendente()) {
        tela_.sessao().display().breve(QStringLiteral("AGUARDE O RETORNO DA COBRANÇA PENDENTE"), Cor::Amarelo,
                                       IconeAviso, 3000);
        return;
    }
    // The channel: asked when both are configured; closing the question starts nothing.
    const bool gateway = sv.ctx.ConfigNumarixConta.configurada;
    bool porPos = sv.ctx.ConfigPDV.POS_PAGBANK;
    // With both channels on, the choice dialog decides: a POS answer sends the row to the panel's
    // POS path, and any other answer uses the gateway.
    if (gateway && porPos) {
        payments::TfrmSelecionaPosTef d(true, &tela_);
        d.exec();
        if (d.escolha() == payments::CanalCobranca::Nenhum)
            return;
        porPos = d.escolha() == payments::CanalCobranca::POS;
    }
    if (porPos) {
        painel_.gerarPixPos(l);
        return;
    }
    // Reached only when the POS was not chosen; without a gateway account there is nothing to
    // start.
    if (!gateway)
        return;
    // The button is disabled and repainted before the call, so a second click cannot start another
    // charge while iniciar runs.
    linha.pix.habilitado = false;
    painel_.atualizar(regras.foco());
    // iniciar may hand back answers of other charges found along the way; each is shown as a
    // warning before this row's own result is looked at.
    std::vector<payments::RespostaPix> sobras;
    const auto r = pix_->iniciar(tela_.sessao().numeroCupomAberto(), l, regras.nomeForma(l), linha.valor, &sobras);
    for (const auto& s : sobras)
        avisarSemLinha(s);
    if (!r) {
        // The button comes back: a disabled "Gerar PIX" reads as a PIX received.
        linha.pix.habilitado = true;
        painel_.atualizar(regras.foco());
        sv.prompts.message(r.erro, QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        return;
    }
    // From here pendente_ holds the journal entry of the charge, and later steps read its row and
    // amount from it rather than from the panel.
    pendente_ = *r;
    // The row's form and amount are what the customer is charged: locked until the result.
    linha.habilitada = false;
    painel_.atualizar(regras.foco());
    tela_.Imprime_display(QStringLiteral("AGUARDANDO O PAGAMENTO DO PIX..."), Cor::Amarelo, IconePagamento);
    // The QR code is printed only when the account's setting is S in any case; verificar clears
    // the flag after the first print that succeeds.
    imprimirQr_ = sv.ctx.ConfigNumarixConta.imprimir_qrcode.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
    // The waiting frame and the poll begin only when inicio_ fires.
    inicio_.start();
}

void PixFechamento::iniciarEspera()
{
    // Nothing is shown when the charge has already ended before the timer fired.
    if (!pendente_)
        return;
    // The frame is resized to the panel each time, so it covers the rows and buttons, and it is
    // raised above them before the first poll.
    pnAguardando_->setGeometry(0, 0, painel_.width(), painel_.height());
    pnAguardando_->show();
    pnAguardando_->raise();
    tmPix_.start();
}

void PixFechamento::verificar()
{
    // The poll works only while its panel shows.
    if (!pnAguardando_->isVisible() || !pendente_)
        return;
    // The image file is looked for on each tick until it exists; the amount printed is the
    // charge's own, with two decimals.
    if (imprimirQr_ && QFile::exists(pix_->troca().imagem())) {
        const QString valor = fiscal::formatarValor(pendente_->valor, 2);
        // A failed print leaves the flag set, so the next tick tries again and the error can show
        // on each tick until the print succeeds.
        if (const QString erro = imprimirQrCode(valor); erro.isEmpty())
            imprimirQr_ = false;
        else
            tela_.sessao().servicos().prompts.message(
                QStringLiteral("Não foi possivel imprimir o QRCode. O processo ira continuar, se possivel ler o "
                               "qrcode na tela ou gerar novamente!\r\n\r\n")
                    + erro,
                QString(), PromptIcon::Error);
    }
    // The answer is handled at once, and tratar decides whether tmPix_ is armed again.
    tratar(pix_->verificar(*pendente_));
}

void PixFechamento::tratar(const payments::RespostaPix& r)
{
    using payments::SituacaoPix;
    auto& sv = tela_.sessao().servicos();
    // An answer that arrives after the charge was already cleared is ignored.
    if (!pendente_)
        return;
    // The row is read before any case resets pendente_.
    const int l = pendente_->linha;
    switch (r.situacao) {
    // Still waiting, or the same answer again: any error text is shown and the poll continues 750
    // ms later.
    case SituacaoPix::Aguardando:
    case SituacaoPix::Repetido:
        if (!r.erro.isEmpty())
            sv.prompts.message(r.erro, QString(), PromptIcon::Error);
        tmPix_.start();
        return;
    case SituacaoPix::Tardio:
    case SituacaoPix::Orfao:
        // A result of another charge: recorded; this one still waits.
        avisarSemLinha(r);
        tmPix_.start();
        return;
    case SituacaoPix::Desconhecido:
        // The charge ends silently; the panel stays until "CANCELAR".
        if (!r.erro.isEmpty())
            sv.prompts.message(r.erro, QString(), PromptIcon::Error);
        return;
    // pendente_ is cleared before the row is marked, so aguardando() is already false when focus
    // moves to Confirmar. The sale's received PIX, as pixRecebidos lists them for the open coupon,
    // are printed when configured.
    case SituacaoPix::Recebido:
        pendente_.reset();
        marcarRecebida(l);
        if (sv.ctx.ConfigPDV.IMPRIME_AUT_APOS_RECEB_TEF)
            imprimirComprovantes(payments::pixRecebidos(sv.modulo.conexao(), tela_.sessao().numeroCupomAberto()));
        return;
    // Divergent: the wait ends and the row is released for a new charge. The text from
    // avisarSemLinha is the only message.
    case SituacaoPix::Divergente:
        pendente_.reset();
        esconderEspera();
        liberarLinha(l);
        avisarSemLinha(r);
        return;
    // Refused: the row's form and amount become editable again, and the gateway's message is shown
    // when there is one.
    case SituacaoPix::Recusado:
        pendente_.reset();
        esconderEspera();
        liberarLinha(l);
        if (!r.mensagem.isEmpty())
            sv.prompts.message(r.mensagem, QString(), PromptIcon::Error);
        return;
    }
}

void PixFechamento::cancelar()
{
    auto& sv = tela_.sessao().servicos();
    // With no charge open, CANCELAR only closes the frame.
    if (!pendente_) {
        esconderEspera();
        return;
    }
    if (!sv.prompts.question(QStringLiteral("O PDV está aguardando o pagamento do PIX! Deseja cancelar a cobrança?"),
                             QStringLiteral("ATENÇÃO")))
        return;
    // Both timers stop before the cancel call, so no poll runs while its answer is awaited.
    tmPix_.stop();
    inicio_.stop();
    const payments::RespostaPix r = pix_->cancelar(*pendente_);
    // An error while the charge is still waiting means the cancel did not go through: the poll
    // restarts and the operator may try again.
    if (!r.erro.isEmpty() && r.situacao == payments::SituacaoPix::Aguardando) {
        sv.prompts.message(QStringLiteral("Não foi possível cancelar, tente novamente!\r\n\r\n") + r.erro,
                           QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        tmPix_.start();
        return;
    }
    // A waiting answer without error, or an answer that belongs to another charge, leaves this
    // charge open: the warning is shown and the wait goes on.
    if (r.situacao == payments::SituacaoPix::Aguardando || r.situacao == payments::SituacaoPix::Tardio
        || r.situacao == payments::SituacaoPix::Orfao) {
        avisarSemLinha(r);
        tmPix_.start();
        return;
    }
    // Any other answer, Recebido included, closes the charge the same way a poll answer would.
    tratar(r);
}

void PixFechamento::marcarRecebida(int l)
{
    // The row that started the charge, never the first PIX row that happens to be open.
    auto& regras = painel_.regras();
    fechamento::LinhaPagamento& linha = regras.linha(l);
    linha.habilitada = false;
    linha.pix.habilitado = false;
    // TextoPixRecebido is the text the panel's confirmar checks before finishing, and the text
    // mostrar paints green.
    linha.pix.texto = fechamento::TextoPixRecebido;
    linha.consultar.visivel = false;
    esconderEspera();
    tela_.sessao().display().breve(QStringLiteral("PIX RECEBIDO"), Cor::Azul, IconeOk, 1000);
    // The screen is activated and the panel enabled again before focus moves to Confirmar.
    tela_.activateWindow();
    painel_.setEnabled(true);
    painel_.atualizar(regras.focar(Campo::Confirmar));
}

void PixFechamento::liberarLinha(int l)
{
    auto& regras = painel_.regras();
    fechamento::LinhaPagamento& linha = regras.linha(l);
    // Form, amount and the Gerar PIX button are all unlocked, and focus goes to the row's amount;
    // for example, row 2 focuses Valor2.
    linha.habilitada = true;
    linha.pix.habilitado = true;
    tela_.activateWindow();
    painel_.atualizar(regras.focar(campoValor(l)));
}

void PixFechamento::esconderEspera()
{
    // Both timers stop as the frame hides, so neither the delayed start nor a pending poll runs
    // afterwards.
    tmPix_.stop();
    inicio_.stop();
    pnAguardando_->hide();
}

void PixFechamento::avisarSemLinha(const payments::RespostaPix& r)
{
    // An empty text from textoPixSemLinha shows nothing.
    const QString texto = payments::textoPixSemLinha(r);
    if (!texto.isEmpty())
        tela_.sessao().servicos().prompts.message(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
}

void PixFechamento::consultar(int l)
{
    using payments::SituacaoPix;
    auto& sv = tela_.sessao().servicos();
    auto& g = tela_.sessao().ganchos();
    // Nothing happens unless the gateway or the POS is configured, and nothing without supervisor
    // authorisation; an unset hook counts as a refusal.
    if (!sv.ctx.ConfigNumarixConta.configurada && !sv.ctx.ConfigPDV.POS_PAGBANK)
        return;
    if (!(g.supervisorAutorizou && g.supervisorAutorizou()))
        return;
    const QString cupom = tela_.sessao().numeroCupomAberto();
    // This row's own open charge is checked first, and any answer other than Aguardando settles it
    // through tratar.
    if (pendente_ && pendente_->linha == l) {
        const payments::RespostaPix r = pix_->verificar(*pendente_);
        if (r.situacao != SituacaoPix::Aguardando) {
            tratar(r);
            return;
        }
    } else if (auto r = pix_->processarSobra()) {
        // A late payment of this row's own cancelled charge, for the amount charged, pays the row.
        if (r->situacao == SituacaoPix::Tardio && r->cobranca && r->cobranca->codCupom == cupom
            && r->cobranca->linha == l && r->pix.valorRecebido.roundHalfEven(2) == r->cobranca->valor.roundHalfEven(2)
            && pix_->diario().marcar(r->cobranca->id, payments::EstadoPagamento::Recebido, r->idNumarix)) {
            marcarRecebida(l);
            return;
        }
        // Any other leftover result is reported, and this time the operator is not asked.
        if (r->situacao == SituacaoPix::Recusado && !r->mensagem.isEmpty())
            sv.prompts.message(r->mensagem, QString(), PromptIcon::Error);
        avisarSemLinha(*r);
        return;
    }
    // The dashboard opens so the operator can check the payment before answering.
    if (sv.ctx.ConfigNumarixConta.configurada)
        QDesktopServices::openUrl(QUrl(payments::enderecoDashboard(sv.ctx.ConfigNumarixConta, QDate::currentDate())));
    if (!sv.prompts.question(QStringLiteral("O pix foi recebido?"), QStringLiteral("ATENÇÃO")))
        return;
    // A charge still open on this row is closed first: the operator's word replaces it.
    if (pendente_ && pendente_->linha == l) {
        const payments::RespostaPix r = pix_->cancelar(*pendente_);
        // A charge found received while cancelling is settled normally, and no manual record is
        // made.
        if (r.situacao == SituacaoPix::Recebido) {
            tratar(r);
            return;
        }
        // A failed cancel leaves the charge open and the row unpaid.
        if (!r.erro.isEmpty()) {
            sv.prompts.message(QStringLiteral("Não foi possível cancelar, tente novamente!\r\n\r\n") + r.erro,
                               QStringLiteral("ATENÇÃO"), PromptIcon::Error);
            return;
        }
        // Once pendente_ is empty, a timer still running only reaches verificar or iniciarEspera,
        // and both return at once.
        pendente_.reset();
    }
    auto& regras = painel_.regras();
    // The manual receipt is written with the row's current form and amount; when it fails, the row
    // stays unpaid.
    const auto p = pix_->receberManual(cupom, l, regras.nomeForma(l), regras.linha(l).valor);
    if (!p) {
        sv.prompts.message(QStringLiteral("Erro ao inserir na tabela CUPOM_NUMARIX\r\n\r\n") + p.erro, QString(),
                           PromptIcon::Error);
        return;
    }
    marcarRecebida(l);
}

void PixFechamento::restaurar(const QString& codCupom)
{
    // A result written while the checkout was down is taken before the rows are shown.
    if (auto r = pix_->processarSobra())
        avisarSemLinha(*r);
    auto& regras = painel_.regras();
    // Only PIX journal entries, from the gateway or the POS, for rows 1 to 3 and either received
    // or pending, are brought back.
    for (const payments::PagamentoDiario& p : pix_->diario().doCupom(codCupom)) {
        const bool naMaquininha = p.canal == payments::CanalPosPix;
        if ((p.canal != QLatin1String("PIX") && !naMaquininha) || p.linha < 1 || p.linha > 3)
            continue;
        if (p.estado != payments::EstadoPagamento::Recebido && p.estado != payments::EstadoPagamento::Pendente)
            continue;
        // The row's form is looked up by name among the panel's forms.
        regras.restaurarLinha(p.linha, painel_.indiceForma(p.forma), p.valor);
        fechamento::LinhaPagamento& linha = regras.linha(p.linha);
        linha.pix.visivel = true;
        // The Gerar PIX button stays disabled in every restored case, so the charge cannot be
        // started a second time.
        linha.pix.habilitado = false;
        linha.tef.visivel = false;
        if (p.estado == payments::EstadoPagamento::Recebido) {
            linha.pix.texto = fechamento::TextoPixRecebido;
            linha.consultar.visivel = false;
        } else if (naMaquininha) {
            // The POS terminal's waiting panel and poll take it up again.
            painel_.restaurarPixPos(p);
        } else {
            // A pending gateway charge becomes pendente_ again, the QR code is not printed again,
            // and inicio_ fires as soon as control returns to the event loop.
            linha.consultar.visivel = true;
            pendente_ = p;
            imprimirQr_ = false;
            inicio_.start(0);
        }
    }
}

QString PixFechamento::imprimirQrCode(const QString& valor)
{
    const auto& conta = tela_.sessao().servicos().ctx.ConfigNumarixConta;
    QImage imagem(pix_->troca().imagem());
    // Returns an error text, empty on success; an unreadable image returns the pix.png text and
    // prints nothing.
    if (imagem.isNull())
        return QStringLiteral("pix.png ilegível");
    // A width of zero or less falls back to 200, which gives a 200 by 200 image.
    const int lado = conta.largura_qrcode > 0 ? conta.largura_qrcode : 200;
    fiscal::MemoCupom memo;
    memo.setTamanhoFonte(9);
    memo.adicionar(QStringLiteral("      [COBRANÇA VIA PIX GERADA]"));
    memo.adicionar(QStringLiteral("    -----------------------------"));
    memo.adicionar(QStringLiteral("    Escaneie o QRCode abaixo para"));
    memo.adicionar(QStringLiteral("    efetuar o pagamento."));
    memo.adicionar(QStringLiteral("    Valor: R$ ") + valor);
    memo.adicionar(QStringLiteral("."));
    // The image and the Cupom mode are set on the printer before the memo, and the text returned
    // by Imprime_Memo becomes the error.
    impressora_.setQrCode(imagem.scaled(lado, lado));
    impressora_.setModo(fiscal::ModoImpressao::Cupom);
    return impressora_.Imprime_Memo(memo);
}

void PixFechamento::imprimirComprovantes(const std::vector<payments::PixDaVenda>& pix)
{
    auto& sv = tela_.sessao().servicos();
    const auto& cfg = sv.ctx.ConfigPDV;
    // Receipts print only when the gateway or the POS is configured.
    if (!sv.ctx.ConfigNumarixConta.configurada && !cfg.POS_PAGBANK)
        return;
    // Prints one copy of one PIX receipt; with the question setting on, declining the question
    // skips only that copy.
    const auto via = [&](const payments::PixDaVenda& p, bool cliente) {
        const QString pergunta = cliente ? QStringLiteral("Deseja imprimir a via do CLIENTE do comprovante do PIX")
                                         : QStringLiteral("Deseja imprimir a via do ESTABELECIMENTO do comprovante do PIX");
        if (cfg.PERGUNTA_IMPRESSAO_COMPROV_TEF && !sv.prompts.question(pergunta, QStringLiteral("Atenção")))
            return;
        fiscal::MemoCupom memo;
        memo.adicionar(cliente ? QStringLiteral("       VIA CLIENTE") : QStringLiteral("   VIA ESTABELECIMENTO"));
        memo.adicionar(QStringLiteral("   [COMPROVANTE DE PAGAMENTO DO PIX]"));
        memo.adicionar(QStringLiteral("--------------------------------------"));
        memo.adicionar(QStringLiteral("          ID DA TRANSAÇÃO"));
        memo.adicionar(QStringLiteral(" ") + p.pix.transacaoId);
        memo.adicionar(QStringLiteral(" "));
        memo.adicionar(QStringLiteral("        PAGADOR: ") + p.pix.pagadorNome);
        memo.adicionar(QStringLiteral("          VALOR: R$") + fiscal::formatarValor(p.valor, 2));
        memo.adicionar(QStringLiteral("      DOCUMENTO: ") + p.pix.pagadorDocumento);
        memo.adicionar(QStringLiteral(" DATA PAGAMENTO: ") + p.pix.pagamentoData);
        memo.adicionar(QStringLiteral("          CONTA: ") + p.pix.pagadorConta);
        memo.adicionar(QStringLiteral("      DESCRICAO: ") + p.descricao);
        memo.adicionar(QStringLiteral("         STATUS: ") + p.pix.status);
        memo.adicionar(QStringLiteral("."));
        if (const QString erro = impressora_.Imprime_Memo(memo); !erro.isEmpty())
            sv.prompts.message((cliente ? QStringLiteral("Não foi possivel imprimir a via do cliente do comprovante de pagamento PIX!\r\n\r\n")
                                        : QStringLiteral("Não foi possivel imprimir a via do estabelecimento do comprovante de pagamento PIX!\r\n\r\n"))
                                   + erro,
                               QString(), PromptIcon::Error);
    };
    // Client-only wins over establishment-only when both are set; with neither set, the client
    // copy prints first and the establishment copy second.
    for (const auto& p : pix) {
        if (cfg.IMPRIME_APENAS_VIA_CLIENTE_TEF) {
            via(p, true);
        } else if (cfg.IMPRIME_APENAS_VIA_ESTAB_TEF) {
            via(p, false);
        } else {
            via(p, true);
            via(p, false);
        }
    }
}

} // namespace valdoria::counter
