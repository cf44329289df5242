#include "fiscal/nfce/pagamentos.h"

#include "data/funcoes.h"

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

// tPag of a card that went through no integration, from the names of the payment rows.
QString tipoCartaoPelosNomes(const QStringList& nomes)
{
    QStringList n;
    for (const QString& nome : nomes)
        n << data::removerAcentos(nome).toUpper();
    const auto contem = [&](const char* parte) {
        for (const QString& s : n)
            if (s.contains(QLatin1String(parte)))
                return true;
        return false;
    };
    if (contem("CRED"))
        return QStringLiteral("03");
    if (contem("DEB"))
        return QStringLiteral("04");
    if (contem("VALE"))
        return QStringLiteral("10");
    return QStringLiteral("01");
}

QString tipoCartaoDaTransacao(const QString& tipo)
{
    const QString t = tipo.trimmed().toUpper();
    if (t == QLatin1String("CREDITO"))
        return QStringLiteral("03");
    if (t == QLatin1String("DEBITO"))
        return QStringLiteral("04");
    if (t == QLatin1String("VALE"))
        return QStringLiteral("10");
    return QStringLiteral("01");
}

// The card group belongs to card, voucher and PIX payments; a cash row never carries it.
std::optional<CartaoPagamento> cartaoSeCabe(const QString& tPag, CartaoPagamento c)
{
    if (tPag == QLatin1String("01"))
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
    if (totalNota > outros)
        r.detalhes.push_back({0, QStringLiteral("01"), {}, totalNota - outros, std::nullopt});

    if (p.cartao > Decimal()) {
        if (p.cartaoIntegrado && p.online && !p.transacoesCartao.empty()) {
            for (const auto& t : p.transacoesCartao) {
                const QString tPag = tipoCartaoDaTransacao(t.tipo);
                CartaoPagamento c{1, cnpjOuVazio(t.cnpjCredenciadora), codigoBandeira(t.bandeira),
                                  t.autorizacao.trimmed()};
                if (c.cnpj.isEmpty())
                    c.cnpj = cnpjOuVazio(p.cnpjCredenciadoraPadrao);
                const int indPag = t.tipo.trimmed().toUpper() == QLatin1String("PRAZO") ? 1 : 0;
                r.detalhes.push_back({indPag, tPag, {}, t.valor, cartaoSeCabe(tPag, c)});
            }
        } else {
            const QString tPag = tipoCartaoPelosNomes(p.nomesFormas);
            r.detalhes.push_back({0, tPag, {}, p.cartao, cartaoSeCabe(tPag, CartaoPagamento{})});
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

    // The authority checks that the change equals what was paid beyond the total, so it is taken
    // from the payments rather than copied from the panel; only a cheque larger than the rest of
    // the bill produces it.
    Decimal pago;
    for (const auto& d : r.detalhes)
        pago += d.vPag;
    if (pago > totalNota)
        r.troco = pago - totalNota;
    return r;
}

} // namespace valdoria::fiscal::nfce
