/*
 * Holds the arithmetic of receivables: each row's fine and interest as of a day, the totals of a
 * selection as rows are marked, and the payment dialog's field recalculations. It also holds
 * planejar, which turns the re-read rows, the dialog's values and the operator's answers into the
 * receipt rows, row updates and ledger entries of one payment. Cent rounding goes through
 * percentual and repartir, and repartir hands the residue to the last share so each split adds
 * back to its total.
 */
#include "regras.h"

#include <algorithm>

namespace valdoria::receivables {

namespace {

const Decimal Cem = Decimal::fromInt(100);

// base × percent / 100 at cents, halves up, from the exact product (no rounding on the way).
Decimal percentual(Decimal base, Decimal pct)
{
    const std::int64_t p = (base * pct).raw();   // six decimals: value × 10^6
    // value / 100 in cents is the product's value in reais: raw / 10^6, rounded half up.
    const std::int64_t q = p / Decimal::One;
    const std::int64_t resto = p % Decimal::One;
    std::int64_t centavos = q;
    if (resto * 2 >= Decimal::One)
        ++centavos;
    else if (resto * 2 <= -Decimal::One)
        --centavos;
    return Decimal::fromRaw(centavos * (Decimal::One / 100));
}

// A zero divisor gives zero instead of dividing.
Decimal dividir(Decimal a, Decimal b)
{
    return b.isZero() ? Decimal() : a / b;
}

// Row balances under two cents either way are written as zero.
const Decimal QuaseZero = *Decimal::parse(QStringLiteral("0.02"));

} // namespace

// situacao2 grades the row: 2 closed, 5 open with nothing owed, 4 due today, 3 overdue, 1 not yet
// due. Only open rows worth more than zero get a fine and interest.
Calculo calcular(const ContaReceber& conta, const ConfiguracaoReceber& cfg, const QDate& hoje)
{
    Calculo c;
    const Decimal v = conta.valorAtual;
    const QDate vencimento = conta.dataVencimento.date();
    if (conta.situacao == 2)
        c.situacao2 = 2;
    else if (conta.situacao == 1 && !(v > Decimal()))
        c.situacao2 = 5;
    else if (vencimento == hoje)
        c.situacao2 = 4;
    else if (vencimento < hoje)
        c.situacao2 = 3;
    else
        c.situacao2 = 1;

    c.restante = v;
    if (conta.situacao != 1 || !(v > Decimal()))
        return c;

    // Days are counted between calendar dates: a due date or a payment stamped with a time of
    // day is late by the same days as one stamped at midnight.
    QDate referencia = vencimento;
    Decimal multa;
    // A row with a payment date counts from the later of its due date and that payment, and never
    // takes the fine again. A row without one counts from its due date and takes the fine when one
    // is set.
    if (!conta.dataPagamento.isNull() && conta.dataPagamento.isValid()) {
        referencia = std::max(vencimento, conta.dataPagamento.date());
    } else if (cfg.multa > Decimal()) {
        multa = percentual(v, cfg.multa);
    }
    const int d = int(referencia.daysTo(hoje));
    c.dias = d;
    // Unpaid rows wait out the grace days, while rows already paid on run from the first day; the
    // fine is charged only when interest runs. Example: 200.00 ten days late, fine 2, rate 0.33
    // percent, grace 5 gives fine 4.00, interest 6.60, juros 10.60 and restante 210.60.
    const bool correJuros = conta.valorPago.isZero() ? d > cfg.carencia : d >= 1;
    if (!correJuros)
        return c;
    Decimal juros;
    if (!cfg.valorJuros.isZero())
        juros = cfg.jurosDinheiro ? (Decimal::fromInt(d) * cfg.valorJuros).roundHalfUp(2)
                                  : percentual(v * Decimal::fromInt(d), cfg.valorJuros);
    c.multa = multa;
    c.juros = multa + juros;
    c.restante = v + c.juros;
    return c;
}

// Flips the mark and adds or removes the row's share, so the totals must already match the other
// marks; rows that are not open flip without touching them. Credits are summed as positive
// amounts.
void alternarMarca(LinhaConta& linha, TotaisSelecao& t)
{
    linha.marcada = !linha.marcada;
    if (linha.conta.situacao != 1)
        return;
    const Decimal v = linha.conta.valorAtual;
    if (linha.marcada) {
        t.restante += linha.calculo.restante;
        t.quantidade += 1;
        t.atual += v;
        t.juros += linha.calculo.juros;
        if (v.isNegative())
            t.credito -= v;
    } else {
        t.restante -= linha.calculo.restante;
        t.quantidade -= 1;
        t.atual -= v;
        t.juros -= linha.calculo.juros;
        if (v.isNegative())
            t.credito += v;
    }
}

// Rebuilds the totals from nothing by marking an unmarked copy of each marked open row, so the
// sums match marking rows one by one.
TotaisSelecao totaisDe(const std::vector<LinhaConta>& linhas)
{
    TotaisSelecao t;
    for (const LinhaConta& l : linhas) {
        if (!l.marcada || l.conta.situacao != 1)
            continue;
        LinhaConta copia = l;
        copia.marcada = false;
        alternarMarca(copia, t);
    }
    return t;
}

TotaisSelecao liquidar(std::vector<LinhaConta>& linhas)
{
    for (LinhaConta& l : linhas)
        l.marcada = l.conta.situacao == 1;
    return totaisDe(linhas);
}

TotaisLista totaisLista(const std::vector<LinhaConta>& linhas)
{
    TotaisLista t;
    for (const LinhaConta& l : linhas) {
        t.juros += l.calculo.juros;
        if (l.conta.valorAtual.isNegative())
            t.credito -= l.conta.valorAtual;
        t.total += l.calculo.restante;
        t.original += l.conta.valorOriginal;
        t.pago += l.conta.valorPago;
    }
    return t;
}

// Opening, selected and editable interest all start equal; the field handlers measure later
// changes against the first two.
ValoresPagamento ValoresPagamento::abrir(Decimal liquido, Decimal juros, Decimal total)
{
    ValoresPagamento v;
    v.liquido = liquido;
    v.jurosSelecionado = v.jurosAbertura = v.juros = juros;
    v.total = total;
    return v;
}

// A zero percent leaves the typed value alone. Example: 4 percent of 250.00 gives 10.00.
void ValoresPagamento::aoSairDescontoPct()
{
    if (!descontoPct.isZero())
        descontoValor = percentual(liquido, descontoPct);
    totalizar();
}

// The percent is not rounded, so 10.00 on 250.00 gives 4; a zero base leaves the percent as it
// was.
void ValoresPagamento::aoSairDescontoValor()
{
    if (!liquido.isZero())
        descontoPct = dividir(descontoValor * Cem, liquido);
    totalizar();
}

// Leaving the field unchanged skips the recalculation. Otherwise the extra over the selection
// becomes a share of liquido, and the cut from the opening value becomes the waived amount,
// negative when the interest was raised.
void ValoresPagamento::aoSairJuros(Decimal jurosAoEntrar)
{
    if (juros == jurosAoEntrar)
        return;
    proporcaoJuros = dividir(juros - jurosSelecionado, liquido);
    jurosDispensado = jurosAbertura - juros;
    totalizar();
}

void ValoresPagamento::aoSairDiasAMais(const ConfiguracaoReceber& cfg)
{
    juros = jurosSelecionado;
    proporcaoJuros = Decimal();
    if (diasAMais != 0 && !cfg.valorJuros.isZero()) {
        const Decimal dias = Decimal::fromInt(diasAMais);
        // In money mode a day costs the money value, whatever the amount.
        const Decimal extra = cfg.jurosDinheiro ? (dias * cfg.valorJuros).roundHalfUp(2)
                                                : percentual(liquido * dias, cfg.valorJuros);
        proporcaoJuros = dividir(extra, liquido);
        juros = jurosSelecionado + extra;
    }
    totalizar();
}

Decimal ValoresPagamento::soma() const
{
    Decimal s;
    for (const Decimal& m : meios)
        s += m;
    return s;
}

// Every share but the last is rounded half up to cents, and the last takes what is left, so the
// shares add to the total exactly. Example: 10.00 over weights 1, 1, 1 gives 3.33, 3.33, 3.34;
// weights summing to zero put the whole total on the last.
std::vector<Decimal> repartir(Decimal total, const std::vector<Decimal>& pesos)
{
    std::vector<Decimal> partes(pesos.size());
    if (pesos.empty())
        return partes;
    Decimal soma;
    for (const Decimal& p : pesos)
        soma += p;
    Decimal dado;
    if (!soma.isZero())
        for (std::size_t i = 0; i + 1 < pesos.size(); ++i) {
            partes[i] = dividir(total * pesos[i], soma).roundHalfUp(2);
            dado += partes[i];
        }
    partes.back() = total - dado;
    return partes;
}

QString historico(const QString& prefixo, const QString& nome, const std::optional<QString>& documento)
{
    QString h = prefixo + nome.left(20);
    if (documento)
        h += QStringLiteral(" - Docto: ") + *documento;
    return h;
}

namespace {

// One ledger movement per means, in the index order of meios.
const int Movimentos[QuantidadeMeios] = {9, 10, 11, 12, 43, 15, 45, 47};

// The means of the money applied: the change comes out of the cash first, then out of the other
// means in their order.
std::array<Decimal, QuantidadeMeios> semTroco(std::array<Decimal, QuantidadeMeios> meios, Decimal troco)
{
    // Example: cash 50.00, card 30.00 and change 60.00 leave cash at 0.00 and card at 20.00.
    for (Decimal& m : meios) {
        if (!(troco > Decimal()))
            break;
        const Decimal tira = std::min(m, troco);
        if (tira > Decimal()) {
            m -= tira;
            troco -= tira;
        }
    }
    return meios;
}

} // namespace

PlanoPagamento planejar(const std::vector<LinhaConta>& contas, const ValoresPagamento& v, const Respostas& r,
                        const QString& nomeCliente)
{
    PlanoPagamento plano;
    std::vector<std::size_t> positivas, creditos;
    Decimal credito;
    // Rows at zero or below are credits and pool into credito; with no positive row the plan stays
    // empty.
    for (std::size_t i = 0; i < contas.size(); ++i) {
        if (contas[i].conta.valorAtual > Decimal()) {
            positivas.push_back(i);
        } else {
            creditos.push_back(i);
            credito -= contas[i].conta.valorAtual;
        }
    }
    if (positivas.empty())
        return plano;

    const Decimal pago = v.pago();
    const Decimal restante = v.restante();
    if (restante.isNegative()) {
        if (r.creditoNaDiferenca)
            plano.credito = -restante;
        else
            plano.troco = -restante;
    }
    const bool modoRestante = r.gerarRestante && restante > Decimal();
    // aplicado is the money that stays: the paid total less the change.
    const Decimal aplicado = pago - plano.troco;

    // Interest and discount of the dialog, row by row: the interest after each row's own interest
    // (its value when it had none), the discount after the rows' values.
    std::vector<Decimal> pesosJuros, valores;
    Decimal somaJurosLinhas;
    for (std::size_t i : positivas)
        somaJurosLinhas += contas[i].calculo.juros;
    for (std::size_t i : positivas) {
        valores.push_back(contas[i].conta.valorAtual);
        pesosJuros.push_back(somaJurosLinhas.isZero() ? contas[i].conta.valorAtual : contas[i].calculo.juros);
    }
    const std::vector<Decimal> juros = repartir(v.juros, pesosJuros);
    const std::vector<Decimal> descontos = repartir(v.descontoValor, valores);

    // Credit is spent like money, first on the earliest rows. Outside restante mode the last row
    // takes all that is left, even beyond what it owes, which leaves it negative, as credit. A row
    // no money reaches is left out. Example: rows 100.00 and 50.00, credit 10.00, paid 120.00: the
    // first takes 100.00 (90.00 money), the last 30.00, keeping 20.00 open.
    Decimal disponivel = aplicado + credito;
    Decimal creditoLivre = credito;
    struct Parte {
        std::size_t linha, posicao;
        Decimal devido, pago, dinheiro;
    };
    std::vector<Parte> partes;
    for (std::size_t k = 0; k < positivas.size(); ++k) {
        const std::size_t i = positivas[k];
        const Decimal devido = contas[i].conta.valorAtual + juros[k] - descontos[k];
        const bool ultima = k + 1 == positivas.size();
        Decimal p = (ultima && !modoRestante) ? disponivel : std::min(devido, disponivel);
        if (p.isNegative())
            p = Decimal();
        disponivel -= p;
        if (!(p > Decimal()) && !modoRestante)
            continue;   // no money reached this row: it stays as it was, interest still running
        const Decimal doCredito = std::min(p, creditoLivre);
        creditoLivre -= doCredito;
        partes.push_back({i, k, devido, p, p - doCredito});
        // In restante mode every row is included and closed, and what each was short adds to
        // restanteNovo.
        if (modoRestante)
            plano.restanteNovo += devido - p;
    }

    // The means of each row sum to the money that row took; each means' column sums to the means
    // applied; the residue of every column lands on the last row that took money.
    std::array<Decimal, QuantidadeMeios> meios = v.meios;
    if (v.banco) {
        meios = {};
        meios[Boleto] = v.total;
    }
    const auto aplicados = semTroco(meios, plano.troco);
    std::size_t ultimaComDinheiro = partes.size();
    for (std::size_t n = 0; n < partes.size(); ++n)
        if (partes[n].dinheiro > Decimal())
            ultimaComDinheiro = n;
    std::array<Decimal, QuantidadeMeios> distribuido{};

    for (std::size_t n = 0; n < partes.size(); ++n) {
        const Parte& pt = partes[n];
        const LinhaConta& l = contas[pt.linha];
        Recibo rc;
        rc.codConta = l.conta.codigo.left(9);
        rc.parcela = l.conta.valorAtual;
        rc.juros = juros[pt.posicao];
        rc.desconto = descontos[pt.posicao];
        rc.pago = pt.pago;
        // The last row that took money gets each column's residue; when no row took money, none
        // matches this index and none gets means.
        if (n == ultimaComDinheiro) {
            for (int m = 0; m < QuantidadeMeios; ++m)
                rc.meios[m] = aplicados[m] - distribuido[m];
        } else if (pt.dinheiro > Decimal()) {
            // Each means takes the row's money in proportion to its column, rounded to cents, and
            // the rounding residue goes to the row's largest means so the row adds up to its
            // money.
            int maior = -1;
            Decimal soma;
            for (int m = 0; m < QuantidadeMeios; ++m) {
                rc.meios[m] = dividir(aplicados[m] * pt.dinheiro, aplicado).roundHalfUp(2);
                soma += rc.meios[m];
                if (maior < 0 || rc.meios[m] > rc.meios[maior])
                    maior = m;
            }
            rc.meios[maior] += pt.dinheiro - soma;
            for (int m = 0; m < QuantidadeMeios; ++m)
                distribuido[m] += rc.meios[m];
        }
        if (n + 1 == partes.size()) {
            rc.troco = plano.troco;
            rc.credito = plano.credito;
        }
        plano.recibos.push_back(rc);
        plano.jurosCobrados += rc.juros;
        plano.descontoDado += rc.desconto;

        AtualizacaoConta a;
        a.codigo = l.conta.codigo;
        a.atualLido = l.conta.valorAtual;
        a.pagoLido = l.conta.valorPago;
        a.novoPago = l.conta.valorPago + pt.pago;
        // Remainders under two cents close the row, so 0.01 left becomes zero with situation 2.
        a.novoAtual = modoRestante ? Decimal() : (pt.devido - pt.pago).roundHalfUp(2);
        if (a.novoAtual.abs() < QuaseZero)
            a.novoAtual = Decimal();
        // A negative value left is the customer's credit and stays open for a later payment.
        a.novaSituacao = a.novoAtual.isZero() ? 2 : 1;
        a.gravarDataPagamento = true;
        plano.atualizacoes.push_back(a);
    }
    // The customer's credit rows were spent in this payment.
    if (credito > Decimal() || !creditos.empty())
        for (std::size_t i : creditos) {
            const ContaReceber& c = contas[i].conta;
            plano.atualizacoes.push_back({c.codigo, c.valorAtual, c.valorPago, Decimal(), c.valorPago, 2, true});
        }

    // The document appears in the history only when the payment covers a single row.
    const std::optional<QString> documento =
        contas.size() == 1 ? std::optional<QString>(contas.front().conta.documento) : std::nullopt;
    // A bank payment is one entry for the total. Otherwise each means with money gets an entry of
    // the amount typed. The change entry follows the cash entry, or closes the list when no cash
    // was typed.
    if (v.banco) {
        plano.livro.push_back({15, v.total, {}, {}, historico(QStringLiteral("Recebto. "), nomeCliente, documento)});
    } else {
        for (int m = 0; m < QuantidadeMeios; ++m) {
            if (v.meios[m].isZero())
                continue;
            LancamentoLivro e{Movimentos[m], v.meios[m], {}, {}, historico(QStringLiteral("Recebto. "), nomeCliente, documento)};
            if (m == Dinheiro)
                e.entrada = v.meios[m];
            plano.livro.push_back(e);
            if (m == Dinheiro && plano.troco > Decimal())
                plano.livro.push_back({9, plano.troco, {}, plano.troco,
                                       historico(QStringLiteral("Troco no Recebto. "), nomeCliente, documento)});
        }
        if (v.meios[Dinheiro].isZero() && plano.troco > Decimal())
            plano.livro.push_back({9, plano.troco, {}, plano.troco,
                                   historico(QStringLiteral("Troco no Recebto. "), nomeCliente, documento)});
    }
    // Discount and interest get their own entries only when above zero.
    if (plano.descontoDado > Decimal())
        plano.livro.push_back({14, plano.descontoDado, {}, {}, historico(QStringLiteral("Desc.Recebto. "), nomeCliente, documento)});
    if (plano.jurosCobrados > Decimal())
        plano.livro.push_back({13, plano.jurosCobrados, {}, {}, historico(QStringLiteral("Juros Recebido "), nomeCliente, documento)});
    return plano;
}

} // namespace valdoria::receivables
