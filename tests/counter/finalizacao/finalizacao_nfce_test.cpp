// A fiscal sale against the local stand-in of the tax authority: the NFC-e authorised and stored,
// then the recording fails (as a crash would leave it); the next start records the sale with that
// document and never issues a second one.
#include "../ambiente.h"
#include "../../fiscal/nfce/autoridade.h"

#include "counter/cancelamento.h"
#include "counter/entradaproduto.h"
#include "fiscal/nfce/contingencia.h"
#include "counter/finalizacao/finalizacao.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/webservice.h"
#include "lookups/catalogo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

using namespace fiscal::nfce;

using teste::Autoridade;

// A fiscal checkout on a template database, its own tax-authority stand-in, the demo company's
// certificate and the web-service client.
struct CaixaFiscal {
    testing::AmbienteVenda amb;
    Autoridade sefaz{amb.pasta.path()};
    const Venda base = teste::vendaBase();
    const CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    ClienteWebService cliente{teste::configuracaoLocal(sefaz.porta()), cert};
    SefazNFCe autoridade{cliente, mensagens};
    EstadoContingencia contingencia;

    CaixaFiscal()
    {
        amb.ctx.Empresa = base.empresa;
        amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    }
    std::unique_ptr<EmissorNFCe> emissor()
    {
        return std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            amb.modulo->conexao(), amb.prompts, fiscal::NumeracaoFiscal(amb.arquivoIni), cert, validador, &autoridade, {},
            amb.pasta.file(QStringLiteral("nfce")), amb.pasta.file(QStringLiteral("ValdoriaPDV.log"))});
    }
    // The consumer row's key is taken: the recording of the first NFC-e sale fails after the
    // document was stored, as a crash there would leave it.
    void bloquearGravacao()
    {
        ASSERT_TRUE(amb.executar("insert into cupom_consumidor (codigo, nome) values (?, 'BLOQUEIO')",
                                 {fiscal::codigoCupom({base.empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF,
                                                       amb.ctx.SerieECF}, QStringLiteral("000000001"))}));
    }
};

FechamentoVenda emDinheiro(const char* total)
{
    FechamentoVenda f;
    f.totalPagar = f.totalizador = *Decimal::parse(QString::fromLatin1(total));
    f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, f.totalPagar};
    f.valores.FormaPagamento1 = QStringLiteral("DINHEIRO");
    return f;
}

TEST(FinalizacaoFiscal, NotaAutorizadaAntesDeUmaFalhaNaGravacaoEUsadaNaRetomada)
{
    CaixaFiscal caixa;
    ASSERT_GT(caixa.sefaz.porta(), 0);
    auto& amb = caixa.amb;
    auto& sefaz = caixa.sefaz;
    const Venda& base = caixa.base;
    fiscal::ConfiguracaoImpressora pdf;
    pdf.impressora = amb.pasta.file(QStringLiteral("danfe.pdf"));
    amb.impressora = fiscal::ImpressoraRecibo(pdf);
    int emissoes = 0;

    // One run of the program: session, issuer and finalisation; the open coupon is rebuilt.
    std::unique_ptr<SessaoVenda> sessao;
    std::unique_ptr<EmissorNFCe> emissor;
    std::unique_ptr<FinalizacaoVenda> finalizacao;
    auto iniciar = [&] {
        finalizacao.reset();
        emissor = caixa.emissor();
        sessao = std::make_unique<SessaoVenda>(amb.servicos(), amb.ganchos());
        ServicosFinalizacao s{*sessao, amb.memo, amb.impressora, {}, base.config, true, {}, {}, {}};
        s.emitirNFCe = [&](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
            ++emissoes;
            if (!emissor->Emite_NFCe(p, caixa.contingencia))
                return std::nullopt;
            return emissor->ultima();
        };
        DialogosFinalizacao d;
        d.escolherFinalizacao = [](bool) { return std::optional(ModoFinalizacao::EnviarNFCe); };
        d.escolherDanfe = [](const QString&, bool) { return EscolhaDanfe{QStringLiteral("DETALHADO"), {}}; };
        finalizacao = std::make_unique<FinalizacaoVenda>(std::move(s), std::move(d));
        if (const auto p = sessao->cupomPendente())
            sessao->reconstruir(*p);
    };
    iniciar();
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    {
        EntradaProduto entrada(*sessao, catalogo);
        ASSERT_EQ(entrada.produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    }
    const FechamentoVenda f = emDinheiro("25.47");
    caixa.bloquearGravacao();
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Falhou)
        << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(amb.valor("select count(*) from nfce").toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom").toInt(), 0);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 1);
    EXPECT_EQ(emissoes, 1);

    ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
    iniciar();
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida)
        << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(emissoes, 1);
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);
    EXPECT_EQ(amb.valor("select count(*) from nfce").toInt(), 1);
    const QString codigo = finalizacao->ultimoCodigoCupom();
    EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {codigo}).toString(),
              amb.valor("select numero from nfce").toString());
    EXPECT_EQ(amb.valor("select fiscal from cupom where codigo = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(amb.valor("select codigo_cupom from nfce").toString(), codigo);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
    EXPECT_EQ(fiscal::NumeracaoFiscal(amb.arquivoIni).lerNumeroFiscal(), "000000002");

    // The DANFE printed as PDF: its text and the QR code that a phone reads from it.
    ASSERT_EQ(amb.impressora.arquivosPdf().size(), 1);
    const QString arquivo = amb.impressora.arquivosPdf().first();
    QProcess texto;
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    texto.waitForFinished(30000);
    const QString danfe = QString::fromUtf8(texto.readAllStandardOutput());
    for (const char* esperado : {"DANFE NFC-e - Documento Auxiliar", "EMITIDA EM AMBIENTE DE HOMOLOGACAO",
                                 "NFC-e numero: 000000001 Serie: 1", "Protocolo de Autorizacao:", "CHAVE DE ACESSO",
                                 "CONSUMIDOR NAO IDENTIFICADO", "Consulta via leitor de QR Code"})
        EXPECT_TRUE(danfe.contains(QString::fromUtf8(esperado))) << esperado << "\n" << danfe.toStdString();
    QProcess imagem;
    imagem.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), arquivo, amb.pasta.file(QStringLiteral("danfe"))});
    ASSERT_TRUE(imagem.waitForFinished(60000));
    QProcess leitor;
    leitor.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), amb.pasta.file(QStringLiteral("danfe.png"))});
    ASSERT_TRUE(leitor.waitForFinished(60000));
    const QString qr = QString::fromUtf8(leitor.readAllStandardOutput()).trimmed();
    const QString chave = amb.valor("select chave from nfce").toString();
    EXPECT_TRUE(qr.contains(QStringLiteral("?p=") + chave)) << qr.toStdString();
}


// The NFC-e was authorised, the recording failed and the cashier gives the sale up (F4): the
// document is cancelled at the authority and the cancelled coupon carries it; when the authority
// refuses, the document stays listed on the status line instead of silently staying valid.
TEST(FinalizacaoFiscal, NotaAutorizadaDeCupomAbertoCanceladoECanceladaNaAutoridade)
{
    for (const bool autoridadeAceita : {true, false}) {
        SCOPED_TRACE(autoridadeAceita ? "aceita" : "recusa");
        CaixaFiscal caixa;
        ASSERT_GT(caixa.sefaz.porta(), 0);
        auto& amb = caixa.amb;
        auto& sefaz = caixa.sefaz;
        const auto emissor = caixa.emissor();
        CancelamentoNFCe cancelamentoNFCe(amb.modulo->conexao(), amb.prompts, &caixa.autoridade);
        amb.ecf = std::make_unique<fiscal::Ecf>(fiscal::ContextoEcf{
            amb.memo, amb.impressora, amb.numeracao, amb.modulo->conexao(), amb.prompts, amb.estadoEcf, amb.ctx.Empresa,
            1, QStringLiteral("OPERADOR"),
            [&](const QString& codigo) { return cancelamentoNFCe.Cancela_Documento_Fiscal(codigo); }});

        SessaoVenda sessao(amb.servicos(), amb.ganchos());
        ServicosFinalizacao s{sessao, amb.memo, amb.impressora, {}, caixa.base.config, true, {}, {}, {}};
        s.emitirNFCe = [&](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
            if (!emissor->Emite_NFCe(p, caixa.contingencia))
                return std::nullopt;
            return emissor->ultima();
        };
        DialogosFinalizacao d;
        d.escolherFinalizacao = [](bool) { return std::optional(ModoFinalizacao::EnviarNFCe); };
        FinalizacaoVenda finalizacao(std::move(s), std::move(d));
        lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
        EntradaProduto entrada(sessao, catalogo);
        ASSERT_EQ(entrada.produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
        const FechamentoVenda f = emDinheiro("25.47");
        caixa.bloquearGravacao();
        ASSERT_EQ(finalizacao.confirmar(f), ResultadoFinalizacao::Falhou);
        ASSERT_EQ(sefaz.notasAutorizadas(), 1);

        ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
        if (autoridadeAceita) {
            // Changed after the issue: it cannot be recorded under the document already issued.
            FechamentoVenda outro = f;
            outro.totalPagar = outro.totalizador = outro.linhas[0].valor = *Decimal::parse(QStringLiteral("20.00"));
            outro.desconto = *Decimal::parse(QStringLiteral("5.47"));
            EXPECT_EQ(finalizacao.confirmar(outro), ResultadoFinalizacao::Falhou);
            EXPECT_TRUE(amb.prompts.texts().join(QString()).contains(QStringLiteral("foi alterada depois")));
            EXPECT_EQ(amb.valor("select count(*) from cupom").toInt(), 0);
            EXPECT_EQ(sefaz.notasAutorizadas(), 1);
        } else {
            sefaz.programar(QStringLiteral("http:500 sempre\n"));
        }
        amb.prompts.answerInput(QStringLiteral("Venda desistida pelo cliente no caixa"));
        CancelamentoVenda(sessao).cancelarCupomAutorizado();

        EXPECT_FALSE(sessao.estado().CupomAberto);
        EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
        EXPECT_EQ(amb.valor("select count(*) from cupom_item_temp").toInt(), 0);
        const QString codigo = amb.valor("select codigo_cupom from nfce").toString();
        EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = ?", {codigo}).toInt(), 1);
        EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {codigo}).toString(), "000000001");
        EXPECT_EQ(amb.valor("select fiscal from cupom where codigo = ?", {codigo}).toInt(), 1);
        EXPECT_EQ(amb.valor("select nfe_situacao from nfce").toInt() == 8, autoridadeAceita);

        SupervisaoContingencia supervisao(amb.modulo->conexao(), amb.prompts, caixa.contingencia);
        supervisao.passo();
        EXPECT_EQ(supervisao.status().detalhe.contains(QStringLiteral("venda cancelada")), !autoridadeAceita)
            << supervisao.status().detalhe.toStdString();
        if (!autoridadeAceita) {
            EXPECT_EQ(supervisao.status().cor, CorStatus::Vermelho);
            EXPECT_TRUE(amb.prompts.texts().join(QString()).contains(QStringLiteral("continua AUTORIZADA na SEFAZ")));
        }
    }
}

} // namespace
} // namespace valdoria::counter
