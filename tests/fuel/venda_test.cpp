// A pending fuelling sold on a coupon: it leaves the pending ones in the coupon's own recording,
// not before and not for a cancelled item; the purge closes it without posting its volume again.
#include "../counter/ambiente.h"

#include "counter/cancelamento.h"
#include "counter/finalizacao/finalizacao.h"
#include "fuel/abastecimentos.h"
#include "fuel/vendaabastecimento.h"
#include "data/consulta.h"

#include <gtest/gtest.h>

namespace valdoria::fuel {
namespace {

using counter::ResultadoFinalizacao;
using valdoria::testing::AmbienteVenda;
using data::decimalDe;

// Parses a decimal literal without checking it; meant only for valid literals.
Decimal D(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// A closing paid entirely in one cash line equal to the total, so nothing is left to pay.
counter::FechamentoVenda emDinheiro(Decimal total)
{
    counter::FechamentoVenda f;
    f.totalPagar = total;
    f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, total};
    f.totalizador = total;
    f.valores.FormaPagamento1 = f.linhas[0].forma;
    return f;
}

class VendaDeAbastecimento : public ::testing::Test {
protected:
    AmbienteVenda amb;
    std::unique_ptr<counter::SessaoVenda> sessao;
    std::unique_ptr<counter::FinalizacaoVenda> finalizacao;
    std::unique_ptr<Abastecimentos> abastecimentos;

    // DINHEIRO is registered as a cash form so that emDinheiro's line is accepted.
    void SetUp() override
    {
        amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
        amb.ctx.SerieECF = QStringLiteral("001");
        amb.ctx.ConfigPDV.RAMO_ATIVIDADE = 4;
        abastecimentos = std::make_unique<Abastecimentos>(amb.modulo->conexao());
        iniciar();
    }
    // Recreates the session and finalization as a restarted checkout would. The finalization is
    // reset first because it holds a reference to the session that the next line replaces. A
    // coupon left open is then rebuilt from the stored state.
    void iniciar()
    {
        finalizacao.reset();
        sessao = std::make_unique<counter::SessaoVenda>(amb.servicos(), amb.ganchos());
        finalizacao = std::make_unique<counter::FinalizacaoVenda>(
            counter::ServicosFinalizacao{*sessao, amb.memo, amb.impressora, {}, {}, false, {}, {}, {}},
            counter::DialogosFinalizacao{});
        if (const auto p = sessao->cupomPendente())
            sessao->reconstruir(*p);
    }
    // A fuelling of gasoline (product 6001) on nozzle 01 as the controller hands it over.
    int abastecer(const char* volume, const char* encerrante, const char* numero)
    {
        AbastecimentoLido a;
        a.volume = D(volume);
        a.unitario = D("6.19");
        a.total = (a.volume * a.unitario).roundHalfUp(3);
        a.bico = QStringLiteral("01");
        a.data = QDate::currentDate();
        a.hora = QTime(10, 0);
        a.numero = QString::fromLatin1(numero);
        a.encerrante = D(encerrante);
        const ResultadoCaptura r = abastecimentos->capturar(a);
        EXPECT_EQ(r.situacao, Captura::Gravado) << r.erro.toStdString();
        return r.codigo;
    }
    int situacao(int codigo)
    {
        return amb.valor("select situacao from posto_abastecimento where codigo = ?", {codigo}).toInt();
    }
    // The volume posted today for nozzle 1, which capturing a fuelling adds to.
    Decimal volumeDoDia()
    {
        return decimalDe(amb.valor("select volume from posto_bico_movimento where cod_bico = 1 and data = ?",
                                            {QDate::currentDate()}));
    }
};

TEST_F(VendaDeAbastecimento, VendidoNaGravacaoDaVendaSoOProprio)
{
    const int vendido = abastecer("20.5", "125501.00", "0001");  // 126.895 at the pump, 126.90 on the coupon
    const int outro = abastecer("10", "125511.00", "0002");
    VendaAbastecimento venda(*sessao);
    ASSERT_TRUE(venda.registrar(vendido));
    EXPECT_EQ(situacao(vendido), 0);  // pending until the sale is recorded
    EXPECT_EQ(sessao->estado().TotalCupom, D("126.90"));

    ASSERT_EQ(finalizacao->confirmar(emDinheiro(D("126.90"))), ResultadoFinalizacao::Concluida);
    EXPECT_EQ(situacao(vendido), 1);
    EXPECT_EQ(situacao(outro), 0);
    // The coupon item keeps the code of the fuelling it sold.
    EXPECT_EQ(amb.valor("select cod_posto_abastecimento from cupom_item").toInt(), vendido);
    EXPECT_EQ(decimalDe(amb.valor("select valor_total from cupom_item")), D("126.90"));
    // Sold once: it cannot be put on another coupon.
    EXPECT_FALSE(venda.registrar(vendido));
}

// The recording fails half-way (as a crash before its commit would leave it): the fuelling is
// still pending with the coupon open; the resumed recording marks it.
TEST_F(VendaDeAbastecimento, FalhaAntesDoCommitDeixaPendenteERetomadaMarca)
{
    const int codigo = abastecer("10", "125490.50", "0001");
    ASSERT_TRUE(VendaAbastecimento(*sessao).registrar(codigo));
    const fiscal::OrigemCodigo origem{amb.ctx.Empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF, amb.ctx.SerieECF};
    // A row already holding the code this coupon's recording will use makes the recording fail, as
    // the test expects, leaving the coupon open.
    ASSERT_TRUE(amb.executar("insert into cupom_consumidor (codigo, nome) values (?, 'BLOQUEIO')",
                             {fiscal::codigoCupom(origem, QStringLiteral("00000041N"))}));
    // 10 × 6.19 = 61.90.
    const auto f = emDinheiro(D("61.90"));
    EXPECT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Falhou);
    EXPECT_EQ(situacao(codigo), 0);

    ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
    // After the blocking row is removed, a fresh session rebuilds the open coupon, and confirming
    // it again marks the fuelling.
    iniciar();
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida);
    EXPECT_EQ(situacao(codigo), 1);
}

TEST_F(VendaDeAbastecimento, ItemCanceladoDeixaOAbastecimentoPendente)
{
    const int cancelado = abastecer("10", "125490.50", "0001");
    const int vendido = abastecer("5", "125495.50", "0002");
    ASSERT_TRUE(VendaAbastecimento(*sessao).registrar(cancelado));
    ASSERT_TRUE(VendaAbastecimento(*sessao).registrar(vendido));
    counter::CancelamentoVenda c(*sessao);
    // Item "1" is the first fuelling registered, so only 5 × 6.19 = 30.95 remains to pay.
    ASSERT_TRUE(c.Cancela_Item(QStringLiteral("1")));
    ASSERT_EQ(finalizacao->confirmar(emDinheiro(D("30.95"))), ResultadoFinalizacao::Concluida);
    EXPECT_EQ(situacao(cancelado), 0);
    EXPECT_EQ(situacao(vendido), 1);
}

// The purge's coupon closes the fuelling it carries; the volume was posted when it was read.
TEST_F(VendaDeAbastecimento, PurgaFechaSemLancarOVolumeDeNovo)
{
    const int codigo = abastecer("10", "125490.50", "0001");
    const int outro = abastecer("5", "125495.50", "0002");
    // 10 + 5 = 15, posted when the two fuellings were captured.
    const Decimal volume = volumeDoDia();
    ASSERT_EQ(volume, D("15"));
    sessao->estado().PurgaAbastecimento = true;
    ASSERT_TRUE(VendaAbastecimento(*sessao).registrar(codigo));
    // With the purge flag set, cancelling the open coupon closes the fuelling it carries (situacao
    // 1) but leaves the day's volume unchanged.
    counter::CancelamentoVenda(*sessao).Cancela_cupom_aberto();
    EXPECT_EQ(situacao(codigo), 1);
    EXPECT_EQ(situacao(outro), 0);
    EXPECT_EQ(volumeDoDia(), volume);
}

// Each nozzle opens the day from its own last final reading.
TEST_F(VendaDeAbastecimento, EncerranteInicialDoDiaPorBico)
{
    const QDate amanha = QDate::currentDate().addDays(1);
    ASSERT_TRUE(abastecimentos->abrirDia(amanha));
    // A second call for the same day adds no rows; the count stays at one per nozzle.
    ASSERT_TRUE(abastecimentos->abrirDia(amanha)); // once per day
    EXPECT_EQ(amb.valor("select count(*) from posto_bico_movimento where data = ?", {amanha}).toInt(), 4);
    const std::pair<int, const char*> esperados[] = {{1, "125480.5"}, {2, "84210.25"}, {3, "230115"}, {4, "51200.75"}};
    // A new day's row starts with both ei and ef equal to the nozzle's last final reading.
    for (const auto& [bico, ei] : esperados) {
        EXPECT_EQ(decimalDe(amb.valor("select ei from posto_bico_movimento where cod_bico = ? and data = ?",
                                               {bico, amanha})),
                  D(ei))
            << bico;
        EXPECT_EQ(decimalDe(amb.valor("select ef from posto_bico_movimento where cod_bico = ? and data = ?",
                                               {bico, amanha})),
                  D(ei))
            << bico;
    }
}

TEST_F(VendaDeAbastecimento, ManualGravadoEAlteradoNoLugar)
{
    AbastecimentoManual m{QDate::currentDate(), QStringLiteral("09:30"), QStringLiteral("01"), QStringLiteral("02"),
                          6002, D("12.5"), D("5.49"), D("68.63")};
    // Returns the new row's code, or nothing if it was not stored.
    const auto codigo = abastecimentos->incluirManual(m);
    ASSERT_TRUE(codigo);
    m.qtde = D("13");
    m.total = D("71.37");
    // The change rewrites the same row: the count stays at 1, and the pending list shows the new
    // total.
    ASSERT_TRUE(abastecimentos->alterarManual(*codigo, m));
    EXPECT_EQ(amb.valor("select count(*) from posto_abastecimento").toInt(), 1);
    EXPECT_EQ(decimalDe(amb.valor("select qtde from posto_abastecimento where codigo = ?", {*codigo})), D("13"));
    const auto pendentes = abastecimentos->pendentes();
    ASSERT_EQ(pendentes.size(), 1u);
    EXPECT_EQ(pendentes[0].total, D("71.37"));
}

} // namespace
} // namespace valdoria::fuel
