// Service orders on the real back-office server: the import of services and of the order's own
// goods, the refusal of a service this checkout cannot sell, the cancellation path, the close
// through the queue, and the DAV numbering under two checkouts printing at once.
#include "../counter/ambiente.h"

#include "backoffice/pendencias.h"
#include "backoffice/reservas.h"
#include "counter/cancelamento.h"
#include "data/consulta.h"
#include "data/database.h"
#include "serviceorders/importacao.h"
#include "serviceorders/ordensservico.h"
#include "support/testdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <future>
#include <gtest/gtest.h>

namespace valdoria::serviceorders {
namespace {

using testing::sql;

// The code starts with "99", the prefix that limpar deletes by, so every order, service and goods
// row these tests insert is removed between cases and runs.
const QString OS = QStringLiteral("990001");

// Each test talks to the shared test Firebird server through its own named connection, and is
// skipped when testServer reports no server available.
class Servidor : public ::testing::Test {
protected:
    void SetUp() override
    {
        s = testing::testServer();
        if (!s.available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        // open returns an error text, and an empty one means the connection succeeded.
        ASSERT_EQ(db.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        // Cleaning before seeding means leftovers from an aborted earlier run cannot collide with
        // the fixed codes inserted below.
        limpar();
        // "update or insert … matching (CODIGO)" keeps the seed idempotent: a rerun updates the
        // existing rows instead of failing on a duplicate code. Customer and attendant '000001'
        // are the ones ordem references, and product '001001' is the one mercadoria sells.
        sql(db, QStringLiteral("update or insert into C000007 (CODIGO, NOME, CPF) values ('000001', 'MARIA', '529.982.247-25') "
                               "matching (CODIGO)"));
        sql(db, QStringLiteral("update or insert into C000008 (CODIGO, NOME) values ('000001', 'ATENDENTE') matching (CODIGO)"));
        sql(db, QStringLiteral("update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CODBARRA, CST, ALIQUOTA) "
                               "values ('001001', 'ARROZ', 'UN', '', '020', 7) matching (CODIGO)"));
    }
    // When SetUp skipped before opening the connection, there is nothing to clean.
    void TearDown() override
    {
        if (db.isOpen())
            limpar();
    }
    void limpar()
    {
        // Reservations and the rows that point at the order through CODOS or CODNOTA go first, and
        // the order row itself goes last.
        sql(db, QStringLiteral("delete from PDV_RESERVA where TABELA = 'C000051'"));
        sql(db, QStringLiteral("delete from C000053 where CODOS starting with '99'"));
        sql(db, QStringLiteral("delete from C000032 where CODNOTA starting with '99'"));
        sql(db, QStringLiteral("delete from C000051 where CODIGO starting with '99'"));
    }
    // An open order totalling 77.90 with no DAV printed yet (DAV_IMPRESSO 0) and an empty
    // earlier-DAV list. davAtual is the current DAV number the back office assigned.
    void ordem(const QString& davAtual = QStringLiteral("0000000055"))
    {
        sql(db, QStringLiteral("insert into C000051 (CODIGO, DATA, CODCLIENTE, CODATENDENTE, SUBTOTAL, DESCONTO, TOTAL, SITUACAO, "
                               "DAV_ATUAL, DAV, DAV_IMPRESSO) values (?, CURRENT_DATE, '000001', '000001', 77.90, 0, 77.90, "
                               "'ABERTA', ?, '', 0)"),
            {OS, davAtual});
    }
    // The value arrives as text, such as "50.00" or "0", and is bound as a string.
    void servico(const QString& codigo, const QString& codServico, const char* valor)
    {
        sql(db, QStringLiteral("insert into C000053 (CODIGO, CODOS, CODSERVICO, SERVICO, COMPLEMENTO, VALOR, ALIQUOTA) "
                               "values (?, ?, ?, 'TROCA DE OLEO', 'MOTOR', ?, 5)"),
            {codigo, OS, codServico, QString::fromLatin1(valor)});
    }
    // One unit of product 001001 at 27.90 under the order's code. movimento tells the order's own
    // goods apart from other movements that share the same CODNOTA.
    void mercadoria(const QString& codigo, const QString& movimento)
    {
        sql(db, QStringLiteral("insert into C000032 (CODIGO, CODNOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, DESCONTO, ACRESCIMO, "
                               "UNIDADE, CST, ALIQUOTA, CODBARRA, MOVIMENTO) values (?, ?, '001001', 1, 27.90, 27.90, 0, 0, "
                               "'UN', '020', 7, '', ?)"),
            {codigo, OS, movimento});
    }
    // Trimmed, so comparisons ignore any trailing padding the column returns.
    QString situacao() { return sql(db, QStringLiteral("select SITUACAO from C000051 where CODIGO = ?"), {OS}).toString().trimmed(); }

    testing::TestServer s;
    data::Database db{QStringLiteral("servidor_os")};
};

// One checkout with its server connection, session, cancellation (wired as the sales screen
// wires it) and importer.
struct Caixa {
    // serie becomes the checkout's SerieECF, the owner the test expects to see on a reservation
    // this checkout takes.
    explicit Caixa(const testing::TestServer& s, const QString& serie = QStringLiteral("001"))
    {
        EXPECT_EQ(amb.modulo->Conexao_Servidor().open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        amb.ctx.SerieECF = serie;
        // Cancelling the sale also cancels the service order whose key the session holds as its
        // origin.
        cancelamento.ganchos().cancelarOrdemServico = [this] { ordens.cancelar(sessao.estado().Origem->chave); };
    }
    // A new importer on each call, sharing this checkout's session, orders and prompts. Its cancel
    // callback cancels the open coupon, and its message callback collects texts into mensagens.
    ImportacaoOS importacao()
    {
        return ImportacaoOS(sessao, ordens, amb.prompts, [this] { cancelamento.Cancela_cupom_aberto(); },
                            [this](const QString& t) { mensagens << t; });
    }
    // One entry per temporary coupon item, "product qty x unit cancelled", joined by '|'. For
    // example, "1003 1.00x50.00 0|1001 1.00x27.90 0".
    QString itens()
    {
        QStringList l;
        QSqlQuery q(amb.modulo->conexao().handle());
        q.exec(QStringLiteral("select cod_produto, qtde, valor_unitario, cancelado from cupom_item_temp order by item, cancelado"));
        while (q.next())
            l << QStringLiteral("%1 %2x%3 %4").arg(q.value(0).toString(), data::decimalDe(q.value(1)).toString(2),
                                                  data::decimalDe(q.value(2)).toString(2), q.value(3).toString());
        return l.join(QLatin1Char('|'));
    }
    // Members are built in declaration order: sessao needs amb, cancelamento needs sessao, and
    // reservas and ordens need amb's server connection. Reordering them would use an object before
    // it exists.
    testing::AmbienteVenda amb;
    counter::SessaoVenda sessao{amb.servicos(), amb.ganchos()};
    counter::CancelamentoVenda cancelamento{sessao};
    backoffice::Reservas reservas{amb.modulo->Conexao_Servidor(), amb.ctx.SerieECF};
    OrdensServico ordens{amb.modulo->Conexao_Servidor(), amb.modulo->conexao(), reservas};
    QStringList mensagens;
};

TEST_F(Servidor, ImportacaoDeServicosEMercadorias)
{
    struct Caso {
        const char* nome;
        const char* codServico;        // 1003 is a product of this checkout
        bool outroCaixa;
        bool importa;
        const char* itens;             // CUPOM_ITEM_TEMP
        const char* mensagem;
    };
    // Case one expects one item of 50.00 for the two services of code 1003, because the 0 service
    // yields none. It also expects only the order's own goods (shown as 1001), not the VENDA row.
    // An empty expected message always matches contains.
    const Caso casos[] = {
        {"serviço de 50,00, serviço de 0,00, uma mercadoria", "1003", false, true, "1003 1.00x50.00 0|1001 1.00x27.90 0", ""},
        {"serviço sem produto neste caixa", "777777", false, false, "",
         "O.S. 990001: o serviço 777777 - TROCA DE OLEO não está cadastrado neste caixa."},
        {"em atendimento em outro caixa", "1003", true, false, "", "O.S. 990001 em atendimento no caixa 002!"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // All cases reuse the same order code, so each one starts from a clean server.
        limpar();
        ordem();
        servico(QStringLiteral("990011"), QString::fromLatin1(c.codServico), "50.00");
        servico(QStringLiteral("990012"), QStringLiteral("1003"), "0");
        mercadoria(QStringLiteral("9900000001"), OrdensServico::MovimentoOS);
        // A sale of the back office numbered like the order: not the order's goods.
        mercadoria(QStringLiteral("9900000002"), QStringLiteral("VENDA"));
        // A reservation owned by checkout 002 makes this checkout refuse the order and name 002 in
        // the prompt.
        if (c.outroCaixa)
            sql(db, QStringLiteral("insert into PDV_RESERVA (TABELA, CODIGO, CAIXA) values ('C000051', ?, '002')"), {OS});
        // A fresh checkout per case, so session state, prompts and messages do not leak between
        // cases.
        Caixa caixa(s);
        EXPECT_EQ(caixa.importacao().importar(OS), c.importa);
        EXPECT_EQ(caixa.itens(), QString::fromLatin1(c.itens));
        EXPECT_EQ(caixa.sessao.estado().CupomAberto, c.importa);
        EXPECT_EQ(caixa.sessao.estado().VendaOrdemServico, c.importa);
        // A successful import reserves the order for 001. A refusal leaves the other checkout's
        // reservation in place, or no reservation at all for the unsellable service.
        EXPECT_EQ(caixa.reservas.dono(OrdensServico::Tabela, OS), c.importa ? "001" : c.outroCaixa ? "002" : "");
        EXPECT_TRUE(caixa.amb.prompts.texts().join('|').contains(QString::fromUtf8(c.mensagem)))
            << caixa.amb.prompts.texts().join('|').toStdString();
        if (c.importa) {
            EXPECT_EQ(caixa.sessao.estado().CodigoClienteOrigem, "000001");
            EXPECT_EQ(caixa.amb.valor("select tipo || ' ' || chave from venda_origem_temp").toString(), "OS 990001");
        }
        // Importing never closes the order; closing happens only through the queue.
        EXPECT_EQ(situacao(), "ABERTA");
    }
}

// The close of a sold order goes through the queue as a conditional update: an order cancelled
// elsewhere meanwhile is not reopened as closed, and stays queued with the reason.
TEST_F(Servidor, FechamentoPelaFila)
{
    for (const bool canceladaNoMeio : {false, true}) {
        SCOPED_TRACE(canceladaNoMeio ? "cancelada no retaguarda no meio" : "aberta");
        limpar();
        ordem();
        Caixa caixa(s);
        // The order is reserved first, so the test can see whether applying the close releases the
        // reservation.
        ASSERT_TRUE(caixa.reservas.reservar(OrdensServico::Tabela, OS).ok());
        data::Database& local = caixa.amb.modulo->conexao();
        // Clears the local queue, so the previous iteration's entry is not applied again here.
        local.handle().exec(QStringLiteral("delete from PENDENCIA_SERVIDOR"));
        ASSERT_EQ(backoffice::Pendencias::registrar(local, backoffice::Pendencias::FecharOrdemServico, OS, QStringLiteral("C")), "");
        // The cancellation lands between registering the close and applying it, as if the back
        // office cancelled the order meanwhile.
        if (canceladaNoMeio)
            sql(db, QStringLiteral("update C000051 set SITUACAO = 'CANCELADA' where CODIGO = ?"), {OS});
        backoffice::Pendencias fila(local, caixa.amb.modulo->Conexao_Servidor(), QStringLiteral("001"));
        const auto r = fila.aplicar();
        EXPECT_EQ(r.concluidas, canceladaNoMeio ? 0 : 1);
        EXPECT_EQ(situacao(), canceladaNoMeio ? "CANCELADA" : "FECHADA");
        // A completed close frees the order. A refused close keeps 001's reservation.
        EXPECT_EQ(caixa.reservas.dono(OrdensServico::Tabela, OS), canceladaNoMeio ? "001" : "");
        // A second pass concludes nothing in either case: the done item is not redone, and the
        // refused one stays queued without succeeding.
        EXPECT_EQ(fila.aplicar().concluidas, 0);
    }
}

// Cancelling an order issues its coupon with one municipal-service item for the sum of its
// services, then its goods, and cancels it: the order ends cancelled and free.
TEST_F(Servidor, CancelamentoDaOrdem)
{
    ordem();
    // The two services of 70.00 and 50.00 add up to the 120 expected as the single 999999 item.
    servico(QStringLiteral("990011"), QStringLiteral("1003"), "70.00");
    servico(QStringLiteral("990012"), QStringLiteral("1003"), "50.00");
    mercadoria(QStringLiteral("9900000001"), OrdensServico::MovimentoOS);
    Caixa caixa(s);
    EXPECT_TRUE(caixa.importacao().cancelar(OS)) << caixa.amb.prompts.texts().join('|').toStdString();
    EXPECT_EQ(situacao(), "CANCELADA");
    EXPECT_FALSE(caixa.sessao.estado().CupomAberto);
    EXPECT_EQ(caixa.reservas.dono(OrdensServico::Tabela, OS), "");
    EXPECT_EQ(caixa.amb.valor("select count(*) from cupom where cancelado = 1").toInt(), 1);
    EXPECT_EQ(caixa.amb.valor("select list(cod_produto || ':' || cast(qtde as integer), '|') from cupom_item").toString(),
              "999999:120|1001:1");
    // Checks the exact decimal quantity, since the integer cast in the list above would hide a
    // fraction.
    EXPECT_EQ(data::decimalDe(caixa.amb.valor("select qtde from cupom_item where cod_produto = 999999")),
              Decimal::fromInt(120));
    EXPECT_TRUE(caixa.mensagens.contains(QStringLiteral("Aguarde cancelando o.s. nº 990001...")));
}

// Two checkouts printing the order's DAV at the same time: every printed number ends on the order,
// the current one or among the earlier ones, none twice.
TEST_F(Servidor, DavImpressoEmDoisCaixasNaoPerdeNumero)
{
    ordem(QStringLiteral("0000000055"));
    // With the DAV already printed, every registration below is a reprint that takes a new number
    // and pushes the current one into the earlier list.
    sql(db, QStringLiteral("update C000051 set DAV_IMPRESSO = 1 where CODIGO = ?"), {OS});
    // Each thread opens its own named server and local connections and its own Reservas for its
    // checkout.
    auto imprimir = [this](const QString& nome, const QString& caixa) {
        data::Database d{nome};
        EXPECT_EQ(d.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        backoffice::Reservas r(d, caixa);
        data::Database local{nome + QStringLiteral("_local")};
        OrdensServico ordens(d, local, r);
        QStringList numeros;
        // Checkout 001 prints 9001000001 to 9001000015 and checkout 002 prints 9002000001 to
        // 9002000015, so the two sequences never overlap.
        for (int i = 1; i <= 15; ++i) {
            const QString n = numeroDavDoCaixa(caixa, i);
            const auto res = ordens.registrarDav(OS, n);
            EXPECT_TRUE(res.ok()) << res.erro.toStdString();
            numeros << n;
        }
        return numeros;
    };
    auto a = std::async(std::launch::async, imprimir, QStringLiteral("dav_a"), QStringLiteral("001"));
    auto b = std::async(std::launch::async, imprimir, QStringLiteral("dav_b"), QStringLiteral("002"));
    QStringList todos = a.get() + b.get();
    // The back office's original number must also survive, as an earlier DAV.
    todos << QStringLiteral("0000000055");
    // DAV holds the earlier numbers separated by commas. Adding DAV_ATUAL and sorting both lists
    // checks that all 31 numbers appear exactly once.
    QStringList naOrdem = sql(db, QStringLiteral("select DAV from C000051 where CODIGO = ?"), {OS}).toString().split(',');
    naOrdem << sql(db, QStringLiteral("select DAV_ATUAL from C000051 where CODIGO = ?"), {OS}).toString().trimmed();
    todos.sort();
    naOrdem.sort();
    EXPECT_EQ(naOrdem, todos);
}

TEST(Dav, NumeracaoEDocumentosAnteriores)
{
    // The number is '9', then the three-digit series, then the counter padded to six digits: "012"
    // and 123456 give 9012123456.
    EXPECT_EQ(numeroDavDoCaixa(QStringLiteral("001"), 1), "9001000001");
    EXPECT_EQ(numeroDavDoCaixa(QStringLiteral("012"), 123456), "9012123456");

    struct Caso {
        const char *atual, *anteriores;
        int impresso;
        const char* numero;
        const char *novoAtual, *novosAnteriores;
        const char* linha;          // earlier-documents line of the print (with the state before)
    };
    const Caso casos[] = {
        // First print from the checkout: the back office's number, nothing earlier.
        {"0000000055", "", 0, "0000000055", "0000000055", "", ""},
        // Second print: a new number; the first becomes an earlier one.
        {"0000000055", "", 1, "9001000001", "9001000001", "0000000055", "Nº do(s) Documento(s) Anterior(es): 0000000055"},
        {"9001000001", "0000000055", 1, "9001000002", "9001000002", "9001000001,0000000055",
         "Nº do(s) Documento(s) Anterior(es): 9001000001, 0000000055"},
        // Earlier numbers the back office kept without a print here.
        {"0000000056", "0000000055", 0, "0000000056", "0000000056", "0000000055", "Nº do(s) Documento(s) Anterior(es): 0000000055"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numero);
        // A first print (impresso 0) keeps the current number and earlier list. A reprint makes
        // the given number current and puts the old current number first in the earlier list.
        const EstadoDav novo = davAposImpressao({c.atual, c.anteriores, c.impresso}, QString::fromLatin1(c.numero));
        EXPECT_EQ(novo, (EstadoDav{c.novoAtual, c.novosAnteriores, 1}));
        // The printed line reflects the state before printing and separates numbers with ", ",
        // while the stored list uses ",".
        EXPECT_EQ(linhaDocumentosAnteriores(c.atual, c.anteriores, c.impresso), QString::fromUtf8(c.linha));
    }
}

TEST(Dav, BlocoDoVeiculoOuDoEquipamento)
{
    OrdemServico os;
    os.cliente = QStringLiteral("MARIA");
    os.marca = QStringLiteral("FIAT UNO");
    os.modelo = QStringLiteral("2010");
    os.serial = QStringLiteral("ABC1D23");
    os.total = os.subtotal = *Decimal::parse(QStringLiteral("50"));
    const std::vector<ServicoOS> servicos{{QStringLiteral("12"), QStringLiteral("TROCA DE OLEO"), {}, os.total, {}}};
    // The last argument picks the vehicle labels (Placa, Marca/Modelo) or the equipment label
    // (No.Fabricação) for the same serial field.
    const QStringList veiculo = linhasDav(os, QStringLiteral("9001000001"), servicos, {}, true);
    const QStringList equipamento = linhasDav(os, QStringLiteral("9001000001"), servicos, {}, false);
    EXPECT_TRUE(veiculo.contains(QStringLiteral("Placa: ABC1D23")));
    EXPECT_TRUE(veiculo.contains(QStringLiteral("Marca/Modelo: FIAT UNO")));
    EXPECT_TRUE(equipamento.contains(QStringLiteral("No.Fabricação: ABC1D23")));
    EXPECT_FALSE(equipamento.contains(QStringLiteral("Placa: ABC1D23")));
    // Service line: item 001, code 12 padded to 000012, then the description padded to fill the
    // line.
    EXPECT_TRUE(veiculo.contains(QStringLiteral("001 000012 TROCA DE OLEO                        ")));
    EXPECT_TRUE(veiculo.contains(QStringLiteral("                               Total:      50,00")));
    EXPECT_TRUE(veiculo.contains(QStringLiteral("DAV: 9001000001                           ")));
    // Every DAV line must fit a 48-column print.
    for (const QString& l : veiculo)
        EXPECT_LE(l.size(), 48) << l.toStdString();
}

} // namespace
} // namespace valdoria::serviceorders
