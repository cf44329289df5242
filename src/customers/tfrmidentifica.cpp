/*
 * Identification dialog shown when a sale opens; it fills IdentificacaoConsumidor. The record is
 * emptied each time the dialog is shown, so Ignorar leaves it empty. Enter on a changed name looks
 * up the local customers, falling back to the consultation window, and Confirmar checks the
 * CPF/CNPJ and stores it masked with the other fields. When a TEF program folder is given, F2 or
 * its button asks the PIN pad for the CPF, which arrives asynchronously through EsperaCpf.
 */
#include "tfrmidentifica.h"

#include "documento.h"
#include "payments/programatef.h"
#include "platform/prompts.h"
#include "tfrmcliente_consulta.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QVBoxLayout>

namespace valdoria::customers {

namespace {
bool ehEnter(int tecla) { return tecla == Qt::Key_Return || tecla == Qt::Key_Enter; }
}

// Each call runs a modal TfrmCliente_consulta with the search text, and anything but acceptance,
// Esc included, gives no customer. The callable holds references to clientes and estado.
AbrirConsultaCliente consultaClientePadrao(ClientesLocais& clientes, EstadoClientes& estado, bool telaCheia, QWidget* pai)
{
    return [&clientes, &estado, telaCheia, pai](const QString& pesquisa) -> std::optional<ClienteLocal> {
        TfrmCliente_consulta consulta(clientes, estado, pesquisa, telaCheia, pai);
        if (consulta.exec() != QDialog::Accepted)
            return std::nullopt;
        return consulta.clienteEscolhido();
    };
}

TfrmIdentifica::TfrmIdentifica(ClientesLocais& clientes, EstadoClientes& estado, IdentificacaoConsumidor& identificacao,
                               Prompts& prompts, AbrirConsultaCliente abrirConsulta, const QString& pastaProgramaTef,
                               QWidget* parent)
    : QDialog(parent), clientes_(clientes), estado_(estado), identificacao_(identificacao), prompts_(prompts),
      abrirConsulta_(std::move(abrirConsulta))
{
    setObjectName(QStringLiteral("frmIdentifica"));
    setWindowTitle(QStringLiteral("Identificação do Consumidor"));
    lb_codigo = new QLabel(this);
    auto campo = [this](const char* nome) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        e->installEventFilter(this);
        return e;
    };
    ed_nome = campo("ed_nome");
    ed_cpf = campo("ed_cpf");
    ed_rg = campo("ed_rg");
    ed_endereco = campo("ed_endereco");
    ed_cidade = campo("ed_cidade");
    ed_uf = campo("ed_uf");
    ed_cep = campo("ed_cep");
    ed_bairro = campo("ed_bairro");
    ed_email = campo("ed_email");
    ed_ibge = campo("ed_ibge");
    // Digits only: the number is typed bare and masked on confirmation.
    auto* digitos = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    ed_cpf->setValidator(digitos);
    // The same digits-only validator also restricts RG/IE.
    ed_rg->setValidator(digitos);
    ed_uf->setMaxLength(2);

    bt_confirmar = new QPushButton(QStringLiteral("&Confirmar"), this);
    bt_ignorar = new QPushButton(QStringLiteral("&Ignorar"), this);
    bt_cpf_pinpad = new QPushButton(QStringLiteral("F2 - &Solicitar CPF PinPad"), this);
    bt_confirmar->setAutoDefault(false);
    bt_ignorar->setAutoDefault(false);
    bt_cpf_pinpad->setAutoDefault(false);
    connect(bt_confirmar, &QPushButton::clicked, this, &TfrmIdentifica::confirmar);
    connect(bt_ignorar, &QPushButton::clicked, this, &QDialog::reject);
    connect(bt_cpf_pinpad, &QPushButton::clicked, this, &TfrmIdentifica::solicitarCpf);
    bt_confirmar->installEventFilter(this);

    // The PIN pad path exists only with a TEF folder. Without one, esperaCpf_ stays null, the
    // button is hidden and no F2 shortcut is created.
    if (!pastaProgramaTef.isEmpty()) {
        esperaCpf_ = std::make_unique<payments::EsperaCpf>(payments::SolicitacaoCpf(payments::ProgramaTEF(pastaProgramaTef)));
        // The CPF from the PIN pad replaces the field and re-enables the button, which
        // solicitarCpf disabled to mark a request in progress.
        connect(esperaCpf_.get(), &payments::EsperaCpf::cpfRecebido, this, [this](const QString& cpf) {
            ed_cpf->setText(cpf);
            bt_cpf_pinpad->setEnabled(true);
        });
        auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
        connect(f2, &QShortcut::activated, this, &TfrmIdentifica::solicitarCpf);
    } else {
        bt_cpf_pinpad->hide();
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Código:"), lb_codigo);
    form->addRow(QStringLiteral("Nome:"), ed_nome);
    form->addRow(QStringLiteral("CPF/CNPJ:"), ed_cpf);
    form->addRow(QStringLiteral("RG/IE:"), ed_rg);
    form->addRow(QStringLiteral("Endereço:"), ed_endereco);
    form->addRow(QStringLiteral("Cidade:"), ed_cidade);
    form->addRow(QStringLiteral("UF:"), ed_uf);
    form->addRow(QStringLiteral("CEP:"), ed_cep);
    form->addRow(QStringLiteral("Bairro:"), ed_bairro);
    form->addRow(QStringLiteral("E-mail:"), ed_email);
    form->addRow(QStringLiteral("Cód. IBGE:"), ed_ibge);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(bt_cpf_pinpad);
    botoes->addStretch();
    botoes->addWidget(bt_confirmar);
    botoes->addWidget(bt_ignorar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(botoes);
}

TfrmIdentifica::~TfrmIdentifica() = default;

void TfrmIdentifica::showEvent(QShowEvent* evento)
{
    // Resetting here, not in the constructor, means a dialog reused for a new sale starts from an
    // empty identification even though the fields may still show the previous one.
    identificacao_ = {};
    QDialog::showEvent(evento);
    ed_nome->setFocus();
}

void TfrmIdentifica::solicitarCpf()
{
    // The disabled button doubles as a busy flag, so repeated F2 presses start only one request.
    // The current field text is handed over first, and a failed start re-enables the button.
    if (!esperaCpf_ || !bt_cpf_pinpad->isEnabled())
        return;
    bt_cpf_pinpad->setEnabled(false);
    esperaCpf_->definirTextoAtual(ed_cpf->text());
    if (!esperaCpf_->iniciar())
        bt_cpf_pinpad->setEnabled(true);
}

void TfrmIdentifica::preencher(const ClienteLocal& c)
{
    // Unlike the consumer dialog, the code is shown unpadded and the district has its own field.
    lb_codigo->setText(QString::number(c.codigo));
    ed_nome->setText(c.nome);
    ed_cpf->setText(c.cpf);
    ed_rg->setText(c.rg);
    ed_endereco->setText(c.endereco);
    ed_cidade->setText(c.cidade);
    ed_uf->setText(c.uf);
    ed_cep->setText(c.cep);
    ed_bairro->setText(c.bairro);
    ed_email->setText(c.email);
    ed_ibge->setText(c.cod_municipio_ibge);
}

int TfrmIdentifica::LocalizarCliente(const QString& texto)
{
    const ResultadoLocalizacao r = clientes_.LocalizarCliente(texto);
    if (r.resultado == 1)
        preencher(*r.cliente);
    return r.resultado;
}

void TfrmIdentifica::enterNoNome()
{
    // Enter on an empty name goes to Confirmar, identifying nobody; on an unchanged name it moves
    // on to the CPF.
    if (ed_nome->text().isEmpty()) {
        bt_confirmar->setFocus();
        return;
    }
    if (!ed_nome->isModified()) {
        ed_cpf->setFocus();
        return;
    }
    // The flag is cleared before searching, so the same text is not searched twice.
    ed_nome->setModified(false);
    if (LocalizarCliente(ed_nome->text()) == 1) {
        bt_confirmar->setFocus();
        return;
    }
    // With no single match, the window opens with the text upper-cased; cancelling it leaves the
    // typed name and the focus on it.
    const auto escolhido = abrirConsulta_ ? abrirConsulta_(ed_nome->text().toUpper()) : std::nullopt;
    if (!escolhido) {
        ed_nome->setFocus();
        return;
    }
    // From now on the consultation accepts a row directly. The chosen row is then re-read by code,
    // which refills the fields if that lookup finds exactly one.
    estado_.SelecaoDiretaCliente = true;
    preencher(*escolhido);
    LocalizarCliente(QString::number(escolhido->codigo));
    bt_confirmar->setFocus();
}

void TfrmIdentifica::confirmar()
{
    const DocumentoConferido doc = conferirDocumento(ed_cpf->text());
    if (!doc.valido) {
        prompts_.message(QStringLiteral("Documento inválido!"), QStringLiteral("Erro"), PromptIcon::Error);
        ed_cpf->setFocus();
        return;
    }
    // The document is stored masked. 11 digits get the CPF mask, so "12345678901" becomes
    // "123.456.789-01", while 14 digits get the CNPJ mask; an empty field stores an empty string.
    identificacao_.cpf = doc.mascarado;
    identificacao_.codigo = lb_codigo->text();
    identificacao_.nome = ed_nome->text();
    identificacao_.endereco = ed_endereco->text();
    identificacao_.cidade = ed_cidade->text();
    identificacao_.uf = ed_uf->text();
    identificacao_.cep = ed_cep->text();
    identificacao_.rg = ed_rg->text();
    identificacao_.email = ed_email->text();
    identificacao_.cod_municipio_ibge = ed_ibge->text();
    accept();
}

bool TfrmIdentifica::eventFilter(QObject* objeto, QEvent* evento)
{
    // Only key presses are handled. Enter on Confirmar confirms, Esc on the name rejects as
    // Ignorar does, and other non-Enter keys pass on.
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    if (objeto == bt_confirmar && ehEnter(tecla)) {
        confirmar();
        return true;
    }
    if (!ehEnter(tecla)) {
        if (objeto == ed_nome && tecla == Qt::Key_Escape) {
            reject();
            return true;
        }
        return QDialog::eventFilter(objeto, evento);
    }
    // Enter walks from name to CPF, RG and address; from the address or any later field it jumps
    // straight to Confirmar.
    if (objeto == ed_nome)
        enterNoNome();
    else if (objeto == ed_cpf)
        ed_rg->setFocus();
    else if (objeto == ed_rg)
        ed_endereco->setFocus();
    else
        bt_confirmar->setFocus();
    return true;
}

} // namespace valdoria::customers
