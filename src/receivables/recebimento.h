#pragma once

#include "contas.h"
#include "eletronico.h"
#include "gravacao.h"
#include "nfcerecebimento.h"
#include "recibo.h"
#include "regras.h"

#include <QStringList>
#include <functional>
#include <optional>

namespace valdoria {
class Prompts;
}

namespace valdoria::receivables {

// Prints a management report of the given lines; false when the operator gave up.
class ImpressoraRelatorio {
public:
    virtual ~ImpressoraRelatorio() = default;
    virtual bool imprimir(const QString& titulo, const QStringList& linhas) = 0;
};

// What the bank dialog gives: the account, the document and the history.
struct DadosBanco {
    QString codContaCorrente, documento, historico;
    QDate data;
};

// What the receivables screens work with, from whoever assembles them.
struct ServicosReceber {
    data::Database& servidor;
    Prompts& prompts;
    ImpressoraRelatorio& impressora;
    std::function<bool()> autorizarSupervisor;
    QString codCaixa;              // this checkout's cash register row, six digits
    QString empresa;               // the company name heading receipts
    bool reciboCompleto = true;    // IMPRIMIR_RECIBO_RECEBER 1
    CanaisReceber& canais;         // the electronic channels: card and PIX amounts are charged through them
    QDate hoje;
    std::function<void(const QString&)> mensagem;   // the sales screen's message line; empty text clears it
    // The NFC-e of what card and PIX received; none when this checkout issues no NFC-e.
    NFCeRecebimento* nfceRecebimento = nullptr;
};

// "Gravar" of the payment dialog: the checks, every question, then one server transaction.
class Recebimento {
public:
    // `pedirBanco`: the bank dialog, given the payment date and the history; nothing when cancelled.
    Recebimento(ServicosReceber& s, ConfiguracaoReceber cfg, ClienteReceber cliente, std::vector<LinhaConta> selecionadas,
                std::function<std::optional<DadosBanco>(const QDate&, const QString&)> pedirBanco);

    enum class Fim { Gravado, Voltar, Abandonado };
    enum class Campo { Nenhum, DescontoPct, DescontoValor, Dinheiro };
    struct Saida {
        Fim fim = Fim::Voltar;
        Campo campo = Campo::Nenhum;   // where the dialog goes back to
    };
    // `cobrado`: what the dialog's electronic charges received per means; `cobrancas`: those
    // charges, settled once the payment is written (none when nothing was charged).
    Saida gravar(const ValoresPagamento& v, const QDate& dataPagamento, const QDate& dataCaixa,
                 const std::array<Decimal, QuantidadeMeios>& cobrado = {}, CobrancasReceber* cobrancas = nullptr);

private:
    Saida voltar(Campo c) { return {Fim::Voltar, c}; }

    ServicosReceber& s_;
    ConfiguracaoReceber cfg_;
    ClienteReceber cliente_;
    std::vector<LinhaConta> selecionadas_;
    std::function<std::optional<DadosBanco>(const QDate&, const QString&)> pedirBanco_;
};

// Prints the receipt of a payment of `cliente` and offers its second copy. `d` brings the payment:
// its values and the receivables it paid; the rest (heading, customer, the receivables left open)
// is filled here.
void imprimirRecibo(ServicosReceber& s, const ConfiguracaoReceber& cfg, const ClienteReceber& cliente, DadosRecibo d);

// A receivable already paid with the last receipt row written for it.
struct ContaPaga {
    ContaReceber conta;
    RecebimentoAnterior recebimento;
};

// The payment part of the receipt printed again from what the receipt rows recorded: each
// receivable as it stood before that payment, the interest, discount and money taken then.
DadosRecibo reciboAnterior(const std::vector<ContaPaga>& pagas);

// The cash register of this checkout must be open to receive: empty when it is, the message otherwise.
QString conferirCaixa(ContasServidor& contas, const QString& codCaixa);

} // namespace valdoria::receivables
