// Customer searches on the demo checkout database, and the consumer and lookup windows driven
// through their widgets.
#include "customers/clientes.h"
#include "customers/tfrmcliente_consulta.h"
#include "customers/tfrmconsumidor.h"
#include "customers/tfrmidentifica.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace valdoria::customers;
namespace vt = valdoria::testing;

// Each test opens its own database file, built by vt::freshDatabase from the LocalDemo template
// inside pasta; open returns an empty string on success.
class Clientes : public ::testing::Test {
protected:
    void SetUp() override
    {
        valdoria::data::ConnectionSettings local;
        local.database = vt::freshDatabase(vt::Template::LocalDemo, pasta);
        ASSERT_EQ(db.open(local), QString());
    }
    // Declared first so it outlives db and clientes, which work on the file inside it; clientes is
    // built from db, so db must stay declared above it.
    vt::TestFolder pasta;
    valdoria::data::Database db{QStringLiteral("clientes_teste")};
    ClientesLocais clientes{db};
    // Shared with every window a test opens; tests set and read SelecaoDiretaCliente here.
    EstadoClientes estado;
    valdoria::ScriptedPrompts prompts;
};

// resultado is compared as given (0 for "xyz", 1 for one match, 2 for "C"); codigo is checked only
// when resultado is 1.
struct CasoLocalizar {
    const char* texto;
    int resultado;
    int codigo;   // when exactly one
};

class Localizar : public Clientes, public ::testing::WithParamInterface<CasoLocalizar> {};

TEST_P(Localizar, NomeDepoisCodigoDepoisCpf)
{
    const auto& c = GetParam();
    const ResultadoLocalizacao r = clientes.LocalizarCliente(QString::fromUtf8(c.texto));
    EXPECT_EQ(r.resultado, c.resultado);
    if (c.resultado == 1) {
        ASSERT_TRUE(r.cliente);
        EXPECT_EQ(r.cliente->codigo, c.codigo);
    }
}

// "maria" finds customer 1 by name, "3" finds customer 3 by code, and the partial document
// "111.444" finds customer 2.
INSTANTIATE_TEST_SUITE_P(Demo, Localizar,
                         ::testing::Values(CasoLocalizar{"maria", 1, 1}, CasoLocalizar{"C", 2, 0},
                                           CasoLocalizar{"3", 1, 3}, CasoLocalizar{"111.444", 1, 2},
                                           CasoLocalizar{"xyz", 0, 0}));

// codigos are expected in the order returned; campo is the text the search field should show
// afterwards.
struct CasoConsulta {
    const char* texto;
    std::vector<int> codigos;
    const char* campo;
};

class Consulta : public Clientes, public ::testing::WithParamInterface<CasoConsulta> {};

TEST_P(Consulta, NomeCodigoECpf)
{
    const auto& c = GetParam();
    const ConsultaClientes r = clientes.consultar(QString::fromUtf8(c.texto));
    std::vector<int> codigos;
    for (const auto& cliente : r.clientes)
        codigos.push_back(cliente.codigo);
    EXPECT_EQ(codigos, c.codigos);
    EXPECT_EQ(r.textoCampo, QString::fromUtf8(c.campo));
}

// Bare digits of CPF or CNPJ length come back masked in textoCampo and find the customer by
// document; "4" finds by code, and other text comes back unchanged.
INSTANTIATE_TEST_SUITE_P(Demo, Consulta,
                         ::testing::Values(CasoConsulta{"silva", {1}, "silva"},
                                           CasoConsulta{"ma", {5, 1}, "ma"},   // ANA LIMA, MARIA DA SILVA: by name
                                           CasoConsulta{"4", {4}, "4"},
                                           CasoConsulta{"52998224725", {1}, "529.982.247-25"},
                                           CasoConsulta{"98765432000198", {3}, "98.765.432/0001-98"},
                                           CasoConsulta{"nada", {}, "nada"}));

// Both settings run on one estado, with a new window each pass. Without direct selection, Return
// on the grid first shows customer 2's information panel, and a second Return sent to the focused
// widget accepts; with it, the first Return accepts.
TEST_F(Clientes, ConsultaMostraOPainelAntesDeEscolherSalvoSelecaoDireta)
{
    for (bool direta : {false, true}) {
        estado.SelecaoDiretaCliente = direta;
        TfrmCliente_consulta janela(clientes, estado, QStringLiteral("JOAO"));
        janela.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        // Processes events until the search for the constructor's text has put its one row in the
        // grid, so Return never hits an empty grid.
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela.grid->rowCount() == 1; }));
        QTest::keyClick(janela.grid, Qt::Key_Return);
        if (!direta) {
            EXPECT_TRUE(janela.pn_informacoes->isVisible());
            EXPECT_EQ(janela.lb_titulo->text(), QStringLiteral("JOAO PEREIRA"));
            EXPECT_EQ(janela.lb_disponivel->text(), QStringLiteral("3.000,00"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        EXPECT_EQ(janela.result(), QDialog::Accepted);
        ASSERT_TRUE(janela.clienteEscolhido());
        EXPECT_EQ(janela.clienteEscolhido()->codigo, 2);
    }
}

// With no starting text the search runs on Return; a miss writes the notice into the title and
// empties the field, and Escape afterwards rejects the dialog.
TEST_F(Clientes, ConsultaSemResultadoAvisaELimpa)
{
    TfrmCliente_consulta janela(clientes, estado);
    janela.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    QTest::keyClicks(janela.ed_pesquisa, QStringLiteral("ninguem"));
    QTest::keyClick(janela.ed_pesquisa, Qt::Key_Return);
    EXPECT_EQ(janela.lb_titulo->text(), QStringLiteral("Nenhum cliente encontrado!"));
    EXPECT_TRUE(janela.ed_pesquisa->text().isEmpty());
    QTest::keyClick(janela.ed_pesquisa, Qt::Key_Escape);
    EXPECT_EQ(janela.result(), QDialog::Rejected);
}

// The preset name proves that showing the window clears id; confirming copies the customer's code,
// name, city and IBGE code into id and stores the typed CPF masked.
TEST_F(Clientes, IdentificaPeloNomeEConfirmaComCpfMascarado)
{
    IdentificacaoConsumidor id;
    id.nome = QStringLiteral("antigo");
    TfrmIdentifica janela(clientes, estado, id, prompts, {});
    janela.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    EXPECT_TRUE(id.nome.isEmpty()) << "cleared when shown";
    QTest::keyClicks(janela.ed_nome, QStringLiteral("ana"));
    QTest::keyClick(janela.ed_nome, Qt::Key_Return);
    EXPECT_TRUE(janela.bt_confirmar->hasFocus());
    janela.ed_cpf->setText(QStringLiteral("71460238001"));
    QTest::keyClick(janela.bt_confirmar, Qt::Key_Return);
    EXPECT_EQ(janela.result(), QDialog::Accepted);
    EXPECT_EQ(id.codigo, QStringLiteral("5"));
    EXPECT_EQ(id.nome, QStringLiteral("ANA LIMA"));
    EXPECT_EQ(id.cpf, QStringLiteral("714.602.380-01"));
    EXPECT_EQ(id.cidade, QStringLiteral("CANOAS"));
    EXPECT_EQ(id.cod_municipio_ibge, QStringLiteral("4304606"));
    EXPECT_TRUE(id.bairro.isEmpty()) << "the district is not stored";
}

// The first nine digits match the valid 123.456.789-09 of documento_test but the check digits are
// 00, so confirming shows the notice, keeps the window open and leaves id.cpf untouched.
TEST_F(Clientes, DocumentoInvalidoNaoConfirma)
{
    IdentificacaoConsumidor id;
    TfrmIdentifica janela(clientes, estado, id, prompts, {});
    janela.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    QTest::keyClicks(janela.ed_cpf, QStringLiteral("123.456.789-00"));   // the field takes digits only
    EXPECT_EQ(janela.ed_cpf->text(), QStringLiteral("12345678900"));
    janela.bt_confirmar->click();
    EXPECT_TRUE(janela.isVisible());
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Documento inválido!"));
    EXPECT_TRUE(id.cpf.isEmpty());
}

// The callback stands in for the lookup window, recording its text and returning customer 4; the
// typed "c" reaches it upper-cased, and the choice fills the name and code fields and switches
// direct selection on.
TEST_F(Clientes, NomeAmbiguoAbreAConsultaEAEscolhaPreenche)
{
    IdentificacaoConsumidor id;
    QString pesquisado;
    AbrirConsultaCliente consulta = [&](const QString& texto) {
        pesquisado = texto;
        return clientes.porCodigo(4);
    };
    TfrmIdentifica janela(clientes, estado, id, prompts, consulta);
    janela.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    QTest::keyClicks(janela.ed_nome, QStringLiteral("c"));
    QTest::keyClick(janela.ed_nome, Qt::Key_Return);
    EXPECT_EQ(pesquisado, QStringLiteral("C"));
    EXPECT_TRUE(estado.SelecaoDiretaCliente);
    EXPECT_EQ(janela.ed_nome->text(), QStringLiteral("CARLOS SOUZA"));
    EXPECT_EQ(janela.lb_codigo->text(), QStringLiteral("4"));
}

TEST_F(Clientes, ConsumidorNoPostoOfereceAPlacaDoCliente)
{
    // The last constructor argument is the vehicle lookup, counted by pesquisas; it runs only for
    // "OFICINA", whose code shows zero-padded to six digits, and fills the plate from that
    // customer's last vehicle.
    for (const auto& [nome, veiculos] : {std::pair{QStringLiteral("OFICINA"), true}, std::pair{QStringLiteral("ANA"), false}}) {
        ConsumidorVenda venda;
        IdentificacaoConsumidor id;
        int pesquisas = 0;
        OpcoesConsumidor opcoes;
        opcoes.ramoAtividade = 4;
        opcoes.operadorNome = QStringLiteral("OPERADOR DEMO");
        TfrmConsumidor janela(clientes, estado, venda, id, prompts, opcoes, {}, [&](const QString& codigo) {
            ++pesquisas;
            return clientes.veiculos(codigo).back().placa;
        });
        janela.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
        QTest::keyClicks(janela.ed_nome, nome);
        QTest::keyClick(janela.ed_nome, Qt::Key_Return);
        EXPECT_EQ(pesquisas, veiculos ? 1 : 0) << nome.toStdString();
        if (veiculos) {
            EXPECT_EQ(janela.lb_codigo->text(), QStringLiteral("000003"));
            EXPECT_EQ(janela.ed_placa->text(), QStringLiteral("IZK4C56"));
            EXPECT_TRUE(janela.ed_km->hasFocus());
            EXPECT_EQ(janela.ed_endereco->text(), QStringLiteral("AVENIDA ASSIS BRASIL - SARANDI"));
        }
        janela.ed_vendedor->setFocus();
        // The seller field starts with opcoes.operadorNome; Return then walks through seller,
        // driver and confirm, and confirming copies the name and seller into venda.
        EXPECT_EQ(janela.ed_vendedor->text(), QStringLiteral("OPERADOR DEMO"));
        QTest::keyClick(janela.ed_vendedor, Qt::Key_Return);
        QTest::keyClick(janela.ed_motorista, Qt::Key_Return);
        QTest::keyClick(janela.bt_confirmar, Qt::Key_Return);
        EXPECT_TRUE(janela.confirmado());
        EXPECT_EQ(venda.nome, id.nome);
        EXPECT_EQ(venda.vendedor, QStringLiteral("OPERADOR DEMO"));
    }
}

// With default options the vehicle panel stays hidden; Escape cancels and clears the code preset
// in venda.
TEST_F(Clientes, ConsumidorCanceladoLimpaOCodigo)
{
    ConsumidorVenda venda;
    venda.codigo = QStringLiteral("000001");
    IdentificacaoConsumidor id;
    TfrmConsumidor janela(clientes, estado, venda, id, prompts, {}, {}, {});
    janela.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    EXPECT_FALSE(janela.pn_veiculo->isVisible());
    QTest::keyClick(janela.ed_nome, Qt::Key_Escape);
    EXPECT_FALSE(janela.confirmado());
    EXPECT_TRUE(venda.codigo.isEmpty());
}

} // namespace
