#pragma once

#include "platform/decimal.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace valdoria::fiscal {

// Column fitting of receipt and report lines.
enum class Alinhamento { Esquerda = 0, Direita = 1, Centro = 2 };

// Prefixes "0" until `largura` is reached; longer texts are returned unchanged.
QString zerosEsquerda(const QString& texto, int largura);

// Fits a text into `largura` columns with `preenchimento` (a blank when empty). Left: filled at the
// end and cut at the width. Right: filled in front, then cut at the end. Centre: filled on both
// sides towards an even target (the width, or width - 1 when the width is odd) and cut at the end,
// so a line centred in 35 columns is 34 characters long.
QString alinharTexto(const QString& texto, int largura, const QString& preenchimento,
                     Alinhamento modo);

// Text prepared for the receipt printer. The printer path draws Unicode text, so accented letters
// stay as they are; the text is only composed (NFC) so that every letter takes exactly one column.
QString textoImpressora(const QString& texto);

// Folds accented letters to their plain letter ("Ação" -> "Acao") for devices that only take
// single-byte ASCII text.
QString dobrarAcentos(const QString& texto);

// Keeps the characters "0" to "9".
QString somenteDigitos(const QString& texto);

// "311224" -> 31/12/2024; "31122024" -> 31/12/2024; any other text is read as "dd/MM/yyyy".
// An invalid date when the text is not a date.
QDate textoParaData(const QString& texto);

// "1230" -> "12:30:00"; "123045" -> "12:30:45"; any other text unchanged.
QString textoParaHora(const QString& texto);

// The tax code handed to the fiscal layer for an item: "FF" (tax substitution), "II" (exempt),
// "NN" (not taxed) or the rate as four digits ("1800" for 18%).
QString codigoTributacao(const QString& cst, int modelo, Decimal aliquota);

// The program's number and date formats: "dd/mm/yyyy", "," decimals and "." thousands, with
// Portuguese day and month names. Called once at start.
void configurarRegiao();

struct Regiao {
    static const QStringList diasCurtos;    // Dom .. Sab
    static const QStringList diasLongos;    // Domingo .. Sábado
    static const QStringList mesesCurtos;   // Jan .. Dez
    static const QStringList mesesLongos;   // Janeiro .. Dezembro
};

QString formatarData(const QDate& data);               // dd/MM/yyyy
QString formatarDataHora(const QDateTime& momento);    // dd/MM/yyyy hh:mm:ss
// "###,###,##0.00" style: 1.234,56 (half up at the given places).
QString formatarValor(Decimal valor, int casas = 2);
// "########0.000" style: no thousands separator, "," decimals.
QString formatarDecimalSimples(Decimal valor, int casas);
// "99.999.999/9999-99" for a 14-digit CNPJ; other texts unchanged.
QString formatarCnpj(const QString& cnpj);

} // namespace valdoria::fiscal
