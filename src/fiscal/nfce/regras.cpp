#include "fiscal/nfce/regras.h"

#include "data/funcoes.h"

#include <QStringList>
#include <algorithm>

namespace valdoria::fiscal::nfce {

using valdoria::Decimal;

namespace {

bool ean13Valido(const QString& t)
{
    if (t.size() != 13)
        return false;
    int soma = 0;
    for (int i = 0; i < 13; ++i) {
        if (t.at(i) < QLatin1Char('0') || t.at(i) > QLatin1Char('9'))
            return false;
        if (i < 12)
            soma += t.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    }
    return (10 - soma % 10) % 10 == t.at(12).digitValue();
}

} // namespace

bool eanValido(const QString& codigo, bool aceitaEan8)
{
    const QString t = codigo.trimmed();
    return ean13Valido(t) || (aceitaEan8 && data::validarEAN8(t));
}

QString cstDoProduto(const QString& cstProduto)
{
    const QString t = cstProduto.trimmed();
    return t.size() >= 3 ? t.mid(1, 2) : t.rightJustified(2, QLatin1Char('0'));
}

QString cstRegimeNormal(const QString& cstProduto, const QString& cfop)
{
    // The codes a consumer invoice accepts go as they are. 45, 80 and 81 belong to other
    // documents' tables and fall back to 60 like any unknown code.
    static const QStringList aceitos{QStringLiteral("00"), QStringLiteral("02"),
        QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("40"), QStringLiteral("41"),
        QStringLiteral("53"), QStringLiteral("60"), QStringLiteral("61"), QStringLiteral("90")};
    const QString cst = cstDoProduto(cstProduto);
    if (aceitos.contains(cst))
        return cst;
    // Suspension has no code of its own here; the item carries no ICMS either way.
    if (cst == QLatin1String("50"))
        return QStringLiteral("40");
    if (cst == QLatin1String("51"))
        return cfop.size() > 1 && cfop.at(1) == QLatin1Char('1') ? QStringLiteral("00")
                                                                : QStringLiteral("60");
    // 10, 30 and 70 (the seller collects the substitution) cannot be written in a consumer
    // invoice: at the counter the goods go out with the substitution already paid.
    return QStringLiteral("60");
}

QString csosnSimples(const QString& cstProduto, const QString& cfop, bool producaoPropria)
{
    const bool st = cstDoProduto(cstProduto) == QLatin1String("60")
        || (cfop.size() > 1 && cfop.at(1) == QLatin1Char('4'));
    return st && !producaoPropria ? QStringLiteral("500") : QStringLiteral("102");
}

bool exigeCest(const QString& cstEscrito, const QString& csosnEscrito)
{
    // CST 90 and CSOSN 900 would need it only with an ST amount, which these documents never carry.
    return cstEscrito == QLatin1String("60") || csosnEscrito == QLatin1String("500");
}

DocumentoDestinatario documentoDestinatario(const QString& documento)
{
    const QString d = data::somenteNumeros(documento);
    DocumentoDestinatario r;
    if (d.size() == 11 && data::validarCPF(d))
        r.cpf = d;
    else if (d.size() == 14 && data::validarCNPJ(d))
        r.cnpj = d;
    return r;
}

namespace {

const Decimal Centavo = Decimal::fromRaw(Decimal::One / 100);

// The shares of `valor` in proportion to `totais`. `limitar` keeps each share within its line.
// Lines of zero take nothing.
std::optional<std::vector<Decimal>> repartir(const std::vector<Decimal>& totais, Decimal valor, bool limitar)
{
    std::vector<Decimal> partes(totais.size());
    Decimal soma;
    for (const Decimal t : totais)
        soma += t;
    if (valor <= Decimal())
        return partes;
    if (soma <= Decimal() || (limitar && valor > soma))
        return std::nullopt;

    Decimal resto = valor;
    for (std::size_t i = 0; i < totais.size(); ++i) {
        if (totais[i] <= Decimal())
            continue;
        partes[i] = (totais[i] * valor / soma).roundHalfUp(2);
        if (limitar && partes[i] > totais[i])
            partes[i] = totais[i];
        resto -= partes[i];
    }

    // Largest lines first; among equal lines the later one, so that a sale of equal lines
    // leaves the difference on its last item.
    std::vector<std::size_t> ordem(totais.size());
    for (std::size_t i = 0; i < ordem.size(); ++i)
        ordem[i] = i;
    std::stable_sort(ordem.begin(), ordem.end(), [&](std::size_t a, std::size_t b) {
        return totais[a] != totais[b] ? totais[a] > totais[b] : a > b;
    });
    while (resto.abs() >= Centavo) {
        bool colocado = false;
        for (const std::size_t i : ordem) {
            if (resto.abs() < Centavo)
                break;
            if (totais[i] <= Decimal())
                continue;
            if (resto > Decimal() && (!limitar || partes[i] + Centavo <= totais[i])) {
                partes[i] += Centavo;
                resto -= Centavo;
                colocado = true;
            } else if (resto < Decimal() && partes[i] >= Centavo) {
                partes[i] -= Centavo;
                resto += Centavo;
                colocado = true;
            }
        }
        if (!colocado)
            return std::nullopt;
    }
    return partes;
}

} // namespace

std::optional<std::vector<Rateio>> ratear(const std::vector<Decimal>& totais, Decimal desconto, Decimal acrescimo)
{
    // The document carries cents: the amounts are taken as the closing panel rounds them.
    const auto descontos = repartir(totais, desconto.roundHalfUp(2), true);
    const auto acrescimos = repartir(totais, acrescimo.roundHalfUp(2), false);
    if (!descontos || !acrescimos)
        return std::nullopt;
    std::vector<Rateio> r(totais.size());
    for (std::size_t i = 0; i < totais.size(); ++i)
        r[i] = {(*descontos)[i], (*acrescimos)[i]};
    return r;
}

} // namespace valdoria::fiscal::nfce
