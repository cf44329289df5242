// Manufacturing on the real back-office server: the movements of a production, a failure in the
// middle of the recording leaving nothing behind, two checkouts making the same product at once,
// the checks before recording, the production order; and the server product locator.
#include "support/qstring_gtest.h"
#include "data/database.h"
#include "lookups/tfrmloc_produto_servidor.h"
#include "manufacturing/fabricacao.h"
#include "support/testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <future>
#include <gtest/gtest.h>

namespace valdoria::manufacturing {
namespace {

// Each test opens the server and a fresh local demo database, then seeds four products whose codes
// start with 9901. All cleanup and assertions filter on that prefix, so other rows on the shared
// server are never touched.
class Servidor : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = testing::testServer();
        // A skipped test leaves db closed, which is why TearDown checks isOpen before cleaning.
        if (!s.available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        ASSERT_EQ(db.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        ASSERT_EQ(local.open({testing::freshDatabase(testing::Template::LocalDemo, pasta), QStringLiteral("SYSDBA"), {}}), "");
        // Cleaning before seeding removes rows left by an interrupted run, which would otherwise
        // collide with the inserts below.
        limpar();
        // The seeded stock drives the stock checks: 990101 has 20, 990102 has 3, 990103 has 0.
        // Sale price equals cost. The barcode is "78" followed by the code, e.g. 78990100, which
        // the barcode lookup case searches for.
        for (const auto& [codigo, nome, unidade, custo, estoque] :
             {std::tuple{"990100", "PAO CASEIRO", "UN", "1.20", "0"}, std::tuple{"990101", "FARINHA ESPECIAL", "KG", "4.00", "20"},
              std::tuple{"990102", "FERMENTO SECO", "G", "0.10", "3"}, std::tuple{"990103", "FARINHA INTEGRAL", "KG", "5.00", "0"}}) {
            sql(QStringLiteral("insert into C000025 (CODIGO, PRODUTO, UNIDADE, PRECOCUSTO, PRECOVENDA, CODBARRA) values (?, ?, ?, ?, ?, ?)"),
                {codigo, nome, unidade, custo, custo, QStringLiteral("78%1").arg(codigo)});
            sql(QStringLiteral("insert into C000100 (CODPRODUTO, ESTOQUE_ATUAL) values (?, ?)"), {codigo, estoque});
        }
    }
    void TearDown() override
    {
        if (db.isOpen())
            limpar();
    }
    // Movements, recipe lines and stock rows are deleted before the product rows they name by
    // code.
    void limpar()
    {
        sql(QStringLiteral("delete from C000032 where CODPRODUTO starting with '9901'"));
        sql(QStringLiteral("delete from C000079 where CODIGO starting with '9901'"));
        sql(QStringLiteral("delete from C000100 where CODPRODUTO starting with '9901'"));
        sql(QStringLiteral("delete from C000025 where CODIGO starting with '9901'"));
    }
    // On a failed statement this records a non-fatal failure with the SQL and the server message,
    // then returns a null QVariant. For a select it returns the first column of the first row;
    // otherwise it returns null.
    QVariant sql(const QString& texto, const QVariantList& p = {})
    {
        QSqlQuery q(db.handle());
        q.prepare(texto);
        for (const QVariant& v : p)
            q.addBindValue(v);
        if (!q.exec()) {
            ADD_FAILURE() << texto.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        return q.isSelect() && q.next() ? q.value(0) : QVariant();
    }
    // Values are trimmed so CHAR padding does not affect comparisons. Columns are joined by spaces
    // and rows by '|', giving e.g. "990101 5 -5 20 11 KG 0|990100 10 10 12 13 UN 0".
    QString linhas(const QString& texto)
    {
        QSqlQuery q(db.handle());
        EXPECT_TRUE(q.exec(texto)) << q.lastError().text().toStdString();
        QStringList l;
        while (q.next()) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << q.value(i).toString().trimmed();
            l << c.join(QLatin1Char(' '));
        }
        return l.join(QLatin1Char('|'));
    }
    // Every input gets the same name, unit KG and price 4 whatever its code. Each input's fifth
    // field is left empty and reescalar is called before returning. The literals are dereferenced
    // unchecked, so they must parse.
    static Producao pao(const char* quantidade, std::initializer_list<std::pair<const char*, const char*>> insumos)
    {
        Producao p{QStringLiteral("990100"), QStringLiteral("PAO CASEIRO"), QStringLiteral("UN"),
                   *Decimal::parse(QString::fromLatin1(quantidade)), *Decimal::parse(QStringLiteral("1.20")), {}};
        for (const auto& [codigo, porUnidade] : insumos)
            p.insumos.push_back({QString::fromLatin1(codigo), QStringLiteral("FARINHA ESPECIAL"), QStringLiteral("KG"),
                                 *Decimal::parse(QString::fromLatin1(porUnidade)), {}, *Decimal::parse(QStringLiteral("4"))});
        reescalar(p);
        return p;
    }

    testing::TestServer s;
    testing::TestFolder pasta;
    // The two connections get different names so they stay apart within one process.
    data::Database db{QStringLiteral("servidor_fabricacao")};
    data::Database local{QStringLiteral("local_fabricacao")};
};

TEST_F(Servidor, DezUnidadesComMeioQuiloGeramOsMovimentos)
{
    Fabricacao f(db, local);
    const Producao p = pao("10", {{"990101", "0.5"}});
    // value_or("x") makes an absent valor fail the check; an empty string means the stock check
    // accepted.
    ASSERT_EQ(f.conferirEstoque(p).valor.value_or("x"), "");
    ASSERT_EQ(f.gravar(p), "");
    // The flour line carries quantity 5 (10 × 0.5), stock movement -5, total 20 (5 × 4.00) and
    // movement 11. The bread line carries 10, +10, total 12 (10 × 1.20) and movement 13. Ordering
    // by movement puts the consumption first.
    EXPECT_EQ(linhas("select codproduto, cast(qtde as numeric(9,2)), cast(movimento_estoque as numeric(9,2)), "
                     "cast(total as numeric(9,2)), movimento, unidade, cupom_item from c000032 "
                     "where codproduto starting with '9901' order by movimento"),
              "990101 5 -5 20 11 KG 0|990100 10 10 12 13 UN 0");
    // The recipe keeps the per-unit quantity 0.5, not the consumed 5.
    EXPECT_EQ(linhas("select codigo, produto, codproduto, unidade_materiaprima, cast(quantidade as numeric(9,2)) from c000079 "
                     "where codigo = '990100'"),
              "990100 PAO CASEIRO 990101 KG 0.5");
    // The local database also records the link from the product to its input in estoque_indice.
    QSqlQuery q(local.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("select cod_produto, cod_indice, qtde from estoque_indice where cod_produto = 990100")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toInt(), 990101);
    // The codes come from the numbering: distinct, six digits.
    EXPECT_EQ(sql(QStringLiteral("select count(distinct codigo) from c000032 where codproduto starting with '9901' "
                                 "and char_length(trim(codigo)) = 6")).toInt(), 2);
    // Made again with another recipe: the recipe is replaced whole.
    ASSERT_EQ(f.gravar(pao("2", {{"990102", "1"}})), "");
    EXPECT_EQ(linhas("select codproduto from c000079 where codigo = '990100'"), "990102");
}

TEST_F(Servidor, ConferenciasAntesDeGravar)
{
    struct Caso {
        const char* nome;
        Producao p;
        const char* mensagem;   // part of the refusal, "" when it may be recorded
    };
    // Two lines of the same input add up: (1.5 + 1) × 10 = 25 against 20 in stock, so the case is
    // refused. Quantities print with decimal commas, and message parts are separated by \r.
    const Caso casos[] = {
        {"estoque basta", pao("10", {{"990101", "2"}}), ""},
        {"a mesma farinha em duas linhas soma", pao("10", {{"990101", "1.5"}, {"990101", "1"}}),
         "Produto com estoque insuficiente!\rProduto: FARINHA ESPECIAL\rQuantidade em Estoque: 20,00\rQuantidade solicitada: 25,00"},
        {"insumo sem estoque", pao("1", {{"990103", "1"}}), "Quantidade em Estoque: 0,00"},
        {"quantidade fabricada zero", pao("0", {{"990101", "1"}}), "Favor informar a quantidade fabricada!"},
        {"quantidade por unidade negativa", pao("1", {{"990101", "-1"}}), "Favor informar a quantidade do insumo 990101"},
    };
    Fabricacao f(db, local);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The stock is queried only when the quantity checks pass. A missing valor becomes "erro"
        // so it cannot pass as empty.
        QString recusa = conferirQuantidades(c.p);
        if (recusa.isEmpty())
            recusa = f.conferirEstoque(c.p).valor.value_or(QStringLiteral("erro"));
        if (*c.mensagem)
            EXPECT_TRUE(recusa.contains(QString::fromUtf8(c.mensagem))) << recusa.toStdString();
        else
            EXPECT_EQ(recusa, "");
        // gravar is called only for cases refused by the quantity checks, and must refuse too. The
        // final count shows none of them wrote a movement.
        if (!conferirQuantidades(c.p).isEmpty())
            EXPECT_NE(f.gravar(c.p), "");
    }
    EXPECT_EQ(sql(QStringLiteral("select count(*) from c000032 where codproduto starting with '9901'")).toInt(), 0);
}

// The production movement refused by the server: no recipe, no consumption, nothing.
TEST_F(Servidor, FalhaNaProducaoNaoDeixaNada)
{
    // recreate avoids a failure when an aborted run left the exception or trigger behind. The
    // trigger rejects only the production movement (movement 13) of 990100.
    sql(QStringLiteral("recreate exception E_TESTE_PRODUCAO 'producao recusada'"));
    sql(QStringLiteral("recreate trigger T_TESTE_PRODUCAO for c000032 before insert as begin "
                       "if (new.codproduto = '990100' and new.movimento = '13') then exception E_TESTE_PRODUCAO; end"));
    Fabricacao f(db, local);
    const QString erro = f.gravar(pao("10", {{"990101", "0.5"}}));
    // Dropping right after gravar keeps the trigger from reaching later tests on the shared
    // server.
    sql(QStringLiteral("drop trigger T_TESTE_PRODUCAO"));
    sql(QStringLiteral("drop exception E_TESTE_PRODUCAO"));
    // The error returned by gravar carries the server exception's message.
    EXPECT_TRUE(erro.contains(QStringLiteral("producao recusada"))) << erro.toStdString();
    EXPECT_EQ(sql(QStringLiteral("select count(*) from c000032 where codproduto starting with '9901'")).toInt(), 0);
    EXPECT_EQ(sql(QStringLiteral("select count(*) from c000079 where codigo = '990100'")).toInt(), 0);
}

// Two checkouts making the same product at once: every movement has its own code, and the recipe
// left is one of the two, never a mixture.
TEST_F(Servidor, DuasFabricacoesAoMesmoTempo)
{
    // Each checkout gets its own local database file.
    const QString bancoA = testing::freshDatabase(testing::Template::LocalDemo, pasta, QStringLiteral("caixa_a.fdb"));
    const QString bancoB = testing::freshDatabase(testing::Template::LocalDemo, pasta, QStringLiteral("caixa_b.fdb"));
    // Each thread opens its own named connections, fab_a or fab_b plus "_l", and records four
    // productions. Each production has two lines of the same input.
    auto fazer = [this](const QString& nome, const QString& banco, const char* insumo) {
        data::Database d{nome};
        EXPECT_EQ(d.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        data::Database l{nome + QStringLiteral("_l")};
        EXPECT_EQ(l.open({banco, QStringLiteral("SYSDBA"), {}}), "");
        Fabricacao f(d, l);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(f.gravar(pao("1", {{insumo, "0.1"}, {insumo, "0.2"}})), "");
    };
    auto a = std::async(std::launch::async, fazer, QStringLiteral("fab_a"), bancoA, "990101");
    auto b = std::async(std::launch::async, fazer, QStringLiteral("fab_b"), bancoB, "990102");
    a.get();
    b.get();
    // 2 threads × 4 productions × 3 movements (two consumptions plus one production) = 24. The
    // distinct count of 24 means no movement code was issued twice.
    EXPECT_EQ(sql(QStringLiteral("select count(*) from c000032 where codproduto starting with '9901'")).toInt(), 24);
    EXPECT_EQ(sql(QStringLiteral("select count(distinct codigo) from c000032 where codproduto starting with '9901'")).toInt(), 24);
    // A single distinct input with two rows means the recipe left is the two lines of one
    // recording.
    EXPECT_EQ(sql(QStringLiteral("select count(distinct codproduto) from c000079 where codigo = '990100'")).toInt(), 1);
    EXPECT_EQ(sql(QStringLiteral("select count(*) from c000079 where codigo = '990100'")).toInt(), 2);
}

// The code "12" prints as 000012. The quantity text "10,000" is printed as given. The input line
// shows its total 5 with three decimals, followed by the unit with no space.
TEST(PedidoDeProducao, Linhas)
{
    Producao p{QStringLiteral("12"), QStringLiteral("PAO CASEIRO"), QStringLiteral("UN"), Decimal::fromInt(10), {}, {}};
    p.insumos.push_back({QStringLiteral("990101"), QStringLiteral("FARINHA ESPECIAL"), QStringLiteral("KG"),
                         *Decimal::parse(QStringLiteral("0.5")), Decimal::fromInt(5), {}});
    const QStringList l = linhasPedidoProducao(p, QStringLiteral("10,000"));
    EXPECT_EQ(l, (QStringList{QString(48, '*'), "Produto: 000012 - PAO CASEIRO", "Qtde...: 10,000 UN", QString(48, '-'),
                              "Indice Descricao                      Quantidade", QString(48, '-'),
                              "990101 FARINHA ESPECIAL                  5,000KG"}))
        << l.join('\n').toStdString();
}

TEST_F(Servidor, LocalizadorDoServidor)
{
    struct Caso {
        const char* nome;
        lookups::BuscaServidor tipo;
        const char* texto;
        const char* codigos;
    };
    // FARINHA matches 990101 and 990103 in name order: ESPECIAL before INTEGRAL. Both "%" and the
    // quoted text are taken literally, so they find nothing.
    const Caso casos[] = {
        {"prefixo do nome, em ordem de nome", lookups::BuscaServidor::Produto, "FARINHA", "990101 990103"},
        {"código", lookups::BuscaServidor::Codigo, "990102", "990102"},
        {"código de barras", lookups::BuscaServidor::CodBarras, "78990100", "990100"},
        {"% digitado é só um caractere", lookups::BuscaServidor::Produto, "%", ""},
        {"aspas não mudam a consulta", lookups::BuscaServidor::Produto, "FARINHA' or '1'='1", ""},
        {"nada encontrado", lookups::BuscaServidor::Produto, "ZZZ", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto r = lookups::localizarProdutosServidor(db, c.tipo, QString::fromUtf8(c.texto));
        ASSERT_TRUE(r) << r.erro.toStdString();
        QStringList codigos;
        // Only 9901 codes are compared, because the server holds other products too.
        for (const auto& p : *r)
            if (p.codigo.startsWith(QStringLiteral("9901")))
                codigos << p.codigo;
        EXPECT_EQ(codigos.join(' '), QString::fromLatin1(c.codigos));
    }
    // The result carries stock 20 from C000100, price 4 (the seeded sale price) and unit KG.
    const auto farinha = lookups::localizarProdutosServidor(db, lookups::BuscaServidor::Codigo, QStringLiteral("990101"));
    ASSERT_TRUE(farinha && farinha->size() == 1);
    EXPECT_EQ(farinha->front().estoque, Decimal::fromInt(20));
    EXPECT_EQ(farinha->front().preco, Decimal::fromInt(4));
    EXPECT_EQ(farinha->front().unidade, "KG");
}

} // namespace
} // namespace valdoria::manufacturing
