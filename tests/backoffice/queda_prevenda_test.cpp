// A checkout selling a pre-sale killed (SIGKILL) at the worst moments, then started again:
// between the claim and the coupon the claim is left behind and the restart releases it; after
// the recording, with the server gone, the pre-sale's close waits in the local queue and the
// restart carries it over exactly once.
#include "data/database.h"
#include "platform/inifile.h"
#include "support/testdb.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::backoffice {
namespace {

using testing::sql;

const QString Codigo = QStringLiteral("9900000041");

class QuedaComPreVenda : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        s = testing::testServer();
        if (!s.available())
            GTEST_SKIP() << "sem servidor Firebird de teste";
        ASSERT_EQ(servidor.open({s.connectionText(), QStringLiteral("SYSDBA"), s.password}), "");
        limpar();
        // 3 x FEIJAO (the checkout's product 1002) at 8,49.
        sql(servidor, QStringLiteral("update or insert into C000025 (CODIGO, PRODUTO, UNIDADE, CST, ALIQUOTA) "
                                     "values ('001002', 'FEIJAO PRETO TIPO 1 1KG', 'UN', '020', 7) matching (CODIGO)"));
        sql(servidor, QStringLiteral("insert into C000074 (CODIGO, DATA, CODCLIENTE, CODVENDEDOR, SUBTOTAL, TOTAL, "
                                     "SITUACAO, TIPO) values (?, CURRENT_DATE, '000001', '000001', 25.47, 25.47, 1, 0)"),
            {Codigo});
        sql(servidor, QStringLiteral("insert into C000075 (CODIGO, CODNOTA, NUMERONOTA, CODPRODUTO, QTDE, UNITARIO, TOTAL, "
                                     "DESCONTO, ACRESCIMO, UNIDADE, CODVENDEDOR, DATA, CODGRADE) values "
                                     "(?, ?, ?, '001002', 3, 8.49, 25.47, 0, 0, 'UN', '000001', CURRENT_DATE, '')"),
            {Codigo, Codigo, Codigo});
        banco = testing::freshDatabase(testing::Template::LocalDemo, pasta);
        ini = pasta.file(QStringLiteral("ValdoriaPDV.ini"));
        IniFile f(ini);
        f.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroNaoFiscal"), QStringLiteral("7"));
        f.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QStringLiteral("1"));
        f.save();
    }
    void TearDown() override
    {
        if (servidor.isOpen())
            limpar();
    }
    void limpar()
    {
        sql(servidor, QStringLiteral("delete from PDV_RESERVA where CODIGO starting with '99000'"));
        sql(servidor, QStringLiteral("delete from C000075 where NUMERONOTA starting with '99000'"));
        sql(servidor, QStringLiteral("delete from C000074 where CODIGO starting with '99000'"));
    }
    // One run of the checkout process; its exit status and code.
    std::pair<QProcess::ExitStatus, int> caixa(const QStringList& extras)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VALDORIA_DB_SENHA"), s.password);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VALDORIA_CAIXA_PREVENDA),
                QStringList{QStringLiteral("--banco"), banco, QStringLiteral("--ini"), ini, QStringLiteral("--pasta"),
                            pasta.path(), QStringLiteral("--servidor"), s.connectionText()}
                    + extras);
        p.waitForFinished(120000);
        return {p.exitStatus(), p.exitCode()};
    }
    QVariant local(const QString& texto)
    {
        data::Database db(QStringLiteral("local_queda"));
        data::ConnectionSettings c;
        c.database = banco;
        if (!db.open(c).isEmpty())
            return {};
        return sql(db, texto);
    }
    int situacao() { return sql(servidor, QStringLiteral("select SITUACAO from C000074 where CODIGO = ?"), {Codigo}).toInt(); }
    QString dono()
    {
        return sql(servidor, QStringLiteral("select CAIXA from PDV_RESERVA where TABELA = 'C000074' and CODIGO = ?"), {Codigo})
            .toString()
            .trimmed();
    }

    testing::TestServer s;
    testing::TestFolder pasta;
    QString banco, ini;
    data::Database servidor{QStringLiteral("servidor_queda")};
};

TEST_F(QuedaComPreVenda, EntreAReservaEOCupomAReservaSaiNaPartida)
{
    const auto queda = caixa({QStringLiteral("--reservar"), Codigo});
    EXPECT_EQ(queda.first, QProcess::CrashExit);
    EXPECT_EQ(dono(), "001") << "the claim outlived the checkout";

    const auto partida = caixa({});
    EXPECT_EQ(partida, std::pair(QProcess::NormalExit, 0));
    EXPECT_EQ(dono(), "");
    EXPECT_EQ(situacao(), 1) << "the pre-sale stays open for whoever sells it";
    EXPECT_EQ(local(QStringLiteral("select count(*) from cupom_temp")).toInt(), 0);
}

TEST_P(QuedaComPreVenda, DepoisDaGravacaoSemServidorAPartidaConcluiUmaVez)
{
    const auto queda = caixa({QStringLiteral("--vender"), Codigo, QStringLiteral("--parar"), QString::fromLatin1(GetParam())});
    EXPECT_EQ(queda.first, QProcess::CrashExit);
    // Recorded here, owed to the server: the pre-sale still open there but claimed, so no other
    // checkout sells it meanwhile.
    EXPECT_EQ(local(QStringLiteral("select count(*) from cupom")).toInt(), 1);
    EXPECT_EQ(local(QStringLiteral("select count(*) from pendencia_servidor")).toInt(), 1);
    EXPECT_EQ(situacao(), 1);
    EXPECT_EQ(dono(), "001");

    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE(vez);
        const auto partida = caixa({});
        EXPECT_EQ(partida, std::pair(QProcess::NormalExit, 0));
        EXPECT_EQ(situacao(), 2);
        EXPECT_EQ(dono(), "");
        EXPECT_EQ(local(QStringLiteral("select count(*) from pendencia_servidor")).toInt(), 0);
        EXPECT_EQ(local(QStringLiteral("select count(*) from cupom")).toInt(), 1);
        EXPECT_EQ(local(QStringLiteral("select count(*) from venda_origem_temp")).toInt(), 0);
    }
}

// Right after the commit (the close not yet tried) and after the printing (the close tried and
// refused by the missing server).
INSTANTIATE_TEST_SUITE_P(Passos, QuedaComPreVenda, ::testing::Values("GRAVADO", "IMPRESSO"),
                         [](const auto& i) { return std::string(i.param); });

} // namespace
} // namespace valdoria::backoffice
