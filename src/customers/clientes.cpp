/*
 * Reads customers for the consumer dialogs and the lookups. ClientesLocais runs bound queries on
 * the local table, maps each row through lerCliente and falls back from name to code to CPF while
 * a search finds nothing. ClientesServidor builds and runs searches on the server's customer
 * table. Only the local class records errors, keeping the last one in erro_.
 */
#include "clientes.h"

#include "data/consulta.h"
#include "data/database.h"
#include "data/funcoes.h"
#include "documento.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace valdoria::customers {

namespace {

// Columns are read by name, so the select * queries below do not depend on column order.
QString texto(const QSqlQuery& q, const char* coluna)
{
    return q.value(QString::fromLatin1(coluna)).toString();
}

ClienteLocal lerCliente(const QSqlQuery& q)
{
    ClienteLocal c;
    c.codigo = q.value(QStringLiteral("CODIGO")).toInt();
    c.nome = texto(q, "NOME");
    c.cpf = texto(q, "CPF");
    c.rg = texto(q, "RG");
    c.endereco = texto(q, "ENDERECO");
    c.numero = texto(q, "NUMERO");
    c.bairro = texto(q, "BAIRRO");
    c.complemento = texto(q, "COMPLEMENTO");
    c.cidade = texto(q, "CIDADE");
    c.uf = texto(q, "UF");
    c.cep = texto(q, "CEP");
    c.email = texto(q, "EMAIL");
    c.cod_municipio_ibge = texto(q, "COD_MUNICIPIO_IBGE");
    c.telefone1 = texto(q, "TELEFONE1");
    c.codvendedor = texto(q, "CODVENDEDOR");
    c.situacao = texto(q, "SITUACAO");
    c.atualizado = texto(q, "ATUALIZADO");
    c.limite = data::decimalDe(q.value(QStringLiteral("LIMITE")));
    c.utilizado = data::decimalDe(q.value(QStringLiteral("UTILIZADO")));
    c.disponivel = data::decimalDe(q.value(QStringLiteral("DISPONIVEL")));
    return c;
}

} // namespace

std::vector<ClienteLocal> ClientesLocais::listar(const QString& sql, const QVariantList& parametros)
{
    std::vector<ClienteLocal> lista;
    QSqlQuery q(db_.handle());
    q.prepare(sql);
    for (const QVariant& p : parametros)
        q.addBindValue(p);
    // A failed statement reads as no customer. erro_ is not reset on success, so it keeps the last
    // failure.
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return lista;
    }
    while (q.next())
        lista.push_back(lerCliente(q));
    return lista;
}

ResultadoLocalizacao ClientesLocais::LocalizarCliente(const QString& t)
{
    const QString base = QStringLiteral("select * from cliente ");
    // Each step runs only when the previous one found nothing, so several name matches give 2
    // without trying the code. Only the code search trims the text.
    auto lista = listar(base + QStringLiteral("where upper(nome) LIKE ?"), {t.toUpper() + QLatin1Char('%')});
    if (lista.empty() && data::ehInteiro(t))
        lista = listar(base + QStringLiteral("where codigo = ?"), {t.trimmed().toLongLong()});
    if (lista.empty())
        lista = listar(base + QStringLiteral("where cpf LIKE ?"), {t + QLatin1Char('%')});
    ResultadoLocalizacao r;
    r.resultado = lista.empty() ? 0 : lista.size() == 1 ? 1 : 2;
    if (r.resultado == 1)
        r.cliente = lista.front();
    return r;
}

ConsultaClientes ClientesLocais::consultar(const QString& t)
{
    // textoCampo starts as the typed text and changes only when the masked search is reached.
    ConsultaClientes r{{}, t};
    if (t.isEmpty())
        return r;
    // The name is cast to ISO8859_1 with the PT_BR collation and matched anywhere in it. The later
    // searches need an exact value.
    r.clientes = listar(QStringLiteral("select * from cliente where CAST(UPPER(NOME) AS VARCHAR(80) CHARACTER SET ISO8859_1) "
                                       "COLLATE PT_BR like ? order by nome"),
                        {QLatin1Char('%') + t.toUpper() + QLatin1Char('%')});
    if (r.clientes.empty() && data::ehInteiro(t))
        r.clientes = listar(QStringLiteral("select * from cliente where codigo = ? order by nome"), {t.trimmed().toLongLong()});
    if (r.clientes.empty())
        r.clientes = listar(QStringLiteral("select * from cliente where cpf = ? order by nome"), {t});
    if (r.clientes.empty()) {
        // Eleven and fourteen are the unmasked lengths of a CPF and a CNPJ.
        if (r.textoCampo.size() == 14 || r.textoCampo.size() == 11)
            r.textoCampo = mascararDocumento(r.textoCampo);
        r.clientes = listar(QStringLiteral("select * from cliente where cpf = ? order by nome"), {r.textoCampo});
    }
    return r;
}

std::optional<ClienteLocal> ClientesLocais::porCodigo(int codigo)
{
    auto lista = listar(QStringLiteral("select * from cliente where codigo = ?"), {codigo});
    if (lista.empty())
        return std::nullopt;
    return lista.front();
}

std::vector<Veiculo> ClientesLocais::veiculos(const QString& codigoCliente)
{
    std::vector<Veiculo> lista;
    // A code that is not an integer returns no vehicles without running a query or touching erro_.
    if (!data::ehInteiro(codigoCliente))
        return lista;
    QSqlQuery q(db_.handle());
    q.prepare(QStringLiteral("select VEICULO, PLACA from veiculos where codcliente = ? order by CODIGO"));
    q.addBindValue(codigoCliente.trimmed().toLongLong());
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return lista;
    }
    while (q.next())
        lista.push_back({q.value(0).toString(), q.value(1).toString()});
    return lista;
}

ConsultaSql ClientesServidor::pesquisa(Campo campo, bool parte, const QString& texto)
{
    if (texto.isEmpty())
        return {QStringLiteral("select * from c000007 where codigo = 'xxxxxx'"), {}};
    // The column comes from this fixed list, never from the operator's text.
    static const char* const colunas[] = {"NOME", "CODIGO", "CPF", "RG"};
    // The enum values 0 to 3 index this array, so Campo and colunas must stay in the same order.
    const QString coluna = QString::fromLatin1(colunas[static_cast<int>(campo)]);
    // parte adds a leading %, and the trailing % is always added. For example Nome with parte and
    // "SILVA" binds "%SILVA%" against upper(NOME).
    return {QStringLiteral("select * from c000007 where upper(%1) like ? order by %1").arg(coluna),
            {(parte ? QStringLiteral("%") : QString()) + texto + QLatin1Char('%')}};
}

std::vector<ClienteServidor> ClientesServidor::listar(const ConsultaSql& consulta)
{
    std::vector<ClienteServidor> lista;
    QSqlQuery q(db_.handle());
    q.prepare(consulta.sql);
    for (const QVariant& p : consulta.parametros)
        q.addBindValue(p);
    if (!q.exec())
        return lista;
    while (q.next()) {
        ClienteServidor c;
        c.codigo = texto(q, "CODIGO");
        c.nome = texto(q, "NOME");
        c.apelido = texto(q, "APELIDO");
        c.endereco = texto(q, "ENDERECO");
        c.bairro = texto(q, "BAIRRO");
        c.cidade = texto(q, "CIDADE");
        c.uf = texto(q, "UF");
        c.cpf = texto(q, "CPF");
        c.rg = texto(q, "RG");
        c.telefone1 = texto(q, "TELEFONE1");
        c.telefone2 = texto(q, "TELEFONE2");
        c.codconvenio = texto(q, "CODCONVENIO");
        c.codregiao = texto(q, "CODREGIAO");
        c.limite = data::decimalDe(q.value(QStringLiteral("LIMITE")));
        lista.push_back(c);
    }
    return lista;
}

} // namespace valdoria::customers
