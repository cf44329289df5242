#pragma once

#include "platform/decimal.h"

#include <QString>

namespace valdoria::customers {

// The consumer identified when the coupon opens (or by an imported pre-sale or service order).
struct IdentificacaoConsumidor {
    QString codigo, cpf, rg, nome, endereco, bairro, cidade, uf, cep, email, cod_municipio_ibge;

    bool vazia() const { return codigo.isEmpty() && cpf.isEmpty() && nome.isEmpty(); }
};

// The consumer data collected when the sale is closed, written with the sale.
struct ConsumidorVenda {
    QString codigo, nome, endereco, numero, bairro, cidade, uf, cep, cpf, rg, placa, km, vendedor, motorista,
        cod_municipio_ibge;
    QString telefone;          // of the customer row chosen

    // What the finalisation empties before the consumer dialog.
    void limparDadosConsumidor()
    {
        nome.clear(); endereco.clear(); cpf.clear(); rg.clear(); cidade.clear(); placa.clear(); km.clear();
        cep.clear(); uf.clear(); codigo.clear(); motorista.clear(); cod_municipio_ibge.clear();
        numero.clear(); telefone.clear();
    }
};

// A row of the local customer table.
struct ClienteLocal {
    int codigo = 0;
    QString nome, cpf, rg, endereco, numero, bairro, complemento, cidade, uf, cep, email, cod_municipio_ibge,
        telefone1, codvendedor, situacao, atualizado;
    Decimal limite, utilizado, disponivel;
};

// A customer of the back office (c000007).
struct ClienteServidor {
    QString codigo, nome, apelido, endereco, bairro, cidade, uf, cpf, rg, telefone1, telefone2, codconvenio, codregiao;
    Decimal limite;
};

// What a locator window hands back. A customer fills code, name, address (street, two blanks,
// district), city, UF, CPF/CNPJ, agreement and region; the server product locator puts its unit in
// the address and its stock and price in the numbers. An empty code means nothing was chosen.
struct RegistroLocalizado {
    QString codigo, nome, endereco, cidade, uf, cpf, codconvenio, codregiao;
    Decimal numero1, numero2;
};

// State of the customer windows that outlives them.
struct EstadoClientes {
    // Set once a consumer or instalment dialog has used the lookup; from then on choosing a row
    // closes the lookup at once. Never cleared.
    bool SelecaoDiretaCliente = false;
    RegistroLocalizado registro;
};

} // namespace valdoria::customers
