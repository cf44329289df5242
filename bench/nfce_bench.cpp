// One 20-item NFC-e built, signed and checked against the schema, the whole and each stage alone
// (build, parse, canonicalisation, digest, signature, schema check), beside the machine's floor;
// and, for comparison in the same run, the same document signed by the xmlsec1 command-line tool.
#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/emissor.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/xml.h"
#include "piso.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <libxml/c14n.h>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>

using namespace valdoria::fiscal::nfce;
using valdoria::Decimal;

namespace {

// Given a trailing underscore because Ambiente already names the type whose Homologacao value is
// set below.
struct Ambiente_ {
    QTemporaryDir pasta;
    QString pfx;
    QString senha = QStringLiteral("senha-do-benchmark");
    std::optional<CertificadoA1> certificado;
    std::unique_ptr<ValidadorEsquema> validador;
    Venda venda;
    ConsultasNFCe consultas;
    valdoria::bench::Piso piso;
};

Ambiente_& ambiente()
{
    // Allocated once and never deleted, so the environment lives until the process exits; the
    // lambda runs only on the first call.
    static Ambiente_* a = [] {
        auto* e = new Ambiente_;
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VALDORIA_CERT_SENHA"), e->senha);
        script.setProcessEnvironment(env);
        // The certificate script gets the folder and the CNPJ as arguments and the password
        // through the environment. Its exit status is not read: success is judged below by whether
        // the PFX loads, and when it does not load, certificado stays empty and every timed
        // benchmark is skipped.
        script.start(QStringLiteral("bash"), {QStringLiteral(VALDORIA_FONTE "/scripts/demo-cert.sh"),
                                              e->pasta.path(), QStringLiteral("12345678000195")});
        script.waitForFinished(120000);
        e->pfx = e->pasta.filePath(QStringLiteral("a1-demo.pfx"));
        if (auto c = CertificadoA1::carregar(e->pfx, e->senha))
            e->certificado = *c;
        e->validador = std::make_unique<ValidadorEsquema>();

        Venda& v = e->venda;
        v.numero = QStringLiteral("4321");
        v.emissao = QDateTime::currentDateTimeUtc();
        v.empresa.CNPJ = QStringLiteral("12345678000195");
        v.empresa.IE = QStringLiteral("0960123456");
        v.empresa.NOME = QStringLiteral("MERCADO DEMONSTRACAO LTDA");
        v.empresa.ENDERECO = QStringLiteral("RUA DOS ANDRADAS");
        v.empresa.NUMERO = QStringLiteral("1001");
        v.empresa.BAIRRO = QStringLiteral("CENTRO");
        v.empresa.CIDADE = QStringLiteral("PORTO ALEGRE");
        v.empresa.UF = QStringLiteral("RS");
        v.empresa.CEP = QStringLiteral("90020007");
        v.empresa.COD_MUNICIPIO_IBGE = QStringLiteral("4314902");
        v.empresa.CRT = QStringLiteral("3 - REGIME NORMAL");
        v.config.ambiente = Ambiente::Homologacao;
        v.config.csc = QStringLiteral("DEMO0CSC0HOMOLOGACAO0000000000000000");
        // Twenty items: i = 4 gives code 000004, CST 060 (even i), quantity 4 % 3 + 1 = 2 and
        // total 4.99; odd i gets CST 000.
        for (int i = 1; i <= 20; ++i) {
            ItemVenda it;
            it.codigo = QString::number(i).rightJustified(6, QLatin1Char('0'));
            it.codigoBarras = QStringLiteral("7891000315507");
            it.nome = QStringLiteral("PRODUTO DE TESTE ") + QString::number(i);
            it.ncm = QStringLiteral("22021000");
            it.cst = i % 2 ? QStringLiteral("000") : QStringLiteral("060");
            it.unidade = QStringLiteral("UN");
            it.quantidade = Decimal::fromInt(i % 3 + 1);
            it.valorTotal = *Decimal::parse(QString::number(i) + QStringLiteral(".99"));
            it.aliquota = Decimal::fromInt(17);
            it.pisCst = QStringLiteral("01");
            it.cofinsCst = QStringLiteral("01");
            v.itens.push_back(it);
        }
        v.desconto = *Decimal::parse(QStringLiteral("3.17"));
        // Items taxed by substitution (CST 60) carry the CEST of their NCM.
        e->consultas.cestPorNcm = [](const QString&) { return QStringLiteral("0300700"); };
        e->piso = valdoria::bench::medirPiso(e->pasta.path());
        return e;
    }();
    return *a;
}

// Times each run of `passo` (what `preparar` does is left out) and reports it beside the floor.
void medir(benchmark::State& state, const std::function<void()>& preparar, const std::function<bool()>& passo)
{
    Ambiente_& a = ambiente();
    // Without a certificate, none of the signing stages can run.
    if (!a.certificado) {
        state.SkipWithError("certificado de teste indisponível");
        return;
    }
    std::vector<double> ms;
    QElapsedTimer relogio;
    for (auto _ : state) {
        if (preparar)
            preparar();
        relogio.start();
        const bool ok = passo();
        ms.push_back(relogio.nsecsElapsed() / 1e6);
        if (!ok) {
            state.SkipWithError("etapa falhou");
            return;
        }
    }
    valdoria::bench::relatar(state, ms, a.piso);
}

// The unsigned document, built fresh on each call; it is empty when building fails.
QByteArray montado()
{
    Ambiente_& a = ambiente();
    auto d = montarNFCe(a.venda, a.consultas);
    return d ? d->xml : QByteArray();
}

// The whole: build, sign, QR code, schema check.
void BM_NFCe_MontarAssinarValidar20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    medir(state, {}, [&] { return bool(gerarNFCe(a.venda, *a.certificado, *a.validador, a.consultas)); });
}
BENCHMARK(BM_NFCe_MontarAssinarValidar20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_NFCe_Montagem20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    medir(state, {}, [&] { return bool(montarNFCe(a.venda, a.consultas)); });
}
BENCHMARK(BM_NFCe_Montagem20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_NFCe_Leitura20Itens(benchmark::State& state)
{
    // Built once outside the loop, so only parsing is timed.
    const QByteArray texto = montado();
    medir(state, {}, [&] { return bool(valdoria::fiscal::nfce::xml::ler(texto)); });
}
BENCHMARK(BM_NFCe_Leitura20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

// Inclusive C14N of the parsed document, as the signature's reference takes it.
void BM_NFCe_Canonizacao20Itens(benchmark::State& state)
{
    const auto doc = valdoria::fiscal::nfce::xml::ler(montado());
    medir(state, {}, [&] {
        xmlChar* saida = nullptr;
        // Inclusive C14N 1.0 over the whole document, with no node set, no inclusive-namespace
        // list and comments dropped. It returns the byte count, or a negative number on failure,
        // and each run's buffer is freed before the next.
        const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &saida);
        xmlFree(saida);
        return n > 0;
    });
}
BENCHMARK(BM_NFCe_Canonizacao20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_NFCe_Digest20Itens(benchmark::State& state)
{
    // The canonical bytes are produced once here, so only the SHA-1 digest is timed.
    const auto doc = valdoria::fiscal::nfce::xml::ler(montado());
    xmlChar* saida = nullptr;
    const int n = xmlC14NDocDumpMemory(doc.get(), nullptr, XML_C14N_1_0, nullptr, 0, &saida);
    const QByteArray canonico(reinterpret_cast<const char*>(saida), n);
    xmlFree(saida);
    medir(state, {}, [&] { return !QCryptographicHash::hash(canonico, QCryptographicHash::Sha1).isEmpty(); });
}
BENCHMARK(BM_NFCe_Digest20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

// The enveloped signature on a parsed document (reference C14N and digest, SignedInfo, RSA).
void BM_NFCe_Assinatura20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    const QByteArray texto = montado();
    valdoria::fiscal::nfce::xml::Documento doc;
    // Each run gets a new parse, outside the timing, so every signing starts from a document that
    // no earlier run has touched.
    medir(state, [&] { doc = valdoria::fiscal::nfce::xml::ler(texto); },
          [&] { return bool(assinarDocumento(doc.get(), *a.certificado)); });
}
BENCHMARK(BM_NFCe_Assinatura20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_NFCe_Esquema20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    // The signed XML is generated once; validar returning an empty result counts as passing the
    // schema.
    const auto g = gerarNFCe(a.venda, *a.certificado, *a.validador, a.consultas);
    const QByteArray xml = g ? g->xml : QByteArray();
    medir(state, {}, [&] { return a.validador->validar(xml).isEmpty(); });
}
BENCHMARK(BM_NFCe_Esquema20Itens)->Iterations(300)->Unit(benchmark::kMillisecond);

// The command-line tool starts a process, reads the PKCS#12 and signs the same template.
void BM_NFCe_AssinaturaXmlsec1Cli20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    if (!a.certificado) {
        state.SkipWithError("certificado de teste indisponível");
        return;
    }
    // The signed output serves as a template for the tool, with the values it must fill in emptied
    // below.
    auto assinado = assinarNFe(montado(), *a.certificado);
    QString modelo = QString::fromUtf8(assinado->xml);
    // Each value is cleared but its tags are kept: <DigestValue>abc</DigestValue> becomes
    // <DigestValue></DigestValue>.
    for (const char* elemento : {"DigestValue", "SignatureValue", "X509Certificate"})
        modelo.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(elemento))),
                       QStringLiteral("<%1></%1>").arg(QLatin1String(elemento)));
    const QString entrada = a.pasta.filePath(QStringLiteral("modelo.xml"));
    const QString saida = a.pasta.filePath(QStringLiteral("assinado-cli.xml"));
    QFile f(entrada);
    f.open(QIODevice::WriteOnly);
    f.write(modelo.toUtf8());
    f.close();
    // --id-attr:Id infNFe makes xmlsec1 treat the Id attribute of infNFe as the ID that the
    // signature reference points to.
    const QStringList args{QStringLiteral("--sign"), QStringLiteral("--pkcs12"), a.pfx,
                           QStringLiteral("--pwd"), a.senha, QStringLiteral("--id-attr:Id"),
                           QStringLiteral("infNFe"), QStringLiteral("--output"), saida, entrada};
    // Timed by the library's own loop rather than medir, so process start and PKCS#12 reading are
    // included in each run.
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("xmlsec1"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            state.SkipWithError("xmlsec1 --sign falhou");
            return;
        }
    }
}
// No iteration count is set, so the library chooses it; five repetitions are reported as
// aggregates only.
BENCHMARK(BM_NFCe_AssinaturaXmlsec1Cli20Itens)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

// The library's own main, with no Qt application, since no code in this file needs one.
BENCHMARK_MAIN();
