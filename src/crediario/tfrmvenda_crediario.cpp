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
    Q_ASSERT(s_.prestacoesVencidas && s_.autorizarSupervisor && s_.hoje);
    setWindowTitle(QStringLiteral("CREDIÁRIO"));
    setObjectName(QStringLiteral("frmVenda_Crediario"));
    auto* raiz = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    ed_cliente_ = new QLineEdit(this);
    ed_cliente_->setObjectName(QStringLiteral("ed_cliente"));
    form->addRow(QStringLiteral("Cliente (código, CPF ou nome):"), ed_cliente_);
    lb_cliente_ = new QLabel(this);
    form->addRow(lb_cliente_);
    ed_parcelas_ = new QSpinBox(this);
    ed_parcelas_->setRange(1, 100);
    form->addRow(QStringLiteral("Parcelas:"), ed_parcelas_);
    ed_vencimento_ = new QDateEdit(this);
    ed_vencimento_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    ed_vencimento_->setMinimumDate(s_.hoje());
    ed_vencimento_->setDate(s_.hoje().addMonths(1));
    form->addRow(QStringLiteral("1º Vencimento:"), ed_vencimento_);
    raiz->addLayout(form);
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
    auto* confirmarBt = new QPushButton(QStringLiteral("Confirmar"), this);
    auto* cancelarBt = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    botoes->addWidget(confirmarBt);
    botoes->addWidget(cancelarBt);
    raiz->addLayout(botoes);
    confirmarBt->setAutoDefault(false);
    cancelarBt->setAutoDefault(false);

    connect(ed_cliente_, &QLineEdit::returnPressed, this, &TfrmVenda_Crediario::ConfirmarCliente);
    connect(ed_parcelas_, &QSpinBox::valueChanged, this, [this] { CalcularParcelas(false); });
    connect(ed_vencimento_, &QDateEdit::dateChanged, this, [this] { CalcularParcelas(false); });
    connect(arredondar, &QPushButton::clicked, this, [this] { CalcularParcelas(true); });
    connect(grid_, &QTableWidget::itemChanged, this, [this] { atualizarTotal(); });
    connect(confirmarBt, &QPushButton::clicked, this, [this] { confirmar(); });
    connect(cancelarBt, &QPushButton::clicked, this, &QDialog::reject);
    auto* f2 = new QAction(this);
    f2->setShortcut(Qt::Key_F2);
    addAction(f2);
    connect(f2, &QAction::triggered, this, [this] { confirmar(); });

    CalcularParcelas(false);
    if (!clienteInicial.trimmed().isEmpty()) {
        ed_cliente_->setText(clienteInicial.trimmed());
        ConfirmarCliente();
    }
    (localizado_ ? static_cast<QWidget*>(ed_parcelas_) : ed_cliente_)->setFocus();
}

int TfrmVenda_Crediario::LocalizarCliente(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return 0;
    struct Busca {
        QString sql;
        QVariant valor;
    };
    std::vector<Busca> buscas{{QStringLiteral("select codigo, nome, endereco, cpf, situacao, limite, disponivel, utilizado from cliente "
                                              "where upper(nome) like ?"),
                               t.toUpper() + QLatin1Char('%')}};
    bool numero = false;
    const int codigo = t.toInt(&numero);
    if (numero)
        buscas.push_back({QStringLiteral("select codigo, nome, endereco, cpf, situacao, limite, disponivel, utilizado from cliente "
                                         "where codigo = ?"),
                          codigo});
    buscas.push_back({QStringLiteral("select codigo, nome, endereco, cpf, situacao, limite, disponivel, utilizado from cliente "
                                     "where cpf like ?"),
                      t + QLatin1Char('%')});
    for (const Busca& b : buscas) {
        QSqlQuery q(s_.local.handle());
        q.prepare(b.sql);
        q.addBindValue(b.valor);
        if (!q.exec() || !q.next())
            continue;
        auto v = [&](int i) { return q.value(i).toString().trimmed(); };
        ClienteCrediario c{v(0), v(1), v(2), v(3)};
        Credito cr{v(4), data::decimalDe(q.value(5)), data::decimalDe(q.value(6))};
        const Decimal utilizado = data::decimalDe(q.value(7));
        if (q.next())
            return 2;
        cliente_ = c;
        credito_ = cr;
        utilizado_ = utilizado;
        lb_cliente_->setText(c.codigo + QStringLiteral(" - ") + c.nome + QLatin1Char('\n') + c.endereco
                             + QStringLiteral("\nCPF/CNPJ: ") + c.cpf + QStringLiteral("\nLimite: ")
                             + cr.limite.toBrazilian(2) + QStringLiteral("   Disponível: ") + cr.disponivel.toBrazilian(2));
        return 1;
    }
    return 0;
}

void TfrmVenda_Crediario::ConfirmarCliente()
{
    localizado_ = false;
    const int r = LocalizarCliente(ed_cliente_->text());
    if (r == 1) {
        localizado_ = true;
        ed_cliente_->clear();
        ed_parcelas_->setFocus();
        return;
    }
    s_.prompts.message(r == 2 ? QStringLiteral("Mais de um cliente encontrado! Informe o código ou o CPF do cliente.")
                              : QStringLiteral("Cliente não encontrado!"),
                       QStringLiteral("Atenção"), PromptIcon::Warning);
    ed_cliente_->setFocus();
}

void TfrmVenda_Crediario::CalcularParcelas(bool arredondar)
{
    const auto parcelas = crediario::CalcularParcelas(valor_, ed_parcelas_->value(), ed_vencimento_->date(), arredondar);
    const QSignalBlocker bloqueio(grid_);
    grid_->setRowCount(int(parcelas.size()));
    for (int k = 0; k < int(parcelas.size()); ++k) {
        const Parcela& p = parcelas[std::size_t(k)];
        auto* pc = new QTableWidgetItem(QString::number(k + 1));
        pc->setFlags(pc->flags() & ~Qt::ItemIsEditable);
        grid_->setItem(k, 0, pc);
        grid_->setItem(k, 1, new QTableWidgetItem(p.vencimento.toString(QStringLiteral("dd/MM/yyyy"))));
        grid_->setItem(k, 2, new QTableWidgetItem(p.valor.toString(2).rightJustified(8)));
    }
    atualizarTotal();
}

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
    const Decimal soma = somaParcelas(parcelasDaGrade());
    ed_total_->setText(soma.toBrazilian(2));
    ed_total_->setStyleSheet(soma == valor_.roundHalfEven(2) ? QStringLiteral("color: black")
                                                             : QStringLiteral("color: red"));
}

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
    accept();
    return true;
}

} // namespace valdoria::crediario
