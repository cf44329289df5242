// The NFC-e issue end to end: documents built by the engine, sent by the SOAP client over real
// HTTPS with the A1 certificate to the local stand-in of the authority, and recorded.
#include "apoio.h"
#include "autoridade.h"

#include "data/database.h"
#include "fiscal/datahora/tfrmconfigurandodatahora.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/nfce/validador.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::fiscal::nfce {
namespace {

using teste::item;

// Every test's stand-in refuses one NCM as unknown.
class Autoridade : public teste::Autoridade {
public:
    // Appends any extras after the fixed pair "--ncm-inexistente 99999999", so every server in
    // these tests refuses NCM 99999999 whatever else a test asks for; the NCM test sets exactly
    // that code on its item to trigger the refusal.
    explicit Autoridade(const QString& pasta, const QStringList& extras = {})
        : teste::Autoridade(pasta, QStringList{QStringLiteral("--ncm-inexistente"), QStringLiteral("99999999")} + extras)
    {
    }
};

// The default of 4000 ms matches Caixa's default; the lost-answer case passes 1500 ms so the
// client gives up well before the 4000 named in that case's server directive.
ConfiguracaoWebService configuracao(int porta, int timeoutMs = 4000)
{
    return teste::configuracaoLocal(porta, timeoutMs);
}

// Loads the run's shared demo PFX with its password each time it is called, so each Caixa and each
// TLS case gets its own CertificadoA1 object.
CertificadoA1 certificado()
{
    const auto& c = teste::certificados();
    return *CertificadoA1::carregar(c.pfx, c.senha);
}

// The base sale from the support code, cut to a single item with code 1001, which is the stock row
// the NCM test later reads back.
Venda venda()
{
    Venda v = teste::vendaBase();
    ItemVenda i = item(QStringLiteral("1001"), QStringLiteral("000"), "2", "10.00");
    v.itens = {i};
    // A test that must produce the same document twice sets a fixed code back on the request after
    // construction, as mesmoDocumento does.
    v.codigoNumerico.clear();   // drawn for every document, as at the counter
    return v;
}

// The checkout side of a test: database, ini with the numbering, prompts, issuer.
struct Caixa {
    // Declared first, so it is built before, and destroyed after, the database, issuer and files
    // that live inside it.
    testing::TestFolder pasta;
    data::Database banco{QStringLiteral("transmissao")};
    ScriptedPrompts prompts;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    // Built before cliente by declaration order, which the constructor relies on when it hands
    // cert to the client; the certificate test swaps it and must then rebuild cliente, sefaz and
    // emissor, since each was made with the old one.
    CertificadoA1 cert = certificado();
    // Held by pointer so a test can replace them; members are destroyed in reverse order, so
    // emissor (holding sefaz.get()) goes before sefaz, and sefaz (holding *cliente) goes before
    // cliente.
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> sefaz;
    std::unique_ptr<EmissorNFCe> emissor;
    // Carried across emitir calls: an offline issue leaves emitirEmContingencia set, and the tests
    // read it afterwards.
    EstadoContingencia estado;
    // The same request is reused by every emitir call on this checkout; tests edit its sale (NCM,
    // code) before issuing.
    PedidoNFCe pedido;

    // Order matters: the database is a fresh copy of the LocalDemo template, the ini is written
    // and saved with number 1 and series 1 before NumeracaoFiscal reads it, and the client,
    // service and issuer are built last from the finished pieces.
    explicit Caixa(int porta, int timeoutMs = 4000)
    {
        const QString arquivo = testing::freshDatabase(testing::Template::LocalDemo, pasta);
        EXPECT_TRUE(banco.open({arquivo}).isEmpty());
        IniFile ini(ini_());
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QStringLiteral("1"));
        ini.save();
        cliente = std::make_unique<ClienteWebService>(configuracao(porta, timeoutMs), cert);
        sefaz = std::make_unique<SefazNFCe>(*cliente, mensagens);
        emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            banco, prompts, NumeracaoFiscal(ini_()), cert, validador, sefaz.get(), {},
            pasta.file(QStringLiteral("nfce")), pasta.file(QStringLiteral("ValdoriaPDV.log"))});
        pedido.venda = venda();
        // Starts with 12345678000195, the issuing company's CNPJ that the certificate tests
        // compare against.
        pedido.codigoCupom = QStringLiteral("12345678000195") + QStringLiteral("01NFCE001000000000001");
        pedido.codigoVenda = QStringLiteral("1");
    }
    QString ini_() const { return pasta.file(QStringLiteral("ValdoriaPDV.ini")); }
    // One issue attempt; scripted answers queued on prompts are consumed by any questions it asks,
    // and its bool is what the tests assert on.
    bool emitir() { return emissor->Emite_NFCe(pedido, estado); }
    // Reads the file through a fresh NumeracaoFiscal, so it sees only what the issuer saved; it is
    // the next number to use, nine digits zero-padded, e.g. "000000002" after document 1.
    QString numeroFiscal() const { return NumeracaoFiscal(ini_()).lerNumeroFiscal(); }

    // Filled positionally from the query below: arquivo holds NFE_XML, which the first test opens
    // as a file path, and xml holds the XML column with the document text.
    struct Linha {
        QString numero, protocolo, arquivo, xml;
        int situacao = 0;
    };
    // Ordered by CODIGO so index 0 is the first stored document and index 1 the second; a failed
    // query yields an empty list.
    std::vector<Linha> notas()
    {
        std::vector<Linha> r;
        QSqlQuery q(banco.handle());
        q.exec(QStringLiteral("select NUMERO, PROTOCOLO_NFCE, NFE_XML, XML, NFE_SITUACAO from NFCE order by CODIGO"));
        while (q.next())
            r.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toString(), q.value(4).toInt()});
        return r;
    }
    // Returns -1 when the count query gives no row, which no test expects.
    int itens()
    {
        QSqlQuery q(banco.handle());
        q.exec(QStringLiteral("select count(*) from NFCEITENS"));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

// The plain path: one authorised sale leaves one NFCE row with number 1, a 15-character protocol
// and the processed XML, a written file, one item row, and the ini moved to 2.
TEST(Transmissao, VendaAutorizadaGravaNotaItensEArquivo)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    Caixa caixa(sefaz.porta());

    // Streams every prompt text as the failure message, so a refusal shows why.
    ASSERT_TRUE(caixa.emitir()) << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    const auto notas = caixa.notas();
    ASSERT_EQ(notas.size(), 1u);
    EXPECT_EQ(notas[0].numero, QStringLiteral("000000001"));
    EXPECT_EQ(notas[0].situacao, SituacaoEnviada);
    EXPECT_EQ(notas[0].protocolo.size(), 15);
    EXPECT_TRUE(notas[0].xml.contains(QStringLiteral("<nfeProc")));
    QFile arquivo(notas[0].arquivo);
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    // The file named in NFE_XML must carry the same protocol as the database row.
    EXPECT_TRUE(arquivo.readAll().contains(("<nProt>" + notas[0].protocolo + "</nProt>").toUtf8()));
    EXPECT_EQ(caixa.itens(), 1);
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000002"));
    EXPECT_FALSE(caixa.estado.emitirEmContingencia);
}

TEST(Transmissao, ServidorForaOfereceContingenciaEEmiteOffline)
{
    // The connection fails at once, so the issuer offers contingency and the queued yes accepts
    // it.
    Caixa caixa(1);   // nothing listens on port 1
    caixa.prompts.answerYes();
    ASSERT_TRUE(caixa.emitir());
    EXPECT_TRUE(caixa.prompts.texts().join(QString()).contains(QStringLiteral("Deseja finalizar a NFC-e em modo contingência?")));
    const auto notas = caixa.notas();
    ASSERT_EQ(notas.size(), 1u);
    // Stored as awaiting with tpEmis 9, yet the number is spent: the offline document holds 1, so
    // the ini moves to 2.
    EXPECT_EQ(notas[0].situacao, SituacaoAguardando);
    EXPECT_TRUE(notas[0].xml.contains(QStringLiteral("<tpEmis>9</tpEmis>")));
    EXPECT_TRUE(caixa.estado.emitirEmContingencia);
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000002"));
}

// With the server holding 1 and 2 and this checkout's ini at 1, number 1 is refused as duplicate,
// then 2, and 3 is the first free number; so the row holds 000000003 and the ini 000000004.
TEST(Transmissao, DuplicidadeDuasVezesEmModoAutomaticoUsaONumeroSeguinteAoProximo)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    {
        // Numbers 1 and 2 taken by documents of another checkout.
        Caixa outro(sefaz.porta());
        // This checkout has its own folder, database and ini; only the server is shared, and the
        // block ends before the second checkout is built.
        ASSERT_TRUE(outro.emitir());
        ASSERT_TRUE(outro.emitir());
    }
    Caixa caixa(sefaz.porta());
    caixa.prompts.answerYes();   // send again
    caixa.prompts.answerYes();   // and in sequence until a free number
    ASSERT_TRUE(caixa.emitir()) << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    int perguntas = 0;
    for (const auto& s : caixa.prompts.shown())
        perguntas += s.kind == QLatin1String("question");
    EXPECT_EQ(perguntas, 2);
    ASSERT_EQ(caixa.notas().size(), 1u);
    EXPECT_EQ(caixa.notas()[0].numero, QStringLiteral("000000003"));
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000004"));
}

// The count in the ini is behind what is already spent (a stop between the document's row and
// the count, an ini restored from a copy): the next document skips every number a stored document
// or a document in flight holds, and the ini catches up.
TEST(Transmissao, NumeroJaUsadoNaoESorteadoDeNovo)
{
    // Port 1 again, so the first issue goes offline and its row holds number 1.
    Caixa caixa(1);
    caixa.prompts.answerYes();
    ASSERT_TRUE(caixa.emitir());   // number 1, offline
    IniFile ini(caixa.ini_());
    // Puts the count back to 1, behind the stored document.
    ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
    ini.save();
    QDir().mkpath(caixa.pasta.file(QStringLiteral("nfce/em_envio")));
    // A document in flight holding number 2; with 1 stored and 2 in flight, the next issue must
    // take 3 and leave the ini at 4.
    IniFile nota(caixa.pasta.file(QStringLiteral("nfce/em_envio/outra.ini")));
    nota.writeString(QStringLiteral("Envio"), QStringLiteral("Numero"), QStringLiteral("000000002"));
    nota.save();
    // A second yes is queued because this issue also runs against port 1.
    caixa.prompts.answerYes();
    ASSERT_TRUE(caixa.emitir());
    const auto notas = caixa.notas();
    ASSERT_EQ(notas.size(), 2u);
    EXPECT_EQ(notas[1].numero, QStringLiteral("000000003"));
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000004"));
}

TEST(Transmissao, SerieQueNaoENumeroRecusaAEmissao)
{
    // Port 1 suffices: the test expects only the series refusal, no row and no send.
    Caixa caixa(1);
    IniFile ini(caixa.ini_());
    ini.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QStringLiteral("A1"));
    ini.save();
    EXPECT_FALSE(caixa.emitir());
    EXPECT_TRUE(caixa.notas().empty());
    EXPECT_TRUE(caixa.prompts.texts().join(QString()).contains(QStringLiteral("não é um número de 0 a 999: \"A1\"")))
        << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
}

// The authority authorised the document but its answer never came or came without the
// protocol: the consultation by the access key finds the authorisation; no second document.
struct CasoPerdida {
    // Becomes the suffix of each instance's test name.
    const char* nome;
    // Directive sent to the server, limited to the authorisation service by the test.
    const char* falha;
    // Client timeout for the case.
    int timeoutMs;
};

class RespostaPerdida : public ::testing::TestWithParam<CasoPerdida> {};

TEST_P(RespostaPerdida, RecuperadaPelaConsultaSemSegundoDocumento)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    // The appended "servico=autorizacao" confines the failure to the authorisation call, so the
    // consultation by access key still answers and supplies the protocol.
    sefaz.programar(QString::fromLatin1(GetParam().falha) + QStringLiteral(" servico=autorizacao\n"));
    Caixa caixa(sefaz.porta(), GetParam().timeoutMs);
    ASSERT_TRUE(caixa.emitir()) << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(caixa.prompts.shown().empty());   // no contingency question, no duplicate question
    ASSERT_EQ(caixa.notas().size(), 1u);
    EXPECT_EQ(caixa.notas()[0].situacao, SituacaoEnviada);
    EXPECT_EQ(caixa.notas()[0].protocolo.size(), 15);
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);       // one document for the sale at the authority
    // Number 1 is spent on the recovered document, so the ini moves to 2.
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000002"));
}

// The third argument names each instance after nome, e.g.
// RespostaPerdida.RecuperadaPelaConsultaSemSegundoDocumento/tempo_esgotado.
INSTANTIATE_TEST_SUITE_P(Transmissao, RespostaPerdida,
                         ::testing::Values(CasoPerdida{"tempo_esgotado", "perder:4000", 1500},
                                           CasoPerdida{"sem_protocolo", "sem-protocolo", 4000}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The authority already holds this very document (204: the same document sent again, as from a
// checkout restored from a copy) and the consultation that should bring its protocol fails: the
// document stays pending under its own number; no number is skipped and no second document is
// made. Once the consultation answers, the same sale records it.
TEST(Transmissao, JaAutorizadaSemConsultaFicaPendenteSemAvancarONumero)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    // Taken once and shared, so both checkouts issue at the same instant.
    const QDateTime emissao = QDateTime::currentDateTime();
    // Fixes the numeric code and the issuer's clock, so both checkouts, each starting at number 1
    // and series 1, build the same document.
    auto mesmoDocumento = [&](Caixa& c) {
        c.pedido.venda.codigoNumerico = QStringLiteral("12345670");
        c.emissor->relogio = [emissao] { return emissao; };
    };
    {
        // The first checkout gets number 1 authorised and is gone before the second is built.
        Caixa outra(sefaz.porta());
        mesmoDocumento(outra);
        ASSERT_TRUE(outra.emitir());
    }
    Caixa caixa(sefaz.porta());
    mesmoDocumento(caixa);
    caixa.prompts.answerYes();   // were a duplicate question asked: send again
    caixa.prompts.answerYes();
    // Only the consultation answers HTTP 503; authorisation still answers, telling the checkout
    // the document is already authorised.
    sefaz.programar(QStringLiteral("http:503 servico=consulta\n"));
    EXPECT_FALSE(caixa.emitir());
    EXPECT_TRUE(caixa.notas().empty());
    // The number stays at 1: the document is pending under its own number, not skipped.
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000001"));
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);
    EXPECT_TRUE(caixa.prompts.texts().join(QString()).contains(QStringLiteral("já está autorizada")))
        << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();

    // Still no answer to the consultation: still nothing new.
    sefaz.programar(QStringLiteral("http:503 servico=consulta\n"));
    // Programmed again before this attempt, with the same outcome.
    EXPECT_FALSE(caixa.emitir());
    EXPECT_TRUE(caixa.notas().empty());
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);

    // No directive now, so the consultation answers and the same sale is recorded under number 1,
    // with the server still counting one document.
    ASSERT_TRUE(caixa.emitir()) << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(caixa.notas().size(), 1u);
    EXPECT_EQ(caixa.notas()[0].numero, QStringLiteral("000000001"));
    EXPECT_EQ(caixa.notas()[0].situacao, SituacaoEnviada);
    EXPECT_EQ(caixa.notas()[0].protocolo.size(), 15);
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000002"));
    EXPECT_EQ(sefaz.notasAutorizadas(), 1);
}

// A certificate the authority would refuse (213 for another company, or out of its validity)
// signs nothing: the operator is told why, nothing is sent, no number is spent. A branch of the
// same company (same CNPJ root) signs as usual.
struct CasoCertificado {
    // Becomes the suffix of each instance's test name.
    const char* nome;
    const char* titular;       // CN of a certificate made by the run's demo CA; empty: the usual one
    int diasDepoisDoFim;       // the clock this many days after the certificate's end; <0: today
    const char* recusa;        // empty: issued
    const char* cnpjAlternativo = "";  // CNPJ in the subject alternative name (ICP-Brasil otherName)
};

class CertificadoDaEmissao : public ::testing::TestWithParam<CasoCertificado> {};

TEST_P(CertificadoDaEmissao, SoAssinaComCertificadoValidoDaEmpresa)
{
    const CasoCertificado& c = GetParam();
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    Caixa caixa(sefaz.porta());
    // A non-empty titular means a new certificate: a key and request with that CN, signed by the
    // demo CA for 30 days, with an extension file holding either the CNPJ otherName under OID
    // 2.16.76.1.3.3 or just basicConstraints, then exported to a.pfx with password x; set -e makes
    // any failing step give a non-zero code.
    if (*c.titular) {
        const auto& demo = teste::certificados();
        const auto feito = teste::executar(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(
            "set -e; cd '%1'; openssl req -newkey rsa:2048 -nodes -subj '/CN=%2' -keyout k.pem -out r.csr 2>/dev/null; "
            "printf '%5' > ext.cnf; "
            "openssl x509 -req -in r.csr -CA '%3' -CAkey '%4' -CAcreateserial -days 30 -extfile ext.cnf -out c.pem 2>/dev/null; "
            "openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:x -out a.pfx")
            .arg(pasta.path(), QString::fromUtf8(c.titular), demo.caPem, demo.pasta + QStringLiteral("/ca-demo.key"),
                 *c.cnpjAlternativo ? QStringLiteral("subjectAltName=otherName:2.16.76.1.3.3;UTF8:%1\\n")
                                          .arg(QString::fromLatin1(c.cnpjAlternativo))
                                    : QStringLiteral("basicConstraints=CA:FALSE\\n"))});
        ASSERT_EQ(feito.codigo, 0) << feito.erros.toStdString();
        // The issuer chain is rebuilt in dependency order, client then service then issuer, since
        // each was built with the previous certificate.
        caixa.cert = *CertificadoA1::carregar(pasta.file(QStringLiteral("a.pfx")), QStringLiteral("x"));
        caixa.cliente = std::make_unique<ClienteWebService>(configuracao(sefaz.porta()), caixa.cert);
        caixa.sefaz = std::make_unique<SefazNFCe>(*caixa.cliente, caixa.mensagens);
        caixa.emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            caixa.banco, caixa.prompts, NumeracaoFiscal(caixa.ini_()), caixa.cert, caixa.validador, caixa.sefaz.get(), {},
            caixa.pasta.file(QStringLiteral("nfce")), caixa.pasta.file(QStringLiteral("ValdoriaPDV.log"))});
    }
    if (c.diasDepoisDoFim >= 0) {
        // The certificate's end in local time plus the case's days; the vencido case puts the
        // clock 1 day past the end, while a negative value keeps the issuer's own clock.
        const QDateTime relogio = caixa.cert.validade().toLocalTime().addDays(c.diasDepoisDoFim);
        caixa.emissor->relogio = [relogio] { return relogio; };
    }
    caixa.prompts.answerNo();   // were contingency offered: no
    const bool emitida = caixa.emitir();
    const QString textos = caixa.prompts.texts().join(QLatin1Char('\n'));
    // An empty refusal means the case must issue: one document at the server, and nothing else is
    // checked.
    if (!*c.recusa) {
        EXPECT_TRUE(emitida) << textos.toStdString();
        EXPECT_EQ(sefaz.notasAutorizadas(), 1);
        return;
    }
    EXPECT_FALSE(emitida);
    EXPECT_TRUE(textos.contains(QString::fromUtf8(c.recusa))) << textos.toStdString();
    // A certificate refusal must not turn into a contingency offer, must store nothing, send
    // nothing, and leave the number at 1.
    EXPECT_FALSE(textos.contains(QStringLiteral("contingência"))) << textos.toStdString();
    EXPECT_TRUE(caixa.notas().empty());
    EXPECT_EQ(sefaz.notasAutorizadas(), 0);
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000001"));
}

// The branch case shares the root 12345678 with 12345678000195 and is issued; the last case
// carries the company's own CNPJ in the CN but another in the alternative name, and is refused.
INSTANTIATE_TEST_SUITE_P(Transmissao, CertificadoDaEmissao, ::testing::Values(
    CasoCertificado{"de_outra_empresa", "OUTRA EMPRESA LTDA:98765432000198", -1,
                    "certificado digital de outro CNPJ (98765432000198, a empresa emitente é 12345678000195)"},
    CasoCertificado{"da_filial", "EMPRESA DEMO FILIAL:12345678000276", -1, ""},
    CasoCertificado{"vencido", "", 1, "certificado digital vencido em "},
    // The CNPJ of an ICP-Brasil certificate is the one of its alternative name, whatever the CN says.
    CasoCertificado{"outra_empresa_no_nome_alternativo", "EMPRESA DEMONSTRACAO:12345678000195", -1,
                    "certificado digital de outro CNPJ (98765432000198", "98765432000198"}),
    [](const auto& i) { return std::string(i.param.nome); });

// The line of the sales screen that shows the certificate's end says the same at start-up.
TEST(CertificadoDaEmissao, ProblemaDoCertificadoEmFrase)
{
    const CertificadoA1 cert = certificado();
    const QDateTime hoje = QDateTime::currentDateTime();
    // An empty string means no problem; the punctuated CNPJ form is accepted for the same company,
    // and so is the branch on the next line.
    EXPECT_EQ(problemaCertificado(cert, QStringLiteral("12.345.678/0001-95"), hoje), QString());
    EXPECT_EQ(problemaCertificado(cert, QStringLiteral("12345678000276"), hoje), QString());
    EXPECT_TRUE(problemaCertificado(cert, QStringLiteral("98765432000198"), hoje).startsWith(QStringLiteral("de outro CNPJ")));
    // One second past the end gives "vencido em" with the end date in local time as dd/MM/yyyy;
    // one second before the start gives the "válido somente a partir de" text.
    EXPECT_EQ(problemaCertificado(cert, QStringLiteral("12345678000195"), cert.validade().addSecs(1)),
              QStringLiteral("vencido em ") + cert.validade().toLocalTime().date().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_TRUE(problemaCertificado(cert, QStringLiteral("12345678000195"), cert.inicioValidade().addSecs(-1))
                    .startsWith(QStringLiteral("válido somente a partir de ")));
}

TEST(Transmissao, DataHoraForaDoPrazoMostraAjusteDoRelogio)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    Caixa caixa(sefaz.porta());
    // An issue time one hour ahead is refused; with no clock dialog wired, the operator gets the
    // hint pointing to the system settings, and the number is not spent.
    caixa.emissor->relogio = [] { return QDateTime::currentDateTime().addSecs(3600); };
    EXPECT_FALSE(caixa.emitir());
    const QString textos = caixa.prompts.texts().join(QLatin1Char('\n'));
    EXPECT_TRUE(textos.contains(QStringLiteral("ajuste a data e hora")));
    EXPECT_TRUE(textos.contains(QStringLiteral("configurações de data e hora do sistema")));
    EXPECT_TRUE(caixa.notas().empty());
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000001"));
}

// The same refusal with the program's clock dialog wired in: the dialog comes up modally in place
// of the hint, and what the operator types is what the system clock is asked to become.
TEST(Transmissao, DataHoraForaDoPrazoAbreAConfiguracaoDoRelogio)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    Caixa caixa(sefaz.porta());
    caixa.emissor->relogio = [] { return QDateTime::currentDateTime().addSecs(3600); };
    std::vector<QDateTime> pedidas;
    // The callback receives the date and time the operator asks for and reports success; the test
    // only records it instead of changing the clock.
    caixa.emissor->abrirConfiguracaoDataHora =
        fiscal::abrirConfiguracaoDataHora(caixa.prompts, [&](const QDateTime& h) {
            pedidas.push_back(h);
            return true;
        });
    bool aberto = false;
    // emitir blocks inside the dialog's modal event loop, so a timer started beforehand is what
    // plays the operator: every 20 ms it looks for the active modal widget and acts once it is the
    // clock dialog.
    QTimer operador;
    QObject::connect(&operador, &QTimer::timeout, [&] {
        auto* d = qobject_cast<fiscal::TFrmConfigurandoDataHora*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stops first so the dialog is handled only once, then records whether it is modal with
        // the expected title, types the date and time, and confirms.
        operador.stop();
        aberto = d->isModal() && d->windowTitle() == QStringLiteral("Configure a data e hora do Windows");
        d->edData()->setText(QStringLiteral("14/12/2026"));
        d->edHora()->setText(QStringLiteral("08:15"));
        d->btnConfirmar()->click();
    });
    operador.start(20);
    EXPECT_FALSE(caixa.emitir());
    EXPECT_TRUE(aberto) << "the clock dialog was not opened";
    ASSERT_EQ(pedidas.size(), 1u);
    // The typed date and time arrive as one local QDateTime with seconds set to zero.
    EXPECT_EQ(pedidas.front(), QDateTime(QDate(2026, 12, 14), QTime(8, 15, 0)));
    const QStringList textos = caixa.prompts.texts();
    EXPECT_TRUE(textos.join(QLatin1Char('\n')).contains(QStringLiteral("ajuste a data e hora")));
    EXPECT_FALSE(textos.join(QLatin1Char('\n')).contains(QStringLiteral("configurações de data e hora do sistema")))
        << "the dialog replaces the hint";
    // The success text is the last prompt, after the refusal message.
    EXPECT_EQ(textos.back(), QStringLiteral("Data e Hora foram ajustadas com sucesso."));
    EXPECT_TRUE(caixa.notas().empty());
}

TEST(Transmissao, NcmInexistenteZeraONcmPerguntaEReemite)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    Caixa caixa(sefaz.porta());
    // The code the server refuses, so the first send is refused as an unknown NCM.
    caixa.pedido.venda.itens[0].ncm = QStringLiteral("99999999");
    caixa.prompts.answerInput(QStringLiteral("10063021"));
    ASSERT_TRUE(caixa.emitir()) << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(caixa.notas().size(), 1u);
    // The reissued document carries the NCM typed in answer to the question, while the stock row
    // for item 1001 is left zeroed.
    EXPECT_TRUE(caixa.notas()[0].xml.contains(QStringLiteral("<NCM>10063021</NCM>")));
    QSqlQuery q(caixa.banco.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("select ncm from estoque where codigo = 1001")) && q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("00000000"));
}

// Answers that cannot be trusted are never taken as an authorisation.
class RespostaHostil : public ::testing::TestWithParam<const char*> {};

TEST_P(RespostaHostil, NaoEGravadaComoAutorizada)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    // " sempre" applies the directive to every call, so no retry or consultation can turn the
    // answer into an authorisation.
    sefaz.programar(QString::fromLatin1(GetParam()) + QStringLiteral(" sempre\n"));
    Caixa caixa(sefaz.porta());
    EXPECT_FALSE(caixa.emitir());
    // Runs before the emptiness check, so a stored row shows its situation in the failure output.
    for (const auto& n : caixa.notas())
        EXPECT_NE(n.situacao, SituacaoEnviada);
    EXPECT_TRUE(caixa.notas().empty());
    EXPECT_EQ(caixa.numeroFiscal(), QStringLiteral("000000001"));
    EXPECT_TRUE(caixa.prompts.lastText().contains(QStringLiteral("Houve um problema ao enviar a NFC-e!")))
        << caixa.prompts.lastText().toStdString();
}

// No name generator, so the instances are numbered /0, /1 and /2.
INSTANTIATE_TEST_SUITE_P(Transmissao, RespostaHostil,
                         ::testing::Values("forjado", "malformado", "http:500"));

// TLS is mutual and always judged: a client certificate of another CA, or a server the bundle
// does not vouch for, gets no service.
struct CasoTls {
    const char* nome;
    bool certificadoEstranho;
    bool bundleEstranho;
};

class Tls : public ::testing::TestWithParam<CasoTls> {};

TEST_P(Tls, Recusado)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    const QString estranha = pasta.file(QStringLiteral("estranha"));
    QDir().mkpath(estranha);
    // A self-signed certificate valid 2 days whose CN carries the company's own CNPJ, so only its
    // issuer differs from the usual one; its PFX serves as the foreign client certificate and its
    // c.pem as the foreign CA bundle.
    const auto feito = teste::executar(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(
        "set -e; cd '%1'; openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=EMPRESA ESTRANHA:12345678000195' "
        "-keyout k.pem -out c.pem 2>/dev/null; openssl pkcs12 -export -inkey k.pem -in c.pem -passout pass:x -out a.pfx")
        .arg(estranha)});
    ASSERT_EQ(feito.codigo, 0) << feito.erros.toStdString();

    ConfiguracaoWebService cfg = configuracao(sefaz.porta());
    // A bundle that holds only the foreign certificate cannot vouch for the server.
    if (GetParam().bundleEstranho)
        cfg.caBundle = estranha + QStringLiteral("/c.pem");
    CertificadoA1 cert = GetParam().certificadoEstranho
        ? *CertificadoA1::carregar(estranha + QStringLiteral("/a.pfx"), QStringLiteral("x"))
        : certificado();
    ValidadorMensagens mensagens;
    ClienteWebService cliente(cfg, cert);
    SefazNFCe servico(cliente, mensagens);
    QString erro;
    // Status is the simplest call; failing it with a non-empty error shows the TLS handshake was
    // refused.
    EXPECT_FALSE(servico.status(&erro).has_value());
    EXPECT_FALSE(erro.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Transmissao, Tls,
                         ::testing::Values(CasoTls{"certificado_de_outra_ac", true, false},
                                           CasoTls{"servidor_fora_do_bundle", false, true}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST(Transmissao, ServicosDeStatusCancelamentoEInutilizacao)
{
    testing::TestFolder pasta;
    Autoridade sefaz(pasta.path());
    ASSERT_GT(sefaz.porta(), 0);
    Caixa caixa(sefaz.porta());
    // A status call before any issue must return code 107.
    const auto status = caixa.sefaz->status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->cStat, 107);

    ASSERT_TRUE(caixa.emitir());
    // The document just issued, with its access key and protocol, feeds the cancellation.
    const auto& emitida = *caixa.emissor->ultima();
    DadosCancelamento c;
    c.chave = emitida.nfce.documento.chave;
    c.cnpj = QStringLiteral("12345678000195");
    c.protocolo = emitida.protocolo->numero;
    c.justificativa = QStringLiteral("Informações divergentes da realidade");
    c.quando = QDateTime::currentDateTime();
    c.uf = QStringLiteral("RS");
    c.ambiente = Ambiente::Homologacao;
    QByteArray proc;
    QString erro;
    // On success the event answers 135 with a 15-character protocol, and proc receives the
    // processed event XML.
    const auto evento = caixa.sefaz->cancelar(c, &proc, &erro);
    ASSERT_TRUE(evento.has_value()) << erro.toStdString();
    EXPECT_EQ(evento->cStat, 135);
    EXPECT_EQ(evento->protocolo.size(), 15);
    EXPECT_TRUE(proc.contains("<procEventoNFe"));
    // Consulting the cancelled key must now answer 101.
    const auto consulta = caixa.sefaz->consultarChave(c.chave);
    ASSERT_TRUE(consulta.has_value());
    EXPECT_EQ(consulta->cStat, 101);

    DadosInutilizacao i;
    i.uf = QStringLiteral("RS");
    i.cnpj = c.cnpj;
    i.ano = QDate::currentDate().year();
    // Numbers 10 to 12 of the current year lie above the one document issued in this test; the
    // answer must be 102.
    i.inicial = 10;
    i.final_ = 12;
    i.justificativa = QStringLiteral("Numeracao saltada por falha do sistema");
    i.ambiente = Ambiente::Homologacao;
    const auto inut = caixa.sefaz->inutilizar(i, &erro);
    ASSERT_TRUE(inut.has_value()) << erro.toStdString();
    EXPECT_EQ(inut->cStat, 102);
}

} // namespace
} // namespace valdoria::fiscal::nfce
