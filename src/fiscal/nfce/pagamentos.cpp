#include "fiscal/nfce/pagamentos.h"

#include "data/funcoes.h"

#include <utility>

namespace valdoria::fiscal::nfce {

namespace {

QString digitos(const QString& t)
{
    return data::somenteNumeros(t);
}

QString cnpjOuVazio(const QString& t)
{
    const QString d = digitos(t);
    return d.size() == 14 ? d : QString();
}

QString normalizado(const QString& t)
{
    return data::removerAcentos(t).trimmed().toUpper();
}

QString tPagDoTipo(TipoCartao tipo)
{
    switch (tipo) {
    case TipoCartao::Debito: return QStringLiteral("04");
    case TipoCartao::Vale: return QStringLiteral("10");
    case TipoCartao::Credito: break;
    }
    return QStringLiteral("03");
}

// The kind of card a form's name or a TEF answer tells; nothing when it tells none. Instalments
// exist only on credit.
std::optional<TipoCartao> tipoPeloNome(const QString& nome)
{
    const QString n = normalizado(nome);
    if (n.contains(QLatin1String("DEB")))
        return TipoCartao::Debito;
    if (n.contains(QLatin1String("VALE")))
        return TipoCartao::Vale;
    if (n.contains(QLatin1String("CREDIT")) || n.contains(QLatin1String("PRAZO")) || n.contains(QLatin1String("PARCEL")))
        return TipoCartao::Credito;
    return std::nullopt;
}

// A card payment of unknown kind, from the names of the payment rows. A card is never cash: with
// no hint at all it goes as another form, named.
std::pair<QString, QString> tipoCartaoPelosNomes(const QStringList& nomes)
{
    for (const char* parte : {"CREDIT", "DEB", "VALE"})
        for (const QString& nome : nomes)
            if (normalizado(nome).contains(QLatin1String(parte)))
                return {tPagDoTipo(*tipoPeloNome(nome)), {}};
    return {QStringLiteral("99"), QStringLiteral("Cartao")};
}

// A charge paid in instalments (credit "a prazo" or "parcelado") is an instalment sale.
bool aPrazo(const TransacaoCartao& t)
{
    for (const QString& texto : {t.condicao, t.forma}) {
        const QString n = normalizado(texto);
        if (n.contains(QLatin1String("PRAZO")) || n.contains(QLatin1String("PARCEL")))
            return true;
    }
    return false;
}

// The card group belongs to card, voucher and PIX payments only.
std::optional<CartaoPagamento> cartaoSeCabe(const QString& tPag, CartaoPagamento c)
{
    static const QStringList comCartao{QStringLiteral("03"), QStringLiteral("04"), QStringLiteral("10"),
                                       QStringLiteral("17")};
    if (!comCartao.contains(tPag))
        return std::nullopt;
    return c;
}

} // namespace

QString codigoBandeira(const QString& nome)
{
    const int indice = data::bandeiraCartao(nome);
    return indice >= 27 ? QStringLiteral("99")
                        : QString::number(indice + 1).rightJustified(2, QLatin1Char('0'));
}

PagamentoNFCe montarPagamentos(const Pagamentos& p, Decimal totalNota)
{
    PagamentoNFCe r;
    const Decimal outros = p.cartao + p.cheque + p.crediario + p.convenio + p.pix;
    // Cash is what the consumer handed over: what the other forms leave of the total plus the
    // change given back, as the receipt prints it.
    const Decimal troco = p.troco > Decimal() ? p.troco : Decimal();
    if (totalNota + troco > outros)
        r.detalhes.push_back({0, QStringLiteral("01"), {}, totalNota + troco - outros, std::nullopt});

    if (p.cartao > Decimal()) {
        if (p.cartaoIntegrado && p.online && !p.transacoesCartao.empty()) {
            Decimal integrado;
            for (const auto& t : p.transacoesCartao) {
                std::optional<TipoCartao> tipo = tipoPeloNome(t.forma);
                if (!tipo && aPrazo(t))
                    tipo = TipoCartao::Credito;
                const auto [tPag, xPag] = tipo ? std::pair{tPagDoTipo(*tipo), QString()}
                                               : tipoCartaoPelosNomes(p.nomesFormas);
                CartaoPagamento c{1, cnpjOuVazio(t.cnpjCredenciadora), codigoBandeira(t.bandeira),
                                  t.autorizacao.trimmed()};
                if (c.cnpj.isEmpty())
                    c.cnpj = cnpjOuVazio(p.cnpjCredenciadoraPadrao);
                r.detalhes.push_back({aPrazo(t) ? 1 : 0, tPag, xPag, t.valor, cartaoSeCabe(tPag, c)});
                integrado += t.valor;
            }
            // A card row received by hand (no transaction) is still paid by card.
            if (integrado < p.cartao) {
                const auto [tPag, xPag] = tipoCartaoPelosNomes(p.nomesFormas);
                r.detalhes.push_back({0, tPag, xPag, p.cartao - integrado, cartaoSeCabe(tPag, CartaoPagamento{})});
            }
        } else if (!p.linhasCartao.empty()) {
            for (const LinhaCartao& l : p.linhasCartao) {
                const QString tPag = tPagDoTipo(l.tipo);
                r.detalhes.push_back({0, tPag, {}, l.valor, CartaoPagamento{}});
            }
        } else {
            const auto [tPag, xPag] = tipoCartaoPelosNomes(p.nomesFormas);
            r.detalhes.push_back({0, tPag, xPag, p.cartao, cartaoSeCabe(tPag, CartaoPagamento{})});
        }
    }
    if (p.cheque > Decimal())
        r.detalhes.push_back({0, QStringLiteral("02"), {}, p.cheque, std::nullopt});
    if (p.crediario > Decimal())
        r.detalhes.push_back({1, QStringLiteral("05"), {}, p.crediario, std::nullopt});
    if (p.convenio > Decimal())
        r.detalhes.push_back({1, QStringLiteral("99"), QStringLiteral("Convenio"), p.convenio,
                              std::nullopt});
    if (p.pix > Decimal()) {
        if (p.pixIntegrado && p.online && !p.transacoesPix.empty()) {
            for (const auto& t : p.transacoesPix) {
                CartaoPagamento c{1, cnpjOuVazio(t.cnpjInstituicao), {},
                                  t.endToEnd.trimmed().isEmpty() ? t.transacao.trimmed()
                                                                 : t.endToEnd.trimmed()};
                if (c.cnpj.isEmpty())
                    c.cnpj = cnpjOuVazio(p.cnpjPixPadrao);
                r.detalhes.push_back({std::nullopt, QStringLiteral("17"), {}, t.valor, c});
            }
        } else {
            r.detalhes.push_back({0, QStringLiteral("17"), {}, p.pix, CartaoPagamento{}});
        }
    }

    // Nothing to pay (the whole sale given as a discount): the group still needs its detail.
    if (r.detalhes.empty())
        r.detalhes.push_back({std::nullopt, QStringLiteral("90"), {}, Decimal(), std::nullopt});

    // The authority checks that the change equals what was paid beyond the total, so it is taken
    // from the payments rather than copied from the panel.
    Decimal pago;
    for (const auto& d : r.detalhes)
        pago += d.vPag;
    if (pago > totalNota)
        r.troco = pago - totalNota;
    return r;
}

} // namespace valdoria::fiscal::nfce
