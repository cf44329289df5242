/*
 * Reads products, grade entries and price tables from the database for the lookups. Every product
 * query selects the fixed column list and is read by position through lerProduto. executar
 * prepares, binds and runs each statement afresh and records any driver error in erro_; listar and
 * listarCodigos turn its rows into vectors. pesquisarNome answers a name search inside one
 * transaction, from the in-memory name index when it is present and otherwise from SQL. produtos
 * loads codes in fixed-size pages and returns them in the caller's order.
 */
#include "catalogo.h"

#include "data/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <limits>
#include <unordered_map>

namespace valdoria::lookups {

Decimal decimalDe(const QVariant& valor)
{
    // A null, blank or unparsable value gives a default Decimal.
    return decimalOpcional(valor).value_or(Decimal());
}

std::optional<Decimal> decimalOpcional(const QVariant& valor)
{
    // A null or blank value gives nullopt, and so does any text that Decimal::parse rejects.
    if (valor.isNull())
        return std::nullopt;
    const QString texto = valor.toString().trimmed();
    if (texto.isEmpty())
        return std::nullopt;
    return Decimal::parse(texto);
}

CodigoInterpretado interpretarCodigo(const QString& textoMaiusculo, bool pesquisarPesaveis,
                                     int tamanhoCodigo)
{
    CodigoInterpretado r;
    r.texto = textoMaiusculo;
    // A 13-character code starting with "29999" is cut to its characters 6 to 12, which drops the
    // prefix and the last character.
    if (r.texto.size() == 13 && r.texto.startsWith(QLatin1String("29999")))
        r.texto = r.texto.mid(5, 7);

    // A weighable label starts with "2" and is longer than eight characters. With tamanhoCodigo 5,
    // "2000120012503" gives characters 7 to 12, "001250", as the price 12,50, and the five
    // characters after the "2", "00012", as the code.
    if (pesquisarPesaveis && r.texto.startsWith(QLatin1Char('2')) && r.texto.size() > 8) {
        // Where the price starts depends on how many digits the product code takes.
        int inicioPreco = 0;
        switch (tamanhoCodigo) {
        case 4: inicioPreco = 6; break;
        case 5: inicioPreco = 7; break;
        case 6: inicioPreco = 8; break;
        default: break;
        }
        // For any size other than 4, 5 or 6 no price is read, but the code is still cut below.
        if (inicioPreco > 0) {
            const QString centavos = r.texto.mid(inicioPreco - 1, 12 - inicioPreco + 1);
            bool ok = false;
            const qint64 valor = centavos.toLongLong(&ok);
            // A non-numeric price marks the label unreadable and returns the text unchanged,
            // without cutting out the code.
            if (!ok || centavos.isEmpty()) {
                r.etiquetaIlegivel = true;
                return r;
            }
            r.precoEtiqueta = Decimal::fromInt(valor) / Decimal::fromInt(100);
        }
        r.texto = r.texto.mid(1, qMax(tamanhoCodigo, 0));
        bool ok = false;
        // A code made only of zeros becomes "1".
        if (r.texto.toLongLong(&ok) == 0 && ok)
            r.texto = QStringLiteral("1");
    }
    return r;
}

namespace {

// The columns a product is read with, in this order. Named, not "*": the driver can only tell a
// column by name through the query's record, and building that record runs a statement on the
// system tables (each in a transaction of its own) for every NUMERIC column.
const QString ColunasProduto = QStringLiteral(
    "CODIGO, NOME, COD_BARRA, CODBARRA_EMBALAGEM, UNIDADE, CST, ALIQUOTA, ESTOQUE, PRECO_VENDA, "
    "PRECO_PROMOCAO, INICIO_PROMOCAO, FINAL_PROMOCAO, SITUACAO, COR, USA_GRADE, NCM, VARIACAO_PRECO_VENDA, "
    "REFERENCIA, TAMANHO, ST, LOCALIZACAO, IAT, IPPT");

// resto is appended right after "FROM ESTOQUE", so it must begin with a space or a line break.
QString selecionarProdutos(const char* resto)
{
    return QStringLiteral("SELECT ") + ColunasProduto + QStringLiteral(" FROM ESTOQUE") + QLatin1String(resto);
}

// Values are taken in the order of ColunasProduto, so a column added there must also be read at
// the same place here.
ProdutoCatalogo lerProduto(const QSqlQuery& q)
{
    ProdutoCatalogo p;
    int i = 0;
    auto valor = [&] { return q.value(i++); };
    auto texto = [&] { return valor().toString().trimmed(); };
    p.codigo = valor().toInt();
    p.nome = texto();
    p.cod_barra = texto();
    p.codbarra_embalagem = texto();
    p.unidade = texto();
    p.cst = texto();
    p.aliquota = decimalDe(valor());
    p.estoque = decimalDe(valor());
    p.preco_venda = decimalDe(valor());
    p.preco_promocao = decimalDe(valor());
    p.inicio_promocao = valor().toDateTime();
    p.final_promocao = valor().toDateTime();
    p.situacao = texto();
    p.cor = texto();
    p.usa_grade = texto();
    p.ncm = texto();
    // A null variation leaves the field at its default, whereas a null text column becomes an
    // empty string.
    if (const QVariant v = valor(); !v.isNull())
        p.variacao_preco_venda = v.toInt();
    p.referencia = texto();
    p.tamanho = texto();
    p.st = texto();
    p.localizacao = texto();
    p.iat = texto();
    p.ippt = texto();
    return p;
}

// A product code typed by the operator, or none when the text cannot be one (a long barcode
// must not overflow the integer column in the comparison).
QVariant codigoParametro(const QString& texto)
{
    bool ok = false;
    const qint64 n = texto.toLongLong(&ok);
    // Text that is not a number, or that lies outside 0 to the largest 32-bit int, binds a NULL
    // int, and "codigo = NULL" matches no row.
    if (!ok || n < 0 || n > std::numeric_limits<qint32>::max())
        return QVariant(QMetaType(QMetaType::Int));
    return int(n);
}

} // namespace

std::optional<QSqlQuery> CatalogoProdutos::executar(const QString& sql, const QVariantList& parametros)
{
    // A statement is prepared for each use: the driver ties a prepared statement to the
    // transaction it was prepared in, so it could not outlive the search's transaction.
    erro_.clear();
    QSqlQuery q(db_.handle());
    // HighPrecision keeps NUMERIC values from passing through double, so decimalDe parses the
    // exact digits.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // The query is forward-only because the rows are read once, in order.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        erro_ = q.lastError().text();
        return std::nullopt;
    }
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return std::nullopt;
    }
    return q;
}

std::vector<ProdutoCatalogo> CatalogoProdutos::listar(const QString& sql, const QVariantList& parametros)
{
    std::vector<ProdutoCatalogo> lista;
    if (auto q = executar(sql, parametros)) {
        while (q->next())
            lista.push_back(lerProduto(*q));
        // finish releases the result set once every row is read. When the statement fails, the
        // list is empty and erro_ says why.
        q->finish();
    }
    return lista;
}

std::vector<ProdutoCatalogo> CatalogoProdutos::porCodigo(const QString& texto, const QString& codigoGrade,
                                                         bool ordenarPorNome)
{
    // The grade table is consulted only when a grade barcode is given.
    return porCodigo(texto, codigoGrade.isEmpty() ? std::vector<GradeProduto>{} : gradePorCodigoBarras(codigoGrade),
                     ordenarPorNome);
}

std::vector<ProdutoCatalogo> CatalogoProdutos::porCodigo(const QString& texto, const std::vector<GradeProduto>& grade,
                                                         bool ordenarPorNome)
{
    QString sql = selecionarProdutos("\n"
                                 "WHERE (cod_barra = ?)\n"
                                 "OR    (codbarra_embalagem = ?)\n"
                                 "OR    (codigo    = ?)\n");
    // The parameters follow the placeholders: barcode, package barcode, then the numeric code.
    QVariantList parametros{texto, texto, codigoParametro(texto)};
    // Each grade entry adds one placeholder, bound in the same order; two entries give "OR
    // ((ESTOQUE.CODIGO = ?) OR (ESTOQUE.CODIGO = ?))".
    if (!grade.empty()) {
        sql += QStringLiteral("OR (\n");
        for (std::size_t i = 0; i < grade.size(); ++i) {
            if (i > 0)
                sql += QStringLiteral("OR\n");
            sql += QStringLiteral("(ESTOQUE.CODIGO = ?)\n");
            parametros << grade[i].codproduto;
        }
        sql += QStringLiteral(")\n");
    }
    if (ordenarPorNome)
        sql += QStringLiteral("ORDER BY NOME");
    return listar(sql, parametros);
}

std::vector<int> CatalogoProdutos::listarCodigos(const QString& sql, const QVariantList& parametros)
{
    std::vector<int> codigos;
    if (auto q = executar(sql, parametros)) {
        // Only the first column is read, as an int.
        while (q->next())
            codigos.push_back(q->value(0).toInt());
        q->finish();
    }
    return codigos;
}

PesquisaNome CatalogoProdutos::pesquisarNome(const QString& texto, int primeiros)
{
    // One transaction for the whole answer: the names, the barcode and the first products are of
    // one moment, and the search costs one commit (a synchronous write) instead of one for each
    // statement. Inside a transaction already open, the statements simply join it.
    data::Transaction t(db_);
    PesquisaNome r;
    const IndiceNomes* indice = nomes_.atual();
    if (!indice) {
        // Without the names in memory the database answers, slowly but the same.
        qWarning("Pesquisa por nome sem o índice em memória: %s", qPrintable(nomes_.erro()));
        // Matches the text anywhere in the name, with case and accents ignored through the
        // collation, or matches the exact barcode.
        r.codigos = listarCodigos(QStringLiteral("SELECT CODIGO FROM ESTOQUE\n"
                                                 "WHERE NOME COLLATE UNICODE_CI_AI LIKE ?\n"
                                                 "OR COD_BARRA = ?\n"
                                                 "ORDER BY NOME, CODIGO"),
                                  {QStringLiteral("%") + texto + QStringLiteral("%"), texto});
    } else {
        // The barcode merge below needs procurar to return positions in ascending order, because
        // lower_bound works only on a sorted range.
        std::vector<int> posicoes = indice->procurar(texto);
        // A product whose barcode is the text takes its place in the name order, unless its name
        // already brought it in.
        for (int codigo : listarCodigos(QStringLiteral("SELECT CODIGO FROM ESTOQUE WHERE COD_BARRA = ?"), {texto})) {
            const std::optional<int> p = indice->posicao(codigo);
            if (!p)
                continue;   // not possible: the names are of this same moment
            // Inserting at lower_bound keeps the order, and a position already present is not
            // added a second time.
            const auto onde = std::lower_bound(posicoes.begin(), posicoes.end(), *p);
            if (onde == posicoes.end() || *onde != *p)
                posicoes.insert(onde, *p);
        }
        r.codigos.reserve(posicoes.size());
        for (int p : posicoes)
            r.codigos.push_back(indice->codigo(p));
    }
    // Only the first primeiros codes are loaded: primeiros 10 with 3 codes loads all 3, and 0
    // loads none.
    if (primeiros > 0 && !r.codigos.empty())
        r.primeiros = produtos(std::vector<int>(r.codigos.begin(),
                                                r.codigos.begin() + std::min<qsizetype>(primeiros, qsizetype(r.codigos.size()))));
    // The commit happens only while the transaction is active.
    if (t.active())
        t.commit();
    return r;
}

std::vector<int> CatalogoProdutos::codigosPorNome(const QString& texto)
{
    // primeiros 0 returns just the codes, without loading any product.
    return pesquisarNome(texto, 0).codigos;
}

std::vector<ProdutoCatalogo> CatalogoProdutos::produtos(const std::vector<int>& codigos)
{
    // One statement of a fixed shape per page of codes; the unused places stay NULL.
    constexpr std::size_t Pagina = PaginaProdutos;
    // The statement is built once, with PaginaProdutos placeholders, and reused for every page.
    static const QString sql = [] {
        QString s = selecionarProdutos(" WHERE CODIGO IN (?");
        for (std::size_t i = 1; i < Pagina; ++i)
            s += QStringLiteral(", ?");
        return s + QLatin1Char(')');
    }();
    std::unordered_map<int, ProdutoCatalogo> lidos;
    for (std::size_t de = 0; de < codigos.size(); de += Pagina) {
        QVariantList parametros;
        // The last page is padded with NULL ints. With a page of N, 2N+1 codes take three
        // statements, and the last one carries N-1 NULLs.
        for (std::size_t i = de; i < de + Pagina; ++i)
            parametros << (i < codigos.size() ? QVariant(codigos[i]) : QVariant(QMetaType(QMetaType::Int)));
        // emplace keeps the first row read for each code.
        for (ProdutoCatalogo& p : listar(sql, parametros))
            lidos.emplace(p.codigo, std::move(p));
    }
    std::vector<ProdutoCatalogo> lista;
    lista.reserve(codigos.size());
    // The result follows the order of codigos. A code with no product is left out, and a repeated
    // code appears again.
    for (int codigo : codigos)
        if (const auto i = lidos.find(codigo); i != lidos.end())
            lista.push_back(i->second);
    return lista;
}

std::optional<ProdutoCatalogo> CatalogoProdutos::produto(int codigo)
{
    // Only the first match is returned.
    auto lista = listar(selecionarProdutos(" WHERE CODIGO = ?"), {codigo});
    if (lista.empty())
        return std::nullopt;
    return lista.front();
}

// Rows are read by column name here, so SELECT * is enough. On failure the list is empty and erro_
// holds the reason.
std::vector<GradeProduto> CatalogoProdutos::listarGrade(const QString& sql, const QVariantList& parametros)
{
    std::vector<GradeProduto> lista;
    QSqlQuery q(db_.handle());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    erro_.clear();
    if (!q.prepare(sql)) {
        erro_ = q.lastError().text();
        return lista;
    }
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return lista;
    }
    while (q.next()) {
        GradeProduto g;
        g.codigo = q.value(QStringLiteral("CODIGO")).toString().trimmed();
        g.codproduto = q.value(QStringLiteral("CODPRODUTO")).toInt();
        g.codbarra = q.value(QStringLiteral("CODBARRA")).toString().trimmed();
        g.numeracao = q.value(QStringLiteral("NUMERACAO")).toString().trimmed();
        g.cor = q.value(QStringLiteral("COR")).toString().trimmed();
        g.estoque = decimalDe(q.value(QStringLiteral("ESTOQUE")));
        lista.push_back(g);
    }
    return lista;
}

std::vector<GradeProduto> CatalogoProdutos::gradePorCodigoBarras(const QString& codbarra)
{
    return listarGrade(QStringLiteral("SELECT * FROM GRADE_PRODUTO WHERE CODBARRA = ? ORDER BY CODIGO"),
                       {codbarra});
}

std::vector<GradeProduto> CatalogoProdutos::gradeDoProduto(int codproduto)
{
    return listarGrade(QStringLiteral("SELECT * FROM GRADE_PRODUTO\nWHERE CODPRODUTO = ? ORDER BY CODIGO"),
                       {codproduto});
}

std::vector<TabelaProduto> CatalogoProdutos::listarTabelas(const QString& sql, const QVariantList& parametros)
{
    std::vector<TabelaProduto> lista;
    QSqlQuery q(db_.handle());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    erro_.clear();
    if (!q.prepare(sql)) {
        erro_ = q.lastError().text();
        return lista;
    }
    for (const QVariant& v : parametros)
        q.addBindValue(v);
    if (!q.exec()) {
        erro_ = q.lastError().text();
        return lista;
    }
    while (q.next()) {
        TabelaProduto t;
        // Columns are read by position: code, description, price, percentage.
        t.codigo = q.value(0).toString().trimmed();
        t.descricao = q.value(1).toString().trimmed();
        // A null price or percentage stays nullopt instead of becoming zero.
        t.preco = decimalOpcional(q.value(2));
        t.percentual = decimalOpcional(q.value(3));
        lista.push_back(t);
    }
    return lista;
}

std::vector<TabelaProduto> CatalogoProdutos::tabelasParaEscolha(int codproduto)
{
    // The first row is the product's own sale price, labelled 'PADRÃO', with no code and no
    // percentage. One row follows for each table that has a price row for this product. The code
    // is bound twice, once for each part.
    return listarTabelas(
        QStringLiteral("SELECT CAST(NULL AS VARCHAR(6)) AS CODIGO, CAST('PADRÃO' AS VARCHAR(30)) AS DESCRICAO, "
                       "PRECO_VENDA AS PRECO, CAST(NULL AS NUMERIC(9,4)) AS PERCENTUAL FROM ESTOQUE\n"
                       "WHERE CODIGO = ?\n"
                       "UNION ALL\n"
                       "select tb.codigo, tb.descricao, pt.preco, tb.percentual\n"
                       "from TABELA_PRECOS tb\n"
                       "left outer join produto_tabela pt on tb.codigo = pt.codtabela\n"
                       "where pt.codproduto = ?"),
        {codproduto, codproduto});
}

std::vector<TabelaProduto> CatalogoProdutos::tabelasDoProduto(int codproduto)
{
    // Returns the same tables as tabelasParaEscolha, without the default row.
    return listarTabelas(QStringLiteral("select tb.codigo, tb.descricao, pt.preco, tb.percentual\n"
                                        "from TABELA_PRECOS tb\n"
                                        "left outer join produto_tabela pt on tb.codigo = pt.codtabela\n"
                                        " where pt.codproduto = ?"),
                         {codproduto});
}

} // namespace valdoria::lookups
