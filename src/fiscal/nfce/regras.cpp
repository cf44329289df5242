#include "fiscal/nfce/regras.h"

#include "data/funcoes.h"

#include <QStringList>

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
    // 45, 80 and 81 belong to other documents' tables; the NF-e ICMS groups have no place for
    // them, so they fall back to 60 like any unknown code.
    static const QStringList conhecidos{QStringLiteral("00"), QStringLiteral("02"),
        QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("30"),
        QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("50"), QStringLiteral("51"),
        QStringLiteral("53"), QStringLiteral("60"), QStringLiteral("61"), QStringLiteral("70"),
        QStringLiteral("90")};
    QString cst = cstDoProduto(cstProduto);
    if (!conhecidos.contains(cst))
        cst = QStringLiteral("60");
    if (cst == QLatin1String("51"))
        cst = cfop.size() > 1 && cfop.at(1) == QLatin1Char('1') ? QStringLiteral("00")
                                                               : QStringLiteral("60");
    return cst;
}

QString csosnSimples(const QString& cstProduto, const QString& cfop, bool producaoPropria)
{
    const bool st = cstDoProduto(cstProduto) == QLatin1String("60")
        || (cfop.size() > 1 && cfop.at(1) == QLatin1Char('4'));
    return st && !producaoPropria ? QStringLiteral("500") : QStringLiteral("102");
}

bool exigeCest(const QString& cstProduto)
{
    static const QStringList comSt{QStringLiteral("10"), QStringLiteral("30"),
        QStringLiteral("60"), QStringLiteral("70"), QStringLiteral("90"), QStringLiteral("51")};
    return comSt.contains(cstDoProduto(cstProduto));
}

std::vector<Decimal> ratear(const std::vector<Decimal>& totais, Decimal produtos,
                            Decimal desconto, Decimal acrescimo)
{
    std::vector<Decimal> valores;
    valores.reserve(totais.size());
    Decimal somaDesconto, somaAcrescimo;
    const bool temBase = produtos > Decimal();
    for (const Decimal total : totais) {
        Decimal valor = total;
        if (desconto > Decimal() && temBase) {
            valor = (total - total * desconto / produtos).roundHalfEven(2);
            somaDesconto += total - valor;
        }
        if (acrescimo > Decimal() && temBase) {
            // The share is rounded before it is added, so the running sum is exactly what the
            // items received.
            const Decimal parte = (valor * acrescimo / produtos).roundHalfUp(2);
            valor += parte;
            somaAcrescimo += parte;
        }
        valores.push_back(valor);
    }
    if (!valores.empty()) {
        if (desconto > Decimal())
            valores.back() -= desconto - somaDesconto;
        if (acrescimo > Decimal())
            valores.back() += acrescimo - somaAcrescimo;
    }
    return valores;
}

} // namespace valdoria::fiscal::nfce
