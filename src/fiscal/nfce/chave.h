#pragma once

#include <QDate>
#include <QString>

namespace valdoria::fiscal::nfce {

// The 44-digit access key: cUF, AAMM, CNPJ, model, series, number, emission form, numeric code
// and the modulo-11 check digit.
struct ChaveAcesso {
    int cUF = 0;
    QDate emissao;             // in the issuer's state
    QString cnpj;
    int modelo = 65;
    int serie = 1;
    qint64 numero = 0;
    int tipoEmissao = 1;
    QString codigoNumerico;    // 8 digits

    // The 43 digits before the check digit.
    QString semDigito() const;
    QString completa() const { const QString s = semDigito(); return s + QString::number(digito(s)); }

    // Modulo 11 with weights 2..9 from the right; remainders 0 and 1 give 0.
    static int digito(const QString& digitos);
    static bool valida(const QString& chave);
    // A random 8-digit numeric code, never equal to the document number nor a run of one digit
    // or a plain ascending or descending sequence, which the authorities refuse.
    static QString codigoAleatorio(qint64 numero);
};

} // namespace valdoria::fiscal::nfce
