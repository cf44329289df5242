/*
 * Text helpers for receipts, reports and fiscal fields: alignment and zero padding, accent
 * folding, digit filtering, short date and time input, the item tax code, and the Brazilian
 * formats of dates, values and CNPJ. alinharTexto composes its text with textoImpressora before
 * counting columns. codigoTributacao builds on somenteDigitos and zerosEsquerda. configurarRegiao
 * changes the default QLocale for the whole process.
 */
#include "texto.h"

#include <QLocale>

namespace valdoria::fiscal {

QString zerosEsquerda(const QString& texto, int largura)
{
    if (texto.size() >= largura)
        return texto;
    return QString(largura - texto.size(), QLatin1Char('0')) + texto;
}

QString alinharTexto(const QString& texto, int largura, const QString& preenchimento,
                     Alinhamento modo)
{
    QString t = textoImpressora(texto);
    const QString fill = preenchimento.isEmpty() ? QStringLiteral(" ") : preenchimento;
    // A zero or negative width gives an empty text, whatever the input.
    if (largura <= 0)
        return {};
    switch (modo) {
    case Alinhamento::Direita:
        while (t.size() < largura)
            t.prepend(fill);
        // A text longer than the width loses its end in every mode, Right included.
        t.truncate(largura);
        break;
    case Alinhamento::Esquerda:
        while (t.size() < largura)
            t.append(fill);
        t.truncate(largura);
        break;
    case Alinhamento::Centro: {
        // An odd width centres on width - 1 columns so both sides get the same fill.
        const int alvo = largura % 2 == 0 ? largura : largura - 1;
        // Example: "ABC" in 8 columns with "-" grows to 5, 7 and then 9 characters and is cut to
        // "---ABC--". Fill is added on both sides each round, so the cut takes any excess from the
        // right.
        while (t.size() < alvo)
            t = fill + t + fill;
        t.truncate(alvo);
        break;
    }
    }
    return t;
}

QString textoImpressora(const QString& texto)
{
    return texto.normalized(QString::NormalizationForm_C);
}

QString dobrarAcentos(const QString& texto)
{
    const QString decomposto = texto.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposto.size());
    for (const QChar c : decomposto) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // After NFD the accents are separate marks and are skipped, so "Ação" yields "Acao". The
        // two ordinal indicators become a and o, and any other non-ASCII character, such as ß,
        // becomes ?.
        if (c.unicode() < 0x80)
            out.append(c);
        else if (c == QChar(0x00AA))
            out.append(QLatin1Char('a'));
        else if (c == QChar(0x00BA))
            out.append(QLatin1Char('o'));
        else
            out.append(QLatin1Char('?'));
    }
    return out;
}

QString somenteDigitos(const QString& texto)
{
    QString out;
    for (const QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    return out;
}

QDate textoParaData(const QString& texto)
{
    // Example: "311224" becomes "31122024" by inserting the century 20 after day and month.
    // Lengths are checked before any trimming.
    if (texto.size() == 6)
        return QDate::fromString(texto.left(4) + QStringLiteral("20") + texto.mid(4),
                                 QStringLiteral("ddMMyyyy"));
    if (texto.size() == 8)
        return QDate::fromString(texto, QStringLiteral("ddMMyyyy"));
    return QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
}

QString textoParaHora(const QString& texto)
{
    // Only an all-digit text of 4 or 6 characters is reshaped, so "12:30" comes back as it was.
    const bool digitos = somenteDigitos(texto) == texto;
    if (digitos && texto.size() == 4)
        return texto.left(2) + QLatin1Char(':') + texto.mid(2, 2) + QStringLiteral(":00");
    if (digitos && texto.size() == 6)
        return texto.left(2) + QLatin1Char(':') + texto.mid(2, 2) + QLatin1Char(':') + texto.mid(4, 2);
    return texto;
}

QString codigoTributacao(const QString& cst, int /*modelo*/, Decimal aliquota)
{
    static const QStringList substituicao{QStringLiteral("060"), QStringLiteral("010"), QStringLiteral("070")};
    static const QStringList isento{QStringLiteral("040"), QStringLiteral("030")};
    static const QStringList naoTributado{QStringLiteral("041"), QStringLiteral("050"),
                                          QStringLiteral("051"), QStringLiteral("090")};
    // The CST lists are checked before the rate, so a listed CST gives its letters whatever the
    // rate is. Otherwise a rate of 7 gives the digits "700", which are padded to "0700".
    if (substituicao.contains(cst))
        return QStringLiteral("FF");
    if (isento.contains(cst))
        return QStringLiteral("II");
    if (naoTributado.contains(cst))
        return QStringLiteral("NN");
    // The rate as "00.00" with its digits only.
    return zerosEsquerda(somenteDigitos(aliquota.roundHalfUp(2).toString(2)), 4);
}

// Day lists start with Sunday and month lists with January, so index 0 is Dom and Jan.
const QStringList Regiao::diasCurtos{
    QStringLiteral("Dom"), QStringLiteral("Seg"), QStringLiteral("Ter"), QStringLiteral("Qua"),
    QStringLiteral("Qui"), QStringLiteral("Sex"), QStringLiteral("Sab")};
const QStringList Regiao::diasLongos{
    QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
    QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"), QStringLiteral("Sábado")};
const QStringList Regiao::mesesCurtos{
    QStringLiteral("Jan"), QStringLiteral("Fev"), QStringLiteral("Mar"), QStringLiteral("Abr"),
    QStringLiteral("Mai"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Ago"),
    QStringLiteral("Set"), QStringLiteral("Out"), QStringLiteral("Nov"), QStringLiteral("Dez")};
const QStringList Regiao::mesesLongos{
    QStringLiteral("Janeiro"), QStringLiteral("Fevereiro"), QStringLiteral("Março"),
    QStringLiteral("Abril"), QStringLiteral("Maio"), QStringLiteral("Junho"), QStringLiteral("Julho"),
    QStringLiteral("Agosto"), QStringLiteral("Setembro"), QStringLiteral("Outubro"),
    QStringLiteral("Novembro"), QStringLiteral("Dezembro")};

void configurarRegiao()
{
    // Brazilian Portuguese gives "," decimals, "." thousands and day-first dates; the program's
    // own texts are formatted with the helpers below, not with the system's settings.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

QString formatarData(const QDate& data)
{
    return data.toString(QStringLiteral("dd/MM/yyyy"));
}

QString formatarDataHora(const QDateTime& momento)
{
    return momento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

QString formatarValor(Decimal valor, int casas)
{
    return valor.toBrazilian(casas);
}

QString formatarDecimalSimples(Decimal valor, int casas)
{
    // No thousands separator is added; only the point that toString writes is swapped for a comma.
    return valor.toString(casas).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString formatarCnpj(const QString& cnpj)
{
    // Anything but exactly 14 digits is returned as is, and "11222333000144" becomes
    // "11.222.333/0001-44".
    if (cnpj.size() != 14 || somenteDigitos(cnpj) != cnpj)
        return cnpj;
    return cnpj.left(2) + QLatin1Char('.') + cnpj.mid(2, 3) + QLatin1Char('.') + cnpj.mid(5, 3)
        + QLatin1Char('/') + cnpj.mid(8, 4) + QLatin1Char('-') + cnpj.mid(12, 2);
}

} // namespace valdoria::fiscal
