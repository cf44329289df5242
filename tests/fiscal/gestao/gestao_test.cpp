// The NFC-e management screen's rules and the screen itself, against a real Firebird database and
// the local stand-in of the authority over real HTTPS.
#include "../nfce/apoio.h"
#include "../nfce/autoridade.h"

#include "data/database.h"
#include "fiscal/gestao/configuracoes.h"
#include "fiscal/gestao/gestaonfce.h"
#include "fiscal/gestao/inutilizacao.h"
#include "fiscal/gestao/notafiscal.h"
#include "fiscal/gestao/tfrmgerencianfce.h"
#include "fiscal/gestao/tfrmnotafiscal.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/nfce/gravacao.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/numeracao.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace valdoria::fiscal::gestao {
namespace {

using nfce::teste::Autoridade;
using namespace nfce;

// The checkout: database, numbering, issuer and the web-service client of the moment.
struct Caixa {
    // pasta comes first because the database, the INI path and the XML folder all live inside it.
    testing::TestFolder pasta;
    data::Database banco{QStringLiteral("gestao")};
    ScriptedPrompts prompts;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    // The certificate is loaded once per Caixa from the test certificates; the dereference assumes
    // loading succeeded.
    CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    // cliente, sefaz and emissor are rebuilt together by conectar, in that order: sefaz uses
    // *cliente, and emissor uses sefaz.get().
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> sefaz;
    std::unique_ptr<EmissorNFCe> emissor;
    EstadoContingencia estado;
    int vendas = 0;
    // true while connected to port 1, where nothing listens; vender uses it to queue the
    // contingency answer.
    bool offline = true;

    explicit Caixa(int porta, int primeiroNumero = 10)
    {
        // Every Caixa opens its own fresh copy of the demo database.
        EXPECT_TRUE(banco.open({testing::freshDatabase(testing::Template::LocalDemo, pasta)}).isEmpty());
        IniFile ini(arquivoIni());
        // NumeroFiscal is the next number to issue, so the first sale gets primeiroNumero.
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QString::number(primeiroNumero));
        ini.save();
        conectar(porta);
    }
    QString arquivoIni() const { return pasta.file(QStringLiteral("ValdoriaPDV.ini")); }
    QString pastaXml() const { return pasta.file(QStringLiteral("nfce")); }
    NumeracaoFiscal numeracao() const { return NumeracaoFiscal(arquivoIni()); }

    void conectar(int porta, int timeoutMs = 4000, Ambiente ambiente = Ambiente::Homologacao)
    {
        offline = porta == 1;
        auto config = teste::configuracaoLocal(porta, timeoutMs);
        config.ambiente = ambiente;
        cliente = std::make_unique<ClienteWebService>(config, cert);
        sefaz = std::make_unique<SefazNFCe>(*cliente, mensagens);
        // The emitter gets a NumeracaoFiscal built from the INI path, so it numbers from whatever
        // the file holds at that time.
        emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            banco, prompts, numeracao(), cert, validador, sefaz.get(), {}, pastaXml(),
            pasta.file(QStringLiteral("ValdoriaPDV.log"))});
    }

    // One sale; offline (nothing listening) the operator accepts contingency. The row's code.
    QString vender()
    {
        PedidoNFCe pedido;
        Venda v = teste::vendaBase();
        v.itens = {teste::item(QStringLiteral("1001"), QStringLiteral("000"), "2", "10.00")};
        // codigoNumerico is cleared so the emitter makes its own for each sale.
        v.codigoNumerico.clear();
        pedido.venda = v;
        ++vendas;
        // The counter gives every sale its own coupon and sale codes.
        pedido.codigoCupom = QStringLiteral("CUPOM-%1").arg(vendas);
        pedido.codigoVenda = QString::number(vendas);
        if (offline)
            prompts.answerYes();
        // When offline, the queued Yes accepts contingency; on failure, the prompts shown are
        // printed.
        EXPECT_TRUE(emissor->Emite_NFCe(pedido, estado)) << prompts.texts().join(QLatin1Char('\n')).toStdString();
        // The newest row's code is taken as max(CODIGO), which assumes codes grow with each sale.
        return valor(QStringLiteral("select max(CODIGO) from NFCE")).toString();
    }

    QVariant valor(const QString& sql, const QVariantList& p = {})
    {
        QSqlQuery q(banco.handle());
        q.prepare(sql);
        for (const QVariant& v : p)
            q.addBindValue(v);
        // A failed query or an empty result gives a null QVariant, which reads as 0 or an empty
        // string.
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    void executar(const QString& sql, const QVariantList& p = {})
    {
        QSqlQuery q(banco.handle());
        ASSERT_TRUE(q.prepare(sql));
        for (const QVariant& v : p)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    int situacao(const QString& codigo) { return valor(QStringLiteral("select NFE_SITUACAO from NFCE where CODIGO = ?"), {codigo}).toInt(); }
    QString coluna(const QString& codigo, const char* nome)
    {
        // The column name is pasted into the SQL text; only fixed names from these tests are
        // passed in.
        return valor(QStringLiteral("select %1 from NFCE where CODIGO = ?").arg(QLatin1String(nome)), {codigo}).toString();
    }
    QByteArray arquivo(const QString& codigo)
    {
        // NFE_XML holds a file path; the document's XML is read from that file.
        QFile f(coluna(codigo, "NFE_XML"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every column of every row of a table, as text.
    QStringList copia(const QString& tabela)
    {
        QStringList linhas;
        QSqlQuery q(banco.handle());
        // Rows are ordered by CODIGO, and the columns of each row are joined with '|', so two
        // snapshots of an unchanged table compare equal.
        EXPECT_TRUE(q.exec(QStringLiteral("select * from ") + tabela + QStringLiteral(" order by CODIGO")));
        while (q.next()) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << q.value(i).toString();
            linhas << c.join(QLatin1Char('|'));
        }
        return linhas;
    }
};

// The authority keeps its records in estado.json inside its folder; the tests read "eventos" and
// "inutilizadas" from it. A missing file gives an empty object.
QJsonObject livro(const testing::TestFolder& pasta)
{
    QFile f(pasta.file(QStringLiteral("estado.json")));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

TEST(BotoesSituacao, SeguemASituacaoDaLinha)
{
    struct Caso {
        int situacao;
        bool enviar, transmitir, danfe, eventos, email;
        std::optional<bool> sefaz;
    };
    // One row per situation gives the expected state of each button. Situation 5 is the only one
    // where abrirSefaz is left empty, and the unknown situation 0 turns everything off.
    const Caso casos[] = {
        {3, true, false, false, false, false, false},  {4, true, true, false, false, true, false},
        {5, false, true, false, false, false, std::nullopt}, {6, false, false, true, true, true, true},
        {7, true, true, false, false, false, false},   {8, false, false, true, true, false, false},
        {9, false, false, true, true, true, false},    {0, false, false, false, false, false, false},
    };
    for (const Caso& c : casos) {
        const BotoesSituacao b = botoesPorSituacao(c.situacao);
        EXPECT_EQ(b.enviarSelecionada, c.enviar) << c.situacao;
        EXPECT_EQ(b.transmitir, c.transmitir) << c.situacao;
        EXPECT_EQ(b.danfe, c.danfe) << c.situacao;
        EXPECT_EQ(b.eventos, c.eventos) << c.situacao;
        EXPECT_EQ(b.email, c.email) << c.situacao;
        EXPECT_EQ(b.abrirSefaz, c.sefaz) << c.situacao;
    }
}

TEST(OrdemDaLista, SoColunasConhecidasChegamAoSql)
{
    EXPECT_EQ(ordemDaColuna(QStringLiteral("NUMERO")), Ordem::Numero);
    EXPECT_EQ(ordemDaColuna(QStringLiteral("valor_icms")), Ordem::ValorIcms);
    // A direction, appended SQL, an unlisted column, an empty name or a position all map to
    // nothing, so only enum values decide the ORDER BY.
    for (const char* t : {"numero desc", "numero; delete from NFCE", "codigo", "", "1"})
        EXPECT_FALSE(ordemDaColuna(QString::fromLatin1(t))) << t;
}

// Whole days: a row of today at 23:59 is listed by today's filter, yesterday's is not; a number
// finds its document whatever the dates; a number with SQL in it is refused.
TEST(ListaNFCe, DiasInteirosENumeroEmQualquerData)
{
    Caixa caixa(1);
    const QString hoje = caixa.vender(), ontem = caixa.vender();
    const QDate dia = QDate::currentDate();
    // 23:59:30 today and 23:59:59 yesterday test that the day filter covers the whole of today and
    // none of yesterday.
    caixa.executar(QStringLiteral("update NFCE set DATA = ? where CODIGO = ?"), {QDateTime(dia, QTime(23, 59, 30)), hoje});
    caixa.executar(QStringLiteral("update NFCE set DATA = ? where CODIGO = ?"), {QDateTime(dia.addDays(-1), QTime(23, 59, 59)), ontem});
    ListaNFCe lista(caixa.banco);

    FiltroNFCe f;
    f.inicio = f.fim = dia;
    auto r = lista.listar(f);
    ASSERT_TRUE(r) << r.erro.toStdString();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().codigo, hoje);

    // NUMERO is stored as nine padded digits, so this checks that a number typed without its
    // leading zeros still matches, and ignores the date filter.
    f.numero = QString::number(caixa.coluna(ontem, "NUMERO").toLongLong());   // typed without the zeros
    r = lista.listar(f);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().codigo, ontem);

    // All zeros counts as no number, so only today's row is listed again.
    f.numero = QStringLiteral("000000000");   // no number: the dates again
    r = lista.listar(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 1u);

    // A number containing a quote makes listar fail instead of returning rows.
    f.numero = QStringLiteral("1' or '1'='1");
    EXPECT_FALSE(lista.listar(f));

    // Both rows fall in the two-day range; both sales were made offline, so none counts as issued.
    const TotaisNFCe t = totais(*lista.listar(FiltroNFCe{dia.addDays(-1), dia, {}, {}, Ordem::TotalNota}));
    EXPECT_EQ(t.listados, 2);
    EXPECT_EQ(t.emitidos, 0);
}

// Consultar decides by the authority's answer and never moves a record back on a doubtful one.
enum class NaAutoridade { Desconhecida, Autorizada, Cancelada };
struct CasoConsulta {
    const char* nome;
    int local;                 // the row's situation before
    NaAutoridade autoridade;
    bool producao;             // the client asks the production environment
    const char* falha;         // scripted fault of the consultation
    // The row's NFE_SITUACAO after consultar: 3 awaiting, 6 authorised, 8 cancelled.
    int esperada;
    // Whether consultar reports a change; when false, the whole NFCE table must be unchanged.
    bool alterado;
    const char* mensagem;      // part of what the operator reads
};

class Consultar : public ::testing::TestWithParam<CasoConsulta> {};

TEST_P(Consultar, CorrigeSoPeloQueAAutoridadeConfirma)
{
    const CasoConsulta& c = GetParam();
    testing::TestFolder pasta;
    // The authority serves from its folder on a free port; a port above zero means it started.
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    // The sale is made offline, so the row waits in situation 3 with its XML file on disk before
    // the client is pointed at the authority.
    Caixa caixa(1);
    const QString codigo = caixa.vender();
    caixa.conectar(autoridade.porta());
    // The NFe taken from the row's file is authorised directly, so the authority knows the
    // document while the row still says it is waiting.
    const QByteArray nfe = extrairNFe(caixa.arquivo(codigo));

    if (c.autoridade != NaAutoridade::Desconhecida) {
        const Envio e = caixa.sefaz->autorizar(nfe);
        ASSERT_TRUE(e.autorizada()) << e.xMotivo.toStdString() << e.erro.toStdString();
        if (c.local == SituacaoEnviada) {
            // Recorded here as the program records it.
            ASSERT_TRUE(OperacoesNFCe(caixa.banco, caixa.sefaz.get(), caixa.pastaXml()).consultar(codigo).alterado);
        }
        if (c.autoridade == NaAutoridade::Cancelada) {
            DadosCancelamento d;
            d.chave = dadosNFe(nfe)->chave;
            // The cancellation uses the key and protocol of the authorisation just received.
            d.cnpj = QStringLiteral("12345678000195");
            d.protocolo = e.protocolo->numero;
            d.justificativa = QStringLiteral("Venda desfeita pelo cliente no caixa");
            d.quando = QDateTime::currentDateTime();
            d.uf = QStringLiteral("RS");
            d.ambiente = Ambiente::Homologacao;
            QByteArray proc;
            const auto ret = caixa.sefaz->cancelar(d, &proc);
            ASSERT_TRUE(ret && ret->registrado());
        }
    }
    if (c.local == SituacaoCancelada)
        caixa.executar(QStringLiteral("update NFCE set NFE_SITUACAO = 8 where CODIGO = ?"), {codigo});
    ASSERT_EQ(caixa.situacao(codigo), c.local);
    if (c.producao)
        caixa.conectar(autoridade.porta(), 4000, Ambiente::Producao);
    if (*c.falha)
        autoridade.programar(QString::fromLatin1(c.falha) + QStringLiteral(" servico=consulta\n"));
    // This snapshot proves that nothing is written when consultar reports no change.
    const QStringList antes = caixa.copia(QStringLiteral("NFCE"));

    OperacoesNFCe ops(caixa.banco, caixa.sefaz.get(), caixa.pastaXml());
    const ResultadoOperacao r = ops.consultar(codigo);

    EXPECT_EQ(caixa.situacao(codigo), c.esperada);
    EXPECT_EQ(r.alterado, c.alterado);
    EXPECT_TRUE(r.mensagem.contains(QString::fromUtf8(c.mensagem))) << r.mensagem.toStdString();
    if (!c.alterado)
        EXPECT_EQ(caixa.copia(QStringLiteral("NFCE")), antes);
    if (c.esperada == SituacaoEnviada && c.alterado) {
        // An authorised row gains a 15-character protocol, and its file is rewritten as an
        // nfeProc.
        EXPECT_EQ(caixa.coluna(codigo, "PROTOCOLO_NFCE").size(), 15);
        EXPECT_TRUE(caixa.arquivo(codigo).contains("<nfeProc"));
    }
    if (c.esperada == SituacaoCancelada && c.alterado) {
        const QJsonObject eventos = livro(pasta);
        // The cancellation protocol is taken from the first event in the authority's own record
        // and must match the row.
        const QString protocolo = eventos.value(QStringLiteral("eventos")).toArray().at(0).toObject().value(QStringLiteral("nProt")).toString();
        EXPECT_EQ(caixa.coluna(codigo, "NFE_CANC_PROTOCOLO"), protocolo);
        EXPECT_TRUE(caixa.coluna(codigo, "NFE_CANC_XML").contains(QStringLiteral("procEventoNFe")));
    }
}

// Each case's nome becomes its test name through the lambda.
INSTANTIATE_TEST_SUITE_P(
    Casos, Consultar,
    ::testing::Values(
        CasoConsulta{"AguardandoAutorizada", 3, NaAutoridade::Autorizada, false, "", 6, true, "atualizada"},
        CasoConsulta{"AguardandoCancelada", 3, NaAutoridade::Cancelada, false, "", 8, true, "atualizada"},
        CasoConsulta{"AutorizadaCancelada", 6, NaAutoridade::Cancelada, false, "", 8, true, "atualizada"},
        CasoConsulta{"AguardandoDesconhecida", 3, NaAutoridade::Desconhecida, false, "", 3, false, "não consta"},
        CasoConsulta{"CanceladaAquiAutorizadaLa", 8, NaAutoridade::Autorizada, false, "", 6, true, "ATENÇÃO"},
        CasoConsulta{"AmbienteErrado", 3, NaAutoridade::Autorizada, true, "", 3, false, "ambiente de produção"},
        CasoConsulta{"ProtocoloForjado", 3, NaAutoridade::Autorizada, false, "forjado", 3, false, "não confere"},
        CasoConsulta{"SemResposta", 3, NaAutoridade::Autorizada, false, "http:500", 3, false, "não foi alterada"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A row recorded as authorised the authority does not know (another authority, lost records)
// stays authorised: the operator is told, loudly, and nothing is moved back.
TEST(Consultar, AutorizadaQueAAutoridadeNaoConheceFicaComoEsta)
{
    testing::TestFolder pastaA, pastaB;
    // Two separate authorities: the second never receives the document.
    Autoridade primeira(pastaA.path()), outra(pastaB.path());
    ASSERT_GT(primeira.porta(), 0);
    ASSERT_GT(outra.porta(), 0);
    Caixa caixa(1);
    const QString codigo = caixa.vender();
    caixa.conectar(primeira.porta());
    // transmitir at the first authority brings the row to authorised.
    OperacoesNFCe(caixa.banco, caixa.sefaz.get(), caixa.pastaXml()).transmitir(codigo);
    ASSERT_EQ(caixa.situacao(codigo), SituacaoEnviada);
    caixa.conectar(outra.porta());
    const ResultadoOperacao r = OperacoesNFCe(caixa.banco, caixa.sefaz.get(), caixa.pastaXml()).consultar(codigo);
    EXPECT_EQ(caixa.situacao(codigo), SituacaoEnviada);
    EXPECT_FALSE(r.alterado);
    // The operator gets an alert instead of a change.
    EXPECT_TRUE(r.alerta);
}

// Transmitir: only a protocol naming the row's key and digest makes it authorised, taken from the
// file whose key is the row's; a lot receipt (103) with no protocol after it is no authorisation.
TEST(Transmitir, SoComProtocoloDestaNota)
{
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(1);
    const QString a = caixa.vender(), b = caixa.vender();
    caixa.conectar(autoridade.porta());
    OperacoesNFCe ops(caixa.banco, caixa.sefaz.get(), caixa.pastaXml());

    // The row names the other document's file: nothing is sent.
    const QString arquivoA = caixa.coluna(a, "NFE_XML");
    // Row a now points to b's file, so the key does not match and nothing reaches the authority.
    caixa.executar(QStringLiteral("update NFCE set NFE_XML = ? where CODIGO = ?"), {caixa.coluna(b, "NFE_XML"), a});
    ResultadoOperacao r = ops.transmitir(a);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.mensagem.contains(QStringLiteral("não da chave"))) << r.mensagem.toStdString();
    EXPECT_EQ(autoridade.notasAutorizadas(), 0);
    // Row a gets its own file back before the next step.
    caixa.executar(QStringLiteral("update NFCE set NFE_XML = ? where CODIGO = ?"), {arquivoA, a});

    // Received in an asynchronous lot, but neither the lot's answer nor the consultation comes.
    autoridade.programar(QStringLiteral("assincrono servico=autorizacao\nhttp:500 sempre servico=retautorizacao\n"
                                        "http:500 sempre servico=consulta\n"));
    r = ops.transmitir(a);
    EXPECT_FALSE(r.alterado);
    // A lot receipt alone leaves the row waiting, with no protocol.
    EXPECT_EQ(caixa.situacao(a), SituacaoAguardando);
    EXPECT_TRUE(caixa.coluna(a, "PROTOCOLO_NFCE").isEmpty());

    // An empty script clears all faults.
    autoridade.programar(QString());
    r = ops.transmitir(b);
    EXPECT_TRUE(r.ok) << r.mensagem.toStdString();
    EXPECT_EQ(caixa.situacao(b), SituacaoEnviada);
    EXPECT_TRUE(caixa.arquivo(b).contains("<nfeProc"));

    // Once b is cancelled locally, transmitting it is refused with a fixed message.
    caixa.executar(QStringLiteral("update NFCE set NFE_SITUACAO = 8 where CODIGO = ?"), {b});
    r = ops.transmitir(b);
    EXPECT_EQ(r.mensagem, QStringLiteral("Esta nota já foi cancelada!"));
}

// Enviar Pendentes: one document the authority already holds is recorded from the consultation,
// the other is sent; both end authorised, each once at the authority. Older than 30 days: left.
TEST(EnviarPendentes, UmJaNaAutoridadeOutroEnviado)
{
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(1);
    const QString recebida = caixa.vender(), nova = caixa.vender(), velha = caixa.vender();
    // One day older than DiasPendentesGestao puts velha outside the window of pending documents.
    caixa.executar(QStringLiteral("update NFCE set DATA = ? where CODIGO = ?"),
                   {QDateTime(QDate::currentDate().addDays(-DiasPendentesGestao - 1), QTime(12, 0)), velha});
    caixa.conectar(autoridade.porta());
    // recebida is authorised directly, so the authority already holds it when the pending send
    // runs.
    ASSERT_TRUE(caixa.sefaz->autorizar(extrairNFe(caixa.arquivo(recebida))).autorizada());

    OperacoesNFCe ops(caixa.banco, caixa.sefaz.get(), caixa.pastaXml());
    const ResumoPendentes r = ops.enviarPendentes(QDate::currentDate());
    // velha is not counted. recebida is recovered by consultation and nova is sent; the
    // authority's count of 2 shows recebida was not sent twice.
    EXPECT_EQ(r.encontradas, 2);
    EXPECT_EQ(r.recuperadas, 1);
    EXPECT_EQ(r.autorizadas, 1);
    EXPECT_EQ(r.falhas, 0);
    // Lines of the summary text are separated by "\r".
    EXPECT_TRUE(r.texto().contains(QStringLiteral("Autorizadas: 1\rRecuperadas por consulta: 1\rFalhas: 0")));
    EXPECT_EQ(caixa.situacao(recebida), SituacaoEnviada);
    EXPECT_EQ(caixa.situacao(nova), SituacaoEnviada);
    EXPECT_EQ(caixa.situacao(velha), SituacaoAguardando);
    EXPECT_EQ(autoridade.notasAutorizadas(), 2);
}

// Voiding: refused before sending when the range touches this checkout's documents or numbers to
// come; recorded only on 102, with protocol and file.
TEST(Inutilizacao, SoORegistradoPelaAutoridadeFicaGravado)
{
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    // The checkout is online from the start, so the first sale is authorised as number 10.
    Caixa caixa(autoridade.porta(), 10);
    const QString emitida = caixa.vender();   // number 10, authorised; the next is 11
    ASSERT_EQ(caixa.situacao(emitida), SituacaoEnviada);
    const NumeracaoFiscal numeracao = caixa.numeracao();
    InutilizacaoNumeros inut(caixa.banco, caixa.sefaz.get(), numeracao, caixa.pastaXml(),
                             QStringLiteral("12.345.678/0001-95"), QStringLiteral("RS"), Ambiente::Homologacao);
    // The year is given as two digits; the recorded row stores it as a number.
    const QString ano = QDate::currentDate().toString(QStringLiteral("yy"));
    auto pedido = [&](const char* ini, const char* fim) {
        // The fields are year, model 65, series 1, first and last number, and a justification.
        return PedidoInutilizacao{ano, QStringLiteral("65"), QStringLiteral("1"), QString::fromLatin1(ini),
                                  QString::fromLatin1(fim), QStringLiteral("Numeração não utilizada para manter a sequência")};
    };
    // linhas counts the voids recorded here; inutilizadasLa counts the numbers voided at the
    // authority.
    auto linhas = [&] { return caixa.valor(QStringLiteral("select count(*) from NFCE_INUTILIZACAO")).toInt(); };
    auto inutilizadasLa = [&] { return livro(pasta).value(QStringLiteral("inutilizadas")).toObject().size(); };

    struct Recusa {
        const char* ini;
        const char* fim;
        const char* texto;
    };
    // Range 9–10 holds issued document 10, 11–12 holds the next number 11, 6–5 is reversed and "a"
    // is not a number. Each is refused before sending.
    for (const Recusa& r : {Recusa{"9", "10", "está registrada neste caixa"}, Recusa{"11", "12", "próximo número"},
                            Recusa{"6", "5", "Faixa de numeração inválida"}, Recusa{"a", "5", "Campos inválidos"}}) {
        const ResultadoInutilizacao res = inut.inutilizar(pedido(r.ini, r.fim), QDate::currentDate());
        EXPECT_FALSE(res.enviada) << r.ini;
        EXPECT_TRUE(res.mensagem.contains(QString::fromUtf8(r.texto))) << res.mensagem.toStdString();
    }
    EXPECT_EQ(inutilizadasLa(), 0);

    // The answer is lost: the authority voided the range, nothing is recorded here.
    caixa.conectar(autoridade.porta(), 1000);
    InutilizacaoNumeros lenta(caixa.banco, caixa.sefaz.get(), numeracao, caixa.pastaXml(),
                              QStringLiteral("12345678000195"), QStringLiteral("RS"), Ambiente::Homologacao);
    autoridade.programar(QStringLiteral("perder:2500 servico=inutilizacao\n"));
    ResultadoInutilizacao res = lenta.inutilizar(pedido("1", "2"), QDate::currentDate());
    EXPECT_FALSE(res.inutilizada);
    EXPECT_EQ(linhas(), 0);
    EXPECT_EQ(inutilizadasLa(), 2);
    // Reconnecting restores the default 4000 ms timeout.
    caixa.conectar(autoridade.porta());

    InutilizacaoNumeros ok(caixa.banco, caixa.sefaz.get(), numeracao, caixa.pastaXml(),
                           QStringLiteral("12345678000195"), QStringLiteral("RS"), Ambiente::Homologacao);
    res = ok.inutilizar(pedido("3", "5"), QDate::currentDate());
    ASSERT_TRUE(res.inutilizada) << res.mensagem.toStdString();
    EXPECT_EQ(res.mensagem, QStringLiteral("Inutilização efetuada."));
    EXPECT_EQ(linhas(), 1);
    QSqlQuery q(caixa.banco.handle());
    ASSERT_TRUE(q.exec(QStringLiteral("select NFENUMEROINICIAL, NFENUMEROFINAL, SERIE, MODELO, ANO, PROTOCOLO, ARQUIVO "
                                      "from NFCE_INUTILIZACAO")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_EQ(q.value(1).toInt(), 5);
    EXPECT_EQ(q.value(2).toInt(), 1);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("65"));
    EXPECT_EQ(q.value(4).toInt(), ano.toInt());
    EXPECT_EQ(q.value(5).toString().size(), 15);
    QFile proc(q.value(6).toString());
    ASSERT_TRUE(proc.open(QIODevice::ReadOnly)) << q.value(6).toString().toStdString();
    const QByteArray xml = proc.readAll();
    EXPECT_TRUE(xml.contains("<procInutNFe") && xml.contains("<inutNFe") && xml.contains("<retInutNFe"));
    EXPECT_TRUE(xml.contains("<cStat>102</cStat>"));
    // finish() releases the open query before the later deletes on the same connection.
    q.finish();

    // Voided already (256) and a number used at the authority by a document not recorded here (241).
    res = ok.inutilizar(pedido("4", "4"), QDate::currentDate());
    EXPECT_EQ(res.cStat, 256);
    EXPECT_FALSE(res.inutilizada);
    // Items are deleted before their documents. With no rows left, number 10 passes the local
    // check, but the authority still knows it as used and answers 241.
    caixa.executar(QStringLiteral("delete from NFCEITENS"));
    caixa.executar(QStringLiteral("delete from NFCE"));
    res = ok.inutilizar(pedido("10", "10"), QDate::currentDate());
    EXPECT_EQ(res.cStat, 241);
    // Neither rejection adds a row.
    EXPECT_EQ(linhas(), 1);
}

// A number voided at the authority that the numbering reaches again (the settings file was put
// back) is skipped at issue, as a number in duplicity is.
TEST(Inutilizacao, NumeroInutilizadoESaltadoNaEmissao)
{
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(autoridade.porta(), 10);
    const NumeracaoFiscal numeracao = caixa.numeracao();
    InutilizacaoNumeros inut(caixa.banco, caixa.sefaz.get(), numeracao, caixa.pastaXml(), QStringLiteral("12345678000195"),
                             QStringLiteral("RS"), Ambiente::Homologacao);
    // Numbers 4 and 5 are voided at the authority before the counter is moved back onto them.
    ASSERT_TRUE(inut.inutilizar({QDate::currentDate().toString(QStringLiteral("yy")), QStringLiteral("65"), QStringLiteral("1"),
                                 QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("Numeração saltada por falha do sistema")},
                                QDate::currentDate())
                    .inutilizada);
    IniFile ini(caixa.arquivoIni());
    // The counter is put back to 4, so the next issue would use a voided number.
    ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("4"));
    ini.save();
    const QString codigo = caixa.vender();
    EXPECT_EQ(caixa.situacao(codigo), SituacaoEnviada);
    // The voided 4 and 5 are skipped and the sale is issued as 6, leaving the counter at 7.
    EXPECT_EQ(caixa.coluna(codigo, "NUMERO"), QStringLiteral("000000006"));
    EXPECT_EQ(caixa.numeracao().lerNumeroFiscal().toLongLong(), 7);
}

// The detail form shows the record as sold and writes nothing.
TEST(DetalheNota, MostraSemAlterarNada)
{
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(autoridade.porta());
    const QString codigo = caixa.vender();
    // Setting ITEM to null on the items checks that the detail loads without it.
    caixa.executar(QStringLiteral("update NFCEITENS set ITEM = null"));   // as older records have them
    // With SITUACAO_A 'C' and NFE_SITUACAO 8, the label must read CANCELADA.
    caixa.executar(QStringLiteral("update NFCE set SITUACAO_A = 'C', NFE_SITUACAO = 8 where CODIGO = ?"), {codigo});
    const QStringList notas = caixa.copia(QStringLiteral("NFCE")), itens = caixa.copia(QStringLiteral("NFCEITENS"));

    QString erro;
    const auto nota = carregarDetalhe(caixa.banco, codigo, &erro);
    ASSERT_TRUE(nota) << erro.toStdString();
    Tfrmnotafiscal janela(*nota);
    EXPECT_EQ(janela.lbSituacao()->text(), QStringLiteral("CANCELADA"));
    EXPECT_EQ(janela.gradeItens()->rowCount(), 1);
    EXPECT_EQ(janela.valor(QStringLiteral("Chave NFC-e:")), caixa.coluna(codigo, "CHAVE"));
    // Each pair's second member is a product description read from the document's XML.
    const auto xProd = descricoesDoXml(caixa.arquivo(codigo));
    ASSERT_EQ(xProd.size(), 1u);
    EXPECT_FALSE(xProd.front().second.isEmpty());

    // Both snapshots must be unchanged after loading and showing the form.
    EXPECT_EQ(caixa.copia(QStringLiteral("NFCE")), notas);
    EXPECT_EQ(caixa.copia(QStringLiteral("NFCEITENS")), itens);
}

TEST(Configuracoes, SegredosNuncaMostradosEGravadosSoQuandoDigitados)
{
    testing::TestFolder pasta;
    IniFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
    ini.writeString(QStringLiteral("Certificado"), QStringLiteral("Senha"), QStringLiteral("segredo-a1"));
    ini.writeString(QStringLiteral("Geral"), QStringLiteral("Token"), QStringLiteral("CSC-SECRETO"));
    ini.writeString(QStringLiteral("Email"), QStringLiteral("Pass"), QStringLiteral("senha-email"));
    ini.writeString(QStringLiteral("WebService"), QStringLiteral("UF"), QStringLiteral("RS"));
    ini.save();

    // Secret fields come back empty, while ordinary fields show their stored value.
    auto campos = lerConfiguracoes(ini);
    for (const CampoConfiguracao& c : campos) {
        if (c.segredo)
            EXPECT_TRUE(c.valor.isEmpty()) << c.chave.toStdString();
        if (c.chave == QStringLiteral("UF"))
            EXPECT_EQ(c.valor, QStringLiteral("RS"));
    }
    // Only UF and the e-mail password are typed in; the other secrets stay empty.
    for (CampoConfiguracao& c : campos) {
        if (c.chave == QStringLiteral("UF"))
            c.valor = QStringLiteral("SC");
        if (c.secao == QStringLiteral("Email") && c.chave == QStringLiteral("Pass"))
            c.valor = QStringLiteral("nova-senha");
    }
    // An empty secret means "not typed", so the stored value stays; a typed secret replaces it.
    ASSERT_TRUE(gravarConfiguracoes(ini, campos).isEmpty());
    IniFile lido(ini.path());
    EXPECT_EQ(lido.readString(QStringLiteral("Certificado"), QStringLiteral("Senha")), QStringLiteral("segredo-a1"));
    EXPECT_EQ(lido.readString(QStringLiteral("Geral"), QStringLiteral("Token")), QStringLiteral("CSC-SECRETO"));
    EXPECT_EQ(lido.readString(QStringLiteral("Email"), QStringLiteral("Pass")), QStringLiteral("nova-senha"));
    EXPECT_EQ(lido.readString(QStringLiteral("WebService"), QStringLiteral("UF")), QStringLiteral("SC"));
}

// The screen as the program opens it.
struct Tela {
    Caixa& caixa;
    IniFile ini;
    NumeracaoFiscal numeracao;
    bool supervisor = false;
    int supervisorPedido = 0;
    QStringList emails;
    std::unique_ptr<TfrmGerenciaNFCe> tela;

    // ini and numeracao read the checkout's INI file. enviarAoAbrir opens the screen as the status
    // label does.
    Tela(Caixa& c, bool enviarAoAbrir) : caixa(c), ini(c.arquivoIni()), numeracao(c.arquivoIni())
    {
        // The supervisor check counts each request and answers with the supervisor field; the
        // e-mail sender records the address and code and reports success. The URL and date
        // callbacks do nothing.
        tela = std::make_unique<TfrmGerenciaNFCe>(
            ServicosGerencia{caixa.banco, caixa.prompts, caixa.sefaz.get(), numeracao, ini, caixa.pastaXml(),
                             QStringLiteral("12345678000195"), QStringLiteral("RS"), Ambiente::Homologacao,
                             [this] { ++supervisorPedido; return supervisor; },
                             [this](const QString& e, const QString& codigo) { emails << e + QLatin1Char(' ') + codigo; return true; },
                             [](const QUrl&) {}, [](const QDate&) {}, {}},
            enviarAoAbrir);
    }
};

TEST(TelaGerencia, ListaDeHojeBotoesENumeroEmOutraData)
{
    Caixa caixa(1);
    const QString hoje = caixa.vender(), ontem = caixa.vender();
    const QDate dia = QDate::currentDate();
    // Today's row waits to be sent, and yesterday's is cancelled, so each selection enables
    // different buttons.
    caixa.executar(QStringLiteral("update NFCE set DATA = ? where CODIGO = ?"), {QDateTime(dia, QTime(23, 59)), hoje});
    caixa.executar(QStringLiteral("update NFCE set DATA = ?, NFE_SITUACAO = 8 where CODIGO = ?"),
                   {QDateTime(dia.addDays(-1), QTime(10, 0)), ontem});
    Tela t(caixa, false);
    TfrmGerenciaNFCe& tela = *t.tela;
    ASSERT_EQ(tela.linhas().size(), 1u);
    EXPECT_EQ(tela.linhas().front().codigo, hoje);
    // A waiting row can be sent, but it cannot be e-mailed.
    EXPECT_TRUE(tela.botao(QStringLiteral("Enviar Selecionada"))->isEnabled());
    EXPECT_FALSE(tela.botao(QStringLiteral("Email"))->isEnabled());
    EXPECT_TRUE(tela.lbTotais()->text().contains(QStringLiteral("Listados: 1")));

    // The last two digits of the number find yesterday's cancelled row, whatever the dates.
    tela.edNumero()->setText(caixa.coluna(ontem, "NUMERO").right(2));
    tela.filtrar();
    ASSERT_EQ(tela.linhas().size(), 1u);
    EXPECT_EQ(tela.linhas().front().codigo, ontem);
    EXPECT_FALSE(tela.botao(QStringLiteral("Enviar Selecionada"))->isEnabled());
    EXPECT_TRUE(tela.botao(QStringLiteral("DANFE"))->isEnabled());
    caixa.prompts.clear();
    // Sending a cancelled row is refused with the same text transmitir gives.
    tela.enviarSelecionada();
    EXPECT_EQ(caixa.prompts.lastText(), QStringLiteral("Esta nota já foi cancelada!"));
    // A correction letter is refused for NFC-e.
    tela.cartaCorrecao();
    EXPECT_TRUE(caixa.prompts.lastText().startsWith(QStringLiteral("A Carta de Correção Eletrônica não se aplica à NFC-e")));
}

// Opened from the status label: the pending documents go at once, with the count of each outcome.
TEST(TelaGerencia, AbertaPeloStatusEnviaPendentes)
{
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(1);
    const QString a = caixa.vender(), b = caixa.vender();
    // Today on this machine's clock (the documents carry the state's legal time).
    caixa.executar(QStringLiteral("update NFCE set DATA = ?"), {QDateTime::currentDateTime()});
    caixa.conectar(autoridade.porta());
    caixa.prompts.clear();
    // Two Yes answers are queued for the questions the screen asks while sending the pending
    // documents.
    caixa.prompts.answerYes();
    caixa.prompts.answerYes();
    Tela t(caixa, true);
    // Giving the event loop a turn lets a send started after construction finish before the
    // checks.
    QApplication::processEvents();
    EXPECT_EQ(caixa.situacao(a), SituacaoEnviada);
    EXPECT_EQ(caixa.situacao(b), SituacaoEnviada);
    EXPECT_TRUE(caixa.prompts.lastText().contains(QStringLiteral("Autorizadas: 2"))) << caixa.prompts.lastText().toStdString();
    ASSERT_EQ(t.tela->linhas().size(), 2u);
    EXPECT_EQ(t.tela->linhas().back().situacao, SituacaoEnviada);

    // E-mail of the selected row goes by its own record.
    caixa.prompts.answerInput(QStringLiteral("cliente@example.com"));
    t.tela->email();
    ASSERT_EQ(t.emails.size(), 1);
    EXPECT_EQ(t.emails.front(), QStringLiteral("cliente@example.com ") + t.tela->linhas().back().codigo);
}

TEST(TelaGerencia, ConfiguracoesPedemSupervisor)
{
    Caixa caixa(1);
    Tela t(caixa, false);
    QTabWidget* painel = t.tela->painel();
    t.tela->mostrarPainel();
    // Choosing the last tab asks for the supervisor. A refusal sends the panel back to tab 0
    // without creating the settings fields.
    painel->setCurrentIndex(painel->count() - 1);
    EXPECT_EQ(t.supervisorPedido, 1);
    EXPECT_EQ(painel->currentIndex(), 0);
    EXPECT_EQ(t.tela->findChild<QLineEdit*>(QStringLiteral("Certificado/Senha")), nullptr);

    t.supervisor = true;
    painel->setCurrentIndex(painel->count() - 1);
    // Setting fields are named "Section/Key". The certificate password is masked and starts empty.
    auto* senha = t.tela->findChild<QLineEdit*>(QStringLiteral("Certificado/Senha"));
    ASSERT_NE(senha, nullptr);
    EXPECT_EQ(senha->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(senha->text().isEmpty());
}

} // namespace
} // namespace valdoria::fiscal::gestao
