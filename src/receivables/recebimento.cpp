/*
 * Records a receivables payment and prints the receipts around it. Recebimento::gravar refuses
 * electronic amounts the terminal did not charge and applies the discount rules. It then re-reads
 * the selected rows from the server, checks them against what the operator saw and asks every
 * question. Only after that does it pass the plan built by planejar to GravacaoRecebimento in a
 * single write. imprimirRecibo fills in the receipt's heading and the customer's open rows, and
 * reciboAnterior rebuilds a receipt's payment part from stored receipt rows.
 */
#include "recebimento.h"

#include "platform/prompts.h"
#include "recibo.h"

#include <algorithm>

namespace valdoria::receivables {

namespace {

// Drops the leading zeros of the register code, so "000012" becomes "12"; text that is not a
// number becomes "0".
QString numeroCaixa(const QString& codCaixa)
{
    return QString::number(codCaixa.toInt());
}

QString textoCaixaFechado(const QString& codCaixa)
{
    return QStringLiteral("O caixa ") + numeroCaixa(codCaixa) + QStringLiteral(" está fechado! Favor verificar...");
}

QString formatado(Decimal v)
{
    return v.toBrazilian(2);
}

} // namespace

// Returns the lookup's error text when the register cannot be read, empty when its situation is 1,
// and the closed-register message for any other situation.
QString conferirCaixa(ContasServidor& contas, const QString& codCaixa)
{
    const auto c = contas.caixa(codCaixa);
    if (!c)
        return c.erro;
    return c->situacao == 1 ? QString() : textoCaixaFechado(codCaixa);
}

Recebimento::Recebimento(ServicosReceber& s, ConfiguracaoReceber cfg, ClienteReceber cliente,
                         std::vector<LinhaConta> selecionadas,
                         std::function<std::optional<DadosBanco>(const QDate&, const QString&)> pedirBanco)
    : s_(s), cfg_(std::move(cfg)), cliente_(std::move(cliente)), selecionadas_(std::move(selecionadas)),
      pedirBanco_(std::move(pedirBanco))
{
}

// Every early return happens before anything is written. Voltar names the dialog field to go back
// to, while Abandonado ends the payment after a failed server read or write. Gravado is returned
// only after a successful write.
Recebimento::Saida Recebimento::gravar(const ValoresPagamento& v, const QDate& dataPagamento, const QDate& dataCaixa,
                                       const std::array<Decimal, QuantidadeMeios>& cobrado, CobrancasReceber* cobrancas)
{
    Prompts& p = s_.prompts;
    // A card or PIX amount is money a terminal charged: only what the charge received, to the cent.
    const auto semCobranca = [&](int m) {
        // Amounts are compared at cents, with half-even rounding on both sides; a bank payment
        // skips the check and a means at zero never blocks. Example: 10.00 typed for PIX with
        // nothing charged blocks, but 10.004 typed against 10.00 charged passes.
        return !v.banco && v.meios[m] > Decimal() && v.meios[m].roundHalfEven(2) != cobrado[m].roundHalfEven(2);
    };
    if (s_.canais.pixLigado() && semCobranca(Pix)) {
        p.message(QStringLiteral("Não é permitido finalizar sem gerar o PIX "), {}, PromptIcon::Error);
        return voltar(Campo::Dinheiro);
    }
    if (s_.canais.cartao() && (semCobranca(CartaoCred) || semCobranca(CartaoDeb) || semCobranca(Vale))) {
        p.message(QStringLiteral("Não é permitido finalizar sem gerar o TEF/POS"), {}, PromptIcon::Error);
        return voltar(Campo::Dinheiro);
    }
    // Money already charged stays recorded here whatever happens to this payment.
    const bool houveCobranca = std::any_of(cobrado.begin(), cobrado.end(), [](const Decimal& d) { return d > Decimal(); });
    // Appended to each abandon message from here on; it is empty when nothing was charged.
    const QString avisoCobranca =
        houveCobranca ? QStringLiteral("\r\n\r\nO pagamento eletrônico já recebido continua registrado neste caixa: "
                                       "grave o recebimento novamente com ele ou faça o estorno.")
                      : QString();
    // planejar books a bank payment as one boleto amount of the total, so terminal charges cannot
    // ride along with it.
    if (v.banco && houveCobranca) {
        p.message(QStringLiteral("Há pagamento eletrônico recebido: o recebimento deve ser lançado no Caixa."), {},
                  PromptIcon::Error);
        return voltar(Campo::Nenhum);
    }
    // Going over the limit needs a yes and then the supervisor; at or under the limit nothing is
    // asked. When discount is not allowed, any value above zero is refused and the percent is not
    // looked at.
    if (cfg_.descontoPermitir && v.descontoPct > cfg_.descontoPercent) {
        if (!p.question(QStringLiteral("Desconto máximo permito:\r ---> R$ ") + formatado(cfg_.descontoPercent)
                            + QStringLiteral("%  <--- ") + QStringLiteral("\r")
                            + QStringLiteral("É necessário autorização para prosseguir! ") + QStringLiteral("\r")
                            + QStringLiteral("Deseja continuar?"),
                        QStringLiteral("Atenção")))
            return voltar(Campo::DescontoPct);
        if (!s_.autorizarSupervisor()) {
            p.message(QStringLiteral("Desculpe! Seu acesso não foi autorizado!"), QStringLiteral("Aviso"));
            return voltar(Campo::DescontoPct);
        }
    } else if (!cfg_.descontoPermitir && v.descontoValor > Decimal()) {
        p.message(QStringLiteral("Não é permitido dar desconto no recebimento! Favor se informar com a gerência!"));
        return voltar(Campo::DescontoValor);
    }

    // The rows as the server has them now; each must still be what the operator saw.
    ContasServidor contas(s_.servidor);
    QStringList codigos;
    for (const LinhaConta& l : selecionadas_)
        codigos << l.conta.codigo;
    // A failed read abandons rather than going back, because the rows can no longer be compared.
    const auto lidas = contas.abertas(cliente_.codigo, codigos);
    if (!lidas) {
        p.message(QStringLiteral("Não foi possível quitar as contas a receber selecionadas.\r\nPossível motivo: Dados "
                                 "preenchidos inválidos.\r\n\r\nMensagem: ")
                      + lidas.erro + avisoCobranca,
                  {}, PromptIcon::Error);
        return {Fim::Abandonado, Campo::Nenhum};
    }
    // A row is kept only when the server returned it and both its current and paid values equal
    // those on screen. It carries the server row with the operator's calculation and is marked.
    std::vector<LinhaConta> atuais;
    for (const ContaReceber& c : *lidas) {
        const auto vista = std::find_if(selecionadas_.begin(), selecionadas_.end(),
                                        [&](const LinhaConta& l) { return l.conta.codigo == c.codigo; });
        if (vista != selecionadas_.end() && vista->conta.valorAtual == c.valorAtual && vista->conta.valorPago == c.valorPago)
            atuais.push_back({c, vista->calculo, true});
    }
    // A selected row absent from the kept ones was missing or changed on the server; the first
    // such code in selection order is named.
    if (atuais.size() != selecionadas_.size()) {
        QString alterada;
        for (const LinhaConta& l : selecionadas_)
            if (std::none_of(atuais.begin(), atuais.end(), [&](const LinhaConta& a) { return a.conta.codigo == l.conta.codigo; })) {
                alterada = l.conta.codigo;
                break;
            }
        p.message(QStringLiteral("A conta ") + alterada + QStringLiteral(" foi alterada em outro caixa") + avisoCobranca,
                  QStringLiteral("Atenção"), PromptIcon::Warning);
        return {Fim::Abandonado, Campo::Nenhum};
    }

    // The document goes into the bank history only for a single row; with several rows the history
    // carries the name alone.
    const bool varias = atuais.size() > 1;
    const std::optional<QString> documento = varias ? std::nullopt : std::optional<QString>(atuais.front().conta.documento);
    DadosGravacao dados{cliente_.codigo, cliente_.nome, s_.codCaixa, dataPagamento, dataCaixa, cfg_.planoRecebto,
                        v.banco};
    // The bank dialog may be cancelled, which goes back with no field; otherwise its account,
    // document, history and date go into the write.
    if (v.banco) {
        const auto banco = pedirBanco_(dataPagamento, historico(QStringLiteral("Recebto. "), cliente_.nome, documento));
        if (!banco)
            return voltar(Campo::Nenhum);
        dados.codContaCorrente = banco->codContaCorrente;
        dados.documentoBanco = banco->documento;
        dados.historicoBanco = banco->historico;
        dados.dataBanco = banco->data;
    } else if (v.soma().isZero()) {
        p.message(QStringLiteral("Favor informar o meio do recebimento!"));
        return voltar(Campo::Dinheiro);
    }

    // Every question before anything is written.
    Respostas r;
    // restante is negative when more was paid than owed. Example: with 5.00 over, a no to the
    // credit question shows the change as 5,00 and planejar books it as change. A single row paid
    // short gets no question and stays partly paid.
    const Decimal restante = v.restante();
    if (restante.isNegative()) {
        r.creditoNaDiferenca = p.question(QStringLiteral("A diferença será lançada como crédito?"));
        if (!r.creditoNaDiferenca)
            p.message(QStringLiteral("T R O C O \r") + formatado(-restante));
    } else if (varias && restante > Decimal()) {
        // Offered only for several rows: the selected rows are closed and the shortfall becomes
        // restanteNovo in the plan. A no to the second question cancels back to the dialog.
        r.gerarRestante = p.question(
            QStringLiteral("Deseja Gerar uma parcela do restante do Débito?\r\n\r\nObs: Sera fechada as contas a receber "
                           "selecionas, e ira lançar apenas uma com o valor restante."));
        if (r.gerarRestante && !p.question(QStringLiteral("Será feito um lançamento do restante do débito!"))) {
            p.message(QStringLiteral("Cancelado pelo usuário."));
            return voltar(Campo::Nenhum);
        }
    }

    const PlanoPagamento plano = planejar(atuais, v, r, cliente_.nome);
    const ResultadoGravacao g = GravacaoRecebimento(s_.servidor).gravar(plano, dados);
    switch (g.falha) {
    case FalhaGravacao::Nenhuma:
        break;
    case FalhaGravacao::ContaAlterada:
        p.message(QStringLiteral("A conta ") + g.codigoConta + QStringLiteral(" foi alterada em outro caixa") + avisoCobranca,
                  QStringLiteral("Atenção"), PromptIcon::Warning);
        return {Fim::Abandonado, Campo::Nenhum};
    case FalhaGravacao::CaixaFechado:
        p.message(textoCaixaFechado(s_.codCaixa) + avisoCobranca, QStringLiteral("Atenção"), PromptIcon::Warning);
        return {Fim::Abandonado, Campo::Nenhum};
    case FalhaGravacao::Outra:
        p.message(QStringLiteral("Não foi possível quitar as contas a receber selecionadas.\r\nPossível motivo: Dados "
                                 "preenchidos inválidos.\r\n\r\nMensagem: ")
                      + g.erro + avisoCobranca,
                  {}, PromptIcon::Error);
        return {Fim::Abandonado, Campo::Nenhum};
    }
    // Runs only after a successful write and only when charges were passed in; its failure just
    // warns, because the payment is already recorded.
    if (cobrancas && !cobrancas->concluir(codigos))
        p.message(QStringLiteral("O recebimento foi gravado, mas o registro das cobranças eletrônicas deste caixa não "
                                 "foi atualizado:\r\n\r\n")
                      + cobrancas->ultimoErro(),
                  QStringLiteral("Atenção"), PromptIcon::Warning);
    if (p.question(QStringLiteral("Deseja imprimir o recibo de pagamento?"))) {
        // The receipt takes the dialog's totals and the rows as read before the write, so each
        // paid row shows its value before this payment.
        DadosRecibo d;
        d.liquido = v.liquido;
        d.desconto = v.descontoValor;
        d.juros = v.juros;
        d.pagamento = v.pago();
        d.restante = v.restante();
        for (const LinhaConta& l : atuais)
            d.pagas.push_back(l.conta);
        imprimirRecibo(s_, cfg_, cliente_, std::move(d));
    }
    return {Fim::Gravado, Campo::Nenhum};
}

// The customer's open rows are read again after the write and recalculated for today; a failed
// read leaves the list empty, which prints as no open instalments. The second copy is offered only
// when the first print returned true.
void imprimirRecibo(ServicosReceber& s, const ConfiguracaoReceber& cfg, const ClienteReceber& cliente, DadosRecibo d)
{
    d.empresa = s.empresa;
    d.cliente = cliente.nome;
    d.cpf = cliente.cpf;
    d.abertas.clear();
    if (const auto abertas = ContasServidor(s.servidor).doCliente(cliente.codigo, Filtro::Abertas, s.hoje))
        for (const ContaReceber& c : *abertas)
            d.abertas.push_back({c, calcular(c, cfg, s.hoje), false});
    d.cfg = cfg;
    d.hoje = s.hoje;
    d.completo = s.reciboCompleto;
    d.segundaVia = false;
    if (!s.impressora.imprimir(QStringLiteral("RECIBO"), linhasRecibo(d)))
        return;
    if (s.prompts.question(QStringLiteral("Deseja imprimir segunda via do recibo?"), QStringLiteral("Atenção"))) {
        d.segundaVia = true;
        s.impressora.imprimir(QStringLiteral("SEGUNDA VIA DO RECIBO"), linhasRecibo(d));
    }
}

// Each row is set back to the recorded parcel, and the totals are summed across rows. Example:
// parcel 100.00, interest 2.00, means 102.00 and change 8.00 give a payment of 110.00 and restante
// 100 + 2 - 0 - 110 = -8.00, which is the change handed back.
DadosRecibo reciboAnterior(const std::vector<ContaPaga>& pagas)
{
    DadosRecibo d;
    for (const ContaPaga& p : pagas) {
        ContaReceber antes = p.conta;
        antes.valorAtual = p.recebimento.parcela;
        d.pagas.push_back(antes);
        const RecebimentoAnterior& r = p.recebimento;
        d.liquido += r.parcela;
        d.juros += r.juros;
        d.desconto += r.desconto;
        // The money handed over: the means applied to the row plus the change given back.
        for (const Decimal& m : r.meios)
            d.pagamento += m;
        d.pagamento += r.troco;
    }
    d.restante = d.liquido + d.juros - d.desconto - d.pagamento;
    return d;
}

} // namespace valdoria::receivables
