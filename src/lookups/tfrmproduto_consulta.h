#pragma once

#include "lookups/catalogo.h"
#include "lookups/modeloprodutos.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableView;
class QTableWidget;

namespace valdoria::lookups {

// Settings of the product search that come from the terminal's configuration.
struct OpcoesPesquisaProduto {
    int colunaConsulta = 0;           // CONFIG_PDV.COLUNA_CONSULTA_PRODUTOS
    bool pesquisarPesaveis = false;   // CONFIG_PDV.PESQUISAR_PROD_PESAVEIS
    int tamanhoCodigoBalanca = 4;     // [Balanca] TamanhoCodigoProduto
    bool telaCheia = false;           // CONFIG_PDV.AJUSTAR_RESOLUCAO
};

// "Pesquisa de Produtos": lists the products matching a code or a name fragment and returns the
// one chosen. codigoProduto() is -1 when the window was left with Esc, 0 when no row was
// selected, otherwise the chosen product; Enter on a row also gives its six-digit code.
class TfrmProduto_consulta : public QDialog {
    Q_OBJECT
public:
    TfrmProduto_consulta(CatalogoProdutos& catalogo, OpcoesPesquisaProduto opcoes,
                         const QString& pesquisa = {}, QWidget* parent = nullptr);

    int codigoProduto() const { return codigoProduto_; }
    const QString& codigoEscolhido() const { return codigoEscolhido_; }

    // Searches the text and lists what it finds; false when nothing was found.
    bool LocalizarProduto(const QString& texto);

    QLineEdit* campoPesquisa() const { return ed_pesquisa_; }
    QTableView* grade() const { return grid_; }
    const ModeloProdutos& linhas() const { return *modelo_; }

protected:
    void showEvent(QShowEvent* evento) override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void done(int resultado) override;
    void resizeEvent(QResizeEvent* evento) override;

private:
    // Lists the products of a code search, or the codes of a name search (read as scrolled).
    void PreencherGrid(std::vector<ProdutoCatalogo> produtos);
    void PreencherGrid(PesquisaNome pesquisa);
    void mostrarLista();
    void ajustarColunas();
    void carregarTabelas();
    void avisarNaoEncontrado();
    int codigoDaLinha(int linha) const;

    CatalogoProdutos& catalogo_;
    OpcoesPesquisaProduto opcoes_;
    QString pesquisaInicial_;
    int codigoProduto_ = 0;
    QString codigoEscolhido_;
    QLabel* lb_titulo_ = nullptr;
    QLineEdit* ed_pesquisa_ = nullptr;
    ModeloProdutos* modelo_ = nullptr;
    QTableView* grid_ = nullptr;
    QTableWidget* grid_tabelas_ = nullptr;
    QLabel* lb_status_ = nullptr;
};

} // namespace valdoria::lookups
