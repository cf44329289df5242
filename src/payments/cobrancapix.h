#pragma once

#include "payments/diariopagamentos.h"
#include "payments/pixfintech.h"
#include "platform/resultado.h"

#include <functional>

namespace valdoria::payments {

enum class SituacaoPix {
    Aguardando,    // no result file, or one that does not parse yet (or could not be recorded: erro)
    Recebido,      // paid the amount charged: the row is received
    Divergente,    // paid another amount: recorded in CUPOM_NUMARIX, the row is not received
    Recusado,      // the program answered "erro"
    Desconhecido,  // a status this program does not know: the file is kept, the charge waits
    Tardio,        // paid after the operator cancelled: recorded, no row received
    Orfao,         // paid, but no charge of this checkout waits for it: recorded for devolution
    Repetido,      // a result already recorded
};

struct RespostaPix {
    SituacaoPix situacao = SituacaoPix::Aguardando;
    QString mensagem;          // the program's text with "erro"
    PixRecebido pix;
    int idNumarix = 0;         // CUPOM_NUMARIX.ID of the recorded payment
    std::optional<PagamentoDiario> cobranca;   // the journal row the result was taken for
    QString erro;
};

// A PIX charge through the fintech program, kept in step with the journal of the open coupon:
// the journal row is committed before the program is started, a result is recorded in
// CUPOM_NUMARIX and moves the journal row in one transaction, and only then is the result file
// moved to the archive folder. A result is never deleted unread: one found before a new charge
// or at start-up is taken first.
class CobrancasPix {
public:
    struct Programa {
        // Starts the fintech program with its argument vector; the process id, or 0 on failure.
        std::function<qint64(const QString& programa, const QStringList& argumentos)> iniciar;
        // Whether that process still runs.
        std::function<bool(qint64 pid)> rodando;
    };

    CobrancasPix(data::Database& local, TrocaFintech troca, data::TConfigNumarixConta conta,
                 std::function<QDateTime()> agora, Programa programa = programaDoSistema());

    static Programa programaDoSistema();

    // A leftover result is taken first (see processarSobra); then a new charge for row `linha`,
    // refused while another charge of any channel is pending, while the previous fintech program
    // still runs, without the program, or when the journal row could not be committed.
    Resultado<PagamentoDiario> iniciar(const QString& codCupom, int linha, const QString& forma, Decimal valor,
                                       std::vector<RespostaPix>* sobras = nullptr);
    // One poll of the result file for the pending charge `p`.
    RespostaPix verificar(const PagamentoDiario& p);
    // The operator gives up: a result that came meanwhile is taken as verificar takes it;
    // otherwise the journal row stays as cancelled, so that a late payment finds its charge.
    RespostaPix cancelar(const PagamentoDiario& p);
    // A result file left in the exchange folder (start-up, before a charge, the PIX check):
    // taken for the pending or last cancelled PIX charge it belongs to, or recorded as an orphan.
    std::optional<RespostaPix> processarSobra();
    // The operator confirmed on the dashboard that row `linha` was paid.
    Resultado<PagamentoDiario> receberManual(const QString& codCupom, int linha, const QString& forma, Decimal valor);

    DiarioPagamentos& diario() { return diario_; }
    const TrocaFintech& troca() const { return troca_; }
    const data::TConfigNumarixConta& conta() const { return conta_; }

private:
    // Records the parsed result for `alvo` (nullopt: orphan), archives the file.
    RespostaPix registrar(const ResultadoPix& r, const QByteArray& bruto, std::optional<PagamentoDiario> alvo);
    std::optional<PagamentoDiario> cobrancaDoResultado(const ResultadoPix& r);
    bool arquivarResultado(const QByteArray& bruto);
    QString novaReferencia();

    data::Database& db_;
    TrocaFintech troca_;
    data::TConfigNumarixConta conta_;
    std::function<QDateTime()> agora_;
    Programa programa_;
    DiarioPagamentos diario_;
    qint64 pid_ = 0;
};

// The CUPOM_NUMARIX keys of the PIX received by the open coupon `codCupom`, in charge order.
struct PixDaVenda {
    int id = 0;
    Decimal valor;
    QString endToEnd, transacao, cnpj;
    PixRecebido pix;
    QString descricao;
};
std::vector<PixDaVenda> pixRecebidos(data::Database& local, const QString& codCupom);

// Text shown to the operator for a payment that belongs to no row (late or orphan).
QString textoPixSemLinha(const RespostaPix& r);

} // namespace valdoria::payments

namespace valdoria::payments {

// At start-up: a result the fintech program wrote while the checkout was down is recorded for
// its charge (or as an orphan). Returns the warning for the operator, empty when there is none.
QString reconciliarPixNaPartida(data::Database& local, const QString& pastaPrograma,
                                const data::TConfigNumarixConta& conta);

// CONFIG_NUMARIX: the gateway account, one row at most (CODIGO 1).
class ContaNumarix {
public:
    explicit ContaNumarix(data::Database& local) : db_(local) {}

    std::optional<data::TConfigNumarixConta> ler();
    bool gravar(const data::TConfigNumarixConta& conta);   // inserts or updates row 1
    bool excluir();
    const QString& ultimoErro() const { return erro_; }

private:
    data::Database& db_;
    QString erro_;
};

} // namespace valdoria::payments
