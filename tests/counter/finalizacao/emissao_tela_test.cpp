// An NFC-e issued from the sales screen against the local stand-in of the tax authority: what the
// message line shows while the checkout waits for the authority, and the DANFE of a long sale on
// the receipt roll.
#include "../ambiente.h"
#include "../../fiscal/nfce/autoridade.h"

#include "counter/finalizacao/finalizacao.h"
#include "counter/tfrmvenda.h"
#include "data/configuracaonfce.h"
#include "fiscal/nfce/consultas.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/webservice.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

using namespace fiscal::nfce;

// Every text the message line had when it was painted.
class PinturasDaLinha : public QObject {
public:
    explicit PinturasDaLinha(QLabel* linha) : linha_(linha) { linha_->installEventFilter(this); }
    QStringList textos;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        if (objeto == linha_ && evento->type() == QEvent::Paint)
            textos << linha_->text();
        return false;
    }

private:
    QLabel* linha_;
};

class EmissaoNaTela : public ::testing::Test {
protected:
    testing::AmbienteVenda amb;
    teste::Autoridade sefaz{amb.pasta.path()};
    Venda base = teste::vendaBase();
    CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> autoridade;
    std::unique_ptr<EmissorNFCe> emissor;
    EstadoContingencia contingencia;
    std::unique_ptr<TFrmVenda> tela;
    std::unique_ptr<FinalizacaoVenda> finalizacao;

    void SetUp() override
    {
        ASSERT_GT(sefaz.porta(), 0);
        fiscal::ConfiguracaoImpressora pdf;
        pdf.impressora = amb.pasta.file(QStringLiteral("danfe.pdf"));
        amb.impressora = fiscal::ImpressoraRecibo(pdf);
        amb.ctx.Empresa = base.empresa;
        amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};

        cliente = std::make_unique<ClienteWebService>(teste::configuracaoLocal(sefaz.porta()), cert);
        autoridade = std::make_unique<SefazNFCe>(*cliente, mensagens);
        emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            amb.modulo->conexao(), amb.prompts, fiscal::NumeracaoFiscal(amb.arquivoIni), cert, validador,
            autoridade.get(), consultasDoBanco(amb.modulo->conexao()), amb.pasta.file(QStringLiteral("nfce")),
            amb.pasta.file(QStringLiteral("ValdoriaPDV.log"))});

        tela = std::make_unique<TFrmVenda>(amb.servicos(), amb.ganchos());
        tela->ligarEmissor(*emissor);
        tela->show();
        QApplication::processEvents();

        montarFinalizacao(base.config);
    }

    void montarFinalizacao(const ParametrosNFCe& parametros)
    {
        ServicosFinalizacao s{tela->sessao(), amb.memo, amb.impressora, {}, parametros, true, {}, {}, {}};
        s.emitirNFCe = [this](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
            if (!emissor->Emite_NFCe(p, contingencia))
                return std::nullopt;
            return emissor->ultima();
        };
        DialogosFinalizacao d;
        d.escolherFinalizacao = [](bool) { return std::optional(ModoFinalizacao::EnviarNFCe); };
        d.escolherDanfe = [](const QString&, bool) { return EscolhaDanfe{QStringLiteral("DETALHADO"), {}}; };
        finalizacao = std::make_unique<FinalizacaoVenda>(std::move(s), std::move(d));
    }

    void vender(const QString& entrada)
    {
        QTest::keyClicks(tela->ed_produto(), entrada);
        QTest::keyClick(tela->ed_produto(), Qt::Key_Return);
    }

    // "Confirmar" of the closing panel, paid exactly in cash.
    ResultadoFinalizacao confirmar()
    {
        FechamentoVenda f;
        f.totalPagar = f.totalizador = tela->sessao().estado().TotalCupom;
        f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, f.totalPagar};
        f.valores.FormaPagamento1 = QStringLiteral("DINHEIRO");
        return finalizacao->confirmar(f);
    }

    // The sale was refused before anything left: the cashier read why, the coupon stays open for
    // another "Confirmar", nothing reached the authority or the records.
    void recusada(const QString& mensagem)
    {
        const QString numero = fiscal::NumeracaoFiscal(amb.arquivoIni).lerNumeroFiscal();
        EXPECT_EQ(confirmar(), ResultadoFinalizacao::Falhou);
        const auto caixa = std::find_if(amb.prompts.shown().begin(), amb.prompts.shown().end(),
                                        [](const auto& s) { return s.kind == QLatin1String("message"); });
        ASSERT_NE(caixa, amb.prompts.shown().end()) << "nenhuma mensagem";
        EXPECT_EQ(caixa->caption, QStringLiteral("NFC-e"));
        EXPECT_TRUE(caixa->text.startsWith(mensagem)) << caixa->text.toStdString();
        EXPECT_EQ(tela->lb_produto()->text(), QStringLiteral("NFCE não gerada, tente novamente!"));
        EXPECT_TRUE(tela->sessao().estado().CupomAberto);
        EXPECT_EQ(sefaz.notasAutorizadas(), 0);
        EXPECT_EQ(amb.valor(QStringLiteral("select count(*) from NFCE")).toInt(), 0);
        EXPECT_EQ(fiscal::NumeracaoFiscal(amb.arquivoIni).lerNumeroFiscal(), numero);
    }
};

// The transmission holds the screen until the authority answers: the line must already say so,
// painted, when it starts. Nothing here runs the event loop, so only a message painted on the spot
// can be among the paintings.
TEST_F(EmissaoNaTela, LinhaDeMensagemAvisaAntesDeTransmitir)
{
    vender(QStringLiteral("3*7899912000023"));
    PinturasDaLinha pinturas(tela->lb_produto());
    ASSERT_EQ(confirmar(), ResultadoFinalizacao::Concluida) << amb.prompts.texts().join('\n').toStdString();
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);

    const QStringList esperadas{QStringLiteral("Iniciando envio da NFC-e... "), QStringLiteral("Aguarde... transmitindo NFC-e"),
                                QStringLiteral("NFC-e gerada com sucesso... ")};
    qsizetype desde = 0;
    for (const QString& texto : esperadas) {
        const qsizetype onde = pinturas.textos.indexOf(texto, desde);
        EXPECT_GE(onde, 0) << texto.toStdString() << " not painted in order; painted: "
                           << pinturas.textos.join(" | ").toStdString();
        desde = std::max(desde, onde + 1);
    }
}

QString executar(const QString& programa, const QStringList& argumentos)
{
    return teste::executar(programa, argumentos).saida;
}

// Forty items make the DANFE far longer than a sheet: on the roll it is still one piece, with
// the key, the totals and a readable QR code.
TEST_F(EmissaoNaTela, DanfeLongoSaiInteiroNaBobina)
{
    const char* codigos[] = {"7899912000016", "7899912000023", "7899912000030", "7899912000054"};
    for (int i = 0; i < 40; ++i)
        vender(QString::fromLatin1(codigos[i % 4]));
    ASSERT_EQ(tela->sessao().estado().QuantidadeItens, 40);
    ASSERT_EQ(confirmar(), ResultadoFinalizacao::Concluida) << amb.prompts.texts().join('\n').toStdString();

    ASSERT_EQ(amb.impressora.arquivosPdf().size(), 1);
    const QString arquivo = amb.impressora.arquivosPdf().first();
    const QString info = executar(QStringLiteral("pdfinfo"), {arquivo});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Pages:\\s+1$"), QRegularExpression::MultilineOption).match(info).hasMatch())
        << info.toStdString();

    const QString danfe = executar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    QString corrido = danfe;
    corrido.remove(QRegularExpression(QStringLiteral("\\s")));
    const QString chave = amb.valor("select chave from nfce").toString();
    ASSERT_EQ(chave.size(), 44);
    EXPECT_TRUE(corrido.contains(chave)) << danfe.toStdString();
    // 10 x (27,90 + 8,49 + 22,90 + 7,49)
    EXPECT_TRUE(danfe.contains(QRegularExpression(QStringLiteral("Total do Cupom:\\s+667,80")))) << danfe.toStdString();
    EXPECT_TRUE(danfe.contains(QStringLiteral("Consulta via leitor de QR Code"))) << danfe.toStdString();

    executar(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), arquivo, amb.pasta.file(QStringLiteral("danfe"))});
    const QString qr = executar(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                                            amb.pasta.file(QStringLiteral("danfe.png"))}).trimmed();
    EXPECT_TRUE(qr.contains(QStringLiteral("?p=") + chave)) << qr.toStdString();
}

// A soft drink sold under substitution whose NCM has no CEST in the shop's table: the document
// would be refused (806), so it is not made, and the cashier is told which product it is.
TEST_F(EmissaoNaTela, ProdutoSemCestRecusadoComONomeDoProduto)
{
    ASSERT_TRUE(amb.executar(QStringLiteral("delete from TAB_CEST where NCM = ?"), {QStringLiteral("22029900")}));
    vender(QStringLiteral("7899912000238"));   // ENERGETICO LATA 250ML, cst 060
    recusada(QStringLiteral("Produto 2006 - ENERGETICO LATA 250ML sem CEST."));
}

// The CSC comes from the terminal's settings; left blank there, no QR code the authority accepts
// can be made (464), and the message says where to set it.
TEST_F(EmissaoNaTela, SemCscRecusadaApontandoAConfiguracao)
{
    amb.ini.writeString(QStringLiteral("Geral"), QStringLiteral("Token"), QString());
    amb.ini.writeString(QStringLiteral("Geral"), QStringLiteral("TokenID"), QStringLiteral("1"));
    amb.ini.save();
    ParametrosNFCe parametros = parametrosDe(data::ConfiguracaoNFCe::ler(amb.ini));
    parametros.ambiente = base.config.ambiente;
    montarFinalizacao(parametros);
    vender(QStringLiteral("7899912000023"));
    recusada(QStringLiteral("CSC da NFC-e não configurado."));
    EXPECT_TRUE(amb.prompts.texts().join(QString()).contains(QStringLiteral("Token e TokenID da seção [Geral]")));
}

// A consumer identified with a number that is no CPF (a foreign one, a typo carried by an
// imported document) would have the invoice refused (237).
TEST_F(EmissaoNaTela, ConsumidorComDocumentoInvalidoRecusado)
{
    amb.ctx.ConfigPDV.INFORMAR_CONSUMIDOR_INICIO = true;
    amb.identificacao.resposta.cpf = QStringLiteral("123.456.789-01");
    amb.identificacao.resposta.nome = QStringLiteral("VISITANTE ESTRANGEIRO");
    vender(QStringLiteral("7899912000023"));
    ASSERT_EQ(amb.identificacao.vezes, 1);
    recusada(QStringLiteral("CPF/CNPJ do consumidor inválido: "));
}

} // namespace
} // namespace valdoria::counter
