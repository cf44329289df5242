// Card and PIX amounts of a receivables payment charged through the real stand-ins (TEF program,
// POS cloud, fintech program) from the payment dialog, and written on the real server.
#include "../fiscal/nfce/autoridade.h"
#include "data/consulta.h"
#include "data/database.h"
#include "payments/cobrancatef.h"
#include "fiscal/nfce/sefaz.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/webservice.h"
#include "payments/nuvempos.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "receivables/contas.h"
#include "receivables/eletronico.h"
#include "receivables/nfcerecebimento.h"
#include "receivables/telas.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace valdoria::receivables {
namespace {

namespace vt = valdoria::testing;
using vt::sql;

// The customer and the cash register use the same code in different tables. Every row a test adds
// is found through these codes, and limpar deletes those rows by the same codes.
const QString Cliente = QStringLiteral("000991");
const QString Caixa = QStringLiteral("000991");
const QString Conta = QStringLiteral("990991/01");
// Read once, so the receivable, the calculations and the dialog all use the same date even if the
// test runs across midnight.
const QDate Hoje = QDate::currentDate();
constexpr int LimiteMs = 60000;
const QString SenhaPos = QStringLiteral("s3nha-da-conta-pos");
const QString EmailPos = QStringLiteral("caixa@loja.example");
const QString ChaveApi = QStringLiteral("AIzaTesteChaveDeApiComTrintaENoveCarac");

// A report printer that reports every print as done.
class Papel final : public ImpressoraRelatorio {
public:
    bool imprimir(const QString&, const QStringList&) override { return true; }
};

// A line that is not JSON, including the empty line after the final newline, yields an empty
// object, which never matches an event.
QJsonObject linhaLedger(const QByteArray& l) { return QJsonDocument::fromJson(l).object(); }

// Counts the ledger lines whose "evento" equals the given event. A ledger file that cannot be
// opened counts as 0.
int eventos(const QString& arquivo, const QString& evento)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        n += linhaLedger(l).value(QStringLiteral("evento")).toString() == evento;
    return n;
}

void escreverJson(const QString& arquivo, const QJsonObject& o)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
}

// The POS cloud stand-in over HTTPS for one test.
class NuvemPos {
public:
    explicit NuvemPos(const vt::TestFolder& pasta) : pasta_(pasta)
    {
        QFile senha(pasta.file(QStringLiteral("senha.txt")));
        senha.open(QIODevice::WriteOnly);
        senha.write(SenhaPos.toUtf8());
        senha.close();
        escreverJson(pasta.file(QStringLiteral("controle.json")), {});
        processo_.start(vt::sourceDir() + QStringLiteral("/tools/poscloud/valdoria-poscloud-py"),
                        {QStringLiteral("--ca-saida"), ca(), QStringLiteral("--controle"), pasta.file(QStringLiteral("controle.json")),
                         QStringLiteral("--ledger"), ledger(), QStringLiteral("--chave-api"), ChaveApi,
                         QStringLiteral("--email"), EmailPos, QStringLiteral("--senha-arquivo"), senha.fileName()});
        while (processo_.waitForReadyRead(20000)) {
            const QString linha = QString::fromUtf8(processo_.readLine()).trimmed();
            if (linha.startsWith(QStringLiteral("PORTA "))) {
                porta_ = linha.mid(6).toInt();
                break;
            }
        }
    }
    ~NuvemPos()
    {
        processo_.terminate();
        if (!processo_.waitForFinished(5000))
            processo_.kill();
    }
    QString ca() const { return pasta_.file(QStringLiteral("ca-poscloud.pem")); }
    QString ledger() const { return pasta_.file(QStringLiteral("ledger.jsonl")); }
    // All three service URLs point at the one local port; only the documents URL adds the path
    // beneath the root.
    payments::ConfiguracaoPos configuracao() const
    {
        const QString raiz = QStringLiteral("https://127.0.0.1:%1").arg(porta_);
        payments::ConfiguracaoPos c;
        c.urlIdentidade = raiz;
        c.urlToken = raiz;
        c.urlDocumentos = raiz + QStringLiteral("/v1/projects/valdoria-pos/databases/(default)/documents");
        c.chaveApi = ChaveApi;
        c.caBundle = ca();
        c.timeoutMs = 3000;
        c.email = EmailPos;
        c.senha = SenhaPos;
        return c;
    }

private:
    const vt::TestFolder& pasta_;
    QProcess processo_;
    int porta_ = 0;
};

enum class Canal { TEF, POS, PIX };

class Eletronico : public ::testing::Test {
protected:
    // Skips without a Firebird test server. limpar runs before inserting, so rows left by an
    // earlier run cannot collide. It seeds one customer, one register and one receivable of 100,
    // issued 30 days ago, due in 5 days, with nothing paid.
    void SetUp() override
    {
        if (!vt::testServer().available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        const auto s = vt::testServer();
        ASSERT_EQ(servidor.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), QString());
        limpar();
        sql(servidor, QStringLiteral("insert into c000007 (codigo, nome, situacao) values (?, 'CLIENTE ELETRONICO', 1)"), {Cliente});
        sql(servidor, QStringLiteral("insert into c000045 (codigo, data, situacao) values (?, CURRENT_DATE, 1)"), {Caixa});
        sql(servidor, QStringLiteral("insert into c000049 (codigo, data_emissao, data_vencimento, documento, valor_original, "
                                     "valor_pago, valor_atual, codcliente, situacao, codvenda, filtro) values "
                                     "(?, CURRENT_DATE - 30, CURRENT_DATE + 5, ?, 100, 0, 100, ?, 1, '990991', 0)"),
            {Conta, Conta, Cliente});

        ASSERT_TRUE(QDir().mkpath(programa()));
        IniFile ini(QDir(programa()).filePath(QStringLiteral("ValdoriaPDV.ini")));
        ini.writeString(QStringLiteral("Banco"), QStringLiteral("local"),
                        vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB")));
        ASSERT_TRUE(ini.save());
        data::ConnectionSettings c;
        c.database = ini.readString(QStringLiteral("Banco"), QStringLiteral("local"));
        ASSERT_EQ(local.open(c), QString());
        for (const char* ferramenta : {"/tools/tef/instalar.sh", "/tools/fintech/instalar.sh"}) {
            QProcess instalar;
            instalar.start(QStringLiteral("bash"), {vt::sourceDir() + QLatin1String(ferramenta), programa()});
            ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0)
                << instalar.readAllStandardError().toStdString();
        }
        // Every test gets a fintech control file, even when PIX is not the channel in use. Tests
        // that charge by PIX rewrite it through controlarPix.
        controlarPix(QJsonObject{{QStringLiteral("acao"), QStringLiteral("pagar")}, {QStringLiteral("atraso"), 1}});
    }
    void TearDown() override
    {
        // Tests skipped before the server opened have nothing to clean.
        if (servidor.isOpen())
            limpar();
    }
    // Removes the rows that name the customer or the register before the register and customer
    // rows themselves.
    void limpar()
    {
        for (const char* t : {"c000049", "c000050"})
            sql(servidor, QStringLiteral("delete from %1 where codcliente = ?").arg(QLatin1String(t)), {Cliente});
        sql(servidor, QStringLiteral("delete from c000044 where codcaixa = ?"), {Caixa});
        sql(servidor, QStringLiteral("delete from pendente where cod_tabela = ?"), {Cliente});
        sql(servidor, QStringLiteral("delete from c000045 where codigo = ?"), {Caixa});
        sql(servidor, QStringLiteral("delete from c000007 where codigo = ?"), {Cliente});
    }
    // The program folder: TEF.exe and the fintech program beside the checkout; "Fintech" above it.
    QString programa() const { return pasta.file(QStringLiteral("pdv")); }
    QString noPrograma(const char* nome) const { return QDir(programa()).filePath(QLatin1String(nome)); }
    void controlarTef(const QJsonObject& roteiro)
    {
        escreverJson(noPrograma("tef-controle.json"), {{QStringLiteral("padrao"), roteiro}});
    }
    void controlarPix(const QJsonObject& roteiro)
    {
        escreverJson(noPrograma("fintech-controle.json"),
                     {{QStringLiteral("padrao"), roteiro},
                      {QStringLiteral("login"), QJsonObject{{QStringLiteral("email"), contaPix().username},
                                                             {QStringLiteral("password"), contaPix().password}}}});
    }
    // A fixed PIX gateway account used both in the fintech control file and in canais.
    static data::TConfigNumarixConta contaPix()
    {
        data::TConfigNumarixConta c;
        c.financeiro_conta_idpk = 7;
        c.sistema_idpk = 3;
        c.empresa_idpk = 11;
        c.username = QStringLiteral("caixa@loja.com.br");
        c.password = QStringLiteral("s3nha");
        c.base_url = QStringLiteral("https://app.numarix.com.br");
        c.configurada = true;
        return c;
    }
    void ligar(Canal c)
    {
        canais.tef = c == Canal::TEF;
        canais.pix = c == Canal::PIX;
        if (c == Canal::POS) {
            nuvem = std::make_unique<NuvemPos>(pasta);
            clientePos = std::make_unique<payments::ClientePos>(nuvem->configuracao(),
                                                                payments::transporteCurl({nuvem->ca(), 3000}),
                                                                payments::relogioMonotonico(),
                                                                [](const QString&, const QString&) {});
            canais.pos = true;
            canais.nuvemPos = clientePos.get();
        }
    }
    // The payment dialog over the customer's open receivable, as "Receber" opens it.
    std::unique_ptr<Tfrmcontasreceber_pgto> dialogo()
    {
        // Builds the dialog as the "Receber" screen would: the customer's open receivables, each
        // calculated for Hoje and starting unmarked. Only the lines liquidar leaves marked, with
        // its totals, are passed to the dialog.
        ContasServidor contas(servidor);
        const auto cfg = contas.configuracao();
        const auto lidas = contas.doCliente(Cliente, Filtro::Abertas, Hoje);
        std::vector<LinhaConta> linhas;
        for (const ContaReceber& c : *lidas)
            linhas.push_back({c, calcular(c, *cfg, Hoje), false});
        const TotaisSelecao t = liquidar(linhas);
        std::vector<LinhaConta> marcadas;
        for (const LinhaConta& l : linhas)
            if (l.marcada)
                marcadas.push_back(l);
        return std::make_unique<Tfrmcontasreceber_pgto>(s, *cfg, *contas.cliente(Cliente), marcadas, t, Hoje);
    }
    // Runs the event loop so the dialog's timer can take the answer. Returns false if the dialog
    // is still waiting after LimiteMs.
    bool esperar(Tfrmcontasreceber_pgto& d)
    {
        return QTest::qWaitFor([&] { return !d.aguardando(); }, LimiteMs);
    }
    // Returns the first column of the first row, trimmed. A failed query or an empty result gives
    // "nada", so comparisons fail visibly instead of matching an empty string.
    QString local1(const QString& texto, const QVariantList& p = {})
    {
        QSqlQuery q(local.handle());
        return data::executar(q, texto, p) && q.next() ? q.value(0).toString().trimmed() : QStringLiteral("nada");
    }
    // Counts the local payment journal rows; estadoDiario returns their ESTADO values aggregated
    // by Firebird's list().
    int diario() { return local1(QStringLiteral("select count(*) from CUPOM_PAGAMENTO_TEMP")).toInt(); }
    QString estadoDiario() { return local1(QStringLiteral("select list(ESTADO) from CUPOM_PAGAMENTO_TEMP")); }
    int recibos() { return sql(servidor, QStringLiteral("select count(*) from c000050 where codcliente = ?"), {Cliente}).toInt(); }

    vt::TestFolder pasta;
    data::Database servidor{QStringLiteral("servidor_eletronico")};
    data::Database local{QStringLiteral("local_eletronico")};
    std::unique_ptr<NuvemPos> nuvem;
    std::unique_ptr<payments::ClientePos> clientePos;
    QStringList impressos;
    // Every channel starts off; ligar switches one on. Texts sent to print are collected into
    // impressos for the tests to count, and the clock is the real current time.
    CanaisReceber canais{local, pasta.file(QStringLiteral("pdv")), false, false, nullptr, false, contaPix(), {QStringLiteral("LOJA"), QStringLiteral("00000000000191")},
                         [this](const QString& t) { impressos << t; return QString(); },
                         [] { return QDateTime::currentDateTime(); }};
    // Holds the queued answers to the dialog's questions, used in the order they were queued.
    ScriptedPrompts prompts;
    Papel papel;
    ServicosReceber s{servidor, prompts, papel, [] { return true; }, Caixa, QStringLiteral("LOJA"), true, canais, Hoje};
};

struct Caso {
    const char* nome;
    Canal canal;
    Meio meio;
    const char* roteiro;          // the stand-in's script
    bool aprova;
    const char* textoRecebido;    // the button once received
    const char* colunaRecibo;     // c000050 column of the means
    const char* tabela;           // local table of the charge
};

class Cobranca : public Eletronico, public ::testing::WithParamInterface<Caso> {};

// Cash 40 and 60 charged: "Gravar" waits for the charge; an approval unlocks it and writes the
// means on the server, the charge row names the receivable; a refusal keeps "Gravar" refused.
TEST_P(Cobranca, GravarSoDepoisDaCobrancaAprovada)
{
    // The refusal reason is scripted only for TEF; a refused charge has to show it.
    const Caso c = GetParam();
    ligar(c.canal);
    if (c.canal == Canal::TEF)
        controlarTef({{QStringLiteral("acao"), QLatin1String(c.roteiro)}, {QStringLiteral("motivo"), QStringLiteral("SALDO INSUFICIENTE")}});
    if (c.canal == Canal::PIX)
        controlarPix({{QStringLiteral("acao"), QLatin1String(c.roteiro)}, {QStringLiteral("atraso"), 1}});
    auto d = dialogo();
    // Cash of 40 leaves 60 of the receivable's 100 for the electronic means. Its charge button
    // stays hidden until an amount is typed there.
    d->ed_meios[Dinheiro]->setText(QStringLiteral("40"));
    EXPECT_FALSE(d->bt_gerar[c.meio]->isVisibleTo(d.get()));
    d->ed_meios[c.meio]->setText(QStringLiteral("59,999"));   // charged in cents: 60,00
    EXPECT_TRUE(d->bt_gerar[c.meio]->isVisibleTo(d.get()));
    // "Gravar" stays disabled while the electronic amount is not yet charged.
    EXPECT_FALSE(d->bt_gravar->isEnabled());

    for (int i = 0; i < 4; ++i)
        prompts.answerYes();   // the receipt copies
    // The last prompt is printed if the charge did not start, since a prompt is the likely reason.
    d->gerar(c.meio);
    ASSERT_TRUE(d->aguardando()) << prompts.lastText().toStdString();
    EXPECT_FALSE(d->ed_meios[c.meio]->isEnabled()) << "the amount charged is locked";
    ASSERT_TRUE(esperar(*d));

    // Refused case: the charge can be tried again, "Gravar" stays locked, nothing is journaled,
    // and even a forced gravar writes no receipt.
    if (!c.aprova) {
        EXPECT_TRUE(d->bt_gerar[c.meio]->isEnabled());
        EXPECT_FALSE(d->bt_gravar->isEnabled());
        EXPECT_TRUE(prompts.lastText().contains(QStringLiteral("SALDO INSUFICIENTE"))) << prompts.lastText().toStdString();
        EXPECT_EQ(diario(), 0);
        d->gravar();
        EXPECT_EQ(prompts.lastText(), QStringLiteral("Não é permitido finalizar sem gerar o TEF/POS"));
        EXPECT_EQ(recibos(), 0);
        return;
    }
    // Approved case: the button shows the received text, the amount stays locked and "Gravar"
    // opens. After writing, the receipt's column holds 60 and the receivable's balance is 0 (40
    // cash + 60 charged = 100).
    EXPECT_EQ(d->bt_gerar[c.meio]->text(), QLatin1String(c.textoRecebido));
    EXPECT_FALSE(d->bt_gerar[c.meio]->isEnabled());
    EXPECT_FALSE(d->ed_meios[c.meio]->isEnabled());
    EXPECT_TRUE(d->bt_gravar->isEnabled());
    EXPECT_EQ(impressos.size(), 2) << "customer and store copies, each asked";
    prompts.answerNo();   // no payment receipt
    d->gravar();
    EXPECT_TRUE(d->gravado()) << prompts.lastText().toStdString();
    // The receipt column is read as a string and converted, so the numeric comparison does not
    // depend on the driver's numeric type.
    EXPECT_EQ(sql(servidor, QStringLiteral("select %1 from c000050 where codcliente = ?").arg(QLatin1String(c.colunaRecibo)),
                  {Cliente})
                  .toString()
                  .toDouble(),
              60.0);
    EXPECT_EQ(sql(servidor, QStringLiteral("select valor_atual from c000049 where codigo = ?"), {Conta}).toDouble(), 0.0);
    EXPECT_EQ(local1(QStringLiteral("select CONTA_RECEBIMENTO from %1").arg(QLatin1String(c.tabela))), Conta);
    EXPECT_EQ(diario(), 0) << "the journal is settled once the payment is written";
    if (c.canal == Canal::TEF) {
        EXPECT_TRUE(local1(QStringLiteral("select DESCRICAO from CUPOM_TEF")).startsWith(QStringLiteral("Recebt. ")));
        EXPECT_EQ(eventos(noPrograma("tef-ledger.jsonl"), QStringLiteral("APROVADA")), 1);
    }
    if (c.canal == Canal::PIX)
        EXPECT_EQ(eventos(noPrograma("fintech-ledger.jsonl"), QStringLiteral("PAGAMENTO")), 1);
}

// PosAprovada and PixNoPos use the POS cloud for card and for PIX. Both PIX cases record the
// charge in CUPOM_NUMARIX, and the card cases record it in CUPOM_TEF.
INSTANTIATE_TEST_SUITE_P(
    Canais, Cobranca,
    ::testing::Values(Caso{"TefAprovada", Canal::TEF, CartaoCred, "aprovar", true, "TEF RECEBIDO", "cartaocred", "CUPOM_TEF"},
                      Caso{"TefRecusada", Canal::TEF, CartaoCred, "recusar", false, "", "", "CUPOM_TEF"},
                      Caso{"PosAprovada", Canal::POS, CartaoDeb, "", true, "TEF RECEBIDO", "cartaodeb", "CUPOM_TEF"},
                      Caso{"PixRecebido", Canal::PIX, Pix, "pagar", true, "PIX RECEBIDO", "pix", "CUPOM_NUMARIX"},
                      Caso{"PixNoPos", Canal::POS, Pix, "", true, "PIX RECEBIDO", "pix", "CUPOM_NUMARIX"}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

// Leaving the dialog while the TEF program has not answered gives the charge up, and nothing stays.
TEST_F(Eletronico, FecharComCobrancaPendenteCancela)
{
    // "sem_resposta" leaves the TEF charge waiting forever, so the dialog is still waiting when it
    // is rejected.
    ligar(Canal::TEF);
    controlarTef({{QStringLiteral("acao"), QStringLiteral("sem_resposta")}});
    auto d = dialogo();
    d->ed_meios[Vale]->setText(QStringLiteral("100"));
    d->gerar(Vale);
    ASSERT_TRUE(d->aguardando());
    prompts.answerYes();   // cancel the charge
    // Answering Yes to cancel leaves the charge row CANCELADO, no journal row and no receipt.
    d->reject();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(local1(QStringLiteral("select STATUS from CUPOM_TEF")), QStringLiteral("CANCELADO"));
    EXPECT_EQ(diario(), 0);
    EXPECT_EQ(recibos(), 0);
}

// Leaving with a received charge asks first and keeps it; No stays. Reversed on the receipts
// screen afterwards, it no longer comes back.
TEST_F(Eletronico, SairComCobrancaRecebidaPerguntaEGuarda)
{
    ligar(Canal::TEF);
    controlarTef({{QStringLiteral("acao"), QStringLiteral("aprovar")}});
    auto d = dialogo();
    d->ed_meios[CartaoCred]->setText(QStringLiteral("30"));
    // Both receipt copies are refused, so nothing is printed.
    prompts.answerNo();
    prompts.answerNo();
    d->gerar(CartaoCred);
    ASSERT_TRUE(esperar(*d));
    // Shown so that isVisible reflects whether reject closed the dialog. The first reject,
    // answered No, keeps it open; the second, answered Yes, closes it.
    d->show();
    prompts.answerNo();   // stay
    d->reject();
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(prompts.lastText().contains(QStringLiteral("Deseja sair assim mesmo?")));
    prompts.answerYes();  // leave
    d->reject();
    EXPECT_FALSE(d->isVisible());
    // The received charge stays journaled, and a new dialog for the customer fills the means back
    // in as "30,00".
    EXPECT_EQ(estadoDiario(), QStringLiteral("RECEBIDO"));
    EXPECT_EQ(dialogo()->ed_meios[CartaoCred]->text(), QStringLiteral("30,00")) << "back with the next payment";

    QSqlQuery q(local.handle());
    // Marking the charge as reversed by hand stands for a reversal on the receipts screen. The
    // next dialog neither fills the amount back in nor keeps the journal row.
    ASSERT_TRUE(q.exec(QStringLiteral("update CUPOM_TEF set STATUS = 'ESTORNADA'")));
    auto outra = dialogo();
    EXPECT_EQ(outra->ed_meios[CartaoCred]->text(), QString());
    EXPECT_EQ(diario(), 0);
}

// "Consultar": with a charge waiting it looks at the answer at once; with none, the supervisor's
// word that the customer paid receives the means, journaled until the payment is written.
TEST_F(Eletronico, ConsultarOlhaACobrancaOuRecebePelaPalavraDoSupervisor)
{
    // Credit and debit of 50 each cover the 100, so "Gravar" needs both means received.
    ligar(Canal::TEF);
    controlarTef({{QStringLiteral("acao"), QStringLiteral("aprovar")}});
    auto d = dialogo();
    d->ed_meios[CartaoCred]->setText(QStringLiteral("50"));
    d->ed_meios[CartaoDeb]->setText(QStringLiteral("50"));
    prompts.answerNo();
    prompts.answerNo();
    d->gerar(CartaoCred);
    ASSERT_TRUE(d->aguardando());
    // Waited for without running the event loop: the poll timer cannot take the answer first.
    for (int i = 0; i < LimiteMs / 100 && local1(QStringLiteral("select STATUS from CUPOM_TEF")) != QLatin1String("APROVADA"); ++i)
        QThread::msleep(100);
    // Still waiting proves that the event loop did not run, so the dialog had not taken the
    // approval yet.
    ASSERT_TRUE(d->aguardando());
    d->consultar(CartaoCred);
    EXPECT_FALSE(d->aguardando()) << "the answer is taken without waiting for the timer";
    EXPECT_EQ(d->bt_gerar[CartaoCred]->text(), QStringLiteral("TEF RECEBIDO"));
    EXPECT_FALSE(d->bt_gravar->isEnabled()) << "the debit is still to be charged";

    prompts.answerYes();   // "O TEF foi recebido?"
    // No charge is waiting for debit, so consultar asks the confirmation question queued just
    // above. The Yes receives the means without a charge, and both means end up journaled as
    // RECEBIDO.
    d->consultar(CartaoDeb);
    EXPECT_EQ(d->bt_gerar[CartaoDeb]->text(), QStringLiteral("TEF RECEBIDO"));
    EXPECT_TRUE(d->bt_gravar->isEnabled());
    EXPECT_EQ(local1(QStringLiteral("select count(*) from CUPOM_PAGAMENTO_TEMP where ESTADO = 'RECEBIDO'")), QStringLiteral("2"));
    prompts.answerNo();
    d->gravar();
    EXPECT_TRUE(d->gravado()) << prompts.lastText().toStdString();
    // The receipt's two card columns together hold the 100 charged.
    EXPECT_EQ(sql(servidor, QStringLiteral("select cartaocred + cartaodeb from c000050 where codcliente = ?"), {Cliente}).toDouble(),
              100.0);
    EXPECT_EQ(diario(), 0);
}

// The checkout goes down while a charge waits. At the restart the sale's reconciliation leaves the
// receivables charge alone (it belongs to no coupon), the receivables' own takes its approval and
// reports it, and the customer's next payment finds it received and writes it.
TEST_F(Eletronico, QuedaComCobrancaPendenteVoltaNoProximoRecebimento)
{
    ligar(Canal::TEF);
    controlarTef({{QStringLiteral("acao"), QStringLiteral("aprovar")}});
    {
        auto d = dialogo();
        d->ed_meios[CartaoDeb]->setText(QStringLiteral("100"));
        d->gerar(CartaoDeb);
        ASSERT_TRUE(d->aguardando());
    }   // gone without an answer taken
    EXPECT_EQ(estadoDiario(), QStringLiteral("PENDENTE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return local1(QStringLiteral("select STATUS from CUPOM_TEF")) == QLatin1String("APROVADA"); },
                                LimiteMs));

    // The sale reconciliation returns no orphans and leaves the journal PENDENTE. The receivables
    // reconciliation then settles it to RECEBIDO and returns a notice naming the customer.
    EXPECT_TRUE(payments::reconciliarNaPartida(local, programa()).empty()) << "not an orphan of a sale";
    EXPECT_EQ(estadoDiario(), QStringLiteral("PENDENTE")) << "the sale's reconciliation must not settle it";
    const QString aviso = reconciliarRecebimentosNaPartida(canais);
    EXPECT_TRUE(aviso.contains(QStringLiteral("Cliente ") + Cliente)) << aviso.toStdString();
    EXPECT_EQ(estadoDiario(), QStringLiteral("RECEBIDO"));

    // The next dialog starts with the debit already received and locked at "100,00", so it can be
    // written straight away.
    auto d = dialogo();
    EXPECT_EQ(d->bt_gerar[CartaoDeb]->text(), QStringLiteral("TEF RECEBIDO"));
    EXPECT_EQ(d->ed_meios[CartaoDeb]->text(), QStringLiteral("100,00"));
    EXPECT_FALSE(d->ed_meios[CartaoDeb]->isEnabled());
    EXPECT_TRUE(d->bt_gravar->isEnabled());
    prompts.answerNo();
    d->gravar();
    EXPECT_TRUE(d->gravado()) << prompts.lastText().toStdString();
    EXPECT_EQ(sql(servidor, QStringLiteral("select cartaodeb from c000050 where codcliente = ?"), {Cliente}).toDouble(), 100.0);
    EXPECT_EQ(diario(), 0);
    // Only one approval in the ledger shows the restart did not charge the card again.
    EXPECT_EQ(eventos(noPrograma("tef-ledger.jsonl"), QStringLiteral("APROVADA")), 1) << "charged once";
}

// Another checkout changes the receivable after the card was charged: nothing is written on the
// server, the operator is told, and the charge stays recorded (row and journal) for a retry.
TEST_F(Eletronico, ContaAlteradaDepoisDaCobrancaGuardaACobranca)
{
    ligar(Canal::TEF);
    controlarTef({{QStringLiteral("acao"), QStringLiteral("aprovar")}});
    auto d = dialogo();
    d->ed_meios[CartaoCred]->setText(QStringLiteral("100"));
    prompts.answerNo();
    prompts.answerNo();
    d->gerar(CartaoCred);
    ASSERT_TRUE(esperar(*d));
    ASSERT_TRUE(d->bt_gravar->isEnabled());
    // Stands for another checkout paying 10 of the receivable after the card was charged.
    sql(servidor, QStringLiteral("update c000049 set valor_pago = 10, valor_atual = 90 where codigo = ?"), {Conta});
    d->gravar();
    // Writing is refused and no receipt is written. The charge row stays APROVADA, still naming
    // the receivable, and the journal stays RECEBIDO for a later attempt.
    EXPECT_FALSE(d->gravado());
    EXPECT_TRUE(prompts.lastText().contains(QStringLiteral("foi alterada em outro caixa")));
    EXPECT_TRUE(prompts.lastText().contains(QStringLiteral("continua registrado"))) << prompts.lastText().toStdString();
    EXPECT_EQ(recibos(), 0);
    EXPECT_EQ(local1(QStringLiteral("select STATUS || ' ' || CONTA_RECEBIMENTO from CUPOM_TEF")), QStringLiteral("APROVADA ") + Conta);
    EXPECT_EQ(estadoDiario(), QStringLiteral("RECEBIDO"));
}

// ---- The receipt's NFC-e, through the tax authority's stand-in ------------------------------------

namespace nf = valdoria::fiscal::nfce;

// The payment dialog with the checkout's NFC-e issuer over the local database, sending to the
// authority's stand-in, as the sales screen wires it.
class ReciboFiscal : public Eletronico {
protected:
    void SetUp() override
    {
        Eletronico::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(pasta.file(QStringLiteral("sefaz"))));
        autoridade = std::make_unique<nf::teste::Autoridade>(pasta.file(QStringLiteral("sefaz")));
        ASSERT_GT(autoridade->porta(), 0);
        IniFile ini(iniFiscal());
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QStringLiteral("1"));
        ASSERT_TRUE(ini.save());
        const auto& c = nf::teste::certificados();
        cert = std::make_unique<nf::CertificadoA1>(*nf::CertificadoA1::carregar(c.pfx, c.senha));
        cliente = std::make_unique<nf::ClienteWebService>(nf::teste::configuracaoLocal(autoridade->porta()), *cert);
        sefaz = std::make_unique<nf::SefazNFCe>(*cliente, mensagens);
        // The issuer works over the local database and the scripted prompts, takes its numbering
        // from fiscal.ini, and sends through sefaz. Notes go to the "nfce" folder and the log to
        // ValdoriaPDV.log.
        emissor = std::make_unique<nf::EmissorNFCe>(nf::EmissorNFCe::Colaboradores{
            local, prompts, fiscal::NumeracaoFiscal(iniFiscal()), *cert, validador, sefaz.get(), {},
            pasta.file(QStringLiteral("nfce")), pasta.file(QStringLiteral("ValdoriaPDV.log"))});
        // The emit callback turns the issuer's boolean result into a Resultado: a failed emission,
        // or one with no last note, becomes a failure carrying ultimaFalha. DANFE texts and status
        // lines are collected for the tests.
        nfce = std::make_unique<NFCeRecebimento>(NFCeRecebimento::Colaboradores{
            prompts,
            [this](nf::PedidoNFCe& p) -> Resultado<nf::NFCeEmitida> {
                if (!emissor->Emite_NFCe(p, estado) || !emissor->ultima())
                    return Resultado<nf::NFCeEmitida>::falha(emissor->ultimaFalha());
                return Resultado<nf::NFCeEmitida>::ok(*emissor->ultima());
            },
            [] { return nf::teste::vendaBase(); },
            [this](const QString& t) { danfes << t; return QString(); },
            [this](const QString& t) { linhaMensagem << t; }});
        // Assigned after the base SetUp built s, so the dialogs this fixture opens issue the
        // receipt NFC-e.
        s.nfceRecebimento = nfce.get();
    }
    QString iniFiscal() const { return pasta.file(QStringLiteral("fiscal.ini")); }
    // 60,00 through the TEF program (credit) or the PIX gateway with 40,00 cash, then "Gravar".
    void pagar(Canal canal, Meio meio)
    {
        ligar(canal);
        if (canal == Canal::TEF)
            controlarTef({{QStringLiteral("acao"), QStringLiteral("aprovar")}});
        auto d = dialogo();
        d->ed_meios[Dinheiro]->setText(QStringLiteral("40"));
        d->ed_meios[meio]->setText(QStringLiteral("60"));
        prompts.answerNo();   // no customer copy
        prompts.answerNo();   // no store copy
        d->gerar(meio);
        ASSERT_TRUE(esperar(*d));
        // The "RECEBIDO" suffix matches both the TEF and PIX received texts.
        ASSERT_TRUE(d->bt_gerar[meio]->text().endsWith(QStringLiteral("RECEBIDO"))) << prompts.lastText().toStdString();
        prompts.answerNo();   // no payment receipt
        prompts.answerYes();  // print the NFC-e
        d->gravar();
        EXPECT_TRUE(d->gravado()) << prompts.texts().join(QLatin1Char('\n')).toStdString();
    }
    void pagarComCartao() { pagar(Canal::TEF, CartaoCred); }
    QString xmlDaNota()
    {
        // NFE_XML holds the path of the stored XML. If there is no row, local1 gives "nada", the
        // open fails and the result is empty.
        QFile arquivo(local1(QStringLiteral("select NFE_XML from NFCE")));
        return arquivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(arquivo.readAll()) : QString();
    }
    QString textos() const { return prompts.texts().join(QLatin1Char('\n')); }

    // Declared so that each object comes before those built from it, and is destroyed after them.
    std::unique_ptr<nf::teste::Autoridade> autoridade;
    std::unique_ptr<nf::CertificadoA1> cert;
    nf::ValidadorEsquema validador;
    nf::ValidadorMensagens mensagens;
    std::unique_ptr<nf::ClienteWebService> cliente;
    std::unique_ptr<nf::SefazNFCe> sefaz;
    std::unique_ptr<nf::EmissorNFCe> emissor;
    nf::EstadoContingencia estado;
    std::unique_ptr<NFCeRecebimento> nfce;
    QStringList danfes, linhaMensagem;
};

// The card received makes an authorised NFC-e of one "Pagamento de Crediário" of 60,00, CFOP 5949,
// paid by credit card with the charge's data, stored with its item; its DANFE is printed.
TEST_F(ReciboFiscal, CartaoAprovadoEmiteNFCeDeRecebimento)
{
    pagarComCartao();
    EXPECT_EQ(sql(servidor, QStringLiteral("select cartaocred from c000050 where codcliente = ?"), {Cliente}).toDouble(), 60.0);
    EXPECT_TRUE(linhaMensagem.contains(QStringLiteral("EMITINDO NFC-E DE RECEBIMENTO DE CONTA...")));
    EXPECT_TRUE(linhaMensagem.contains(QStringLiteral("Gerando NFC-e de recebimento!")));
    EXPECT_TRUE(textos().contains(QStringLiteral("NFC-e de Recebimento de conta emitida!\r\nDeseja imprimir a NFC-e de recebimento de conta?")))
        << textos().toStdString();
    ASSERT_EQ(local1(QStringLiteral("select count(*) from NFCE")), QStringLiteral("1")) << textos().toStdString();
    EXPECT_EQ(local1(QStringLiteral("select NFE_SITUACAO from NFCE")).toInt(), nf::SituacaoEnviada);
    EXPECT_EQ(local1(QStringLiteral("select TOTAL_NOTA from NFCE")).toDouble(), 60.0);
    EXPECT_EQ(local1(QStringLiteral("select CFOP from NFCEITENS")), QStringLiteral("5949"));
    const QString xml = xmlDaNota();
    EXPECT_TRUE(xml.contains(QStringLiteral("<nProt>")));
    // The single item and its payment as the NFC-e has to carry them. tPag 03 is the only payment
    // code checked for the credit card.
    for (const char* parte : {"<CFOP>5949</CFOP>", "<cEAN>SEM GTIN</cEAN>", "<NCM>00000000</NCM>", "<uCom>UN</uCom>",
                              "<vProd>60.00</vProd>", "<tPag>03</tPag>", "<vPag>60.00</vPag>", "<tpIntegra>1</tpIntegra>",
                              "<ICMS40>", "<CST>41</CST>"})
        EXPECT_TRUE(xml.contains(QLatin1String(parte))) << parte;
    // With the cash left out, the document total is the 60 charged rather than the 100 paid.
    EXPECT_FALSE(xml.contains(QLatin1String("<tPag>01</tPag>"))) << "the cash of the payment is not in the document";
    EXPECT_EQ(autoridade->notasAutorizadas(), 1);
    ASSERT_EQ(danfes.size(), 1);
    EXPECT_TRUE(danfes[0].contains(QStringLiteral("Pagamento de Crediario")));
}

// A PIX received goes as tPag 17 with the gateway's end-to-end id.
TEST_F(ReciboFiscal, PixRecebidoEmiteNFCeComTPag17)
{
    pagar(Canal::PIX, Pix);
    ASSERT_EQ(local1(QStringLiteral("select NFE_SITUACAO from NFCE")).toInt(), nf::SituacaoEnviada) << textos().toStdString();
    const QString xml = xmlDaNota();
    for (const char* parte : {"<CFOP>5949</CFOP>", "<tPag>17</tPag>", "<vPag>60.00</vPag>", "<tpIntegra>1</tpIntegra>"})
        EXPECT_TRUE(xml.contains(QLatin1String(parte))) << parte;
    // The gateway's end-to-end id stored for the PIX charge has to appear in the payment's cAut.
    const QString endToEnd = local1(QStringLiteral("select ENDTOEND_ID from CUPOM_NUMARIX"));
    EXPECT_FALSE(endToEnd.isEmpty());
    EXPECT_TRUE(xml.contains(QStringLiteral("<cAut>") + endToEnd + QStringLiteral("</cAut>"))) << endToEnd.toStdString();
}

// A rejection shows the authority's reason and issues nothing; the payment stays on the server.
TEST_F(ReciboFiscal, RejeicaoNaoDesfazORecebimento)
{
    autoridade->programar(QStringLiteral("consumo-indevido servico=autorizacao\n"));
    pagarComCartao();
    EXPECT_TRUE(textos().contains(QStringLiteral("Houveram falhas ao enviar NFC-e para a receita.\r\rMensagem original: 656")))
        << textos().toStdString();
    EXPECT_EQ(prompts.lastText(), QStringLiteral("A NFCE de recebimento não sera emitida!"));
    EXPECT_EQ(local1(QStringLiteral("select count(*) from NFCE")), QStringLiteral("0"));
    EXPECT_TRUE(danfes.isEmpty());
    // The payment itself stands: one receipt, a zero balance and an empty journal, with no NFCE
    // row and no DANFE.
    EXPECT_EQ(recibos(), 1);
    EXPECT_EQ(sql(servidor, QStringLiteral("select valor_atual from c000049 where codigo = ?"), {Conta}).toDouble(), 0.0);
    EXPECT_EQ(diario(), 0);
}

// The sale of the receipt: card kinds and PIX each become their payment form, the cash of the
// payment stays out, and the one item carries the amount received.
TEST(VendaRecebimento, FormasDosMeios)
{
    // Charged: cash 40, debit 10, vale 5, PIX 7. The item is 10 + 5 + 7 = 22, because cash stays
    // out of the document.
    RecebimentoEletronico r;
    r.cobrado[Dinheiro] = Decimal::fromInt(40);
    r.cobrado[CartaoDeb] = Decimal::fromInt(10);
    r.cobrado[Vale] = Decimal::fromInt(5);
    r.cobrado[Pix] = Decimal::fromInt(7);
    r.pix.push_back({Decimal::fromInt(7), QStringLiteral("E123"), {}, QStringLiteral("00000000000191")});
    const nf::Venda v = vendaRecebimento(nf::teste::vendaBase(), r);
    ASSERT_EQ(v.itens.size(), 1u);
    EXPECT_EQ(v.itens[0].valorTotal, Decimal::fromInt(22));
    EXPECT_EQ(v.itens[0].cfop, QStringLiteral("5949"));
    const auto doc = nf::montarNFCe(v);
    ASSERT_TRUE(doc) << doc.erro.toStdString();
    QStringList formas;
    for (const auto& p : doc->pagamento.detalhes)
        formas << p.tPag + QLatin1Char('=') + p.vPag.toBrazilian(2);
    // One payment detail per non-cash means, with the same amounts: 10,00 debit, 5,00 vale and
    // 7,00 PIX.
    EXPECT_EQ(formas, QStringList({QStringLiteral("04=10,00"), QStringLiteral("10=5,00"), QStringLiteral("17=7,00")}));
    EXPECT_EQ(doc->itens[0].cfop, QStringLiteral("5949"));
}

} // namespace
} // namespace valdoria::receivables
