// POS charges through the cloud, against the stand-in (tools/poscloud) running as its own process
// over HTTPS with a CA of its own making.
#include "data/database.h"
#include "payments/cobrancapix.h"
#include "payments/cobrancapos.h"
#include "payments/comprovantes.h"
#include "payments/nuvempos.h"
#include "support/testdb.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace valdoria::payments;
using valdoria::Decimal;
using valdoria::RespostaHttp;
namespace data = valdoria::data;
namespace vt = valdoria::testing;

// Upper bound, 20 s, for waits on the cloud process.
constexpr int LimiteMs = 20000;
// Written to a file for the cloud process and put in the client's configuration; FluxoDasCobrancas
// checks it never appears in the exception log.
const QString Senha = QStringLiteral("s3nha-da-conta-pos");
const QString Email = QStringLiteral("caixa@loja.example");
const QString Cupom = QStringLiteral("000321");

Decimal valor(const char* texto) { return *Decimal::parse(QString::fromLatin1(texto)); }
// Text that is not a JSON object gives an empty object.
QJsonObject json(const char* texto) { return QJsonDocument::fromJson(texto).object(); }

// The stand-in for one test.
class Nuvem {
public:
    // The password file and an empty control file are written before the process starts. The
    // constructor then reads stdout, line by line, until "PORTA <n>". If no such line arrives
    // within a 20 s wait, porta_ stays 0 and the fixture's ASSERT_GT fails.
    explicit Nuvem(const vt::TestFolder& pasta) : pasta_(pasta)
    {
        QFile senha(pasta.file(QStringLiteral("senha.txt")));
        senha.open(QIODevice::WriteOnly);
        senha.write(Senha.toUtf8());
        senha.close();
        controlar({});
        processo_.start(vt::sourceDir() + QStringLiteral("/tools/poscloud/valdoria-poscloud-py"),
                        {QStringLiteral("--ca-saida"), ca(), QStringLiteral("--controle"), arquivo("controle.json"),
                         QStringLiteral("--ledger"), arquivo("ledger.jsonl"), QStringLiteral("--chave-api"),
                         QStringLiteral("AIzaTesteChaveDeApiComTrintaENoveCarac"), QStringLiteral("--email"), Email,
                         QStringLiteral("--senha-arquivo"), senha.fileName()});
        while (processo_.waitForReadyRead(20000)) {
            const QString linha = QString::fromUtf8(processo_.readLine()).trimmed();
            if (linha.startsWith(QStringLiteral("PORTA "))) {
                porta_ = linha.mid(6).toInt();
                break;
            }
        }
    }
    // Asks the process to stop, and kills it if it has not exited within five seconds.
    ~Nuvem()
    {
        processo_.terminate();
        if (!processo_.waitForFinished(5000))
            processo_.kill();
    }
    QString arquivo(const char* nome) const { return pasta_.file(QLatin1String(nome)); }
    // File where the process writes the certificate authority of its HTTPS server; the client is
    // given it as its caBundle.
    QString ca() const { return arquivo("ca-poscloud.pem"); }
    int porta() const { return porta_; }
    // Replaces the whole control file, so a setting from an earlier call does not carry over; an
    // empty object clears the fault injections.
    void controlar(const QJsonObject& c)
    {
        QFile f(arquivo("controle.json"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(c).toJson());
    }
    std::vector<QJsonObject> razao(const QString& evento) const
    {
        std::vector<QJsonObject> lista;
        QFile f(arquivo("ledger.jsonl"));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& linha : f.readAll().split('\n')) {
                const QJsonObject o = QJsonDocument::fromJson(linha).object();
                if (o.value(QStringLiteral("evento")).toString() == evento)
                    lista.push_back(o);
            }
        return lista;
    }

private:
    // A reference, so the folder must outlive this object; POS declares pasta before nuvem for
    // that reason.
    const vt::TestFolder& pasta_;
    QProcess processo_;
    int porta_ = 0;
};

// Member order matters. pasta comes before nuvem, and nuvem comes before configuration(), which
// reads its port. relogioMs and segredos are in place before cliente, whose clock and transport
// use them. db and cliente are in place before pos. The database itself is opened only in SetUp.
class POS : public ::testing::Test {
public:
    void SetUp() override
    {
        data::ConnectionSettings local;
        local.database = vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        ASSERT_EQ(db.open(local), QString());
        ASSERT_GT(nuvem.porta(), 0);
    }
    ConfiguracaoPos configuracao() const
    {
        // Identity, token and document services are all served by the one local process on its
        // reported port.
        const QString raiz = QStringLiteral("https://127.0.0.1:%1").arg(nuvem.porta());
        ConfiguracaoPos c;
        c.urlIdentidade = raiz;
        c.urlToken = raiz;
        c.urlDocumentos = raiz + QStringLiteral("/v1/projects/valdoria-pos/databases/(default)/documents");
        c.chaveApi = QStringLiteral("AIzaTesteChaveDeApiComTrintaENoveCarac");
        c.caBundle = nuvem.ca();
        // Each request gives up after three seconds, both in the configuration and in the
        // transport.
        c.timeoutMs = 3000;
        c.email = Email;
        c.senha = Senha;
        return c;
    }
    // The real transport; the tokens it carries are noted to look for them in the log.
    TransporteHttp transporte()
    {
        // Delegates each call to the real HTTPS transport, then parses the response body. Any of
        // the four token fields found there is added to segredos. A body that is not JSON parses
        // to an empty object and adds nothing.
        return [this, real = transporteCurl({nuvem.ca(), 3000})](const QByteArray& m, const QString& url,
                                                                   const QString& token, const QByteArray& corpo) {
            RespostaHttp r = real(m, url, token, corpo);
            const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
            for (const char* chave : {"idToken", "refreshToken", "id_token", "refresh_token"})
                if (o.contains(QLatin1String(chave)))
                    segredos << o.value(QLatin1String(chave)).toString();
            return r;
        };
    }
    // Calls passo repeatedly until the charge leaves Aguardando or 20 s pass, and returns the last
    // answer. By default every question about going on past the time limit is answered Yes.
    RespostaCobranca esperar(AcompanhamentoPos& a, const std::function<bool()>& continuar = [] { return true; })
    {
        RespostaCobranca r;
        QTest::qWaitFor([&] { return (r = a.passo(continuar)).situacao != SituacaoCobranca::Aguardando; }, LimiteMs);
        return r;
    }
    CobrancaTEF linha(int id)
    {
        TabelaCupomTef t(db);
        // A default CobrancaTEF when no row has that id.
        return t.porId(id).value_or(CobrancaTEF{});
    }
    QString log() const
    {
        // Exception log written under the test folder by logExcecoesPos; empty when the file does
        // not exist.
        QFile f(pasta.file(QStringLiteral("ErroPos/LogExcecoes.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    vt::TestFolder pasta;
    Nuvem nuvem{pasta};
    data::Database db{QStringLiteral("pos_teste")};
    // Hand-driven monotonic clock in milliseconds, read by the client and by every
    // AcompanhamentoPos. Tests add to it to stand for elapsed time without waiting.
    qint64 relogioMs = 1'000'000;
    QStringList segredos;
    ClientePos cliente{configuracao(), transporte(), [this] { return relogioMs; }, logExcecoesPos(pasta.path())};
    // A CobrancasPOS over the database and client, with the merchant name and registration number
    // that go on its charges, and the real wall clock.
    CobrancasPOS pos{db, cliente, {QStringLiteral("LOJA DEMO"), QStringLiteral("12345678000195")},
                     [] { return QDateTime::currentDateTime(); }};
};

TEST(CobrancaPos, DocumentoTipoDoCartaoECondicao)
{
    PedidoPos p;
    p.tipo = QStringLiteral("credito");
    p.parcelas = 3;
    p.valor = valor("10.5");
    p.referencia = QStringLiteral("R1");
    p.email = Email;
    // 12:05 at UTC-3 is 15:05 UTC: the document's times are UTC, whatever the checkout's zone.
    const QDateTime local(QDate(2024, 1, 31), QTime(12, 5, 9, 123), QTimeZone(-3 * 3600));
    const QByteArray corpo = corpoCobranca(p, local);
    // Amounts travel with two decimals, so 10.5 becomes 10.50. Integers travel as strings, as with
    // "3" installments. Credit is payment form 2.
    EXPECT_TRUE(corpo.contains("\"valor\":{\"doubleValue\":10.50}")) << corpo.constData();
    EXPECT_TRUE(corpo.contains("\"createTime\":\"2024-01-31T15:05:09.123Z\"")) << corpo.constData();
    EXPECT_TRUE(corpo.contains("\"parcelas\":{\"integerValue\":\"3\"}"));
    EXPECT_TRUE(corpo.contains("\"formaPgto\":{\"integerValue\":\"2\"}"));

    // Case and accents do not matter for credit, debit and meal voucher; a form that is not a
    // card, such as cash, maps to an empty type.
    const std::pair<const char*, const char*> formas[] = {
        {"Cartão Crédito", "credito"}, {"CARTAO CREDITO", "credito"}, {"Cartão Débito", "debito"},
        {"DÉBITO", "debito"},          {"Vale Alimentação", "vale"},  {"DINHEIRO", ""}};
    for (const auto& [nome, tipo] : formas)
        EXPECT_EQ(tipoCartaoPos(QString::fromUtf8(nome)), QLatin1String(tipo)) << nome;
}

// One table through the whole flow: the script the terminal side follows, what the operator does,
// and what is left in the checkout and in the cloud.
TEST_F(POS, FluxoDasCobrancas)
{
    // What the test does once the charge has started.
    enum class Acao { Esperar, Cancelar, LimiteNao, LimiteSimDepoisPaga, ExpirarTokens };
    struct Caso {
        const char* nome;
        const char* forma;
        const char* tipo;
        int parcelas;
        const char* controle;
        Acao acao;
        SituacaoCobranca fim;
        const char* status;        // CUPOM_TEF.STATUS at the end
        const char* condicao;
        // Documents created, paid and deleted in the cloud ledger by this case alone.
        int criadas, pagas, excluidas;
    };
    // Credit in three installments is the only case that gets the PRAZO condition. A creation
    // whose response was lost, or that got a 503 once, still leaves one document. A payment of
    // another value is Divergente, yet its row is APROVADA.
    const Caso casos[] = {
        {"debito", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"pagar","atraso":0}})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"vale", "VALE ALIMENTACAO", "vale", 1, R"({"padrao":{"acao":"pagar","atraso":0}})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"credito em 3", "CARTAO CREDITO", "credito", 3, R"({"padrao":{"acao":"pagar","atraso":0}})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "APROVADA", "PRAZO", 1, 1, 0},
        {"credito a vista", "CARTAO CREDITO", "credito", 1, R"({"padrao":{"acao":"pagar","atraso":0}})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"limite, nao continua", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"nunca"}})", Acao::LimiteNao,
         SituacaoCobranca::Cancelada, "CANCELADO", "", 1, 0, 1},
        {"limite, continua e paga", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"pagar","atraso":1}})",
         Acao::LimiteSimDepoisPaga, SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"paga antes do cancelar", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"pagar","atraso":0}})",
         Acao::Cancelar, SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"paga mesmo excluida", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"pagar_apos_excluir","atraso":0}})",
         Acao::Cancelar, SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 1},
        {"nunca paga, cancelada", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"nunca"}})", Acao::Cancelar,
         SituacaoCobranca::Cancelada, "CANCELADO", "", 1, 0, 1},
        {"resposta da criacao perdida", "CARTAO DEBITO", "debito", 1,
         R"({"padrao":{"acao":"pagar","atraso":0},"falhas":[{"rota":"criar","tipo":"cair","vezes":1}]})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"criacao com 503 uma vez", "CARTAO DEBITO", "debito", 1,
         R"({"padrao":{"acao":"pagar","atraso":0},"falhas":[{"rota":"criar","tipo":"http503","vezes":1}]})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"token expira durante a espera", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"pagar","atraso":1}})",
         Acao::ExpirarTokens, SituacaoCobranca::Aprovada, "APROVADA", "", 1, 1, 0},
        {"valor diferente", "CARTAO DEBITO", "debito", 1, R"({"padrao":{"acao":"valor_errado","atraso":0}})",
         Acao::Esperar, SituacaoCobranca::Divergente, "APROVADA", "", 1, 1, 0},
    };
    // Running totals: the cloud process and its ledger live for the whole test, so each case
    // checks the counts of all cases so far.
    int criadas = 0, pagas = 0, excluidas = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        nuvem.controlar(json(c.controle));
        const auto r = pos.iniciar({Cupom, 1, QString::fromLatin1(c.forma), valor("10.5"), QString::fromLatin1(c.tipo),
                                    c.parcelas});
        ASSERT_TRUE(r) << r.erro.toStdString();
        // The tracker reads the same hand-driven clock as the client.
        AcompanhamentoPos a(pos, *r, [this] { return relogioMs; });
        RespostaCobranca fim;
        switch (c.acao) {
        case Acao::Esperar:
            fim = esperar(a);
            break;
        case Acao::Cancelar:
            // With no payment delay, a 50 ms pause lets the cloud mark the document paid before
            // the cancel. The cancel then finds it paid and reports Aprovada.
            if (QString::fromLatin1(c.controle).contains(QLatin1String("atraso\":0")))
                QTest::qWait(50);
            fim = pos.cancelar(*r);
            break;
        // After the first tick, a single jump of the whole limit exceeds it. The next tick asks
        // once whether to go on; No cancels the charge and deletes the document.
        case Acao::LimiteNao: {
            EXPECT_EQ(a.passo([] { return true; }).situacao, SituacaoCobranca::Aguardando);
            relogioMs += AcompanhamentoPos::LimiteMs;   // one slow tick: the time counts, not the ticks
            int perguntas = 0;
            fim = a.passo([&] { ++perguntas; return false; });
            EXPECT_EQ(perguntas, 1);
            break;
        }
        // One millisecond short of the limit it is not exceeded; at the limit it is. The single
        // Yes restarts the count, and the payment, due after one second, arrives before the limit
        // comes again.
        case Acao::LimiteSimDepoisPaga: {
            relogioMs += AcompanhamentoPos::LimiteMs - 1;
            EXPECT_FALSE(a.limiteExcedido());
            relogioMs += 1;
            int perguntas = 0;
            fim = esperar(a, [&] { ++perguntas; return true; });
            EXPECT_EQ(perguntas, 1) << "Yes starts the count again";
            break;
        }
        // After one tick, the cloud is told to expire its tokens. The value sent is the number of
        // documents created so far, counting this one, because criadas is only updated after the
        // switch. The charge must still end approved, and the cloud must have logged the expiry.
        case Acao::ExpirarTokens: {
            EXPECT_EQ(a.passo([] { return true; }).situacao, SituacaoCobranca::Aguardando);
            QJsonObject ctl = json(c.controle);
            ctl.insert(QStringLiteral("expirar_tokens"), criadas + 1);
            nuvem.controlar(ctl);
            fim = esperar(a);
            EXPECT_FALSE(nuvem.razao(QStringLiteral("tokens_expirados")).empty());
            break;
        }
        }
        EXPECT_EQ(fim.situacao, c.fim) << fim.erro.toStdString();
        const CobrancaTEF l = linha(r->idCobranca);
        EXPECT_EQ(l.status, QLatin1String(c.status));
        EXPECT_EQ(l.condicao, QLatin1String(c.condicao));
        EXPECT_EQ(l.tipoMaquininha, QStringLiteral("POS"));
        EXPECT_EQ(l.formaPgto, QString::fromLatin1(c.tipo).toUpper());
        if (c.fim == SituacaoCobranca::Aprovada) {
            EXPECT_FALSE(l.nsu.isEmpty());
            // Approved charges store both receipt copies, customer first, with the value formatted
            // as R$10,50.
            EXPECT_TRUE(l.comprovanteCliente.startsWith(QStringLiteral("VIA CLIENTE   ")));
            EXPECT_TRUE(l.comprovanteEstabelecimento.contains(QStringLiteral("          VALOR: R$10,50")));
        }
        criadas += c.criadas;
        pagas += c.pagas;
        excluidas += c.excluidas;
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("criada")).size()), criadas) << "one document per charge";
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("paga")).size()), pagas);
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("excluida")).size()), excluidas);
        // The newest document carries the installments as text and the value 10.5.
        const auto ultima = nuvem.razao(QStringLiteral("criada")).back();
        EXPECT_EQ(ultima.value(QStringLiteral("parcelas")).toString(), QString::number(c.parcelas));
        EXPECT_EQ(ultima.value(QStringLiteral("valor")).toDouble(), 10.5);
        // The charge is settled: the journal holds it received, or no more.
        EXPECT_TRUE(pos.diario().livre());
        // Clears the sale's journal rows so the next case starts with none.
        pos.diario().removerDoCupom(Cupom);
    }
    const QString registro = log();
    // The injected failures above must have produced log entries.
    EXPECT_FALSE(registro.isEmpty()) << "the failures were logged";
    EXPECT_FALSE(registro.contains(Senha));
    // At least one token was captured, so the checks below really searched for something.
    EXPECT_FALSE(segredos.isEmpty());
    for (const QString& s : segredos)
        EXPECT_FALSE(registro.contains(s)) << "a token in the log";
    // The tokens must not reach the cloud's own ledger either.
    QFile ledger(nuvem.arquivo("ledger.jsonl"));
    ASSERT_TRUE(ledger.open(QIODevice::ReadOnly));
    const QByteArray todo = ledger.readAll();
    for (const QString& s : segredos)
        EXPECT_FALSE(todo.contains(s.toUtf8())) << "a token in the stand-in's ledger";
}

TEST_F(POS, PagamentoSoComDocumentoCompletoDoValorCobrado)
{
    // Documents are created directly through the client with no journal. The script follows
    // creation order: R404 is never paid, and RMAL gets a malformed document.
    nuvem.controlar(json(R"({"roteiro":[{"acao":"nunca"},{"acao":"malformado","atraso":0}]})"));
    PedidoPos p;
    p.tipo = QStringLiteral("debito");
    p.valor = valor("25.00");
    const QDateTime agora = QDateTime::currentDateTime();
    for (const char* ref : {"R404", "RMAL"}) {
        p.referencia = QLatin1String(ref);
        ASSERT_TRUE(cliente.criar(p, agora));
    }
    QTest::qWait(50);
    const struct {
        const char* ref;
        const char* falhas;
        EstadoConsultaPos estado;
    } casos[] = {
        {"R404", "{}", EstadoConsultaPos::NaoPago},
        {"RMAL", "{}", EstadoConsultaPos::Erro},
        {"R404", R"({"falhas":[{"rota":"consultar","tipo":"http500","vezes":1}]})", EstadoConsultaPos::Erro},
        {"R404", R"({"falhas":[{"rota":"consultar","tipo":"http401","vezes":1}]})", EstadoConsultaPos::NaoPago},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.ref) + c.falhas);
        nuvem.controlar(json(c.falhas));
        // An unpaid document gives NaoPago, a malformed one gives Erro, and a single 500 on the
        // query gives Erro. A single 401 still ends in NaoPago, the document's real state.
        EXPECT_EQ(cliente.consultarPago(QLatin1String(c.ref), p.valor).estado, c.estado);
    }
}

TEST_F(POS, TokenRenovadoPeloRelogioMonotonicoOuNovaEntrada)
{
    // One login before the clock steps; entradas and renovacoes are totals counted from it.
    ASSERT_TRUE(cliente.entrar());
    const struct {
        const char* nome;
        qint64 avancoMs;
        const char* controle;
        // Cumulative counts in the cloud ledger after the step.
        int entradas, renovacoes;   // totals after the step
    } passos[] = {
        {"54 minutos: nada", 54 * 60 * 1000, "{}", 1, 0},
        {"55 minutos: renova", 60 * 1000, "{}", 1, 1},
        {"vencido ha 2 horas: renova", 3 * 3600 * 1000, "{}", 1, 2},
        {"renovacao recusada: entra de novo", 3600 * 1000, R"({"recusar_renovacao":true})", 2, 2},
    };
    for (const auto& p : passos) {
        SCOPED_TRACE(p.nome);
        relogioMs += p.avancoMs;
        nuvem.controlar(json(p.controle));
        EXPECT_TRUE(cliente.manterToken());
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("entrada")).size()), p.entradas);
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("renovacao")).size()), p.renovacoes);
    }
}

TEST_F(POS, PixPeloPosVaiComoFormaQuatroEmUmaParcela)
{
    nuvem.controlar(json(R"({"padrao":{"acao":"pagar","atraso":0}})"));
    PedidoPos p;
    p.tipo = QStringLiteral("pix");
    // Asks for five installments, yet the document goes out as payment form 4 with one
    // installment.
    p.parcelas = 5;
    p.valor = valor("7.3");
    p.referencia = QStringLiteral("RPIX");
    ASSERT_TRUE(cliente.criar(p, QDateTime::currentDateTime()));
    ConsultaPos c;
    // Polls the payment query until it reports Pago or LimiteMs passes.
    QTest::qWaitFor([&] { return (c = cliente.consultarPago(p.referencia, p.valor)).estado == EstadoConsultaPos::Pago; },
                    LimiteMs);
    EXPECT_EQ(c.estado, EstadoConsultaPos::Pago);
    const auto criada = nuvem.razao(QStringLiteral("criada")).at(0);
    EXPECT_EQ(criada.value(QStringLiteral("formaPgto")).toString(), QStringLiteral("4"));
    EXPECT_EQ(criada.value(QStringLiteral("parcelas")).toString(), QStringLiteral("1"));
}

// PIX on the terminal: the journal stands for the charge until it is paid; the paid document
// becomes one CUPOM_NUMARIX row of kind "POS" and the sale's PIX.
struct LinhaPixPos {
    int id = 0;
    QVariant fmpIdpk;
    QString status, pagador, documento, dataPagamento, transacao, endToEnd, cnpj, descricao, tipo;
    Decimal valor;
};

TEST_F(POS, PixNaMaquininha)
{
    // Reads one payment row by id, trimming the CHAR columns; a missing row leaves id 0.
    const auto linhaPix = [this](int id) {
        QSqlQuery q(db.handle());
        q.prepare(QStringLiteral("select ID, FMP_IDPK, FMP_STATUS, FMP_PAGADOR_NOME, FMP_PAGADOR_DOCUMENTO, "
                                 "FMP_PAGAMENTO_DATA, FMP_PAGAMENTO_TRANSACAO_ID, ENDTOEND_ID, CNPJ_CREDENCIADORA, "
                                 "DESCRICAO, TIPO_MAQUININHA, FMP_COBRANCA_VALOR_RECEBIDO from CUPOM_NUMARIX where ID = ?"));
        q.addBindValue(id);
        LinhaPixPos l;
        if (q.exec() && q.next()) {
            l.id = q.value(0).toInt();
            l.fmpIdpk = q.value(1);
            l.status = q.value(2).toString().trimmed();
            l.pagador = q.value(3).toString().trimmed();
            l.documento = q.value(4).toString().trimmed();
            l.dataPagamento = q.value(5).toString().trimmed();
            l.transacao = q.value(6).toString().trimmed();
            l.endToEnd = q.value(7).toString().trimmed();
            l.cnpj = q.value(8).toString().trimmed();
            l.descricao = q.value(9).toString().trimmed();
            l.tipo = q.value(10).toString().trimmed();
            l.valor = *Decimal::parse(q.value(11).toString());
        }
        return l;
    };
    const auto contarPix = [this] {
        QSqlQuery q(db.handle());
        return q.exec(QStringLiteral("select count(*) from CUPOM_NUMARIX")) && q.next() ? q.value(0).toInt() : -1;
    };
    enum class Acao { Esperar, Cancelar };
    struct Caso {
        const char* nome;
        const char* controle;
        Acao acao;
        SituacaoCobranca fim;
        const char* estadoDiario;   // empty: the row left the journal
        int linhasPix, pagas, excluidas;
    };
    // No PIX case creates a CUPOM_TEF row. A cancelled unpaid charge leaves no journal row and no
    // payment row. A charge paid before or during its deletion is approved and keeps its payment
    // row.
    const Caso casos[] = {
        {"paga", R"({"padrao":{"acao":"pagar","atraso":0,"codTransacao":"E2E-PIX-1"}})", Acao::Esperar,
         SituacaoCobranca::Aprovada, "RECEBIDO", 1, 1, 0},
        {"nunca paga, cancelada", R"({"padrao":{"acao":"nunca"}})", Acao::Cancelar, SituacaoCobranca::Cancelada, "", 0, 0,
         1},
        {"paga antes do cancelar", R"({"padrao":{"acao":"pagar","atraso":0}})", Acao::Cancelar,
         SituacaoCobranca::Aprovada, "RECEBIDO", 1, 1, 0},
        {"paga enquanto era excluida", R"({"padrao":{"acao":"pagar_apos_excluir","atraso":0}})", Acao::Cancelar,
         SituacaoCobranca::Aprovada, "RECEBIDO", 1, 1, 1},
        {"valor diferente", R"({"padrao":{"acao":"valor_errado","atraso":0}})", Acao::Esperar,
         SituacaoCobranca::Divergente, "DIVERGENTE", 1, 1, 0},
    };
    int linhas = 0, pagas = 0, excluidas = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        nuvem.controlar(json(c.controle));
        const auto r = pos.iniciar({Cupom, 2, QStringLiteral("PIX"), valor("10.5"), QStringLiteral("pix"), 3});
        ASSERT_TRUE(r) << r.erro.toStdString();
        EXPECT_EQ(r->canal, CanalPosPix);
        // A PIX on the terminal has no row of its own until it is paid; only its journal row
        // stands for it.
        EXPECT_EQ(r->idCobranca, 0) << "no row before the payment";
        EXPECT_FALSE(pos.diario().livre()) << "journaled before the document: one charge at a time";
        AcompanhamentoPos a(pos, *r, [this] { return relogioMs; });
        RespostaCobranca fim;
        if (c.acao == Acao::Esperar) {
            fim = esperar(a);
        } else {
            if (QString::fromLatin1(c.controle).contains(QLatin1String("atraso\":0")))
                QTest::qWait(50);
            fim = pos.cancelar(*r);
        }
        EXPECT_EQ(fim.situacao, c.fim) << fim.erro.toStdString();
        linhas += c.linhasPix;
        pagas += c.pagas;
        excluidas += c.excluidas;
        EXPECT_EQ(contarPix(), linhas);
        // Every case creates one document, so the created count is the case's position plus one.
        EXPECT_EQ(nuvem.razao(QStringLiteral("criada")).size(), std::size_t(&c - casos + 1)) << "one document per charge";
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("paga")).size()), pagas);
        EXPECT_EQ(int(nuvem.razao(QStringLiteral("excluida")).size()), excluidas);
        const auto criada = nuvem.razao(QStringLiteral("criada")).back();
        EXPECT_EQ(criada.value(QStringLiteral("formaPgto")).toString(), QStringLiteral("4"));
        EXPECT_EQ(criada.value(QStringLiteral("parcelas")).toString(), QStringLiteral("1"));
        const auto diario = pos.diario().doCupom(Cupom);
        if (QLatin1String(c.estadoDiario).isEmpty()) {
            EXPECT_TRUE(diario.empty());
        } else {
            ASSERT_EQ(diario.size(), 1u);
            EXPECT_EQ(diario.front().estado, QLatin1String(c.estadoDiario));
            // The journal keeps the id returned by the insert of the payment row.
            EXPECT_EQ(diario.front().idCobranca, fim.cobranca.id) << "the key came back from the insert";
        }
        if (c.linhasPix) {
            const LinhaPixPos l = linhaPix(fim.cobranca.id);
            ASSERT_GT(l.id, 0);
            // No fintech id, payer name or document for a terminal PIX. The payment date is stored
            // as dd/MM/yyyy hh:mm:ss, and the end-to-end id repeats the transaction id.
            EXPECT_TRUE(l.fmpIdpk.isNull());
            EXPECT_EQ(l.status, QStringLiteral("APROVADA"));
            EXPECT_TRUE(l.pagador.isEmpty() && l.documento.isEmpty());
            EXPECT_TRUE(QDateTime::fromString(l.dataPagamento, QStringLiteral("dd/MM/yyyy hh:mm:ss")).isValid())
                << l.dataPagamento.toStdString();
            EXPECT_FALSE(l.transacao.isEmpty());
            EXPECT_EQ(l.endToEnd, l.transacao);
            EXPECT_EQ(l.cnpj, QStringLiteral("08561701000101"));
            EXPECT_EQ(l.descricao, r->referencia);
            EXPECT_EQ(l.tipo, QStringLiteral("POS"));
            // An approved payment stores the charged 10.50; a divergent one stores the value the
            // answer reports.
            EXPECT_EQ(l.valor, c.fim == SituacaoCobranca::Aprovada ? valor("10.5") : fim.cobranca.valor);
            // A repeated tick or a restart finds the payment taken: no second row.
            const RespostaCobranca outra = pos.verificar(diario.front());
            EXPECT_EQ(outra.situacao, c.fim);
            EXPECT_EQ(outra.cobranca.id, l.id);
            EXPECT_EQ(contarPix(), linhas);
        }
        if (c.fim == SituacaoCobranca::Aprovada) {
            const auto daVenda = pixRecebidos(db, Cupom);
            ASSERT_EQ(daVenda.size(), 1u);
            EXPECT_EQ(daVenda.front().id, fim.cobranca.id);
            ASSERT_TRUE(pos.diario().vincularVenda(Cupom, QStringLiteral("555"), 1));
            QSqlQuery q(db.handle());
            ASSERT_TRUE(q.exec(QStringLiteral("select NUMERO_CUPOM from CUPOM_NUMARIX where ID = %1").arg(fim.cobranca.id)));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toString().trimmed(), QStringLiteral("555"));
        }
        EXPECT_TRUE(pos.diario().livre());
        pos.diario().removerDoCupom(Cupom);
    }
    // Across all cases, no PIX on the terminal became a card row.
    QSqlQuery q(db.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from CUPOM_TEF where TIPO_MAQUININHA = 'POS'")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0) << "a PIX is no card charge";
}

// The checkout dies while the customer is paying the PIX; at the restart the charge comes back
// for its row, is taken once, and neither the card pass nor the fintech pass touches it.
TEST_F(POS, PixPagoEnquantoOCaixaEstavaFora)
{
    // The cloud pays one second after the document is created.
    nuvem.controlar(json(R"({"padrao":{"acao":"pagar","atraso":1}})"));
    {
        ClientePos antes{configuracao(), transporte(), [this] { return relogioMs; }, logExcecoesPos(pasta.path())};
        CobrancasPOS cobrancas{db, antes, {}, [] { return QDateTime::currentDateTime(); }};
        ASSERT_TRUE(cobrancas.iniciar({Cupom, 3, QStringLiteral("PIX"), valor("42"), QStringLiteral("pix"), 1}));
    }
    // Waits past the one-second payment delay.
    QTest::qWait(1200);
    // The card-side start-up pass, then the fintech PIX start-up pass with an empty account, then
    // the POS pass for the open sale. None of them settles this charge, and the POS pass finds no
    // orphans.
    CobrancasTEF tef(db, ProgramaTEF(pasta.path()), [] { return QDateTime::currentDateTime(); });
    tef.reconciliar(Cupom);
    reconciliarPixNaPartida(db, pasta.path(), {});
    EXPECT_TRUE(pos.reconciliar(Cupom).empty());
    const auto pendente = pos.diario().pendente();
    ASSERT_TRUE(pendente) << "the start-up passes leave the open coupon's PIX alone";
    EXPECT_EQ(pendente->canal, CanalPosPix);
    EXPECT_EQ(pendente->linha, 3);
    // Tracking the journal row from the restart takes the payment once: one document created, one
    // paid, one PIX for the sale.
    AcompanhamentoPos a(pos, *pendente, [this] { return relogioMs; });
    const RespostaCobranca r = esperar(a);
    EXPECT_EQ(r.situacao, SituacaoCobranca::Aprovada);
    EXPECT_EQ(nuvem.razao(QStringLiteral("paga")).size(), 1u);
    EXPECT_EQ(nuvem.razao(QStringLiteral("criada")).size(), 1u);
    ASSERT_EQ(pixRecebidos(db, Cupom).size(), 1u);

    // The same charge left behind by a coupon that is gone: given up at start-up, and a payment
    // found then is kept for devolution.
    nuvem.controlar(json(R"({"padrao":{"acao":"pagar","atraso":0}})"));
    // Clears the first charge's journal rows before starting one for a sale that is not the open
    // one.
    pos.diario().removerDoCupom(Cupom);
    const auto perdida = pos.iniciar({QStringLiteral("PERDIDO"), 1, QStringLiteral("PIX"), valor("8"),
                                      QStringLiteral("pix"), 1});
    ASSERT_TRUE(perdida);
    QTest::qWait(50);
    // Reconciling for the open sale treats PERDIDO's paid charge as left behind. It is returned as
    // one orphan PIX payment with a stored row, and its journal row is removed.
    const auto orfas = pos.reconciliar(Cupom);
    ASSERT_EQ(orfas.size(), 1u);
    EXPECT_EQ(orfas.front().formaPgto, QStringLiteral("PIX"));
    EXPECT_GT(orfas.front().id, 0);
    EXPECT_TRUE(pos.diario().doCupom(QStringLiteral("PERDIDO")).empty());
}

// The checkout dies while the terminal waits; the customer pays meanwhile; at the restart the
// journal brings the charge back and the sale takes it.
TEST_F(POS, PagoEnquantoOCaixaEstavaForaEntraNaVenda)
{
    // The debit card charge is paid one second after creation.
    nuvem.controlar(json(R"({"padrao":{"acao":"pagar","atraso":1}})"));
    int id = 0;
    {
        ClientePos antes{configuracao(), transporte(), [this] { return relogioMs; }, logExcecoesPos(pasta.path())};
        CobrancasPOS cobrancas{db, antes, {}, [] { return QDateTime::currentDateTime(); }};
        const auto r = cobrancas.iniciar({Cupom, 2, QStringLiteral("CARTAO DEBITO"), valor("30"), QStringLiteral("debito"), 1});
        ASSERT_TRUE(r);
        // A card charge has its CUPOM_TEF row from the start, so its id is known before payment.
        id = r->idCobranca;
    }
    QTest::qWait(1200);
    const auto pendente = pos.diario().pendente();
    ASSERT_TRUE(pendente);
    EXPECT_EQ(pendente->canal, QStringLiteral("POS"));
    EXPECT_EQ(pendente->linha, 2);
    // The TEF side's start-up pass leaves a POS charge alone.
    CobrancasTEF tef(db, ProgramaTEF(pasta.path()), [] { return QDateTime::currentDateTime(); });
    // The TEF start-up pass for the same sale leaves the POS journal row pending.
    tef.reconciliar(Cupom);
    ASSERT_TRUE(pos.diario().pendente());
    AcompanhamentoPos a(pos, *pendente, [this] { return relogioMs; });
    EXPECT_EQ(esperar(a).situacao, SituacaoCobranca::Aprovada);
    EXPECT_EQ(nuvem.razao(QStringLiteral("paga")).size(), 1u);
    ASSERT_TRUE(pos.diario().vincularVenda(Cupom, QStringLiteral("777"), 1));
    EXPECT_EQ(linha(id).numeroCupom, QStringLiteral("777"));
}

// A waiting charge of a coupon that is gone is given up at start-up; one paid meanwhile is kept
// as a payment without a sale, for reversal.
TEST_F(POS, CobrancasDeCupomPerdidoNaPartida)
{
    // The script follows creation order: the first charge is never paid, and the second is paid at
    // once.
    nuvem.controlar(json(R"({"roteiro":[{"acao":"nunca"},{"acao":"pagar","atraso":0}]})"));
    const auto nunca = pos.iniciar({QStringLiteral("PERDIDO1"), 1, QStringLiteral("CARTAO DEBITO"), valor("5"),
                                    QStringLiteral("debito"), 1});
    ASSERT_TRUE(nunca);
    // Marking the first charge received frees the journal, so the second charge may start; putting
    // it back to Pendente leaves both pending for the reconciliation.
    pos.diario().marcar(nunca->id, EstadoPagamento::Recebido);   // let the second one start
    const auto paga = pos.iniciar({QStringLiteral("PERDIDO2"), 1, QStringLiteral("CARTAO DEBITO"), valor("6"),
                                   QStringLiteral("debito"), 1});
    ASSERT_TRUE(paga);
    pos.diario().marcar(nunca->id, EstadoPagamento::Pendente);
    QTest::qWait(50);
    // For the open sale Cupom, both sales are left behind. The unpaid charge's row becomes
    // CANCELADO, the paid one comes back as the only orphan, and both journal rows are removed.
    const auto orfas = pos.reconciliar(Cupom);
    EXPECT_EQ(linha(nunca->idCobranca).status, StatusTEF::Cancelado);
    ASSERT_EQ(orfas.size(), 1u);
    EXPECT_EQ(orfas.front().id, paga->idCobranca);
    EXPECT_TRUE(pos.diario().doCupom(QStringLiteral("PERDIDO1")).empty());
    EXPECT_TRUE(pos.diario().doCupom(QStringLiteral("PERDIDO2")).empty());
}

// The receipts screen's "PENDENTES": another checkout's charge in the same account is neither
// listed nor deleted; a charge of this checkout paid as it is deleted is kept for reversal.
TEST_F(POS, PendentesSaoSoDesteCaixa)
{
    // The script follows creation order: this checkout's card charge is never paid, the second is
    // paid after deletion, and the PIX and the other checkout's document are never paid.
    nuvem.controlar(
        json(R"({"roteiro":[{"acao":"nunca"},{"acao":"pagar_apos_excluir"},{"acao":"nunca"},{"acao":"nunca"}]})"));
    const auto minha = pos.iniciar({QStringLiteral("C-A"), 1, QStringLiteral("CARTAO DEBITO"), valor("11"),
                                    QStringLiteral("debito"), 1});
    ASSERT_TRUE(minha);
    // Each earlier charge is marked received so the next sale's charge may start.
    pos.diario().marcar(minha->id, EstadoPagamento::Recebido);   // another coupon's charge may start
    const auto paga = pos.iniciar({QStringLiteral("C-B"), 1, QStringLiteral("CARTAO DEBITO"), valor("12"),
                                   QStringLiteral("debito"), 1});
    ASSERT_TRUE(paga);
    // A PIX on the terminal waits too (it has no CUPOM_TEF row, only its journal row).
    pos.diario().marcar(paga->id, EstadoPagamento::Recebido);
    const auto pix = pos.iniciar({QStringLiteral("C-C"), 1, QStringLiteral("PIX"), valor("14"), QStringLiteral("pix"), 1});
    ASSERT_TRUE(pix);
    PedidoPos outro;
    outro.tipo = QStringLiteral("debito");
    outro.valor = valor("13");
    outro.referencia = QStringLiteral("DE-OUTRO-CAIXA");
    // Created directly through the client, with no journal row, so it belongs to no charge of this
    // checkout.
    ASSERT_TRUE(cliente.criar(outro, QDateTime::currentDateTime()));

    // Only the three references of this checkout are listed, including the PIX that has only its
    // journal row.
    const auto lista = cobrancasPosPendentes(pos);
    ASSERT_TRUE(lista) << lista.erro.toStdString();
    QStringList ids;
    for (std::size_t l = 0; l < lista->linhas.size(); ++l)
        ids << lista->valor(l, QStringLiteral("ID_DOCUMENTO")).toString();
    ids.sort();
    QStringList esperados{minha->referencia, paga->referencia, pix->referencia};
    esperados.sort();
    EXPECT_EQ(ids, esperados);

    // Deleting the other checkout's document is declined and leaves it waiting. This checkout's
    // unpaid charges are cancelled. The one paid as it is deleted comes back approved, with its
    // row APROVADA.
    EXPECT_EQ(pos.excluirPendente(outro.referencia).situacao, SituacaoCobranca::Aguardando);
    EXPECT_EQ(pos.excluirPendente(minha->referencia).situacao, SituacaoCobranca::Cancelada);
    const RespostaCobranca r = pos.excluirPendente(paga->referencia);
    EXPECT_EQ(r.situacao, SituacaoCobranca::Aprovada);
    EXPECT_EQ(linha(paga->idCobranca).status, StatusTEF::Aprovada);
    EXPECT_EQ(pos.excluirPendente(pix->referencia).situacao, SituacaoCobranca::Cancelada);
    EXPECT_TRUE(pos.diario().doCupom(QStringLiteral("C-C")).empty());
    const auto excluidas = nuvem.razao(QStringLiteral("excluida"));
    // Three deletions reach the cloud, and none of them is the other checkout's document.
    ASSERT_EQ(excluidas.size(), 3u);
    for (const QJsonObject& e : excluidas)
        EXPECT_NE(e.value(QStringLiteral("id")).toString(), outro.referencia);
}

} // namespace
