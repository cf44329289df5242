/*
 * Prepares a typed CPF or CNPJ for the identification: it strips the punctuation, lays the
 * characters into a mask chosen by length, and accepts the number if either check-digit test
 * passes.
 */
#include "documento.h"

#include "data/funcoes.h"

namespace valdoria::customers {

namespace {

// Each '9' takes the next character, or '_' once the text runs out, and other mask characters are
// copied, so "12345" gives "123.45_.___-__".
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
    return data::validarCPF(t);
}

bool validarCNPJ(const QString& t)
{
    return data::validarCNPJ(t);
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
