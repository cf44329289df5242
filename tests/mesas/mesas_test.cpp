// Tables and tabs on the real back-office server: the import into the open coupon with its
// cancelled lines, the close that removes only what was sold, the table released when nothing is
// left to charge, two checkouts on one table, and the check's lines.
#include "../counter/ambiente.h"

#include "backoffice/pendencias.h"
#include "backoffice/reservas.h"
#include "counter/cancelamento.h"
#include "data/consulta.h"
#include "data/database.h"
#include "mesas/importacao.h"
#include "mesas/mesas.h"
#include "support/testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::mesas {
namespace {

using testing::sql;

// Both numbers lie in 9900..9999, the range limpar deletes from every table-related table.
constexpr int MesaA = 9901;
constexpr int MesaB = 9902;

class Servidor : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = testing::testServer();
        if (!s.available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        ASSERT_EQ(db.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        limpar();
        // update or insert keyed on CODIGO lets the seed run again without failing on an existing
        // product.
        sql(db, QStringLiteral("update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) "
                               "values ('001001', 'ARROZ', 'UN', '', '020', 7) matching (CODIGO)"));
        sql(db, QStringLiteral("update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) "
                               "values ('001002', 'FEIJAO', 'UN', '', '020', 7) matching (CODIGO)"));
    }
    void TearDown() override
    {
        if (db.isOpen())
            limpar();
    }
    void limpar()
    {
        // Claims on the table list go first, then lines, headers and closing records in the test
        // range.
        sql(db, QStringLiteral("delete from PDV_RESERVA where TABELA = 'R000001'"));
        sql(db, QStringLiteral("delete from R000002 where COD_MESA between 9900 and 9999"));
        sql(db, QStringLiteral("delete from R000001 where CODIGO between 9900 and 9999"));
        sql(db, QStringLiteral("delete from R000003 where MESA between 9900 and 9999"));
    }
    // Table `mesa` with lines (product, total, cancelled), keys from `primeira` on.
    void mesa(int numero, std::initializer_list<std::tuple<int, const char*, int>> linhas, int primeira)
    {
        // The header always uses ECF '1', CER '12' and COO '345'. These are padded in the import
        // reference to 001, 0012 and 000345.
        sql(db, QStringLiteral("insert into R000001 (CODIGO, DATA, HORA, ECF, CER, COO) values (?, CURRENT_DATE, '20:15:00', "
                               "'1', '12', '345')"),
            {numero});
        // Line keys run consecutively from primeira, e.g. 990101, 990102 and 990103 for three
        // lines.
        int codigo = primeira;
        for (const auto& [produto, total, cancelado] : linhas)
            linha(numero, codigo++, produto, total, cancelado);
    }
    void linha(int numero, int codigo, int produto, const char* total, int cancelado)
    {
        // Quantity is always 1, so the unit price and the total are the same text.
        sql(db, QStringLiteral("insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, CANCELADO) "
                               "values (?, ?, ?, 1, ?, ?, ?)"),
            {codigo, numero, produto, QString::fromLatin1(total), QString::fromLatin1(total), cancelado});
    }
    int contar(const QString& texto, const QVariantList& p = {}) { return sql(db, texto, p).toInt(); }

    testing::TestServer s;
    data::Database db{QStringLiteral("servidor_mesas")};
};

// The checkout's local side: one per test (the data module's connections are named, so two in
// one process would share them).
struct Loja {
    explicit Loja(const testing::TestServer& s)
    {
        // Only the data module's server connection is opened here. Its local connection comes from
        // AmbienteVenda.
        EXPECT_EQ(amb.modulo->Conexao_Servidor().open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
    }
    testing::AmbienteVenda amb;
};

// One checkout selling tables: its session, cancellation and importer.
struct Caixa {
    // The series identifies the checkout as the owner of a table claim and is also set as the
    // session's SerieECF. Reservas and mesas both use the module's server connection.
    explicit Caixa(Loja& loja, const QString& serie = QStringLiteral("001"))
        : amb(loja.amb), reservas(amb.modulo->Conexao_Servidor(), serie), mesas(amb.modulo->Conexao_Servidor(), reservas)
    {
        amb.ctx.SerieECF = serie;
    }
    ImportacaoMesa::Resultado importar(int numero)
    {
        // A new importer is built on each call. Its callbacks route item cancellation and
        // cancellation of the open coupon through this checkout's CancelamentoVenda.
        ImportacaoMesa imp(
            sessao, mesas, amb.prompts, [&](int item) { return cancelamento.Cancela_Item(QString::number(item)); },
            [&] { cancelamento.Cancela_cupom_aberto(); });
        return imp.importar(numero);
    }
    // The sale's recording as the finalisation writes it: the close queued in a local transaction.
    void registrarVenda()
    {
        // The close is queued with the origin key and the sold line keys. It must be committed
        // before a Pendencias applier reading the local connection can see it.
        data::Database& local = amb.modulo->conexao();
        data::Transaction t(local);
        ASSERT_EQ(backoffice::Pendencias::registrar(local, backoffice::Pendencias::FecharMesa, sessao.estado().Origem->chave,
                                                    QStringLiteral("CUPOM"), sessao.estado().Origem->itens),
                  "");
        ASSERT_TRUE(t.commit());
    }
    // Declaration order matters: sessao, cancelamento, reservas and mesas are all initialised from
    // amb, so amb must come first.
    testing::AmbienteVenda& amb;
    counter::SessaoVenda sessao{amb.servicos(), amb.ganchos()};
    counter::CancelamentoVenda cancelamento{sessao};
    backoffice::Reservas reservas;
    Mesas mesas;
};

TEST_F(Servidor, ImportacaoComLinhasCanceladas)
{
    struct Caso {
        const char* nome;
        std::vector<int> cancelados;    // per line 0/1; products ARROZ, FEIJAO, ARROZ
        ImportacaoMesa::Resultado resultado;
        const char* total;              // coupon total
        const char* itensTemp;          // "item:cancelado|..." of CUPOM_ITEM_TEMP, "" when the coupon went
    };
    // The lines cost 18.50, 7.50 and 18.50. With the middle one cancelled the total is 18.50 +
    // 18.50 = 37.00; with none cancelled it is 44.50. When all are cancelled the table is released
    // and no temporary items remain.
    const Caso casos[] = {
        {"a do meio cancelada", {0, 1, 0}, ImportacaoMesa::Resultado::Fechamento, "37.00",
         "1:0|2:1|2:3|3:0"},
        {"nenhuma cancelada", {0, 0, 0}, ImportacaoMesa::Resultado::Fechamento, "44.50", "1:0|2:0|3:0"},
        {"todas canceladas: a mesa é liberada", {1, 1, 1}, ImportacaoMesa::Resultado::Liberada, "0.00", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        limpar();
        // Line keys start at 990101, so the sale's origin lists 990101, 990102 and 990103,
        // including the cancelled line.
        mesa(MesaA, {{1001, "18.50", c.cancelados[0]}, {1002, "7.50", c.cancelados[1]}, {1001, "18.50", c.cancelados[2]}},
             990101);
        // A new Loja per case, because the module's named connections cannot coexist twice.
        Loja loja(s);
        Caixa caixa(loja);
        // The prompts shown during import are printed on failure to explain an unexpected result.
        EXPECT_EQ(caixa.importar(MesaA), c.resultado) << caixa.amb.prompts.texts().join('|').toStdString();
        QStringList itens;
        QSqlQuery q(caixa.amb.modulo->conexao().handle());
        q.exec(QStringLiteral("select item, cancelado from cupom_item_temp order by item, cancelado"));
        while (q.next())
            itens << q.value(0).toString() + QLatin1Char(':') + q.value(1).toString();
        EXPECT_EQ(itens.join(QLatin1Char('|')), QString::fromLatin1(c.itensTemp));
        if (c.resultado == ImportacaoMesa::Resultado::Fechamento) {
            EXPECT_EQ(caixa.sessao.estado().TotalCupom, *Decimal::parse(QString::fromLatin1(c.total)));
            EXPECT_TRUE(caixa.sessao.estado().VendaMesa);
            ASSERT_TRUE(caixa.sessao.estado().Origem);
            EXPECT_EQ(caixa.sessao.estado().Origem->itens, (QStringList{"990101", "990102", "990103"}));
            EXPECT_EQ(caixa.sessao.estado().Origem->referencia,
                      QStringLiteral("ECF: 001 - Conferência de Mesa - CER No. 0012 - COO No. 000345"));
            // While the coupon is open, checkout 001 holds the claim and all three lines stay on
            // the server.
            EXPECT_EQ(caixa.reservas.dono(Mesas::Tabela, QString::number(MesaA)), "001");
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000002 where COD_MESA = ?"), {MesaA}), 3);
        } else {
            // The cancelled coupon is recorded; the table and its lines are gone, its closing noted.
            EXPECT_FALSE(caixa.sessao.estado().CupomAberto);
            EXPECT_EQ(caixa.amb.valor("select count(*) from cupom where cancelado = 1").toInt(), 1);
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000002 where COD_MESA = ?"), {MesaA}), 0);
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000001 where CODIGO = ?"), {MesaA}), 0);
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000003 where MESA = ?"), {MesaA}), 1);
            EXPECT_EQ(caixa.reservas.dono(Mesas::Tabela, QString::number(MesaA)), "");
            // A released table queues no close for later.
            EXPECT_EQ(caixa.amb.valor("select count(*) from pendencia_servidor").toInt(), 0);
        }
    }
}

// The close removes the lines the sale took: a line posted while the sale was at the counter
// stays, and so does its table, listed with that line alone. Applying the close again changes
// nothing.
TEST_F(Servidor, FechamentoApagaSoAsLinhasVendidas)
{
    for (const bool linhaAtrasada : {false, true}) {
        SCOPED_TRACE(linhaAtrasada ? "linha lançada durante a venda" : "nada lançado depois");
        limpar();
        mesa(MesaA, {{1001, "18.50", 0}, {1002, "7.50", 0}}, 990201);
        Loja loja(s);
        Caixa caixa(loja);
        ASSERT_EQ(caixa.importar(MesaA), ImportacaoMesa::Resultado::Fechamento);
        if (linhaAtrasada) {
            // Another connection: a waiter's terminal.
            data::Database garcom{QStringLiteral("garcom")};
            ASSERT_EQ(garcom.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
            QSqlQuery q(garcom.handle());
            ASSERT_TRUE(q.exec(QStringLiteral("insert into R000002 (CODIGO, COD_MESA, COD_PRODUTO, QTDE, UNITARIO, TOTAL, "
                                              "CANCELADO) values (990299, 9901, 1002, 1, 4.25, 4.25, 0)")));
        }
        caixa.registrarVenda();
        backoffice::Pendencias fila(caixa.amb.modulo->conexao(), caixa.amb.modulo->Conexao_Servidor(), QStringLiteral("001"));
        // Applying twice checks that a second round finds nothing more to do and changes no row.
        for (int rodada = 0; rodada < 2; ++rodada) {
            const auto r = fila.aplicar();
            EXPECT_TRUE(r.tudoFeito()) << r.erro.toStdString();
            // With the late line, only that line and its header remain and no closing row is
            // written. Without it, everything goes and one closing row appears. The claim is
            // released either way.
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000002 where COD_MESA = ?"), {MesaA}), linhaAtrasada ? 1 : 0);
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000001 where CODIGO = ?"), {MesaA}), linhaAtrasada ? 1 : 0);
            EXPECT_EQ(contar(QStringLiteral("select count(*) from R000003 where MESA = ?"), {MesaA}), linhaAtrasada ? 0 : 1);
            EXPECT_EQ(caixa.reservas.dono(Mesas::Tabela, QString::number(MesaA)), "");
        }
        // The table is listed only when the late line kept it, and its consumption is that line's
        // 4.25.
        auto lista = caixa.mesas.listar();
        ASSERT_TRUE(lista);
        const auto it = std::find_if(lista->begin(), lista->end(), [](const Mesa& m) { return m.numero == MesaA; });
        EXPECT_EQ(it != lista->end(), linhaAtrasada);
        if (it != lista->end())
            EXPECT_EQ(it->consumo, *Decimal::parse(QStringLiteral("4.25")));
    }
}

// The same table concluded at two checkouts: the second is refused while the first sells it, and
// after the first sale closed it finds nothing left to sell (the lines are read under the claim,
// not from the list it concluded on).
TEST_F(Servidor, MesmaMesaEmDoisCaixasDaUmaVendaSo)
{
    mesa(MesaB, {{1001, "18.50", 0}}, 990301);
    Loja loja(s);
    Caixa a(loja, QStringLiteral("001"));
    Caixa b(loja, QStringLiteral("002"));
    // B reads the lines before A claims the table, as its screen would have.
    ASSERT_TRUE(b.mesas.linhas(MesaB) && !b.mesas.linhas(MesaB)->empty());   // B's screen saw the table

    ASSERT_EQ(a.importar(MesaB), ImportacaoMesa::Resultado::Fechamento);
    // B is refused while A's claim stands, and the message names A's series 001.
    EXPECT_EQ(b.importar(MesaB), ImportacaoMesa::Resultado::Falhou);
    EXPECT_TRUE(b.amb.prompts.texts().join('|').contains(QStringLiteral("Mesa 9902 em atendimento no caixa 001!")))
        << b.amb.prompts.texts().join('|').toStdString();
    EXPECT_FALSE(b.sessao.estado().CupomAberto);
    EXPECT_TRUE(a.sessao.estado().CupomAberto);

    a.registrarVenda();
    ASSERT_TRUE(backoffice::Pendencias(a.amb.modulo->conexao(), a.amb.modulo->Conexao_Servidor(), QStringLiteral("001"))
                    .aplicar()
                    .tudoFeito());
    // Once A's close is applied, B reads no lines under its own claim and refuses again without
    // opening a coupon.
    EXPECT_EQ(b.importar(MesaB), ImportacaoMesa::Resultado::Falhou);
    EXPECT_TRUE(b.amb.prompts.texts().join('|').contains(QStringLiteral("Não itens lançados para esta Mesa!")));
    EXPECT_FALSE(b.sessao.estado().CupomAberto);
    EXPECT_EQ(a.reservas.dono(Mesas::Tabela, QString::number(MesaB)), "");
}

// A cancelled coupon of a table leaves the table and its lines on the server, free for any
// checkout.
TEST_F(Servidor, CupomCanceladoDeixaAMesaComoEstava)
{
    // The second line is already cancelled, so two lines exist on the server.
    mesa(MesaA, {{1001, "18.50", 0}, {1002, "7.50", 1}}, 990401);
    Loja loja(s);
    Caixa caixa(loja);
    ASSERT_EQ(caixa.importar(MesaA), ImportacaoMesa::Resultado::Fechamento);
    // After cancelling, both lines and the header remain, the claim is gone, and no origin is left
    // in venda_origem_temp.
    caixa.cancelamento.Cancela_cupom_aberto();
    EXPECT_FALSE(caixa.sessao.estado().CupomAberto);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from R000002 where COD_MESA = ?"), {MesaA}), 2);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from R000001 where CODIGO = ?"), {MesaA}), 1);
    EXPECT_EQ(caixa.reservas.dono(Mesas::Tabela, QString::number(MesaA)), "");
    EXPECT_EQ(caixa.amb.valor("select count(*) from venda_origem_temp").toInt(), 0);
}

TEST(ConferenciaDeMesa, LinhasEReferencia)
{
    // CER and COO longer than the padding width print whole. ECF "1" is padded to 001.
    CabecalhoMesa c{12, QDate(2026, 12, 14), QTime(20, 15, 0), QStringLiteral("1"), QStringLiteral("12345"),
                    QStringLiteral("1234567")};
    EXPECT_EQ(referenciaMesa(c), QStringLiteral("ECF: 001 - Conferência de Mesa - CER No. 12345 - COO No. 1234567"));
    LinhaMesa arroz{1, 1001, QStringLiteral("ARROZ BRANCO TIPO 1 5KG"), QStringLiteral("UN"), {}, {}, {},
                    Decimal::fromInt(2), *Decimal::parse(QStringLiteral("1234.5")), *Decimal::parse(QStringLiteral("2469.00")),
                    false};
    LinhaMesa suco{2, 77, QStringLiteral("SUCO DE LARANJA NATURAL 500ML COPO"), QStringLiteral("CP"), {}, {}, {},
                   Decimal::fromInt(1), *Decimal::parse(QStringLiteral("7.5")), *Decimal::parse(QStringLiteral("7.50")), true};
    // Codes are zero-padded to 13 digits and descriptions are cut to fit 48 columns. A cancelled
    // line gets the "** CANCELADO **" prefix before the cut. The total 2.469,00 leaves out the
    // cancelled 7,50.
    const QStringList esperado{
        "** AGUARDE A EMISSAO DO CUPOM FISCAL **",
        QString(39, '-'),
        "Numero da Mesa: 12",
        "Abertura......: 14/12/2026 20:15:00",
        QString(48, '-'),
        "Item Codigo        Descricao",
        "                    Qtde Un.  Vl.Unit    Vl.Item",
        QString(48, '-'),
        "001 0000000001001 ARROZ BRANCO TIPO 1 5KG       ",
        "                   2,000UN  1.234,500   2.469,00",
        "002 0000000000077 ** CANCELADO ** SUCO DE LARANJ",
        "                   1,000CP      7,500       7,50",
        QString(48, '-'),
        "                       Total:   2.469,00",
        "** AGUARDE A EMISSAO DO CUPOM FISCAL **",
    };
    const QStringList linhas = linhasConferencia(c, {arroz, suco});
    EXPECT_EQ(linhas, esperado) << linhas.join('\n').toStdString();
    // Without lines: the header and the closing line only.
    EXPECT_EQ(linhasConferencia(c, {}).size(), 5);
}

} // namespace
} // namespace valdoria::mesas
