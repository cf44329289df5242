// A fiscal sale against the local stand-in of the tax authority: the NFC-e authorised and stored,
// then the recording fails (as a crash would leave it); the next start records the sale with that
// document and never issues a second one.
#include "../ambiente.h"
#include "../../fiscal/nfce/autoridade.h"

#include "cash/caixa.h"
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
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

using namespace fiscal::nfce;

using teste::Autoridade;

// A fiscal checkout on a template database, its own tax-authority stand-in, the demo company's
// certificate and the web-service client.
struct CaixaFiscal {
    // Declared first because members are built in declaration order: sefaz, the issuer's files and
    // the numbering all read amb.pasta or amb.modulo, which must already exist.
    testing::AmbienteVenda amb;
    // The authority server runs over the test folder. Each test checks porta() > 0 before relying
    // on it. notasAutorizadas() then counts what the server authorised across every run of the
    // checkout.
    Autoridade sefaz{amb.pasta.path()};
    const Venda base = teste::vendaBase();
    // The optional returned by carregar is dereferenced without a check, so a certificate that
    // does not load stops the fixture from being built at all.
    const CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    // The client is pointed at the local authority's port and signs with cert. Both sefaz and cert
    // must therefore be declared above it.
    ClienteWebService cliente{teste::configuracaoLocal(sefaz.porta()), cert};
    // Holds references to cliente and mensagens. Its address goes to every issuer built by
    // emissor() and, in the cancellation test, to CancelamentoNFCe, so all of them talk to the
    // same server.
    SefazNFCe autoridade{cliente, mensagens};
    // One contingency state shared by every Emite_NFCe call and by the supervision built in two of
    // the tests.
    EstadoContingencia contingencia;

    CaixaFiscal()
    {
        // The checkout issues for the company of vendaBase. bloquearGravacao builds its blocking
        // key from base.empresa.CNPJ, so the two must agree.
        amb.ctx.Empresa = base.empresa;
        // DINHEIRO is the only cash form, and emDinheiro pays with exactly that name.
        amb.ctx.Formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
    }
    // Each call builds a fresh issuer over the same connection, numbering file, certificate,
    // validator and authority. A simulated restart thus loses the issuer's memory but keeps
    // everything on disk.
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
        // Reserves in cupom_consumidor the code that the first fiscal sale will take (document
        // 000000001 under this company, checkout 1, document and series). The duplicate key makes
        // the recording fail after the NFC-e is already stored. Deleting the row lets the next
        // confirmar succeed.
        ASSERT_TRUE(amb.executar("insert into cupom_consumidor (codigo, nome) values (?, 'BLOQUEIO')",
                                 {fiscal::codigoCupom({base.empresa.CNPJ, QStringLiteral("1"), amb.ctx.DocumentoECF,
                                                       amb.ctx.SerieECF}, QStringLiteral("000000001"))}));
    }
};

// Builds a closing paid entirely in cash for exactly the total, so there is no discount, surcharge
// or change. The text is parsed and dereferenced and must be a valid decimal such as "25.47".
FechamentoVenda emDinheiro(const char* total)
{
    FechamentoVenda f;
    // Amount due and amount handed over are the same value, which is why no change arises.
    f.totalPagar = f.totalizador = *Decimal::parse(QString::fromLatin1(total));
    // The single panel row, index 0, carries the whole amount in the cash form.
    f.linhas[0] = {QStringLiteral("DINHEIRO"), 0, f.totalPagar};
    f.valores.FormaPagamento1 = QStringLiteral("DINHEIRO");
    return f;
}

TEST(FinalizacaoFiscal, NotaAutorizadaAntesDeUmaFalhaNaGravacaoEUsadaNaRetomada)
{
    CaixaFiscal caixa;
    // Without a listening port, every later step would fail on the network instead of at the
    // checks that matter.
    ASSERT_GT(caixa.sefaz.porta(), 0);
    auto& amb = caixa.amb;
    auto& sefaz = caixa.sefaz;
    const Venda& base = caixa.base;
    fiscal::ConfiguracaoImpressora pdf;
    pdf.impressora = amb.pasta.file(QStringLiteral("danfe.pdf"));
    // Receipts are written as a PDF in the test folder, so the DANFE can be read back at the end
    // with pdftotext and zbarimg.
    amb.impressora = fiscal::ImpressoraRecibo(pdf);
    // Counts calls into the issuing hook across both runs. Staying at 1 shows that the restart
    // reused the stored document instead of issuing again.
    int emissoes = 0;

    // One run of the program: session, issuer and finalisation; the open coupon is rebuilt.
    std::unique_ptr<SessaoVenda> sessao;
    std::unique_ptr<EmissorNFCe> emissor;
    std::unique_ptr<FinalizacaoVenda> finalizacao;
    // Each call acts as one program start. It drops the old finalisation, builds a new issuer and
    // session, and rebuilds any coupon left open in the database, so only what is on disk carries
    // over.
    auto iniciar = [&] {
        // Reset first: the old FinalizacaoVenda refers to the session that is replaced two lines
        // below.
        finalizacao.reset();
        emissor = caixa.emissor();
        sessao = std::make_unique<SessaoVenda>(amb.servicos(), amb.ganchos());
        ServicosFinalizacao s{*sessao, amb.memo, amb.impressora, {}, base.config, true, {}, {}, {}};
        // The hook captures emissor by reference, so it always calls the issuer of the current
        // run. A false from Emite_NFCe becomes nullopt; otherwise the issuer's last document is
        // handed back.
        s.emitirNFCe = [&](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
            ++emissoes;
            if (!emissor->Emite_NFCe(p, caixa.contingencia))
                return std::nullopt;
            return emissor->ultima();
        };
        DialogosFinalizacao d;
        // The dialogs answer without user input: always send an NFC-e and print the detailed
        // DANFE.
        d.escolherFinalizacao = [](bool) { return std::optional(ModoFinalizacao::EnviarNFCe); };
        d.escolherDanfe = [](const QString&, bool) { return EscolhaDanfe{QStringLiteral("DETALHADO"), {}}; };
        finalizacao = std::make_unique<FinalizacaoVenda>(std::move(s), std::move(d));
        // The coupon is rebuilt only when one is pending. On the first start the database has
        // none, and after the failed recording it has the open coupon with its items.
        if (const auto p = sessao->cupomPendente())
            sessao->reconstruir(*p);
    };
    iniciar();
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    {
        EntradaProduto entrada(*sessao, catalogo);
        // Three units of one product registered as one item line. The closing below pays 25.47 for
        // it.
        ASSERT_EQ(entrada.produtoEnter("3*7899912000023"), EntradaProduto::Resultado::Registrado);
    }
    const FechamentoVenda f = emDinheiro("25.47");
    caixa.bloquearGravacao();
    // The NFC-e is authorised and stored, then the consumer row collides. The prompt texts are
    // printed if the result differs, to show why.
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Falhou)
        << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();
    // The state a crash after issuing would leave: one stored document, no recorded sale, the
    // coupon still open in cupom_temp, and exactly one issue attempt.
    EXPECT_EQ(amb.valor("select count(*) from nfce").toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom").toInt(), 0);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 1);
    EXPECT_EQ(emissoes, 1);

    // Removes the blocking row and restarts, so the second attempt can record the sale.
    ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
    iniciar();
    // The same closing again. The finalisation must find the stored document and record the sale
    // under it, without calling emitirNFCe a second time.
    ASSERT_EQ(finalizacao->confirmar(f), ResultadoFinalizacao::Concluida)
        << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();
    // Still one issue attempt and one authorised document across both runs.
    EXPECT_EQ(emissoes, 1);
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);
    EXPECT_EQ(amb.valor("select count(*) from nfce").toInt(), 1);
    const QString codigo = finalizacao->ultimoCodigoCupom();
    // Sale and document are tied both ways: the sale's number is the document's number, and the
    // document row holds the sale's code.
    EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {codigo}).toString(),
              amb.valor("select numero from nfce").toString());
    EXPECT_EQ(amb.valor("select fiscal from cupom where codigo = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(amb.valor("select codigo_cupom from nfce").toString(), codigo);
    EXPECT_EQ(amb.valor("select count(*) from cupom_item where cod_cupom = ?", {codigo}).toInt(), 1);
    EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
    // The fiscal numbering advanced exactly once, from 000000001 to 000000002, so the next sale
    // gets a new document number.
    EXPECT_EQ(fiscal::NumeracaoFiscal(amb.arquivoIni).lerNumeroFiscal(), "000000002");

    // The DANFE printed as PDF: its text and the QR code that a phone reads from it.
    ASSERT_EQ(amb.impressora.arquivosPdf().size(), 1);
    // Only one PDF was written: the DANFE of the resumed sale, printed once.
    const QString arquivo = amb.impressora.arquivosPdf().first();
    QProcess texto;
    // pdftotext with -layout writes the page text to standard output ("-"). Empty output would
    // make each phrase check below fail and print the text.
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    texto.waitForFinished(30000);
    const QString danfe = QString::fromUtf8(texto.readAllStandardOutput());
    for (const char* esperado : {"DANFE NFC-e - Documento Auxiliar", "EMITIDA EM AMBIENTE DE HOMOLOGACAO",
                                 "NFC-e numero: 000000001 Serie: 1", "Protocolo de Autorizacao:", "CHAVE DE ACESSO",
                                 "CONSUMIDOR NAO IDENTIFICADO", "Consulta via leitor de QR Code"})
        EXPECT_TRUE(danfe.contains(QString::fromUtf8(esperado))) << esperado << "\n" << danfe.toStdString();
    QProcess imagem;
    // Renders the page at 200 dpi into one PNG. With -singlefile the output prefix "danfe" becomes
    // danfe.png, the file zbarimg reads next.
    imagem.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), arquivo, amb.pasta.file(QStringLiteral("danfe"))});
    ASSERT_TRUE(imagem.waitForFinished(60000));
    QProcess leitor;
    // --raw with -q prints only the decoded payload of the code found in the image.
    leitor.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), amb.pasta.file(QStringLiteral("danfe.png"))});
    ASSERT_TRUE(leitor.waitForFinished(60000));
    const QString qr = QString::fromUtf8(leitor.readAllStandardOutput()).trimmed();
    const QString chave = amb.valor("select chave from nfce").toString();
    // The QR payload must carry, right after "?p=", the access key stored in the nfce row.
    EXPECT_TRUE(qr.contains(QStringLiteral("?p=") + chave)) << qr.toStdString();
}


// A fuel-station checkout with the back office online, sold through the program's own finalisation:
// the document carries the fuel CFOP and group, the receipt the back office's IBPT key, the items
// are kept for the contingency receipt, and the next withdrawal voucher and control cancellation
// print the number of the document just issued.
TEST(FinalizacaoFiscal, PostoComServidorOnlineNumeraComprovantesPelaUltimaNota)
{
    CaixaFiscal caixa;
    ASSERT_GT(caixa.sefaz.porta(), 0);
    auto& amb = caixa.amb;
    fiscal::ConfiguracaoImpressora pdf;
    pdf.impressora = amb.pasta.file(QStringLiteral("recibos.pdf"));
    amb.impressora = fiscal::ImpressoraRecibo(pdf);
    // The terminal's line of business is set here. The NFC-e parameter below is left false, so
    // only this setting can bring the fuel CFOP and product group into the XML.
    amb.ctx.ConfigPDV.RAMO_ATIVIDADE = 4;
    amb.ctx.ServidorOnline = true;
    // open returns an empty string on success and error text otherwise. The server database is a
    // fresh copy of the ServerDemo template in the test folder.
    ASSERT_EQ(amb.modulo->Conexao_Servidor().open(
                  {testing::freshDatabase(testing::Template::ServerDemo, amb.pasta, QStringLiteral("base.fdb")),
                   QStringLiteral("SYSDBA"), {}}),
              "");
    // Runs one prepared statement on the server connection, binding the values in order, and
    // returns whether exec succeeded.
    auto servidor = [&](const QString& sql, const QVariantList& valores = {}) {
        QSqlQuery q(amb.modulo->Conexao_Servidor().handle());
        q.prepare(sql);
        for (const QVariant& v : valores)
            q.addBindValue(v);
        return q.exec();
    };
    // Puts a recognisable key on the server's company row. The DANFE must later show that same
    // text, so the receipt must have read it from the back office.
    ASSERT_TRUE(servidor(QStringLiteral("update C000001 set IBPT_CHAVE = 'B7A4C1'")));
    ASSERT_TRUE(servidor(QStringLiteral("update C000045 set DATA = ?, SITUACAO = 1 where CODIGO = '000001'"),
                         {QDate::currentDate()}));

    const auto emissor = caixa.emissor();
    SessaoVenda sessao(amb.servicos(), amb.ganchos());
    // Supervision reads the local database and writes the shared contingency state. With the
    // internet forced connected, one passo() sets the state that onlineNFCe() reports to the
    // finalisation.
    SupervisaoContingencia supervisao(amb.modulo->conexao(), amb.prompts, caixa.contingencia);
    supervisao.internetConectada = [] { return true; };
    supervisao.passo();
    ServicosFinalizacao s{sessao, amb.memo, amb.impressora, {}, caixa.base.config, true,
                          [&] { return supervisao.onlineNFCe(); }, {}, {}};
    s.parametrosNFCe.postoCombustivel = false;   // the terminal's line of business decides
    s.emitirNFCe = [&](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
        if (!emissor->Emite_NFCe(p, caixa.contingencia))
            return std::nullopt;
        return emissor->ultima();
    };
    // Captured by reference in escolherFinalizacao, so assigning it later switches the following
    // sale to a control receipt without rebuilding the finalisation.
    ModoFinalizacao modo = ModoFinalizacao::EnviarNFCe;
    DialogosFinalizacao d;
    d.escolherFinalizacao = [&](bool) { return std::optional(modo); };
    d.escolherDanfe = [](const QString&, bool) { return EscolhaDanfe{QStringLiteral("DETALHADO"), {}}; };
    FinalizacaoVenda finalizacao(std::move(s), std::move(d));
    lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
    // One sale: a product entry, then confirmar with a cash closing for total. These are EXPECTs,
    // so a failed sale still lets the later checks report.
    auto vender = [&](const char* entrada, const char* total) {
        EntradaProduto e(sessao, catalogo);
        EXPECT_EQ(e.produtoEnter(QString::fromLatin1(entrada)), EntradaProduto::Resultado::Registrado);
        const auto r = finalizacao.confirmar(emDinheiro(total));
        EXPECT_EQ(r, ResultadoFinalizacao::Concluida) << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();
    };
    // Text of the most recent PDF. Each sale, voucher or cancellation adds a file, so this reads
    // whatever was printed last.
    auto ultimoPdf = [&] {
        QProcess texto;
        texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), amb.impressora.arquivosPdf().last(),
                                                  QStringLiteral("-")});
        texto.waitForFinished(30000);
        return QString::fromUtf8(texto.readAllStandardOutput());
    };

    // Two units of product 6001 for 12.38, the fuel item of this test.
    vender("2*6001", "12.38");
    const QString xml = amb.valor("select xml from nfce").toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<CFOP>5656</CFOP>"))) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<cProdANP>320102001</cProdANP>"))) << xml.toStdString();
    // The sold item is also kept in emite_contigencia with its product and quantity 2, for the
    // contingency receipt.
    EXPECT_EQ(amb.valor("select count(*) from emite_contigencia where cod_produto = 6001 and qtde = 2").toInt(), 1);
    ASSERT_FALSE(amb.impressora.arquivosPdf().isEmpty());
    const QString danfe = ultimoPdf();
    EXPECT_TRUE(danfe.contains(QStringLiteral("B7A4C1"))) << danfe.toStdString();

    cash::ServicosCaixa servicosCaixa{amb.ctx, amb.modulo->conexao(), amb.modulo->Conexao_Servidor(), *amb.ecf,
                                      amb.impressora, amb.memo, amb.numeracao, amb.prompts,
                                      [] { return QDateTime::currentDateTime(); }, {}};
    // A cash withdrawal of 50 must register. Its voucher, printed last, must quote the number of
    // the NFC-e just issued, 000000001.
    ASSERT_EQ(cash::MovimentoCaixa(servicosCaixa).confirmar(cash::Movimento::Sangria, *Decimal::parse(QStringLiteral("50")), {}),
              cash::ResultadoMovimento::Registrado)
        << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();
    const QString sangria = ultimoPdf();
    EXPECT_TRUE(sangria.contains(QStringLiteral("No. 000000001"))) << sangria.toStdString();

    // A control coupon, then its cancellation: the receipt carries the issuer's last document.
    modo = ModoFinalizacao::ImprimirRecibo;
    // Because modo is now ImprimirRecibo, this sale prints a control receipt, and its coupon
    // number, as kept in the ECF state, ends in N.
    vender("7899912000023", "8.49");
    ASSERT_TRUE(amb.estadoEcf.ultimoCupom.endsWith(QLatin1Char('N'))) << amb.estadoEcf.ultimoCupom.toStdString();
    // Cancelling that control coupon returns "OK" and prints a receipt that quotes the issuer's
    // last document, not the control coupon's own number.
    EXPECT_EQ(amb.ecf->EcfCancelarCupom(fiscal::EcfModelo), "OK");
    const QString cancelamento = ultimoPdf();
    EXPECT_TRUE(cancelamento.contains(QStringLiteral("Numero do controle: 000000001"))) << cancelamento.toStdString();
}


// The NFC-e was authorised, the recording failed and the cashier gives the sale up (F4): the
// document is cancelled at the authority and the cancelled coupon carries it; when the authority
// refuses, the document stays listed on the status line instead of silently staying valid.
TEST(FinalizacaoFiscal, NotaAutorizadaDeCupomAbertoCanceladoECanceladaNaAutoridade)
{
    // Two passes, each on a fresh fixture and database: first the authority accepts the
    // cancellation, then it refuses it.
    for (const bool autoridadeAceita : {true, false}) {
        SCOPED_TRACE(autoridadeAceita ? "aceita" : "recusa");
        CaixaFiscal caixa;
        ASSERT_GT(caixa.sefaz.porta(), 0);
        auto& amb = caixa.amb;
        auto& sefaz = caixa.sefaz;
        const auto emissor = caixa.emissor();
        // Built on the shared authority object. The ECF's cancel callback forwards each document
        // code to it, so cancelling the open coupon reaches the authority.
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
        // The document is authorised and stored, and the recording fails, leaving the coupon open.
        ASSERT_EQ(finalizacao.confirmar(f), ResultadoFinalizacao::Falhou);
        ASSERT_EQ(sefaz.notasAutorizadas(), 1);

        ASSERT_TRUE(amb.executar("delete from cupom_consumidor"));
        if (autoridadeAceita) {
            // Changed after the issue: it cannot be recorded under the document already issued.
            FechamentoVenda outro = f;
            // The new closing pays 20.00 after a 5.47 discount (25.47 - 5.47 = 20.00). That amount
            // disagrees with the authorised document, so confirmar must refuse it and record no
            // sale.
            outro.totalPagar = outro.totalizador = outro.linhas[0].valor = *Decimal::parse(QStringLiteral("20.00"));
            outro.desconto = *Decimal::parse(QStringLiteral("5.47"));
            EXPECT_EQ(finalizacao.confirmar(outro), ResultadoFinalizacao::Falhou);
            EXPECT_TRUE(amb.prompts.texts().join(QString()).contains(QStringLiteral("foi alterada depois")));
            EXPECT_EQ(amb.valor("select count(*) from cupom").toInt(), 0);
            EXPECT_EQ(sefaz.notasAutorizadas(), 1);
        } else {
            // From here on the authority answers HTTP 500 to every request, so the cancellation
            // cannot be accepted.
            sefaz.programar(QStringLiteral("http:500 sempre\n"));
        }
        // Queues the answer to the reason prompt that the cancellation asks for.
        amb.prompts.answerInput(QStringLiteral("Venda desistida pelo cliente no caixa"));
        // F4 on the open coupon whose NFC-e is already authorised.
        CancelamentoVenda(sessao).cancelarCupomAutorizado();

        // In both passes the coupon closes and the temporary tables empty. The sale is recorded as
        // cancelled and fiscal under document number 000000001.
        EXPECT_FALSE(sessao.estado().CupomAberto);
        EXPECT_EQ(amb.valor("select count(*) from cupom_temp").toInt(), 0);
        EXPECT_EQ(amb.valor("select count(*) from cupom_item_temp").toInt(), 0);
        const QString codigo = amb.valor("select codigo_cupom from nfce").toString();
        EXPECT_EQ(amb.valor("select cancelado from cupom where codigo = ?", {codigo}).toInt(), 1);
        EXPECT_EQ(amb.valor("select numero from cupom where codigo = ?", {codigo}).toString(), "000000001");
        EXPECT_EQ(amb.valor("select fiscal from cupom where codigo = ?", {codigo}).toInt(), 1);
        // nfe_situacao equals 8 exactly in the pass where the authority accepted.
        EXPECT_EQ(amb.valor("select nfe_situacao from nfce").toInt() == 8, autoridadeAceita);

        // One supervision step over the database. Only on refusal does the status line list the
        // cancelled sale, in red, with a prompt that the document is still authorised.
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

// ---- Sales of every payment kind: the authority authorises each one, and its XML, its records
// and its printed DANFE state the same amounts. ----------------------------------------------

Decimal dec(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

// The values of one element, in document order, read with a plain pattern (not our parser).
QStringList todos(const QString& xml, const QString& grupo, const QString& elemento)
{
    QStringList r;
    // Each group element is matched lazily, from its opening tag (followed by a space or '>') to
    // the first closing tag of that name. DotMatchesEverything lets a match span lines.
    const QRegularExpression g(QStringLiteral("<%1[ >].*?</%1>").arg(grupo), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression e(QStringLiteral("<%1>([^<]*)</%1>").arg(elemento));
    for (auto i = g.globalMatch(xml); i.hasNext();) {
        // Only the first occurrence of the element inside each group is read. A group without it
        // yields an empty string, so lists built from the same group stay aligned index by index.
        const auto m = e.match(i.next().captured(0));
        r << (m.hasMatch() ? m.captured(1) : QString());
    }
    return r;
}
// Empty text becomes a default Decimal, the value this test also uses for no change and no
// discount. Non-empty text is parsed and dereferenced, so it must be a valid number.
Decimal valorXml(const QString& texto) { return texto.isEmpty() ? Decimal() : dec(texto.toLatin1().constData()); }
// Formats with casas decimals in the Brazilian way, for comparison against the DANFE text.
QString br(Decimal d, int casas = 2) { return d.toBrazilian(casas); }

struct VendaTabela {
    const char* nome;
    // Each entry is typed into its own EntradaProduto, in order, and must register.
    std::vector<const char*> entradas;      // as typed in the product field
    // Parsed with dec; "0" means no discount or no surcharge.
    const char* desconto;
    const char* acrescimo;
    // Form names must match the Formas lists configured in the test, since the amounts are
    // classified by those lists.
    std::vector<std::pair<const char*, const char*>> linhas;   // form, amount of the panel rows
    // Expected tPag of each detPag in document order, compared as one space-joined string.
    std::vector<const char*> tPags;          // expected, in order
};

TEST(FinalizacaoFiscal, VendasAutorizadasComXmlRegistroEDanfeIguais)
{
    // In the first row the subtotal is 34.94, so 0.10 off leaves 34.84 to pay and 50.00 paid gives
    // 15.16 change. In the credit row the two payments add up to 12.48.
    const VendaTabela vendas[] = {
        // 3 x 8,49 + 2 x 2,99 + 3,49 = 34,94; 0,10 off leaves residues on the largest lines.
        {"desconto_com_residuo_e_troco", {"3*7899912000023", "2*7899912000092", "7899912000115"}, "0.10", "0",
         {{"DINHEIRO", "50.00"}}, {"01"}},
        // Fractional quantities and a surcharge spread over them.
        {"quantidades_fracionadas_com_acrescimo", {"1,235*7899912000085", "0,5*7899912000108", "7899912000061"}, "0",
         "1.01", {{"DINHEIRO", "20.00"}}, {"01"}},
        // Debit card, cheque and cash; the change comes out of the cash.
        {"varios_pagamentos_com_troco", {"7899912000016", "7899912000030"}, "0", "0",
         {{"CARTÃO DE DÉBITO", "20.00"}, {"CHEQUE", "20.00"}, {"DINHEIRO", "20.00"}}, {"01", "04", "02"}},
        // Instalment store credit beside a credit card: the card stays credit, the instalments 05.
        {"crediario_e_cartao_de_credito", {"7899912000054", "7899912000078"}, "0", "0",
         {{"CREDIÁRIO", "5.00"}, {"CARTÃO DE CRÉDITO", "7.48"}}, {"03", "05"}},
        // The whole sale given away.
        {"desconto_total", {"7899912000061"}, "5.29", "0", {{"DINHEIRO", "0.00"}}, {"90"}},
    };
    // Each row gets a fresh fixture, database and authority, so every check below sees exactly one
    // sale.
    for (const VendaTabela& v : vendas) {
        SCOPED_TRACE(v.nome);
        CaixaFiscal caixa;
        ASSERT_GT(caixa.sefaz.porta(), 0);
        auto& amb = caixa.amb;
        // These lists decide how each panel row is classified below and which forms the closing
        // treats as card, cheque or store credit.
        amb.ctx.Formas.FormasCartaoCredito = {QStringLiteral("CARTÃO DE CRÉDITO")};
        amb.ctx.Formas.FormasCartaoDebito = {QStringLiteral("CARTÃO DE DÉBITO")};
        amb.ctx.Formas.FormasCheque = {QStringLiteral("CHEQUE")};
        amb.ctx.Formas.FormasCrediario = {QStringLiteral("CREDIÁRIO")};
        fiscal::ConfiguracaoImpressora pdf;
        pdf.impressora = amb.pasta.file(QStringLiteral("danfe.pdf"));
        amb.impressora = fiscal::ImpressoraRecibo(pdf);
        const auto emissor = caixa.emissor();
        SessaoVenda sessao(amb.servicos(), amb.ganchos());
        ServicosFinalizacao s{sessao, amb.memo, amb.impressora, {}, caixa.base.config, true, {}, {}, {}};
        s.emitirNFCe = [&](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
            if (!emissor->Emite_NFCe(p, caixa.contingencia))
                return std::nullopt;
            return emissor->ultima();
        };
        DialogosFinalizacao d;
        d.escolherFinalizacao = [](bool) { return std::optional(ModoFinalizacao::EnviarNFCe); };
        d.escolherDanfe = [](const QString&, bool) { return EscolhaDanfe{QStringLiteral("DETALHADO"), {}}; };
        FinalizacaoVenda finalizacao(std::move(s), std::move(d));
        lookups::CatalogoProdutos catalogo(amb.modulo->conexao());
        // A separate EntradaProduto per entry, as each typed line would get one.
        for (const char* e : v.entradas) {
            EntradaProduto entrada(sessao, catalogo);
            ASSERT_EQ(entrada.produtoEnter(QString::fromUtf8(e)), EntradaProduto::Resultado::Registrado) << e;
        }

        // The closing panel's values: discount or surcharge on the subtotal, the rows, the change.
        FechamentoVenda f;
        // The subtotal is read from the session after all entries, so discount and surcharge apply
        // to the real sum, e.g. 34.94 - 0.10 + 0 = 34.84.
        const Decimal subtotal = sessao.estado().TotalCupom;
        f.desconto = dec(v.desconto);
        f.acrescimo = dec(v.acrescimo);
        f.totalPagar = subtotal - f.desconto + f.acrescimo;
        Decimal pago;
        const auto& formas = amb.ctx.Formas;
        // Every row adds to pago. Credit and debit cards both add to ValorCartao, and cash adds to
        // no per-kind value.
        for (std::size_t n = 0; n < v.linhas.size(); ++n) {
            const QString forma = QString::fromUtf8(v.linhas[n].first);
            const Decimal valor = dec(v.linhas[n].second);
            f.linhas[n] = {forma, int(n), valor};
            pago += valor;
            if (formas.FormasCartaoCredito.contains(forma) || formas.FormasCartaoDebito.contains(forma))
                f.valores.ValorCartao += valor;
            else if (formas.FormasCheque.contains(forma))
                f.valores.ValorCheque += valor;
            else if (formas.FormasCrediario.contains(forma))
                f.valores.ValorCrediario += valor;
        }
        // With fewer than three rows, the later form names are those of default-constructed rows.
        f.valores.FormaPagamento1 = f.linhas[0].forma;
        f.valores.FormaPagamento2 = f.linhas[1].forma;
        f.valores.FormaPagamento3 = f.linhas[2].forma;
        f.totalizador = pago;
        // The change is the excess paid, or zero if there is none: 50.00 - 34.84 = 15.16 in the
        // first row.
        f.troco = pago > f.totalPagar ? pago - f.totalPagar : Decimal();
        ASSERT_EQ(finalizacao.confirmar(f), ResultadoFinalizacao::Concluida)
            << amb.prompts.texts().join(QLatin1Char('\n')).toStdString();

        // The authority's ledger.
        EXPECT_EQ(caixa.sefaz.notasAutorizadas(), 1);
        const QString xml = amb.valor("select xml from nfce").toString();
        // The stored XML must carry the authorisation status 100 returned by the authority.
        EXPECT_TRUE(xml.contains(QStringLiteral("<cStat>100</cStat>"))) << xml.toStdString();
        EXPECT_EQ(todos(xml, QStringLiteral("detPag"), QStringLiteral("tPag")).join(QLatin1Char(' ')),
                  QStringList([&] { QStringList l; for (auto t : v.tPags) l << QString::fromLatin1(t); return l; }()).join(QLatin1Char(' ')));
        // The totals come from ICMSTot. value(0) is an empty string when the element is missing,
        // and valorXml turns that into zero.
        const Decimal vProd = valorXml(todos(xml, QStringLiteral("ICMSTot"), QStringLiteral("vProd")).value(0));
        const Decimal vDesc = valorXml(todos(xml, QStringLiteral("ICMSTot"), QStringLiteral("vDesc")).value(0));
        const Decimal vOutro = valorXml(todos(xml, QStringLiteral("ICMSTot"), QStringLiteral("vOutro")).value(0));
        const Decimal vNF = valorXml(todos(xml, QStringLiteral("ICMSTot"), QStringLiteral("vNF")).value(0));
        const Decimal vTroco = valorXml(todos(xml, QStringLiteral("pag"), QStringLiteral("vTroco")).value(0));
        EXPECT_EQ(vProd, subtotal);
        EXPECT_EQ(vDesc, f.desconto);
        EXPECT_EQ(vOutro, f.acrescimo);
        EXPECT_EQ(vNF, f.totalPagar);
        EXPECT_EQ(vTroco, f.troco);
        Decimal somaPag;
        for (const QString& p : todos(xml, QStringLiteral("detPag"), QStringLiteral("vPag")))
            somaPag += valorXml(p);
        // Payments less change must equal the note total: 50.00 - 15.16 = 34.84 in the first row.
        EXPECT_EQ(somaPag - vTroco, vNF);

        // The records: the document's row and items, the sale and its payment rows.
        auto valorSql = [&](const char* sql) { return lookups::decimalDe(amb.valor(sql)); };
        // The document row, its items, the sale and its payment rows must each add up to the XML
        // totals.
        EXPECT_EQ(valorSql("select valor_produtos from nfce"), vProd);
        EXPECT_EQ(valorSql("select desconto from nfce"), vDesc);
        EXPECT_EQ(valorSql("select total_nota from nfce"), vNF);
        EXPECT_EQ(valorSql("select sum(subtotal) from nfceitens"), vProd);
        EXPECT_EQ(valorSql("select sum(desconto) from nfceitens"), vDesc);
        EXPECT_EQ(valorSql("select sum(outras) from nfceitens"), vOutro);
        EXPECT_EQ(valorSql("select sum(total) from nfceitens"), vNF);
        // The discount spread over the items leaves none negative and none above its item's
        // subtotal.
        EXPECT_EQ(amb.valor("select count(*) from nfceitens where desconto < 0 or desconto > subtotal").toInt(), 0);
        EXPECT_EQ(valorSql("select valor_total from cupom"), vNF);
        EXPECT_EQ(valorSql("select sum(valor) from cupom_forma"), vNF);

        // The DANFE: every amount printed is one the XML states.
        ASSERT_EQ(amb.impressora.arquivosPdf().size(), 1);
        QProcess texto;
        texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), amb.impressora.arquivosPdf().first(),
                                                  QStringLiteral("-")});
        texto.waitForFinished(30000);
        // Whitespace is collapsed and any space after a sign is removed, so a layout like "- 0,10"
        // compares as "-0,10".
        const QString danfe = QString::fromUtf8(texto.readAllStandardOutput())
                                  .simplified()
                                  .replace(QStringLiteral("- "), QStringLiteral("-"))
                                  .replace(QStringLiteral("+ "), QStringLiteral("+"));
        auto impresso = [&](const QString& t) {
            EXPECT_TRUE(danfe.contains(t)) << "falta no DANFE: " << t.toStdString() << "\n" << danfe.toStdString();
        };
        impresso(QStringLiteral("Subtotal do Cupom: ") + br(vProd));
        impresso(QStringLiteral("Desconto: ") + br(vDesc));
        impresso(QStringLiteral("Acrescimo: ") + br(vOutro));
        impresso(QStringLiteral("Total do Cupom: ") + br(vNF));
        // The change line is printed only when there is change; otherwise it must be absent.
        if (vTroco > Decimal())
            impresso(QStringLiteral("Troco: ") + br(vTroco));
        else
            EXPECT_FALSE(danfe.contains(QStringLiteral("Troco:")));
        // Per-item values taken from each prod group. The lists stay aligned, with empty strings
        // where an item has no discount or surcharge.
        const QStringList qCom = todos(xml, QStringLiteral("prod"), QStringLiteral("qCom"));
        const QStringList vUnCom = todos(xml, QStringLiteral("prod"), QStringLiteral("vUnCom"));
        const QStringList vProdItem = todos(xml, QStringLiteral("prod"), QStringLiteral("vProd"));
        const QStringList vDescItem = todos(xml, QStringLiteral("prod"), QStringLiteral("vDesc"));
        const QStringList vOutroItem = todos(xml, QStringLiteral("prod"), QStringLiteral("vOutro"));
        for (qsizetype i = 0; i < qCom.size(); ++i) {
            // Quantity and unit price are printed with three decimals and the item total with two.
            impresso(br(valorXml(qCom[i]), 3) + QStringLiteral(" UN ") + br(valorXml(vUnCom[i]), 3) + QLatin1Char(' ')
                     + br(valorXml(vProdItem[i])));
            if (!vDescItem[i].isEmpty())
                impresso(QStringLiteral("Desconto: -") + br(valorXml(vDescItem[i])));
            if (!vOutroItem[i].isEmpty())
                impresso(QStringLiteral("Acrescimo: +") + br(valorXml(vOutroItem[i])));
        }
        // Printed item discounts must equal the items that have a vDesc, so no extra discount line
        // can appear.
        EXPECT_EQ(danfe.count(QStringLiteral("Desconto: -")), vDescItem.size() - vDescItem.count(QString()));
        const QStringList tPag = todos(xml, QStringLiteral("detPag"), QStringLiteral("tPag"));
        const QStringList vPag = todos(xml, QStringLiteral("detPag"), QStringLiteral("vPag"));
        for (qsizetype i = 0; i < tPag.size(); ++i)
            impresso(nomeFormaPagamento(tPag[i]) + QStringLiteral(": ") + br(valorXml(vPag[i])));
    }
}

} // namespace
} // namespace valdoria::counter
