#pragma once

#include "consumidor.h"

#include <QVariantList>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::customers {

// Outcome of the consumer dialogs' search: 0 none, 1 exactly one (cliente filled), 2 several.
struct ResultadoLocalizacao {
    int resultado = 0;
    std::optional<ClienteLocal> cliente;
};

// The lookup's search: the customers found and the search text as it ends up in the field (a bare
// CPF or CNPJ comes back masked when that is how it was found).
struct ConsultaClientes {
    std::vector<ClienteLocal> clientes;
    QString textoCampo;
};

struct Veiculo {
    QString veiculo, placa;
};

// Read-only queries of the local customer table; every typed value is a bound parameter.
class ClientesLocais {
public:
    explicit ClientesLocais(data::Database& local) : db_(local) {}

    // Name prefix, then the code, then the CPF prefix.
    ResultadoLocalizacao LocalizarCliente(const QString& texto);
    // Name fragment (case and accents ignored), then the code, then the CPF as typed and masked.
    ConsultaClientes consultar(const QString& texto);
    std::optional<ClienteLocal> porCodigo(int codigo);
    std::vector<Veiculo> veiculos(const QString& codigoCliente);

    const QString& ultimoErro() const { return erro_; }

private:
    std::vector<ClienteLocal> listar(const QString& sql, const QVariantList& parametros);

    data::Database& db_;
    QString erro_;
};

// A search statement for the locator, with its values apart.
struct ConsultaSql {
    QString sql;
    QVariantList parametros;
};

// The back-office customer table on the server connection.
class ClientesServidor {
public:
    enum class Campo { Nome = 0, Codigo = 1, Cpf = 2, Rg = 3 };
    explicit ClientesServidor(data::Database& servidor) : db_(servidor) {}

    // Column starting with the text ("INÍCIO") or containing it ("PARTE"); empty text finds nothing.
    static ConsultaSql pesquisa(Campo campo, bool parte, const QString& texto);
    // Errors of the statement read as no customer.
    std::vector<ClienteServidor> listar(const ConsultaSql& consulta);

private:
    data::Database& db_;
};

} // namespace valdoria::customers
