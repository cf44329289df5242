// The CREDIÁRIO dialog on a real checkout database: the customer located by code, name or CPF, the
// plan, and the confirmation's checks in their order (overdue instalments, blocked credit, the
// sum, the supervisor).
#include "support/qstring_gtest.h"
#include "crediario/tfrmvenda_crediario.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace valdoria::crediario {
namespace {

Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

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

class DialogoCrediario : public ::testing::TestWithParam<Caso> {
protected:
    testing::TestFolder pasta;
    data::Database local{QStringLiteral("local")};
    ScriptedPrompts prompts;
    QDate hoje = QDate::currentDate();

    void SetUp() override
    {
        ASSERT_EQ(local.open({testing::freshDatabase(testing::Template::LocalDemo, pasta), QStringLiteral("SYSDBA"), {}}), "");
    }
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
    for (bool r : c.respostas)
        r ? prompts.answerYes() : prompts.answerNo();
    int supervisor = 0, consultas = 0;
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
                                    [this] { return hoje; }};
    TfrmVenda_Crediario dlg(s, D("150.00"), QStringLiteral("9001"), true, true);
    dlg.ed_parcelas()->setValue(3);
    dlg.ed_vencimento()->setDate(hoje.addDays(std::max(0, c.diasVencimento)));
    if (c.editarValor)
        dlg.grid()->item(2, 2)->setText(QString::fromLatin1(c.editarValor));
    if (c.diasVencimento < 0)
        dlg.grid()->item(0, 1)->setText(hoje.addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));

    EXPECT_EQ(dlg.confirmar(), c.confirmado);
    EXPECT_EQ(supervisor, c.supervisor);
    const QStringList textos = prompts.texts();
    EXPECT_EQ(textos.isEmpty() ? QString() : textos.last(), QString::fromUtf8(c.mensagem));
    ASSERT_EQ(bool(dlg.resultado()), c.confirmado);
    if (c.confirmado) {
        EXPECT_EQ(dlg.resultado()->cliente.codigo, "9001");
        ASSERT_EQ(dlg.resultado()->parcelas.size(), 3u);
        EXPECT_EQ(somaParcelas(dlg.resultado()->parcelas), D("150.00"));
    }
}

const QString Pergunta = QStringLiteral("Este cliente necessita de autorização para efetuar compra no crediário!\r"
                                        "Verifique o limite/situação do cadastro!\rDeseja prosseguir?");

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
    cliente({"", "1", "0", "0", false, {}, false, nullptr, 0, false, 0, ""});
    TfrmVenda_Crediario::Servicos s{local, prompts, [](const QString&) { return Resultado<bool>::ok(false); },
                                    [] { return false; }, [this] { return hoje; }};
    TfrmVenda_Crediario dlg(s, D("10"), {}, false, false);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("zuleica")), 1);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("9001")), 1);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("123.456")), 1);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("NINGUEM ASSIM")), 0);
    EXPECT_EQ(dlg.LocalizarCliente(QStringLiteral("' or 1=1 --")), 0);
    EXPECT_FALSE(dlg.confirmar()) << "nothing happens before a customer is located";
}

} // namespace
} // namespace valdoria::crediario
