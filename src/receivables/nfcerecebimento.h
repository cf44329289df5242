#pragma once

// The NFC-e of what a receivables payment received electronically (card and PIX): one item
// "Pagamento de Crediário" of the amount received, paid by those means, issued by the checkout's
// NFC-e issuer once the payment is written on the server. A document that cannot be issued never
// undoes the payment.

#include "fiscal/nfce/emitenfce.h"
#include "regras.h"

#include <QStringList>
#include <array>
#include <functional>
#include <vector>

namespace valdoria {
class Prompts;
namespace data { class Database; }
}

namespace valdoria::receivables {

// What the dialog's electronic charges received, with the charges' own records (acquirer, brand,
// authorisation; PIX end-to-end id).
struct RecebimentoEletronico {
    std::array<Decimal, QuantidadeMeios> cobrado{};
    std::vector<fiscal::nfce::TransacaoCartao> cartoes;
    std::vector<fiscal::nfce::TransacaoPix> pix;

    Decimal total() const;
};

// The received charges of the payment journaled under `chave` (CUPOM_TEF and CUPOM_NUMARIX
// rows). Read before the payment is written: the write takes them out of the journal.
RecebimentoEletronico lerRecebimentoEletronico(data::Database& local, const QString& chave,
                                               const std::array<Decimal, QuantidadeMeios>& cobrado);

inline const QString DescricaoItemRecebimento = QStringLiteral("Pagamento de Crediário");
inline const QString CfopRecebimento = QStringLiteral("5949");

// The sale of the receipt: `base` brings the company and the terminal's NFC-e settings.
fiscal::nfce::Venda vendaRecebimento(const fiscal::nfce::Venda& base, const RecebimentoEletronico& r);

class NFCeRecebimento {
public:
    struct Colaboradores {
        Prompts& prompts;
        // The checkout's issuer with its contingency state: the document issued, or the reason
        // nothing was issued.
        std::function<Resultado<fiscal::nfce::NFCeEmitida>(fiscal::nfce::PedidoNFCe&)> emitir;
        // The company and NFC-e settings of this checkout.
        std::function<fiscal::nfce::Venda()> vendaBase;
        // The receipt printer: an error text, or empty.
        std::function<QString(const QString& texto)> imprimir;
        // The sales screen's message line; empty text clears it.
        std::function<void(const QString&)> mensagem;
    };

    explicit NFCeRecebimento(Colaboradores c) : c_(std::move(c)) {}

    // Issues the receipt's NFC-e of `r` for the customer `codigoCliente` and the receivables
    // `contas`; true when a document was issued. Nothing is issued when nothing was received
    // electronically.
    bool emitir(const RecebimentoEletronico& r, int codigoCliente, const QStringList& contas);

private:
    void avisar(const QString& texto);
    Colaboradores c_;
};

// The DANFE lines of a receipt's NFC-e, for the receipt printer.
QString textoDanfeRecebimento(const fiscal::nfce::NFCeEmitida& e, const fiscal::nfce::Venda& venda);

} // namespace valdoria::receivables
