// Start-up of the main window on a demo checkout database: creation, server connection, login,
// cash-day question and the hand-over to the sales screen.
#include "app/tfrmprincipal.h"
#include "auth/tfrmsenha.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

using namespace valdoria;
using valdoria::app::Tfrmprincipal;

// Builds two fresh databases from templates: the local demo as DATPDV.FDB and the server demo as
// BASE.FDB. ctx points at the folder that also holds ValdoriaPDV.ini.
class Principal : public ::testing::Test {
protected:
    void SetUp() override
    {
        local = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        servidor = valdoria::testing::freshDatabase(valdoria::testing::Template::ServerDemo, pasta, QStringLiteral("BASE.FDB"));
        ctx.PastaSistema = pasta.path();
        // The ini starts with an empty host. Tests that need another host or extra sections
        // rewrite it before building Tfrmprincipal.
        escreverIni(QString());
    }

    void escreverIni(const QString& host, const QString& extra = {})
    {
        QFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Banco]\nlocal=%1\nhost=%2\nservidor=%3\n%4")
                      .arg(local, host, servidor, extra)
                      .toUtf8());
    }

    // Opens its own connection named "preparo", which lives only for this call. The main window
    // therefore finds the data already changed when it opens the database.
    void executarLocal(const QString& sql)
    {
        data::Database db(QStringLiteral("preparo"));
        data::ConnectionSettings s;
        s.database = local;
        ASSERT_EQ(db.open(s), QString());
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // Types into the login window as soon as it is up; Esc when `codigo` is empty.
    void responderLogin(const QString& codigo, const QString& senha)
    {
        // exibir blocks inside the modal login, so this timer polls every 10 ms from within that
        // modal's event loop. Once it finds a Tfrmsenha as the active modal, it stops and acts
        // exactly once.
        auto* timer = new QTimer(qApp);
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [=] {
            auto* login = qobject_cast<auth::Tfrmsenha*>(QApplication::activeModalWidget());
            if (!login)
                return;
            timer->deleteLater();
            timer->stop();
            if (codigo.isEmpty()) {
                QTest::keyClick(login->ed_codigo, Qt::Key_Escape);
                return;
            }
            // Return on the code field moves on to the password, and Return on the password
            // submits the login.
            QTest::keyClicks(login->ed_codigo, codigo);
            QTest::keyClick(login->ed_codigo, Qt::Key_Return);
            QTest::keyClicks(login->ed_senha, senha);
            QTest::keyClick(login->ed_senha, Qt::Key_Return);
        });
        timer->start();
    }

    valdoria::testing::TestFolder pasta;
    QString local;
    QString servidor;
    data::Contexto ctx;
    ScriptedPrompts prompts;
};

TEST_F(Principal, CriacaoCarregaConfiguracaoEConectaOServidor)
{
    // The expectations below show that TEF_PAYGO 2 is read as on, while POS_PAGBANK -1 and
    // ALTERAR_TOTAL 0 are read as off.
    executarLocal(QStringLiteral("UPDATE CONFIG_PDV SET TEF_PAYGO = 2, POS_PAGBANK = -1, ALTERAR_TOTAL = 0"));
    // A payment form of type BOLETO must appear in none of the Formas lists checked below.
    executarLocal(QStringLiteral("INSERT INTO FORMAS_PAGAMENTO (IDPK, FORMA, TIPO) VALUES (99, 'BOLETO', 'BOLETO')"));
    // After start the Daruma file must no longer name the ECF product, but must keep the <Outro>
    // entry.
    QFile daruma(pasta.file(QStringLiteral("DarumaFrameWork.xml")));
    ASSERT_TRUE(daruma.open(QIODevice::WriteOnly));
    daruma.write("<DARUMAFRAMEWORK><START><Produto>ECF</Produto><Outro>1</Outro></START></DARUMAFRAMEWORK>");
    daruma.close();

    Tfrmprincipal principal(ctx, prompts);
    // On failure, the streamed text lists every message the operator saw.
    ASSERT_TRUE(principal.iniciar()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(prompts.shown().empty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ctx.ServidorOnline);
    EXPECT_TRUE(ctx.ConfigPDV.TEF_PAYGO);
    EXPECT_FALSE(ctx.ConfigPDV.POS_PAGBANK);
    EXPECT_FALSE(ctx.ConfigPDV.ALTERAR_TOTAL);
    EXPECT_FALSE(ctx.Empresa.CNPJ.isEmpty());
    const auto& f = ctx.Formas;
    for (const QStringList* lista : {&f.FormasCartaoCredito, &f.FormasCartaoDebito, &f.FormasValeAlimentacao, &f.FormasCheque,
                                     &f.FormasConvenio, &f.FormasCrediario, &f.FormasDinheiro, &f.FormasPix})
        EXPECT_FALSE(lista->contains(QStringLiteral("BOLETO")));
    EXPECT_TRUE(f.FormasDinheiro.contains(QStringLiteral("DINHEIRO")));

    ASSERT_TRUE(daruma.open(QIODevice::ReadOnly));
    const QByteArray xml = daruma.readAll();
    EXPECT_FALSE(xml.contains("ECF")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Outro>1</Outro>"));
}

struct CasoServidor {
    const char* nome;
    QString host;
    bool resultado;
    // The text is compared whole with lastText when exactly one was shown.
    QString mensagem;  // start of the only text shown, empty for none
};

class ConexaoServidor : public Principal, public ::testing::WithParamInterface<CasoServidor> {};

TEST_P(ConexaoServidor, HostInalcancavelOuPortaInvalida)
{
    escreverIni(GetParam().host);
    Tfrmprincipal principal(ctx, prompts);
    // iniciar succeeds for every host; only the explicit ConectarServidor call is checked.
    ASSERT_TRUE(principal.iniciar());
    prompts.clear();
    EXPECT_EQ(principal.ConectarServidor(), GetParam().resultado);
    EXPECT_FALSE(ctx.ServidorOnline);
    if (GetParam().mensagem.isEmpty()) {
        EXPECT_TRUE(prompts.shown().empty()) << prompts.lastText().toStdString();
    } else {
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.lastText(), GetParam().mensagem);
    }
}

// In every case ServidorOnline ends false. Only the non-numeric port shows a message, naming the
// port text. semNinguemNaPorta still makes ConectarServidor return true.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ConexaoServidor,
    ::testing::Values(CasoServidor{"portaFechada", "127.0.0.1:1/1", false, {}},
                      CasoServidor{"hostQueNaoResponde", "192.0.2.1:3050/3050", false, {}},
                      CasoServidor{"portaNaoNumerica", "127.0.0.1/abc", false,
                                   "Falha ao tentar acessar porta do servidor: abc"},
                      CasoServidor{"semNinguemNaPorta", "127.0.0.1/1", true, {}}),
    [](const auto& info) { return std::string(info.param.nome); });

// The 65 s timer of the sales screen: a live server connection is left alone, one that dropped
// since the start is opened again without a word, and a server that was not there at the start
// is not tried.
TEST_F(Principal, ReconexaoSoQuandoAConexaoCaiu)
{
    {  // one checkout on the database at a time: this one ends before the next one starts
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    ASSERT_TRUE(ctx.ServidorOnline);
    prompts.clear();
    // The server Database belongs to the window's module. Holding a reference lets the test close
    // it behind the window's back.
    data::Database& servidor = principal.modulo().Conexao_Servidor();
    QSqlQuery aberta(servidor.handle());
    ASSERT_TRUE(aberta.exec(QStringLiteral("select count(*) from rdb$relations")));
    // The query `aberta` stays active only if the live connection was not closed and reopened.
    principal.reconectarServidorSeCaiu();
    EXPECT_TRUE(aberta.isActive()) << "a live connection was closed and opened again";

    // Closing the handle stands for a dropped connection. The next call must reopen it silently.
    servidor.close();
    principal.reconectarServidorSeCaiu();
    EXPECT_TRUE(servidor.handle().isOpen());
    EXPECT_TRUE(ctx.ServidorOnline);
    EXPECT_TRUE(prompts.shown().empty()) << prompts.lastText().toStdString();
    }

    // With this host the server is offline from the start, so the reconnection must not try it.
    escreverIni(QStringLiteral("127.0.0.1/1"));
    Tfrmprincipal semServidor(ctx, prompts);
    ASSERT_TRUE(semServidor.iniciar());
    ASSERT_FALSE(ctx.ServidorOnline);
    prompts.clear();
    semServidor.reconectarServidorSeCaiu();
    EXPECT_FALSE(ctx.ServidorOnline);
    EXPECT_TRUE(prompts.shown().empty()) << prompts.lastText().toStdString();
}

TEST_F(Principal, BalancaQueNaoAbreAvisaESegue)
{
    // Scale model 2 on a port that does not exist: start still succeeds. The model falls back to
    // 0, the code size 5 is kept, and exactly one warning is shown.
    escreverIni(QString(), QStringLiteral("[Balanca]\nModelo=2\nPorta=/dev/nao-existe-balanca\nTamanhoCodigoProduto=5\n"));
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    EXPECT_EQ(principal.BalancaModelo, 0);
    EXPECT_EQ(principal.BalancaTamanhoCodigo, 5);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_TRUE(prompts.lastText().startsWith(
        QStringLiteral("Falha ao ativar balança do checkout!\r\n\r\nBalança não será ativada para leitura no PDV.\r\n\r\n")));
}

TEST_F(Principal, BancoLocalInexistenteEncerra)
{
    // local points at a file that does not exist. The message joins its parts with \r and ends
    // with the shutdown notice.
    local = pasta.file(QStringLiteral("NAOEXISTE.FDB"));
    escreverIni(QString());
    Tfrmprincipal principal(ctx, prompts);
    EXPECT_FALSE(principal.iniciar());
    EXPECT_TRUE(prompts.lastText().startsWith(QStringLiteral("Não foi possível conectar ao banco de dados!\r")));
    EXPECT_TRUE(prompts.lastText().endsWith(QStringLiteral("\r\rO sistema será finalizado!")));
}

// No settings file, or one without its local database: the message names the file and the setting.
TEST_F(Principal, SemIniOuSemBancoLocalDizQualArquivo)
{
    const QString arquivo = pasta.file(QStringLiteral("ValdoriaPDV.ini"));
    // The first pass runs with no ini at all. The second writes an ini whose local= line is empty,
    // because local was cleared before writing.
    for (const bool existe : {false, true}) {
        QFile::remove(arquivo);
        if (existe) {
            local.clear();
            escreverIni(QString());
        }
        // Fresh prompts on each pass, so lastText belongs to that pass.
        ScriptedPrompts avisos;
        Tfrmprincipal principal(ctx, avisos);
        EXPECT_FALSE(principal.iniciar());
        const QString esperado = existe ? QStringLiteral("O arquivo de configuração %1 não informa o banco de dados local").arg(arquivo)
                                        : QStringLiteral("O arquivo de configuração %1 não foi encontrado.").arg(arquivo);
        EXPECT_TRUE(avisos.lastText().contains(esperado)) << avisos.lastText().toStdString();
    }
}

// [Banco] local naming the back-office file: the program ends without writing a thing to it.
TEST_F(Principal, BancoLocalDaRetaguardaEncerraSemAlterarNada)
{
    // Pointing local at the back-office file. The two queries then check that neither the
    // GEN_CODIGO_GLOBAL generator nor the 0004_adm_senha script record was created there.
    local = servidor;
    escreverIni(QString());
    Tfrmprincipal principal(ctx, prompts);
    EXPECT_FALSE(principal.iniciar());
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Não foi possível conectar ao banco de dados!\r")
                                      + QStringLiteral("O banco de dados %1 é um banco de RETAGUARDA e não recebe as "
                                                       "atualizações de PDV. Nenhuma alteração foi feita nele.")
                                            .arg(servidor)
                                      + QStringLiteral("\r\rO sistema será finalizado!"));
    QSqlQuery q(principal.modulo().conexao().handle());
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from rdb$generators where rdb$generator_name = 'GEN_CODIGO_GLOBAL'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from ESQUEMA_SCRIPTS where ARQUIVO containing '0004_adm_senha'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

// A second checkout on the same local database (another program folder whose ini names the same
// file) is refused before it reads anything, while programs that share the database through
// Firebird go on working. A killed checkout leaves the database free, even when a program it
// started is still running.
TEST_F(Principal, UmCaixaPorBancoLocal)
{
    // The first checkout runs in a child process. Lines are read until "neto <pid>" or "recusado"
    // arrives, or until 30 s pass with no output.
    QProcess primeiro;
    primeiro.start(qEnvironmentVariable("VALDORIA_APP_FILHO"), {QStringLiteral("principal"), pasta.path()});
    ASSERT_TRUE(primeiro.waitForStarted());
    QStringList saida;
    const auto pronto = [&saida] { return !saida.isEmpty() && saida.last().startsWith(QStringLiteral("neto ")); };
    while (!pronto() && !saida.contains(QStringLiteral("recusado"))
           && (primeiro.canReadLine() || primeiro.waitForReadyRead(30000)))
        while (primeiro.canReadLine())
            saida << QString::fromUtf8(primeiro.readLine()).trimmed();
    ASSERT_TRUE(pronto()) << saida.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(saida.contains(QStringLiteral("iniciado"))) << saida.join(QLatin1Char('|')).toStdString();
    // mid(5) skips "neto ", leaving the pid of the program the child started.
    const pid_t neto = saida.last().mid(5).toInt();
    // Kills the grandchild on every way out of the test, including a failed ASSERT.
    const auto matarNeto = qScopeGuard([neto] { ::kill(neto, SIGKILL); });

    // Another program folder, same database.
    valdoria::testing::TestFolder outraPasta;
    QFile ini(outraPasta.file(QStringLiteral("ValdoriaPDV.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The second folder's ini has no host line and names the same local and server files.
    ini.write(QStringLiteral("[Banco]\nlocal=%1\nservidor=%2\n").arg(local, servidor).toUtf8());
    ini.close();
    ctx.PastaSistema = outraPasta.path();
    {
        // The scope destroys the refused window before the direct connection and the kill below.
        Tfrmprincipal segundo(ctx, prompts);
        EXPECT_FALSE(segundo.iniciar());
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.lastText(), QStringLiteral("Não foi possível conectar ao banco de dados!\r")
                                          + QStringLiteral("O banco de dados %1 já está em uso por outro caixa aberto "
                                                           "neste computador.").arg(local)
                                          + QStringLiteral("\r\rO sistema será finalizado!"));
    }

    {  // the TEF program's way in: straight through Firebird
        // A plain Firebird connection to the same file can still insert while the first checkout
        // holds it.
        data::Database tef(QStringLiteral("tef"));
        data::ConnectionSettings s;
        s.database = local;
        ASSERT_EQ(tef.open(s), QString());
        QSqlQuery q(tef.handle());
        EXPECT_TRUE(q.exec(QStringLiteral("insert into CUPOM_TEF (DESCRICAO, VALOR, STATUS, REF) values ('CARTAO', 1, 'APROVADO', 'X1')")))
            << q.lastError().text().toStdString();
    }

    ::kill(static_cast<pid_t>(primeiro.processId()), SIGKILL);
    // Waits for the killed child to end before checking that the database is free again.
    ASSERT_TRUE(primeiro.waitForFinished(30000));
    // Signal 0 only tests that the process still exists; it sends nothing.
    ASSERT_EQ(::kill(neto, 0), 0) << "the program started by the first checkout should still run";
    prompts.clear();
    // After the kill, a new checkout starts on the same database even though the grandchild is
    // still running.
    Tfrmprincipal depois(ctx, prompts);
    EXPECT_TRUE(depois.iniciar()) << prompts.texts().join(QLatin1Char('|')).toStdString();
}

struct CasoExibir {
    const char* nome;
    QString codigo;       // empty: Esc at login
    QString senha;
    bool abrirCaixa;      // answer to the cash question
    bool login;
    bool telaVenda;
    bool caixaAberto;
    QStringList textos;
};

class Exibir : public Principal, public ::testing::WithParamInterface<CasoExibir> {};

TEST_P(Exibir, LoginPerguntaDoCaixaETelaDeVendas)
{
    const CasoExibir& c = GetParam();
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    int telas = 0;
    // The factory only counts calls and returns null, so no real sales screen is opened.
    principal.setFabricaTelaVenda([&](Tfrmprincipal&) -> std::unique_ptr<QDialog> {
        ++telas;
        return nullptr;
    });
    principal.show();
    // The answer is queued before exibir so the cash question receives it. The escNoLogin case
    // never asks the question.
    if (c.abrirCaixa)
        prompts.answerYes();
    else
        prompts.answerNo();
    responderLogin(c.codigo, c.senha);
    // exibir runs the login modally; the timer from responderLogin types into it.
    principal.exibir();

    EXPECT_EQ(ctx.LoginAceito, c.login);
    EXPECT_EQ(telas, c.telaVenda ? 1 : 0);
    EXPECT_EQ(ctx.CaixaAberto, c.caixaAberto);
    EXPECT_EQ(prompts.texts(), c.textos);
    // Tax rate rows are loaded only after a successful login: 5 on the demo database, none after
    // Esc.
    if (c.login) {
        EXPECT_EQ(ctx.OperadorCodigo, 1);
        EXPECT_EQ(principal.modulo().tbAliquota().linhas().size(), 5u);
    } else {
        EXPECT_TRUE(principal.modulo().tbAliquota().linhas().empty());
    }
}

// The cash question, with \r between its two lines, as the prompts record it.
const QString Pergunta = QStringLiteral("C A I X A   F E C H A D O!\rDeseja realizar a sua abertura?");

// Esc shows nothing and opens nothing. Yes shows only the question and asks for the sales screen
// once. No adds the blocked-sales warning and asks for no screen.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Exibir,
    ::testing::Values(
        CasoExibir{"escNoLogin", {}, {}, true, false, false, false, {}},
        CasoExibir{"abreOCaixa", "1", "1234", true, true, true, false, {Pergunta}},
        CasoExibir{"recusaAAbertura", "1", "1234", false, true, false, true,
                   {Pergunta, QStringLiteral("As funções de venda serão bloqueadas!")}}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
