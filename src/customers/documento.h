#pragma once

#include <QString>

namespace valdoria::customers {

// Check digits of the Brazilian taxpayer numbers (data::validarCPF / data::validarCNPJ, which the
// NFC-e builder applies as well).
bool validarCPF(const QString& digitos);
bool validarCNPJ(const QString& digitos);

// The number as the identification keeps it: the CPF mask "999.999.999-99" for fewer than 12
// characters, the CNPJ mask "99.999.999/9999-99" otherwise; missing characters show as "_".
QString mascararDocumento(const QString& texto);

struct DocumentoConferido {
    bool valido = true;   // an empty field is accepted
    QString limpo;        // punctuation removed, trimmed
    QString mascarado;    // empty when the field was empty
};

// The confirmation rule of the consumer dialogs: strip ",./-();", trim, mask, then accept a valid
// CPF or a valid CNPJ.
DocumentoConferido conferirDocumento(const QString& campo);

} // namespace valdoria::customers
