/*
 * Shows the price tables the catalogue offers for one product and returns the code of the one
 * picked. The list is read once, in the constructor, into tabelas_. Its order is the grid's row
 * order, which lets confirmar map the current row back to a code. Enter confirms; Esc and Cancelar
 * reject with an empty code.
 */
#include "tfrmpequisatabela.h"

#include "fiscal/texto.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::lookups {

// tabelas_ is filled in the initializer list, before the grid is sized from it. The price shows
// three decimals after "R$ " and the percentage two after "% ". Either cell stays blank when its
// optional value is absent.
TfrmPequisaTabela::TfrmPequisaTabela(CatalogoProdutos& catalogo, int codigoProduto, QWidget* parent)
    : QDialog(parent), tabelas_(catalogo.tabelasParaEscolha(codigoProduto))
{
    setWindowTitle(QStringLiteral("Pesquisa | Tabela"));
    setObjectName(QStringLiteral("TfrmPequisaTabela"));
    resize(640, 360);

    auto* layout = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("Selecione a tabela de preço"), this);
    titulo->setStyleSheet(QStringLiteral(
        "QLabel { background: #0069D2; color: white; font-size: 18px; font-weight: bold; padding: 6px; }"));
    layout->addWidget(titulo);

    lista_ = new QTableWidget(int(tabelas_.size()), 4, this);
    lista_->setObjectName(QStringLiteral("lista"));
    lista_->setHorizontalHeaderLabels({QStringLiteral("CODIGO"), QStringLiteral("DESCRICAO"),
                                       QStringLiteral("PRECO"), QStringLiteral("PERCENTUAL")});
    lista_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista_->setSelectionMode(QAbstractItemView::SingleSelection);
    lista_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista_->verticalHeader()->hide();
    lista_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    lista_->setStyleSheet(QStringLiteral("font-size: 16px; selection-background-color: #0069D2;"));
    const auto direita = Qt::AlignRight | Qt::AlignVCenter;
    for (int i = 0; i < int(tabelas_.size()); ++i) {
        const TabelaProduto& t = tabelas_[std::size_t(i)];
        auto* preco = new QTableWidgetItem(t.preco ? QStringLiteral("R$ ") + fiscal::formatarValor(*t.preco, 3) : QString());
        preco->setTextAlignment(direita);
        auto* percentual = new QTableWidgetItem(t.percentual ? QStringLiteral("% ") + fiscal::formatarValor(*t.percentual, 2) : QString());
        percentual->setTextAlignment(direita);
        lista_->setItem(i, 0, new QTableWidgetItem(t.codigo));
        lista_->setItem(i, 1, new QTableWidgetItem(t.descricao));
        lista_->setItem(i, 2, preco);
        lista_->setItem(i, 3, percentual);
    }
    // The first row is selected only when there is one; with no tables, confirmar receives row -1.
    if (!tabelas_.empty())
        lista_->selectRow(0);
    layout->addWidget(lista_);

    auto* botoes = new QHBoxLayout;
    auto* confirmar = new QPushButton(QStringLiteral("(ENTER) Confirmar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("(ESC) Cancelar"), this);
    // With autoDefault off no button becomes the dialog's default, so Enter reaches keyPressEvent
    // instead of clicking a focused button.
    confirmar->setAutoDefault(false);
    cancelar->setAutoDefault(false);
    botoes->addStretch();
    botoes->addWidget(confirmar);
    botoes->addWidget(cancelar);
    layout->addLayout(botoes);
    connect(confirmar, &QPushButton::clicked, this, &TfrmPequisaTabela::confirmar);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    lista_->setFocus();
}

// A row outside tabelas_ (for example -1 on an empty list) still accepts, but with an empty code.
void TfrmPequisaTabela::confirmar()
{
    const int linha = lista_->currentRow();
    tabela_ = linha >= 0 && linha < int(tabelas_.size()) ? tabelas_[std::size_t(linha)].codigo : QString();
    accept();
}

// Esc clears tabela_ explicitly, so a code stored by an earlier confirm is not returned after a
// cancel.
void TfrmPequisaTabela::keyPressEvent(QKeyEvent* evento)
{
    if (evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter) {
        confirmar();
        return;
    }
    if (evento->key() == Qt::Key_Escape) {
        tabela_.clear();
        reject();
        return;
    }
    QDialog::keyPressEvent(evento);
}

} // namespace valdoria::lookups
