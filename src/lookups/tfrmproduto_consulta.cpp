/*
 * Runs the product search window. The operator types a code, barcode, scale label or name; the
 * matches go into a paged model shown in the main grid, and a second grid lists the price tables
 * of whichever row is current. LocalizarProduto chooses between a code lookup and a name search.
 * Both paths end in mostrarLista, which sizes the columns, selects the first row and reloads the
 * tables grid. Keys are handled in eventFilter on the field and the grid. done records the outcome
 * in codigoProduto_, while Enter on a row also stores the padded code in codigoEscolhido_.
 */
#include "tfrmproduto_consulta.h"

#include "data/funcoes.h"
#include "fiscal/texto.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace valdoria::lookups {

namespace {

const QString TituloNormal = QStringLiteral("Pesquisa de produtos");
constexpr int ColunaProduto = 2;
const QString EstiloTitulo = QStringLiteral(
    "QLabel { background: #0069D2; color: white; font-size: 20px; font-weight: bold; padding: 8px; }");
const QString EstiloTituloErro = QStringLiteral(
    "QLabel { background: #C62828; color: white; font-size: 20px; font-weight: bold; padding: 8px; }");

// Items are selectable and enabled but carry no editable flag, so the tables grid stays read-only
// item by item.
QTableWidgetItem* celula(const QString& texto, Qt::Alignment alinhamento = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(texto);
    item->setTextAlignment(alinhamento);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QString dinheiro(Decimal valor) { return fiscal::formatarValor(valor, 2); }

// Characters the search field takes: letters, digits and the few signs a code or name search uses.
bool caractereAceito(QChar c)
{
    // isDigit accepts any Unicode decimal digit, but letters are limited to ASCII, so accented
    // letters are refused. The filter is only called for single printable characters.
    if (c.isDigit() || (c.isLetter() && c.unicode() < 128))
        return true;
    return QStringLiteral("*%,- ").contains(c) || c.unicode() == 7;
}

} // namespace

// codigoProduto_ starts at 0 and done overwrites it. No search runs here: the initial text waits
// for showEvent, after the grid and model exist.
TfrmProduto_consulta::TfrmProduto_consulta(CatalogoProdutos& catalogo, OpcoesPesquisaProduto opcoes,
                                           const QString& pesquisa, QWidget* parent)
    : QDialog(parent), catalogo_(catalogo), opcoes_(opcoes), pesquisaInicial_(pesquisa)
{
    setWindowTitle(QStringLiteral("Pesquisa de Produtos"));
    setObjectName(QStringLiteral("TfrmProduto_consulta"));
    if (opcoes_.telaCheia) {
        setWindowFlag(Qt::FramelessWindowHint);
        move(0, 0);
    }
    resize(1024, 768);
    codigoProduto_ = 0;

    auto* layout = new QVBoxLayout(this);
    lb_titulo_ = new QLabel(TituloNormal, this);
    lb_titulo_->setStyleSheet(EstiloTitulo);
    layout->addWidget(lb_titulo_);

    ed_pesquisa_ = new QLineEdit(this);
    ed_pesquisa_->setObjectName(QStringLiteral("ed_pesquisa"));
    ed_pesquisa_->setStyleSheet(QStringLiteral("font-size: 22px; padding: 4px;"));
    ed_pesquisa_->installEventFilter(this);
    layout->addWidget(ed_pesquisa_);

    auto* dica = new QLabel(QStringLiteral("Dica: para pesquisar por parte do nome digite o sinal de % no início."), this);
    dica->setStyleSheet(QStringLiteral("color: #555; font-style: italic;"));
    layout->addWidget(dica);

    // The model keeps every code of a name search but reads the products from catalogo_ a page at
    // a time.
    modelo_ = new ModeloProdutos(catalogo_, opcoes_.colunaConsulta, this);
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setModel(modelo_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->hide();
    grid_->setStyleSheet(QStringLiteral("font-family: monospace; font-size: 15px;"
                                        "selection-background-color: #0069D2; selection-color: white;"));
    grid_->installEventFilter(this);
    layout->addWidget(grid_, 3);

    grid_tabelas_ = new QTableWidget(0, 4, this);
    grid_tabelas_->setObjectName(QStringLiteral("grid_tabelas"));
    grid_tabelas_->setHorizontalHeaderLabels({QStringLiteral("CÓDIGO"), QStringLiteral("DESCRIÇÃO"),
                                              QStringLiteral("PREÇO"), QStringLiteral("PERCENTUAL")});
    grid_tabelas_->verticalHeader()->hide();
    grid_tabelas_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_tabelas_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_tabelas_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(grid_tabelas_, 1);

    lb_status_ = new QLabel(this);
    lb_status_->setStyleSheet(QStringLiteral("background: #263238; color: white; padding: 4px;"));
    layout->addWidget(lb_status_);

    // selectionModel exists only after setModel, so this connect must come after it. Every change
    // of the current row reloads the tables grid.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { carregarTabelas(); });
}

// The initial search runs only on the first show and is then cleared, so a later show does not
// repeat it. When it runs, focus is left to mostrarLista or avisarNaoEncontrado.
void TfrmProduto_consulta::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    if (!pesquisaInicial_.trimmed().isEmpty()) {
        ed_pesquisa_->setText(pesquisaInicial_);
        LocalizarProduto(pesquisaInicial_);
        pesquisaInicial_.clear();
    } else {
        ed_pesquisa_->setFocus();
    }
}

// Example: "123" has no hyphen and is an integer, so it goes to porCodigo first; "ARROZ" or "12-3"
// go straight to a name search. An unreadable scale label returns false without any warning.
bool TfrmProduto_consulta::LocalizarProduto(const QString& entrada)
{
    const QString maiusculo = entrada.trimmed().toUpper();
    const CodigoInterpretado codigo =
        interpretarCodigo(maiusculo, opcoes_.pesquisarPesaveis, opcoes_.tamanhoCodigoBalanca);
    if (codigo.etiquetaIlegivel)
        return false;
    const QString texto = codigo.texto;

    bool porNome = texto.contains(QLatin1Char('-')) || !data::ehInteiro(texto);
    if (!porNome) {
        std::vector<ProdutoCatalogo> produtos = catalogo_.porCodigo(texto, ed_pesquisa_->text().trimmed(), true);
        // One product: it is listed only if active, and true is returned either way. Several
        // products are all listed. No match falls through to a name search with the same text.
        if (produtos.size() == 1) {
            // An inactive product found by its code is not offered; the list stays as it was.
            if (!produtos.front().inativo())
                PreencherGrid(std::move(produtos));
            return true;
        }
        if (produtos.size() > 1) {
            PreencherGrid(std::move(produtos));
            return true;
        }
        porNome = true;
    }
    // Only the first page of ModeloProdutos::Pagina products is read now; the remaining codes are
    // read as the grid scrolls.
    PesquisaNome achados = catalogo_.pesquisarNome(texto, ModeloProdutos::Pagina);
    if (achados.codigos.empty()) {
        avisarNaoEncontrado();
        return false;
    }
    PreencherGrid(std::move(achados));
    return true;
}

// Unlike the price window, this does not block: a 550 ms timer restores the title while typing
// stays live. The field is cleared, but the grid keeps its previous list.
void TfrmProduto_consulta::avisarNaoEncontrado()
{
    lb_titulo_->setStyleSheet(EstiloTituloErro);
    lb_titulo_->setText(QStringLiteral("Nenhum produto encontrado!"));
    ed_pesquisa_->setFocus();
    ed_pesquisa_->clear();
    QTimer::singleShot(550, this, [this] {
        lb_titulo_->setStyleSheet(EstiloTitulo);
        lb_titulo_->setText(TituloNormal);
    });
}

void TfrmProduto_consulta::PreencherGrid(std::vector<ProdutoCatalogo> produtos)
{
    modelo_->listar(std::move(produtos));
    mostrarLista();
}

void TfrmProduto_consulta::PreencherGrid(PesquisaNome pesquisa)
{
    modelo_->listar(std::move(pesquisa));
    mostrarLista();
}

// selectRow and setCurrentIndex are applied only to a non-empty list. The final carregarTabelas
// also runs for an empty list, where it clears the tables grid.
void TfrmProduto_consulta::mostrarLista()
{
    ajustarColunas();
    if (modelo_->rowCount() > 0) {
        grid_->selectRow(0);
        grid_->setCurrentIndex(modelo_->index(0, 0));
        grid_->setFocus();
    }
    carregarTabelas();
}

// The name is what the operator reads the list by. Each other column takes the room of its
// contents and the name the rest, never less than its longest name: when the window is too narrow
// for all of it, the list scrolls sideways instead of squeezing the names out of sight.
void TfrmProduto_consulta::ajustarColunas()
{
    // Example: viewport 900 and other columns summing to 300. A longest name of 450 gets max(450,
    // 600) = 600; a longest name of 700 keeps 700, and the list scrolls sideways.
    int outras = 0;
    for (int c = 0; c < modelo_->columnCount(); ++c) {
        grid_->resizeColumnToContents(c);
        if (c != ColunaProduto)
            outras += grid_->columnWidth(c);
    }
    const int nomes = grid_->columnWidth(ColunaProduto);
    grid_->setColumnWidth(ColunaProduto, std::max(nomes, grid_->viewport()->width() - outras));
}

// Widths are recomputed after each resize so the name column keeps filling the viewport.
void TfrmProduto_consulta::resizeEvent(QResizeEvent* evento)
{
    QDialog::resizeEvent(evento);
    ajustarColunas();
}

// The grid is cleared first, so no current row (-1) leaves it empty. The price gets "R$ " and two
// decimals; the percentage gets two decimals and no sign.
void TfrmProduto_consulta::carregarTabelas()
{
    grid_tabelas_->setRowCount(0);
    const int linha = grid_->currentIndex().row();
    if (linha < 0)
        return;
    const auto tabelas = catalogo_.tabelasDoProduto(codigoDaLinha(linha));
    grid_tabelas_->setRowCount(int(tabelas.size()));
    for (int i = 0; i < int(tabelas.size()); ++i) {
        const TabelaProduto& t = tabelas[std::size_t(i)];
        grid_tabelas_->setItem(i, 0, celula(t.codigo));
        grid_tabelas_->setItem(i, 1, celula(t.descricao));
        grid_tabelas_->setItem(i, 2, celula(t.preco ? QStringLiteral("R$ ") + dinheiro(*t.preco) : QString(),
                                            Qt::AlignRight | Qt::AlignVCenter));
        grid_tabelas_->setItem(i, 3, celula(t.percentual ? fiscal::formatarValor(*t.percentual, 2) : QString(),
                                            Qt::AlignRight | Qt::AlignVCenter));
    }
}

// Any row outside the model's current rows, -1 included, gives 0; callers treat 0 as "no product".
int TfrmProduto_consulta::codigoDaLinha(int linha) const
{
    return linha >= 0 && linha < modelo_->rowCount() ? modelo_->produto(linha).codigo : 0;
}

// Enter on blank text only keeps the focus. Esc is not consumed here, so the dialog's default Esc
// handling can reject.
bool TfrmProduto_consulta::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    auto* tecla = static_cast<QKeyEvent*>(evento);
    if (objeto == ed_pesquisa_) {
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            if (ed_pesquisa_->text().trimmed().isEmpty())
                ed_pesquisa_->setFocus();
            else
                LocalizarProduto(ed_pesquisa_->text());
            return true;
        }
        if (tecla->key() == Qt::Key_Escape)
            return false;
        const QString texto = tecla->text();
        // Only single printable characters are checked. Control keys, navigation keys and
        // multi-character input pass untouched.
        if (texto.size() == 1 && texto.at(0).isPrint() && !caractereAceito(texto.at(0)))
            return true;   // swallowed
        // Every key that is let through resets the status line to the prompt.
        lb_status_->setText(QStringLiteral("Informe o Produto..."));
        return false;
    }
    if (objeto == grid_) {
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            const int linha = grid_->currentIndex().row();
            // Enter on the grid is always consumed, but it accepts only on a current row with a
            // positive code. That code is passed through fiscal::zerosEsquerda with width 6.
            if (modelo_->rowCount() > 0 && linha >= 0 && codigoDaLinha(linha) > 0) {
                codigoEscolhido_ = fiscal::zerosEsquerda(QString::number(codigoDaLinha(linha)), 6);
                accept();
            }
            return true;
        }
        if (tecla->key() == Qt::Key_Escape) {
            ed_pesquisa_->setFocus();
            ed_pesquisa_->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

// Every close goes through done. On accept, codigoProduto_ gets the current row's code, or 0 when
// there is no valid row.
void TfrmProduto_consulta::done(int resultado)
{
    // Esc (reject) is "Fechar": nothing chosen, and the caller must not report "not found".
    if (resultado == QDialog::Rejected) {
        codigoProduto_ = -1;
    } else {
        codigoProduto_ = codigoDaLinha(grid_->currentIndex().row());
    }
    QDialog::done(resultado);
}

} // namespace valdoria::lookups
