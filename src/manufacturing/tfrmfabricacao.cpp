/*
 * Drives one production from this dialog, with producao_ as the single state that the grid
 * mirrors. Choosing a product loads its server recipe scaled to 1, and each quantity change
 * rescales every row. Ingredients are added one at a time through the pending insumo_ after stock
 * checks, or removed from the grid. Gravar or F2 validates the production, checks stock on the
 * server, asks for confirmation, records through Fabricacao::gravar, offers to print the order and
 * closes. preencherGrid redraws the whole grid after every change to producao_.
 */
#include "tfrmfabricacao.h"

#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::manufacturing {

namespace {
// Reads Brazilian-formatted numbers: dots are removed as thousand separators and the comma becomes
// the decimal point, so "1.234,5" reads as 1234.5 and "2.5" reads as 25. Empty or unparseable text
// gives zero, which the later checks treat as missing.
Decimal numero(const QLineEdit* e)
{
    QString t = e->text().trimmed();
    t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return Decimal::parse(t).value_or(Decimal());
}
// Quantities are shown with 3 decimals both in the fields and in the grid.
QString tres(Decimal v)
{
    return fiscal::formatarValor(v, 3);
}
} // namespace

TfrmFabricacao::TfrmFabricacao(Fabricacao& fabricacao, Prompts& prompts, std::function<lookups::ProdutoLocalizado()> localizar,
                               std::function<bool(const QString&, const QStringList&)> imprimirPedido, QWidget* parent)
    : QDialog(parent), fabricacao_(fabricacao), prompts_(prompts), localizar_(std::move(localizar)),
      imprimirPedido_(std::move(imprimirPedido))
{
    // Both callbacks are called without a check, in produtoDigitado, insumoDigitado and gravar.
    Q_ASSERT(localizar_ && imprimirPedido_);
    setWindowTitle(QStringLiteral("Fabricação"));
    setObjectName(QStringLiteral("TfrmFabricacao"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* linhaProduto = new QHBoxLayout;
    edProduto_ = new QLineEdit(this);
    auto* btProduto = new QPushButton(QStringLiteral("..."), this);
    lbProduto_ = new QLabel(this);
    linhaProduto->addWidget(edProduto_);
    linhaProduto->addWidget(btProduto);
    linhaProduto->addWidget(lbProduto_, 1);
    form->addRow(QStringLiteral("Produto:"), linhaProduto);
    edQuantidade_ = new QLineEdit(this);
    form->addRow(QStringLiteral("Quantidade fabricada:"), edQuantidade_);
    layout->addLayout(form);

    auto* insumos = new QHBoxLayout;
    insumos->addWidget(new QLabel(QStringLiteral("Insumos"), this));
    edInsumo_ = new QLineEdit(this);
    auto* btInsumo = new QPushButton(QStringLiteral("..."), this);
    lbInsumo_ = new QLabel(this);
    edQtdeUnidade_ = new QLineEdit(this);
    edQtdeTotal_ = new QLineEdit(this);
    auto* btGravarInsumo = new QPushButton(QStringLiteral("Gravar"), this);
    insumos->addWidget(edInsumo_);
    insumos->addWidget(btInsumo);
    insumos->addWidget(lbInsumo_, 1);
    insumos->addWidget(new QLabel(QStringLiteral("Qtde. por Unid."), this));
    insumos->addWidget(edQtdeUnidade_);
    insumos->addWidget(new QLabel(QStringLiteral("Qtde. Total"), this));
    insumos->addWidget(edQtdeTotal_);
    insumos->addWidget(btGravarInsumo);
    layout->addLayout(insumos);

    // The 8 columns match the order of the list that preencherGrid builds. With no edit triggers,
    // the grid changes only through producao_.
    grid_ = new QTableWidget(0, 8, this);
    grid_->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Produto"), QStringLiteral("QT/Un."),
                                      QStringLiteral("Un."), QStringLiteral("Produção"), QStringLiteral("Un."),
                                      QStringLiteral("QT/Total"), QStringLiteral("Un.")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid_);
    auto* botoes = new QHBoxLayout;
    auto* btExcluir = new QPushButton(QStringLiteral("Excluir"), this);
    auto* btGravar = new QPushButton(QStringLiteral("F2 &Gravar"), this);
    auto* btCancelar = new QPushButton(QStringLiteral("ESC &Cancelar"), this);
    // Inside a QDialog, a push button with autoDefault can become the default and be clicked by
    // Enter. Turning it off on every button lets Enter reach the line edits' returnPressed
    // handlers.
    for (auto* b : {btExcluir, btGravar, btCancelar}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    btProduto->setAutoDefault(false);
    btInsumo->setAutoDefault(false);
    btGravarInsumo->setAutoDefault(false);
    layout->addLayout(botoes);
    resize(900, 560);

    connect(edProduto_, &QLineEdit::returnPressed, this, &TfrmFabricacao::produtoDigitado);
    // Clearing the code first makes produtoDigitado skip the lookup and open the locator.
    connect(btProduto, &QPushButton::clicked, this, [this] {
        edProduto_->clear();
        produtoDigitado();
    });
    // editingFinished also fires on Return, so Return rescales twice. Rescaling to the same
    // quantity gives the same totals.
    connect(edQuantidade_, &QLineEdit::editingFinished, this, &TfrmFabricacao::quantidadeAlterada);
    connect(edQuantidade_, &QLineEdit::returnPressed, this, [this] {
        quantidadeAlterada();
        edInsumo_->setFocus();
    });
    connect(edInsumo_, &QLineEdit::returnPressed, this, &TfrmFabricacao::insumoDigitado);
    connect(btInsumo, &QPushButton::clicked, this, [this] {
        edInsumo_->clear();
        insumoDigitado();
    });
    // Leaving the per-unit field suggests a total of per unit times the current quantity; the user
    // can overwrite it before the row is added.
    connect(edQtdeUnidade_, &QLineEdit::editingFinished, this,
            [this] { edQtdeTotal_->setText(tres(numero(edQtdeUnidade_) * producao_.quantidade)); });
    connect(edQtdeUnidade_, &QLineEdit::returnPressed, this, [this] { edQtdeTotal_->setFocus(); });
    connect(edQtdeTotal_, &QLineEdit::returnPressed, this, &TfrmFabricacao::gravarInsumo);
    connect(btGravarInsumo, &QPushButton::clicked, this, &TfrmFabricacao::gravarInsumo);
    connect(btExcluir, &QPushButton::clicked, this, &TfrmFabricacao::excluir);
    connect(btGravar, &QPushButton::clicked, this, &TfrmFabricacao::gravar);
    connect(btCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // The action belongs to the dialog, so F2 works from any of its widgets and saves through the
    // same path as the button.
    auto* f2 = new QAction(this);
    f2->setShortcut(Qt::Key_F2);
    addAction(f2);
    connect(f2, &QAction::triggered, this, &TfrmFabricacao::gravar);
    edProduto_->setFocus();
}

void TfrmFabricacao::erro(const QString& texto)
{
    prompts_.message(texto, QStringLiteral("Erro"), PromptIcon::Error);
}

// Changing the product resets the quantity to 1 and replaces every row with the server recipe. If
// the read fails, the error is shown and the grid is emptied, so rows entered earlier are always
// dropped.
void TfrmFabricacao::usarProduto(const QString& codigo, const QString& nome, const QString& unidade, Decimal valor)
{
    producao_.codigo = fiscal::zerosEsquerda(codigo, 6);
    producao_.nome = nome;
    producao_.unidade = unidade;
    producao_.valorUnitario = valor;
    producao_.quantidade = Decimal::fromInt(1);
    edProduto_->setText(producao_.codigo);
    lbProduto_->setText(nome + QStringLiteral("  ") + unidade);
    edQuantidade_->setText(tres(producao_.quantidade));
    const auto r = fabricacao_.receita(producao_.codigo, producao_.quantidade);
    if (!r)
        erro(r.erro);
    producao_.insumos = r ? *r : std::vector<Insumo>{};
    preencherGrid();
    edQuantidade_->setFocus();
    edQuantidade_->selectAll();
}

// A typed code is looked up first. Empty text or an unknown code falls through to the locator. A
// query error stops without opening it, and an empty code from the locator leaves everything as it
// was.
void TfrmFabricacao::produtoDigitado()
{
    const QString texto = edProduto_->text().trimmed();
    if (!texto.isEmpty()) {
        const auto r = fabricacao_.produto(texto);
        if (!r) {
            erro(r.erro);
            return;
        }
        if (*r) {
            usarProduto((*r)->codigo, (*r)->nome, (*r)->unidade, (*r)->precoCusto);
            return;
        }
    }
    const lookups::ProdutoLocalizado l = localizar_();
    if (!l.codigo.isEmpty())
        usarProduto(l.codigo, l.nome, l.unidade, l.preco);
}

// The field is taken as it stands. Unparseable text gives 0, which zeroes every row's total, and
// gravar then rejects the production.
void TfrmFabricacao::quantidadeAlterada()
{
    producao_.quantidade = numero(edQuantidade_);
    reescalar(producao_);
    preencherGrid();
}

// The ingredient waits in insumo_ until gravarInsumo adds it; valor becomes the row's unit value.
void TfrmFabricacao::usarInsumo(const ProdutoFabricacao& p, Decimal valor)
{
    insumo_ = p;
    valorInsumo_ = valor;
    edInsumo_->setText(p.codigo);
    lbInsumo_->setText(p.nome + QStringLiteral("  ") + p.unidade);
    edQtdeUnidade_->setFocus();
}

// Uses the same lookup order as produtoDigitado, but the ingredient also needs a stock above 0. An
// ingredient with no stock row comes back as none from the server and goes on to the locator.
void TfrmFabricacao::insumoDigitado()
{
    const QString texto = edInsumo_->text().trimmed();
    if (!texto.isEmpty()) {
        const auto r = fabricacao_.insumo(texto);
        if (!r) {
            erro(r.erro);
            return;
        }
        if (*r) {
            if (!((*r)->estoque > Decimal())) {
                erro(QStringLiteral("Produto não possue estoque!"));
                lbInsumo_->clear();
                insumo_.reset();
                return;
            }
            usarInsumo(**r, (*r)->precoCusto);
            return;
        }
    }
    const lookups::ProdutoLocalizado l = localizar_();
    if (l.codigo.isEmpty())
        return;
    if (!(l.estoque > Decimal())) {
        erro(QStringLiteral("Produto não possue estoque!"));
        return;
    }
    usarInsumo(ProdutoFabricacao{l.codigo, l.nome, l.unidade, l.preco, l.estoque}, l.preco);
}

// Checks run in this order: product, pending ingredient, per-unit quantity, total against stock.
// An empty or zero total falls back to per unit times the quantity, rounded to 4 places: 0.5 with
// 3 produced gives 1.5. Stock is compared with this row alone; sums across rows are checked by
// conferirEstoque when saving.
void TfrmFabricacao::gravarInsumo()
{
    if (producao_.codigo.isEmpty()) {
        erro(QStringLiteral("Favor informar o produto!"));
        edProduto_->setFocus();
        return;
    }
    if (!insumo_ || edInsumo_->text().trimmed().isEmpty()) {
        erro(QStringLiteral("Favor informar o produto de insumo!"));
        return;
    }
    const Decimal porUnidade = numero(edQtdeUnidade_);
    if (!(porUnidade > Decimal())) {
        erro(QStringLiteral("Favor informar a quantidade!"));
        return;
    }
    Decimal total = numero(edQtdeTotal_);
    if (!(total > Decimal()))
        total = (porUnidade * producao_.quantidade).roundHalfUp(4);
    if (total > insumo_->estoque) {
        erro(QStringLiteral("Produto não possue esta quantidade em estoque!"));
        return;
    }
    producao_.insumos.push_back({insumo_->codigo, insumo_->nome, insumo_->unidade, porUnidade, total, valorInsumo_});
    preencherGrid();
    insumo_.reset();
    for (QLineEdit* e : {edInsumo_, edQtdeUnidade_, edQtdeTotal_})
        e->clear();
    lbInsumo_->clear();
    edInsumo_->setFocus();
}

void TfrmFabricacao::excluir()
{
    // The grid row equals the index in producao_.insumos because preencherGrid writes rows in
    // vector order. With no current row, the index is -1 and nothing happens.
    const int linha = grid_->currentRow();
    if (linha < 0 || linha >= int(producao_.insumos.size()))
        return;
    if (!prompts_.question(QStringLiteral("Confirma a exclusão do item selecionado?"), QStringLiteral("Atenção"),
                           PromptIcon::Warning))
        return;
    producao_.insumos.erase(producao_.insumos.begin() + linha);
    preencherGrid();
}

void TfrmFabricacao::preencherGrid()
{
    // setRowCount trims or extends the grid to the vector's size, and every cell then gets a new
    // item. Columns 5 and 6 repeat the quantity produced and its unit on every row.
    grid_->setRowCount(int(producao_.insumos.size()));
    for (int i = 0; i < int(producao_.insumos.size()); ++i) {
        const Insumo& n = producao_.insumos[std::size_t(i)];
        const QStringList c{n.codigo, n.nome, tres(n.qtdePorUnidade), n.unidade, tres(producao_.quantidade), producao_.unidade,
                            tres(n.qtdeTotal), n.unidade};
        for (int k = 0; k < c.size(); ++k)
            grid_->setItem(i, k, new QTableWidgetItem(c[k]));
    }
}

bool TfrmFabricacao::gravar()
{
    // The quantity is re-read from the field, but row totals are recorded as they stand; only
    // quantidadeAlterada rescales them.
    producao_.quantidade = numero(edQuantidade_);
    if (producao_.codigo.isEmpty()) {
        erro(QStringLiteral("Favor informar o produto!"));
        return false;
    }
    if (const QString e = conferirQuantidades(producao_); !e.isEmpty()) {
        erro(e);
        return false;
    }
    const auto estoque = fabricacao_.conferirEstoque(producao_);
    if (!estoque) {
        erro(estoque.erro);
        return false;
    }
    if (!estoque->isEmpty()) {
        erro(*estoque);
        return false;
    }
    if (!prompts_.question(QStringLiteral("Confirma a fabricação do produto:\r") + producao_.nome + QLatin1Char('\r')
                               + QStringLiteral("Quantidade: ") + edQuantidade_->text() + QLatin1Char(' ') + producao_.unidade
                               + QLatin1Char('?'),
                           QStringLiteral("Atenção"), PromptIcon::Warning))
        return false;
    // Each check before this point shows its message and returns false, leaving the dialog open
    // with everything kept.
    if (const QString e = fabricacao_.gravar(producao_); !e.isEmpty()) {
        erro(QStringLiteral("A fabricação não foi gravada!\r") + e);
        return false;
    }
    // The printer's result is ignored, and the dialog is accepted whether or not the order is
    // printed.
    if (prompts_.question(QStringLiteral("Fabricação feita com sucesso!\rDeseja imprimir o pedido?"), QStringLiteral("Aviso"),
                          PromptIcon::Question))
        imprimirPedido_(QStringLiteral("PEDIDO DE PRODUÇÃO"), linhasPedidoProducao(producao_, edQuantidade_->text()));
    accept();
    return true;
}

} // namespace valdoria::manufacturing
