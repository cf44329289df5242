#pragma once

#include "payments/cobrancatef.h"
#include "payments/nuvempos.h"

namespace valdoria::payments {

// The card kind a POS charge goes as, from the payment form's name: "credito", "debito", "vale",
// or empty when the name is none of them. Accents and case do not matter ("Cartão Crédito").
QString tipoCartaoPos(const QString& nomeForma);

// The issuing company as the POS receipt heads it.
struct EmitenteComprovante {
    QString fantasia, cnpj;
};
// One copy ("CLIENTE" or "ESTABELECIMENTO") of the receipt of a POS card payment.
QString textoComprovantePos(const CobrancaTEF& c, const QString& via, const EmitenteComprovante& emitente);

// The journal's channel of a PIX charge on the POS terminal. It is neither a card charge (no
// CUPOM_TEF row) nor a fintech PIX (no result file): each start-up pass leaves it to this class.
inline const QString CanalPosPix = QStringLiteral("POSPIX");

// A charge on the POS terminal, kept in step with the journal like a TEF charge. Card: the
// CUPOM_TEF row (TIPO_MAQUININHA "POS", STATUS "AGUARDANDO") and its journal row are committed
// before the document reaches the cloud; the paid document moves both in one transaction. PIX: the
// journal row (channel POSPIX) is committed first; the paid document becomes a CUPOM_NUMARIX row
// (TIPO_MAQUININHA "POS") in the same transaction that moves the journal row, once only. A charge
// is given up only after the paid collection was read once more, so that a payment is never lost.
class CobrancasPOS {
public:
    CobrancasPOS(data::Database& local, ClientePos& nuvem, EmitenteComprovante emitente,
                 std::function<QDateTime()> agora);

    struct Pedido {
        QString codCupom;
        int linha = 0;
        QString forma;       // the payment form's name
        Decimal valor;
        QString tipo;        // "debito", "credito", "vale" or "pix"
        int parcelas = 1;    // always 1 for "pix"
    };
    // Refused while another charge (of any channel) is pending. When the document could not be
    // created and could not be cleared either, the charge is returned all the same: it may exist,
    // so it stays pending until its answer or its cancel.
    Resultado<PagamentoDiario> iniciar(const Pedido& pedido);
    RespostaCobranca verificar(const PagamentoDiario& p);
    // Gives the charge up unless it was paid: Aprovada/Divergente when the payment came first,
    // Cancelada when the document is gone unpaid, Aguardando (with erro) when nothing is sure.
    RespostaCobranca cancelar(const PagamentoDiario& p);
    // Deletes a waiting charge of this checkout found in the cloud by its reference (the receipts
    // screen); a payment found first is recorded (for reversal when no coupon takes it).
    RespostaCobranca excluirPendente(const QString& referencia);
    // The references of this checkout's POS charges not yet settled (card rows AGUARDANDO, PIX
    // journal rows pending).
    std::vector<QString> referenciasAguardando();
    // At start-up: charges of coupons no longer open are given up (or taken as paid when they
    // were), their journal rows leave. Returns approved POS charges without a sale (a PIX found
    // paid here comes as a record with formaPgto "PIX" and the CUPOM_NUMARIX key).
    std::vector<CobrancaTEF> reconciliar(const QString& codCupomAberto);
    std::vector<CobrancaTEF> orfas(const QString& codCupomAberto);

    DiarioPagamentos& diario() { return diario_; }
    ClientePos& nuvem() { return nuvem_; }

private:
    RespostaCobranca aplicarPagamento(const PagamentoDiario& p, const ConsultaPos& c);
    RespostaCobranca aplicarPix(const PagamentoDiario& p, const ConsultaPos& c);
    QString referenciaLivre(const QDateTime& agora, QString& erro);
    std::optional<CobrancaTEF> lerLinha(int id, QString& erro);

    data::Database& db_;
    ClientePos& nuvem_;
    EmitenteComprovante emitente_;
    std::function<QDateTime()> agora_;
    DiarioPagamentos diario_;
};

// Following one POS charge, tick by tick. The limit counts the time gone by on the clock, not
// the ticks: a tick delayed by a slow answer still counts whole.
class AcompanhamentoPos {
public:
    static constexpr qint64 LimiteMs = 300 * 1000;

    AcompanhamentoPos(CobrancasPOS& cobrancas, PagamentoDiario pagamento, std::function<qint64()> relogioMs);

    const PagamentoDiario& pagamento() const { return p_; }
    bool limiteExcedido() const { return relogioMs_() - inicioMs_ >= LimiteMs; }
    void reiniciarPrazo() { inicioMs_ = relogioMs_(); }
    // One tick. Past the limit `continuar()` is asked: No gives the charge up (a payment found
    // then still counts). Otherwise the paid collection is read. Aguardando: keep polling.
    RespostaCobranca passo(const std::function<bool()>& continuar);

private:
    CobrancasPOS& cobrancas_;
    PagamentoDiario p_;
    std::function<qint64()> relogioMs_;
    qint64 inicioMs_ = 0;
};

} // namespace valdoria::payments
