// Stored passwords: salted hashes, plain rows upgraded on the first good login, new passwords
// set from the admin tool.
#include "auth/senhas.h"
#include "fixture.h"

#include <QProcess>

using namespace valdoria::auth;

namespace {

// Returns INFO2 of the first ADM row matching the raw condition, or an empty string when no row
// matches. A failing query is reported without stopping the test.
QString info2(valdoria::data::Database& db, const QString& where)
{
    QSqlQuery q(db.handle());
    EXPECT_TRUE(q.exec(QStringLiteral("select info2 from adm where ") + where));
    return q.next() ? q.value(0).toString() : QString();
}

} // namespace

TEST(Senhas, HashesAreSaltedAndCheckedExactly)
{
    // Hashing the same password twice must give different results, which shows a salt is used each
    // time.
    const QString a = gerarHashSenha(QStringLiteral("1234"));
    const QString b = gerarHashSenha(QStringLiteral("1234"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_LE(a.size(), 200);
    // conferirSenha accepts a matching hash, flags a matching plain stored password as legacy and
    // refuses everything else. This includes typing the stored hash itself and a damaged hash.
    struct Caso { const char* nome; QString armazenada; QString digitada; ConferenciaSenha esperado; };
    const Caso casos[] = {
        {"hash, right", a, QStringLiteral("1234"), ConferenciaSenha::Aceita},
        {"hash, wrong", a, QStringLiteral("12345"), ConferenciaSenha::Recusada},
        {"hash text typed as password", a, a, ConferenciaSenha::Recusada},
        {"plain, right", QStringLiteral("1234"), QStringLiteral("1234"), ConferenciaSenha::AceitaLegada},
        {"plain, wrong", QStringLiteral("1234"), QStringLiteral("123"), ConferenciaSenha::Recusada},
        {"damaged hash", QStringLiteral("pbkdf2-sha256$x$y"), QStringLiteral("x"), ConferenciaSenha::Recusada},
        {"accents", gerarHashSenha(QStringLiteral("ação")), QStringLiteral("ação"), ConferenciaSenha::Aceita},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(conferirSenha(c.armazenada, c.digitada), c.esperado) << c.nome;
}

TEST_F(AcessoFixture, PlainRowsBecomeHashesOnFirstGoodLogin)
{
    // A refused login leaves the plain stored "1234" as it was. Only an accepted one rewrites it
    // as a hash.
    EXPECT_FALSE(acesso.validarAcesso(QStringLiteral("1"), QStringLiteral("errada")));
    EXPECT_EQ(info2(db, QStringLiteral("codigo = 1")), QStringLiteral("1234"));
    EXPECT_TRUE(acesso.validarAcesso(QStringLiteral("1"), QStringLiteral("1234")));
    EXPECT_TRUE(info2(db, QStringLiteral("codigo = 1")).startsWith(QStringLiteral("pbkdf2-sha256$")));
    // After the upgrade, logins check against the hash, and the marker still writes operator 1.
    EXPECT_TRUE(acesso.validarAcesso(QStringLiteral("1"), QStringLiteral("1234"), MarcadorOperador));
    EXPECT_EQ(ctx.OperadorCodigo, 1);

    // A supervisor row found through CodigoSupervisor is upgraded the same way, here MESTRE_2.
    // MESTRE_6 and an empty password stay refused.
    EXPECT_TRUE(acesso.validarAcesso(CodigoSupervisor, QStringLiteral("8888")));
    EXPECT_TRUE(info2(db, QStringLiteral("info1 = 'MESTRE_2'")).startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_TRUE(acesso.validarAcesso(CodigoSupervisor, QStringLiteral("8888")));
    EXPECT_FALSE(acesso.validarAcesso(CodigoSupervisor, QStringLiteral("6666")));
    EXPECT_FALSE(acesso.validarAcesso(CodigoSupervisor, QString()));
}

TEST_F(AcessoFixture, NewPasswordsFromTheAdminTool)
{
    // definirSenha returns "" on success and error text otherwise: for unknown code 77 and for a
    // code that is not a number.
    EXPECT_EQ(ControleAcesso::definirSenha(db, QStringLiteral("2"), QStringLiteral("nova")), QString());
    EXPECT_FALSE(acesso.validarAcesso(QStringLiteral("2"), QStringLiteral("4321")));
    EXPECT_TRUE(acesso.validarAcesso(QStringLiteral("2"), QStringLiteral("nova")));
    EXPECT_FALSE(ControleAcesso::definirSenha(db, QStringLiteral("77"), QStringLiteral("x")).isEmpty());
    EXPECT_FALSE(ControleAcesso::definirSenha(db, QStringLiteral("1 or 1=1"), QStringLiteral("x")).isEmpty());
    // Closed before the external tool runs and reopened afterwards, so the last checks read what
    // the tool wrote through a new connection.
    db.close();

    QProcess admin;
    auto env = QProcessEnvironment::systemEnvironment();
    // The tool gets the environment of the test plus FIREBIRD set to the firebird folder under
    // VALDORIA_TEMPLATES.
    env.insert(QStringLiteral("FIREBIRD"), qEnvironmentVariable("VALDORIA_TEMPLATES") + QStringLiteral("/firebird"));
    admin.setProcessEnvironment(env);
    admin.start(qEnvironmentVariable("VALDORIA_ADMIN"),
                {QStringLiteral("set-password"), pasta.file(QStringLiteral("local_demo.fdb")), QStringLiteral("MESTRE_1")});
    // The new password goes in on standard input as one line, then the channel is closed.
    admin.write("supervisor-nova\n");
    admin.closeWriteChannel();
    // The tool gets up to 30 seconds; on a non-zero exit its error output is printed.
    ASSERT_TRUE(admin.waitForFinished(30000));
    EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();

    ASSERT_EQ(db.open({pasta.file(QStringLiteral("local_demo.fdb"))}), QString());
    // MESTRE_1's old 9999 must now fail and the password set by the tool must succeed.
    EXPECT_FALSE(acesso.validarAcesso(CodigoSupervisor, QStringLiteral("9999")));
    EXPECT_TRUE(acesso.validarAcesso(CodigoSupervisor, QStringLiteral("supervisor-nova")));
}
