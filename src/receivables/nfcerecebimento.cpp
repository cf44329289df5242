/*
 * Builds and issues the NFC-e for a receivables payment that was received by card or PIX.
 * lerRecebimentoEletronico collects, from the local journal, the approved card charges and the
 * received PIX of one payment key. vendaRecebimento turns those amounts into a one-item sale, paid
 * by those means, starting from the checkout's base sale. NFCeRecebimento::emitir hands that sale
 * to the injected issuer, reports a failure through prompts, and offers to print the text built by
 * textoDanfeRecebimento. The emitir and vendaBase collaborators are called without a check;
 * imprimir and mensagem are called only when set.
 */
#include "nfcerecebimento.h"

#include "eletronico.h"

#include "data/database.h"
#include "payments/cobrancapix.h"
#include "payments/diariopagamentos.h"
#include "payments/programatef.h"
#include "platform/prompts.h"

namespace valdoria::receivables {

namespace {

const QString TituloRecebimento = QStringLiteral("NFC-e de recebimento");

// Pads between the two texts so the line fills `largura` columns, keeping at least one space. For
// example, "Valor total R$" (14 chars) and "12,50" (5 chars) at width 40 get 21 spaces. Texts
// longer than the width are not cut, so the line simply overflows.
QString linha(const QString& esquerda, const QString& direita, int largura = 40)
{
    const int espacos = std::max(1, int(largura - esquerda.size() - direita.size()));
    return esquerda + QString(espacos, QLatin1Char(' ')) + direita;
}

} // namespace

// Only the means that meioEletronico accepts are summed, so amounts of any other means in
// `cobrado` never reach the document.
Decimal RecebimentoEletronico::total() const
{
    Decimal t;
    for (int m = 0; m < QuantidadeMeios; ++m)
        if (meioEletronico(m))
            t += cobrado[size_t(m)];
    return t;
}

RecebimentoEletronico lerRecebimentoEletronico(data::Database& local, const QString& chave,
                                               const std::array<Decimal, QuantidadeMeios>& cobrado)
{
    RecebimentoEletronico r;
    r.cobrado = cobrado;
    payments::DiarioPagamentos diario(local);
    payments::TabelaCupomTef tabela(local);
    for (const payments::PagamentoDiario& p : diario.doCupom(chave)) {
        // Card records come only from received rows that have a charge id and whose channel does
        // not contain "PIX". PIX amounts are gathered separately by pixRecebidos. A row whose
        // charge record is missing or not approved adds nothing.
        if (p.estado != payments::EstadoPagamento::Recebido || p.idCobranca <= 0 || p.canal.contains(QLatin1String("PIX")))
            continue;
        const auto c = tabela.porId(p.idCobranca);
        if (!c || c->status != payments::StatusTEF::Aprovada)
            continue;
        r.cartoes.push_back({c->formaPgto, c->condicao, c->valor, c->cnpjCredenciadora, c->bandeira, c->codAutorizacao});
    }
    for (const auto& p : payments::pixRecebidos(local, chave))
        r.pix.push_back({p.valor, p.endToEnd, p.transacao, p.cnpj});
    return r;
}

fiscal::nfce::Venda vendaRecebimento(const fiscal::nfce::Venda& base, const RecebimentoEletronico& r)
{
    using namespace fiscal::nfce;
    // The base is kept for its company and settings. Its items, discount, surcharge and consumer
    // are dropped, so the document carries only the receipt item and no identified consumer.
    Venda v = base;
    v.itens.clear();
    v.desconto = v.acrescimo = Decimal();
    v.consumidor.reset();
    const Decimal total = r.total();

    // A receipt of money owed is no sale of goods: CFOP 5949 with ICMS not levied (CST 41, or
    // the Simples' CSOSN of its group), PIS and COFINS as another outgoing operation (49).
    ItemVenda item;
    item.codigo = QStringLiteral("1");
    item.nome = DescricaoItemRecebimento;
    item.ncm = QStringLiteral("00000000");
    item.cst = QStringLiteral("041");
    item.unidade = QStringLiteral("UN");
    item.quantidade = Decimal::fromInt(1);
    item.valorTotal = total;
    item.pisCst = QStringLiteral("49");
    item.cofinsCst = QStringLiteral("49");
    item.cfop = CfopRecebimento;
    v.itens.push_back(item);

    Pagamentos pg;
    pg.online = true;
    pg.cartaoIntegrado = true;
    pg.pixIntegrado = true;
    // Each card means with a positive amount adds to the card total and gets its own row, typed by
    // that means. For example, 30,00 on credit and 20,00 on debit give pg.cartao 50,00 with a
    // credit row and a debit row.
    for (int m : {int(CartaoCred), int(CartaoDeb), int(Vale)}) {
        const Decimal valor = r.cobrado[size_t(m)];
        if (valor <= Decimal())
            continue;
        pg.cartao += valor;
        pg.linhasCartao.push_back({m == CartaoDeb ? TipoCartao::Debito : m == Vale ? TipoCartao::Vale : TipoCartao::Credito,
                                   valor});
    }
    // The charges' records tell acquirer, brand and authorisation; without them the means' rows
    // still say which card paid.
    Decimal somaCartoes;
    for (const auto& t : r.cartoes)
        somaCartoes += t.valor;
    // Detailed transactions are attached only on an exact match. If the approved records add up to
    // 30,00 against a card total of 50,00, transacoesCartao stays empty.
    if (somaCartoes == pg.cartao)
        pg.transacoesCartao = r.cartoes;
    pg.pix = r.cobrado[size_t(Pix)];
    Decimal somaPix;
    for (const auto& t : r.pix)
        somaPix += t.valor;
    // PIX details follow the same rule, but only when some PIX was charged at all.
    if (pg.pix > Decimal() && somaPix == pg.pix)
        pg.transacoesPix = r.pix;
    v.pagamentos = pg;
    return v;
}

void NFCeRecebimento::avisar(const QString& texto)
{
    if (c_.mensagem)
        c_.mensagem(texto);
}

bool NFCeRecebimento::emitir(const RecebimentoEletronico& r, int codigoCliente, const QStringList& contas)
{
    // A zero or negative electronic total issues nothing and returns false, with no message to the
    // user.
    if (r.total() <= Decimal())
        return false;
    avisar(QStringLiteral("EMITINDO NFC-E DE RECEBIMENTO DE CONTA..."));
    fiscal::nfce::PedidoNFCe pedido;
    pedido.venda = vendaRecebimento(c_.vendaBase(), r);
    pedido.codigoCliente = codigoCliente;
    // The document's identity while it is in flight: the receivables it receives.
    pedido.codigoVenda = (QStringLiteral("RECEBT-") + contas.join(QLatin1Char('-'))).left(50);
    avisar(QStringLiteral("Gerando NFC-e de recebimento!"));
    // The message line is cleared right after the issuer answers, whether or not a document came
    // back.
    const auto emitida = c_.emitir(pedido);
    avisar({});
    // On failure the user sees the issuer's error and then a notice that no document will be
    // issued; nothing else is attempted here.
    if (!emitida) {
        c_.prompts.message(QStringLiteral("Houveram falhas ao enviar NFC-e para a receita.\r\rMensagem original: ")
                               + emitida.erro,
                           TituloRecebimento, PromptIcon::Warning);
        c_.prompts.message(QStringLiteral("A NFCE de recebimento não sera emitida!"), TituloRecebimento,
                           PromptIcon::Warning);
        return false;
    }
    if (c_.prompts.question(QStringLiteral("NFC-e de Recebimento de conta emitida!\r\nDeseja imprimir a NFC-e de "
                                           "recebimento de conta?"))) {
        // With no printer function set, the error text becomes the "not configured" message, so
        // the user still learns why nothing was printed.
        const QString erro = c_.imprimir ? c_.imprimir(textoDanfeRecebimento(*emitida, pedido.venda))
                                         : QStringLiteral("Impressora não configurada");
        if (!erro.isEmpty())
            c_.prompts.message(erro, TituloRecebimento, PromptIcon::Error);
    }
    return true;
}

// Item, total and payment lines are taken from the issued document itself. `venda` only supplies
// the company name and CNPJ. Every item prints with the same fixed description and quantity 1.
QString textoDanfeRecebimento(const fiscal::nfce::NFCeEmitida& e, const fiscal::nfce::Venda& venda)
{
    const auto& doc = e.nfce.documento;
    QStringList l;
    l << venda.empresa.NOME.trimmed() << QStringLiteral("CNPJ: ") + venda.empresa.CNPJ.trimmed()
      << QStringLiteral("DANFE NFC-e - Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica")
      << QString(40, QLatin1Char('-'))
      << QStringLiteral("Qtde Un Descrição                    Total");
    for (const auto& i : doc.itens)
        l << linha(QStringLiteral("1 UN Pagamento de Crediario"), i.valor.toBrazilian(2));
    l << QString(40, QLatin1Char('-'))
      << linha(QStringLiteral("Valor total R$"), doc.totais.vNF.toBrazilian(2))
      << QStringLiteral("FORMA PAGAMENTO                    VALOR");
    for (const auto& p : doc.pagamento.detalhes) {
        // Payment types 03, 04, 10 and 17 get readable names. Any other code is printed as it
        // stands.
        const QString nome = p.tPag == QLatin1String("03") ? QStringLiteral("Cartão de Crédito")
            : p.tPag == QLatin1String("04") ? QStringLiteral("Cartão de Débito")
            : p.tPag == QLatin1String("10") ? QStringLiteral("Vale Alimentação")
            : p.tPag == QLatin1String("17") ? QStringLiteral("PIX") : p.tPag;
        l << linha(nome, p.vPag.toBrazilian(2));
    }
    l << QString(40, QLatin1Char('-'))
      << QStringLiteral("NFC-e nº ") + e.numero + QStringLiteral(" Série ") + QString::number(e.serie) + QStringLiteral(" ")
             + doc.emissaoTexto;
    if (e.contingencia)
        l << QStringLiteral("EMITIDA EM CONTINGÊNCIA");
    l << QStringLiteral("Consulte pela Chave de Acesso em") << e.nfce.urlChave << doc.chave;
    // The protocol line appears only when the issued document carries a protocol.
    if (e.protocolo)
        l << QStringLiteral("Protocolo de autorização: ") + e.protocolo->numero;
    l << QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO") << e.nfce.qrCode;
    return l.join(QLatin1Char('\n'));
}

} // namespace valdoria::receivables
