// The CREDIÁRIO dialog on a real checkout database: the customer located by code, name or CPF, the
// plan, and the confirmation's checks in their order (overdue instalments, blocked credit, the
// sum, the supervisor).
#include "support/qstring_gtest.h"
#include "crediario/tfrmvenda_crediario.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace valdoria::crediario {
namespace {

// Builds a Decimal by dereferencing the result of parse, so only well-formed literals may be
// passed.
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// Describes one run of the confirmation: the customer's standing and balances, the scripted
// answers, and the outcome and prompts expected.
struct Caso {
    const char* nome;
    const char* situacao;
    const char *limite, *disponivel;
    bool vencidas;
    std::vector<bool> respostas;   // the operator's Yes/No, in order
    bool supervisorAutoriza;
    const char* editarValor;       // new amount of the last instalment, or nullptr
    int diasVencimento;            // first due date from today (0: today; -1: edited to yesterday)
    bool confirmado;
    int supervisor;                // times the supervisor was asked
    const char* mensagem;          // last text shown, "" for none
};

// Each test gets a fresh copy of the LocalDemo database, scripted prompts and a date for today
// taken once.
class DialogoCrediario : public ::testing::TestWithParam<Caso> {
protected:
    QStringList consultas;   // search texts the lookup was opened with
    // Returns a lookup that records its search text and always reports that no customer was
    // chosen.
    customers::AbrirConsultaCliente semConsulta()
    {
        return [this](const QString& t) {
            consultas << t;
            return std::optional<customers::ClienteLocal>();
        };
    }
    testing::TestFolder pasta;
    data::Database local{QStringLiteral("local")};
    ScriptedPrompts prompts;
    // The dialog's clock service returns this same value, so dates the test builds from it match
    // the dialog's idea of today.
    QDate hoje = QDate::currentDate();

    void SetUp() override
    {
        // The database opens from a new copy of the template in the test folder; open returns an
        // empty string on success.
        ASSERT_EQ(local.open({testing::freshDatabase(testing::Template::LocalDemo, pasta), QStringLiteral("SYSDBA"), {}}), "");
    }
    // Inserts customer 9001 with a name, a CPF and an address. The situation, limit and available
    // balance come from the case, bound in that order.
    void cliente(const Caso& c)
    {
        QSqlQuery q(local.handle());
        q.prepare(QStringLiteral("insert into CLIENTE (CODIGO, NOME, CPF, ENDERECO, CIDADE, UF, CEP, SITUACAO, LIMITE, "
                                 "DISPONIVEL) values (9001, 'ZULEICA TESTE', '123.456.789-09', 'RUA B', 'X', 'RS', "
                                 "'95000-000', ?, ?, ?)"));
        q.addBindValue(QString::fromLatin1(c.situacao));
        q.addBindValue(c.limite);
        q.addBindValue(c.disponivel);
        ASSERT_TRUE(q.exec());
    }
};

TEST_P(DialogoCrediario, Confirmacao)
{
    const Caso& c = GetParam();
    cliente(c);
    // Queues the operator's answers in the order the dialog will ask its questions.
    for (bool r : c.respostas)
        r ? prompts.answerYes() : prompts.answerNo();
    int supervisor = 0, consultas = 0;
    // The services are, in order: the database, the prompts, and an overdue check that also
    // asserts it is asked about customer 9001. Then come a supervisor callback that counts its
    // calls, the fixed clock and a lookup that finds nobody.
    TfrmVenda_Crediario::Servicos s{local, prompts,
                                    [&](const QString& codigo) {
                                        ++consultas;
                                        EXPECT_EQ(codigo, "9001");
                                        return Resultado<bool>::ok(c.vencidas);
                                    },
                                    [&] {
                                        ++supervisor;
                                        return c.supervisorAutoriza;
                                    },
                                    [this] { return hoje; }, semConsulta()};
    // The dialog sells 150.00 to customer 9001; the code is given up front, so the customer needs
    // no search.
    TfrmVenda_Crediario dlg(s, D("150.00"), QStringLiteral("9001"), true, true);
    dlg.ed_parcelas()->setValue(3);
    // A negative day count is clamped to today here; the past date is written into the first row
    // of the grid afterwards instead.
    dlg.ed_vencimento()->setDate(hoje.addDays(std::max(0, c.diasVencimento)));
    // The grid edits come after the count and the date that shape the plan. Column 2 of row 2
    // holds the third instalment's value, and column 1 of row 0 holds the first due date.
    if (c.editarValor)
        dlg.grid()->item(2, 2)->setText(QString::fromLatin1(c.editarValor));
    if (c.diasVencimento < 0)
        dlg.grid()->item(0, 1)->setText(hoje.addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));

    EXPECT_EQ(dlg.confirmar(), c.confirmado);
    EXPECT_EQ(supervisor, c.supervisor);
    const QStringList textos = prompts.texts();
    // Only the last prompt is compared, or the empty string when nothing was shown.
    EXPECT_EQ(textos.isEmpty() ? QString() : textos.last(), QString::fromUtf8(c.mensagem));
    // A result exists exactly when the confirmation succeeded.
    ASSERT_EQ(bool(dlg.resultado()), c.confirmado);
    if (c.confirmado) {
        EXPECT_EQ(dlg.resultado()->cliente.codigo, "9001");
        ASSERT_EQ(dlg.resultado()->parcelas.size(), 3u);
        EXPECT_EQ(somaParcelas(dlg.resultado()->parcelas), D("150.00"));
    }
}

// The credit question, with its lines separated by carriage returns.
const QString Pergunta = QStringLiteral("Este cliente necessita de autorização para efetuar compra no crediário!\r"
                                        "Verifique o limite/situação do cadastro!\rDeseja prosseguir?");

// Worked cases: 150 against an available 100 asks the operator and then the supervisor. In
// "bloqueado, depois das vencidas" the overdue question is answered Yes before the block message,
// which shows that the overdue check runs first and that the supervisor is never reached. An
// edited last instalment of 49.99 makes 50 + 50 + 49.99 = 149.99 and is refused. Test names are
// built from the index because the case names contain spaces and accents.
INSTANTIATE_TEST_SUITE_P(
    Casos, DialogoCrediario,
    ::testing::Values(
        Caso{"sem limite, normal: sem autorização", "1", "0", "0", false, {}, false, nullptr, 30, true, 0, ""},
        Caso{"acima do disponível: pergunta e supervisor", "1", "500", "100", false, {true}, true, nullptr, 30, true, 1,
             "Este cliente necessita de autorização para efetuar compra no crediário!\rVerifique o limite/situação do "
             "cadastro!\rDeseja prosseguir?"},
        Caso{"acima do disponível, supervisor nega", "1", "500", "100", false, {true}, false, nullptr, 30, false, 1,
             "Não autorizado!"},
        Caso{"situação 2: sempre supervisor", "2", "0", "0", false, {}, true, nullptr, 30, true, 1, ""},
        Caso{"bloqueado, depois das vencidas", "3", "0", "0", true, {true}, true, nullptr, 30, false, 0,
             "Cliente com crédito bloqueado! Impossível prosseguir!"},
        Caso{"vencidas e o operador desiste", "1", "0", "0", true, {false}, true, nullptr, 30, false, 0,
             "Esse cliente possui prestações vencidas! Deseja continuar?"},
        Caso{"soma um centavo a menos", "1", "0", "0", false, {}, true, "49.99", 30, false, 0,
             "Atenção! A soma das parcelas deve ser igual ao valor total do crediário!"},
        Caso{"parcela zerada", "1", "0", "0", false, {}, true, "0", 30, false, 0, "Parcela 3 com valor inválido!"},
        Caso{"vencimento antes de hoje", "1", "0", "0", false, {}, true, nullptr, -1, false, 0,
             "Parcela 1 com vencimento anterior a hoje!"}),
    [](const auto& info) { return "caso" + std::to_string(info.index); });

TEST_F(DialogoCrediario, LocalizaPorNomeDepoisCodigoDepoisCpf)
{
    // Inserts customer 9001 in situation 1 with no limit; the other fields of the case are not
    // used here.
    cliente({"", "1", "0", "0", false, {}, false, nullptr, 0, false, 0, ""});
    TfrmVenda_Crediario::Servicos s{local, prompts, [](const QString&) { return Resultado<bool>::ok(false); },
                                    [] { return false; }, [this] { return hoje; }, semConsulta()};
    TfrmVenda_Crediario dlg(s, D("10"), {}, false, false);
    // LocalizarCliente returns how many customers match. The lower-case "zuleica" finds the
    // upper-case name, and "123.456" finds the CPF by its beginning.
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("zuleica")), 1);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("9001")), 1);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("123.456")), 1);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("NINGUEM ASSIM")), 0);
    // Text with quotes and dashes matches no one instead of every row.
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("' or 1=1 --")), 0);
    EXPECT_FALSE(dlg.confirmar()) << "nothing happens before a customer is located";
}


// Every customer inserted by this fixture has number 12 and CENTRO as the bairro. All of them are
// in situation 3, with a limit of 800, 300 used, 500 available and 42.5 overdue, so a confirmation
// always ends in the block message.
class ClienteDoCrediario : public DialogoCrediario {
protected:
    void inserir(int codigo, const char* nome, const char* endereco, const char* cidade, const char* uf, const char* cep,
                 const char* cpf)
    {
        QSqlQuery q(local.handle());
        q.prepare(QStringLiteral("insert into CLIENTE (CODIGO, NOME, ENDERECO, NUMERO, BAIRRO, CIDADE, UF, CEP, CPF, "
                                 "SITUACAO, LIMITE, UTILIZADO, DISPONIVEL, VENCIDO, ATUALIZADO) "
                                 "values (?, ?, ?, '12', 'CENTRO', ?, ?, ?, ?, '3', 800, 300, 500, 42.5, '01/12/2026')"));
        // Placeholder 0 takes the code; 1 to 6 take the texts in column order, from NOME to CPF.
        q.bindValue(0, codigo);
        int i = 0;
        for (const char* v : {nome, endereco, cidade, uf, cep, cpf})
            q.bindValue(++i, QString::fromUtf8(v));
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // These services report no overdue instalments, a supervisor who always authorises, the fixed
    // clock and the given lookup; the vehicle panel stays off unless asked for.
    TfrmVenda_Crediario::Servicos servicos(Prompts& p, customers::AbrirConsultaCliente consulta, bool veiculo = false)
    {
        return {local, p, [](const QString&) { return Resultado<bool>::ok(false); }, [] { return true; },
                [this] { return hoje; }, std::move(consulta), veiculo};
    }
    // Marks the field as modified, as typing would, before asking the dialog to confirm the
    // customer.
    static void digitar(TfrmVenda_Crediario& dlg, const QString& texto)
    {
        dlg.ed_cliente()->setText(texto);
        dlg.ed_cliente()->setModified(true);
        dlg.ConfirmarCliente();
    }
};

// Only the first missing item of the customer is asked about; "No" gives the location up without
// anything more (no lookup, no customer shown).
TEST_F(ClienteDoCrediario, AvisoDoPrimeiroDadoQueFalta)
{
    struct Caso {
        const char *nome, *endereco, *cidade, *uf, *cep, *cpf;
        const char* aviso;   // "" for none
    };
    // Several rows leave more than one item blank, yet only the first in the order name, address,
    // city, UF, CEP, CPF is asked about. The second row lacks both name and address but warns only
    // about the name.
    const Caso casos[] = {
        {"ANA", "RUA A", "CAXIAS", "RS", "95000-000", "111", ""},
        {"", "", "CAXIAS", "RS", "95000-000", "111", "Cliente sem nome cadastrado! Deseja continuar?"},
        {"ANA", "", "", "RS", "95000-000", "111", "Cliente sem endereço cadastrado! Deseja continuar?"},
        {"ANA", "RUA A", "", "RS", "95000-000", "", "Cliente sem cidade cadastrada! Deseja continuar?"},
        {"ANA", "RUA A", "CAXIAS", "", "95000-000", "111", "Cliente sem uf cadastrada! Deseja continuar?"},
        {"ANA", "RUA A", "CAXIAS", "RS", "", "111", "Cliente sem cep cadastrado! Deseja continuar?"},
        {"ANA", "RUA A", "CAXIAS", "RS", "95000-000", "", "Cliente sem CPF cadastrado! Deseja continuar?"},
    };
    // Each run inserts a new customer with the next code from 7001 up, so no dialog sees a row
    // from an earlier run.
    int codigo = 7000;
    for (const Caso& c : casos) {
        for (const bool continua : {true, false}) {
            SCOPED_TRACE(std::string(c.aviso) + (continua ? " sim" : " não"));
            inserir(++codigo, c.nome, c.endereco, c.cidade, c.uf, c.cep, c.cpf);
            ScriptedPrompts prompts;
            continua ? prompts.answerYes() : prompts.answerNo();
            TfrmVenda_Crediario dlg(servicos(prompts, semConsulta()), D("10"), QString::number(codigo), false, false);
            const bool avisou = *c.aviso;
            // The warning appears while the dialog is being built, since it is opened with the
            // customer's code.
            EXPECT_EQ(prompts.texts(), avisou ? QStringList{QString::fromUtf8(c.aviso)} : QStringList{});
            // The customer counts as located when there was nothing to warn about or the operator
            // chose to continue.
            const bool localizado = !avisou || continua;
            EXPECT_EQ(dlg.rotulo(QStringLiteral("codigo"))->text(), localizado ? QString::number(codigo) : QString());
            EXPECT_TRUE(consultas.isEmpty());
            EXPECT_EQ(dlg.confirmar(), false) << "standing 3 refuses, but only a located customer gets that far";
            // The block message is the last prompt exactly when a customer was located.
            EXPECT_EQ(prompts.lastText() == QStringLiteral("Cliente com crédito bloqueado! Impossível prosseguir!"),
                      localizado);
        }
    }
}

TEST_F(ClienteDoCrediario, DadosMostradosComSuasCores)
{
    inserir(7100, "BEATRIZ", "RUA B", "CAXIAS", "RS", "95000-000", "222");
    TfrmVenda_Crediario dlg(servicos(prompts, semConsulta()), D("10"), QStringLiteral("7100"), false, false);
    // Money is shown with a decimal comma and two places. The date keeps its dd/MM/yyyy form.
    const std::pair<const char*, const char*> esperados[] = {
        {"nome", "BEATRIZ"}, {"numero", "12"}, {"bairro", "CENTRO"}, {"SITUACAO", "3"}, {"limite", "800,00"},
        {"utilizado", "300,00"}, {"disponivel", "500,00"}, {"vencido", "42,50"}, {"atualizado", "01/12/2026"}};
    for (const auto& [campo, texto] : esperados)
        EXPECT_EQ(dlg.rotulo(QString::fromLatin1(campo))->text(), QString::fromLatin1(texto)) << campo;
    // Situation 3 and a non-zero overdue amount are shown in red; the available balance is shown
    // in lime.
    EXPECT_TRUE(dlg.rotulo(QStringLiteral("SITUACAO"))->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(dlg.rotulo(QStringLiteral("vencido"))->styleSheet().contains(QStringLiteral("red")));
    EXPECT_TRUE(dlg.rotulo(QStringLiteral("disponivel"))->styleSheet().contains(QStringLiteral("lime")));
}

// Nobody or several customers for the text: the lookup opens with the text upper-cased; the
// customer chosen there is located, a cancelled lookup leaves no customer.
TEST_F(ClienteDoCrediario, VariosOuNenhumAbremAConsulta)
{
    inserir(7201, "CARLOS ALVES", "RUA C", "CAXIAS", "RS", "95000-000", "333");
    inserir(7202, "CARLOS BRAGA", "RUA D", "CAXIAS", "RS", "95000-000", "444");
    struct Caso {
        const char* digitado;
        int escolhido;   // 0: the lookup is cancelled
    };
    // "carlos" matches two customers and "ninguem" matches none, and in both cases the lookup
    // opens. A chosen code of 0 stands for a cancelled lookup.
    for (const Caso& c : {Caso{"carlos", 7202}, Caso{"carlos", 0}, Caso{"ninguem", 7201}}) {
        SCOPED_TRACE(std::string(c.digitado) + " " + std::to_string(c.escolhido));
        QStringList pesquisas;
        ScriptedPrompts prompts;
        TfrmVenda_Crediario dlg(servicos(prompts, [&](const QString& t) {
                                    pesquisas << t;
                                    if (!c.escolhido)
                                        return std::optional<customers::ClienteLocal>();
                                    customers::ClienteLocal cl;
                                    cl.codigo = c.escolhido;
                                    return std::optional(cl);
                                }),
                                D("10"), {}, false, false);
        digitar(dlg, QString::fromLatin1(c.digitado));
        // The lookup is opened once, with the typed text in upper case.
        EXPECT_EQ(pesquisas, QStringList{QString::fromLatin1(c.digitado).toUpper()});
        EXPECT_EQ(dlg.rotulo(QStringLiteral("codigo"))->text(), c.escolhido ? QString::number(c.escolhido) : QString());
        // With no customer located, the limit label reads "R$ 0,00" instead of the 800,00 of a
        // located customer.
        EXPECT_EQ(dlg.rotulo(QStringLiteral("limite"))->text(), c.escolhido ? QStringLiteral("800,00") : QStringLiteral("R$ 0,00"));
        dlg.confirmar();
        // Only a located customer leads to a prompt, here the block message for situation 3.
        EXPECT_EQ(prompts.shown().empty(), !c.escolhido) << "a confirmation without a customer does nothing";
    }
}

TEST_F(ClienteDoCrediario, PainelDoVeiculoConformeORamo)
{
    QSqlQuery q(local.handle());
    // Customer 7300 is in situation 1 with no limit, so the confirmation passes without any
    // question.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into CLIENTE (CODIGO, NOME, ENDERECO, CIDADE, UF, CEP, CPF, SITUACAO, LIMITE, "
                                      "DISPONIVEL) values (7300, 'DIRCEU', 'RUA E', 'CAXIAS', 'RS', '95000-000', '555', '1', 0, 0)")));
    for (const bool veiculo : {true, false}) {
        SCOPED_TRACE(veiculo);
        TfrmVenda_Crediario dlg(servicos(prompts, semConsulta(), veiculo), D("10"), QStringLiteral("7300"), false, false);
        EXPECT_EQ(dlg.pn_veiculo()->isVisibleTo(&dlg), veiculo);
        dlg.ed_placa()->setText(QStringLiteral("iab1c23"));
        dlg.ed_km()->setText(QStringLiteral("120500"));
        dlg.ed_vendedor()->setText(QStringLiteral("3"));
        // Enter walks the fields; on "Confirmar" it confirms.
        std::vector<QWidget*> caminho{dlg.ed_parcelas(), dlg.ed_vencimento()};
        if (veiculo)
            caminho.insert(caminho.end(), {dlg.ed_km(), dlg.ed_placa(), dlg.ed_vendedor()});
        caminho.push_back(dlg.bt_gravar_crediario());
        // Every Enter except the last must move focus to the next widget on the path.
        for (std::size_t k = 0; k + 1 < caminho.size(); ++k) {
            QTest::keyClick(caminho[k], Qt::Key_Return);
            EXPECT_EQ(dlg.focusWidget(), caminho[k + 1]) << k;
        }
        QTest::keyClick(dlg.bt_gravar_crediario(), Qt::Key_Return);
        ASSERT_TRUE(dlg.resultado());
        // The plate comes back in upper case. With the panel off, plate, km and salesperson come
        // back empty even though text was typed into them.
        EXPECT_EQ(dlg.resultado()->placa, veiculo ? QStringLiteral("IAB1C23") : QString());
        EXPECT_EQ(dlg.resultado()->km, veiculo ? QStringLiteral("120500") : QString());
        EXPECT_EQ(dlg.resultado()->vendedor, veiculo ? QStringLiteral("3") : QString());
    }
}

} // namespace
} // namespace valdoria::crediario
