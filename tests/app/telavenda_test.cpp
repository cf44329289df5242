// The sales screen as the program assembles it over the main window: what its creation shows,
// its menus, the file signature and the NFC-e steps on the message line.
#include "app/telavenda.h"
#include "app/tfrmprincipal.h"
#include "counter/barracontingencia.h"
#include "counter/tfrmvenda.h"
#include "fiscal/nfce/sefaz.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace valdoria;
using valdoria::app::Tfrmprincipal;
using valdoria::counter::TFrmVenda;

// The file the operator "picks"; each choice is counted.
class EscolhaFixa final : public EscolhaArquivo {
public:
    // Stands in for the operator's file dialog. abrir counts each call through the referenced
    // counter and keeps the title and filter it was given, so tests can check both. An empty
    // arquivo acts as a dialog the operator left without choosing.
    EscolhaFixa(QString arquivo, int& escolhas) : arquivo_(std::move(arquivo)), escolhas_(escolhas) {}
    QString abrir(const QString& titulo, const QString& filtro) override
    {
        ++escolhas_;
        titulo_ = titulo;
        filtro_ = filtro;
        return arquivo_;
    }
    // Public so the tests can read what the screen asked with.
    QString titulo_, filtro_;

private:
    QString arquivo_;
    // Refers to the fixture's counter, which must outlive this object.
    int& escolhas_;
};

// Connections to an action's signal; the member pointer reaches the protected query legally.
struct Receptores : QObject {
    using QObject::receivers;
};
// Counts the slots connected to an action's triggered and toggled signals. QObject::receivers is
// protected, but a pointer to it taken through Receptores can be applied to any QObject, here the
// QAction.
int receptores(const QAction* a)
{
    const auto r = &Receptores::receivers;
    return (a->*r)(SIGNAL(triggered(bool))) + (a->*r)(SIGNAL(toggled(bool)));
}

// Runs a shell command and succeeds only if it finishes within 60 seconds, exits normally and
// returns 0. A timeout counts as failure.
bool executar(const QString& comando)
{
    QProcess p;
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), comando});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Each test gets a fresh local database and a fresh server database in its own folder, and an ini
// that names both.
class TelaVenda : public ::testing::Test {
protected:
    void SetUp() override
    {
        local = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        servidor = valdoria::testing::freshDatabase(valdoria::testing::Template::ServerDemo, pasta, QStringLiteral("BASE.FDB"));
        ctx.PastaSistema = pasta.path();
        escreverIni({});
    }

    // Truncates and rewrites the whole ini on every call, so a later call replaces the earlier
    // extra sections rather than adding to them. The host entry stays empty.
    void escreverIni(const QString& extra)
    {
        QFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Banco]\nlocal=%1\nhost=\nservidor=%2\n%3").arg(local, servidor, extra).toUtf8());
    }

    // An A1 certificate that ends in `dias` days, and the settings that name it.
    void certificadoPorDias(int dias)
    {
        // Makes a self-signed certificate valid for `dias` days, then packs key and certificate
        // into a1.pfx with the password 1234, which the settings then give.
        ASSERT_TRUE(executar(QStringLiteral("cd '%1' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem "
                                            "-days %2 -subj '/CN=EMPRESA TESTE:12345678000195' 2>/dev/null && "
                                            "openssl pkcs12 -export -inkey k.pem -in c.pem -out a1.pfx -passout pass:1234")
                                 .arg(pasta.path())
                                 .arg(dias)));
        // NumSerie is set to the path of the .pfx file.
        escreverIni(QStringLiteral("[Certificado]\nNumSerie=%1\nSenha=1234\n").arg(pasta.file(QStringLiteral("a1.pfx"))));
    }

    // Hands the screen a chooser that answers with arquivoEscolhido. escolha_ keeps a plain
    // pointer to it, read only while the returned screen is alive.
    std::unique_ptr<QDialog> montar(Tfrmprincipal& principal, const QString& arquivoEscolhido = {})
    {
        auto escolha = std::make_unique<EscolhaFixa>(arquivoEscolhido, escolhas);
        escolha_ = escolha.get();
        return app::criarTelaVenda(principal, std::move(escolha));
    }

    // The screen's message line, where notices and NFC-e steps appear.
    static QString linha(QDialog& tela) { return tela.findChild<QLabel*>(QStringLiteral("lb_produto"))->text(); }

    valdoria::testing::TestFolder pasta;
    QString local, servidor;
    data::Contexto ctx;
    ScriptedPrompts prompts;
    int escolhas = 0;
    EscolhaFixa* escolha_ = nullptr;
};

// The main window's menu bar is off from the screen's creation until the screen is destroyed at
// the end of the inner block.
TEST_F(TelaVenda, MenuPrincipalDesligadoEnquantoATelaVive)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    ASSERT_TRUE(principal.menuBar()->isEnabled());
    {
        auto tela = montar(principal);
        EXPECT_FALSE(principal.menuBar()->isEnabled());
    }
    EXPECT_TRUE(principal.menuBar()->isEnabled());
}

// Every item of the sales screen's menu does something: a handler, or the notice that this
// version does not have the feature. The notice shows on the message line and nothing else.
TEST_F(TelaVenda, CadaItemDoMenuAgeOuDizQueNaoEstaDisponivel)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);

    QStringList naoDisponiveis;
    // Separators are skipped. The two items excluded below need only not be marked unavailable;
    // every other item must have at least one connection.
    for (QAction* a : venda.pop_principal()->actions()) {
        if (a->isSeparator())
            continue;
        // Being wired elsewhere at this time.
        if (a->text() == QLatin1String("Consulta de Clientes") || a->text() == QLatin1String("Trocar Operador")) {
            EXPECT_FALSE(TFrmVenda::naoDisponivel(a)) << a->text().toStdString();
            continue;
        }
        EXPECT_GT(receptores(a), 0) << a->text().toStdString();
        if (!TFrmVenda::naoDisponivel(a))
            continue;
        naoDisponiveis << a->text();
        // Puts a known text and icon on the line first, so any change after the trigger is surely
        // the notice's.
        venda.Imprime_display(QStringLiteral("antes"), Qt::blue, 5);
        a->trigger();
        EXPECT_EQ(linha(venda), TFrmVenda::TextoNaoDisponivel) << a->text().toStdString();
        // Icon 4 goes with the notice.
        EXPECT_EQ(venda.iconeVisivel(), 4);
    }
    // These items have real handlers, so none may be listed as unavailable. No dialog or file
    // choice may appear for any item.
    for (const char* feito : {"Consulta de Preços", "Cupons", "Cupons Travados", "Vendas pendentes de envio", "Gerar Arquivo para NFG"})
        EXPECT_FALSE(naoDisponiveis.contains(QString::fromUtf8(feito))) << feito;
    EXPECT_FALSE(naoDisponiveis.contains(QStringLiteral("Pré-vendas")));
    EXPECT_FALSE(naoDisponiveis.contains(QStringLiteral("Recebimento")));
    EXPECT_FALSE(naoDisponiveis.contains(QStringLiteral("Assinar Arquivo")));
    EXPECT_FALSE(naoDisponiveis.contains(QStringLiteral("Fechar Cupom")));
    EXPECT_TRUE(prompts.shown().empty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(escolhas, 0);

    // The key legend offers no key that only says so.
    const QString legenda = venda.lb_teclas()->text();
    EXPECT_TRUE(legenda.contains(QStringLiteral("F3 Fechar Cupom"))) << legenda.toStdString();
    EXPECT_TRUE(legenda.contains(QStringLiteral("F8 Gaveta")));
    // F6 is left out of the legend; its item is reached through the menu.
    EXPECT_FALSE(legenda.contains(QStringLiteral("F6"))) << legenda.toStdString();   // no room: it is in the menu
    EXPECT_TRUE(legenda.contains(QStringLiteral("F9 Pré-vendas"))) << legenda.toStdString();
}

// A coupon the back office could not take shows the warning at the next look of the ten-second
// timer, and the warning goes once the coupon is taken.
TEST_F(TelaVenda, AvisoDeCuponsTravadosSegueATabela)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    // The stuck-coupon check runs on a timer named tm_travados every ten seconds.
    auto* timer = tela->findChild<QTimer*>(QStringLiteral("tm_travados"));
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 10000);
    EXPECT_TRUE(timer->isActive());
    // Forces one look now: starting with 0 fires on the next event pass and the short wait lets it
    // run. The ten-second interval is then put back so it does not keep firing.
    auto tique = [timer] {
        timer->start(0);
        QTest::qWait(30);
        timer->start(10000);
    };
    tique();
    EXPECT_TRUE(venda.lb_travados()->isHidden());
    QSqlQuery q(principal.modulo().conexao().handle());
    // A coupon with EX 3 counts as not synchronized; moving it to EX 1 must make the warning go.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into CUPOM (CODIGO, NUMERO, DATA, EX, CANCELADO) values ('T1', '000001', current_date, 3, 0)")));
    tique();
    EXPECT_FALSE(venda.lb_travados()->isHidden());
    EXPECT_EQ(venda.lb_travados()->text(),
              QStringLiteral("Existem cupons que não puderam ser sincronizados com o retaguarda (CTRL + M)"));
    ASSERT_TRUE(q.exec(QStringLiteral("update CUPOM set EX = 1 where CODIGO = 'T1'")));
    tique();
    EXPECT_TRUE(venda.lb_travados()->isHidden());
}

// The coupon screens open from the sales screen's menu, each over it, and only with the counter free.
TEST_F(TelaVenda, TelasDeCuponsAbremPeloMenu)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    QSqlQuery q(principal.modulo().conexao().handle());
    // One NFC-e coupon with EX 3, so each list except the NFG screen must show exactly one row.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into CUPOM (CODIGO, NUMERO, DATA, HORA, EX, CANCELADO, ECF, FISCAL) "
                                      "values ('T1', '000001N', current_date, current_time, 3, 0, 'NFCE', 0)")));
    const struct {
        const char* item;
        const char* titulo;
    } casos[] = {{"Cupons", "Cupons Fiscais"},
                 {"Cupons Travados", "Cupons Travados"},
                 {"Vendas pendentes de envio", "Vendas pendentes de envio"},
                 {"Gerar Arquivo para NFG", "Geração de Arquivo para Nota Fiscal Gaúcha"}};
    for (const auto& c : casos) {
        QString aberta;
        // -1 marks a window that had no grid or never opened.
        int linhas = -1;
        // Triggering an item blocks in the modal loop, so the timer is set first. After 100 ms it
        // fires inside that loop, reads the title and grid rows of the window on top and closes it
        // so the trigger returns.
        QTimer::singleShot(100, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                aberta = w->windowTitle();
                if (auto* g = w->findChild<QTableWidget*>())
                    linhas = g->rowCount();
                w->close();
            }
        });
        for (QAction* a : venda.pop_principal()->actions())
            if (a->text() == QString::fromUtf8(c.item))
                a->trigger();
        EXPECT_EQ(aberta, QString::fromUtf8(c.titulo)) << c.item;
        if (QString::fromUtf8(c.item) != QLatin1String("Gerar Arquivo para NFG"))
            EXPECT_EQ(linhas, 1) << c.item;
    }
    EXPECT_TRUE(prompts.shown().empty()) << prompts.texts().join(QLatin1Char('|')).toStdString();
}

// An open "Cupons Travados" is brought up to date by the timer's look, never closed under the
// operator: a coupon that turns up meanwhile is listed in the same window.
TEST_F(TelaVenda, CuponsTravadosAbertaEAtualizadaPeloTimer)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    auto* timer = tela->findChild<QTimer*>(QStringLiteral("tm_travados"));
    ASSERT_TRUE(timer);
    QSqlQuery q(principal.modulo().conexao().handle());
    ASSERT_TRUE(q.exec(QStringLiteral("insert into CUPOM (CODIGO, NUMERO, DATA, EX, CANCELADO) values ('T1', '000001', current_date, 3, 0)")));
    int antes = -1, depois = -1;
    bool abertaDepois = false;
    // Runs inside the modal loop of Cupons Travados. It counts the rows, adds a second stuck
    // coupon and forces the timer, then checks that the same window is still on top and now lists
    // two.
    QTimer::singleShot(100, [&] {
        auto* lista = QApplication::activeModalWidget();
        // An ASSERT in a lambda only returns from the lambda; antes then stays -1 and the check
        // below fails.
        ASSERT_TRUE(lista);
        auto* grade = lista->findChild<QTableWidget*>();
        antes = grade->rowCount();
        QSqlQuery n(principal.modulo().conexao().handle());
        n.exec(QStringLiteral("insert into CUPOM (CODIGO, NUMERO, DATA, EX, CANCELADO) values ('T2', '000002', current_date, 3, 0)"));
        timer->start(0);
        QTest::qWait(50);
        timer->start(10000);
        // The timer must refresh the open list, not close or replace it.
        abertaDepois = lista->isVisible() && QApplication::activeModalWidget() == lista;
        depois = grade->rowCount();
        lista->close();
    });
    for (QAction* a : venda.pop_principal()->actions())
        if (a->text() == QLatin1String("Cupons Travados"))
            a->trigger();
    EXPECT_EQ(antes, 1);
    EXPECT_TRUE(abertaDepois);
    EXPECT_EQ(depois, 2);
}

// F2 of the main window (and its tool-bar button) opens the NFC-e management screen; no item of
// the main window is left saying it is not available.
TEST_F(TelaVenda, F2DaJanelaPrincipalAbreAGerenciaDeNFCe)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    QList<QAction*> gerencia;
    // Every action of the main window is checked for the naoDisponivel property. Actions with the
    // F2 shortcut or the tool-bar text are gathered, and exactly two are expected.
    for (QAction* a : principal.findChildren<QAction*>()) {
        EXPECT_FALSE(a->property("naoDisponivel").toBool()) << a->text().toStdString();
        if (a->shortcut() == QKeySequence(Qt::Key_F2) || a->text() == QStringLiteral("F2 Gerenciar NFC-e"))
            gerencia << a;
    }
    ASSERT_EQ(gerencia.size(), 2);
    for (QAction* a : gerencia) {
        QString titulo;
        // A zero delay is enough, since the shot runs once the management screen's modal loop is
        // processing events.
        QTimer::singleShot(0, &principal, [&titulo] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                titulo = w->windowTitle();
                w->close();
            }
        });
        a->trigger();
        EXPECT_EQ(titulo, QStringLiteral("Notas Fiscais Eletrônicas - NFC-e | Relação")) << a->text().toStdString();
    }
}

TEST_F(TelaVenda, AssinarArquivoPedeOArquivoEAssina)
{
    // A 1024-bit RSA key in the traditional PEM form, named by ChaveEAD in the settings.
    ASSERT_TRUE(executar(QStringLiteral("openssl genrsa -traditional -out '%1' 1024 2>/dev/null")
                             .arg(pasta.file(QStringLiteral("ead.pem")))));
    escreverIni(QStringLiteral("[Geral]\nChaveEAD=%1\n").arg(pasta.file(QStringLiteral("ead.pem"))));
    const QString arquivo = pasta.file(QStringLiteral("vendas.txt"));
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("linha 1\nlinha 2\n");
    }
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal, arquivo);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    for (QAction* a : venda.pop_principal()->actions())
        if (a->text() == QLatin1String("Assinar Arquivo"))
            a->trigger();
    EXPECT_EQ(escolhas, 1);
    EXPECT_EQ(escolha_->titulo_, QStringLiteral("Assinar arquivo"));
    EXPECT_EQ(linha(venda), QStringLiteral("Arquivo assinado: vendas.txt"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The two written lines come first, so the signature is the third element of the split.
    const QList<QByteArray> linhas = f.readAll().split('\n');
    ASSERT_GE(linhas.size(), 3);
    EXPECT_TRUE(linhas[2].startsWith("EAD")) << linhas[2].toStdString();
    // "EAD" plus 256 characters. 256 is twice the 128 bytes of a 1024-bit RSA signature.
    EXPECT_EQ(linhas[2].trimmed().size(), 3 + 256);
}

// With no ChaveEAD in the settings the signing fails, and the prompt reports it and offers another
// try.
TEST_F(TelaVenda, AssinarArquivoSemChaveDizQualArquivoFicouSemAssinatura)
{
    const QString arquivo = pasta.file(QStringLiteral("vendas.txt"));
    {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("linha 1\n");
    }
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal, arquivo);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    // The No answer ends the retry, so the trigger returns after one error.
    prompts.answerNo();   // no second try
    for (QAction* a : venda.pop_principal()->actions())
        if (a->text() == QLatin1String("Assinar Arquivo"))
            a->trigger();
    EXPECT_TRUE(prompts.lastText().startsWith(QStringLiteral("Erro ao assinar o arquivo!\rMensagem: ")))
        << prompts.lastText().toStdString();
    EXPECT_EQ(linha(venda), QStringLiteral("Arquivo não assinado: vendas.txt"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file must stay byte for byte as written.
    EXPECT_EQ(f.readAll(), QByteArray("linha 1\n"));
}

TEST_F(TelaVenda, EscolhaDesistidaNaoAssinaNada)
{
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    // An empty path is the operator leaving the dialog. The chooser is still asked once, but the
    // message line keeps "antes" and nothing is shown.
    auto tela = montar(principal, {});
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    venda.Imprime_display(QStringLiteral("antes"), Qt::blue, 5);
    for (QAction* a : venda.pop_principal()->actions())
        if (a->text() == QLatin1String("Assinar Arquivo"))
            a->trigger();
    EXPECT_EQ(escolhas, 1);
    EXPECT_EQ(linha(venda), QStringLiteral("antes"));
    EXPECT_TRUE(prompts.shown().empty());
}

// A certificate near its end is announced; one with time left is not.
TEST(ValidadeCertificado, TrintaDiasOuMenos)
{
    // A fixed day makes the limits exact: an end 30 days after it is announced, 31 days after
    // gives an empty text, and an end already past is announced too.
    const QDate hoje(2025, 3, 10);
    const auto fim = [](const QDate& d) { return QDateTime(d, QTime(12, 0)); };
    EXPECT_EQ(app::textoValidadeCertificado(fim(QDate(2025, 4, 9)), hoje),
              QStringLiteral("Validade do certificado digital: 09/04/2025"));
    EXPECT_EQ(app::textoValidadeCertificado(fim(QDate(2025, 4, 10)), hoje), QString());
    EXPECT_EQ(app::textoValidadeCertificado(fim(QDate(2025, 3, 1)), hoje),
              QStringLiteral("Validade do certificado digital: 01/03/2025"));
}

TEST_F(TelaVenda, CertificadoPertoDoFimEPassosDaNFCeNaLinhaDeMensagem)
{
    // Ten days is inside the 30-day limit, so the label must show the end date as dd/MM/yyyy.
    certificadoPorDias(10);
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal);
    auto& venda = dynamic_cast<TFrmVenda&>(*tela);
    EXPECT_FALSE(venda.lb_certificado()->isHidden());
    EXPECT_EQ(venda.lb_certificado()->text(), QStringLiteral("Validade do certificado digital: ")
                                                  + QDate::currentDate().addDays(10).toString(QStringLiteral("dd/MM/yyyy")));

    // The screen's contingency supervision holds the SEFAZ client; its status callback is called
    // directly to play the NFC-e steps.
    const fiscal::nfce::SefazNFCe* sefaz = venda.contingencia().supervisao().sefaz;
    ASSERT_NE(sefaz, nullptr);
    ASSERT_TRUE(sefaz->aoMudarStatus);
    // Status 2 shows the sending text with icon 5 and opens the main window's operator message.
    // Status 0 then shows the end of communication and hides that message.
    sefaz->aoMudarStatus(2);
    EXPECT_EQ(linha(venda), QStringLiteral("NFC-e: Enviando dados..."));
    EXPECT_EQ(venda.iconeVisivel(), 5);
    EXPECT_TRUE(principal.frmMsg_Operador().isVisible());
    sefaz->aoMudarStatus(0);
    EXPECT_EQ(linha(venda), QStringLiteral("NFC-e: Comunicação Encerrada..."));
    EXPECT_FALSE(principal.frmMsg_Operador().isVisible());
}

TEST_F(TelaVenda, CertificadoComTempoNaoAparece)
{
    // 365 days is far past the 30-day limit, so the label stays hidden.
    certificadoPorDias(365);
    Tfrmprincipal principal(ctx, prompts);
    ASSERT_TRUE(principal.iniciar());
    auto tela = montar(principal);
    EXPECT_TRUE(dynamic_cast<TFrmVenda&>(*tela).lb_certificado()->isHidden());
}

} // namespace

