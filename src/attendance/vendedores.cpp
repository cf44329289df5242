/*
 * Runs the seller lookups on the local database. Every search goes through listar, which binds one
 * value and reads the CODIGO and NOME columns by name. The searches try a name prefix first and
 * fall back to the padded code only when the name finds nothing.
 */
#include "vendedores.h"

#include "data/database.h"
#include "data/funcoes.h"

#include <QSqlQuery>
#include <QVariant>

namespace valdoria::attendance {

std::vector<Vendedor> Vendedores::listar(const QString& sql, const QVariant& parametro)
{
    std::vector<Vendedor> lista;
    QSqlQuery q(db_.handle());
    q.prepare(sql);
    q.addBindValue(parametro);
    // A failed query returns an empty list, which callers cannot tell apart from no match.
    if (!q.exec())
        return lista;
    while (q.next())
        lista.push_back({q.value(QStringLiteral("CODIGO")).toString(), q.value(QStringLiteral("NOME")).toString()});
    return lista;
}

namespace {
// A typed number as the six-digit code of the table.
std::optional<QString> codigoDe(const QString& texto)
{
    if (!data::ehInteiro(texto))
        return std::nullopt;
    // Blanks around the number are dropped and it is padded to six places, so a typed 12 is looked
    // up as the six-digit code with leading zeros.
    return data::inteiroComZeros(texto.trimmed().toLongLong(), 6);
}
} // namespace

ResultadoVendedor Vendedores::LocalizarVendedor(const QString& t)
{
    ResultadoVendedor r;
    r.vendedores = listar(QStringLiteral("select * from VENDEDORES where upper(nome) LIKE ?"), t.toUpper() + QLatin1Char('%'));
    if (r.vendedores.empty())
        if (const auto codigo = codigoDe(t))
            r.vendedores = listar(QStringLiteral("select * from VENDEDORES where codigo = ?"), *codigo);
    // Any count above one is reported as 2.
    r.resultado = r.vendedores.empty() ? 0 : r.vendedores.size() == 1 ? 1 : 2;
    return r;
}

std::vector<Vendedor> Vendedores::consultar(const QString& t)
{
    auto lista = listar(QStringLiteral("select * from VENDEDORES where upper(nome) like ? order by nome"),
                        t.toUpper() + QLatin1Char('%'));
    if (lista.empty())
        if (const auto codigo = codigoDe(t))
            lista = listar(QStringLiteral("select * from VENDEDORES where codigo = ? order by nome"), *codigo);
    return lista;
}

std::optional<Vendedor> Vendedores::porCodigo(int codigo)
{
    auto lista = listar(QStringLiteral("select * from VENDEDORES where codigo = ?"), data::inteiroComZeros(codigo, 6));
    if (lista.empty())
        return std::nullopt;
    return lista.front();
}

QString Vendedores::vendedorDoCliente(const QString& codigoCliente)
{
    if (!data::ehInteiro(codigoCliente))
        return {};
    QSqlQuery q(db_.handle());
    q.prepare(QStringLiteral("select CODVENDEDOR from CLIENTE where CODIGO = ?"));
    // The customer code is bound as an integer; text that is not one has already returned empty
    // before any query.
    q.addBindValue(codigoCliente.trimmed().toLongLong());
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString().trimmed();
}

bool InformarVendedor(bool informarVendedorFim, VendedorVenda& venda,
                      const std::function<std::optional<Vendedor>()>& mostrarDialogo)
{
    // The seller is cleared first, so a cancelled dialog leaves the sale with no seller; a missing
    // dialog function counts as a cancel.
    venda = {};
    if (!informarVendedorFim)
        return true;
    const auto escolhido = mostrarDialogo ? mostrarDialogo() : std::nullopt;
    if (!escolhido)
        return false;
    venda.VendedorCodigo = escolhido->codigoInteiro();
    venda.VendedorNome = escolhido->nome;
    return true;
}

} // namespace valdoria::attendance
