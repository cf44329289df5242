// Contingency supervision, pending transmission and cancellation of an NFC-e, against the local
// stand-in of the authority over real HTTPS.
#include "apoio.h"
#include "autoridade.h"

#include "data/database.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/contingencia.h"
#include "fiscal/nfce/validador.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::fiscal::nfce {
namespace {

using teste::Autoridade;

// The checkout: database, numbering, issuer, and the web-service client of the moment.
struct Caixa {
    // Each Caixa has its own folder, so the database, the ini holding the fiscal number and the
    // nfce output never collide between tests.
    testing::TestFolder pasta;
    data::Database banco{QStringLiteral("contingencia")};
    // Tests queue the operator's replies here before each call and read back the shown texts with
    // texts().
    ScriptedPrompts prompts;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    // The run's current PKCS#12 file, loaded once per Caixa and reused by every client conectar
    // builds.
    CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    // Rebuilt by conectar in dependency order: the client first, then SefazNFCe from it, then the
    // emitter, which is given sefaz.get().
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> sefaz;
    std::unique_ptr<EmissorNFCe> emissor;
    // The contingency mode flag, passed as one object to both the emitter and
    // SupervisaoContingencia, so a switch made by one shows in the other.
    EstadoContingencia estado;
    // A one-item sale that each test issues through Emite_NFCe.
    PedidoNFCe pedido;

    explicit Caixa(int porta)
    {
        // Opens a fresh copy of the local demo database in the test folder; an empty list back
        // means the open succeeded.
        EXPECT_TRUE(banco.open({testing::freshDatabase(testing::Template::LocalDemo, pasta)}).isEmpty());
        IniFile ini(pasta.file(QStringLiteral("ValdoriaPDV.ini")));
        // Numbering starts at 1, which the doubt tests rely on: the first document takes 000000001
        // and the contingency one takes 000000002.
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
        ini.save();
        // In the offline tests the port is 1, where nothing listens, so every request fails to
        // connect and the emitter offers contingency.
        conectar(porta);
        Venda v = teste::vendaBase();
        v.itens = {teste::item(QStringLiteral("1001"), QStringLiteral("000"), "2", "10.00")};
        v.codigoNumerico.clear();
        pedido.venda = v;
        // Cancela_Documento_Fiscal later receives this same coupon code to find the sale's NFCE
        // row.
        pedido.codigoCupom = QStringLiteral("1234567800019501NFCE001000000000001");
        pedido.codigoVenda = QStringLiteral("1");
    }

    // Rebuilds the whole chain for a new port or timeout; the new NumeracaoFiscal reads the same
    // ini file the first one used.
    void conectar(int porta, int timeoutMs = 4000)
    {
        cliente = std::make_unique<ClienteWebService>(teste::configuracaoLocal(porta, timeoutMs), cert);
        sefaz = std::make_unique<SefazNFCe>(*cliente, mensagens);
        emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            banco, prompts, NumeracaoFiscal(pasta.file(QStringLiteral("ValdoriaPDV.ini"))), cert, validador, sefaz.get(),
            {}, pasta.file(QStringLiteral("nfce")), pasta.file(QStringLiteral("ValdoriaPDV.log"))});
    }

    QVariant valor(const QString& sql)
    {
        QSqlQuery q(banco.handle());
        // Returns an invalid QVariant when the query fails or finds no row; toInt turns that into
        // 0 and toString into an empty string.
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    // Runs a prepared statement, binding each ? in list order. An ASSERT inside a void member
    // returns only from this helper, not from the calling test.
    void executar(const QString& sql, const QVariantList& parametros = {})
    {
        QSqlQuery q(banco.handle());
        q.prepare(sql);
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec());
    }
    // Reads the first NFCE row, so the result is meaningful only while the table holds a single
    // document.
    int situacao() { return valor(QStringLiteral("select NFE_SITUACAO from NFCE")).toInt(); }
};

// Issues the sale while nothing listens (port 1): the operator accepts contingency.
void emitirOffline(Caixa& caixa)
{
    // Queued before the call: the yes answers the contingency question the emitter asks when its
    // send fails.
    caixa.prompts.answerYes();
    ASSERT_TRUE(caixa.emissor->Emite_NFCe(caixa.pedido, caixa.estado));
    // The offline document is stored locally as waiting to be sent.
    ASSERT_EQ(caixa.situacao(), SituacaoAguardando);
}

TEST(Contingencia, EmitidaForaDoArEnviadaUmaVezQuandoAAutoridadeVolta)
{
    Caixa caixa(1);
    emitirOffline(caixa);

    SupervisaoContingencia supervisao(caixa.banco, caixa.prompts, caixa.estado);
    // With no connection, the pending document puts the supervision into offline contingency with
    // a count of one.
    supervisao.internetConectada = [] { return false; };
    EXPECT_TRUE(supervisao.passo());
    EXPECT_EQ(supervisao.status().texto, QStringLiteral("CONTINGÊNCIA OFFLINE - NFC-e PENDENTES DE ENVIO"));
    EXPECT_EQ(supervisao.status().pendentes.quantidade, 1);
    EXPECT_TRUE(supervisao.status().detalhe.startsWith(QStringLiteral("1 NFC-e aguardando envio - a mais antiga há ")));
    EXPECT_TRUE(caixa.estado.modoContingencia);

    // The authority starts only after the offline issue, so the document can reach it only through
    // the supervision's send.
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    caixa.conectar(autoridade.porta());
    // Set after conectar, because conectar replaced the SefazNFCe object.
    supervisao.sefaz = caixa.sefaz.get();
    supervisao.envioAutomatico = true;
    supervisao.internetConectada = [] { return true; };
    EXPECT_TRUE(supervisao.passo());   // turns online with a pending document: sent at once

    EXPECT_EQ(caixa.situacao(), SituacaoEnviada);
    // The local authority issues protocols of 15 characters, like 143260000000001 in the event
    // test below.
    EXPECT_EQ(caixa.valor(QStringLiteral("select PROTOCOLO_NFCE from NFCE")).toString().size(), 15);
    // The ledger holds exactly one document, so the send happened once.
    EXPECT_EQ(autoridade.notasAutorizadas(), 1);
    EXPECT_EQ(supervisao.status().texto, QStringLiteral("ONLINE"));
    EXPECT_FALSE(supervisao.status().mostrarEnviar);
    EXPECT_FALSE(caixa.estado.modoContingencia);
    EXPECT_TRUE(supervisao.onlineNFCe());
    // A second explicit send finds nothing pending and authorises zero documents.
    EXPECT_EQ(supervisao.enviarPendentes().autorizadas, 0);   // nothing left to send
}

// Online with a document waiting while the authority still refuses: the automatic sending fails
// once and is tried again a few minutes later, not only when the label changes.
TEST(Contingencia, EnvioAutomaticoQueFalhouETentadoDeNovo)
{
    Caixa caixa(1);
    emitirOffline(caixa);
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    // The authority answers 503 to every request until the control file is rewritten.
    autoridade.programar(QStringLiteral("http:503 sempre\n"));
    caixa.conectar(autoridade.porta());

    QDateTime agora = QDateTime::currentDateTime();
    SupervisaoContingencia supervisao(caixa.banco, caixa.prompts, caixa.estado);
    supervisao.sefaz = caixa.sefaz.get();
    supervisao.envioAutomatico = true;
    supervisao.internetConectada = [] { return true; };
    // A controlled clock lets the test step time forward instead of waiting out the retry
    // interval.
    supervisao.relogio = [&] { return agora; };
    supervisao.passo();
    EXPECT_EQ(caixa.situacao(), SituacaoAguardando);
    EXPECT_EQ(supervisao.status().texto, QStringLiteral("ONLINE - NFC-e PENDENTES DE ENVIO"));

    // An empty control file ends the scripted faults, so any later attempt can succeed.
    autoridade.programar(QString());
    agora = agora.addSecs(60);
    // One minute after the failure, the supervision makes no attempt.
    supervisao.passo();                          // too soon: no new attempt
    EXPECT_EQ(caixa.situacao(), SituacaoAguardando);
    // Now 60 s plus IntervaloReenvioSegundos have passed since the failure, so this step tries
    // again and is authorised.
    agora = agora.addSecs(IntervaloReenvioSegundos);
    supervisao.passo();
    EXPECT_EQ(caixa.situacao(), SituacaoEnviada);
    EXPECT_EQ(autoridade.notasAutorizadas(), 1);
}

TEST(Contingencia, DocumentoJaRecebidoPelaAutoridadeNaoEReenviado)
{
    Caixa caixa(1);
    emitirOffline(caixa);
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    caixa.conectar(autoridade.porta());

    // An earlier attempt reached the authority but its answer never came back.
    QFile arquivo(caixa.valor(QStringLiteral("select NFE_XML from NFCE")).toString());
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    // Authorised straight through SefazNFCe, bypassing the local row, which still says waiting.
    ASSERT_TRUE(caixa.sefaz->autorizar(extrairNFe(arquivo.readAll())).autorizada());
    arquivo.close();
    // A second authorisation request would now fail: only the consultation may record it.
    autoridade.programar(QStringLiteral("http:500 sempre servico=autorizacao\n"));

    SupervisaoContingencia supervisao(caixa.banco, caixa.prompts, caixa.estado);
    supervisao.sefaz = caixa.sefaz.get();
    // The consultation finds the document already authorised, so it counts both as authorised and
    // as recovered by consultation, and the ledger still holds one note.
    const ResultadoEnvioPendentes r = supervisao.enviarPendentes();
    EXPECT_EQ(r.autorizadas, 1);
    EXPECT_EQ(r.recuperadasPorConsulta, 1);
    EXPECT_EQ(caixa.situacao(), SituacaoEnviada);
    EXPECT_EQ(autoridade.notasAutorizadas(), 1);
    QFile gravado(caixa.valor(QStringLiteral("select NFE_XML from NFCE")).toString());
    ASSERT_TRUE(gravado.open(QIODevice::ReadOnly));
    // The recovered document is stored with its authorisation wrapped in nfeProc.
    EXPECT_TRUE(gravado.readAll().contains("<nfeProc"));
}

// Reads the authority's state file as JSON; a missing file gives an empty object, and the lookups
// on it then find nothing.
QJsonObject livro(const testing::TestFolder& pasta)
{
    QFile f(pasta.file(QStringLiteral("estado.json")));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The first send of a sale gets no answer (the authority did or did not take it) and neither does
// the consultation; the operator issues offline. The offline document takes the next number, and
// the first one, kept in doubt, is settled at the authority once it answers: authorised, it is
// recorded and cancelled; unknown, its number is voided. The authority's ledger is the judge.
struct CasoDuvida {
    const char* nome;
    const char* falha;          // what becomes of the first send
    // Whether the first send's document ends up in the authority's ledger.
    bool autorizadaNaAutoridade;
    // The case also chooses the order of the steps below: with substitution, the offline document
    // is sent before the doubt is settled; without it, after.
    bool substituicao;          // the offline document is authorised first: cancelled by substitution
};

class EnvioSemResposta : public ::testing::TestWithParam<CasoDuvida> {};

TEST_P(EnvioSemResposta, ContingenciaUsaONumeroSeguinteEAPrimeiraEResolvida)
{
    const CasoDuvida& c = GetParam();
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    // Unlike the offline tests, Caixa connects to the live authority from the start.
    Caixa caixa(autoridade.porta());
    // A client timeout of 1.5 s instead of the default 4 s, used only for the send in doubt; the
    // later conectar restores the default.
    caixa.conectar(autoridade.porta(), 1500);
    // The fault hits only the authorisation service and the consultation answers 503, so the
    // emitter neither gets an answer nor learns the outcome.
    autoridade.programar(QString::fromLatin1(c.falha) + QStringLiteral(" servico=autorizacao\nhttp:503 servico=consulta\n"));
    caixa.prompts.answerYes();   // contingency
    ASSERT_TRUE(caixa.emissor->Emite_NFCe(caixa.pedido, caixa.estado))
        << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    // Two rows: the first number, kept in doubt, and the contingency document on the next number.
    EXPECT_EQ(caixa.valor(QStringLiteral("select count(*) from NFCE")).toInt(), 2);
    // Situation 3 holds the offline document on number 2 and situation 4 the doubtful one on
    // number 1.
    EXPECT_EQ(caixa.valor(QStringLiteral("select NUMERO from NFCE where NFE_SITUACAO = 3")).toString(), QStringLiteral("000000002"));
    EXPECT_EQ(caixa.valor(QStringLiteral("select NUMERO from NFCE where NFE_SITUACAO = 4")).toString(), QStringLiteral("000000001"));
    EXPECT_EQ(autoridade.notasAutorizadas(), c.autorizadaNaAutoridade ? 1 : 0);

    // The authority answers again. Sending the pending documents settles the one in doubt after
    // them (by substitution, the offline one being authorised by then); settled while the offline
    // one still waits, the plain cancellation is the way.
    caixa.conectar(autoridade.porta());
    // Built on the default-timeout SefazNFCe, since conectar has just replaced the short-timeout
    // one.
    DocumentosEmDuvida duvidas(caixa.banco, *caixa.sefaz, caixa.pasta.file(QStringLiteral("nfce")), QStringLiteral("RS"));
    ASSERT_EQ(duvidas.quantidade(), 1);
    SupervisaoContingencia supervisao(caixa.banco, caixa.prompts, caixa.estado);
    supervisao.sefaz = caixa.sefaz.get();
    ResultadoDuvidas r;
    if (c.substituicao) {
        // Attached to the supervision, so enviarPendentes sends the offline document first, then
        // settles the doubt and returns that result in e.duvidas.
        supervisao.duvidas = &duvidas;
        const ResultadoEnvioPendentes e = supervisao.enviarPendentes();
        EXPECT_EQ(e.autorizadas, 1);
        r = e.duvidas;
    } else {
        // The doubt is settled while the offline document is still waiting, and only then is that
        // document sent.
        r = duvidas.resolver();
        EXPECT_EQ(supervisao.enviarPendentes().autorizadas, 1);
    }
    // Exactly one of the two happens: an authorised first document is cancelled, and an unknown
    // one has its number voided.
    EXPECT_EQ(r.canceladas, c.autorizadaNaAutoridade ? 1 : 0) << r.falhas.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.inutilizadas, c.autorizadaNaAutoridade ? 0 : 1) << r.falhas.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(duvidas.quantidade(), 0);

    const QJsonObject l = livro(pasta);
    const QJsonObject notas = l.value(QStringLiteral("notas")).toObject();
    // Ledger keys join CNPJ, series and number: series 1, numbers 1 and 2.
    const QString primeira = QStringLiteral("12345678000195-1-1");
    const QString segunda = QStringLiteral("12345678000195-1-2");
    EXPECT_EQ(notas.value(segunda).toObject().value(QStringLiteral("situacao")).toString(), QStringLiteral("autorizada"));
    if (c.autorizadaNaAutoridade) {
        EXPECT_EQ(notas.value(primeira).toObject().value(QStringLiteral("situacao")).toString(), QStringLiteral("cancelada"));
        EXPECT_EQ(caixa.valor(QStringLiteral("select NFE_SITUACAO from NFCE where NUMERO = '000000001'")).toInt(),
                  SituacaoCancelada);
        EXPECT_EQ(caixa.valor(QStringLiteral("select PROTOCOLO_NFCE from NFCE where NUMERO = '000000001'")).toString(),
                  notas.value(primeira).toObject().value(QStringLiteral("nProt")).toString());
        // 110112 is the substitution event and 110111 the plain cancellation.
        const QString tipo = c.substituicao ? QStringLiteral("110112") : QStringLiteral("110111");
        EXPECT_TRUE(caixa.valor(QStringLiteral("select NFE_CANC_XML from NFCE where NUMERO = '000000001'")).toString()
                        .contains(QStringLiteral("<tpEvento>") + tipo + QStringLiteral("</tpEvento>")));
        const QJsonArray eventos = l.value(QStringLiteral("eventos")).toArray();
        // A single ledger event: the settled document is cancelled once and nothing else is.
        ASSERT_EQ(eventos.size(), 1);
        const QJsonObject evento = eventos[0].toObject();
        EXPECT_EQ(evento.value(QStringLiteral("tpEvento")).toString(), tipo);
        EXPECT_EQ(evento.value(QStringLiteral("chNFe")).toString(), notas.value(primeira).toObject().value(QStringLiteral("chave")).toString());
        if (c.substituicao)
            EXPECT_EQ(evento.value(QStringLiteral("chNFeRef")).toString(),
                      notas.value(segunda).toObject().value(QStringLiteral("chave")).toString());
    } else {
        // A voided number never becomes a ledger note; locally its row is removed and the range
        // 1-1 is recorded as voided.
        EXPECT_FALSE(notas.contains(primeira));
        EXPECT_TRUE(l.value(QStringLiteral("inutilizadas")).toObject().contains(primeira));
        EXPECT_EQ(caixa.valor(QStringLiteral("select count(*) from NFCE where NUMERO = '000000001'")).toInt(), 0);
        EXPECT_EQ(caixa.valor(QStringLiteral("select NFENUMEROINICIAL || '-' || NFENUMEROFINAL from NFCE_INUTILIZACAO")).toString(),
                  QStringLiteral("1-1"));
    }
    // In every case, no document is left waiting or in doubt.
    EXPECT_EQ(caixa.valor(QStringLiteral("select count(*) from NFCE where NFE_SITUACAO in (3, 4)")).toInt(), 0);
}

// The two perder cases differ only in the order of the steps; the lento case is the one whose
// first document never reaches the ledger.
INSTANTIATE_TEST_SUITE_P(Contingencia, EnvioSemResposta, ::testing::Values(
    CasoDuvida{"AutorizadaCanceladaPorSubstituicao", "perder:5000", true, true},
    CasoDuvida{"AutorizadaCanceladaAntesDaSubstituta", "perder:5000", true, false},
    CasoDuvida{"NuncaRecebidaNumeroInutilizado", "lento:5000", false, true}),
    [](const auto& i) { return std::string(i.param.nome); });

// A cancellation the authority registered out of time (155) is a cancellation; an event
// registered without being tied to the document (136) is not.
TEST(CancelamentoNFCe, RegistradoFeitoPor135Ou155)
{
    // 135 and 155 count as registered, while 136 and 573 do not, in an otherwise identical answer.
    for (const auto& [cStat, registrado] : std::vector<std::pair<int, bool>>{{135, true}, {155, true}, {136, false}, {573, false}}) {
        // The batch cStat is 128 in every case, so only the status inside retEvento decides.
        const QByteArray retorno = QStringLiteral(
            "<retEnvEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><idLote>1</idLote><tpAmb>2</tpAmb>"
            "<verAplic>X</verAplic><cOrgao>43</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>"
            "<retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>X</verAplic><cOrgao>43</cOrgao>"
            "<cStat>%1</cStat><xMotivo>m</xMotivo><nProt>143260000000001</nProt></infEvento></retEvento></retEnvEvento>")
                                       .arg(cStat).toUtf8();
        const auto e = lerRetornoEvento(retorno);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->registrado(), registrado) << cStat;
    }
}

// The substitution event (110112) names the offline document that took the sale; its request
// passes the official schema of that event.
TEST(CancelamentoNFCe, PedidoDeSubstituicaoSegueOEsquemaOficial)
{
    // Loaded from the run's certificates, so the request is signed with a real key.
    const CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    DadosCancelamento d;
    d.chave = QStringLiteral("43261212345678000195650010000000011123456780");
    d.cnpj = QStringLiteral("12345678000195");
    d.protocolo = QStringLiteral("143260000000001");
    d.justificativa = QStringLiteral("NFC-e substituida pela NFC-e emitida em contingencia");
    d.quando = QDateTime::currentDateTime();
    d.uf = QStringLiteral("RS");
    d.ambiente = Ambiente::Homologacao;
    d.chaveSubstituta = QStringLiteral("43261212345678000195650010000000029123456781");
    d.verAplic = QStringLiteral("20261213");
    QByteArray evento;
    // The optional third argument also hands back the event XML, which is checked below alongside
    // the whole request.
    const auto pedido = pedidoCancelamento(d, cert, &evento);
    ASSERT_TRUE(pedido) << pedido.erro.toStdString();
    ValidadorMensagens validador;
    EXPECT_TRUE(validador.validar(*pedido).isEmpty()) << validador.validar(*pedido).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(evento.contains("<tpEvento>110112</tpEvento>"));
    EXPECT_TRUE(evento.contains("<chNFeRef>" + d.chaveSubstituta.toLatin1() + "</chNFeRef>"));
    // The event Id joins ID, the event type, the access key and 01.
    EXPECT_TRUE(evento.contains("Id=\"ID110112" + d.chave.toLatin1() + "01\""));
    // The plain cancellation keeps its own schema.
    d.chaveSubstituta.clear();
    // Without a substitute key, the same data builds a plain cancellation, which must pass its own
    // schema.
    EXPECT_TRUE(validador.validar(*pedidoCancelamento(d, cert)).isEmpty());
}

TEST(Contingencia, PendenteDeQuatroDiasForaDaJanelaEFixaFicaOffline)
{
    Caixa caixa(1);
    emitirOffline(caixa);
    SupervisaoContingencia supervisao(caixa.banco, caixa.prompts, caixa.estado);
    supervisao.internetConectada = [] { return true; };
    // Fixed contingency keeps the supervision offline even though the internet check reports a
    // connection.
    supervisao.alternarContingenciaFixa(true);
    EXPECT_TRUE(caixa.prompts.texts().join(QString()).contains(QStringLiteral("Modo \"Contingência Fixa\" marcado.")));
    EXPECT_EQ(supervisao.status().texto, QStringLiteral("CONTINGÊNCIA OFFLINE - NFC-e PENDENTES DE ENVIO"));
    EXPECT_FALSE(supervisao.onlineNFCe());

    // Dating the document four days back puts it outside the pending window, so it stops counting
    // and the label drops its pending part.
    caixa.executar(QStringLiteral("update NFCE set DATA = ?"), {QDateTime::currentDateTime().addDays(-4)});
    supervisao.passo();
    EXPECT_EQ(supervisao.status().texto, QStringLiteral("CONTINGÊNCIA OFFLINE"));
    EXPECT_EQ(supervisao.pendentes().quantidade, 0);
}

struct CasoIdade {
    int horas;
    bool alerta;
    const char* contem;
};

class IdadePendentes : public ::testing::TestWithParam<CasoIdade> {};

TEST_P(IdadePendentes, AvisaBemAntesDoPrazo)
{
    // A fixed now makes the ages exact: each case places the oldest document that many hours back.
    const QDateTime agora(QDate(2026, 12, 13), QTime(15, 0));
    bool alerta = false;
    // {2, oldest} means two pending documents; against the 24-hour limit, 16 hours leaves 8h00min
    // and 30 hours is past it.
    const QString texto = textoPendentes({2, agora.addSecs(-3600 * GetParam().horas)}, agora, &alerta);
    EXPECT_EQ(alerta, GetParam().alerta);
    EXPECT_TRUE(texto.contains(QString::fromUtf8(GetParam().contem))) << texto.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Horas, IdadePendentes, ::testing::Values(
    CasoIdade{1, false, "2 NFC-e aguardando envio - a mais antiga há 1h00min"},
    CasoIdade{16, true, "restam 8h00min para o prazo de 24 horas!"},
    CasoIdade{30, true, "PRAZO DE 24 HORAS ESGOTADO!"}));

struct CasoJustificativa {
    int tamanho;
    bool valida;
};

class Justificativa : public ::testing::TestWithParam<CasoJustificativa> {};

TEST_P(Justificativa, De15A255Caracteres)
{
    // Both bounds are checked on each side: 14 and 256 fail, 15 and 255 pass.
    EXPECT_EQ(CancelamentoNFCe::justificativaValida(QString(GetParam().tamanho, QLatin1Char('x'))), GetParam().valida);
}

INSTANTIATE_TEST_SUITE_P(Tamanhos, Justificativa, ::testing::Values(
    CasoJustificativa{14, false}, CasoJustificativa{15, true}, CasoJustificativa{255, true},
    CasoJustificativa{256, false}));

TEST(CancelamentoNFCe, AutorizacaoNoFuturoDoRelogioEAHoraDoEvento)
{
    const QDateTime agora(QDate(2026, 12, 13), QTime(10, 0));
    // The event time is the later of the clock and the authorisation: an authorisation 120 s ahead
    // of the clock is used as is, and one 120 s behind yields the clock.
    EXPECT_EQ(CancelamentoNFCe::momentoEvento(agora, agora.addSecs(120)), agora.addSecs(120));
    EXPECT_EQ(CancelamentoNFCe::momentoEvento(agora, agora.addSecs(-120)), agora);
}

// Cancellation at the stand-in: accepted with 135, refused with the authority's reason.
struct CasoCancelamento {
    const char* nome;
    bool jaCanceladaNaAutoridade;
    const char* resultado;
    int situacao;
    const char* mensagem;
};

class Cancelamento : public ::testing::TestWithParam<CasoCancelamento> {};

TEST_P(Cancelamento, EventoNaAutoridade)
{
    const CasoCancelamento& c = GetParam();
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(autoridade.porta());
    // Issued online, so the row is already authorised before any cancellation.
    ASSERT_TRUE(caixa.emissor->Emite_NFCe(caixa.pedido, caixa.estado));
    ASSERT_EQ(caixa.situacao(), SituacaoEnviada);
    QStringList mensagens;
    CancelamentoNFCe cancelamento(caixa.banco, caixa.prompts, caixa.sefaz.get());
    // The document is cancelled at the authority, then the row is reset to 6 with no cancellation
    // data, so the second request meets a duplicate event.
    if (c.jaCanceladaNaAutoridade) {
        // Cancelled at the authority by another station: the local row still says authorised.
        caixa.prompts.answerInput(QStringLiteral("Cancelada pelo outro caixa"));
        ASSERT_EQ(cancelamento.Cancela_Documento_Fiscal(caixa.pedido.codigoCupom), QStringLiteral("CANCELADO"));
        caixa.executar(QStringLiteral("update NFCE set NFE_SITUACAO = 6, NFE_CANC_XML = null, NFE_CANC_PROTOCOLO = null"));
        caixa.prompts.clear();
    }
    // From here on, messages are captured, so the authority's reply text is checked along with the
    // prompts.
    cancelamento.mensagem = [&](const QString& t) { mensagens << t; };
    // Answers are queued in the order asked: the short text, a yes, then the valid justification.
    caixa.prompts.answerInput(QStringLiteral("Curta demais"));   // 12 characters: asked again
    caixa.prompts.answerYes();
    caixa.prompts.answerInput(QStringLiteral("Venda registrada em duplicidade"));
    EXPECT_EQ(cancelamento.Cancela_Documento_Fiscal(caixa.pedido.codigoCupom), QString::fromLatin1(c.resultado));

    EXPECT_EQ(caixa.situacao(), c.situacao);
    const QString textos = caixa.prompts.texts().join(QLatin1Char('\n')) + mensagens.join(QLatin1Char('\n'));
    EXPECT_TRUE(textos.contains(QStringLiteral("no mínimo 15 caracteres")));
    EXPECT_TRUE(textos.contains(QString::fromUtf8(c.mensagem))) << textos.toStdString();
    const QString evento = caixa.valor(QStringLiteral("select NFE_CANC_XML from NFCE")).toString();
    // A refused request leaves no cancellation event on the row and no protocol.
    EXPECT_EQ(evento.contains(QStringLiteral("<tpEvento>110111</tpEvento>")), c.situacao == SituacaoCancelada);
    EXPECT_EQ(caixa.valor(QStringLiteral("select NFE_CANC_PROTOCOLO from NFCE")).toString().size(),
              c.situacao == SituacaoCancelada ? 15 : 0);
}

INSTANTIATE_TEST_SUITE_P(Respostas, Cancelamento, ::testing::Values(
    CasoCancelamento{"Aceito", false, "CANCELADO", SituacaoCancelada, " cancelada com sucesso... "},
    CasoCancelamento{"Recusado", true, "NAO CANCELADO", SituacaoEnviada,
                     "Código:573\r\nMotivo: Rejeição: Duplicidade de Evento"}),
    [](const auto& i) { return std::string(i.param.nome); });

// Past the authority's time limit, a cancellation it still registers ("homologado fora de
// prazo", 155) is a cancellation like 135.
TEST(CancelamentoNFCe, ForaDoPrazoHomologadoECancelado)
{
    testing::TestFolder pasta;
    // A zero-minute limit puts every cancellation past the deadline, and this authority then
    // answers 155.
    Autoridade autoridade(pasta.path(), {QStringLiteral("--prazo-cancelamento-min"), QStringLiteral("0"),
                                         QStringLiteral("--cancelamento-fora-do-prazo"), QStringLiteral("155")});
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(autoridade.porta());
    ASSERT_TRUE(caixa.emissor->Emite_NFCe(caixa.pedido, caixa.estado));
    CancelamentoNFCe cancelamento(caixa.banco, caixa.prompts, caixa.sefaz.get());
    caixa.prompts.answerInput(QStringLiteral("Venda registrada em duplicidade"));
    EXPECT_EQ(cancelamento.Cancela_Documento_Fiscal(caixa.pedido.codigoCupom), QStringLiteral("CANCELADO"))
        << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(caixa.situacao(), SituacaoCancelada);
    // XML_CANC keeps the authority's reply along with its 155.
    EXPECT_TRUE(caixa.valor(QStringLiteral("select XML_CANC from NFCE")).toString().contains(QStringLiteral("<cStat>155</cStat>")));
    const QJsonArray eventos = livro(pasta).value(QStringLiteral("eventos")).toArray();
    ASSERT_EQ(eventos.size(), 1);
    // The ledger records the event with the same 155.
    EXPECT_EQ(eventos[0].toObject().value(QStringLiteral("cStat")).toInt(), 155);
}

// A coupon without an NFCE row: a control coupon has nothing to cancel at the authority; a fiscal
// one may well have a valid NFC-e there, so it is never reported cancelled without it.
struct CasoSemNota {
    const char* nome;
    const char* codigoCupom;
    const char* resultado;
    bool explica;
};

class CupomSemNota : public ::testing::TestWithParam<CasoSemNota> {};

TEST_P(CupomSemNota, SoOControleContaComoCancelado)
{
    // With port 1 and no document issued, the lookup finds no NFCE row, so the authority is never
    // needed.
    Caixa caixa(1);
    CancelamentoNFCe cancelamento(caixa.banco, caixa.prompts, caixa.sefaz.get());
    EXPECT_EQ(cancelamento.Cancela_Documento_Fiscal(QString::fromLatin1(GetParam().codigoCupom)),
              QString::fromLatin1(GetParam().resultado));
    EXPECT_EQ(caixa.prompts.texts().join(QString()).contains(QStringLiteral("Não foi encontrada a NFC-e deste cupom")),
              GetParam().explica)
        << caixa.prompts.texts().join(QLatin1Char('\n')).toStdString();
}

// The control code is cancelled with no explanation; the fiscal code, which has no row, is refused
// and explained.
INSTANTIATE_TEST_SUITE_P(CancelamentoNFCe, CupomSemNota, ::testing::Values(
    CasoSemNota{"Controle", "00000041N", "CANCELADO", false},
    CasoSemNota{"Fiscal", "1234567800019501NFCE001000000000001", "NAO CANCELADO", true}),
    [](const auto& i) { return std::string(i.param.nome); });

// The cancellation voucher names the cancelled document by its whole number, as printed.
struct CasoComprovante {
    const char* nome;
    const char* numeroFiscal;
    std::vector<const char*> linhas;   // the voucher's lines from the number's label on
};

class ComprovanteCancelamento : public ::testing::TestWithParam<CasoComprovante> {};

TEST_P(ComprovanteCancelamento, TrazONumeroDaNotaCancelada)
{
    const CasoComprovante& c = GetParam();
    testing::TestFolder pasta;
    Autoridade autoridade(pasta.path());
    ASSERT_GT(autoridade.porta(), 0);
    Caixa caixa(autoridade.porta());
    // The next number is rewritten before the issue, so the voucher shows 8 or 9 digits.
    const QString arquivoIni = caixa.pasta.file(QStringLiteral("ValdoriaPDV.ini"));
    IniFile ini(arquivoIni);
    ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QString::fromLatin1(c.numeroFiscal));
    ini.save();
    ASSERT_TRUE(caixa.emissor->Emite_NFCe(caixa.pedido, caixa.estado));

    MemoCupom memo;
    ConfiguracaoImpressora pdf;
    pdf.impressora = caixa.pasta.file(QStringLiteral("cancelamento.pdf"));
    ImpressoraRecibo impressora(pdf);
    NumeracaoFiscal numeracao(arquivoIni);
    EstadoVendaEcf estadoEcf;
    data::TEmpresa empresa;
    empresa.NOME = QStringLiteral("MERCADO VALDORIA");
    // The Ecf writes the voucher into memo, read line by line below, and prints it through
    // impressora to the PDF file.
    Ecf ecf(ContextoEcf{memo, impressora, numeracao, caixa.banco, caixa.prompts, estadoEcf, empresa, 7,
                        QStringLiteral("OPERADOR DEMO"), {}, [] { return QDateTime::currentDateTime(); }, {}});
    CancelamentoNFCe cancelamento(caixa.banco, caixa.prompts, caixa.sefaz.get());
    cancelamento.recibo = ReciboCancelamento{&ecf, &estadoEcf, &empresa, 7, QStringLiteral("OPERADOR DEMO")};
    caixa.prompts.answerInput(QStringLiteral("Venda registrada em duplicidade"));
    caixa.prompts.answerYes();   // print the voucher
    ASSERT_EQ(cancelamento.Cancela_Documento_Fiscal(caixa.pedido.codigoCupom), QStringLiteral("CANCELADO"));

    const QStringList linhas = memo.linhas();
    // Lines are compared from the label on; with nine digits, the number moves from the label's
    // line to the next one.
    const qsizetype rotulo = linhas.indexOf(QRegularExpression(QStringLiteral("^Numero da NFC-e cancelada:.*")));
    ASSERT_GE(rotulo, 0) << memo.texto().toStdString();
    for (std::size_t i = 0; i < c.linhas.size(); ++i)
        EXPECT_EQ(linhas.value(rotulo + qsizetype(i)).trimmed(), QString::fromLatin1(c.linhas[i]));

    ASSERT_EQ(impressora.arquivosPdf().size(), 1);
    // pdftotext with "-" writes the PDF's text to standard output, which is checked for the last
    // expected line.
    const auto texto = teste::executar(QStringLiteral("pdftotext"), {impressora.arquivosPdf().front(), QStringLiteral("-")});
    EXPECT_TRUE(texto.saida.contains(QString::fromLatin1(c.linhas.back()))) << texto.saida.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Numeros, ComprovanteCancelamento, ::testing::Values(
    CasoComprovante{"OitoAlgarismos", "12345678", {"Numero da NFC-e cancelada: 12345678"}},
    CasoComprovante{"NoveAlgarismos", "123456789", {"Numero da NFC-e cancelada:", "123456789"}}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
} // namespace valdoria::fiscal::nfce
