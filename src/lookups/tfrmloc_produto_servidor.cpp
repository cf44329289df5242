/*
 * Looks up back-office products on the server database and lets the operator pick one in a modal
 * dialog. localizar passes the combo's search kind and the trimmed text to
 * localizarProdutosServidor. It keeps the result in lista_ and writes it into the grid row by row,
 * in the same order. escolher maps the grid's current row back into lista_, copies that entry into
 * registro_ and accepts. All keyboard handling goes through eventFilter on the field and the grid.
 */
#include "tfrmloc_produto_servidor.h"

#include "data/consulta.h"
#include "data/database.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::lookups {

// Only the filter fragment depends on tipo; the text always goes in as the single bound value.
// Produto is a prefix match ('starting with'), the other two are exact matches. Rows come back
// ordered by product name for every kind.
Resultado<std::vector<ProdutoLocalizado>> localizarProdutosServidor(data::Database& servidor, BuscaServidor tipo,
                                                                     const QString& texto)
{
    QString filtro;
    switch (tipo) {
    case BuscaServidor::Produto: filtro = QStringLiteral("and pro.produto starting with ? "); break;
    case BuscaServidor::Codigo: filtro = QStringLiteral("and pro.codigo = ? "); break;
    case BuscaServidor::CodBarras: filtro = QStringLiteral("and pro.codbarra = ? "); break;
    }
    QSqlQuery q(servidor.handle());
    if (!data::executar(q,
                        QStringLiteral("select pro.codigo, pro.produto, pro.unidade, pro.precovenda, est.estoque_atual as estoque "
                                       "from c000025 pro, c000100 est where pro.codigo = est.codproduto ")
                            + filtro + QStringLiteral("order by pro.produto"),
                        {texto}))
        return Resultado<std::vector<ProdutoLocalizado>>::falha(q.lastError().text());
    // Columns are read by position. Estoque (4) is read before precovenda (3) to follow
    // ProdutoLocalizado's field order: codigo, nome, unidade, estoque, preco.
    std::vector<ProdutoLocalizado> lista;
    while (q.next())
        lista.push_back({q.value(0).toString().trimmed(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                         data::decimalDe(q.value(4)), data::decimalDe(q.value(3))});
    return Resultado<std::vector<ProdutoLocalizado>>::ok(std::move(lista));
}

// The combo's items must stay in BuscaServidor's order (Produto, Codigo, CodBarras), because
// localizar casts currentIndex straight to that enum.
TfrmLoc_Produto_Servidor::TfrmLoc_Produto_Servidor(data::Database& servidor, Prompts& prompts, QWidget* parent)
    : QDialog(parent), servidor_(servidor), prompts_(prompts)
{
    setWindowTitle(QStringLiteral("Localizar produto"));
    setObjectName(QStringLiteral("TfrmLoc_Produto_Servidor"));
    auto* layout = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QStringLiteral("Localizar:"), this));
    tipo_ = new QComboBox(this);
    tipo_->addItems({QStringLiteral("PRODUTO"), QStringLiteral("CÓDIGO"), QStringLiteral("COD.BARRAS")});
    topo->addWidget(tipo_);
    pesquisa_ = new QLineEdit(this);
    topo->addWidget(pesquisa_, 1);
    layout->addLayout(topo);
    grid_ = new QTableWidget(0, 5, this);
    grid_->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("Un."),
                                      QStringLiteral("Estoque"), QStringLiteral("Preço")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid_);
    resize(720, 480);
    // textEdited fires only on user edits, not on setText, so upper-casing here does not recurse.
    // The cursor is restored because setText moves it to the end.
    connect(pesquisa_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = pesquisa_->cursorPosition();
        pesquisa_->setText(t.toUpper());
        pesquisa_->setCursorPosition(pos);
    });
    pesquisa_->installEventFilter(this);
    grid_->installEventFilter(this);
    pesquisa_->setFocus();
}

// Only key presses are examined. Enter and Esc are consumed for the two watched widgets, and every
// other key goes on to the default handling.
bool TfrmLoc_Produto_Servidor::eventFilter(QObject* alvo, QEvent* evento)
{
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(alvo, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    const bool enter = tecla == Qt::Key_Return || tecla == Qt::Key_Enter;
    if (alvo == pesquisa_) {
        if (enter) {
            localizar();
            return true;
        }
        if (tecla == Qt::Key_Escape) {
            reject();
            return true;
        }
    } else if (alvo == grid_) {
        if (enter) {
            escolher();
            return true;
        }
        if (tecla == Qt::Key_Escape) {
            pesquisa_->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(alvo, evento);
}

// The grid and lista_ are cleared first, so an empty search, a failed query and no matches all
// leave an empty grid. On success the first row is selected and focus moves to the grid, so a
// second Enter chooses it.
void TfrmLoc_Produto_Servidor::localizar()
{
    grid_->setRowCount(0);
    lista_.clear();
    const QString texto = pesquisa_->text().trimmed();
    if (texto.isEmpty())
        return;
    const auto r = localizarProdutosServidor(servidor_, BuscaServidor(tipo_->currentIndex()), texto);
    if (!r) {
        prompts_.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    lista_ = *r;
    if (lista_.empty()) {
        // Here focus goes back to the field, so the operator can retype at once.
        prompts_.message(QStringLiteral("Nenhum produto encontrado!"), QStringLiteral("Erro"), PromptIcon::Error);
        pesquisa_->setFocus();
        return;
    }
    grid_->setRowCount(int(lista_.size()));
    for (int i = 0; i < int(lista_.size()); ++i) {
        const ProdutoLocalizado& p = lista_[std::size_t(i)];
        const QStringList c{p.codigo, p.nome, p.unidade, fiscal::formatarValor(p.estoque, 2), fiscal::formatarValor(p.preco, 2)};
        for (int k = 0; k < c.size(); ++k)
            grid_->setItem(i, k, new QTableWidgetItem(c[k]));
    }
    grid_->selectRow(0);
    grid_->setFocus();
}

// A current row of -1, or one outside lista_, does nothing. In that case the dialog stays open and
// registro_ keeps its previous value, which is empty until something is chosen.
void TfrmLoc_Produto_Servidor::escolher()
{
    const int linha = grid_->currentRow();
    if (linha < 0 || linha >= int(lista_.size()))
        return;
    registro_ = lista_[std::size_t(linha)];
    accept();
}

} // namespace valdoria::lookups
