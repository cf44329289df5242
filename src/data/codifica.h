#pragma once

#include "platform/resultado.h"

#include <QString>

namespace valdoria::data {

class Database;

// Codes of the back-office tables (c000001 and on): a decimal number left-padded with "0" to the
// table's width. Per table the server keeps the last code handed out (CODIFICA_INDEX) and codes
// released for reuse (CODIFICA_CANCE).
//
// Several checkouts draw from the same tables at once, so each code is taken in one short server
// transaction that first moves the counter and only then reads it: the row stays locked by us
// until the commit and no two checkouts can read the same value. A checkout that meets another's
// change retries, a bounded number of times. The first code of a table comes from the table's own
// data; a released code is taken only when our delete removed its row and nobody uses it.
class Codifica {
public:
    explicit Codifica(Database& servidor);

    // The next code of `tabela`, padded to `tamanho` (a longer number is not cut). Table and field
    // are checked against the database's catalogue. The error is the text for the operator.
    Resultado<QString> gerarCodigo(const QString& tabela, const QString& campo, int tamanho);

    // The next number computed from the table's data: the highest numeric code + 1, 1 for none.
    // Its failure reads "Erro ao gerar código, favor entrar em contato com o suporte.\r\n
    // Função: _get_codigo_max_slow\r\nMensagem original: ..."
    Resultado<qint64> _get_codigo_max_slow(const QString& tabela, const QString& campo);

    // How many times a code is tried again after meeting another checkout's change.
    int tentativas = 25;

private:
    enum class Passo { Pronto, Repetir, Falhou };
    struct Tentativa {
        Passo passo = Passo::Falhou;
        qint64 codigo = 0;
        QString erro;
    };
    Tentativa tentar(const QString& tabela, const QString& campo, int tamanho);
    // The field's catalogue type: true for integer and fixed-point numeric fields. Empty erro on
    // success.
    Resultado<bool> conferirCatalogo(const QString& tabela, const QString& campo);

    Database& db_;
};

// `numero` left-padded with "0" to `tamanho`.
QString codigoPreenchido(qint64 numero, int tamanho);

} // namespace valdoria::data
