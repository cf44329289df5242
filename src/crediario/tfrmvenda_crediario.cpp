/*
 * Runs the instalment-sale dialog. The operator types a code, CPF or name; LocalizarCliente
 * queries the local customer table, PreencherDadosCliente keeps the row in cliente_, credito_ and
 * utilizado_, and ConfirmarCliente sets localizado_. A change of count or first date rebuilds the
 * grid, while hand edits in the grid only refresh the total. confirmar reads the plan back from
 * the grid and runs the plan, overdue and credit checks in that order before filling resultado_
 * and accepting.
 */
#include "tfrmvenda_crediario.h"

#include "data/consulta.h"
#include "data/database.h"
#include "platform/prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::crediario {

TfrmVenda_Crediario::TfrmVenda_Crediario(Servicos servicos, Decimal valor, const QString& clienteInicial,
                                         bool imprimirCarne, bool imprimirComprovante, QWidget* parent)
    : QDialog(parent), s_(std::move(servicos)), valor_(valor)
{
    // These callbacks are later called without a null check: hoje here and in confirmar,
    // abrirConsulta in ConfirmarCliente, and the other two in confirmar.
    Q_ASSERT(s_.prestacoesVencidas && s_.autorizarSupervisor && s_.hoje && s_.abrirConsulta);
    setWindowTitle(QStringLiteral("CREDIÁRIO"));
    setObjectName(QStringLiteral("frmVenda_Crediario"));
    auto* raiz = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    ed_cliente_ = new QLineEdit(this);
    ed_cliente_->setObjectName(QStringLiteral("ed_cliente"));
    form->addRow(QStringLiteral("Cliente (código, CPF ou nome):"), ed_cliente_);
    auto* dados = new QFormLayout;
    // Each label is registered under its column name for rotulo. PreencherDadosCliente uses the
    // lookup result unchecked, so every name it passes must appear here spelled the same,
    // including the upper-case "SITUACAO".
    for (const auto& [campo, titulo] : std::initializer_list<std::pair<const char*, const char*>>{
             {"codigo", "Código:"}, {"nome", "Nome:"}, {"endereco", "Endereço:"}, {"numero", "Número:"},
             {"bairro", "Bairro:"}, {"cidade", "Cidade:"}, {"uf", "UF:"}, {"cep", "CEP:"}, {"cpf", "CPF/CNPJ:"},
             {"SITUACAO", "Situação:"}, {"limite", "Limite:"}, {"utilizado", "Utilizado:"},
             {"disponivel", "Disponível:"}, {"vencido", "Vencido:"}, {"atualizado", "Atualizado:"}}) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("lb_") + QString::fromLatin1(campo));
        rotulos_.push_back({QString::fromLatin1(campo), l});
        dados->addRow(QString::fromUtf8(titulo), l);
    }
    form->addRow(dados);
    ed_parcelas_ = new QSpinBox(this);
    // The range clamps the starting value to 1, so the first plan has one instalment. Signals are
    // connected further down, so neither this nor the date set below triggers a recalculation.
    ed_parcelas_->setRange(1, 100);
    form->addRow(QStringLiteral("Parcelas:"), ed_parcelas_);
    ed_vencimento_ = new QDateEdit(this);
    ed_vencimento_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    ed_vencimento_->setMinimumDate(s_.hoje());
    ed_vencimento_->setDate(s_.hoje().addMonths(1));
    form->addRow(QStringLiteral("1º Vencimento:"), ed_vencimento_);
    raiz->addLayout(form);
    pn_veiculo_ = new QWidget(this);
    pn_veiculo_->setObjectName(QStringLiteral("pn_veiculo"));
    auto* veiculo = new QFormLayout(pn_veiculo_);
    ed_km_ = new QLineEdit(pn_veiculo_);
    ed_placa_ = new QLineEdit(pn_veiculo_);
    ed_vendedor_ = new QLineEdit(pn_veiculo_);
    veiculo->addRow(QStringLiteral("KM"), ed_km_);
    veiculo->addRow(QStringLiteral("Placa"), ed_placa_);
    veiculo->addRow(QStringLiteral("Vendedor"), ed_vendedor_);
    pn_veiculo_->setVisible(s_.painelVeiculo);
    raiz->addWidget(pn_veiculo_);
    auto* arredondar = new QPushButton(QStringLiteral("Arredondar"), this);
    raiz->addWidget(arredondar);
    grid_ = new QTableWidget(0, 3, this);
    grid_->setHorizontalHeaderLabels({QStringLiteral("Pc"), QStringLiteral("Vencimento"), QStringLiteral("Valor")});
    grid_->horizontalHeader()->setStretchLastSection(true);
    raiz->addWidget(grid_);
    ed_total_ = new QLineEdit(this);
    ed_total_->setReadOnly(true);
    raiz->addWidget(ed_total_);
    cb_comprovante_ = new QCheckBox(QStringLiteral("Imprimir Comprovante Crediário"), this);
    cb_carne_ = new QCheckBox(QStringLiteral("Imprimir Carnê"), this);
    cb_comprovante_->setChecked(imprimirComprovante);
    // The booklet depends on the receipt: it starts checked only when both flags are set and can
    // be ticked only while the receipt is ticked. Unticking the receipt also unticks it.
    cb_carne_->setChecked(imprimirCarne && imprimirComprovante);
    cb_carne_->setEnabled(imprimirComprovante);
    connect(cb_comprovante_, &QCheckBox::toggled, this, [this](bool marcado) {
        if (!marcado)
            cb_carne_->setChecked(false);
        cb_carne_->setEnabled(marcado);
    });
    raiz->addWidget(cb_comprovante_);
    raiz->addWidget(cb_carne_);
    auto* botoes = new QHBoxLayout;
    auto* confirmarBt = bt_gravar_ = new QPushButton(QStringLiteral("Confirmar"), this);
    auto* cancelarBt = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    botoes->addWidget(confirmarBt);
    botoes->addWidget(cancelarBt);
    raiz->addLayout(botoes);
    // With no auto-default button, Enter in a field does not press Confirmar. eventFilter moves
    // the focus instead.
    confirmarBt->setAutoDefault(false);
    cancelarBt->setAutoDefault(false);

    connect(ed_cliente_, &QLineEdit::returnPressed, this, &TfrmVenda_Crediario::ConfirmarCliente);
    // A new count or first date rebuilds the whole grid and discards values typed into it; only
    // Arredondar asks for whole reais.
    connect(ed_parcelas_, &QSpinBox::valueChanged, this, [this] { CalcularParcelas(false); });
    connect(ed_vencimento_, &QDateEdit::dateChanged, this, [this] { CalcularParcelas(false); });
    connect(arredondar, &QPushButton::clicked, this, [this] { CalcularParcelas(true); });
    connect(grid_, &QTableWidget::itemChanged, this, [this] { atualizarTotal(); });
    connect(confirmarBt, &QPushButton::clicked, this, [this] { confirmar(); });
    connect(cancelarBt, &QPushButton::clicked, this, &QDialog::reject);
    for (QWidget* w : std::initializer_list<QWidget*>{ed_parcelas_, ed_vencimento_, ed_km_, ed_placa_, ed_vendedor_, bt_gravar_})
        w->installEventFilter(this);
    auto* f2 = new QAction(this);
    f2->setShortcut(Qt::Key_F2);
    addAction(f2);
    connect(f2, &QAction::triggered, this, [this] { confirmar(); });

    CalcularParcelas(false);
    PreencherDadosCliente(true);
    if (!clienteInicial.trimmed().isEmpty()) {
        ed_cliente_->setText(clienteInicial.trimmed());
        // QLineEdit::setText clears the modified flag, and ConfirmarCliente ignores unmodified
        // text. Setting the flag by hand makes the initial customer get searched.
        ed_cliente_->setModified(true);
        ConfirmarCliente();
    }
    (localizado_ ? static_cast<QWidget*>(ed_parcelas_) : ed_cliente_)->setFocus();
}

// Runs up to three queries and stops at the first that returns a row; a query that fails to
// execute counts as no row. For example "123" is tried as a name starting with 123, then as code
// 123, then as a CPF starting with 123, while "12a" skips the code search because toInt fails.
int TfrmVenda_Crediario::LocalizarCliente(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return 0;
    // Column positions matter here. Indexes 0 to 8 fill ClienteCrediario in its declared order, 9
    // to 11 fill Credito (situation, limit, available), and 12 to 14 are used, overdue and
    // updated.
    const QString colunas = QStringLiteral("select codigo, nome, endereco, cpf, numero, bairro, cidade, uf, cep, situacao, "
                                           "limite, disponivel, utilizado, vencido, atualizado from cliente ");
    struct Busca {
        QString condicao;
        QVariant valor;
    };
    // By name first, then by code (only for a number), then by CPF/CNPJ as stored.
    std::vector<Busca> buscas{{QStringLiteral("where upper(nome) like ?"), t.toUpper() + QLatin1Char('%')}};
    bool numero = false;
    const int codigo = t.toInt(&numero);
    if (numero)
        buscas.push_back({QStringLiteral("where codigo = ?"), codigo});
    buscas.push_back({QStringLiteral("where cpf like ?"), t + QLatin1Char('%')});
    for (const Busca& b : buscas) {
        QSqlQuery q(s_.local.handle());
        q.prepare(colunas + b.condicao);
        q.addBindValue(b.valor);
        if (!q.exec() || !q.next())
            continue;
        auto v = [&](int i) { return q.value(i).toString().trimmed(); };
        auto d = [&](int i) { return data::decimalDe(q.value(i)); };
        const ClienteCrediario c{v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8)};
        const Credito cr{v(9), d(10), d(11)};
        const Decimal utilizado = d(12), vencido = d(13);
        const QString atualizado = v(14);
        // A second row returns 2 at once, without trying the later searches.
        if (q.next())
            return 2;
        return PreencherDadosCliente(false, c, cr, utilizado, vencido, atualizado) ? 1 : -1;
    }
    return 0;
}

bool TfrmVenda_Crediario::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    if (tecla != Qt::Key_Return && tecla != Qt::Key_Enter)
        return QDialog::eventFilter(objeto, evento);
    // Enter on Confirmar runs the same checks as a click or F2, and the key is consumed whatever
    // the outcome.
    if (objeto == bt_gravar_) {
        confirmar();
        return true;
    }
    QWidget* proximo = nullptr;
    if (objeto == ed_parcelas_)
        proximo = ed_vencimento_;
    else if (objeto == ed_vencimento_)
        proximo = s_.painelVeiculo ? static_cast<QWidget*>(ed_km_) : bt_gravar_;
    else if (objeto == ed_km_)
        proximo = ed_placa_;
    else if (objeto == ed_placa_)
        proximo = ed_vendedor_;
    else if (objeto == ed_vendedor_)
        proximo = bt_gravar_;
    if (!proximo)
        return QDialog::eventFilter(objeto, evento);
    proximo->setFocus();
    return true;
}

QLabel* TfrmVenda_Crediario::rotulo(const QString& campo) const
{
    for (const auto& [nome, l] : rotulos_)
        if (nome == campo)
            return l;
    return nullptr;
}

// With limpar, every label is reset and the stored customer, credit and used amount are forgotten;
// localizado_ is left as it is. Otherwise nothing is stored until the missing-data check passes,
// so a refusal keeps the previous customer and labels.
bool TfrmVenda_Crediario::PreencherDadosCliente(bool limpar, const ClienteCrediario& c, const Credito& cr,
                                                Decimal utilizado, Decimal vencido, const QString& atualizado)
{
    auto por = [this](const char* campo, const QString& texto, const QString& cor = {}) {
        QLabel* l = rotulo(QString::fromLatin1(campo));
        l->setText(texto);
        // An empty colour removes the old one, so a label reused for another customer does not
        // keep it.
        l->setStyleSheet(cor.isEmpty() ? QString() : QStringLiteral("color: ") + cor);
    };
    if (limpar) {
        for (const auto& [campo, l] : rotulos_) {
            l->clear();
            l->setStyleSheet({});
        }
        for (const char* campo : {"limite", "utilizado", "disponivel", "vencido"})
            por(campo, QStringLiteral("R$ 0,00"));
        credito_ = {};
        cliente_ = {};
        utilizado_ = {};
        return true;
    }
    // Only the first missing item is asked about; a "No" gives the whole location up.
    const std::pair<const QString*, const char*> faltas[] = {
        {&c.nome, "Cliente sem nome cadastrado! Deseja continuar?"},
        {&c.endereco, "Cliente sem endereço cadastrado! Deseja continuar?"},
        {&c.cidade, "Cliente sem cidade cadastrada! Deseja continuar?"},
        {&c.uf, "Cliente sem uf cadastrada! Deseja continuar?"},
        {&c.cep, "Cliente sem cep cadastrado! Deseja continuar?"},
        {&c.cpf, "Cliente sem CPF cadastrado! Deseja continuar?"}};
    // Fields are checked in the listed order: a customer missing both city and CPF is asked only
    // about the city, and a Yes skips the rest.
    for (const auto& [valor, texto] : faltas)
        if (valor->isEmpty()) {
            if (!s_.prompts.question(QString::fromUtf8(texto), QStringLiteral("Atenção"), PromptIcon::Warning))
                return false;
            break;
        }
    cliente_ = c;
    credito_ = cr;
    utilizado_ = utilizado;
    ed_cliente_->clear();
    por("codigo", c.codigo);
    por("nome", c.nome);
    por("endereco", c.endereco);
    por("numero", c.numero);
    por("bairro", c.bairro);
    por("cidade", c.cidade);
    por("uf", c.uf);
    por("cep", c.cep);
    por("cpf", c.cpf);
    // Situation "1" is shown in blue and "3" in red; any other value, "2" or empty included, is
    // shown in black. Available credit of exactly zero is red, like a negative amount.
    por("SITUACAO", cr.situacao,
        cr.situacao == QLatin1String("1")   ? QStringLiteral("blue")
        : cr.situacao == QLatin1String("3") ? QStringLiteral("red")
                                            : QStringLiteral("black"));
    por("limite", cr.limite.toBrazilian(2));
    por("utilizado", utilizado.toBrazilian(2));
    por("disponivel", cr.disponivel.toBrazilian(2), cr.disponivel > Decimal() ? QStringLiteral("lime") : QStringLiteral("red"));
    por("vencido", vencido > Decimal() ? vencido.toBrazilian(2) : QStringLiteral("0,00"),
        vencido > Decimal() ? QStringLiteral("red") : QStringLiteral("black"));
    por("atualizado", atualizado);
    return true;
}

// Any call clears localizado_ first, so confirmar refuses until a customer is located again.
// Clearing the modified flag makes a repeated Enter on unchanged text do nothing.
void TfrmVenda_Crediario::ConfirmarCliente()
{
    localizado_ = false;
    const QString texto = ed_cliente_->text().trimmed();
    if (texto.isEmpty() || !ed_cliente_->isModified())
        return;
    ed_cliente_->setModified(false);
    int r = LocalizarCliente(texto);
    // The lookup opens for nobody or several matches, but not for -1 from a missing-data refusal.
    if (r == 0 || r == 2) {
        // Nobody or several: the lookup, in selection mode, starting from what was typed.
        const auto escolhido = s_.abrirConsulta(texto.toUpper());
        // The chosen customer is searched again by its code through the same three searches, so
        // the missing-data warnings still apply.
        r = escolhido ? LocalizarCliente(QString::number(escolhido->codigo)) : 0;
        if (!escolhido) {
            PreencherDadosCliente(true);
            ed_cliente_->setFocus();
            return;
        }
    }
    if (r == 1) {
        localizado_ = true;
        ed_cliente_->clear();
        ed_parcelas_->setFocus();
        return;
    }
    // Reached for -1, or when the chosen code does not yield exactly one customer. The field keeps
    // its text for another try.
    ed_cliente_->setFocus();
}

// Replaces the whole grid with the free function's plan. For example R$ 100,00 in 3 gives 33.33,
// 33.33 and 33.34, the rounding difference going to the last row.
void TfrmVenda_Crediario::CalcularParcelas(bool arredondar)
{
    const auto parcelas = crediario::CalcularParcelas(valor_, ed_parcelas_->value(), ed_vencimento_->date(), arredondar);
    // Without the blocker, each setItem would fire itemChanged and recompute the total on a
    // half-filled grid.
    const QSignalBlocker bloqueio(grid_);
    grid_->setRowCount(int(parcelas.size()));
    for (int k = 0; k < int(parcelas.size()); ++k) {
        const Parcela& p = parcelas[std::size_t(k)];
        auto* pc = new QTableWidgetItem(QString::number(k + 1));
        pc->setFlags(pc->flags() & ~Qt::ItemIsEditable);
        grid_->setItem(k, 0, pc);
        grid_->setItem(k, 1, new QTableWidgetItem(p.vencimento.toString(QStringLiteral("dd/MM/yyyy"))));
        // Values are written with toString and read back with Decimal::parse, not in the Brazilian
        // format used by the labels and the total.
        grid_->setItem(k, 2, new QTableWidgetItem(p.valor.toString(2).rightJustified(8)));
    }
    atualizarTotal();
}

// Hand edits count here. A missing or unparsable value gives 0, which conferirParcelas refuses. A
// date not in dd/MM/yyyy gives an invalid QDate.
std::vector<Parcela> TfrmVenda_Crediario::parcelasDaGrade() const
{
    std::vector<Parcela> parcelas;
    for (int k = 0; k < grid_->rowCount(); ++k) {
        const auto* data = grid_->item(k, 1);
        const auto* valor = grid_->item(k, 2);
        const auto v = valor ? Decimal::parse(valor->text()) : std::nullopt;
        parcelas.push_back({data ? QDate::fromString(data->text().trimmed(), QStringLiteral("dd/MM/yyyy")) : QDate(),
                            v.value_or(Decimal())});
    }
    return parcelas;
}

void TfrmVenda_Crediario::atualizarTotal()
{
    // The sum is compared with the sale value rounded half to even to cents. For example 100.005
    // compares as 100.00 and 100.015 as 100.02.
    const Decimal soma = somaParcelas(parcelasDaGrade());
    ed_total_->setText(soma.toBrazilian(2));
    ed_total_->setStyleSheet(soma == valor_.roundHalfEven(2) ? QStringLiteral("color: black")
                                                             : QStringLiteral("color: red"));
}

// Returns false without a message while no customer is located. The plan is checked before the
// server is queried, so an invalid plan never reaches it. Each refusal leaves the dialog open.
bool TfrmVenda_Crediario::confirmar()
{
    if (!localizado_)
        return false;
    const std::vector<Parcela> parcelas = parcelasDaGrade();
    if (const QString erro = conferirParcelas(parcelas, valor_, s_.hoje()); !erro.isEmpty()) {
        s_.prompts.message(erro, QStringLiteral("Parcelas"), PromptIcon::Error);
        grid_->setFocus();
        return false;
    }
    // A failed query comes back as an error rather than false, so the operator decides whether to
    // go on unchecked.
    const auto vencidas = s_.prestacoesVencidas(cliente_.codigo);
    if (!vencidas) {
        if (!s_.prompts.question(QStringLiteral("Não foi possível se conectar ao servidor para consultar se possuem "
                                                "prestações vencidas do cliente!\rDeseja continuar sem a consulta?"),
                                 QStringLiteral("Atenção"), PromptIcon::Warning))
            return false;
    } else if (*vencidas
               && !s_.prompts.question(QStringLiteral("Esse cliente possui prestações vencidas! Deseja continuar?"),
                                       QStringLiteral("Atenção"), PromptIcon::Warning)) {
        return false;
    }
    // Over the available credit, the operator is asked first and, on Yes, falls into the
    // supervisor branch used for standing "2". A blocked customer cannot be overridden.
    switch (avaliarCredito(credito_, valor_)) {
    case DecisaoCredito::Bloqueado:
        s_.prompts.message(QStringLiteral("Cliente com crédito bloqueado! Impossível prosseguir!"), QStringLiteral("Erro"),
                           PromptIcon::Error);
        return false;
    case DecisaoCredito::PerguntarESupervisor:
        if (!s_.prompts.question(QStringLiteral("Este cliente necessita de autorização para efetuar compra no crediário!\r"
                                                "Verifique o limite/situação do cadastro!\rDeseja prosseguir?"),
                                 QStringLiteral("Atenção"), PromptIcon::Question))
            return false;
        [[fallthrough]];
    case DecisaoCredito::Supervisor:
        if (!s_.autorizarSupervisor()) {
            s_.prompts.message(QStringLiteral("Não autorizado!"), QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
        break;
    case DecisaoCredito::Livre:
        break;
    }
    resultado_ = VendaCrediario{cliente_,         parcelas,   cb_carne_->isChecked(), cb_comprovante_->isChecked(),
                                credito_.limite, utilizado_, credito_.disponivel};
    // Plate, km and seller stay empty when the panel is hidden.
    if (s_.painelVeiculo) {
        resultado_->placa = ed_placa_->text().trimmed().toUpper();
        resultado_->km = ed_km_->text().trimmed();
        resultado_->vendedor = ed_vendedor_->text().trimmed();
    }
    accept();
    return true;
}

} // namespace valdoria::crediario
