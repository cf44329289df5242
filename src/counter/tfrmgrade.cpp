/*
 * Lists a product's grid variants in a read-only table where one whole row can be selected, and
 * lets the operator pick one; a label under the table repeats the current row's numbering and
 * colour. Every way of finishing the dialog passes through done. When the chosen row's stock is
 * zero or less, done asks for confirmation and keeps the dialog open if the operator declines.
 * linhaEscolhida reads the table's current row, so callers read it after exec returns.
 */
#include "tfrmgrade.h"

#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::counter {

TfrmGrade::TfrmGrade(std::vector<lookups::GradeProduto> grade, Prompts& prompts, QWidget* parent)
    : QDialog(parent), grade_(std::move(grade)), prompts_(prompts)
{
    setWindowTitle(QStringLiteral("GRADE DE PRODUTOS"));
    setObjectName(QStringLiteral("TfrmGrade"));
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("Selecione a grade a vender:"), this);
    titulo->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #0069D2;"));
    layout->addWidget(titulo);

    // Row i of the table is element i of grade_, so a row index also indexes grade_ and the list
    // the caller passed in.
    lista_ = new QTableWidget(int(grade_.size()), 4, this);
    lista_->setObjectName(QStringLiteral("lista"));
    lista_->setHorizontalHeaderLabels({QStringLiteral("CODBARRA"), QStringLiteral("NUMERACAO"),
                                       QStringLiteral("COR"), QStringLiteral("ESTOQUE")});
    lista_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista_->setSelectionMode(QAbstractItemView::SingleSelection);
    lista_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista_->verticalHeader()->hide();
    lista_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    lista_->setStyleSheet(QStringLiteral("font-size: 16px; selection-background-color: #0069D2;"));
    for (int i = 0; i < int(grade_.size()); ++i) {
        const auto& g = grade_[std::size_t(i)];
        lista_->setItem(i, 0, new QTableWidgetItem(g.codbarra));
        lista_->setItem(i, 1, new QTableWidgetItem(g.numeracao));
        lista_->setItem(i, 2, new QTableWidgetItem(g.cor));
        // Stock is shown with two decimals and right-aligned; the other three columns are plain
        // text from the variant.
        auto* estoque = new QTableWidgetItem(fiscal::formatarValor(g.estoque, 2));
        estoque->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lista_->setItem(i, 3, estoque);
    }
    layout->addWidget(lista_);

    lb_selecionado_ = new QLabel(this);
    lb_selecionado_->setStyleSheet(QStringLiteral("font-size: 16px;"));
    layout->addWidget(lb_selecionado_);
    // Only the signal's new row is used; when no cell is current the row is -1, which fails the
    // range check and leaves the label as it was.
    connect(lista_, &QTableWidget::currentCellChanged, this, [this](int linha) {
        if (linha >= 0 && linha < int(grade_.size()))
            lb_selecionado_->setText(QStringLiteral("Selecionado: ") + grade_[std::size_t(linha)].numeracao
                                     + QStringLiteral(" ") + grade_[std::size_t(linha)].cor);
    });
    // Selecting the first row here fires the handler above, so the label and linhaEscolhida start
    // at row 0; an empty list keeps -1 and an empty label.
    if (!grade_.empty())
        lista_->setCurrentCell(0, 0);

    auto* botoes = new QHBoxLayout;
    auto* confirmar = new QPushButton(QStringLiteral("Confirmar - F2"), this);
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    confirmar->setAutoDefault(false);
    fechar->setAutoDefault(false);
    botoes->addStretch();
    botoes->addWidget(confirmar);
    botoes->addWidget(fechar);
    layout->addLayout(botoes);
    connect(confirmar, &QPushButton::clicked, this, &QDialog::accept);
    // Both buttons accept, so leaving through either one still passes the stock check in done.
    connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
    lista_->setFocus();
}

int TfrmGrade::linhaEscolhida() const
{
    return lista_->currentRow();
}

void TfrmGrade::keyPressEvent(QKeyEvent* evento)
{
    // F2, Ctrl+F4, Return and Enter all confirm. Every other key goes to QDialog, whose Escape
    // rejects and so also reaches done.
    const bool fechar = evento->key() == Qt::Key_F2
        || (evento->key() == Qt::Key_F4 && evento->modifiers().testFlag(Qt::ControlModifier))
        || evento->key() == Qt::Key_Return || evento->key() == Qt::Key_Enter;
    if (fechar) {
        accept();
        return;
    }
    QDialog::keyPressEvent(evento);
}

void TfrmGrade::done(int resultado)
{
    const int linha = linhaEscolhida();
    // Example: the current row has stock 0,00, so the question is asked; "no" returns and the
    // dialog stays open, while "yes" finishes with resultado. A positive stock, or row -1, skips
    // the question.
    if (linha >= 0 && linha < int(grade_.size()) && !(grade_[std::size_t(linha)].estoque > Decimal())
        && !prompts_.question(QStringLiteral("Grade selecionada com estoque insuficiente! Deseja manter esta seleção assim mesmo?"),
                              QStringLiteral("Estoque insuficiente na Grade")))
        return;   // stays open for another choice
    QDialog::done(resultado);
}

} // namespace valdoria::counter
