/*
 * A dialog that edits the Conciliacao held in c_: it ticks one customer, ticks or unticks lines
 * and changes their quantities. Both grids are rebuilt from c_ after each change, so c_ decides
 * what is shown and the grids only reflect it. Edits come in through itemChanged, go to c_ through
 * marcarCliente, marcarItem or alterarQuantidade, and the totals are shown again from c_. Ok
 * checks c_ with conferir, records it through PreVendas::conciliar, and keeps the new code before
 * accepting.
 */
#include "tfrmprevenda_conciliar.h"

#include "platform/prompts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::presales {

namespace {
// Clears only the editable flag, so the cell can still be selected.
QTableWidgetItem* fixo(const QString& texto)
{
    auto* i = new QTableWidgetItem(texto);
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}
// Builds a cell that only toggles a check box; ticking it fires itemChanged on that cell's column.
QTableWidgetItem* marca(bool marcado)
{
    auto* i = new QTableWidgetItem;
    // Qt::ItemIsEditable is left out, so the check state is the only thing the cashier can change.
    i->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    i->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
    return i;
}
} // namespace

TfrmPrevenda_conciliar::TfrmPrevenda_conciliar(Conciliacao conciliacao, PreVendas& preVendas, Prompts& prompts,
                                               QWidget* parent)
    : QDialog(parent), c_(std::move(conciliacao)), preVendas_(preVendas), prompts_(prompts)
{
    setWindowTitle(QStringLiteral("Pre-Venda - Conciliação"));
    setObjectName(QStringLiteral("frmPrevenda_conciliar"));
    auto* raiz = new QVBoxLayout(this);

    gridClientes_ = new QTableWidget(0, 3, this);
    gridClientes_->setObjectName(QStringLiteral("gridClientes"));
    gridClientes_->setHorizontalHeaderLabels({QString(), QStringLiteral("Código"), QStringLiteral("Cliente")});
    gridClientes_->horizontalHeader()->setStretchLastSection(true);
    gridClientes_->setSelectionBehavior(QAbstractItemView::SelectRows);
    raiz->addWidget(gridClientes_, 1);

    gridItens_ = new QTableWidget(0, 10, this);
    gridItens_->setObjectName(QStringLiteral("gridItens"));
    gridItens_->setHorizontalHeaderLabels({QString(), QStringLiteral("Código"), QStringLiteral("Produto"),
                                           QStringLiteral("Qtde."), QStringLiteral("Unitário"), QStringLiteral("Desconto"),
                                           QStringLiteral("Total"), QStringLiteral("Vendedor"), QStringLiteral("Unidade"),
                                           QStringLiteral("Grade")});
    gridItens_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    raiz->addWidget(gridItens_, 3);

    auto* selecionados = new QGroupBox(QStringLiteral("Produtos Selecionados"), this);
    auto* linha = new QHBoxLayout(selecionados);
    lb_qtde_ = new QLabel(selecionados);
    lb_total_ = new QLabel(selecionados);
    linha->addWidget(new QLabel(QStringLiteral("Qtde:"), selecionados));
    linha->addWidget(lb_qtde_);
    linha->addSpacing(30);
    linha->addWidget(new QLabel(QStringLiteral("Total:"), selecionados));
    linha->addWidget(lb_total_);
    linha->addStretch();
    raiz->addWidget(selecionados);

    auto* botoes = new QHBoxLayout;
    auto* okBt = new QPushButton(QStringLiteral("&Ok"), this);
    auto* cancelarBt = new QPushButton(QStringLiteral("&Cancelar"), this);
    okBt->setAutoDefault(false);
    cancelarBt->setAutoDefault(false);
    botoes->addStretch();
    botoes->addWidget(okBt);
    botoes->addWidget(cancelarBt);
    raiz->addLayout(botoes);
    connect(okBt, &QPushButton::clicked, this, &TfrmPrevenda_conciliar::ok);
    connect(cancelarBt, &QPushButton::clicked, this, &QDialog::reject);

    // The grids are filled before itemChanged is connected, so the first filling triggers no
    // handler.
    preencherClientes();
    preencherItens();
    mostrarTotais();
    connect(gridClientes_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        if (i->column() == 0)
            clienteMudou(i->row());
    });
    connect(gridItens_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* i) { itemMudou(i->row(), i->column()); });
    resize(900, 600);
    gridItens_->setFocus();
}

void TfrmPrevenda_conciliar::preencherClientes()
{
    // setItem emits itemChanged, and without the blocker the rebuild would call clienteMudou again
    // from within itself.
    const QSignalBlocker b(gridClientes_);
    gridClientes_->setRowCount(int(c_.clientes().size()));
    for (int k = 0; k < int(c_.clientes().size()); ++k) {
        const ClienteConciliacao& cl = c_.clientes()[std::size_t(k)];
        // Only the row equal to c_.cliente() is ticked, so after a change at most one customer
        // shows as ticked.
        gridClientes_->setItem(k, 0, marca(c_.cliente() == k));
        gridClientes_->setItem(k, 1, fixo(cl.codigo));
        gridClientes_->setItem(k, 2, fixo(cl.nome));
    }
}

void TfrmPrevenda_conciliar::preencherItens()
{
    const QSignalBlocker b(gridItens_);
    gridItens_->setRowCount(int(c_.itens().size()));
    for (int k = 0; k < int(c_.itens().size()); ++k) {
        const ItemConciliacao& ic = c_.itens()[std::size_t(k)];
        const ItemPreVenda& it = ic.item;
        gridItens_->setItem(k, 0, marca(ic.marcado));
        gridItens_->setItem(k, 1, fixo(QString::number(it.codProduto)));
        gridItens_->setItem(k, 2, fixo(it.produto));
        // The quantity is the only cell built without fixo, so it is the only one that can be
        // edited, with 3 decimals.
        gridItens_->setItem(k, ColunaQtde, new QTableWidgetItem(it.qtde.toBrazilian(3)));
        gridItens_->setItem(k, 4, fixo(it.unitario.toBrazilian(2)));
        gridItens_->setItem(k, 5, fixo(it.desconto.toBrazilian(2)));
        gridItens_->setItem(k, 6, fixo(it.total.toBrazilian(2)));
        gridItens_->setItem(k, 7, fixo(it.codVendedor));
        gridItens_->setItem(k, 8, fixo(it.unidade));
        gridItens_->setItem(k, 9, fixo(it.codGrade));
    }
}

void TfrmPrevenda_conciliar::mostrarTotais()
{
    lb_qtde_->setText(QString::number(c_.quantidadeMarcada()));
    lb_total_->setText(c_.totalMarcado().toBrazilian(2));
}

void TfrmPrevenda_conciliar::clienteMudou(int linha)
{
    // c_ applies the tick, and the rebuild shows what it kept, unticking the other customers.
    c_.marcarCliente(linha, gridClientes_->item(linha, 0)->checkState() == Qt::Checked);
    preencherClientes();
}

void TfrmPrevenda_conciliar::itemMudou(int linha, int coluna)
{
    if (coluna == 0) {
        // No rebuild is needed here, since the check box already shows the new state.
        c_.marcarItem(linha, gridItens_->item(linha, 0)->checkState() == Qt::Checked);
    } else if (coluna == ColunaQtde) {
        // The cashier types Brazilian numbers ("1,5"); anything else puts the old quantity back.
        QString texto = gridItens_->item(linha, ColunaQtde)->text().trimmed();
        // For example, "1.234,5" becomes "1234.5" before parsing; when parsing fails, c_ stays as
        // it was and preencherItens writes the old quantity back.
        texto.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
        const auto q = Decimal::parse(texto);
        if (q)
            c_.alterarQuantidade(linha, *q);
        preencherItens();
    }
    // The totals are shown again after any change in the items grid, whatever the column.
    mostrarTotais();
}

void TfrmPrevenda_conciliar::ok()
{
    // An empty text from conferir means it can be recorded; otherwise the dialog stays open with
    // c_ unchanged.
    if (const QString erro = c_.conferir(); !erro.isEmpty()) {
        prompts_.message(erro, QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    // When the server refuses, the dialog stays open with c_ intact, so Ok can be pressed again.
    const auto r = preVendas_.conciliar(c_);
    if (!r) {
        prompts_.message(r.erro, QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    // The code is stored before accept(), so executarConciliacao can read it after exec() returns.
    novaPreVenda_ = *r;
    accept();
}

} // namespace valdoria::presales
