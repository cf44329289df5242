#pragma once

#include "payments/cobrancapix.h"
#include "payments/cobrancapos.h"
#include "payments/cobrancatef.h"
#include "regras.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace valdoria::receivables {

// The electronic channels of this checkout as the payment of receivables uses them.
struct CanaisReceber {
    data::Database& local;             // CUPOM_TEF, CUPOM_NUMARIX and the charges' journal
    QString pastaPrograma;             // where TEF.exe and the fintech program live
    bool tef = false;                  // TEF_PAYGO
    bool pos = false;                  // POS_PAGBANK
    payments::ClientePos* nuvemPos = nullptr;   // the POS cloud's client; none when it could not be set up
    bool pix = false;                  // the PIX gateway is configured
    data::TConfigNumarixConta contaPix;
    payments::EmitenteComprovante emitente;
    // A payment receipt's text on the receipt printer: an error text, or empty.
    std::function<QString(const QString& texto)> imprimir;
    std::function<QDateTime()> agora;

    bool cartao() const { return tef || pos; }
    bool pixLigado() const { return pix || pos; }
};

// The means charged on a card terminal or as PIX, with what their charges are recorded as.
bool meioCartao(int meio);
bool meioEletronico(int meio);
// The journal's channels whose charge is a PIX, recorded in CUPOM_NUMARIX (the gateway's and the
// POS terminal's); the others are card charges in CUPOM_TEF.
bool canalPix(const QString& canal);
QString formaDoMeio(int meio);       // "CREDITO", "DEBITO", "VALE", "PIX"
QString tipoPosDoMeio(int meio);     // "credito", "debito", "vale"
// The receivables' codes as CONTA_RECEBIMENTO keeps them.
QString contasRecebimento(const QStringList& codigos);

// The electronic charges of one customer's receivables payment. They are journaled like a sale's
// charges, under PrefixoRecebimento + the customer's code instead of a coupon, so that the journal's
// rule (one charge at a time, whatever the channel) holds across sales and receivables, and a
// charge received but not yet written on the server survives a crash or a failed write: it comes
// back the next time this customer's receivables are paid.
class CobrancasReceber {
public:
    CobrancasReceber(CanaisReceber& canais, const QString& codCliente);

    const QString& chave() const { return chave_; }
    CanaisReceber& canais() { return canais_; }
    payments::DiarioPagamentos& diario() { return diario_; }
    payments::CobrancasTEF& tef() { return tef_; }
    payments::CobrancasPOS* pos() { return pos_.get(); }
    payments::CobrancasPix& pix() { return pix_; }

    // A card charge on the TEF program for means `meio`; its CUPOM_TEF row names `codigos`.
    Resultado<payments::PagamentoDiario> iniciarTef(int meio, Decimal valor, const QStringList& codigos);
    // The same on the POS terminal; `parcelas` for a credit charge.
    Resultado<payments::PagamentoDiario> iniciarPos(int meio, Decimal valor, const QStringList& codigos, int parcelas);
    Resultado<payments::PagamentoDiario> iniciarPix(int meio, Decimal valor, std::vector<payments::RespostaPix>* sobras);
    // A PIX on the POS terminal; its CUPOM_NUMARIX row is written when the terminal says it was paid.
    Resultado<payments::PagamentoDiario> iniciarPixPos(int meio, Decimal valor);
    // The received PIX of this customer's charge `idNumarix`, as its receipt prints it.
    std::optional<payments::PixRecebido> pixRecebido(int idNumarix);
    // A received PIX names the receivables in its CUPOM_NUMARIX row.
    bool vincularPix(int idNumarix, const QStringList& codigos);

    // The customer's charges left received or pending (after a restart or a failed write).
    std::vector<payments::PagamentoDiario> abertas();
    // The payment was written on the server: the received charges name the receivables paid and
    // this customer's rows leave the journal, in one local transaction.
    bool concluir(const QStringList& codigos);
    const QString& ultimoErro() const { return erro_; }

private:
    CanaisReceber& canais_;
    QString chave_;
    payments::DiarioPagamentos diario_;
    payments::CobrancasTEF tef_;
    std::unique_ptr<payments::CobrancasPOS> pos_;
    payments::CobrancasPix pix_;
    QString erro_;
};

// At start-up: receivables charges left waiting are settled (an answer that came is taken, a
// charge still waiting is cancelled where possible), so that they hold no new charge back. The
// received ones stay in the journal for the customer's next payment. Returns the warning listing
// them, empty when there are none.
QString reconciliarRecebimentosNaPartida(CanaisReceber& canais);

} // namespace valdoria::receivables
