#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::counter {

// The pending item between the lookup (or an importer) and its registration on the coupon.
struct ItemImportado {
    QString descricao;
    QString codigoDigitado;      // barcode when the product has one, else its code
    QString unidade;
    QString cst;
    int codigoProduto = -1;      // -1 before a lookup
    Decimal aliquota = Decimal::fromInt(-1);
    Decimal estoque;
    Decimal quantidade = Decimal::fromInt(1);
    Decimal unitario;
    Decimal unitarioAnterior;    // unit price before a change
    Decimal unitarioPadrao;      // ESTOQUE.PRECO_VENDA
    Decimal total;
    Decimal descontoUnitario;
    Decimal acrescimoUnitario;
    bool promocao = false;
    QString tamanho;
    QString cor;
    QString codigoGrade;
    int codigoAbastecimento = 0; // fuelling sold by this item, 0 when none

    void limpar() { *this = ItemImportado{}; }
};

// The consumer identified when the coupon opens.
struct IdentificacaoConsumidor {
    QString codigo, cpf, rg, nome, endereco, bairro, cidade, uf, cep, email, cod_municipio_ibge;

    bool vazia() const { return codigo.isEmpty() && cpf.isEmpty() && nome.isEmpty(); }
    // Street, then neighbourhood, city and state, each only when filled.
    QString enderecoCompleto() const;
};

} // namespace valdoria::counter
