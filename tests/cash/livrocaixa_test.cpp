// Cash-book entries reach the back-office server exactly once: queued with the local record,
// sent with a key drawn atomically, found again after an unanswered insert, redrawn when another
// writer holds the key, kept while the server is away and sent when it is back.
#include "ambiente.h"

#include "cash/livrocaixa.h"

namespace valdoria::cash::teste {
namespace {

Decimal dec(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

class LivroCaixa : public AmbienteCaixa {
protected:
    LancamentoCaixa sangria(const char* valor)
    {
        LancamentoCaixa l;
        l.codCaixa = l.codOperador = QStringLiteral("000001");
        l.data = hoje;
        l.saida = l.valor = dec(valor);
        l.codConta = QStringLiteral("299999");
        l.movimento = 2;
        l.historico = QStringLiteral("Malote");
        return l;
    }
    int naFila() { return sql("select count(*) from LIVRO_CAIXA_PENDENTE")[0].toInt(); }
    int noServidor() { return sqlServidor("select count(*) from C000044")[0].toInt(); }
};

TEST_F(LivroCaixa, ServidorQueCaiDepoisDaImpressaoRecebeOLancamentoQuandoVolta)
{
    // The register is checked open and the voucher printed, then the server refuses the row.
    sqlServidor("create exception E_FORA_DO_AR 'fora do ar'");
    sqlServidor("create trigger T_FORA_DO_AR for C000044 before insert as begin exception E_FORA_DO_AR; end");
    ASSERT_EQ(MovimentoCaixa(servicos).confirmar(Movimento::Sangria, dec("10"), "Malote"), ResultadoMovimento::Registrado);
    EXPECT_TRUE(prompts.lastText().startsWith("O lançamento foi registrado neste caixa, mas o servidor não o recebeu agora"))
        << prompts.lastText().toStdString();
    EXPECT_EQ(sql("select count(*) from nao_fiscal")[0].toInt(), 1);
    EXPECT_EQ(naFila(), 1);

    sqlServidor("drop trigger T_FORA_DO_AR");
    const EnvioLivroCaixa r = LivroCaixaServidor(local, servidor).enviarPendentes();
    EXPECT_EQ(r.enviados, 1);
    EXPECT_TRUE(r.erro.isEmpty()) << r.erro.toStdString();
    EXPECT_EQ(naFila(), 0);
    EXPECT_EQ(noServidor(), 1);
    EXPECT_EQ(sqlServidor("select historico, valor from C000044")[0].toString(), "Malote");
}

TEST_F(LivroCaixa, RespostaPerdidaNaoGravaDuasVezes)
{
    LivroCaixaServidor livro(local, servidor);
    ASSERT_EQ(livro.guardar(sangria("12.5")), "");
    ASSERT_EQ(livro.enviarPendentes().enviados, 1);
    // The same entry queued again with the key it got: as after a crash between the server's
    // commit and the removal from the queue.
    const QString chave = sqlServidor("select codigo from C000044")[0].toString();
    ASSERT_EQ(livro.guardar(sangria("12.5")), "");
    sql("update LIVRO_CAIXA_PENDENTE set CHAVE = ?", {chave});
    const EnvioLivroCaixa r = livro.enviarPendentes();
    EXPECT_EQ(r.enviados, 1);
    EXPECT_EQ(naFila(), 0);
    EXPECT_EQ(noServidor(), 1);
}

TEST_F(LivroCaixa, ChaveTomadaPorOutroEscritorGanhaOutra)
{
    // Another writer used keys 1 and 2 without moving the counter.
    sqlServidor("update or insert into C000000 (CODIGO, SEQUENCIA) values ('000044', 0) matching (CODIGO)");
    for (const char* k : {"000001", "000002"})
        sqlServidor("insert into C000044 (CODIGO, CODCAIXA, VALOR, MOVIMENTO, HISTORICO) values (?, '000009', 1, 1, 'outro')", {k});
    sqlServidor("update C000000 set SEQUENCIA = 0 where CODIGO = '000044'");
    LivroCaixaServidor livro(local, servidor);
    ASSERT_EQ(livro.guardar(sangria("7")), "");
    const EnvioLivroCaixa r = livro.enviarPendentes();
    EXPECT_EQ(r.enviados, 1) << r.erro.toStdString();
    EXPECT_EQ(sqlServidor("select codigo from C000044 where codcaixa = '000001'")[0].toString(), "000003");
    EXPECT_EQ(sqlServidor("select count(*) from C000044 where historico = 'outro'")[0].toInt(), 2);
}

} // namespace
} // namespace valdoria::cash::teste
