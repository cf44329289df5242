/*
 * Holds the dialogs and the panel of the charge flow on the closing screen. TfrmSelecionaPosTef
 * picks the machine. TfrmModalidadeFinanciamento picks cash or instalments and, for instalments,
 * opens TfrmParcelasPos on top of itself. PainelEsperaPos covers the screen while a terminal
 * charge runs, and its text comes from informacaoCobrancaPos. Each dialog only stores its answer
 * before closing, so the caller reads escolha() or parcelas() after exec(); Nenhum or 0 means
 * nothing was chosen.
 */
#include "payments/dialogospos.h"

#include "platform/prompts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace valdoria::payments {

// The pix flag changes only the F1 label; both keys still give TEF or POS.
TfrmSelecionaPosTef::TfrmSelecionaPosTef(bool pix, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmSelecionaPosTef"));
    setWindowTitle(QStringLiteral("POS ou TEF"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Escolha a maquininha que deseja gerar a cobrança"), this));
    auto* h = new QHBoxLayout;
    tef_ = new QPushButton(pix ? QStringLiteral("F1 | NUMARIX") : QStringLiteral("F1 | TEF"), this);
    pos_ = new QPushButton(QStringLiteral("F2 | POS"), this);
    tef_->setObjectName(QStringLiteral("btnTef"));
    pos_->setObjectName(QStringLiteral("btnPos"));
    h->addWidget(tef_);
    h->addWidget(pos_);
    v->addLayout(h);
    // Buttons and keys both go through escolher, so escolha_ is always set before accept closes
    // the dialog; closing any other way leaves it Nenhum.
    connect(tef_, &QPushButton::clicked, this, [this] { escolher(CanalCobranca::TEF); });
    connect(pos_, &QPushButton::clicked, this, [this] { escolher(CanalCobranca::POS); });
}

void TfrmSelecionaPosTef::escolher(CanalCobranca canal)
{
    escolha_ = canal;
    accept();
}

// F1 and F2 work wherever the focus is; every other key, Esc included, keeps QDialog's handling,
// so Esc rejects with Nenhum.
void TfrmSelecionaPosTef::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1)
        escolher(CanalCobranca::TEF);
    else if (e->key() == Qt::Key_F2)
        escolher(CanalCobranca::POS);
    else
        QDialog::keyPressEvent(e);
}

// The total is kept only to show the instalment value; the count itself comes from the edit box.
TfrmParcelasPos::TfrmParcelasPos(Decimal valor, Prompts& prompts, QWidget* parent)
    : QDialog(parent), total_(valor), prompts_(prompts)
{
    setObjectName(QStringLiteral("TfrmParcelasPos"));
    setWindowTitle(QStringLiteral("Parcelas"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Quantidade de parcelas"), this));
    ed_ = new QLineEdit(QStringLiteral("1"), this);
    ed_->setObjectName(QStringLiteral("edParcelas"));
    // The pattern also accepts an empty text and "0", so these still reach confirmar, which turns
    // them down.
    ed_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), ed_));
    v->addWidget(ed_);
    valor_ = new QLabel(this);
    valor_->setObjectName(QStringLiteral("lbValor"));
    v->addWidget(valor_);
    auto* h = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Confirmar"), this);
    auto* esc = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    // Without auto-default no button takes Enter for itself; Enter reaches keyPressEvent and goes
    // to confirmar.
    ok->setAutoDefault(false);
    esc->setAutoDefault(false);
    h->addWidget(ok);
    h->addWidget(esc);
    v->addLayout(h);
    connect(ok, &QPushButton::clicked, this, &TfrmParcelasPos::confirmar);
    connect(esc, &QPushButton::clicked, this, &TfrmParcelasPos::cancelar);
    connect(ed_, &QLineEdit::textChanged, this, &TfrmParcelasPos::atualizar);
    // Fills the label once before any typing, since textChanged does not fire for the initial "1".
    atualizar();
    ed_->selectAll();
}

// Recomputes the label on each keystroke. Example: total 100 and "3" gives 100/3 = 33.333…,
// rounded half-even to 33.33, shown as "Valor: " + 100.00 + " em 3X de " + 33.33, both in
// toBrazilian form. A blank box or "0" shows only the total, which also avoids dividing by zero.
void TfrmParcelasPos::atualizar()
{
    const QString texto = QStringLiteral("Valor: ") + total_.toBrazilian(2);
    bool ok = false;
    const int n = ed_->text().toInt(&ok);
    if (ok && n > 0)
        valor_->setText(texto + QStringLiteral(" em ") + QString::number(n) + QStringLiteral("X de ")
                        + (total_ / Decimal::fromInt(n)).roundHalfEven(2).toBrazilian(2));
    else
        valor_->setText(texto);
}

// A blank box fails toInt, so ok is false and it takes the same warning path as zero.
void TfrmParcelasPos::confirmar()
{
    bool ok = false;
    const int n = ed_->text().toInt(&ok);
    // Zero instalments is no plan: as invalid as a blank.
    if (!ok || n < 1) {
        prompts_.message(QStringLiteral("Digite um número válido."), QStringLiteral("Atenção"), PromptIcon::Warning);
        ed_->setFocus();
        return;
    }
    parcelas_ = n;
    accept();
}

// 0 is the "given up" value that TfrmModalidadeFinanciamento::parcelado checks.
void TfrmParcelasPos::cancelar()
{
    parcelas_ = 0;
    reject();
}

void TfrmParcelasPos::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        confirmar();
    else if (e->key() == Qt::Key_Escape)
        cancelar();
    else
        QDialog::keyPressEvent(e);
}

// Leaves parcelas_ at 0 until a choice is made, so closing the window counts as given up.
TfrmModalidadeFinanciamento::TfrmModalidadeFinanciamento(Decimal valor, Prompts& prompts, QWidget* parent)
    : QDialog(parent), valor_(valor), prompts_(prompts)
{
    setObjectName(QStringLiteral("TfrmModalidadeFinanciamento"));
    setWindowTitle(QStringLiteral("Modalidade Financiamento"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("INFORME A CONDIÇÃO DE PAGAMENTO"), this));
    v->addWidget(new QLabel(QStringLiteral("Valor: ") + valor.toBrazilian(2), this));
    auto* h = new QHBoxLayout;
    auto* vista = new QPushButton(QStringLiteral("F1 | A VISTA"), this);
    auto* parc = new QPushButton(QStringLiteral("F2 | PARCELADO"), this);
    auto* esc = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    // Auto-default is off so that Enter presses none of the three; only clicks, F1, F2 and Esc
    // decide.
    for (QPushButton* b : {vista, parc, esc}) {
        b->setAutoDefault(false);
        h->addWidget(b);
    }
    v->addLayout(h);
    connect(vista, &QPushButton::clicked, this, &TfrmModalidadeFinanciamento::aVista);
    connect(parc, &QPushButton::clicked, this, &TfrmModalidadeFinanciamento::parcelado);
    connect(esc, &QPushButton::clicked, this, &TfrmModalidadeFinanciamento::cancelar);
}

void TfrmModalidadeFinanciamento::aVista()
{
    parcelas_ = 1;
    accept();
}

// The nested dialog runs modally. If it is given up (0), this dialog stays open and the operator
// can choose again.
void TfrmModalidadeFinanciamento::parcelado()
{
    TfrmParcelasPos d(valor_, prompts_, this);
    d.exec();
    if (d.parcelas() == 0)
        return;
    parcelas_ = d.parcelas();
    accept();
}

void TfrmModalidadeFinanciamento::cancelar()
{
    parcelas_ = 0;
    reject();
}

void TfrmModalidadeFinanciamento::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F1: aVista(); return;
    case Qt::Key_F2: parcelado(); return;
    case Qt::Key_Escape: cancelar(); return;
    default: QDialog::keyPressEvent(e);
    }
}

// Starts hidden. gerando and aguardando show it and raise it above its siblings. The Cancelar
// click is only passed on as the cancelar signal, and hiding the panel is left to the receiver.
PainelEsperaPos::PainelEsperaPos(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnAguardandoPos"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    titulo_ = new QLabel(this);
    titulo_->setObjectName(QStringLiteral("lbTituloPos"));
    titulo_->setAlignment(Qt::AlignCenter);
    QFont f = titulo_->font();
    f.setBold(true);
    f.setPointSize(14);
    titulo_->setFont(f);
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("lbInformacaoPos"));
    info_->setAlignment(Qt::AlignCenter);
    cancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancelar_->setObjectName(QStringLiteral("btnCancelarPos"));
    v->addWidget(titulo_);
    v->addWidget(info_);
    v->addWidget(cancelar_, 0, Qt::AlignCenter);
    connect(cancelar_, &QPushButton::clicked, this, &PainelEsperaPos::cancelar);
    hide();
}

// While the charge is being written there is nothing to cancel yet, so the information and the
// button are hidden.
void PainelEsperaPos::gerando()
{
    titulo_->setText(QStringLiteral("AGUARDE! GERANDO COBRANÇA NO POS..."));
    info_->hide();
    cancelar_->hide();
    show();
    raise();
}

void PainelEsperaPos::aguardando(const QString& informacao)
{
    titulo_->setText(QStringLiteral("CONCLUA O PAGAMENTO NA MAQUININHA POS!"));
    // informacaoCobrancaPos joins its lines with CRLF; turning them into plain LF keeps the label
    // from showing stray carriage returns.
    info_->setText(QString(informacao).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    info_->show();
    cancelar_->show();
    show();
    raise();
    // Focus on Cancelar so the keyboard can reach it at once.
    cancelar_->setFocus();
}

// Example: "credito", "50,00", "R1" gives "TIPO DO CARTÃO: CREDITO\r\nVALOR: 50,00\r\nCODIGO: R1".
// Only a lowercase "pix" takes the PIX wording.
QString informacaoCobrancaPos(const QString& tipo, const QString& valorTexto, const QString& referencia)
{
    if (tipo == QLatin1String("pix"))
        return QStringLiteral("COBRANÇA PIX\r\nVALOR: ") + valorTexto + QStringLiteral("\r\nCODIGO: ") + referencia;
    return QStringLiteral("TIPO DO CARTÃO: ") + tipo.toUpper() + QStringLiteral("\r\nVALOR: ") + valorTexto
           + QStringLiteral("\r\nCODIGO: ") + referencia;
}

} // namespace valdoria::payments
