#pragma once

// The day's stored coupons (CUPOM): the lists the sales screen opens, the cancellation of a listed
// coupon, the coupons the back office has not taken and the sales still without a fiscal document.

#include "data/configuracao.h"
#include "fiscal/nfce/emitenfce.h"
#include "platform/decimal.h"
#include "platform/resultado.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <functional>
#include <vector>

namespace valdoria {
class Prompts;
namespace data { class Database; }
}

namespace valdoria::fiscal::cupons {

// One row of "Cupons Fiscais", "Cupons Travados" or "Vendas pendentes de envio".
struct CupomListado {
    QString codigo;
    QString numero;
    QDate data;
    QTime hora;
    QString consumidor;
    QString motorista;
    Decimal valorTotal;
    bool cancelado = false;
    QString ecf;               // the document kind ("NFCE")
    QString numeroFiscal;
    int fiscal = 0;            // 0: no fiscal document yet
    int ex = 0;                // back-office synchronisation state
};

class ListaCupons {
public:
    explicit ListaCupons(data::Database& local) : local_(local) {}

    // "Cupons Fiscais": the coupons of a day of this document kind (and SAT), by date and time.
    Resultado<std::vector<CupomListado>> doDia(const QDate& dia, const QString& ecf) const;
    // "Cupons Travados": coupons the back office could not take (EX = 3).
    Resultado<std::vector<CupomListado>> travados() const;
    // Whether any such coupon exists; asked every few seconds by the sales screen.
    bool existemTravados() const;
    // "Vendas pendentes de envio": valid sales of the period still without a fiscal document.
    Resultado<std::vector<CupomListado>> pendentes(const QDate& inicio, const QDate& fim) const;

private:
    data::Database& local_;
};

inline const QString TituloSelecione = QStringLiteral("Por favor, selecione um cupom!");

// F4 of the coupon lists: the coupon of the selected row, with its fiscal document.
class CancelamentoCupomListado {
public:
    struct Colaboradores {
        data::Database& local;
        Prompts& prompts;
        // Cancels the NFC-e of a coupon code: "CANCELADO" or "NAO CANCELADO".
        std::function<QString(const QString& codigoCupom)> cancelarDocumentoFiscal;
        // The cancellation password; true when it was given and accepted.
        std::function<bool()> autorizar;
        // A coupon is being sold at the counter right now.
        std::function<bool()> cupomAberto;
        std::function<QDate()> hoje = [] { return QDate::currentDate(); };
    };

    explicit CancelamentoCupomListado(Colaboradores c);

    // True when the coupon ended cancelled by this call.
    bool cancelar(const CupomListado* selecionado);

private:
    Colaboradores c_;
};

// The NFC-e request of a stored sale: items, payments by form and consumer as they were
// recorded, so that issuing it later does not depend on what the sales screen shows now.
struct OrigemPedido {
    data::TEmpresa empresa;
    nfce::ParametrosNFCe parametros;
    data::FormasPagamento formas;
    bool postoCombustivel = false;
    QString cnpjCredenciadora;
    bool online = false;
};
Resultado<nfce::PedidoNFCe> pedidoDoCupom(data::Database& local, const QString& codigoCupom, const OrigemPedido& origem);

// "Vendas pendentes de envio": each sale issued through the issuer of the sales screen.
class EnvioPendentes {
public:
    struct Colaboradores {
        data::Database& local;
        Prompts& prompts;
        // Emite_NFCe on a prepared request; true when a document was issued and recorded.
        std::function<bool(nfce::PedidoNFCe&)> emitir;
        std::function<OrigemPedido()> origem;
        // The pause between two sales (750 ms on screen).
        std::function<void(int ms)> aguardar;
    };
    explicit EnvioPendentes(Colaboradores c) : c_(std::move(c)) {}

    // ENVIAR: one sale, with the result said to the operator.
    bool enviar(const CupomListado& cupom);
    // ENVIAR TODAS: every listed sale, without messages; how many were issued.
    int enviarTodas(const std::vector<CupomListado>& cupons);

private:
    bool emitir(const CupomListado& cupom);
    Colaboradores c_;
};

} // namespace valdoria::fiscal::cupons
