#pragma once

#include "backoffice/escritaservidor.h"
#include "backoffice/reservas.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDate>
#include <QString>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::presales {

class Conciliacao;

// One open pre-sale of the list.
struct PreVenda {
    QString codigo, orcamento;
    QDate data;
    QString cliente, vendedor;          // names
    QString codCliente, codVendedor;
    Decimal total, desconto, acrescimo;
};

// One line of a pre-sale with its product.
struct ItemPreVenda {
    QString codigo;                     // c000075.codigo
    QString produto, unidade, cst, codBarra, codGrade;
    QString codVendedor;                // the seller of the line
    Decimal aliquota;
    int codProduto = 0;
    Decimal qtde, unitario, total;
    Decimal desconto, acrescimo;        // of the whole line
};

// The unit amount that, times the quantity, gives back the line's amount at cents (the coupon
// keeps discounts and surcharges per unit).
Decimal valorUnitarioDaLinha(Decimal valorLinha, Decimal quantidade);

// The printed reference of a pre-sale: "PV" + its code zero-padded to 10.
QString referenciaPreVenda(const QString& codigo);

// The pre-sales of the back office as the counter sees them. Every statement binds its values.
class PreVendas {
public:
    PreVendas(data::Database& servidor, data::Database& local, backoffice::Reservas& reservas)
        : servidor_(servidor), local_(local), reservas_(reservas), escrita_(servidor) {}

    static inline const QString Tabela = QStringLiteral("C000074");

    // Open pre-sales (situation 1, not of type 9), by code.
    Resultado<std::vector<PreVenda>> listar();
    // Whether the customer (by code) has instalments due today or before.
    Resultado<bool> prestacoesVencidas(const QString& codCliente);
    Resultado<std::vector<ItemPreVenda>> itens(const QString& codigo);
    // Whether the pre-sale is still open (situation 1) on the server.
    Resultado<bool> emAberto(const QString& codigo);
    // The first line whose product this checkout does not have (nullptr when it has them all).
    const ItemPreVenda* itemSemProdutoLocal(const std::vector<ItemPreVenda>& itens);
    // The first item whose local product has no 8-digit NCM ("" when all have one).
    QString itemSemNcm(const std::vector<ItemPreVenda>& itens);
    // Cancels (situation 3) a pre-sale still open and claimed by nobody, in one server
    // transaction. The error tells why it was not cancelled.
    Resultado<bool> cancelar(const QString& codigo);
    // Records a reconciliation in one server transaction: the marked pre-sales claimed for this
    // checkout (one in service elsewhere stops it), cancelled (each must still be open), the new
    // pre-sale and its lines inserted, the claims released. The new pre-sale's code.
    Resultado<QString> conciliar(const Conciliacao& conciliacao);

    backoffice::Reservas& reservas() { return reservas_; }

private:
    data::Database& servidor_;
    data::Database& local_;
    backoffice::Reservas& reservas_;
    backoffice::EscritaServidor escrita_;
};

} // namespace valdoria::presales
