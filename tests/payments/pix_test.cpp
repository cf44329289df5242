// PIX through the fintech program, answered by the stand-in (tools/fintech) started the way the
// checkout starts it: "<name>.exe" in the program folder with the Base64 request as its argument.
#include "data/database.h"
#include "payments/cobrancapix.h"
#include "payments/pixfintech.h"
#include "platform/inifile.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace valdoria::payments;
using valdoria::Decimal;
using valdoria::IniFile;
namespace data = valdoria::data;
namespace vt = valdoria::testing;

// Upper bound, 60 s, for each wait on the fintech program, which is started as a separate process
// for each charge.
constexpr int LimiteMs = 60000;
// Sale number used by every charge in this file.
const QString Cupom = QStringLiteral("000321");

// Parses a decimal literal and dereferences the result directly; every literal passed in this file
// parses.
Decimal valor(const char* texto) { return *Decimal::parse(QString::fromLatin1(texto)); }

// Ids 7, 8 and 9 reappear in the expected request JSON. The password holds a double quote and a
// backslash, so the request test checks that both are escaped.
data::TConfigNumarixConta contaDemo()
{
    data::TConfigNumarixConta c;
    c.financeiro_conta_idpk = 7;
    c.sistema_idpk = 8;
    c.empresa_idpk = 9;
    c.username = QStringLiteral("caixa@loja.com.br");
    c.password = QStringLiteral("s\"e\\nha");
    c.base_url = QStringLiteral("https://app.numarix.com.br");
    c.configurada = true;
    return c;
}

// Each test gets a fresh database and a "pdv" program folder with the fintech program installed in
// it, plus a CobrancasPix that starts that program and exchanges files with it under pdv/Fintech.
class Pix : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(pasta.file(QStringLiteral("pdv"))));
        data::ConnectionSettings local;
        local.database = vt::freshDatabase(vt::Template::LocalDemo, pasta, QStringLiteral("DATPDV.FDB"));
        ASSERT_EQ(db.open(local), QString());
        QProcess instalar;
        instalar.start(QStringLiteral("bash"),
                       {vt::sourceDir() + QStringLiteral("/tools/fintech/instalar.sh"), programa()});
        // On failure the install script's stderr is shown with the assertion.
        ASSERT_TRUE(instalar.waitForFinished() && instalar.exitCode() == 0)
            << instalar.readAllStandardError().toStdString();
        // Built in SetUp rather than as a member initializer, so it is created only after the
        // database is open and the program is installed.
        pix = std::make_unique<CobrancasPix>(db, TrocaFintech(programa(), QStringLiteral("Numarix")), contaDemo(),
                                             [] { return QDateTime::currentDateTime(); });
    }
    QString programa() const { return pasta.file(QStringLiteral("pdv")); }
    // Path inside the Fintech exchange folder; with no name it is the folder itself, which
    // escreverResultado creates.
    QString troca(const QString& nome = {}) const { return QDir(programa() + QStringLiteral("/Fintech")).filePath(nome); }
    // Replaces the whole control file. The given script applies to the first run. Any later run
    // falls back to the default action "nunca", never paying. The login block carries the
    // credentials the program checks against contaDemo.
    void controlar(QJsonObject roteiro)
    {
        QJsonObject controle{{QStringLiteral("roteiros"), QJsonArray{roteiro}},
                             {QStringLiteral("padrao"), QJsonObject{{QStringLiteral("acao"), QStringLiteral("nunca")}}},
                             {QStringLiteral("login"), QJsonObject{{QStringLiteral("email"), contaDemo().username},
                                                                    {QStringLiteral("password"), contaDemo().password}}}};
        QFile f(QDir(programa()).filePath(QStringLiteral("fintech-controle.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(controle).toJson());
    }
    // Reads the program's JSON-lines ledger and keeps the entries whose "evento" equals the one
    // asked for. Blank or unparsable lines become empty objects and are skipped. A missing file
    // yields an empty list.
    std::vector<QJsonObject> razao(const QString& evento) const
    {
        std::vector<QJsonObject> lista;
        QFile f(QDir(programa()).filePath(QStringLiteral("fintech-ledger.jsonl")));
        if (!f.open(QIODevice::ReadOnly))
            return lista;
        for (const QByteArray& linha : f.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(linha).object();
            if (o.value(QStringLiteral("evento")).toString() == evento)
                lista.push_back(o);
        }
        return lista;
    }
    // Polls verificar until the situation leaves Aguardando or LimiteMs passes. A timeout fails
    // the test, but the last answer is still returned.
    RespostaPix esperar(const PagamentoDiario& p)
    {
        RespostaPix r;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (r = pix->verificar(p)).situacao != SituacaoPix::Aguardando; }, LimiteMs));
        return r;
    }
    // Returns -1 when the query fails or gives no row, so a broken query is never mistaken for a
    // count of 0.
    int contar(const QString& sql, const QVariantList& parametros = {})
    {
        QSqlQuery q(db.handle());
        q.prepare(sql);
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    QString texto(const QString& sql)
    {
        QSqlQuery q(db.handle());
        return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
    }
    // Number of result files moved into the processados archive folder.
    int arquivados() const { return int(QDir(troca(QStringLiteral("processados"))).entryList(QDir::Files).size()); }
    // Leaves a result file in the exchange folder the way the program would, without any charge
    // being started.
    void escreverResultado(const QByteArray& texto)
    {
        QDir().mkpath(troca());
        QFile f(troca(QStringLiteral("NumarixReturn.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto);
    }

    vt::TestFolder pasta;
    data::Database db{QStringLiteral("pix_teste")};
    std::unique_ptr<CobrancasPix> pix;
};

TEST(PedidoPix, Base64DecodificaNoJsonExatoComEscapesEValores)
{
    const data::TConfigNumarixConta conta = contaDemo();
    const QString base = QStringLiteral(
        "{\"login\":{\"email\":\"caixa@loja.com.br\",\"password\":\"s\\\"e\\\\nha\"},\"financeiro_conta_idpk\":7,"
        "\"sistema_idpk\":8,\"empresa_idpk\":9,\"callbackFilePath\":\"/pdv/Fintech\",\"charge\":{\"amountValue\":%1,"
        "\"description\":\"20261214103000123\"}}");
    for (const auto& [v, numero] : {std::pair{"12", "12"}, {"12.34", "12.34"}, {"12.3", "12.3"}, {"12.00", "12"}}) {
        const QByteArray b64 = pedidoCobrancaPix(conta, QStringLiteral("/pdv/Fintech"), valor(v),
                                                 QStringLiteral("20261214103000123"))
                                   .toBase64();
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(b64)), base.arg(QLatin1String(numero))) << v;
    }
}

TEST(PedidoPix, NomeDaFintechSoViraCaminhoQuandoSeguro)
{
    // Per these cases, letters, digits, underscore and hyphen are accepted, while a path
    // separator, a space, a semicolon or an empty name are refused. A refused name leaves
    // TrocaFintech with an empty program path, so nothing would be started.
    for (const auto& [nome, valido] : {std::pair{"Numarix", true}, {"Pay_2-x", true}, {"../bin/sh", false},
                                       {"a b", false}, {"x;rm", false}, {"", false}}) {
        const TrocaFintech t(QStringLiteral("/pdv"), QString::fromLatin1(nome));
        EXPECT_EQ(nomeFintechValido(QString::fromLatin1(nome)), valido) << nome;
        EXPECT_EQ(t.programa().isEmpty(), !valido) << nome;
    }
}

TEST(ResultadoPixTexto, Utf8QuandoValidoSenaoWindows1252)
{
    const QString nome = QStringLiteral("JOSÉ “Zé” CONCEIÇÃO €");
    const auto cp1252 = QByteArray("{\"status\":\"sucesso\",\"pix\":{\"fmp_pagador_nome\":\"JOS\xC9 \x93Z\xE9\x94 CONCEI\xC7\xC3O \x80\",\r\n"
                                   "\"fmp_cobranca_valor_recebido\":12.34}}");
    const auto utf8 = QByteArray("{\"status\":\"SUCESSO\",\"pix\":{\"fmp_pagador_nome\":\"") + nome.toUtf8()
                    + QByteArray("\",\"fmp_cobranca_valor_recebido\":12.34}}");
    for (const QByteArray& bruto : {cp1252, utf8}) {
        const auto r = lerResultadoPix(bruto);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->sucesso());
        EXPECT_EQ(r->pix.pagadorNome, nome);
        EXPECT_EQ(r->pix.valorRecebido, valor("12.34"));
    }
    // Truncated JSON gives no result at all.
    EXPECT_FALSE(lerResultadoPix("{\"status\":\"sucesso\",\"pix\":{\"fmp_"));
}

// One table of the stand-in's scripts through the whole flow.
struct Caso {
    const char* nome;
    // The first-run script written by controlar: the action and the delay, plus the optional
    // value, encoding and name the program reports.
    QJsonObject roteiro;
    // What verificar reports once the charge stops waiting.
    SituacaoPix situacao;
    const char* estadoDiario;   // journal row afterwards ("" = gone)
    // Expected number of CUPOM_NUMARIX rows.
    int linhasNumarix;
    const char* pagador;        // CUPOM_NUMARIX.FMP_PAGADOR_NOME, when a row is expected
};

class FluxoPix : public Pix, public ::testing::WithParamInterface<Caso> {};

TEST_P(FluxoPix, RoteiroDoProgramaAteOResultado)
{
    const Caso& c = GetParam();
    controlar(c.roteiro);
    const auto p = pix->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.34"));
    ASSERT_TRUE(p) << p.erro.toStdString();
    const RespostaPix r = esperar(*p);
    EXPECT_EQ(r.situacao, c.situacao);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_NUMARIX")), c.linhasNumarix);
    EXPECT_EQ(texto(QStringLiteral("select ESTADO from CUPOM_PAGAMENTO_TEMP")).trimmed(), QLatin1String(c.estadoDiario));
    // Nothing deleted unread: the result left the exchange folder for the archive.
    EXPECT_FALSE(QFile::exists(troca(QStringLiteral("NumarixReturn.json"))));
    EXPECT_EQ(arquivados(), 1);
    if (c.linhasNumarix > 0) {
        EXPECT_EQ(texto(QStringLiteral("select FMP_PAGADOR_NOME from CUPOM_NUMARIX")).trimmed(), QString::fromUtf8(c.pagador));
        // The journal row keeps the payment row's id in ID_COBRANCA, the same id returned in the
        // answer.
        EXPECT_EQ(r.idNumarix, contar(QStringLiteral("select ID_COBRANCA from CUPOM_PAGAMENTO_TEMP")));
        EXPECT_EQ(texto(QStringLiteral("select DESCRICAO from CUPOM_NUMARIX")).trimmed(), p->referencia);
    }
    // The stored payer name is cut to 50 characters: the 29-character phrase plus the first 21
    // characters of its repeat. The archived file still holds four whole repetitions.
    if (QLatin1String(c.nome) == QLatin1String("campos_longos")) {
        // The table holds what fits its columns; the archive keeps the whole text.
        const QDir arquivo(troca(QStringLiteral("processados")));
        QFile f(arquivo.filePath(arquivo.entryList(QDir::Files).value(0)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(decodificarResultado(f.readAll()).contains(QStringLiteral("PAGADOR COM NOME MUITO LONGO ").repeated(4)));
    }
    if (c.situacao == SituacaoPix::Recusado)
        EXPECT_EQ(r.mensagem, QStringLiteral("Cobrança expirada"));
    // Whatever the script, the program was asked for exactly one charge.
    EXPECT_EQ(razao(QStringLiteral("COBRANCA")).size(), 1u);
}

const QString Acao = QStringLiteral("acao");
const QString Atraso = QStringLiteral("atraso");
const char* Maria = "MARIA JOSÉ CONCEIÇÃO";

// Test names come from nome, which is why the names use underscores instead of spaces. outro_valor
// pays 12.30 against 12.34: the payment row is still stored, but the charge is Divergente. erro
// and status_desconhecido store no row; the first drops the journal row, and the second leaves it
// PENDENTE.
INSTANTIATE_TEST_SUITE_P(
    Roteiros, FluxoPix,
    ::testing::Values(
        Caso{"pago", {{Acao, "pagar"}, {Atraso, 0.3}}, SituacaoPix::Recebido, "RECEBIDO", 1, Maria},
        Caso{"outro_valor", {{Acao, "pagar"}, {Atraso, 0.3}, {"valor", "12.30"}}, SituacaoPix::Divergente, "DIVERGENTE", 1, Maria},
        Caso{"erro", {{Acao, "erro"}, {Atraso, 0.3}}, SituacaoPix::Recusado, "", 0, ""},
        Caso{"escrita_parcial", {{Acao, "parcial"}, {Atraso, 0.3}}, SituacaoPix::Recebido, "RECEBIDO", 1, Maria},
        Caso{"resultado_antes_da_imagem", {{Acao, "resultado_antes_imagem"}, {Atraso, 0.3}}, SituacaoPix::Recebido, "RECEBIDO", 1, Maria},
        Caso{"status_desconhecido", {{Acao, "desconhecido"}, {Atraso, 0.3}}, SituacaoPix::Desconhecido, "PENDENTE", 0, ""},
        Caso{"campos_longos", {{Acao, "campos_longos"}, {Atraso, 0.3}}, SituacaoPix::Recebido, "RECEBIDO", 1,
             "PAGADOR COM NOME MUITO LONGO PAGADOR COM NOME MUIT"},
        Caso{"pagador_windows1252", {{Acao, "pagar"}, {Atraso, 0.3}, {"codificacao", "cp1252"}}, SituacaoPix::Recebido, "RECEBIDO", 1, Maria},
        Caso{"pagador_utf8", {{Acao, "pagar"}, {Atraso, 0.3}, {"codificacao", "utf8"}, {"nome", "ÂNGELA NÓBREGA"}}, SituacaoPix::Recebido, "RECEBIDO", 1, "ÂNGELA NÓBREGA"}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

TEST_F(Pix, ResultadoRepetidoFicaNumaLinhaSo)
{
    // The program writes its result twice. The first copy settles the charge; the test then waits
    // for the second copy to appear in the exchange folder.
    controlar({{Acao, "duplicado"}, {Atraso, 0.3}});
    const auto p = pix->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.34"));
    ASSERT_TRUE(p);
    EXPECT_EQ(esperar(*p).situacao, SituacaoPix::Recebido);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(troca(QStringLiteral("NumarixReturn.json"))); }, LimiteMs));
    const auto sobra = pix->processarSobra();
    ASSERT_TRUE(sobra);
    // The leftover copy is recognised as a repeat, and no second row is inserted.
    EXPECT_EQ(sobra->situacao, SituacaoPix::Repetido);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_NUMARIX")), 1);
    EXPECT_EQ(arquivados(), 2) << "the second copy is kept too, never deleted unread";
}

TEST_F(Pix, PagamentoDepoisDoCancelarERegistradoNaProximaCobrancaSemMarcarLinha)
{
    // The program pays two seconds after being started, after the cancel below has already
    // happened.
    controlar({{Acao, "pagar_apos_cancelar"}, {Atraso, 2}});
    const auto p = pix->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.34"));
    ASSERT_TRUE(p);
    // Cancelling gives Recusado at once and marks the journal row Cancelado.
    const RespostaPix cancelada = pix->cancelar(*p);
    EXPECT_EQ(cancelada.situacao, SituacaoPix::Recusado);
    EXPECT_EQ(texto(QStringLiteral("select ESTADO from CUPOM_PAGAMENTO_TEMP")).trimmed(), EstadoPagamento::Cancelado);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(troca(QStringLiteral("NumarixReturn.json"))); }, LimiteMs));
    // Wait for the stand-in to leave so the next charge is allowed.
    QTest::qWait(500);

    std::vector<RespostaPix> sobras;
    // The late result is processed when the next charge starts and is handed back in sobras as
    // Tardio. Its payment row is stored, and the cancelled journal row gets the id in ID_COBRANCA,
    // but no journal row is marked RECEBIDO.
    const auto segunda = pix->iniciar(Cupom, 2, QStringLiteral("PIX"), valor("5.00"), &sobras);
    ASSERT_TRUE(segunda) << segunda.erro.toStdString();
    ASSERT_EQ(sobras.size(), 1u);
    EXPECT_EQ(sobras[0].situacao, SituacaoPix::Tardio);
    EXPECT_FALSE(textoPixSemLinha(sobras[0]).isEmpty());
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_NUMARIX")), 1);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_PAGAMENTO_TEMP where ESTADO = 'RECEBIDO'")), 0);
    EXPECT_EQ(contar(QStringLiteral("select ID_COBRANCA from CUPOM_PAGAMENTO_TEMP where ID = ?"), {p->id}),
              sobras[0].idNumarix);
    EXPECT_EQ(razao(QStringLiteral("PAGAMENTO")).size(), 1u);
}

TEST_F(Pix, UmProgramaDaFintechPorVez)
{
    // The program never pays and stays alive for four seconds, so it is still running after the
    // cancel.
    controlar({{Acao, "nunca"}, {Atraso, 4}});
    const auto p = pix->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.34"));
    ASSERT_TRUE(p);
    // The QR image appears once the program has created the charge; the test cancels only after
    // that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(troca(QStringLiteral("pix.png"))); }, LimiteMs));
    pix->cancelar(*p);
    // A second start while the program is still open fails with a message saying it is still open,
    // and the program saw a single charge.
    const auto outra = pix->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.34"));
    EXPECT_FALSE(outra);
    EXPECT_TRUE(outra.erro.contains(QStringLiteral("ainda está aberto"))) << outra.erro.toStdString();
    EXPECT_EQ(razao(QStringLiteral("COBRANCA")).size(), 1u);
}

TEST_F(Pix, OutraCobrancaPendenteDeQualquerCanalRecusa)
{
    // A pending journal row of the TEF channel for the same sale.
    PagamentoDiario tef;
    tef.codCupom = Cupom;
    tef.linha = 1;
    tef.canal = QStringLiteral("TEF");
    tef.referencia = QStringLiteral("123");
    tef.estado = EstadoPagamento::Pendente;
    ASSERT_TRUE(pix->diario().registrar(tef));
    // A PIX start is refused while another channel's charge is pending, and the program is never
    // asked for a charge.
    const auto p = pix->iniciar(Cupom, 2, QStringLiteral("PIX"), valor("1.00"));
    EXPECT_FALSE(p);
    EXPECT_TRUE(razao(QStringLiteral("COBRANCA")).empty());
}

// A charge left waiting by a coupon that is no longer open does not hold the next charges back.
TEST_F(Pix, PartidaCancelaCobrancaDeCupomQueNaoEstaMaisAberto)
{
    // Per the test's comment, 000999 is not an open sale, so its pending PIX is cancelled by the
    // start-up reconciliation and the journal becomes free again.
    PagamentoDiario velho;
    velho.codCupom = QStringLiteral("000999");
    velho.linha = 1;
    velho.canal = QStringLiteral("PIX");
    velho.referencia = QStringLiteral("20260101000000001");
    velho.valor = valor("3.00");
    velho.estado = EstadoPagamento::Pendente;
    ASSERT_TRUE(pix->diario().registrar(velho));
    EXPECT_FALSE(pix->diario().livre());
    // Returns an empty message on success.
    EXPECT_EQ(reconciliarPixNaPartida(db, programa(), contaDemo()), QString());
    EXPECT_EQ(texto(QStringLiteral("select ESTADO from CUPOM_PAGAMENTO_TEMP")).trimmed(), EstadoPagamento::Cancelado);
    EXPECT_TRUE(pix->diario().livre());
}

TEST_F(Pix, ResultadoDeixadoSemCobrancaViraOrfaoRegistrado)
{
    // A successful result with no charge in the journal.
    escreverResultado("{\"status\":\"sucesso\",\"pix\":{\"fmp_idpk\":55,\"fmp_pagador_nome\":\"ANA\","
                      "\"fmp_cobranca_valor_recebido\":7.5,\"fmp_pagamento_endtoend_id\":\"E1\"}}");
    const auto r = pix->processarSobra();
    ASSERT_TRUE(r);
    // It is still recorded, by end-to-end id and fmp_idpk, and archived; nothing is deleted
    // unread.
    EXPECT_EQ(r->situacao, SituacaoPix::Orfao);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CUPOM_NUMARIX where ENDTOEND_ID = 'E1' and FMP_IDPK = 55")), 1);
    EXPECT_EQ(arquivados(), 1);
    EXPECT_FALSE(QFile::exists(troca(QStringLiteral("NumarixReturn.json"))));
}

// The checkout dies after starting the program; the payer pays while it is down; the restarted
// checkout finds the result and attaches it to the charge still pending in the journal.
TEST_F(Pix, QuedaEntreInicioEResultadoRetomaPeloDiario)
{
    // The program pays one second after starting.
    controlar({{Acao, "pagar"}, {Atraso, 1}});
    PagamentoDiario p;
    {
        // This instance starts the charge and is destroyed before reading any result, as if the
        // checkout had stopped.
        auto antes = std::make_unique<CobrancasPix>(db, TrocaFintech(programa(), QStringLiteral("Numarix")),
                                                    contaDemo(), [] { return QDateTime::currentDateTime(); });
        const auto r = antes->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.34"));
        ASSERT_TRUE(r);
        p = *r;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(troca(QStringLiteral("NumarixReturn.json"))); }, LimiteMs));
    // A new instance over the same database and folder takes the leftover result and attaches it
    // to the journal's pending charge p.id.
    CobrancasPix depois(db, TrocaFintech(programa(), QStringLiteral("Numarix")), contaDemo(),
                        [] { return QDateTime::currentDateTime(); });
    const auto r = depois.processarSobra();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->situacao, SituacaoPix::Recebido);
    ASSERT_TRUE(r->cobranca);
    EXPECT_EQ(r->cobranca->id, p.id);
    EXPECT_EQ(pixRecebidos(db, Cupom).size(), 1u);
    EXPECT_EQ(razao(QStringLiteral("PAGAMENTO")).size(), 1u);
}

TEST_F(Pix, ImagemTemBrCodeValido)
{
    // The program never pays and waits no time; only the QR image it writes is inspected.
    controlar({{Acao, "nunca"}, {Atraso, 0}});
    const auto p = pix->iniciar(Cupom, 1, QStringLiteral("PIX"), valor("12.30"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(troca(QStringLiteral("pix.png"))); }, LimiteMs));
    QProcess zbar;
    // Decodes the image with the zbarimg tool, which must be installed.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), troca(QStringLiteral("pix.png"))});
    ASSERT_TRUE(zbar.waitForFinished(LimiteMs));
    const QString codigo = QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    // The payload must carry the PIX key domain. It must carry tag 54, with length 05 and value
    // 12.30, the amount. It must also carry tag 05 with the reference, its length given in two
    // digits: a 17-character reference gives "0517" followed by the reference.
    EXPECT_TRUE(codigo.contains(QStringLiteral("0014br.gov.bcb.pix"))) << codigo.toStdString();
    EXPECT_TRUE(codigo.contains(QStringLiteral("540512.30"))) << codigo.toStdString();
    EXPECT_TRUE(codigo.contains(QStringLiteral("05%1%2").arg(p->referencia.size(), 2, 10, QLatin1Char('0')).arg(p->referencia)));
    // CRC16-CCITT over everything up to "6304".
    const QByteArray corpo = codigo.left(codigo.size() - 4).toUtf8();
    // CRC16 with start value 0xFFFF and polynomial 0x1021, processed most significant bit first,
    // with no final XOR.
    quint16 crc = 0xFFFF;
    for (const char c : corpo) {
        crc ^= quint16(quint8(c)) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    // Compared as four uppercase hex digits, zero-padded.
    EXPECT_EQ(codigo.right(4), QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper());
}

} // namespace
