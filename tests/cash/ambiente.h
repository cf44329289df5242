/*
 * Builds, for each cash test, a checkout with fresh local and back-office databases in a temporary
 * folder, an ini file with the fiscal counters, and a Contexto holding company data and operator
 * 1. The members form a chain in declaration order: numbering, coupon memo, PDF receipt printer,
 * Ecf and finally ServicosCaixa, each built from members declared before it, all sharing the clock
 * agora. SetUp leaves the local day closed, empties the server's cash book and opens the server's
 * register 000001 on hoje. Helpers run single-row queries on either database and read printed
 * receipts back as text lines.
 */
#pragma once

#include "support/qstring_gtest.h"
#include "cash/caixa.h"
#include "data/contexto.h"
#include "data/database.h"
#include "data/procedimentos.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>


namespace valdoria::cash::teste {

using valdoria::testing::TestFolder;

// A checkout with its local database and an embedded copy of the back-office database, the
// operator 1 logged in, receipts printed to PDF files.
class AmbienteCaixa : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The series and both starting counters, with CRLF line ends.
        f.write("[Geral]\r\nSerie=1\r\nNumeroFiscal=120\r\nNumeroNaoFiscal=30\r\n");
        f.close();
        // Each database is a fresh copy of a template under dir; open returns an empty string on
        // success, so anything else stops the test.
        ASSERT_EQ(local.open({valdoria::testing::freshDatabase(valdoria::testing::Template::LocalDemo, dir, "local.fdb"), "SYSDBA", {}}), "");
        ASSERT_EQ(servidor.open({valdoria::testing::freshDatabase(valdoria::testing::Template::ServerDemo, dir, "base.fdb"), "SYSDBA", {}}), "");
        ctx.Empresa.NOME = "Mercearia Boa Vista Ltda";
        ctx.Empresa.FANTASIA = "Mercearia Boa Vista";
        ctx.Empresa.CNPJ = "12345678000190";
        ctx.Empresa.ENDERECO = "Rua das Flores, 10";
        ctx.Empresa.CIDADE = "Curitiba";
        ctx.Empresa.CEP = "80000-000";
        ctx.Empresa.TELEFONE = "(41) 3333-0000";
        ctx.OperadorCodigo = 1;
        ctx.OperadorNome = "Ana Souza";
        ctx.ServidorOnline = true;
        // The local register starts closed with no movement date, the state the opening tests
        // begin from.
        sql("update config set caixa_situacao = 'FECHADO', caixa_data_movto = null where codigo = 0");
        sqlServidor("delete from C000044");
        // Register 000001 is dated hoje with SITUACAO 1; tests that set 2 get a closed-register
        // refusal.
        sqlServidor("update C000045 set DATA = ?, SITUACAO = 1 where CODIGO = '000001'", {hoje});
    }

    // Runs one prepared statement with positional binds and returns only the first row; a failed
    // exec records a non-fatal failure, and both a failure and an empty result give an empty list,
    // so callers indexing [0] rely on a row existing.
    QVariantList linha(data::Database& db, const QString& texto, const QVariantList& p = {})
    {
        QSqlQuery q(db.handle());
        q.prepare(texto);
        for (const QVariant& v : p)
            q.addBindValue(v);
        if (!q.exec()) {
            ADD_FAILURE() << texto.toStdString() << ": " << q.lastError().text().toStdString();
            return {};
        }
        QVariantList r;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i);
        return r;
    }
    QVariantList sql(const QString& texto, const QVariantList& p = {}) { return linha(local, texto, p); }
    QVariantList sqlServidor(const QString& texto, const QVariantList& p = {}) { return linha(servidor, texto, p); }
    Decimal somaSql(const QString& texto, const QVariantList& p)
    {
        const QVariantList r = sql(texto, p);
        // A missing row or a null sum reads as a zero Decimal, so a sum over no rows compares
        // equal to zero.
        return r.isEmpty() || r[0].isNull() ? Decimal() : *Decimal::parse(r[0].toString());
    }

    // The lines of a printed PDF, blanks collapsed.
    static QStringList textoPdf(const QString& arquivo)
    {
        QProcess p;
        // Layout mode keeps columns on one line; simplified() collapses blank runs and empty lines
        // are dropped; on a timeout of 60 s or a non-zero exit a single line "pdftotext falhou"
        // comes back, which no expectation matches.
        p.start("pdftotext", {"-layout", "-enc", "UTF-8", arquivo, "-"});
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {"pdftotext falhou"};
        QStringList linhas;
        for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
            if (const QString s = l.simplified(); !s.isEmpty())
                linhas << s;
        return linhas;
    }

    const QDate hoje = QDate(2026, 3, 10);
    TestFolder dir;
    const QString ini = dir.file("ValdoriaPDV.ini");
    data::Database local{"caixa_local"};
    data::Database servidor{"caixa_servidor"};
    data::Contexto ctx;
    fiscal::NumeracaoFiscal numeracao{ini};
    fiscal::MemoCupom memo;
    // The printer config comes from an immediately invoked lambda that sends receipts to
    // recibo.pdf in dir; tests read the produced files through arquivosPdf().
    fiscal::ImpressoraRecibo impressora{[this] {
        fiscal::ConfiguracaoImpressora c;
        c.impressora = dir.file("recibo.pdf");
        return c;
    }()};
    ScriptedPrompts prompts;
    fiscal::EstadoVendaEcf estado;
    // A member std::function so a test can replace it; ecf and servicos call it through lambdas
    // instead of holding a copy, so a replacement reaches them too.
    std::function<QDateTime()> agora = [this] { return QDateTime(hoje, QTime(15, 20, 30)); };
    fiscal::Ecf ecf{fiscal::ContextoEcf{memo, impressora, numeracao, local, prompts, estado, ctx.Empresa, 1,
                                        "Ana Souza", {}, [this] { return agora(); }, {}}};
    ServicosCaixa servicos{ctx, local, servidor, ecf, impressora, memo, numeracao, prompts, [this] { return agora(); }, {}};
};

} // namespace valdoria::cash::teste
