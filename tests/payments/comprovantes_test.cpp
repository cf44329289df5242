// The payment receipts screen: searches, reprints and TEF reversals (answered by the TEF stand-in
// installed as "TEF.exe" in the test's folder).
#include "data/database.h"
#include "payments/comprovantes.h"
#include "payments/tfrmcomprovantes.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace valdoria::payments;
using valdoria::Decimal;
using valdoria::IniFile;
using valdoria::ScriptedPrompts;
namespace data = valdoria::data;
namespace vt = valdoria::testing;

// Upper bound, 30 s, for each wait on the reversal exchange; when QTest::qWaitFor runs out it
// returns false and the ASSERT around it stops the test.
constexpr int LimiteMs = 30000;

// Each test gets a database of its own, copied from the local demo template into its own folder,
// with the TEF program installed in that same folder. Every object under test is pointed at
// pasta.path(), so the request and answer files and the receipts all live there.
class Comprovantes : public ::testing::Test {
public:
    void SetUp() override
    {
        data::ConnectionSettings local;
        // A fresh copy per test means the rows inserted below are the only payment rows the
        // searches see.
        local.database = vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        ASSERT_EQ(db.open(local), QString());
        QProcess instalar;
        // The install script gets the test folder as its only argument; a failed install or a
        // nonzero exit aborts SetUp before any row is inserted.
        instalar.start(QStringLiteral("bash"), {vt::sourceDir() + QStringLiteral("/tools/tef/instalar.sh"), pasta.path()});
        ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0);
        // The rows the TEF program, the POS exchange and the PIX gateway leave, and two sales.
        executar("insert into CUPOM (CODIGO, NUMERO, NUMERO_FISCAL) values ('C1', '000001', '101')");
        // Two sales: NUMERO '000001' has fiscal number 101 and '000002' has 102. Card rows point
        // at a sale through NUMERO_CUPOM, so a search by fiscal number 102 finds the rows stored
        // with '000002'.
        executar("insert into CUPOM (CODIGO, NUMERO, NUMERO_FISCAL) values ('C2', '000002', '102')");
        cartao("10.00", "DEBITO", "APROVADA", "REDECARD", "000001", "111", "TEF", "");
        cartao("20.00", "CREDITO", "APROVADA", "CIELO", "000002", "222", "TEF", "");
        cartao("30.00", "DEBITO", "ESTORNADA", "CIELO", "000002", "333", "TEF", "");
        cartao("40.00", "VALE", "APROVADA", "PAGREDE", "", "444", "POS", "");
        cartao("50.00", "CREDITO", "APROVADA", "CIELO", "", "555", "TEF", "RC-9");
        cartao("60.00", "DEBITO", "CANCELADO", "", "", "", "TEF", "");
        cartao("70.00", "DEBITO", "AGUARDANDO", "", "", "", "POS", "");
        // The single PIX row, 12.5 received today, gives the PIX footer "12,50".
        executar("insert into CUPOM_NUMARIX (FMP_STATUS, FMP_PAGADOR_NOME, FMP_COBRANCA_VALOR_RECEBIDO, NUMERO_CUPOM, "
                 "DATA_RECEBIMENTO_PIX, FMP_PAGAMENTO_TRANSACAO_ID) values ('APROVADA', 'ANA', 12.5, '000001', "
                 "current_timestamp, 'E2E1')");
    }
    // Runs one literal statement and fails the current test, showing the SQL, if the statement is
    // refused.
    void executar(const char* sql)
    {
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
    }
    // Binds in the column order of the insert; DATA_HORA_TRANSACAO is written by the SQL itself,
    // so nothing is bound for it. An empty cupom or conta becomes SQL NULL rather than an empty
    // string. COD_AUTORIZACAO, DESCRICAO and REF are built from the NSU, so NSU 444 gets REF
    // "R444", which the "referencia" case searches for.
    void cartao(const char* valor, const char* forma, const char* status, const char* rede, const char* cupom,
                const char* nsu, const char* maquina, const char* conta)
    {
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("insert into CUPOM_TEF (VALOR, FORMA_PGTO, STATUS, REDE, NUMERO_CUPOM, NSU, COD_AUTORIZACAO, "
                                 "TIPO_MAQUININHA, CONTA_RECEBIMENTO, DATA_HORA_TRANSACAO, DESCRICAO, REF) "
                                 "values (?, ?, ?, ?, ?, ?, ?, ?, ?, current_timestamp, ?, ?)"));
        for (const char* v : {valor, forma, status, rede})
            q.addBindValue(QString::fromLatin1(v));
        q.addBindValue(*cupom ? QVariant(QString::fromLatin1(cupom)) : QVariant());
        q.addBindValue(QString::fromLatin1(nsu));
        q.addBindValue(QStringLiteral("A") + QString::fromLatin1(nsu));
        q.addBindValue(QString::fromLatin1(maquina));
        q.addBindValue(*conta ? QVariant(QString::fromLatin1(conta)) : QVariant());
        q.addBindValue(QStringLiteral("REF") + QString::fromLatin1(nsu));
        q.addBindValue(QStringLiteral("R") + QString::fromLatin1(nsu));
        ASSERT_TRUE(q.exec());
    }
    // Returns an empty string when the query fails or no row has that NSU. Values are trimmed
    // because the CHAR columns come back padded. When nsuCancelamento is given it receives the
    // second column of the same row.
    QString status(const char* nsu, QString* nsuCancelamento = nullptr)
    {
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("select STATUS, NSU_CANCELAMENTO from CUPOM_TEF where NSU = ?"));
        q.addBindValue(QString::fromLatin1(nsu));
        if (!q.exec() || !q.next())
            return {};
        if (nsuCancelamento)
            *nsuCancelamento = q.value(1).toString().trimmed();
        return q.value(0).toString().trimmed();
    }
    // The print callback joins each receipt's lines with '\n' and appends the result to impressos,
    // so the tests count the receipts and search their text. It returns an empty QString. The
    // clock is the real current time.
    ServicosComprovantes servicos()
    {
        return {db,
                prompts,
                pasta.path(),
                true,
                {},
                [this](const QStringList& linhas) {
                    impressos.push_back(linhas.join(QLatin1Char('\n')));
                    return QString();
                },
                [] { return QDateTime::currentDateTime(); },
                nullptr,
                {}};
    }
    // Finds the NSU column by its header through tabela().coluna and selects the row whose NSU
    // cell matches exactly. If no row matches, the selection is left as it was.
    void escolher(TfrmComprovanteTransacoes& tela, const char* nsu)
    {
        const int c = tela.tabela().coluna(QStringLiteral("NSU"));
        for (int l = 0; l < tela.grid()->rowCount(); ++l)
            if (tela.grid()->item(l, c)->text() == QLatin1String(nsu))
                tela.grid()->selectRow(l);
    }

    // Declared before db, so the folder outlives the database: members are destroyed in reverse
    // order, and db closes before the folder goes.
    vt::TestFolder pasta;
    data::Database db{QStringLiteral("comprovantes_teste")};
    ScriptedPrompts prompts;
    QStringList impressos;
};

// Both dates are today. Every row was inserted with current_timestamp, so every row falls inside
// this range.
TEST_F(Comprovantes, ListasETotaisPorFiltro)
{
    const QDate hoje = QDate::currentDate();
    const struct {
        const char* nome;
        bool pix;
        const char* tipo;
        const char* status;
        const char* rede;
        const char* cupom;
        const char* ref;
        int linhas;
        const char* rodape;
    } casos[] = {
        {"pix", true, "TODOS", "TODOS", "", "", "", 1, "Total de recebimento PIX: 12,50"},
        {"cartao, todos", false, "TODOS", "TODOS", "", "", "", 5, "Total de recebimento TEF: 150,00"},
        {"so debito", false, "DEBITO", "TODOS", "", "", "", 2, "Total de recebimento TEF: 40,00"},
        {"estornadas", false, "TODOS", "ESTORNADA", "", "", "", 1, "Total de recebimento TEF: 30,00"},
        {"recebimento", false, "TODOS", "RECEBIMENTO", "", "", "", 1, "Total de recebimento TEF: 50,00"},
        {"rede por parte", false, "TODOS", "TODOS", "iel", "", "", 3, "Total de recebimento TEF: 100,00"},
        {"cupom exato", false, "TODOS", "TODOS", "", "102", "", 2, "Total de recebimento TEF: 50,00"},
        {"referencia", false, "TODOS", "TODOS", "", "", "R444", 1, "Total de recebimento TEF: 40,00"},
        {"cancelados", false, "TODOS", "CANCELADO", "", "", "", 1, ""},
        {"aspas na rede", false, "TODOS", "TODOS", "x' or '1'='1", "", "", 0, "Total de recebimento TEF: 0,00"},
        {"aspas no cupom", false, "TODOS", "TODOS", "", "x' or '1'='1", "", 0, "Total de recebimento TEF: 0,00"},
        {"aspas na ref", false, "TODOS", "TODOS", "", "", "x' or '1'='1", 0, "Total de recebimento TEF: 0,00"},
        {"aspas no tipo", false, "x' or '1'='1", "TODOS", "", "", "", 0, "Total de recebimento TEF: 0,00"},
    };
    ConsultaComprovantes consulta(db);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        FiltroComprovantes f{hoje, hoje, c.pix, QString::fromUtf8(c.tipo), QString::fromLatin1(c.status),
                             QString::fromUtf8(c.rede), QString::fromUtf8(c.cupom), QString::fromUtf8(c.ref)};
        const auto t = consulta.buscar(f);
        // The result is tested as a boolean and carries its message in erro when the search
        // failed.
        ASSERT_TRUE(t) << t.erro.toStdString();
        EXPECT_EQ(int(t->linhas.size()), c.linhas);
        EXPECT_EQ(t->rodape, QString::fromUtf8(c.rodape));
    }
    // A range of yesterday only must come back empty, since every row is dated today.
    FiltroComprovantes ontem{hoje.addDays(-1), hoje.addDays(-1), false};
    EXPECT_TRUE(consulta.buscar(ontem)->linhas.empty());
}

TEST_F(Comprovantes, TelaMostraOQueOFiltroPedeEBloqueiaEstornoDoPos)
{
    TfrmComprovanteTransacoes tela(servicos());
    tela.show();
    // The screen opens on PIX, which lists only the one PIX row.
    EXPECT_EQ(tela.grid()->rowCount(), 1) << "PIX by default";
    EXPECT_FALSE(tela.edRede()->isVisible());
    EXPECT_FALSE(tela.btnEstornar()->isVisible());
    // Index 1 switches to card payments, where the network filter and the reversal button appear.
    tela.cbTipo()->setCurrentIndex(1);
    EXPECT_TRUE(tela.edRede()->isVisible());
    EXPECT_TRUE(tela.btnEstornar()->isVisible());
    // PENDENTES hides the network and date filters and shows the delete button.
    tela.cbStatus()->setCurrentText(QStringLiteral("PENDENTES"));
    EXPECT_FALSE(tela.edRede()->isVisible());
    EXPECT_FALSE(tela.edDe()->isVisible());
    EXPECT_TRUE(tela.btnExcluir()->isVisible());
    tela.cbStatus()->setCurrentText(QStringLiteral("TODOS"));
    tela.buscar();
    escolher(tela, "444");
    // Row 444 is a POS payment, so the TEF reversal stays disabled for it.
    EXPECT_FALSE(tela.btnEstornar()->isEnabled()) << "a POS payment is not reversed through TEF";
    escolher(tela, "111");
    EXPECT_TRUE(tela.btnEstornar()->isEnabled());
    // Row 111 has no stored receipt text, so the printout is a summary built from the row. The
    // cupom line shows fiscal number 101, taken from the sale its NUMERO_CUPOM '000001' points to.
    tela.imprimirSelecionado();
    ASSERT_EQ(impressos.size(), 1);
    EXPECT_TRUE(impressos[0].contains(QStringLiteral("            NSU: 111"))) << "summary when no receipt is stored";
    EXPECT_TRUE(impressos[0].contains(QStringLiteral("          CUPOM: 101")));
}

TEST_F(Comprovantes, EstornoRespondidoPeloProgramaTef)
{
    // Receipts of an earlier exchange must not be printed as this one's.
    for (const char* velho : {"comprovanteCli.txt", "comprovanteEstab.txt"}) {
        // Receipt files from an earlier exchange are written first; none of their text may reach
        // this reversal's printouts.
        QFile f(pasta.file(QLatin1String(velho)));
        f.open(QIODevice::WriteOnly);
        f.write("VELHO\n");
    }
    TfrmComprovanteTransacoes tela(servicos());
    tela.cbTipo()->setCurrentIndex(1);
    tela.buscar();
    escolher(tela, "222");
    // Queues a Yes for the confirmation that estornarSelecionado asks.
    prompts.answerYes();
    tela.estornarSelecionado();
    // The reversal runs asynchronously: right after the request the screen reports that it is
    // waiting. The loop then polls for up to LimiteMs until the TEF program's answer has been
    // applied.
    ASSERT_TRUE(tela.aguardandoEstorno());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tela.aguardandoEstorno(); }, LimiteMs));
    QString nsuCancelamento;
    EXPECT_EQ(status("222", &nsuCancelamento), StatusTEF::Estornada);
    // NSU_CANCELAMENTO holds the NSU the program reported as cancelled.
    EXPECT_EQ(nsuCancelamento, QStringLiteral("222"));
    EXPECT_TRUE(prompts.texts().contains(QStringLiteral("Transação estornada com sucesso!")));
    // Two printouts, the customer's copy and the establishment's copy. Each must name the
    // cancelled NSU and contain none of the old files' text.
    ASSERT_EQ(impressos.size(), 2);
    for (const QString& via : impressos) {
        EXPECT_TRUE(via.contains(QStringLiteral("NSU CANCELADO: 222")));
        EXPECT_FALSE(via.contains(QStringLiteral("VELHO")));
    }
    // Once applied, the answer file is removed, so it cannot be applied a second time.
    EXPECT_FALSE(QFile::exists(pasta.file(ArquivosTEF::RetornoCancelamento)));
}

// The checkout stops after the TEF program answered and before the row was changed: the next
// opening of the screen takes the answer.
TEST_F(Comprovantes, RespostaDeixadaPorUmaQuedaEAplicadaNaAbertura)
{
    {
        // The block sends the reversal request for row 111 and waits until the program has written
        // its answer. It then ends without anyone reading that answer, which leaves the row
        // APROVADA.
        EstornosTEF estornos(db, ProgramaTEF(pasta.path()), [] { return QDateTime::currentDateTime(); });
        TabelaCupomTef tabela(db);
        QSqlQuery q(db.handle());
        q.exec(QStringLiteral("select ID from CUPOM_TEF where NSU = '111'"));
        q.next();
        ASSERT_TRUE(estornos.solicitar(*tabela.porId(q.value(0).toInt())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pasta.file(ArquivosTEF::RetornoCancelamento)); }, LimiteMs));
    }
    EXPECT_EQ(status("111"), StatusTEF::Aprovada);
    TfrmComprovanteTransacoes tela(servicos());
    // Only constructing the screen, with no call, is enough to apply the answer left behind and
    // delete its file.
    EXPECT_EQ(status("111"), StatusTEF::Estornada);
    EXPECT_FALSE(QFile::exists(pasta.file(ArquivosTEF::RetornoCancelamento)));
}

TEST_F(Comprovantes, RespostaDeOutroNsuOuComErroNaoMudaALinha)
{
    // Each case writes the answer file by hand: Status together with the NSU it claims to have
    // cancelled. situacao is what verificar should report; aindaPendente says whether the request
    // must still be pending afterwards.
    const struct {
        const char* nome;
        const char* status;
        const char* nsu;
        EstornosTEF::Situacao situacao;
        bool aindaPendente;
    } casos[] = {
        {"outro NSU", "Sucesso", "999", EstornosTEF::Situacao::Outra, true},
        {"erro", "Erro", "", EstornosTEF::Situacao::Recusada, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Clears the pending request the previous case left, so each case starts from none.
        executar("delete from ESTORNO_TEF_PENDENTE");
        // The sem-tef folder holds no TEF program, so the only answer ever seen is the file the
        // test writes.
        EstornosTEF estornos(db, ProgramaTEF(pasta.path() + QStringLiteral("/sem-tef")),
                             [] { return QDateTime::currentDateTime(); });
        TabelaCupomTef tabela(db);
        QSqlQuery q(db.handle());
        q.exec(QStringLiteral("select ID from CUPOM_TEF where NSU = '111'"));
        q.next();
        // The folder is created before solicitar, which writes its request there.
        QDir().mkpath(pasta.file(QStringLiteral("sem-tef")));
        ASSERT_TRUE(estornos.solicitar(*tabela.porId(q.value(0).toInt())));
        IniFile resposta(pasta.file(QStringLiteral("sem-tef/") + ArquivosTEF::RetornoCancelamento));
        resposta.writeString(QStringLiteral("RetornoDadosCancelamentoTef"), QStringLiteral("Status"), QLatin1String(c.status));
        resposta.writeString(QStringLiteral("RetornoDadosCancelamentoTef"), QStringLiteral("NSUTransacaoCancelada"),
                             QLatin1String(c.nsu));
        ASSERT_TRUE(resposta.save());
        EXPECT_EQ(estornos.verificar().situacao, c.situacao);
        EXPECT_EQ(status("111"), StatusTEF::Aprovada);
        EXPECT_EQ(estornos.pendente().has_value(), c.aindaPendente);
    }
}

} // namespace
