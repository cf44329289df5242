// The relay sender against the local relay: the request it stores is the one the relay must
// get, byte for byte, and every way the relay can fail gives "not sent" to the caller.
#include "support/qstring_gtest.h"
#include "mail/base64.h"
#include "mail/emailsend.h"
#include "mail/mensagem.h"
#include "mail/tfrmemailview.h"
#include "mail/pares.h"

#include <QDir>
#include <QProgressBar>
#include <QFile>
#include <gtest/gtest.h>

namespace valdoria::mail {
namespace {

using testing::gravarArquivoTeste;
using testing::lerArquivo;

// One message body and the HTML paragraphs paragrafosHtml must make from it.
struct CasoParagrafo {
    const char* nome;
    QString corpo;
    QString html;
};

TEST(Paragrafos, LinhasViramParagrafos)
{
    // CR, alone or before LF, ends a paragraph, while a bare LF stays inside one. Two CRs in a row
    // give an empty paragraph, and blanks after the last break are dropped. A body of only blanks
    // comes back unchanged, with no <p>.
    const CasoParagrafo casos[] = {
        {"crlf", QStringLiteral("a\r\nb"), QStringLiteral("<p>a</p><p>b</p>")},
        {"sem quebra", QStringLiteral("texto inteiro"), QStringLiteral("<p>texto inteiro</p>")},
        {"cr sozinho e linha vazia", QStringLiteral("a\r\rb\r"), QStringLiteral("<p>a</p><p></p><p>b</p>")},
        {"resto em branco", QStringLiteral("a\r\n   "), QStringLiteral("<p>a</p>")},
        {"lf não quebra", QStringLiteral("a\nb"), QStringLiteral("<p>a\nb</p>")},
        {"só brancos fica como está", QStringLiteral("   "), QStringLiteral("   ")},
    };
    for (const auto& c : casos)
        EXPECT_EQ(paragrafosHtml(c.corpo), c.html) << c.nome;
}

TEST(Requisicao, MembrosEmOrdemComEspacosSoOndeOsClientesPoem)
{
    TEmailTemplate t;
    t.to = QStringLiteral("cliente@exemplo.com.br");
    t.subject = QStringLiteral("NFC-e \"1\" \\ Ação\r\n");
    t.html = "<p>x</p>";
    // Members come in a fixed order with no spaces between them. The subject's quote, backslash
    // and CR LF are escaped, accented letters stay raw UTF-8, and the body goes as base64:
    // "<p>x</p>" gives "PHA+eDwvcD4=".
    EXPECT_EQ(t.json(), QByteArray("{\"content-type\":\"text/html\",\"from\":\"\",\"from_sistema_idpk\":\"1\","
                                   "\"to\":\"cliente@exemplo.com.br\",\"cc\":\"\",\"bcc\":\"\","
                                   "\"subject\":\"NFC-e \\\"1\\\" \\\\ A") + QStringLiteral("çã").toUtf8()
                             + "o\\r\\n\",\"message_base64\":\"PHA+eDwvcD4=\"}");
    // With attachments, an extra member follows written with ", " and ": " spacing, unlike the
    // compact members before it.
    t.anexos = {{QStringLiteral("a.xml"), "QQ=="}, {QStringLiteral("b.xml"), "Qg=="}};
    EXPECT_TRUE(t.json().endsWith("\"message_base64\":\"PHA+eDwvcD4=\", \"attachments\": [{\"file_name\":\"a.xml\", "
                                  "\"file_base64\":\"QQ==\"}, {\"file_name\":\"b.xml\", \"file_base64\":\"Qg==\"}]}"));
}

class RelayTest : public ::testing::Test {
protected:
    // Each test gets a relay in its own folder and a Config.txt pointing at its https port on
    // 127.0.0.1. It also gets a default.html whose placeholders are separated by "|", so each
    // substitution can be seen in the stored message.
    void SetUp() override
    {
        modelos = pasta.path() + QStringLiteral("/Email/Templates/");
        QDir().mkpath(modelos);
        QDir().mkpath(pasta.path() + QStringLiteral("/relay"));
        // The relay is started with --saida, where the requests it receives end up, and
        // --controle, whose content the failure test sets before each send.
        relay = std::make_unique<testing::ParEmail>(
            QStringLiteral("valdoria-relay-py"), pasta.path() + QStringLiteral("/relay"),
            QStringList{QStringLiteral("--saida"), saida(), QStringLiteral("--controle"), controle()});
        ca = relay->ca();
        gravarArquivoTeste(modelos + QStringLiteral("Config.txt"),
                           QStringLiteral("https://127.0.0.1:%1/datasnap/rest/TMethods/\r\n").arg(relay->porta()).toUtf8());
        gravarArquivoTeste(modelos + QStringLiteral("default.html"),
                           "<html>{email_mensagem}|{email_resposta_conta}|{email_respota_assunto}|{email_respota_mensagem}</html>");
    }
    QString saida() const { return pasta.path() + QStringLiteral("/saida"); }
    QString controle() const { return pasta.path() + QStringLiteral("/controle.txt"); }
    TEmailSend sender(int timeoutMs = 10000)
    {
        // Builds a new sender per call that trusts the relay's CA. timeoutMs lets a case set a
        // shorter wait.
        return TEmailSend(PastaModelos(modelos), janela, OpcoesHttp{ca, timeoutMs});
    }

    testing::TestFolder pasta;
    QString modelos;
    QString ca;
    std::unique_ptr<testing::ParEmail> relay;
    TFrmEmailView janela;
};

TEST_F(RelayTest, ACaixaDeSaidaGuardaOPedidoExatoEOAnexoIgualAoArquivo)
{
    // Bytes that are not text, and a name with an accent.
    QByteArray xml = "<?xml version=\"1.0\"?><nfeProc>\xc3\xa7\x00\x01\xff</nfeProc>";
    // A NUL byte and CR LF are appended explicitly at the end of the attachment content.
    xml.append('\0').append("\r\n");
    const QString arquivo = pasta.file(QStringLiteral("Nota Ç-nfe.xml"));
    gravarArquivoTeste(arquivo, xml);
    const auto m = TEmailDefault::criar(QStringLiteral("cliente@exemplo.com.br"), QStringLiteral("loja@exemplo.com.br"),
                                        QStringLiteral("Sua \"NFC-e\" \\ nº 1"), QStringLiteral("Olá\r\nObrigado"),
                                        {TEmailAnexo(arquivo)});
    TEmailSend s = sender();
    std::optional<ResultadoEnvio> concluido;
    // aoConcluir receives a result; the test checks that it also reports success.
    s.aoConcluir = [&](const ResultadoEnvio& r) { concluido = r; };

    const ResultadoEnvio r = s.enviar(m);
    ASSERT_TRUE(r.enviado) << r.detalhe.toStdString() << r.erro.toStdString();
    ASSERT_TRUE(concluido && concluido->enviado);
    // After a successful send the progress window is hidden and its bar stands at 100.
    EXPECT_FALSE(janela.isVisible());
    EXPECT_EQ(janela.barra()->value(), 100);

    // The body's CR LF became two paragraphs in the first slot, and the sender's address fills the
    // second. The subject with " - RESPOSTA" fills the third, and the last slot stays empty.
    const QByteArray html = "<html><p>Olá</p><p>Obrigado</p>|loja@exemplo.com.br|Sua \"NFC-e\" \\ nº 1 - RESPOSTA|</html>";
    const QByteArray esperado =
        "{\"content-type\":\"text/html\",\"from\":\"\",\"from_sistema_idpk\":\"1\",\"to\":\"cliente@exemplo.com.br\","
        "\"cc\":\"\",\"bcc\":\"\",\"subject\":\"Sua \\\"NFC-e\\\" \\\\ n\xc2\xba 1\",\"message_base64\":\""
        + html.toBase64() + "\", \"attachments\": [{\"file_name\":\"Nota \xc3\x87-nfe.xml\", \"file_base64\":\""
        + xml.toBase64() + "\"}]}";
    // The relay stores the first request as 1.json, the attachment under 1/anexos with its
    // accented name, and the message as 1/mensagem.html.
    EXPECT_EQ(lerArquivo(saida() + QStringLiteral("/1.json")), esperado);
    EXPECT_EQ(lerArquivo(saida() + QStringLiteral("/1/anexos/Nota Ç-nfe.xml")), xml);
    EXPECT_EQ(lerArquivo(saida() + QStringLiteral("/1/mensagem.html")), html);
}

TEST_F(RelayTest, SemAnexoNaoHaMembroAttachments)
{
    ASSERT_TRUE(sender().enviar(TEmailDefault::criar(QStringLiteral("a@b.com"), {}, QStringLiteral("s"), QStringLiteral("x"))).enviado);
    // Without attachments the request has no attachments member at all, not an empty list.
    EXPECT_FALSE(lerArquivo(saida() + QStringLiteral("/1.json")).contains("attachments"));
}

TEST_F(RelayTest, FalhasDoRelayNaoContamComoEnviado)
{
    struct Caso {
        const char* falha;
        int timeoutMs;
    };
    // Each control text puts the relay in one failure mode. "lento:3000" is paired with a 1000 ms
    // timeout, below the 3000 in its text.
    const Caso casos[] = {{"naoenviado", 10000}, {"http:500", 10000}, {"lento:3000", 1000}, {"perder", 10000}};
    const auto m = TEmailDefault::criar(QStringLiteral("a@b.com"), {}, QStringLiteral("s"), QStringLiteral("x"));
    for (const Caso& c : casos) {
        gravarArquivoTeste(controle(), c.falha);
        const ResultadoEnvio r = sender(c.timeoutMs).enviar(m);
        EXPECT_FALSE(r.enviado) << c.falha;
        // For these failures erro stays empty and detalhe carries the explanation; erro is set,
        // for instance, when the template is missing.
        EXPECT_TRUE(r.erro.isEmpty()) << c.falha << ": " << r.erro.toStdString();
        EXPECT_FALSE(r.detalhe.isEmpty()) << c.falha;
        EXPECT_FALSE(janela.isVisible()) << c.falha;
    }
    // Nothing answers on the relay's address any more.
    relay.reset();
    EXPECT_FALSE(sender().enviar(m).enviado);
}

TEST_F(RelayTest, SemModeloOEnvioFalhaComOCaminho)
{
    QFile::remove(modelos + QStringLiteral("default.html"));
    const ResultadoEnvio r = sender().enviar(TEmailDefault::criar(QStringLiteral("a@b.com"), {}, {}, QStringLiteral("x")));
    EXPECT_FALSE(r.enviado);
    // The error text ends with the full path of the missing template, and no request file is
    // written.
    EXPECT_EQ(r.erro, QStringLiteral("Modelo de e-mail DEFAULT não encontrado.\r\nCaminho: ") + modelos + QStringLiteral("default.html"));
    EXPECT_FALSE(QFile::exists(saida() + QStringLiteral("/1.json")));
}

TEST(PastaModelosTest, CriaOQueFaltaSemTrocarOQueExiste)
{
    testing::TestFolder pasta;
    const QString modelos = pasta.path() + QStringLiteral("/Email/Templates/");
    PastaModelos p(modelos);
    // preparar returns an empty string on success. It creates the missing folder with the default
    // relay address and sender file. A Config.txt written later is read on the next call, and
    // default.html is never created.
    ASSERT_EQ(p.preparar(), QString());
    EXPECT_EQ(p.enderecoRelay(), QString::fromLatin1(PastaModelos::EnderecoPadrao));
    EXPECT_EQ(lerArquivo(modelos + QStringLiteral("Email_From.txt")), PastaModelos::RemetentePadrao);
    gravarArquivoTeste(modelos + QStringLiteral("Config.txt"), "https://relay.local/x/\r\n");
    ASSERT_EQ(p.preparar(), QString());
    EXPECT_EQ(p.enderecoRelay(), QStringLiteral("https://relay.local/x/"));
    EXPECT_FALSE(QFile::exists(modelos + QStringLiteral("default.html")));
}

TEST(Base64, ArquivoAusenteEhFalhaNaoTextoVazio)
{
    EXPECT_EQ(textoParaBase64("Valdoria"), QByteArray("VmFsZG9yaWE="));
    // A missing file tests false here, so it can be told apart from an empty result.
    EXPECT_FALSE(arquivoParaBase64(QStringLiteral("/nao/existe.xml")));
    EXPECT_EQ(arquivoParaTexto(QStringLiteral("/nao/existe.xml")), QString());
}

} // namespace
} // namespace valdoria::mail
