/*
 * Shows catalogue products as a flat table model whose rows grow as the view scrolls. A listing is
 * either a fixed set of products or a name search. For a name search, the codes wait in the model
 * and their products are read from CatalogoProdutos a page at a time through canFetchMore and
 * fetchMore. lidos_ holds the rows shown, pendentes_ every code of the search and proximo_ the
 * first code not yet read. Each listar resets all three before any page is fetched.
 */
#include "modeloprodutos.h"

#include "fiscal/texto.h"

namespace valdoria::lookups {

namespace {

// The order of the enumerators is the column order of the table; Colunas, after the eleven
// columns, is their count.
enum Coluna { Codigo, Segunda, Produto, Unidade, Preco, Estoque, St, Localizacao, Aliquota, Iat, Ippt, Colunas };

QString dinheiro(Decimal valor) { return fiscal::formatarValor(valor, 2); }

} // namespace

ModeloProdutos::ModeloProdutos(CatalogoProdutos& catalogo, int colunaConsulta, QObject* parent)
    : QAbstractTableModel(parent), catalogo_(catalogo), colunaConsulta_(colunaConsulta)
{
}

void ModeloProdutos::listar(std::vector<ProdutoCatalogo> produtos)
{
    beginResetModel();
    lidos_ = std::move(produtos);
    // A fixed list has no codes left to read, so canFetchMore stays false for it.
    pendentes_.clear();
    proximo_ = 0;
    endResetModel();
}

void ModeloProdutos::listar(PesquisaNome pesquisa)
{
    beginResetModel();
    // The products read are the first codes, less those deleted meanwhile: reading goes on
    // after the last code they cover.
    proximo_ = 0;
    // With codes {5, 7, 9, 11} and products 5 and 9 read (7 deleted), proximo_ stops at 1 after
    // product 5 and at 3 after product 9, so the next page starts with 11.
    for (const ProdutoCatalogo& p : pesquisa.primeiros) {
        while (proximo_ < pesquisa.codigos.size() && pesquisa.codigos[proximo_] != p.codigo)
            ++proximo_;
        ++proximo_;
    }
    // A read product missing from the codes sends the scan to the end and one step past it; this
    // brings proximo_ back to the size.
    proximo_ = std::min(proximo_, pesquisa.codigos.size());
    lidos_ = std::move(pesquisa.primeiros);
    pendentes_ = std::move(pesquisa.codigos);
    endResetModel();
    // Reading the first page after endResetModel lets fetchMore report it as inserted rows.
    if (lidos_.empty())
        fetchMore({});
}

int ModeloProdutos::rowCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : int(lidos_.size()); }

int ModeloProdutos::columnCount(const QModelIndex& pai) const { return pai.isValid() ? 0 : Colunas; }

bool ModeloProdutos::canFetchMore(const QModelIndex& pai) const
{
    return !pai.isValid() && proximo_ < pendentes_.size();
}

void ModeloProdutos::fetchMore(const QModelIndex& pai)
{
    if (!canFetchMore(pai))
        return;
    // A product deleted since the search is simply not listed; the page is filled from the codes
    // after it, so a page never comes back short while codes remain.
    std::vector<ProdutoCatalogo> pagina;
    while (pagina.size() < std::size_t(Pagina) && proximo_ < pendentes_.size()) {
        // Each round asks only for the rows still missing: if 3 of the first Pagina codes were
        // deleted, the next round reads 3 more codes.
        const std::size_t ate = std::min(pendentes_.size(), proximo_ + std::size_t(Pagina) - pagina.size());
        auto lidos = catalogo_.produtos(std::vector<int>(pendentes_.begin() + qsizetype(proximo_),
                                                         pendentes_.begin() + qsizetype(ate)));
        proximo_ = ate;
        std::move(lidos.begin(), lidos.end(), std::back_inserter(pagina));
    }
    // No product was found among the remaining codes, so no rows are announced.
    if (pagina.empty())
        return;
    beginInsertRows({}, int(lidos_.size()), int(lidos_.size() + pagina.size()) - 1);
    std::move(pagina.begin(), pagina.end(), std::back_inserter(lidos_));
    endInsertRows();
}

QString ModeloProdutos::texto(const ProdutoCatalogo& p, int coluna) const
{
    switch (coluna) {
    case Codigo: return fiscal::zerosEsquerda(QString::number(p.codigo), 6);
    case Segunda:
        // colunaConsulta_ picks what the second column shows: 0 barcode, 1 reference, 2
        // reference/size/colour, anything else blank.
        if (colunaConsulta_ == 0)
            return p.cod_barra;
        if (colunaConsulta_ == 1)
            return p.referencia;
        if (colunaConsulta_ == 2)
            return p.referencia + QLatin1Char('/') + p.tamanho + QLatin1Char('/') + p.cor;
        return {};
    case Produto: return p.nome;
    case Unidade: return p.unidade;
    case Preco: return dinheiro(p.preco_venda);
    case Estoque: return dinheiro(p.estoque);
    case St: return p.st;
    case Localizacao: return p.localizacao;
    case Aliquota: return fiscal::formatarValor(p.aliquota, 2);
    case Iat: return p.iat;
    case Ippt: return p.ippt;
    default: return {};
    }
}

QVariant ModeloProdutos::data(const QModelIndex& indice, int papel) const
{
    // Rows past the products read yield no data.
    if (!indice.isValid() || indice.row() >= rowCount())
        return {};
    const int coluna = indice.column();
    if (papel == Qt::DisplayRole)
        return texto(produto(indice.row()), coluna);
    if (papel == Qt::TextAlignmentRole) {
        // Code, price, stock and rate are right-aligned and the rest left-aligned; every cell is
        // centred vertically.
        const bool direita = coluna == Codigo || coluna == Preco || coluna == Estoque || coluna == Aliquota;
        return QVariant::fromValue(Qt::Alignment(direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

QVariant ModeloProdutos::headerData(int secao, Qt::Orientation orientacao, int papel) const
{
    // Vertical headers and roles other than display keep the base class's behaviour.
    if (orientacao != Qt::Horizontal || papel != Qt::DisplayRole)
        return QAbstractTableModel::headerData(secao, orientacao, papel);
    switch (secao) {
    case Codigo: return QStringLiteral("Código");
    case Segunda:
        // The caption follows colunaConsulta_ for 1 and 2; every other value gets the barcode
        // caption.
        if (colunaConsulta_ == 1)
            return QStringLiteral("Refêrência");
        if (colunaConsulta_ == 2)
            return QStringLiteral("Ref/Tam/Cor");
        return QStringLiteral("Cód.Barras");
    case Produto: return QStringLiteral("Produto");
    case Unidade: return QStringLiteral("Un.");
    case Preco: return QStringLiteral("Preço");
    case Estoque: return QStringLiteral("Estoque (F2)");
    case St: return QStringLiteral("ST");
    case Localizacao: return QStringLiteral("Localização");
    case Aliquota: return QStringLiteral("Alíq.");
    case Iat: return QStringLiteral("IAT");
    case Ippt: return QStringLiteral("IPPT");
    default: return {};
    }
}

} // namespace valdoria::lookups
