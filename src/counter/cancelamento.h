#pragma once

#include "counter/sessaovenda.h"
#include "fiscal/codigos.h"

#include <QString>
#include <functional>
#include <optional>

namespace valdoria::counter {

// What looking an item number up in the coupon grid found.
struct BuscaItem {
    enum class Resultado { NaoEncontrado, JaCancelado, Encontrado };
    Resultado resultado = Resultado::NaoEncontrado;
    int linha = -1;          // the item's grid row
    QString numero;          // three digits
    QString confirmacao;     // "Cancelar: ..." line for the operator
};

// Work of other parts of the program that a cancellation triggers. Each may stay empty.
struct GanchosCancelamento {
    // The fuelling timer stops while a fuelling row is written back, and runs again after.
    std::function<void(bool pausar)> pausarAbastecimento;
    // A cancelled service-order sale: the order is marked cancelled on the server.
    std::function<void()> cancelarOrdemServico;
    // Fuel station: the fuel panel comes back after an open coupon was cancelled.
    std::function<void()> mostrarPainelAbastecimento;
    // The main window frees what the sale kept in memory.
    std::function<void()> liberarMemoria;
    // Cancels the fiscal document of a coupon code: "CANCELADO" or "NAO CANCELADO".
    std::function<QString(const QString& codigoCupom)> cancelarDocumentoFiscal;
};

// Taking back one item of the open coupon, giving up the open coupon, and cancelling the last
// coupon of the day. Cancelled coupons are kept in the final tables under codes ending in
// "CANC" + a counter, so a number can be cancelled more than once over time without clashes.
class CancelamentoVenda {
public:
    explicit CancelamentoVenda(SessaoVenda& sessao, GanchosCancelamento ganchos = {});

    GanchosCancelamento& ganchos() { return ganchos_; }

    // F5: false when the panel must not open (no coupon, or no item left: the operator is told).
    bool abrirCancelaItem();
    // Enter in the item number editor.
    BuscaItem localizarItem(const QString& numeroDigitado);
    // Cancels one item once the password was accepted. False when the fiscal layer refused.
    bool Cancela_Item(const QString& numero);

    // F4: true when the password panel is to open (with no open coupon the latest coupon number
    // is read first; an error text from the device is shown and nothing opens).
    bool prepararCancelarCupom();
    // The password panel's action for "Cancelar Cupom".
    void cancelarCupomAutorizado();
    void Cancela_cupom_aberto();
    bool confirmarCobrancasAprovadas();
    // Without a code: the latest coupon of today. With one: that coupon (record-then-cancel).
    void Cancela_cupom_fechado(const QString& codigoCupom = {});
    // Releases the claim on the back-office document the open coupon was selling.
    void liberarOrigem();
    // Asks the device for its grand total until it answers or the operator gives up.
    void verificarGrandeTotal();

    // First free "<code>CANC<n>" in the column of the table.
    QString codigoCancelado(const QString& codigo, const QString& tabela);

private:
    struct NFCeDoCupom {
        QString codigo;   // NFCE.CODIGO
        QString numero;
    };
    struct CupomGravado {
        QString codigo;                   // CUPOM.CODIGO of the record
        std::optional<NFCeDoCupom> nfce;  // the document issued for the coupon, if any
    };
    std::optional<NFCeDoCupom> nfceDoCupomAberto();
    std::optional<CupomGravado> gravarCancelado(bool cancelado);
    void cancelarNFCeEmitida(const CupomGravado& g);
    bool fecharAbastecimentos(QString* erro);
    fiscal::OrigemCodigo origem() const;

    SessaoVenda& sessao_;
    GanchosCancelamento ganchos_;
};

} // namespace valdoria::counter
