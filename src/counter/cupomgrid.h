#pragma once

#include "platform/decimal.h"

#include <QAbstractTableModel>
#include <QString>
#include <optional>
#include <vector>

namespace valdoria::counter {

// Look of a coupon line.
enum class EstiloLinha { Item = 1, Cancelado = 3, Desconto = 4, Acrescimo = 5 };

// One printed line of the open coupon. The hidden columns carry the item the line stands for.
struct LinhaCupom {
    QString texto;                      // 0: the line (may carry <FONT>/<B>/<i> marks)
    EstiloLinha estilo = EstiloLinha::Item; // 1
    QString item;                       // 2: item number, 3 digits
    int codigoProduto = 0;              // 3
    QString descricao;                  // 4
    Decimal quantidade;                 // 5
    Decimal unitario;                   // 6
    std::optional<Decimal> descontoUnitario;   // 7
    std::optional<Decimal> acrescimoUnitario;  // 8
    Decimal total;                      // 9
    Decimal aliquota;                   // 10
    QString cst;                        // 11
    QString unidade;                    // 12
    int situacao = 0;                   // 13: 0 valid, 1 cancellation line
    QString tamanho;                    // 14
    QString cor;                        // 15
    QString codigoAbastecimento;        // 16
    QString codigoGrade;                // 17
    QString codigoDigitado;             // 18
    bool detalhe = false;               // discount/surcharge line: no item columns
};

// The coupon grid: the in-memory image of the open coupon, one row per printed line, 19 columns.
class CupomGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Colunas = 19;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void adicionar(LinhaCupom linha);
    void limpar();
    // State column (13) of a row: 1 once the item was cancelled.
    void definirSituacao(int linha, int situacao);
    const LinhaCupom& linha(int i) const { return linhas_.at(std::size_t(i)); }
    const std::vector<LinhaCupom>& linhas() const { return linhas_; }
    // The text of a cell as the grid holds it.
    QString celula(int linha, int coluna) const;

private:
    std::vector<LinhaCupom> linhas_;
};

// The line's text without its markup.
QString semMarcacao(const QString& texto);

// Item line: item (4) code (6) description (26) unit (2) quantity (9) unit price (8) total (8).
QString linhaItem(int numeroItem, int codigoProduto, const QString& descricao, const QString& unidade,
                  Decimal quantidade, Decimal unitario, Decimal total);
QString linhaDesconto(Decimal valor);    // the discount of the line, shown negative
QString linhaAcrescimo(Decimal valor);
QString linhaCancelamento(int numeroItem, Decimal quantidade, Decimal unitario, Decimal total);

} // namespace valdoria::counter
