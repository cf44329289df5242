// The clock dialog with the clock setter injected, and the system setter refused to a user
// without the right to set the clock.
#include "fiscal/datahora/tfrmconfigurandodatahora.h"
#include "platform/prompts.h"
#include "platform/relogiosistema.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace valdoria;
using valdoria::fiscal::TFrmConfigurandoDataHora;

TEST(ConfigurandoDataHora, ConfirmarConfereOsCamposEAjustaOsSegundosEmZero)
{
    struct Caso {
        const char* nome;
        const char* data;
        const char* hora;
        bool sistemaAceita;
        const char* mensagem;
        bool fechou;
        QDateTime ajustada;   // invalid: the setter is not called
    };
    const Caso casos[] = {
        {"sem data", "", "10:30", true, "Informe a Data!", false, {}},
        {"data impossível", "31/02/2026", "10:30", true, "Informe a Data!", false, {}},
        {"sem hora", "14/12/2026", "", true, "Informe a Hora!", false, {}},
        {"hora impossível", "14/12/2026", "25:10", true, "Informe a Hora!", false, {}},
        {"ajustada", "14/12/2026", "09:05", true, "Data e Hora foram ajustadas com sucesso.", true,
         QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0))},
        {"sistema recusa", "01/01/2027", "23:59", false, "Não foi possível ajustar data e hora do Windows.", true,
         QDateTime(QDate(2027, 1, 1), QTime(23, 59, 0))},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ScriptedPrompts prompts;
        std::vector<QDateTime> pedidas;
        TFrmConfigurandoDataHora d(prompts, [&](const QDateTime& h) {
            pedidas.push_back(h);
            return c.sistemaAceita;
        });
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Configure a data e hora do Windows"));
        d.show();
        d.edData()->clear();
        d.edData()->setFocus();
        QTest::keyClicks(d.edData(), QString::fromUtf8(c.data).remove(QLatin1Char('/')));
        d.edHora()->clear();
        QTest::keyClicks(d.edHora(), QString::fromLatin1(c.hora).remove(QLatin1Char(':')));
        d.btnConfirmar()->click();
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown().front().text, QString::fromUtf8(c.mensagem));
        EXPECT_EQ(prompts.shown().front().caption, QStringLiteral("Atenção"));
        EXPECT_EQ(d.isVisible(), !c.fechou);
        if (c.ajustada.isValid()) {
            ASSERT_EQ(pedidas.size(), 1u);
            EXPECT_EQ(pedidas.front(), c.ajustada);
            EXPECT_EQ(pedidas.front().timeSpec(), Qt::LocalTime);
        } else {
            EXPECT_TRUE(pedidas.empty());
        }
    }
}

TEST(ConfigurandoDataHora, EnterPassaDeCampoECancelarNaoAjusta)
{
    ScriptedPrompts prompts;
    int chamadas = 0;
    TFrmConfigurandoDataHora d(prompts, [&](const QDateTime&) { return ++chamadas > 0; });
    d.show();
    QApplication::setActiveWindow(&d);
    d.edData()->setFocus();
    QTest::keyClick(d.edData(), Qt::Key_Return);
    EXPECT_EQ(d.focusWidget(), d.edHora());
    QTest::keyClicks(d.edHora(), QStringLiteral("0807"));
    QTest::keyClick(d.edHora(), Qt::Key_Return);
    EXPECT_EQ(d.focusWidget(), d.btnConfirmar()) << "Enter on the time moves on, it does not confirm";
    EXPECT_EQ(chamadas, 0);
    d.btnCancelar()->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(chamadas, 0);
    EXPECT_TRUE(prompts.shown().empty());
}

#ifdef Q_OS_UNIX
// A user without the right to set the clock: the system refuses (EPERM) and nothing changes.
// Run in a child that gives up root first, so that the machine's clock is never touched.
TEST(RelogioSistema, UsuarioSemPermissaoERecusado)
{
    const pid_t filho = fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        // Still allowed to set the clock (CAP_SYS_TIME kept): not tried at all.
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& linha : status.readAll().split('\n'))
                if (linha.startsWith("CapEff:") && (linha.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << 25)))
                    _exit(4);
        // The time asked is now: even a system that took it would hardly move.
        QString erro;
        const bool ajustou = ajustarHoraLocal(QDateTime::currentDateTime(), &erro);
        _exit(ajustou ? 1 : erro.isEmpty() ? 2 : 0);
    }
    int estado = 0;
    ASSERT_EQ(waitpid(filho, &estado, 0), filho);
    ASSERT_TRUE(WIFEXITED(estado));
    EXPECT_EQ(WEXITSTATUS(estado), 0) << "1: the clock was set; 2: no reason given; 3: could not drop root; 4: the right to set the clock was kept";
}
#endif

} // namespace
