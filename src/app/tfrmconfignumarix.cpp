/*
 * Edits a single payment-gateway account record through a dialog. The constructor builds the
 * fields and the Incluir/Alterar/Gravar/Excluir buttons, loads the stored record from conta_.ler()
 * with mostrar, and starts with the form disabled. Incluir and Alterar turn editing on. Gravar
 * copies the fields back into a record and saves it through conta_.gravar; Excluir deletes after
 * confirmation. editar keeps editando_ and the panel's enabled state in step, and prompts_ reports
 * every outcome.
 */
#include "app/tfrmconfignumarix.h"

#include "platform/prompts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace valdoria::app {

namespace {

// The gateway's web application, proposed for a new account.
const QString BaseUrlPadrao = QStringLiteral("https://app.numarix.com.br");

} // namespace

TfrmConfigNumarix::TfrmConfigNumarix(payments::ContaNumarix conta, Prompts& prompts, QWidget* parent)
    : QDialog(parent), conta_(std::move(conta)), prompts_(prompts)
{
    setObjectName(QStringLiteral("frmConfigNumarix"));
    setWindowTitle(QStringLiteral("Config - Fintech"));
    auto* v = new QVBoxLayout(this);
    pnEdicao_ = new QWidget(this);
    auto* f = new QFormLayout(pnEdicao_);
    // Each field is parented to pnEdicao_, so disabling that panel in editar locks every field the
    // lambda makes.
    const auto campo = [&](const char* nome, const QString& rotulo) {
        auto* e = new QLineEdit(pnEdicao_);
        e->setObjectName(QLatin1String(nome));
        f->addRow(rotulo, e);
        return e;
    };
    edCodigo_ = campo("CODIGO", QStringLiteral("CODIGO"));
    edCodigo_->setReadOnly(true);
    edFinanceiro_ = campo("FINANCEIRO_CONTA_IDPK", QStringLiteral("FINANCEIRO_CONTA_IDPK"));
    edSistema_ = campo("SISTEMA_IDPK", QStringLiteral("SISTEMA_IDPK"));
    edEmpresa_ = campo("EMPRESA_IDPK", QStringLiteral("EMPRESA_IDPK"));
    // Only the three id fields get an integer validator, so toInt() in gravar sees digits; an
    // empty field still converts to 0.
    for (QLineEdit* e : {edFinanceiro_, edSistema_, edEmpresa_})
        e->setValidator(new QIntValidator(0, 2147483647, e));
    edUsuario_ = campo("USERNAME", QStringLiteral("USUÁRIO"));
    edUsuario_->setMaxLength(50);
    edSenha_ = campo("PASSWORD", QStringLiteral("SENHA"));
    edSenha_->setEchoMode(QLineEdit::Password);
    edSenha_->setMaxLength(50);
    edBaseUrl_ = campo("BASE_URL", QStringLiteral("BASE URL"));
    edBaseUrl_->setMaxLength(150);
    ckImprimir_ = new QCheckBox(QStringLiteral("Imprimir QRCode na impressora não fiscal"), this);
    ckImprimir_->setObjectName(QStringLiteral("IMPRIMIR_QRCODE"));
    f->addRow(ckImprimir_);
    edLargura_ = new QSpinBox(pnEdicao_);
    edLargura_->setObjectName(QStringLiteral("LARGURA_QRCODE"));
    edLargura_->setRange(0, 2000);
    auto* rotulo = new QLabel(QStringLiteral("Largura QRCODE"), pnEdicao_);
    rotuloLargura_ = rotulo;
    f->addRow(rotulo, edLargura_);
    v->addWidget(pnEdicao_);

    auto* botoes = new QHBoxLayout;
    const auto botao = [&](const char* nome, const QString& texto, void (TfrmConfigNumarix::*fazer)()) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QLatin1String(nome));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, fazer);
        botoes->addWidget(b);
    };
    botao("btnIncluir", QStringLiteral("Incluir"), &TfrmConfigNumarix::incluir);
    botao("btnAlterar", QStringLiteral("Alterar"), &TfrmConfigNumarix::alterar);
    botao("btnGravar", QStringLiteral("Gravar"), &TfrmConfigNumarix::gravar);
    botao("btnExcluir", QStringLiteral("Excluir"), &TfrmConfigNumarix::excluir);
    v->addLayout(botoes);

    // The width spin box and its label are shown or hidden together, following the box.
    connect(ckImprimir_, &QCheckBox::toggled, this, [this](bool marcado) {
        edLargura_->setVisible(marcado);
        rotuloLargura_->setVisible(marcado);
    });
    // Clicking the box starts editing.
    connect(ckImprimir_, &QCheckBox::clicked, this, [this] {
        // Starts editing only when a record is shown (edCodigo_ not empty) and the form is not
        // already being edited.
        if (!editando_ && !edCodigo_->text().isEmpty())
            editar(true);
    });
    mostrar(conta_.ler());
    editar(false);
}

void TfrmConfigNumarix::mostrar(const std::optional<data::TConfigNumarixConta>& conta)
{
    // With an empty optional, a default record fills the text, password and width fields, while
    // the code and id fields are left blank rather than showing default numbers.
    const data::TConfigNumarixConta c = conta.value_or(data::TConfigNumarixConta{});
    // The code is always "1" because at most one account is kept, as incluir refuses a second.
    edCodigo_->setText(conta ? QStringLiteral("1") : QString());
    edFinanceiro_->setText(conta ? QString::number(c.financeiro_conta_idpk) : QString());
    edSistema_->setText(conta ? QString::number(c.sistema_idpk) : QString());
    edEmpresa_->setText(conta ? QString::number(c.empresa_idpk) : QString());
    edUsuario_->setText(c.username);
    edSenha_->setText(c.password);
    edBaseUrl_->setText(c.base_url);
    // "S" or "s" checks the box; any other value, including empty, leaves it unchecked.
    ckImprimir_->setChecked(c.imprimir_qrcode.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0);
    edLargura_->setValue(c.largura_qrcode);
    // Visibility is also set here because setChecked emits toggled only on a change: loading "N"
    // while the box is already unchecked would otherwise leave the width visible.
    edLargura_->setVisible(ckImprimir_->isChecked());
    rotuloLargura_->setVisible(ckImprimir_->isChecked());
}

void TfrmConfigNumarix::editar(bool editando)
{
    editando_ = editando;
    pnEdicao_->setEnabled(editando);
}

void TfrmConfigNumarix::incluir()
{
    // A stored record means the one allowed account already exists.
    if (conta_.ler()) {
        prompts_.message(QStringLiteral("É permitido apenas um usuário!"), QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
        return;
    }
    // A new record proposes the default URL and "N", so the width starts hidden.
    data::TConfigNumarixConta nova;
    nova.base_url = BaseUrlPadrao;
    nova.imprimir_qrcode = QStringLiteral("N");
    mostrar(nova);
    edCodigo_->setText(QStringLiteral("1"));
    editar(true);
    edFinanceiro_->setFocus();
}

void TfrmConfigNumarix::alterar()
{
    if (!conta_.ler()) {
        prompts_.message(QStringLiteral("Não foi possivel alterar!"), QStringLiteral("ERRO"), PromptIcon::Error);
        return;
    }
    editar(true);
    edFinanceiro_->setFocus();
}

void TfrmConfigNumarix::gravar()
{
    // Outside editing mode the button does nothing, so nothing is saved from a locked form.
    if (!editando_)
        return;
    data::TConfigNumarixConta c;
    c.financeiro_conta_idpk = edFinanceiro_->text().toInt();
    c.sistema_idpk = edSistema_->text().toInt();
    c.empresa_idpk = edEmpresa_->text().toInt();
    // The user and URL are trimmed, but the password is kept exactly as typed.
    c.username = edUsuario_->text().trimmed();
    c.password = edSenha_->text();
    c.base_url = edBaseUrl_->text().trimmed();
    c.imprimir_qrcode = ckImprimir_->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    c.largura_qrcode = edLargura_->value();
    // On failure, editing stays on so the operator can correct the fields and retry.
    if (!conta_.gravar(c)) {
        prompts_.message(QStringLiteral("Não foi possivel salvar!"), QStringLiteral("ERRO"), PromptIcon::Error);
        return;
    }
    editar(false);
    prompts_.message(QStringLiteral("Salvo com sucesso!"), QStringLiteral("Sucesso"), PromptIcon::Information);
}

void TfrmConfigNumarix::excluir()
{
    if (!prompts_.question(QStringLiteral("Deseja realmente excluir essa conta?"), QStringLiteral("ATENÇÃO")))
        return;
    if (!conta_.excluir()) {
        prompts_.message(QStringLiteral("Não foi possivel excluir!"), QStringLiteral("ERRO"), PromptIcon::Error);
        return;
    }
    // Clearing the code also stops the checkbox handler from entering edit mode until a record
    // exists again.
    mostrar(std::nullopt);
    editar(false);
}

} // namespace valdoria::app
