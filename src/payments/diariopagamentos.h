#pragma once

#include "platform/decimal.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::payments {

namespace EstadoPagamento {
inline const QString Pendente = QStringLiteral("PENDENTE");
inline const QString Recebido = QStringLiteral("RECEBIDO");
// Answered with another amount than asked: not a payment of the sale, kept for reversal.
inline const QString Divergente = QStringLiteral("DIVERGENTE");
// The operator gave up waiting (PIX): kept so that a payment arriving late still finds its charge
// and is recorded without marking any row.
inline const QString Cancelado = QStringLiteral("CANCELADO");
} // namespace EstadoPagamento

// The journal key of charges that pay receivables instead of a coupon: this prefix followed by
// the customer's code. A sale's reconciliation leaves these rows alone.
inline const QString PrefixoRecebimento = QStringLiteral("RECEBT:");

// One electronic charge of the open coupon, as the journal keeps it.
struct PagamentoDiario {
    int id = 0;
    QString codCupom;
    int linha = 0;             // payment row of the closing panel, 1 to 3
    QString canal;             // "TEF", "PIX", "POS", "POSPIX" (a PIX on the POS terminal)
    QString referencia;        // the charge reference the payment program knows
    int idCobranca = 0;        // the request's row key (CUPOM_TEF.ID; CUPOM_NUMARIX.ID once a PIX is paid)
    QString forma;
    Decimal valor;
    QString estado;
    QDateTime dataHora;
};

// CUPOM_PAGAMENTO_TEMP: the write-ahead journal of the open coupon's electronic charges. A charge
// is written here in the same transaction as its request, before the payment program can see it;
// the sale's recording deletes the coupon's rows. It also holds the rule shared by every channel:
// one charge pending at a time.
class DiarioPagamentos {
public:
    explicit DiarioPagamentos(data::Database& local) : db_(local) {}

    // Inside the caller's transaction when there is one.
    bool registrar(PagamentoDiario& p);
    bool marcar(int id, const QString& estado);
    // The state together with the key of the recorded payment (CUPOM_NUMARIX.ID for PIX).
    bool marcar(int id, const QString& estado, int idCobranca);
    bool remover(int id);
    // The coupon's rows, in charge order.
    std::vector<PagamentoDiario> doCupom(const QString& codCupom);
    // The rows of coupons other than `codCupom` (coupons discarded or lost); every row when empty.
    std::vector<PagamentoDiario> deOutrosCupons(const QString& codCupom);
    // As deOutrosCupons, without the rows of receivables payments (see PrefixoRecebimento): those
    // outlive any coupon and are settled by the receivables payment.
    std::vector<PagamentoDiario> deOutrasVendas(const QString& codCupom);
    // The rows of every receivables payment, in charge order.
    std::vector<PagamentoDiario> deRecebimentos();
    // The charge pending on any channel, if one is; nothing also when the table cannot be read
    // (see ultimoErro).
    std::optional<PagamentoDiario> pendente();
    // False (with ultimoErro) when the journal cannot be read: no new charge may start then.
    bool livre();
    bool removerDoCupom(const QString& codCupom);
    // The sale's recording, inside its transaction: the coupon's received TEF and PIX charges get
    // the sale's number and series in CUPOM_TEF and CUPOM_NUMARIX, and the coupon's rows leave
    // the journal.
    bool vincularVenda(const QString& codCupom, const QString& numeroCupom, int serie);
    // The CUPOM_TEF keys of the coupon's received TEF charges, in charge order.
    std::vector<int> cobrancasRecebidas(const QString& codCupom);

    const QString& ultimoErro() const { return erro_; }

private:
    std::vector<PagamentoDiario> ler(const QString& onde, const QVariantList& parametros);

    data::Database& db_;
    QString erro_;
};

} // namespace valdoria::payments
