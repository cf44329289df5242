#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace valdoria::data {
class Database;
}

namespace valdoria::attendance {

struct Vendedor {
    QString codigo;   // six digits with leading zeros
    QString nome;
    int codigoInteiro() const { return codigo.trimmed().toInt(); }
};

// Outcome of the seller search: 0 none, 1 exactly one, 2 several.
struct ResultadoVendedor {
    int resultado = 0;
    std::vector<Vendedor> vendedores;
};

// Queries of the local VENDEDORES table; typed values travel as bound parameters.
class Vendedores {
public:
    explicit Vendedores(data::Database& local) : db_(local) {}

    // Name prefix, then the code when the text is a number.
    ResultadoVendedor LocalizarVendedor(const QString& texto);
    // The same search, ordered by name, for the list window.
    std::vector<Vendedor> consultar(const QString& texto);
    std::optional<Vendedor> porCodigo(int codigo);
    // The usual seller of a local customer (CLIENTE.CODVENDEDOR), empty when none.
    QString vendedorDoCliente(const QString& codigoCliente);

private:
    std::vector<Vendedor> listar(const QString& sql, const QVariant& parametro);
    data::Database& db_;
};

// Seller of the sale being closed.
struct VendedorVenda {
    int VendedorCodigo = 0;
    QString VendedorNome;
};

// The seller step of the finalisation: clears the seller; without the setting the sale goes on
// with none; otherwise the dialog must choose one. False when the operator cancelled (the
// finalisation stops and the closing panel's Confirmar is enabled again).
bool InformarVendedor(bool informarVendedorFim, VendedorVenda& venda,
                      const std::function<std::optional<Vendedor>()>& mostrarDialogo);

// The message line of the sales screen: text, colour, icon, and how long a short refusal stays
// (0 for a lasting message).
using MensagemBreve = std::function<void(const QString& texto, const QColor& cor, int icone, int ms)>;

} // namespace valdoria::attendance
