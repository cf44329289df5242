// The sales screen as the program builds it (criarTelaVenda over the main window), on the demo
// database: the consumer window of the coupon opening with the customer's price, the customer
// lookup of F7, the change of operator of Ctrl+O, and the customer code recorded with the sale.
#include "app/telavenda.h"
#include "app/tfrmprincipal.h"
#include "auth/tfrmsenha.h"
#include "counter/finalizacao/dialogos.h"
#include "counter/finalizacao/pnfechamento.h"
#include "counter/tfrmvenda.h"
#include "customers/tfrmcliente_consulta.h"
#include "customers/tfrmconsumidor.h"
#include "customers/tfrmidentifica.h"
#include "lookups/catalogo.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace {

using namespace valdoria;
using valdoria::app::Tfrmprincipal;

Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// The text of every receipt printed into the folder.
QString textoPdfs(const QString& pasta)
{
    QString texto;
    for (const QFileInfo& f : QDir(pasta).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), f.filePath(), QStringLiteral("-")});
        p.waitForFinished(30000);
        texto += QString::fromUtf8(p.readAllStandardOutput());
    }
    return texto;
}

// Answers the modal windows as they come up, each step once, in order. A step takes the window
// on top and says whether it was the one it waits for.
class Roteiro {
public:
    using Passo = std::function<bool(QWidget*)>;

    explicit Roteiro(std::deque<Passo> passos) : passos_(std::move(passos))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* janela = QApplication::activeModalWidget();
            if (!passos_.empty() && janela && passos_.front()(janela))
                passos_.pop_front();
        });
        timer_.start();
    }

    bool cumprido() const { return passos_.empty(); }

private:
    std::deque<Passo> passos_;
    QTimer timer_;
};

template <typename Janela>
Roteiro::Passo na(std::function<void(Janela&)> fazer)
{
    return [fazer](QWidget* w) {
        auto* janela = qobject_cast<Janela*>(w);
        if (!janela)
            return false;
        fazer(*janela);
        return true;
    };
}

class TelaVendaReal : public ::testing::Test {
protected:
    void SetUp() override
    {
        local = valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        ctx.PastaSistema = pasta.path();
        QFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Banco]\nlocal=%1\nhost=127.0.0.1/1\n[Geral]\nImpressora=%2\n")
                      .arg(local, pasta.file(QStringLiteral("recibo.pdf")))
                      .toUtf8());
        ini.close();
        // The day is open for today: the screen sells at once.
        executar(QStringLiteral("update config set caixa_situacao = 'ABERTO', caixa_data_movto = current_date"));
    }

    void TearDown() override
    {
        tela.reset();
        principal.reset();
    }

    void executar(const QString& sql)
    {
        data::Database db(QStringLiteral("preparo"));
        data::ConnectionSettings s;
        s.database = local;
        ASSERT_EQ(db.open(s), QString());
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // The main window started and operator 1 logged in, then the sales screen on display.
    void abrir()
    {
        principal = std::make_unique<Tfrmprincipal>(ctx, prompts);
        ASSERT_TRUE(principal->iniciar()) << prompts.texts().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(principal->acesso().validarAcesso(QStringLiteral("1"), QStringLiteral("1234"), auth::MarcadorOperador));
        ctx.LoginAceito = ctx.CaixaAberto = ctx.VendasHabilitadas = true;
        tela = app::criarTelaVenda(*principal);
        venda = dynamic_cast<counter::TFrmVenda*>(tela.get());
        ASSERT_NE(venda, nullptr);
        tela->show();
        QApplication::processEvents();
        painel = tela->findChild<counter::PnFechamento*>();
        ASSERT_NE(painel, nullptr);
    }

    QAction* acao(const QString& texto)
    {
        for (QAction* a : venda->pop_principal()->actions())
            if (a->text() == texto)
                return a;
        ADD_FAILURE() << "no action " << texto.toStdString();
        return nullptr;
    }

    void digitar(const QString& texto)
    {
        QTest::keyClicks(venda->ed_produto(), texto);
        QTest::keyClick(venda->ed_produto(), Qt::Key_Return);
    }

    // F3, cash for the amount due, Confirmar; the consumer dialog as it comes pre-filled, then
    // the receipt only. The code of the recorded coupon.
    QString pagarEmDinheiro()
    {
        acao(QStringLiteral("Fechar Cupom"))->trigger();
        if (!painel->isVisible()) {
            ADD_FAILURE() << "the closing panel did not open";
            return {};
        }
        QTest::keyClick(painel->ED_DESC_ACRE(), Qt::Key_Return);
        QTest::keyClick(painel->cb_forma(1), Qt::Key_Return);
        painel->ed_forma(1)->setText(painel->ed_total_pagar()->text());
        QTest::keyClick(painel->ed_forma(1), Qt::Key_Return);
        Roteiro fim({na<customers::TfrmConsumidor>([](auto& c) { c.bt_confirmar->click(); }),
                     na<counter::TfrmFinalizaVenda>([](auto& f) { QTest::keyClick(&f, Qt::Key_F2); })});
        QTest::keyClick(painel->bt_confirmar_fechamento(), Qt::Key_Return);
        EXPECT_TRUE(fim.cumprido());
        EXPECT_FALSE(venda->sessao().estado().CupomAberto) << prompts.texts().join(QLatin1Char('|')).toStdString();
        return painel->finalizacao().ultimoCodigoCupom();
    }

    QVariant valor(const QString& sql, const QString& codigo)
    {
        QSqlQuery q(principal->modulo().conexao().handle());
        q.prepare(sql);
        q.addBindValue(codigo);
        if (!q.exec() || !q.next())
            return QStringLiteral("<sem linha>");
        return q.value(0);
    }

    valdoria::testing::TestFolder pasta;
    QString local;
    data::Contexto ctx;
    ScriptedPrompts prompts;
    std::unique_ptr<Tfrmprincipal> principal;
    std::unique_ptr<QDialog> tela;
    counter::TFrmVenda* venda = nullptr;
    counter::PnFechamento* painel = nullptr;
};

// The consumer asked when the coupon opens: a customer with a price table gets its price, and
// the sale carries the customer's code in CUPOM and CUPOM_CONSUMIDOR. A coupon whose window was
// left with "Ignorar" has no customer: both columns are NULL, not a customer 0.
TEST_F(TelaVendaReal, ConsumidorNaAberturaDaPrecoDoClienteEFicaNaVenda)
{
    executar(QStringLiteral("update config_pdv set informar_consumidor_inicio = 1"));
    abrir();

    Roteiro joao({na<customers::TfrmIdentifica>([](auto& j) {
        QTest::keyClicks(j.ed_nome, QStringLiteral("JOAO"));
        QTest::keyClick(j.ed_nome, Qt::Key_Return);   // one customer: filled, on to "Confirmar"
        QTest::keyClick(j.bt_confirmar, Qt::Key_Return);
    })});
    digitar(QStringLiteral("7899912000016"));   // ARROZ 27,90; 25,90 on JOAO's table
    ASSERT_TRUE(joao.cumprido());
    EXPECT_EQ(venda->sessao().estado().Consumidor.codigo, "2");
    EXPECT_EQ(venda->sessao().estado().Consumidor.cpf, "111.444.777-35");
    EXPECT_EQ(venda->sessao().estado().TotalCupom, D("25.90"));
    EXPECT_EQ(venda->entrada().textoPrecoCliente(), "Preço = Tabela: 000001");
    const QString comCliente = pagarEmDinheiro();
    EXPECT_EQ(valor(QStringLiteral("select cod_cliente from cupom where codigo = ?"), comCliente).toInt(), 2);
    EXPECT_EQ(valor(QStringLiteral("select cod_cliente from cupom_consumidor where codigo = ?"), comCliente).toInt(), 2);
    EXPECT_EQ(lookups::decimalDe(valor(QStringLiteral("select valor_unitario from cupom_item where cod_cupom = ?"), comCliente)),
              D("25.90"));

    Roteiro ninguem({na<customers::TfrmIdentifica>([](auto& j) { j.bt_ignorar->click(); })});
    digitar(QStringLiteral("7899912000016"));
    ASSERT_TRUE(ninguem.cumprido());
    EXPECT_TRUE(venda->sessao().estado().Consumidor.vazia());
    EXPECT_EQ(venda->sessao().estado().TotalCupom, D("27.90"));
    const QString semCliente = pagarEmDinheiro();
    ASSERT_NE(semCliente, comCliente);
    for (const char* tabela : {"cupom", "cupom_consumidor"}) {
        const QVariant v = valor(QStringLiteral("select cod_cliente from %1 where codigo = ?").arg(QLatin1String(tabela)),
                                 semCliente);
        EXPECT_TRUE(v.isNull()) << tabela << ": " << v.toString().toStdString();
    }
}

// Without the setting the window is not shown and the sale has no customer.
TEST_F(TelaVendaReal, SemAConfiguracaoNaoPerguntaOConsumidor)
{
    abrir();
    Roteiro nada({na<customers::TfrmIdentifica>([](auto& j) { j.bt_ignorar->click(); })});
    digitar(QStringLiteral("7899912000016"));
    QApplication::processEvents();
    EXPECT_FALSE(nada.cumprido());
    EXPECT_TRUE(venda->sessao().estado().CupomAberto);
    EXPECT_EQ(venda->sessao().estado().TotalCupom, D("27.90"));
}

// F7 opens the customer lookup with the customers' credit situation; the message line says so
// while it is open and comes back afterwards.
TEST_F(TelaVendaReal, F7ConsultaDeClientes)
{
    abrir();
    QString linhaDurante;
    QString disponivel;
    Roteiro consulta({na<customers::TfrmCliente_consulta>([&](auto& c) {
        linhaDurante = venda->lb_produto()->text();
        QTest::keyClicks(c.ed_pesquisa, QStringLiteral("maria"));
        QTest::keyClick(c.ed_pesquisa, Qt::Key_Return);
        EXPECT_EQ(c.grid->rowCount(), 1);
        QTest::keyClick(c.grid, Qt::Key_Return);   // the credit panel, not a choice
        EXPECT_TRUE(c.pn_informacoes->isVisible());
        disponivel = c.lb_disponivel->text();
        c.reject();
    })});
    QTest::keyClick(venda->ed_produto(), Qt::Key_F7);
    EXPECT_TRUE(consulta.cumprido());
    EXPECT_EQ(linhaDurante, "Consulta Cliente");
    EXPECT_EQ(disponivel, "1.200,00");
    EXPECT_EQ(venda->lb_produto()->text(), "C A I X A    L I V R E");
}

// Ctrl+O: a new login. The next sale is recorded under the new operator and the screen shows
// it; leaving the login keeps the operator there was.
TEST_F(TelaVendaReal, TrocaDeOperadorValeParaAsVendasSeguintes)
{
    abrir();
    EXPECT_EQ(venda->lb_operador()->text(), "Operador: 1 - OPERADOR DEMO");

    Roteiro desiste({na<auth::Tfrmsenha>([](auto& s) { QTest::keyClick(s.ed_codigo, Qt::Key_Escape); })});
    QTest::keyClick(venda->ed_produto(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(desiste.cumprido());
    EXPECT_EQ(ctx.OperadorCodigo, 1);
    EXPECT_EQ(venda->lb_operador()->text(), "Operador: 1 - OPERADOR DEMO");
    EXPECT_TRUE(prompts.texts().isEmpty()) << prompts.texts().join(QLatin1Char('|')).toStdString();

    Roteiro troca({na<auth::Tfrmsenha>([](auto& s) {
        QTest::keyClicks(s.ed_codigo, QStringLiteral("2"));
        QTest::keyClick(s.ed_codigo, Qt::Key_Return);
        QTest::keyClicks(s.ed_senha, QStringLiteral("4321"));
        QTest::keyClick(s.ed_senha, Qt::Key_Return);
    })});
    // Offscreen there is no window manager to hand the screen its keys back after the login.
    tela->activateWindow();
    QApplication::processEvents();
    QTest::keyClick(venda->ed_produto(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(troca.cumprido());
    EXPECT_EQ(prompts.lastText(), "Troca efetuada com sucesso!");
    EXPECT_EQ(ctx.OperadorCodigo, 2);
    EXPECT_EQ(ctx.OperadorNome, "CAIXA TARDE");
    EXPECT_EQ(venda->lb_operador()->text(), "Operador: 2 - CAIXA TARDE");

    digitar(QStringLiteral("7899912000016"));
    const QString codigo = pagarEmDinheiro();
    EXPECT_EQ(valor(QStringLiteral("select cod_caixa from cupom where codigo = ?"), codigo).toInt(), 2);
    // The receipt names the operator at the counter.
    const QString recibo = textoPdfs(pasta.path());
    EXPECT_TRUE(recibo.contains(QStringLiteral("Caixa.....: 02 CAIXA TARDE"))) << recibo.toStdString();
}

} // namespace
