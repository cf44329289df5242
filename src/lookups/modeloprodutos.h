#pragma once

#include "lookups/catalogo.h"

#include <QAbstractTableModel>
#include <vector>

namespace valdoria::lookups {

// The rows of the product search. A name search may name tens of thousands of products: the model
// holds their codes and reads the products a page at a time as the list is scrolled
// (canFetchMore/fetchMore), so the window opens at once whatever the size of the answer.
class ModeloProdutos : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Pagina = PaginaProdutos;

    ModeloProdutos(CatalogoProdutos& catalogo, int colunaConsulta, QObject* parent = nullptr);

    // Products already read (a code search): listed as they are.
    void listar(std::vector<ProdutoCatalogo> produtos);
    // A name search: the products already read are listed, the rest when asked for.
    void listar(PesquisaNome pesquisa);

    // Products in the answer, read or not yet.
    int total() const { return int(lidos_.size() + pendentes_.size() - proximo_); }
    const ProdutoCatalogo& produto(int linha) const { return lidos_[std::size_t(linha)]; }

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& pai) const override;
    void fetchMore(const QModelIndex& pai) override;

private:
    QString texto(const ProdutoCatalogo& p, int coluna) const;

    CatalogoProdutos& catalogo_;
    int colunaConsulta_;
    std::vector<ProdutoCatalogo> lidos_;
    std::vector<int> pendentes_;
    std::size_t proximo_ = 0;   // first code of pendentes_ not read yet
};

} // namespace valdoria::lookups
