#pragma once

#include "payments/diariopagamentos.h"
#include "payments/programatef.h"
#include "platform/resultado.h"

#include <functional>

namespace valdoria::payments {

enum class SituacaoCobranca {
    Aguardando,   // no answer yet (or it could not be read: see erro)
    Aprovada,     // received for the amount asked
    Recusada,     // the TEF program answered ERRO; the row is now CANCELADO
    Divergente,   // approved for another amount: not a payment of the sale, kept for reversal
    Cancelada,    // the operator gave up and the TEF program had not answered
};

struct RespostaCobranca {
    SituacaoCobranca situacao = SituacaoCobranca::Aguardando;
    CobrancaTEF cobranca;   // the CUPOM_TEF row as last read
    QString erro;
};

// A card charge through the TEF program, from the request to its answer, with the journal kept
// in step: the CUPOM_TEF row and its journal row are committed together before the TEF program is
// started, every answer moves the journal row in the same transaction as the CUPOM_TEF change,
// and a cancel only ever replaces a charge still waiting.
class CobrancasTEF {
public:
    CobrancasTEF(data::Database& local, ProgramaTEF programa, std::function<QDateTime()> agora);

    // A new charge for row `linha` of the open coupon `codCupom`. Refused while another charge (of
    // any channel) is pending, without TEF.exe, or when the request could not be committed; in
    // those cases nothing is started.
    Resultado<PagamentoDiario> iniciar(const QString& codCupom, int linha, const QString& forma, Decimal valor);
    // The same for a payment of receivables: journaled under `chave` (PrefixoRecebimento + the
    // customer), the CUPOM_TEF row naming the receivables `contas` in CONTA_RECEBIMENTO and its
    // reference (DESCRICAO) starting with "Recebt. ".
    Resultado<PagamentoDiario> iniciarRecebimento(const QString& chave, int linha, const QString& forma, Decimal valor,
                                                  const QString& contas);
    // One poll of the charge's row.
    RespostaCobranca verificar(const PagamentoDiario& p);
    // Cancels the charge unless the TEF program answered first; an answer that arrived first is
    // taken as verificar takes it. An error leaves the charge pending (situacao Aguardando).
    RespostaCobranca cancelar(const PagamentoDiario& p);
    // Brings the journal in line with CUPOM_TEF: answers that came while the checkout was down
    // are taken, charges of coupons that no longer are open are cancelled where still possible,
    // and their rows leave the journal. Returns the approved charges that belong to no sale.
    std::vector<CobrancaTEF> reconciliar(const QString& codCupomAberto);
    // Approved TEF charges not linked to a sale nor received by the open coupon.
    std::vector<CobrancaTEF> orfas(const QString& codCupomAberto);

    DiarioPagamentos& diario() { return diario_; }
    const ProgramaTEF& programa() const { return programa_; }

    // "YYYYMMDDHHNNSS" followed by 0..999.
    static QString novaReferencia(const QDateTime& quando);

private:
    Resultado<PagamentoDiario> iniciarCom(const QString& codCupom, int linha, const QString& forma, Decimal valor,
                                          const QString& contaRecebimento, const QString& prefixoReferencia);
    std::optional<CobrancaTEF> lerLinha(int id, QString& erro);
    bool referenciaUsada(const QString& ref, QString& erro);

    data::Database& db_;
    ProgramaTEF programa_;
    std::function<QDateTime()> agora_;
    DiarioPagamentos diario_;
};

// At start-up, before the TEF program is launched: the journal reconciled for the coupon left open
// (CUPOM_TEMP), if any. Returns the approved charges that belong to no sale.
std::vector<CobrancaTEF> reconciliarNaPartida(data::Database& local, const QString& pastaPrograma);
// The approved TEF charges received by the open coupon `codCupom`, in charge order.
std::vector<CobrancaTEF> cobrancasRecebidas(data::Database& local, const QString& codCupom);
// The warning that lists approved charges without a sale; empty when there are none.
QString textoCobrancasSemVenda(const std::vector<CobrancaTEF>& orfas);

// Card receipts of the approved charges, with the print options of the terminal.
struct OpcoesComprovanteTEF {
    bool apenasCliente = false;        // IMPRIME_APENAS_VIA_CLIENTE_TEF
    bool apenasEstabelecimento = false;   // IMPRIME_APENAS_VIA_ESTAB_TEF
    bool perguntar = false;            // PERGUNTA_IMPRESSAO_COMPROV_TEF
};

// The copies to print for one charge, in order, after the questions (when asked).
// `perguntar(texto)` answers the question; `imprimir(texto)` returns an error text or empty.
struct ViasComprovante {
    QString cliente, estabelecimento;
};
void imprimirComprovantesTEF(const std::vector<ViasComprovante>& vias, const OpcoesComprovanteTEF& opcoes,
                             const std::function<bool(const QString& pergunta)>& perguntar,
                             const std::function<QString(const QString& texto)>& imprimir,
                             const std::function<void(const QString& erro)>& avisar);

} // namespace valdoria::payments
