#pragma once

#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDialog>
#include <QString>
#include <vector>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace valdoria {
class Prompts;
}
namespace valdoria::data {
class Database;
}

namespace valdoria::lookups {

// A product of the back office as the server locator hands it back; an empty code means nothing
// was chosen.
struct ProdutoLocalizado {
    QString codigo, nome, unidade;
    Decimal estoque, preco;
};

enum class BuscaServidor { Produto, Codigo, CodBarras };

// Products of the back office with their stock, by name prefix, code or barcode. The text is a
// bound value: a "%", "_" or quote typed is looked for as it stands.
Resultado<std::vector<ProdutoLocalizado>> localizarProdutosServidor(data::Database& servidor, BuscaServidor tipo,
                                                                     const QString& texto);

// "Localizar produto": the server product locator. Enter in the search field lists, Enter in the
// grid chooses the row and closes; Esc in the grid goes back to the search field, Esc in the
// field closes with nothing chosen.
class TfrmLoc_Produto_Servidor : public QDialog {
    Q_OBJECT
public:
    TfrmLoc_Produto_Servidor(data::Database& servidor, Prompts& prompts, QWidget* parent = nullptr);

    const ProdutoLocalizado& RegistroLocalizado() const { return registro_; }
    QLineEdit* pesquisa() const { return pesquisa_; }
    QComboBox* tipo() const { return tipo_; }
    QTableWidget* grid() const { return grid_; }

    void localizar();
    void escolher();

protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override;

private:
    data::Database& servidor_;
    Prompts& prompts_;
    ProdutoLocalizado registro_;
    std::vector<ProdutoLocalizado> lista_;
    QComboBox* tipo_ = nullptr;
    QLineEdit* pesquisa_ = nullptr;
    QTableWidget* grid_ = nullptr;
};

} // namespace valdoria::lookups
