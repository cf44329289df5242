#pragma once

#include "platform/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace valdoria::receivables {

// The receivable settings of the back office (c000001), read when the list opens.
struct ConfiguracaoReceber {
    int carencia = 0;                 // grace days
    bool jurosDinheiro = false;       // the daily interest is a money amount, not a percentage
    Decimal valorJuros;               // the daily interest: money when jurosDinheiro, else percent
    Decimal multa;                    // late fine, percent
    bool descontoPermitir = false;
    Decimal descontoPercent;          // largest discount without a supervisor, percent
    QString planoRecebto;             // chart-of-accounts entry of the cash-book rows
};

// One row of c000049 as this checkout reads it.
struct ContaReceber {
    QString codigo, documento, codCliente, codVenda, nossoNumero, numeroCupom, tipo, codCedente;
    QDateTime dataEmissao, dataVencimento, dataPagamento;   // dataPagamento null: never paid
    Decimal valorOriginal, valorPago, valorAtual, valorJuros, valorDesconto;
    int situacao = 1;                                        // 1 open, 2 paid
};

// What the list shows of a receivable on a given day.
struct Calculo {
    int situacao2 = 1;   // 1 a vencer, 2 paga, 3 vencida, 4 vencendo hoje, 5 crédito do cliente
    int dias = 0;
    Decimal multa, juros;   // juros: the fine plus the interest, what the row owes beyond its value
    Decimal restante;       // what pays the row today
};

// Days late count whole calendar days (a timestamp's time of day never takes a day away); fine and
// interest are each rounded to cents, halves up. The fine is part of what is due whenever it is
// charged, so the list's amount to pay and the payment's total are the same sum.
Calculo calcular(const ContaReceber& conta, const ConfiguracaoReceber& cfg, const QDate& hoje);

// A row of the working copy: the receivable, what it shows today and its selection mark.
struct LinhaConta {
    ContaReceber conta;
    Calculo calculo;
    bool marcada = false;
};

// Running totals of the marked rows.
struct TotaisSelecao {
    Decimal restante;    // amount to pay
    int quantidade = 0;
    Decimal atual;       // current values
    Decimal juros;
    Decimal credito;     // negated negative current values

    bool operator==(const TotaisSelecao&) const = default;
};

// Toggles the mark of `linha`; only open receivables count in the totals.
void alternarMarca(LinhaConta& linha, TotaisSelecao& totais);
// Marks every open row (a paid row is not paid again) and recomputes the totals from them.
TotaisSelecao liquidar(std::vector<LinhaConta>& linhas);
TotaisSelecao totaisDe(const std::vector<LinhaConta>& linhas);

// Totals of the list under the grid.
struct TotaisLista {
    Decimal juros, credito, total, original, pago;
    Decimal subtotal() const { return original - pago; }
};
TotaisLista totaisLista(const std::vector<LinhaConta>& linhas);

// ---- The payment dialog -------------------------------------------------------------------------

enum Meio { Dinheiro, ChequeAV, ChequeAP, CartaoCred, CartaoDeb, Boleto, Pix, Vale, QuantidadeMeios };

// The dialog's values and the arithmetic run when a field is left.
struct ValoresPagamento {
    Decimal liquido;              // net: selected current values
    Decimal jurosSelecionado;     // selected interest
    Decimal jurosAbertura;        // interest when the dialog opened
    Decimal descontoPct, descontoValor, juros, total;
    int diasAMais = 0;
    Decimal proporcaoJuros, jurosDispensado;
    std::array<Decimal, QuantidadeMeios> meios{};
    bool banco = false;

    static ValoresPagamento abrir(Decimal liquido, Decimal juros, Decimal total);

    void aoSairDescontoPct();
    void aoSairDescontoValor();
    void aoSairJuros(Decimal jurosAoEntrar);
    void aoSairDiasAMais(const ConfiguracaoReceber& cfg);

    Decimal soma() const;
    // In bank mode the whole total goes to the bank account.
    Decimal pago() const { return banco ? total : soma(); }
    Decimal restante() const { return banco ? Decimal() : total - soma(); }

private:
    void totalizar() { total = liquido - descontoValor + juros; }
};

// `total` split over `pesos` at cents, halves up, the residue on the last row; with no weight at
// all everything goes to the last row.
std::vector<Decimal> repartir(Decimal total, const std::vector<Decimal>& pesos);

// ---- The plan of one payment --------------------------------------------------------------------

// The operator's answers, all asked before anything is written.
struct Respostas {
    bool creditoNaDiferenca = false;   // overpaid: the difference stays as the customer's credit
    bool gerarRestante = false;        // underpaid: the selected rows close and one new row keeps the rest
};

struct AtualizacaoConta {
    QString codigo;
    Decimal atualLido, pagoLido;       // the values read: the update applies only while they hold
    Decimal novoAtual, novoPago;
    int novaSituacao = 1;
    bool gravarDataPagamento = false;
};

struct Recibo {
    QString codConta;                  // first 9 characters of the receivable's code
    Decimal parcela, juros, desconto, pago, troco, credito;
    std::array<Decimal, QuantidadeMeios> meios{};
};

struct LancamentoLivro {
    int movimento = 0;
    Decimal valor, entrada, saida;
    QString historico;
};

struct PlanoPagamento {
    std::vector<AtualizacaoConta> atualizacoes;
    std::vector<Recibo> recibos;
    std::vector<LancamentoLivro> livro;
    Decimal troco, credito, restanteNovo;   // restanteNovo: the amount of the new remainder row (0: none)
    Decimal jurosCobrados, descontoDado;
};

// Builds every write of a payment from the receivables as read from the server (in due-date
// order, with what each shows today), the dialog's values and the answers. Pure: nothing is
// written here.
PlanoPagamento planejar(const std::vector<LinhaConta>& contas, const ValoresPagamento& v, const Respostas& r,
                        const QString& nomeCliente);

// "Recebto. " + name (20) + " - Docto: " + document; several receivables carry no document part.
QString historico(const QString& prefixo, const QString& nome, const std::optional<QString>& documento);

} // namespace valdoria::receivables
