// The exchanges with the TEF program, answered by the stand-in (tools/tef) running as a separate
// process started the way the checkout starts it: "TEF.exe" in the program folder.
#include "data/database.h"
#include "payments/cobrancatef.h"
#include "payments/programatef.h"
#include "platform/inifile.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace valdoria::payments;
using valdoria::Decimal;
using valdoria::IniFile;
namespace data = valdoria::data;
namespace vt = valdoria::testing;

// Generous limit for the other process to answer; the exchanges themselves have no time-out.
constexpr int LimiteMs = 60000;
// Every charge in the flows belongs to this coupon; the reconciliation test uses other coupon
// numbers ("000099", "000100") to make charges whose coupon is not the open one.
const QString Cupom = QStringLiteral("000123");

// Dereferences the parse result directly, so callers pass only literals that parse, such as
// "12.34" or "5.00".
Decimal valor(const char* texto) { return *Decimal::parse(QString::fromLatin1(texto)); }

// Fixture that gives each test its own folder, demo database and installed TEF program. `tef` is
// built over that folder and database, with a clock the test controls through `relogio`.
class TEF : public ::testing::Test {
public:
    void SetUp() override
    {
        IniFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
        // The database path is written to the INI's [Banco] "local" key, then read back from the
        // same key to open the connection, so the path reaches the database the way the checkout
        // reads it.
        ini.writeString(QStringLiteral("Banco"), QStringLiteral("local"),
                        vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB")));
        ASSERT_TRUE(ini.save());
        data::ConnectionSettings local;
        local.database = ini.readString(QStringLiteral("Banco"), QStringLiteral("local"));
        // open reports failure as a text; an empty string means the connection is open.
        ASSERT_EQ(db.open(local), QString());
        QProcess instalar;
        // The install script gets the folder as its only argument and places the TEF program there
        // under the name the checkout starts.
        instalar.start(QStringLiteral("bash"), {vt::sourceDir() + QStringLiteral("/tools/tef/instalar.sh"), pasta.path()});
        // A non-zero exit fails the setup, and the script's stderr goes into the failure message.
        ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0) << instalar.readAllStandardError().toStdString();
    }
    // The stand-in's scripts for the next charges, and what it answers otherwise.
    void controlar(const QJsonObject& controle)
    {
        QFile f(pasta.file(QStringLiteral("tef-controle.json")));
        // Truncate makes each call replace the whole control file, so a later call swaps the
        // scripts rather than adding to them; programaIniciadoVariasVezes relies on this to
        // release a held charge.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(controle).toJson());
    }
    // The ledger's events of one kind, in order.
    std::vector<QJsonObject> razao(const QString& evento) const
    {
        std::vector<QJsonObject> lista;
        QFile f(pasta.file(QStringLiteral("tef-ledger.jsonl")));
        // A ledger that does not exist yet gives an empty list, so "no ledger" and "no such event"
        // read the same.
        if (!f.open(QIODevice::ReadOnly))
            return lista;
        // One JSON object per line. A blank or broken line parses to an empty object whose
        // "evento" is empty, so it never matches.
        for (const QByteArray& linha : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(linha).object();
            if (o.value(QStringLiteral("evento")).toString() == evento)
                lista.push_back(o);
        }
        return lista;
    }
    // True once the stand-in has taken charge `id` (given it a script).
    bool vista(int id) const
    {
        QFile f(pasta.file(QStringLiteral("tef-estado.json")));
        // A missing or unreadable state file counts as not seen. The "atribuidos" object is keyed
        // by the charge id as text, hence QString::number(id).
        return f.open(QIODevice::ReadOnly)
            && QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("atribuidos")).toObject()
                   .contains(QString::number(id));
    }
    bool esperarSumir(const QString& arquivo)
    {
        // Polls until the file is gone or LimiteMs passes. The TEF program deleting a request file
        // is taken as the sign that it handled the request.
        return QTest::qWaitFor([&] { return !QFile::exists(pasta.file(arquivo)); }, LimiteMs);
    }
    RespostaCobranca esperarResposta(CobrancasTEF& tef, const PagamentoDiario& p)
    {
        RespostaCobranca r;
        // Polls verificar until the answer leaves Aguardando. On time-out the failure is recorded
        // but the last answer is still returned, so the caller's own checks run and report too.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return (r = tef.verificar(p)).situacao != SituacaoCobranca::Aguardando; }, LimiteMs));
        return r;
    }
    QString status(int id)
    {
        TabelaCupomTef tabela(db);
        const auto linha = tabela.porId(id);
        // An empty string means there is no CUPOM_TEF row with that id.
        return linha ? linha->status : QString();
    }
    int contar(const QString& sql)
    {
        QSqlQuery q(db.handle());
        // Gives -1 when the query fails or returns no row, so a broken query never matches an
        // expected count of 0 or 1.
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // Declared before db and tef because tef is built from pasta. Members are constructed in
    // declaration order.
    vt::TestFolder pasta;
    data::Database db{QStringLiteral("tef_teste")};
    // Set once at construction and never advanced here. The clock lambdas below return this
    // member, so time moves only if a test changes it.
    QDateTime relogio = QDateTime::currentDateTime();
    // The lambda captures this, so the restarted instance in ReconciliacaoNaPartida reads the same
    // clock.
    CobrancasTEF tef{db, ProgramaTEF(pasta.path()), [this] { return relogio; }};
};

TEST_F(TEF, CpfPedidoAoPinPadVoltaPeloProgramaIniciado)
{
    // The "cpf" entry makes the TEF program answer the CPF request with this number.
    controlar({{QStringLiteral("cpf"), QStringLiteral("52998224725")}});
    EsperaCpf espera(SolicitacaoCpf(ProgramaTEF(pasta.path())));
    QSignalSpy recebido(&espera, &EsperaCpf::cpfRecebido);
    ASSERT_TRUE(espera.iniciar());
    // wait runs the event loop, which lets EsperaCpf poll for the answer and emit cpfRecebido.
    ASSERT_TRUE(recebido.wait(LimiteMs));
    EXPECT_EQ(recebido.first().first().toString(), QStringLiteral("52998224725"));
    EXPECT_FALSE(espera.aguardando());
    EXPECT_FALSE(QFile::exists(pasta.file(ArquivosTEF::RetornoCpf))) << "the answer is deleted once read";
}

TEST_F(TEF, RetornoSemCpfMantemOTextoAtual)
{
    IniFile retorno(pasta.file(ArquivosTEF::RetornoCpf));
    // The return file's section holds only an unrelated key, with no CPF value.
    retorno.writeString(QStringLiteral("RetornoCpf"), QStringLiteral("Outro"), QStringLiteral("x"));
    ASSERT_TRUE(retorno.save());
    SolicitacaoCpf s{ProgramaTEF(pasta.path())};
    // The first read finds no CPF and returns the current text "123" unchanged. It also consumes
    // the file, so the second read finds nothing and gives nullopt.
    EXPECT_EQ(s.lerRetorno(QStringLiteral("123")), QStringLiteral("123"));
    EXPECT_EQ(s.lerRetorno(QStringLiteral("123")), std::nullopt);
}

TEST_F(TEF, EstornoRespondidoComComprovantes)
{
    EstornoTEF estorno{ProgramaTEF(pasta.path())};
    // The NSU to reverse, "998877", must come back as nsuCancelada and appear inside the customer
    // receipt.
    ASSERT_TRUE(estorno.solicitar({QStringLiteral("998877"), QStringLiteral("123456"), QStringLiteral("45,90"),
                                   QStringLiteral("01/02/2025 10:00:00"), QStringLiteral("SIMULADOR"), QStringLiteral("REF1")}));
    std::optional<RetornoEstorno> retorno;
    // lerRetorno stays nullopt until the answer file exists, so it is polled like the other
    // exchanges.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (retorno = estorno.lerRetorno()).has_value(); }, LimiteMs));
    EXPECT_TRUE(retorno->sucesso);
    EXPECT_EQ(retorno->nsuCancelada, QStringLiteral("998877"));
    EXPECT_TRUE(retorno->comprovanteCliente.contains(QStringLiteral("998877")));
    EXPECT_FALSE(QFile::exists(pasta.file(ArquivosTEF::RetornoCancelamento)));
    // Exactly one reversal is recorded, so the request was not handled twice.
    ASSERT_EQ(razao(QStringLiteral("ESTORNO")).size(), 1u);
}

// A charge the operator cancelled before the TEF program looked at it is never charged.
TEST_F(TEF, CobrancaCanceladaPeloOperadorNaoEAprovadaDepois)
{
    TabelaCupomTef tabela(db);
    ASSERT_TRUE(tabela.registrar(QStringLiteral("PDV001-000124-1"), Decimal::fromInt(10), QStringLiteral("CARTÃO DE CRÉDITO"),
                                 QDateTime::currentDateTime()));
    ASSERT_TRUE(tabela.cancelar(QStringLiteral("PDV001-000124-1")));
    // The first cancel moved the row out of waiting, so a second cancel finds nothing to change
    // and returns false.
    EXPECT_FALSE(tabela.cancelar(QStringLiteral("PDV001-000124-1"))) << "nothing waiting is left to cancel";
    SolicitacaoCpf cpf{ProgramaTEF(pasta.path())};
    // Each CPF request is consumed by the TEF program. Waiting twice for the file to vanish means
    // it has run at least twice while the cancelled row existed, and the row must still read
    // Cancelado.
    ASSERT_TRUE(cpf.solicitar());
    ASSERT_TRUE(esperarSumir(ArquivosTEF::SolicitacaoCpf));
    ASSERT_TRUE(cpf.solicitar());
    ASSERT_TRUE(esperarSumir(ArquivosTEF::SolicitacaoCpf));
    EXPECT_EQ(tabela.porDescricao(QStringLiteral("PDV001-000124-1"))->status, StatusTEF::Cancelado);
    EXPECT_TRUE(razao(QStringLiteral("APROVADA")).empty());
}

// One card charge from "Gerar TEF" to its end, against the stand-in. Each row scripts the stand-in,
// runs the checkout's side and names what must be true afterwards; every row also checks that
// what the customer was charged (the ledger) is what the checkout holds.
struct Fluxo {
    const char* nome;
    // Scripts the TEF program hands out in order, one per charge it takes; ForaDeOrdem needs two.
    QJsonArray roteiros;
    // The checkout's steps after the first charge was started; returns the last answer.
    std::function<RespostaCobranca(TEF&, CobrancasTEF&, const PagamentoDiario&)> passos;
    // Expected situation of the answer the last step returns.
    SituacaoCobranca situacao;
    QString statusFinal;       // of the charge's CUPOM_TEF row
    // Expected number of APROVADA events in the whole ledger after the flow.
    int aprovadas;             // in the ledger
    QString estadoDiario;      // of the charge's journal row; empty: no row
};

// Gives each flow row the full fixture plus its parameter through GetParam.
class FluxoCobranca : public TEF, public ::testing::WithParamInterface<Fluxo> {};

// Adds the action to any extra fields. For example, roteiro("recusar", {{"motivo", "SALDO
// INSUFICIENTE"}}) gives {"motivo": "SALDO INSUFICIENTE", "acao": "recusar"}; an "acao" already in
// mais is overwritten.
QJsonObject roteiro(const char* acao, QJsonObject mais = {})
{
    mais.insert(QStringLiteral("acao"), QString::fromLatin1(acao));
    return mais;
}

// Each function matches Fluxo::passos and runs the checkout's side of one row.
struct Passos {
    static RespostaCobranca esperar(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        return t.esperarResposta(tef, p);
    }
    static RespostaCobranca cancelarQuandoVista(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        // Waits until the TEF program has given this charge a script, so the cancel reaches a
        // charge already taken rather than one still unseen.
        EXPECT_TRUE(QTest::qWaitFor([&] { return t.vista(p.idCobranca); }, LimiteMs));
        return tef.cancelar(p);
    }
    static RespostaCobranca cancelarEAprovacaoTardia(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        const RespostaCobranca r = cancelarQuandoVista(t, tef, p);
        // After the cancel, waits for the approval delayed by "atraso". The row expects Cancelada
        // with status Aprovada and no journal row, so the approval must end among the orphans kept
        // for reversal.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !t.razao(QStringLiteral("APROVADA")).empty(); }, LimiteMs));
        return r;
    }
    static RespostaCobranca cancelarDepoisDaAprovacao(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        // Waits for the approval before cancelling; the cancel must then answer Aprovada instead
        // of undoing it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !t.razao(QStringLiteral("APROVADA")).empty(); }, LimiteMs));
        return tef.cancelar(p);
    }
    static RespostaCobranca cancelarComLinhaTravada(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        // The TEF program creates "tef-travado" while it holds the charge's row locked, and that
        // is when the cancel is tried.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(t.pasta.file(QStringLiteral("tef-travado"))); }, LimiteMs));
        RespostaCobranca r = tef.cancelar(p);
        // If the cancel is refused, the charge must still be the journal's pending one and polling
        // goes on to the approval. The row expects Aprovada either way.
        if (r.situacao == SituacaoCobranca::Aguardando) {
            // The cancel did not go through: the charge is still pending, the poll goes on.
            EXPECT_EQ(tef.diario().pendente()->id, p.id);
            r = t.esperarResposta(tef, p);
        }
        return r;
    }
    static RespostaCobranca segundaCobrancaRecusada(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        // A second charge on row 2 while the first is pending is refused, and no second CUPOM_TEF
        // row is written; then the first is cancelled as usual.
        const auto outra = tef.iniciar(Cupom, 2, QStringLiteral("CARTAO DEBITO"), valor("5.00"));
        EXPECT_FALSE(outra);
        EXPECT_EQ(t.contar(QStringLiteral("select count(*) from CUPOM_TEF")), 1);
        return cancelarQuandoVista(t, tef, p);
    }
    static RespostaCobranca programaIniciadoVariasVezes(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        // Three more starts while "segurar" holds the first charge. The control file is then
        // rewritten with "liberar" so the charge completes, and the row expects one approval
        // despite the repeated starts.
        for (int i = 0; i < 3; ++i)
            tef.programa().iniciar();
        t.controlar({{QStringLiteral("roteiros"), QJsonArray{roteiro("segurar")}}, {QStringLiteral("liberar"), true}});
        const RespostaCobranca r = t.esperarResposta(tef, p);
        for (int i = 0; i < 2; ++i)
            tef.programa().iniciar();
        // Two more starts and a 1.5 s pause give any extra instance time to act before the ledger
        // is counted.
        QTest::qWait(1500);
        return r;
    }
    static RespostaCobranca foraDeOrdem(TEF& t, CobrancasTEF& tef, const PagamentoDiario& p)
    {
        // Row 3 was charged first; row 1 now, and each approval belongs to its own row.
        const RespostaCobranca r3 = t.esperarResposta(tef, p);
        EXPECT_EQ(r3.situacao, SituacaoCobranca::Aprovada);
        // Row 3 was started by the test body, so the journal lists it first, then row 1 with 3.00;
        // the second "aprovar" script goes to this charge.
        const auto p1 = tef.iniciar(Cupom, 1, QStringLiteral("CARTAO CREDITO"), valor("3.00"));
        EXPECT_TRUE(p1) << p1.erro.toStdString();
        if (p1) {
            EXPECT_EQ(t.esperarResposta(tef, *p1).situacao, SituacaoCobranca::Aprovada);
        }
        const auto linhas = tef.diario().doCupom(Cupom);
        EXPECT_EQ(linhas.size(), 2u);
        if (linhas.size() == 2) {
            EXPECT_EQ(linhas[0].linha, 3);
            EXPECT_EQ(linhas[1].linha, 1);
            EXPECT_EQ(linhas[1].valor, valor("3.00"));
        }
        return r3;
    }
};

TEST_P(FluxoCobranca, CobradoUmaVezENadaPerdido)
{
    const Fluxo& f = GetParam();
    controlar({{QStringLiteral("roteiros"), f.roteiros}});
    // Only ForaDeOrdem starts on row 3, so that its later charge can use row 1.
    const int linha = std::string(f.nome) == "ForaDeOrdem" ? 3 : 1;
    // ValorDivergente's script approves 9.99 against this 12.34, which gives Divergente.
    const auto p = tef.iniciar(Cupom, linha, QStringLiteral("CARTAO DEBITO"), valor("12.34"));
    ASSERT_TRUE(p) << p.erro.toStdString();
    // Journal and request were committed together, before the TEF program could see the charge.
    EXPECT_EQ(tef.diario().pendente()->idCobranca, p->idCobranca);
    EXPECT_GE(p->referencia.size(), 15);

    const RespostaCobranca r = f.passos(*this, tef, *p);
    EXPECT_EQ(r.situacao, f.situacao);
    EXPECT_EQ(status(p->idCobranca), f.statusFinal);
    const auto aprovadas = razao(QStringLiteral("APROVADA"));
    EXPECT_EQ(int(aprovadas.size()), f.aprovadas);
    // estado stays empty when the charge has no journal row for this coupon, which matches the
    // rows whose estadoDiario is QString().
    QString estado;
    for (const PagamentoDiario& d : tef.diario().doCupom(Cupom))
        if (d.id == p->id)
            estado = d.estado;
    EXPECT_EQ(estado, f.estadoDiario);
    if (f.situacao == SituacaoCobranca::Recusada) {
        // The Recusa script's "motivo" must come back as the charge's error reason.
        EXPECT_EQ(r.cobranca.motivoErro, QStringLiteral("SALDO INSUFICIENTE"));
    }
    if (f.situacao == SituacaoCobranca::Aprovada) {
        EXPECT_FALSE(r.cobranca.nsu.isEmpty());
        EXPECT_FALSE(r.cobranca.condicao.isEmpty());
        // A CNPJ has 14 digits.
        EXPECT_EQ(r.cobranca.cnpjCredenciadora.size(), 14);
        EXPECT_TRUE(r.cobranca.comprovanteCliente.contains(QStringLiteral("VIA CLIENTE")));
        EXPECT_TRUE(r.cobranca.comprovanteEstabelecimento.contains(r.cobranca.nsu));
    }
    // Every approval in the ledger is either received by the coupon or kept for reversal.
    QTest::qWait(500);
    // Charge ids the coupon received, and charge ids that reconciliation keeps as orphans.
    std::set<int> recebidas, orfas;
    for (const PagamentoDiario& d : tef.diario().doCupom(Cupom))
        if (d.estado == EstadoPagamento::Recebido)
            recebidas.insert(d.idCobranca);
    for (const CobrancaTEF& c : tef.orfas(Cupom))
        orfas.insert(c.id);
    for (const QJsonObject& a : razao(QStringLiteral("APROVADA"))) {
        const int id = a.value(QStringLiteral("id")).toInt();
        EXPECT_EQ(status(id), StatusTEF::Aprovada) << "an approval is never overwritten";
        // The sum is 1 only when the id is in exactly one set; being in both, or in neither,
        // fails.
        EXPECT_TRUE(recebidas.count(id) + orfas.count(id) == 1) << "charge " << id;
    }
    // No flow may leave a charge waiting.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_TEF where STATUS = 'AGUARDANDO'")), 0);
}

// Each row's name becomes the test's suffix, e.g.
// Fluxos/FluxoCobranca.CobradoUmaVezENadaPerdido/Aprova.
INSTANTIATE_TEST_SUITE_P(
    Fluxos, FluxoCobranca,
    ::testing::Values(
        Fluxo{"Aprova", {roteiro("aprovar")}, Passos::esperar, SituacaoCobranca::Aprovada, StatusTEF::Aprovada, 1,
              EstadoPagamento::Recebido},
        Fluxo{"Recusa", {roteiro("recusar", {{QStringLiteral("motivo"), QStringLiteral("SALDO INSUFICIENTE")}})},
              Passos::esperar, SituacaoCobranca::Recusada, StatusTEF::Cancelado, 0, QString()},
        Fluxo{"SemRespostaECancela", {roteiro("sem_resposta")}, Passos::cancelarQuandoVista,
              SituacaoCobranca::Cancelada, StatusTEF::Cancelado, 0, QString()},
        Fluxo{"AprovacaoAntesDoCancelamento", {roteiro("aprovar")}, Passos::cancelarDepoisDaAprovacao,
              SituacaoCobranca::Aprovada, StatusTEF::Aprovada, 1, EstadoPagamento::Recebido},
        Fluxo{"AprovaMesmoDepoisDoCancelamento",
              {roteiro("aprovar_apos_cancelar", {{QStringLiteral("atraso"), 2}})}, Passos::cancelarEAprovacaoTardia,
              SituacaoCobranca::Cancelada, StatusTEF::Aprovada, 1, QString()},
        Fluxo{"LinhaTravadaNoCancelamento", {roteiro("travar_linha", {{QStringLiteral("segundos"), 3}})},
              Passos::cancelarComLinhaTravada, SituacaoCobranca::Aprovada, StatusTEF::Aprovada, 1,
              EstadoPagamento::Recebido},
        Fluxo{"ValorDivergente", {roteiro("aprovar", {{QStringLiteral("valor"), QStringLiteral("9.99")}})},
              Passos::esperar, SituacaoCobranca::Divergente, StatusTEF::Aprovada, 1, EstadoPagamento::Divergente},
        Fluxo{"ForaDeOrdem", {roteiro("aprovar"), roteiro("aprovar")}, Passos::foraDeOrdem,
              SituacaoCobranca::Aprovada, StatusTEF::Aprovada, 2, EstadoPagamento::Recebido},
        Fluxo{"SegundaCobrancaRecusadaEnquantoPendente", {roteiro("sem_resposta")}, Passos::segundaCobrancaRecusada,
              SituacaoCobranca::Cancelada, StatusTEF::Cancelado, 0, QString()},
        Fluxo{"ProgramaIniciadoVariasVezes", {roteiro("segurar")}, Passos::programaIniciadoVariasVezes,
              SituacaoCobranca::Aprovada, StatusTEF::Aprovada, 1, EstadoPagamento::Recebido}),
    [](const auto& info) { return std::string(info.param.nome); });

// A request that could not be committed starts nothing: no journal row, no TEF program.
TEST_F(TEF, FalhaAoGravarNaoIniciaNada)
{
    QSqlQuery q(db.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("create exception E_TESTE_TEF 'sem espaco'")));
    // A before-insert trigger that raises the exception makes every insert into CUPOM_TEF fail.
    ASSERT_TRUE(q.exec(QStringLiteral("create trigger T_TESTE_TEF for CUPOM_TEF before insert as begin "
                                      "exception E_TESTE_TEF; end")));
    const auto p = tef.iniciar(Cupom, 1, QStringLiteral("CARTAO CREDITO"), valor("10.00"));
    ASSERT_FALSE(p);
    // The error starts with this fixed text and two CR LF pairs.
    EXPECT_TRUE(p.erro.startsWith(QStringLiteral("Não foi possivel gerar a cobrança!\r\n\r\n")));
    EXPECT_TRUE(tef.diario().livre());
    // Waits a second so that a TEF program started despite the failure would have time to write
    // TEF.pid.
    QTest::qWait(1000);
    EXPECT_FALSE(QFile::exists(pasta.file(QStringLiteral("TEF.pid")))) << "the TEF program was started";
}

TEST_F(TEF, SemProgramaNadaEGravado)
{
    // With the program file gone, the charge must be refused before anything is written.
    ASSERT_TRUE(QFile::remove(pasta.file(ArquivosTEF::Programa)));
    const auto p = tef.iniciar(Cupom, 1, QStringLiteral("CARTAO CREDITO"), valor("10.00"));
    ASSERT_FALSE(p);
    EXPECT_EQ(p.erro, QStringLiteral("Desculpe, executável do TEF não foi encontrado. Não será possível finalizar pelo TEF"));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_TEF")), 0);
}

// After a restart: an approval that came while the checkout was down is received by its coupon;
// a charge of a coupon that is gone is cancelled when still possible, or kept for reversal.
TEST_F(TEF, ReconciliacaoNaPartida)
{
    // The three scripts go out in order: the open coupon's charge is approved, the 000099 charge
    // is approved, and the 000100 charge gets no answer.
    controlar({{QStringLiteral("roteiros"), QJsonArray{roteiro("aprovar"), roteiro("aprovar"), roteiro("sem_resposta")}}});
    const auto doAberto = tef.iniciar(Cupom, 1, QStringLiteral("CARTAO CREDITO"), valor("10.00"));
    ASSERT_TRUE(doAberto);
    // Waits only for the ledger, without polling through `tef`, so the approval is still
    // unreceived when the restarted instance reconciles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return razao(QStringLiteral("APROVADA")).size() == 1; }, LimiteMs));
    // The same journal read by a checkout that has just started.
    CobrancasTEF reiniciado{db, ProgramaTEF(pasta.path()), [this] { return relogio; }};
    // The approval belongs to the open coupon, so reconciliation marks it Recebido and returns no
    // orphans.
    EXPECT_TRUE(reiniciado.reconciliar(Cupom).empty());
    EXPECT_EQ(reiniciado.diario().doCupom(Cupom).at(0).estado, EstadoPagamento::Recebido);

    const auto descartado = reiniciado.iniciar(QStringLiteral("000099"), 1, QStringLiteral("CARTAO CREDITO"), valor("7.00"));
    ASSERT_TRUE(descartado);
    ASSERT_TRUE(QTest::qWaitFor([&] { return razao(QStringLiteral("APROVADA")).size() == 2; }, LimiteMs));
    // Coupon 000099 is not the open one and its charge is already approved, so it cannot be
    // cancelled; it comes back as an orphan, and no journal rows of other coupons remain.
    const auto orfas = reiniciado.reconciliar(Cupom);
    ASSERT_EQ(orfas.size(), 1u);
    EXPECT_EQ(orfas[0].id, descartado->idCobranca);
    EXPECT_TRUE(reiniciado.diario().deOutrosCupons(Cupom).empty());

    const auto semResposta = reiniciado.iniciar(QStringLiteral("000100"), 1, QStringLiteral("CARTAO CREDITO"), valor("8.00"));
    ASSERT_TRUE(semResposta);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vista(semResposta->idCobranca); }, LimiteMs));
    // The charge of coupon 000100 was taken but never answered, so reconciliation cancels it and
    // leaves the journal free.
    EXPECT_EQ(reiniciado.reconciliar(Cupom).size(), 1u);
    EXPECT_EQ(status(semResposta->idCobranca), StatusTEF::Cancelado);
    EXPECT_TRUE(reiniciado.diario().livre());
}

struct CasoComprovante {
    const char* nome;
    OpcoesComprovanteTEF opcoes;
    // Answers given to the questions in order; once they run out, every further answer is no.
    std::vector<bool> respostas;
    // Texts expected to be printed, in print order.
    QStringList impressas;
};

class Comprovantes : public ::testing::TestWithParam<CasoComprovante> {};

TEST_P(Comprovantes, ViasConformeAsOpcoes)
{
    const CasoComprovante& c = GetParam();
    // The second set has no establishment copy, so nothing beyond CLI2 can print from it.
    std::vector<ViasComprovante> vias{{QStringLiteral("CLI1"), QStringLiteral("EST1")}, {QStringLiteral("CLI2"), {}}};
    QStringList impressas;
    std::size_t perguntas = 0;
    imprimirComprovantesTEF(
        vias, c.opcoes, [&](const QString&) { return perguntas < c.respostas.size() && c.respostas[perguntas++]; },
        [&](const QString& t) { impressas << t; return QString(); }, [](const QString&) {});
    EXPECT_EQ(impressas, c.impressas);
}

// In PerguntaCadaVia the answers true, false, true are expected to print CLI1 and CLI2, so the
// refused answer falls on EST1.
INSTANTIATE_TEST_SUITE_P(
    Opcoes, Comprovantes,
    ::testing::Values(
        CasoComprovante{"AmbasSemPergunta", {}, {}, {"CLI1", "EST1", "CLI2"}},
        CasoComprovante{"ApenasCliente", {true, false, false}, {}, {"CLI1", "CLI2"}},
        CasoComprovante{"ApenasEstabelecimento", {false, true, false}, {}, {"EST1"}},
        CasoComprovante{"PerguntaCadaVia", {false, false, true}, {true, false, true}, {"CLI1", "CLI2"}}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
