#include "documento.h"

#include "data/funcoes.h"

namespace valdoria::customers {

namespace {

bool soDigitos(const QString& t)
{
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool repetido(const QString& t)
{
    return t.count(t.at(0)) == t.size();
}

// Modulo-11 check digit over the digits with the given weights.
int digito(const QString& t, const int* pesos, int n)
{
    int soma = 0;
    for (int i = 0; i < n; ++i)
        soma += (t.at(i).unicode() - '0') * pesos[i];
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

QString aplicarMascara(const QString& texto, const QString& mascara)
{
    QString saida;
    int i = 0;
    for (QChar m : mascara) {
        if (m == QLatin1Char('9'))
            saida += i < texto.size() ? texto.at(i++) : QLatin1Char('_');
        else
            saida += m;
    }
    return saida;
}

} // namespace

bool validarCPF(const QString& t)
{
    if (t.size() != 11 || !soDigitos(t) || repetido(t))
        return false;
    static const int p1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    return digito(t, p1, 9) == t.at(9).unicode() - '0' && digito(t, p2, 10) == t.at(10).unicode() - '0';
}

bool validarCNPJ(const QString& t)
{
    if (t.size() != 14 || !soDigitos(t) || repetido(t))
        return false;
    static const int p1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int p2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    return digito(t, p1, 12) == t.at(12).unicode() - '0' && digito(t, p2, 13) == t.at(13).unicode() - '0';
}

QString mascararDocumento(const QString& texto)
{
    return texto.size() < 12 ? aplicarMascara(texto, QStringLiteral("999.999.999-99"))
                             : aplicarMascara(texto, QStringLiteral("99.999.999/9999-99"));
}

DocumentoConferido conferirDocumento(const QString& campo)
{
    DocumentoConferido r;
    r.limpo = data::removerPontuacao(campo).trimmed();
    if (r.limpo.isEmpty())
        return r;
    r.mascarado = mascararDocumento(r.limpo);
    r.valido = validarCPF(r.limpo) || validarCNPJ(r.limpo);
    return r;
}

} // namespace valdoria::customers
