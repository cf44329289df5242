// One 20-item NFC-e built, signed and checked against the schema, and, for comparison in the same
// run, the same document signed by the xmlsec1 command-line tool.
#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/emissor.h"
#include "fiscal/nfce/validador.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace valdoria::fiscal::nfce;
using valdoria::Decimal;

namespace {

struct Ambiente_ {
    QTemporaryDir pasta;
    QString pfx;
    QString senha = QStringLiteral("senha-do-benchmark");
    std::optional<CertificadoA1> certificado;
    std::unique_ptr<ValidadorEsquema> validador;
    Venda venda;
};

Ambiente_& ambiente()
{
    static Ambiente_* a = [] {
        auto* e = new Ambiente_;
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VALDORIA_CERT_SENHA"), e->senha);
        script.setProcessEnvironment(env);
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
        return e;
    }();
    return *a;
}

void BM_NFCe_MontarAssinarValidar20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    if (!a.certificado) {
        state.SkipWithError("certificado de teste indisponível");
        return;
    }
    for (auto _ : state) {
        auto r = gerarNFCe(a.venda, *a.certificado, *a.validador);
        if (!r) {
            state.SkipWithError(r.erro.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(r->xml.data());
    }
}
BENCHMARK(BM_NFCe_MontarAssinarValidar20Itens)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_NFCe_SomenteAssinatura20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    if (!a.certificado) {
        state.SkipWithError("certificado de teste indisponível");
        return;
    }
    const auto doc = montarNFCe(a.venda);
    for (auto _ : state) {
        auto r = assinarNFe(doc->xml, *a.certificado);
        benchmark::DoNotOptimize(r.valor);
    }
}
BENCHMARK(BM_NFCe_SomenteAssinatura20Itens)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The command-line tool starts a process, reads the PKCS#12 and signs the same template.
void BM_NFCe_AssinaturaXmlsec1Cli20Itens(benchmark::State& state)
{
    Ambiente_& a = ambiente();
    if (!a.certificado) {
        state.SkipWithError("certificado de teste indisponível");
        return;
    }
    auto assinado = assinarNFe(montarNFCe(a.venda)->xml, *a.certificado);
    QString modelo = QString::fromUtf8(assinado->xml);
    for (const char* elemento : {"DigestValue", "SignatureValue", "X509Certificate"})
        modelo.replace(QRegularExpression(QStringLiteral("<%1>[^<]*</%1>").arg(QLatin1String(elemento))),
                       QStringLiteral("<%1></%1>").arg(QLatin1String(elemento)));
    const QString entrada = a.pasta.filePath(QStringLiteral("modelo.xml"));
    const QString saida = a.pasta.filePath(QStringLiteral("assinado-cli.xml"));
    QFile f(entrada);
    f.open(QIODevice::WriteOnly);
    f.write(modelo.toUtf8());
    f.close();
    const QStringList args{QStringLiteral("--sign"), QStringLiteral("--pkcs12"), a.pfx,
                           QStringLiteral("--pwd"), a.senha, QStringLiteral("--id-attr:Id"),
                           QStringLiteral("infNFe"), QStringLiteral("--output"), saida, entrada};
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("xmlsec1"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            state.SkipWithError("xmlsec1 --sign falhou");
            return;
        }
    }
}
BENCHMARK(BM_NFCe_AssinaturaXmlsec1Cli20Itens)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
