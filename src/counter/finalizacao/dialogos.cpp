/*
 * Two modal dialogs that end a sale. TfrmFinalizaVenda offers four outcomes: send the NFC-e (only
 * with a configured certificate), print a receipt, start a new sale, or go back.
 * TFrmImpressaoDANFE picks how the DANFE is printed and whether an e-mail copy is sent. Each
 * handler checks the e-mail through emailValido, stores the result in escolha_ and then accepts,
 * so the caller reads escolha_ after exec returns. In contingency mode only the detailed print or
 * no print is offered.
 */
#include "counter/finalizacao/dialogos.h"

#include "platform/prompts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace valdoria::counter {

TfrmFinalizaVenda::TfrmFinalizaVenda(bool certificadoConfigurado, QWidget* parent)
    : QDialog(parent), certificado_(certificadoConfigurado)
{
    setObjectName(QStringLiteral("TfrmFinalizaVenda"));
    setWindowTitle(QStringLiteral("Finalizar Venda"));
    setModal(true);
    auto* l = new QVBoxLayout(this);
    nfce_ = new QPushButton(QStringLiteral("Enviar NFCE | Enter"), this);
    // Without a certificate the NFC-e button is hidden and Enter selects the receipt, so the
    // caption shows whichever key keyPressEvent maps to it.
    recibo_ = new QPushButton(certificado_ ? QStringLiteral("Imprimir Recibo | F2") : QStringLiteral("Imprimir Recibo | Enter"), this);
    nova_ = new QPushButton(QStringLiteral("Nova venda | F1"), this);
    auto* voltar = new QPushButton(QStringLiteral("Voltar | Esc"), this);
    for (auto* b : {nfce_, recibo_, nova_, voltar}) {
        b->setMinimumSize(320, 64);
        // With autoDefault off, a focused button ignores Enter and the key reaches keyPressEvent.
        // This keeps Enter following the certificate rule there.
        b->setAutoDefault(false);
        l->addWidget(b);
    }
    nfce_->setVisible(certificado_);
    connect(nfce_, &QPushButton::clicked, this, [this] { escolher(ModoFinalizacao::EnviarNFCe); });
    connect(recibo_, &QPushButton::clicked, this, [this] { escolher(ModoFinalizacao::ImprimirRecibo); });
    connect(nova_, &QPushButton::clicked, this, [this] { escolher(ModoFinalizacao::NovaVenda); });
    connect(voltar, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFinalizaVenda::escolher(ModoFinalizacao modo)
{
    // Stored before accept() so the choice is already set when exec returns.
    escolha_ = modo;
    accept();
}

void TfrmFinalizaVenda::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return: case Qt::Key_Enter:
        escolher(certificado_ ? ModoFinalizacao::EnviarNFCe : ModoFinalizacao::ImprimirRecibo);
        return;
    case Qt::Key_F2:
        escolher(ModoFinalizacao::ImprimirRecibo);
        return;
    case Qt::Key_F1:
        escolher(ModoFinalizacao::NovaVenda);
        return;
    case Qt::Key_Escape:
        // Esc leaves escolha_ unchanged; only the buttons and keys above set it.
        reject();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

TFrmImpressaoDANFE::TFrmImpressaoDANFE(const QString& email, bool contingencia, Prompts& prompts, QWidget* parent)
    : QDialog(parent), contingencia_(contingencia), prompts_(prompts)
{
    setObjectName(QStringLiteral("TFrmImpressaoDANFE"));
    setWindowTitle(QStringLiteral("Impressão do DANFE"));
    setModal(true);
    auto* l = new QVBoxLayout(this);
    // Each button calls the given member handler when clicked, so a click and its function key
    // take the same path.
    auto botao = [&](const QString& texto, void (TFrmImpressaoDANFE::*fazer)()) {
        auto* b = new QPushButton(texto, this);
        b->setAutoDefault(false);
        b->setMinimumHeight(48);
        connect(b, &QPushButton::clicked, this, fazer);
        l->addWidget(b);
        return b;
    };
    botao(QStringLiteral("DANFE DETALHADO [F2]"), &TFrmImpressaoDANFE::detalhado);
    // The resumido and e-mail choices exist only outside contingency, and keyPressEvent guards F3
    // and F4 the same way.
    if (!contingencia_) {
        botao(QStringLiteral("DANFE RESUMIDO [F3]"), &TFrmImpressaoDANFE::resumido);
        botao(QStringLiteral("DANFE POR EMAIL [F4]"), &TFrmImpressaoDANFE::porEmail);
    }
    botao(QStringLiteral("NÃO IMPRIMIR [ESC]"), &TFrmImpressaoDANFE::naoImprimir);
    if (contingencia_) {
        for (const char* t : {"NFC-e emitida em modo", "\"CONTINGÊNCIA OFFLINE\"", "No momento em que a sua",
                              "conexão a internet voltar a", "normalidade você deverá", "efetuar o envio.",
                              "Prazo para envio: 24 horas"})
            l->addWidget(new QLabel(QString::fromUtf8(t), this));
    }
    l->addWidget(new QLabel(QStringLiteral("e-mail do consumidor"), this));
    email_ = new QLineEdit(email, this);
    email_->setObjectName(QStringLiteral("edtEmail"));
    l->addWidget(email_);
}

// The address is trimmed and lower-cased. nullopt means the operator chose to correct it, so focus
// returns to the field and the dialog stays open. An empty QString means no address, or an invalid
// one the operator dropped. For example, "Ana@Loja" has no dot after the @ and leads to the
// question.
std::optional<QString> TFrmImpressaoDANFE::emailValido()
{
    const QString e = email_->text().trimmed().toLower();
    static const QRegularExpression formato(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (e.isEmpty() || formato.match(e).hasMatch())
        return e;
    if (prompts_.question(QStringLiteral("Email informado é inválido, deseja informar um email válido?"))) {
        email_->setFocus();
        return std::nullopt;
    }
    return QString();
}

void TFrmImpressaoDANFE::detalhado()
{
    const auto e = emailValido();
    if (!e)
        return;
    // Cleared first, so declining the question leaves no address from an earlier attempt.
    escolha_.email.clear();
    if (!e->isEmpty() && prompts_.question(QStringLiteral("Deseja enviar também por email?")))
        escolha_.email = *e;
    escolha_.impressao = QStringLiteral("DETALHADO");
    accept();
}

void TFrmImpressaoDANFE::resumido()
{
    const auto e = emailValido();
    if (!e)
        return;
    escolha_.email.clear();
    if (!e->isEmpty() && prompts_.question(QStringLiteral("Deseja enviar NFC-e também por email?")))
        escolha_.email = *e;
    escolha_.impressao = QStringLiteral("RESUMIDO");
    accept();
}

void TFrmImpressaoDANFE::porEmail()
{
    const auto e = emailValido();
    if (!e)
        return;
    // E-mail delivery needs an address. Without one the dialog never accepts, whatever the answer.
    if (e->isEmpty()) {
        if (prompts_.question(QStringLiteral("Email não foi informado, deseja informar um email agora?")))
            email_->setFocus();
        return;
    }
    escolha_ = {QStringLiteral("EMAIL"), *e};
    accept();
}

void TFrmImpressaoDANFE::naoImprimir()
{
    // In contingency the operator must confirm the warning; declining keeps the dialog open.
    if (contingencia_
        && !prompts_.question(QStringLiteral("Esta NFC-e foi emitida no modo \"CONTINGÊNCIA OFFLINE\" e portanto a guarda até o "
                                             "envio é de responsabilidade do emitente.")))
        return;
    // An empty choice means nothing printed and nothing sent.
    escolha_ = {};
    accept();
}

void TFrmImpressaoDANFE::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F2: detalhado(); return;
    case Qt::Key_F3: if (!contingencia_) resumido(); return;
    case Qt::Key_F4: if (!contingencia_) porEmail(); return;
    // Esc goes through naoImprimir instead of reject, so the contingency confirmation still
    // applies and the dialog is accepted.
    case Qt::Key_Escape: naoImprimir(); return;
    default: QDialog::keyPressEvent(e);
    }
}

} // namespace valdoria::counter
