/*
 * Dialogs for the consumer step of closing a sale. TfrmConsumidor starts from the identification
 * made when the sale opened and can replace it through a local-customer lookup. One match fills
 * the fields directly; otherwise the injected consultation window opens. At fuel stations it also
 * offers the customer's vehicle plates through TfrmPesquisaVeiculo. Confirming checks the
 * CPF/CNPJ, copies the fields plus the hidden IBGE code, number and phone into ConsumidorVenda,
 * and writes the name back into IdentificacaoConsumidor; cancelling clears the sale's customer
 * code.
 */
#include "tfrmconsumidor.h"

#include "data/funcoes.h"
#include "documento.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::customers {

namespace {
bool ehEnter(int tecla) { return tecla == Qt::Key_Return || tecla == Qt::Key_Enter; }
const QColor Azul{0, 105, 210};
constexpr int IconeCliente = 10;
}

// The returned callable keeps a reference to clientes and the parent pointer, so it must not be
// called after either is gone. A cancelled search yields an empty plate.
AbrirPesquisaVeiculo pesquisaVeiculoPadrao(ClientesLocais& clientes, QWidget* pai)
{
    return [&clientes, pai](const QString& codigo) {
        TfrmPesquisaVeiculo pesquisa(clientes.veiculos(codigo), pai);
        pesquisa.exec();
        return pesquisa.placaEscolhida();
    };
}

TfrmConsumidor::TfrmConsumidor(ClientesLocais& clientes, EstadoClientes& estado, ConsumidorVenda& consumidor,
                               IdentificacaoConsumidor& identificacao, Prompts& prompts, OpcoesConsumidor opcoes,
                               AbrirConsultaCliente abrirConsulta, AbrirPesquisaVeiculo abrirVeiculos, LinhaMensagem linha,
                               QWidget* parent)
    : QDialog(parent), clientes_(clientes), estado_(estado), consumidor_(consumidor), identificacao_(identificacao),
      prompts_(prompts), opcoes_(std::move(opcoes)), abrirConsulta_(std::move(abrirConsulta)),
      abrirVeiculos_(std::move(abrirVeiculos)), linha_(std::move(linha))
{
    setObjectName(QStringLiteral("frmConsumidor"));
    setWindowTitle(QStringLiteral("CONSUMIDOR"));
    lb_codigo = new QLabel(this);
    // Every field gets an object name, which the focus prompts match on, and sends its events
    // through this dialog's filter.
    auto campo = [this](const char* nome) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        e->installEventFilter(this);
        return e;
    };
    ed_nome = campo("ed_nome");
    ed_endereco = campo("ed_endereco");
    ed_cidade = campo("ed_cidade");
    ed_uf = campo("ed_uf");
    ed_cep = campo("ed_cep");
    ed_cpf = campo("ed_cpf");
    ed_rg = campo("ed_rg");
    // The change is display-only: read-only and unfocusable, so Enter navigation never stops on
    // it.
    ed_troco = new QLineEdit(fiscal::formatarValor(opcoes_.troco), this);
    ed_troco->setReadOnly(true);
    ed_troco->setFocusPolicy(Qt::NoFocus);
    pn_veiculo = new QGroupBox(QStringLiteral("VEÍCULO"), this);
    ed_km = campo("ed_km");
    ed_placa = campo("ed_placa");
    // Typed plates are upper-cased in place, and the cursor is restored because setText would
    // otherwise move it to the end.
    connect(ed_placa, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = ed_placa->cursorPosition();
        ed_placa->setText(t.toUpper());
        ed_placa->setCursorPosition(pos);
    });
    ed_vendedor = campo("ed_vendedor");
    ed_motorista = campo("ed_motorista");
    ed_motorista->setMaxLength(80);
    auto* veiculo = new QFormLayout(pn_veiculo);
    veiculo->addRow(QStringLiteral("KM"), ed_km);
    veiculo->addRow(QStringLiteral("Placa"), ed_placa);
    veiculo->addRow(QStringLiteral("Vendedor"), ed_vendedor);
    veiculo->addRow(QStringLiteral("Motorista"), ed_motorista);
    // Vehicle, seller and driver fields exist for every branch but are shown only for branches 2
    // and 4; when hidden they are still copied on confirmation.
    pn_veiculo->setVisible(opcoes_.ramoAtividade == 2 || opcoes_.ramoAtividade == 4);

    bt_confirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    bt_cancelar = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    // Without auto-default, a button never answers Enter on its own; the event filter decides what
    // Enter does.
    for (QPushButton* b : {bt_confirmar, bt_cancelar}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    connect(bt_confirmar, &QPushButton::clicked, this, &TfrmConsumidor::confirmar);
    connect(bt_cancelar, &QPushButton::clicked, this, &TfrmConsumidor::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Nome:"), ed_nome);
    form->addRow(QStringLiteral("Código:"), lb_codigo);
    form->addRow(QStringLiteral("Endereço:"), ed_endereco);
    form->addRow(QStringLiteral("Cidade:"), ed_cidade);
    form->addRow(QStringLiteral("UF:"), ed_uf);
    form->addRow(QStringLiteral("CEP:"), ed_cep);
    form->addRow(QStringLiteral("CPF/CNPJ:"), ed_cpf);
    form->addRow(QStringLiteral("RG:"), ed_rg);
    form->addRow(QStringLiteral("Troco - R$:"), ed_troco);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(bt_confirmar);
    botoes->addWidget(bt_cancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(pn_veiculo);
    layout->addLayout(botoes);

    // Pre-filled from the consumer identified when the sale opened.
    ed_cpf->setText(identificacao_.cpf);
    ed_rg->setText(identificacao_.rg);
    ed_nome->setText(identificacao_.nome);
    lb_codigo->setText(identificacao_.codigo);
    ed_endereco->setText(identificacao_.endereco);
    ed_cidade->setText(identificacao_.cidade);
    ed_cep->setText(identificacao_.cep);
    ed_uf->setText(identificacao_.uf);
    // The IBGE code has no field, so it travels in ibge_ until confirmation.
    ibge_ = identificacao_.cod_municipio_ibge;
    if (opcoes_.ajustarResolucao)
        move(34, 131);
}

void TfrmConsumidor::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    ed_nome->setFocus();
}

void TfrmConsumidor::avisar(const QString& texto)
{
    if (linha_)
        linha_(texto, Azul, IconeCliente);
}

void TfrmConsumidor::preencher(const ClienteLocal& c)
{
    ed_nome->setText(c.nome);
    // The code label shows the customer number through data::inteiroComZeros with width 6. Because
    // this dialog has no district field, a non-blank district is appended to the address after " -
    // ".
    lb_codigo->setText(data::inteiroComZeros(c.codigo, 6));
    ed_cpf->setText(c.cpf);
    ed_rg->setText(c.rg);
    ed_endereco->setText(c.bairro.trimmed().isEmpty() ? c.endereco : c.endereco + QStringLiteral(" - ") + c.bairro);
    ed_cidade->setText(c.cidade);
    ed_uf->setText(c.uf);
    ed_cep->setText(c.cep);
    ibge_ = c.cod_municipio_ibge;
    numero_ = c.numero.trimmed();
    telefone_ = c.telefone1.trimmed();
}

int TfrmConsumidor::LocalizarCliente(const QString& texto)
{
    // Result 1 means the lookup found one customer, whose row is copied into the fields. Any other
    // result is passed back untouched for the caller to act on.
    const ResultadoLocalizacao r = clientes_.LocalizarCliente(texto);
    if (r.resultado == 1)
        preencher(*r.cliente);
    return r.resultado;
}

void TfrmConsumidor::enterNoNome()
{
    // Enter on an empty name skips to the document. On an unchanged name it skips past the address
    // block, to KM when the vehicle panel shows and to Confirmar otherwise.
    if (ed_nome->text().isEmpty()) {
        ed_cpf->setFocus();
        return;
    }
    if (!ed_nome->isModified()) {
        (pn_veiculo->isVisible() ? static_cast<QWidget*>(ed_km) : bt_confirmar)->setFocus();
        return;
    }
    // The modified flag is cleared first, so a second Enter on the same text does not search
    // again.
    ed_nome->setModified(false);
    if (LocalizarCliente(ed_nome->text()) == 1) {
        procurarVeiculos();
        if (!ed_km->hasFocus())
            bt_confirmar->setFocus();
        return;
    }
    // ocupado_ is raised while the consultation window is open. Otherwise the unmodified name
    // losing focus to that window would start the vehicle search underneath it.
    ocupado_ = true;
    const auto escolhido = abrirConsulta_ ? abrirConsulta_(ed_nome->text().toUpper()) : std::nullopt;
    ocupado_ = false;
    if (!escolhido) {
        ed_nome->setFocus();
        return;
    }
    // After a choice from the window, later lookups accept a row at once. The row is then looked
    // up again by code, which refills the fields when that search finds exactly one.
    estado_.SelecaoDiretaCliente = true;
    preencher(*escolhido);
    LocalizarCliente(QString::number(escolhido->codigo));
    procurarVeiculos();
    // procurarVeiculos leaves focus on KM when it offered vehicles; otherwise focus goes to
    // Confirmar.
    if (!ed_km->hasFocus())
        bt_confirmar->setFocus();
}

void TfrmConsumidor::procurarVeiculos()
{
    // Fuel stations: the customer's vehicles, when it has any, offer the plate.
    if (opcoes_.ramoAtividade != 4 || ed_nome->text().isEmpty() || ocupado_)
        return;
    // Once per customer: leaving the name again does not ask for the vehicle again.
    if (lb_codigo->text() == codigoVeiculos_)
        return;
    // The code is recorded before the vehicle check, so a customer with no vehicles is not queried
    // again either.
    codigoVeiculos_ = lb_codigo->text();
    if (clientes_.veiculos(lb_codigo->text()).empty())
        return;
    // ocupado_ blocks re-entry from the focus change the vehicle window causes.
    ocupado_ = true;
    const QString placa = abrirVeiculos_ ? abrirVeiculos_(lb_codigo->text()) : QString();
    ocupado_ = false;
    // Whatever the window returns, an empty plate included, replaces the plate field, and the
    // driver defaults to the customer name.
    ed_placa->setText(placa);
    ed_motorista->setText(ed_nome->text());
    ed_km->setFocus();
}

void TfrmConsumidor::confirmar()
{
    // An empty document passes. A non-empty one must be a valid CPF or CNPJ; on failure nothing is
    // copied and focus returns to the field.
    const DocumentoConferido doc = conferirDocumento(ed_cpf->text());
    if (!doc.valido) {
        prompts_.message(QStringLiteral("Documento inválido!"), QStringLiteral("Erro"), PromptIcon::Error);
        ed_cpf->setFocus();
        return;
    }
    consumidor_.nome = ed_nome->text();
    consumidor_.endereco = ed_endereco->text();
    consumidor_.cidade = ed_cidade->text();
    consumidor_.uf = ed_uf->text();
    consumidor_.cep = ed_cep->text();
    // The document is kept as typed, not in the masked form the identification dialog stores.
    consumidor_.cpf = ed_cpf->text();
    consumidor_.rg = ed_rg->text();
    consumidor_.placa = ed_placa->text();
    consumidor_.km = ed_km->text();
    consumidor_.vendedor = ed_vendedor->text();
    consumidor_.codigo = lb_codigo->text();
    consumidor_.motorista = ed_motorista->text();
    consumidor_.cod_municipio_ibge = ibge_;
    consumidor_.numero = numero_;
    consumidor_.telefone = telefone_;
    identificacao_.nome = ed_nome->text();
    confirmado_ = true;
    accept();
}

void TfrmConsumidor::reject()
{
    // Clearing the code marks the sale as having no registered customer; the other consumer fields
    // keep whatever they held.
    consumidor_.codigo.clear();
    confirmado_ = false;
    QDialog::reject();
}

bool TfrmConsumidor::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::FocusIn) {
        // Prompts are keyed by object name, and ed_rg uses the CPF/CNPJ prompt text.
        static const std::vector<std::pair<const char*, const char*>> prompts{
            {"ed_nome", "Informe o nome do cliente"}, {"ed_endereco", "Informe o endereço do cliente"},
            {"ed_cidade", "Informe a cidade do cliente"}, {"ed_uf", "Informe o estado do cliente"},
            {"ed_cep", "Informe o cep do cliente"}, {"ed_cpf", "Informe o CPF/CNPJ do cliente"},
            {"ed_rg", "Informe o CPF/CNPJ do cliente"}, {"ed_km", "Informe o Km do veículo do cliente"},
            {"ed_placa", "Informe a placa do veículo do cliente"}, {"ed_vendedor", "Informe o vendedor deste cupom"},
            {"ed_motorista", "Informe o nome do motorista!"}};
        for (const auto& [nome, texto] : prompts)
            if (objeto->objectName() == QLatin1String(nome))
                avisar(QString::fromUtf8(texto));
        if (objeto == bt_confirmar)
            avisar(QStringLiteral("ENTER para confirmar o consumidor"));
        else if (objeto == bt_cancelar)
            avisar(QStringLiteral("ENTER para cancelar o consumidor"));
        // The seller defaults to the operator's name whenever the field gains focus while empty.
        if (objeto == ed_vendedor && ed_vendedor->text().isEmpty())
            ed_vendedor->setText(opcoes_.operadorNome);
    } else if (evento->type() == QEvent::FocusOut && objeto == ed_nome && !ed_nome->isModified()) {
        // Leaving an unchanged name, whether a lookup cleared the flag or the name was prefilled,
        // offers the vehicles.
        procurarVeiculos();
    }
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    if (!ehEnter(tecla))
        return QDialog::eventFilter(objeto, evento);
    // Enter follows a fixed path rather than tab order. Document fields go to KM or Confirmar,
    // seller goes to driver, driver goes to Confirmar, and other fields go to the next child.
    // Every Enter reaching this filter is consumed.
    QWidget* depoisDoDocumento = pn_veiculo->isVisible() ? static_cast<QWidget*>(ed_km) : bt_confirmar;
    if (objeto == bt_confirmar)
        confirmar();
    else if (objeto == bt_cancelar)
        reject();
    else if (objeto == ed_nome)
        enterNoNome();
    else if (objeto == ed_cpf || objeto == ed_rg)
        depoisDoDocumento->setFocus();
    else if (objeto == ed_vendedor)
        ed_motorista->setFocus();
    else if (objeto == ed_motorista)
        bt_confirmar->setFocus();
    else
        focusNextChild();
    return true;
}

TfrmPesquisaVeiculo::TfrmPesquisaVeiculo(const std::vector<Veiculo>& veiculos, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Pesquisa | Veículos"));
    grid = new QTableWidget(0, 2, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("Veículo"), QStringLiteral("Placa")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const Veiculo& v : veiculos) {
        const int l = grid->rowCount();
        grid->insertRow(l);
        grid->setItem(l, 0, new QTableWidgetItem(v.veiculo));
        grid->setItem(l, 1, new QTableWidgetItem(v.placa));
    }
    // The first row is preselected so that Enter with no navigation picks it.
    if (grid->rowCount() > 0)
        grid->selectRow(0);
    auto* confirmar = new QPushButton(QStringLiteral("(ENTER) Confirmar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("(ESC) Cancelar"), this);
    confirmar->setAutoDefault(false);
    cancelar->setAutoDefault(false);
    connect(confirmar, &QPushButton::clicked, this, &TfrmPesquisaVeiculo::escolher);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &TfrmPesquisaVeiculo::escolher);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(confirmar);
    botoes->addWidget(cancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addLayout(botoes);
    grid->installEventFilter(this);
}

void TfrmPesquisaVeiculo::escolher()
{
    const int l = grid->currentRow();
    // With no current row the plate is empty, yet the dialog still accepts.
    placa_ = l >= 0 ? grid->item(l, 1)->text() : QString();
    accept();
}

bool TfrmPesquisaVeiculo::eventFilter(QObject* objeto, QEvent* evento)
{
    // Enter on the grid chooses the plate instead of reaching the dialog's default handling.
    if (evento->type() == QEvent::KeyPress && ehEnter(static_cast<QKeyEvent*>(evento)->key())) {
        escolher();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

} // namespace valdoria::customers
