/*
 * Builds a checkout ready to sell on for counter tests: a fresh local demo database in a temp
 * folder, an ini whose non-fiscal number is 41, a data module connected to that database with
 * default tax rates, a company and operator context, and an Ecf over all of them. servicos() and
 * ganchos() hand these to a SessaoVenda or TFrmVenda. valor and executar run SQL on the same
 * connection, so tests can read what the session wrote. Members are declared in the order their
 * initialisers need: folder, database, ini, then the objects built from them.
 */
#pragma once

// A checkout to sell on: the demo database, the data module, the fiscal layer and scripted
// prompts, with the sale session built on top.
#include "support/qstring_gtest.h"
#include "counter/sessaovenda.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <memory>
#include <ostream>


namespace valdoria::testing {

// The consumer window of the coupon opening, answered from the test: how often it was shown and
// the consumer it hands back (nobody unless set).
struct IdentificacaoRoteirizada final : counter::JanelaIdentificacaoConsumidor {
    // The consumer handed back on each call; default-constructed unless a test sets it.
    counter::IdentificacaoConsumidor resposta;
    int vezes = 0;
    void identificarConsumidor(counter::IdentificacaoConsumidor& consumidor) override
    {
        ++vezes;
        consumidor = resposta;
    }
};

// Member order matters: banco and the log path need pasta; ini and numeracao need arquivoIni;
// tentativasSupervisor needs relogio. ecf is built in the constructor because it needs modulo's
// connection.
struct AmbienteVenda {
    TestFolder pasta;
    QString banco = freshDatabase(Template::LocalDemo, pasta);
    QString arquivoIni = pasta.file(QStringLiteral("ValdoriaPDV.ini"));
    IniFile ini{arquivoIni};
    data::Contexto ctx;
    std::unique_ptr<data::TfrmModulo> modulo;
    ScriptedPrompts prompts;
    fiscal::MemoCupom memo;
    fiscal::ImpressoraRecibo impressora{fiscal::ConfiguracaoImpressora{}};
    fiscal::NumeracaoFiscal numeracao{arquivoIni};
    fiscal::EstadoVendaEcf estadoEcf;
    IdentificacaoRoteirizada identificacao;
    std::unique_ptr<fiscal::Ecf> ecf;
    auth::RelogioSistema relogio;
    auth::TentativasSenha tentativasSupervisor{auth::JanelaSenha::Supervisor, relogio,
                                               pasta.file(QStringLiteral("valdoria-pdv.log"))};
    // A fixed clock at 10:30 today, returned by the hooks' agora. The dates of the rows tests
    // insert come from it.
    QDateTime agora = QDateTime(QDate::currentDate(), QTime(10, 30, 0));
    int supervisorPerguntas = 0;
    bool supervisorAutoriza = false;

    AmbienteVenda()
    {
        // Saved before the module is built on the ini, so the fiscal layer finds 41 as the next
        // non-fiscal number.
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroNaoFiscal"), QStringLiteral("41"));
        ini.save();
        modulo = std::make_unique<data::TfrmModulo>(ini);
        data::ConnectionSettings c;
        c.database = banco;
        modulo->conexao().open(c);
        modulo->tbAliquota().preencherPadrao();
        ctx.Empresa.CNPJ = QStringLiteral("12345678000195");
        ctx.Empresa.FANTASIA = QStringLiteral("MERCADO VALDORIA");
        ctx.OperadorCodigo = 1;
        ctx.OperadorNome = QStringLiteral("OPERADOR DEMO");
        ctx.ConfigPDV.PERMITIR_PROD_SEM_ESTOQUE = true;
        ctx.ConfigPDV.PESQUISAR_PROD_PESAVEIS = true;
        ctx.ConfigPDV.PRECO_PROMOCIONAL = true;
        // The slot after the operator name is left empty here. FechadoTeste builds its own Ecf
        // with a function in that slot to answer the NFC-e cancellation.
        ecf = std::make_unique<fiscal::Ecf>(fiscal::ContextoEcf{memo, impressora, numeracao, modulo->conexao(), prompts,
                                                                estadoEcf, ctx.Empresa, ctx.OperadorCodigo,
                                                                ctx.OperadorNome, {}, [] { return QDateTime::currentDateTime(); },
                                                                {}});
    }

    // The Ecf and module are passed by reference at call time, so a replaced ecf reaches only
    // sessions built afterwards.
    counter::ServicosVenda servicos(int tamanhoCodigo = 4)
    {
        return counter::ServicosVenda{ctx, *modulo, prompts, *ecf, estadoEcf, numeracao, tentativasSupervisor, identificacao,
                                      tamanhoCodigo, 0};
    }

    // The clock returns the fixed agora. Each supervisor request is counted and answered with
    // supervisorAutoriza, which is false unless a test sets it.
    counter::GanchosVenda ganchos()
    {
        counter::GanchosVenda g;
        g.agora = [this] { return agora; };
        g.supervisorAutorizou = [this] {
            ++supervisorPerguntas;
            return supervisorAutoriza;
        };
        return g;
    }

    // One value of the local database.
    QVariant valor(const QString& sql, const QVariantList& parametros = {})
    {
        QSqlQuery q(modulo->conexao().handle());
        q.prepare(sql);
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        // Invalid both when the statement fails and when it returns no row.
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }

    // Reports only whether the statement ran; no rows are read.
    bool executar(const QString& sql, const QVariantList& parametros = {})
    {
        QSqlQuery q(modulo->conexao().handle());
        q.prepare(sql);
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        return q.exec();
    }
};

} // namespace valdoria::testing
