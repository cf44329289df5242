// Every fiscal file the checkout writes, on a disk that is full: the writer must say which file it
// could not write, the file that was there must stay byte for byte, and no temporary file may be
// left behind. The disk is a small tmpfs of the test's own (see support/discopequeno.h).
#include "apoio.h"

#include "fiscal/ead.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/gravacao.h"
#include "support/discopequeno.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace valdoria::fiscal::nfce {
namespace {

using namespace valdoria::testing;

// A 1024-bit signing key made once per test program, outside the small disk.
QString chaveEad()
{
    static QTemporaryDir dir;
    const QString chave = dir.filePath(QStringLiteral("chave.pem"));
    if (!QFile::exists(chave)) {
        EXPECT_EQ(teste::executar(QStringLiteral("openssl"),
                                  {QStringLiteral("genrsa"), QStringLiteral("-traditional"),
                                   QStringLiteral("-out"), chave, QStringLiteral("1024")}).codigo, 0);
    }
    return chave;
}

QString admin() { return qEnvironmentVariable("VALDORIA_ADMIN"); }

// Runs the admin tool; its error text when it fails, empty when it says it succeeded.
QString comandoAdmin(const QStringList& argumentos, const QProcessEnvironment& ambiente = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(ambiente);
    p.start(admin(), argumentos);
    if (!p.waitForFinished(60000))
        return QStringLiteral("o comando não terminou");
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    const QString erros = QString::fromUtf8(p.readAllStandardError());
    return erros.isEmpty() ? QStringLiteral("código %1 sem mensagem").arg(p.exitCode()) : erros;
}

struct Gravador {
    const char* nome;
    const char* arquivo;   // the file already on the disk
    const char* nomeado;   // the file the error must name
    std::function<void()> preparar;   // before the disk is filled
    std::function<QString(const QString& pasta)> gravar;
};

void PrintTo(const Gravador& g, std::ostream* os) { *os << g.nome; }

QString em(const QString& pasta, const char* nome) { return QDir(pasta).filePath(QLatin1String(nome)); }

const QByteArray XmlNovo = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc>" + QByteArray(8000, 'x') + "</nfeProc>";

const Gravador Gravadores[] = {
    {"salvarXml", "43250312345678000195650010000012341000012345-nfe.xml",
     "43250312345678000195650010000012341000012345-nfe.xml", {},
     [](const QString& pasta) {
         return salvarXml(em(pasta, "43250312345678000195650010000012341000012345-nfe.xml"), XmlNovo);
     }},
    {"assinarArquivoEAD", "movimento.txt", "movimento.txt", [] { chaveEad(); },
     [](const QString& pasta) { return assinarArquivoEAD(em(pasta, "movimento.txt"), chaveEad()); }},
    {"admin_ead_sign", "movimento.txt", "movimento.txt", [] { chaveEad(); },
     [](const QString& pasta) {
         return comandoAdmin({QStringLiteral("ead-sign"), em(pasta, "movimento.txt"), chaveEad()});
     }},
    {"admin_nfce_build", "venda.xml", "venda.xml", [] { ASSERT_FALSE(teste::certificados().pasta.isEmpty()); },
     [](const QString& pasta) {
         QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
         ambiente.insert(QStringLiteral("VALDORIA_CERT_SENHA"), teste::certificados().senha);
         return comandoAdmin({QStringLiteral("nfce-build"),
                              QStringLiteral(VALDORIA_FONTE "/tests/fixtures/nfce/venda.json"),
                              teste::certificados().pfx, em(pasta, "venda.xml")},
                             ambiente);
     }},
    // The printer is a PDF file: the next receipt goes to recibo-2.pdf, the earlier one stays.
    {"recibo_pdf", "recibo.pdf", "recibo-2.pdf", {},
     [](const QString& pasta) {
         ConfiguracaoImpressora configuracao;
         configuracao.impressora = em(pasta, "recibo.pdf");
         ImpressoraRecibo impressora(configuracao);
         MemoCupom memo;
         for (int i = 0; i < 40; ++i)
             memo.adicionar(QStringLiteral("ITEM %1 CAFE TORRADO 500G  1 UN x 18,90").arg(i));
         const QString erro = impressora.Imprime_Memo(memo);
         EXPECT_TRUE(impressora.arquivosPdf().isEmpty());
         return erro;
     }},
};

class DiscoCheio : public ::testing::TestWithParam<Gravador> {};

TEST_P(DiscoCheio, InformaOArquivoEPreservaOOriginal)
{
    const Gravador& g = GetParam();
    if (g.nome == std::string_view("admin_ead_sign") || g.nome == std::string_view("admin_nfce_build"))
        if (admin().isEmpty())
            GTEST_SKIP() << "VALDORIA_ADMIN não definido (rode pelo ctest)";
    const QString pasta = pastaDiscoPequeno();
    if (pasta.isEmpty())
        return repetirEmDiscoPequeno();

    if (g.preparar)
        g.preparar();
    // About the size of a day's movement file, with the line ends the signature rewrites.
    QByteArray original;
    for (int i = 0; original.size() < 5700; ++i)
        original += "E14" + QByteArray::number(i).rightJustified(6, '0') + " MOVIMENTO DO DIA 0000000018,90\n";
    {
        QFile f(em(pasta, g.arquivo));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(original), original.size());
    }
    encherDisco(pasta);

    const QString erro = g.gravar(pasta);
    EXPECT_TRUE(erro.contains(QStringLiteral("Não foi possível gravar ") + em(pasta, g.nomeado) + QStringLiteral(": ")))
        << erro.toStdString();
    EXPECT_TRUE(lerArquivo(em(pasta, g.arquivo)) == original) << g.arquivo << " mudou";
    QStringList esperado{QLatin1String(g.arquivo), QStringLiteral("enchimento")};
    esperado.sort();
    EXPECT_EQ(conteudoPasta(pasta), esperado);
}

INSTANTIATE_TEST_SUITE_P(Fiscais, DiscoCheio, ::testing::ValuesIn(Gravadores),
                         [](const ::testing::TestParamInfo<Gravador>& info) { return std::string(info.param.nome); });

} // namespace
} // namespace valdoria::fiscal::nfce
