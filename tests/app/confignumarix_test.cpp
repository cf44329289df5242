// "Config - Fintech": the gateway account dialog over a fresh checkout database.
#include "app/tfrmconfignumarix.h"
#include "data/database.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

using namespace valdoria;
namespace vt = valdoria::testing;

// Each test gets its own copy of the demo checkout database, named DATPDV.FDB, in a temporary
// folder. `db` opens it before any dialog is built on it.
class ConfigNumarix : public ::testing::Test {
public:
    void SetUp() override
    {
        data::ConnectionSettings local;
        local.database = vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        // open returns an empty string on success. Any other text is the error, and the test stops
        // there.
        ASSERT_EQ(db.open(local), QString());
    }
    QString linha()
    {
        QSqlQuery q(db.handle());
        // Reads config_numarix as one line joined by pipes: the row count, then the max of each
        // column. With one row these are that row's values; with no rows the count is 0 and the
        // rest are empty. A failed query gives "erro".
        if (!q.exec(QStringLiteral("select count(*), max(codigo), max(username), max(password), max(imprimir_qrcode), "
                                   "max(largura_qrcode), max(financeiro_conta_idpk) from config_numarix"))
            || !q.next())
            return QStringLiteral("erro");
        QStringList v;
        for (int i = 0; i < 7; ++i)
            v << q.value(i).toString().trimmed();
        return v.join(QLatin1Char('|'));
    }
    template <class W>
    W* campo(QWidget& w, const char* nome)
    {
        // findChild looks widgets up by object name and returns null when none matches. The
        // combined ASSERT below catches any null.
        return w.findChild<W*>(QLatin1String(nome));
    }

    vt::TestFolder pasta;
    data::Database db{QStringLiteral("confignumarix")};
    ScriptedPrompts prompts;
};

TEST_F(ConfigNumarix, UmaContaSoGravadaComSenhaOcultaEExcluidaAposPergunta)
{
    app::TfrmConfigNumarix dlg(payments::ContaNumarix(db), prompts);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Config - Fintech"));
    auto* financeiro = campo<QLineEdit>(dlg, "FINANCEIRO_CONTA_IDPK");
    auto* senha = campo<QLineEdit>(dlg, "PASSWORD");
    auto* imprimir = campo<QCheckBox>(dlg, "IMPRIMIR_QRCODE");
    auto* largura = campo<QSpinBox>(dlg, "LARGURA_QRCODE");
    ASSERT_TRUE(financeiro && senha && imprimir && largura);
    EXPECT_FALSE(financeiro->isEnabled()) << "editing only after Incluir or Alterar";
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);

    dlg.incluir();
    EXPECT_EQ(campo<QLineEdit>(dlg, "CODIGO")->text(), QStringLiteral("1"));
    EXPECT_FALSE(campo<QLineEdit>(dlg, "BASE_URL")->text().isEmpty());
    EXPECT_FALSE(imprimir->isChecked());
    EXPECT_TRUE(largura->isHidden());
    financeiro->setText(QStringLiteral("77"));
    campo<QLineEdit>(dlg, "USERNAME")->setText(QStringLiteral("caixa@loja.com.br"));
    // The password holds both quote characters, so the row check proves it is stored unchanged.
    senha->setText(QStringLiteral("a'b\"c"));
    imprimir->setChecked(true);
    EXPECT_FALSE(largura->isHidden());
    largura->setValue(220);
    dlg.gravar();
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Salvo com sucesso!"));
    EXPECT_EQ(linha(), QStringLiteral("1|1|caixa@loja.com.br|a'b\"c|S|220|77"));

    // A second Incluir is refused with a message, and the row count stays 1.
    dlg.incluir();
    EXPECT_EQ(prompts.lastText(), QStringLiteral("É permitido apenas um usuário!"));
    EXPECT_EQ(linha().left(2), QStringLiteral("1|"));

    // Answering No to Excluir's question keeps the row; only the Yes answer deletes it.
    prompts.answerNo();
    dlg.excluir();
    EXPECT_EQ(linha().left(2), QStringLiteral("1|"));
    prompts.answerYes();
    dlg.excluir();
    EXPECT_EQ(linha().left(2), QStringLiteral("0|"));
}

} // namespace
