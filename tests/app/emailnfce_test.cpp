// EnviarEmailNFCe against the local relay and SMTP server: only the authorised nfeProc of the
// coupon's key is sent, each address that received it is appended to EMAILENVIADONFE, and every
// failure gives the operator's text and records nothing.
#include "support/qstring_gtest.h"
#include "app/emailnfce.h"
#include "auth/tfrmmsg_operador.h"
#include "data/database.h"
#include "mail/emailsend.h"
#include "mail/pares.h"
#include "mail/tfrmemailview.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QDir>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace valdoria::app {
namespace {

using testing::gravarArquivoTeste;
using testing::lerArquivo;

// The coupon's access key. The NFC-e file is named after it, and nfeProc builds an XML that
// carries it.
const QString Chave = QStringLiteral("43240611222333000181650010000000011000000017");

// Builds a minimal authorised nfeProc with cStat 100. The key appears in the infNFe Id (after
// "NFe"), in the qrCode link and in protNFe's chNFe. Sent attachments are compared byte for byte
// with this output.
QByteArray nfeProc(const QString& chave)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
            "<NFe><infNFe Id=\"NFe" + chave + "\" versao=\"4.00\"/><infNFeSupl><qrCode><![CDATA[https://qr.exemplo/?p=" + chave
            + "|2|2|1|ABC]]></qrCode></infNFeSupl></NFe><protNFe versao=\"4.00\"><infProt><chNFe>" + chave
            + "</chNFe><cStat>100</cStat></infProt></protNFe></nfeProc>").toUtf8();
}

class EnvioEmailNFCeTest : public ::testing::Test {
protected:
    // Sets up a fresh local database, a templates folder and a relay helper process that writes
    // each message it receives under saida(). It then builds a sender that talks to that relay
    // with its CA and a 10000 timeout, and an NFC-e row whose NFE_XML holds the XML file's path.
    void SetUp() override
    {
        ASSERT_EQ(local.open({testing::freshDatabase(testing::Template::LocalDemo, pasta), QStringLiteral("SYSDBA"), {}}), "");
        modelos = pasta.path() + QStringLiteral("/Email/Templates/");
        QDir().mkpath(modelos);
        QDir().mkpath(pasta.path() + QStringLiteral("/relay"));
        // The relay is started with the output folder and the templates folder as its arguments.
        // Both folders are created first.
        relay = std::make_unique<testing::ParEmail>(QStringLiteral("valdoria-relay-py"), pasta.path() + QStringLiteral("/relay"),
                                                    QStringList{QStringLiteral("--saida"), saida(), QStringLiteral("--gravar-modelos"), modelos});
        envioRelay = std::make_unique<mail::TEmailSend>(mail::PastaModelos(modelos), janela, OpcoesHttp{relay->ca(), 10000});
        // The tested object gets the local database, the prompts, the relay sender and the
        // operator message window. Its last collaborator is left default.
        envio = std::make_unique<EnvioEmailNFCe>(EnvioEmailNFCe::Colaboradores{local, prompts, *envioRelay, msg, {}});
        arquivo = pasta.path() + QStringLiteral("/nfce/") + Chave + QStringLiteral("-nfe.xml");
        QDir().mkpath(pasta.path() + QStringLiteral("/nfce"));
        gravarArquivoTeste(arquivo, nfeProc(Chave));
        QSqlQuery q(local.handle());
        // FORMA_EMISSAO 'N' marks this row as the normal-emission NFC-e of coupon CUPOM1. The
        // OUTRO case shows that a coupon without such a row shows no message at all.
        ASSERT_TRUE(q.exec(QStringLiteral("insert into NFCE (CODIGO, CODIGO_CUPOM, FORMA_EMISSAO, NFE_XML) values "
                                          "('000000001', 'CUPOM1', 'N', '%1')").arg(arquivo)));
        // Only subject, message and sender user are set here. Host, port, CA and password are
        // filled only by the SMTP test.
        painel.Assunto = QStringLiteral("Sua NFC-e");
        painel.Mensagem = QStringLiteral("Obrigado pela preferência");
        painel.User = QStringLiteral("loja@exemplo.com.br");
    }
    QString saida() const { return pasta.path() + QStringLiteral("/saida"); }
    // Returns "?" when the row is missing. An empty result therefore means the row exists but no
    // address was recorded.
    QString enviados()
    {
        QSqlQuery q(local.handle());
        q.exec(QStringLiteral("select EMAILENVIADONFE from NFCE where CODIGO = '000000001'"));
        return q.next() ? q.value(0).toString() : QStringLiteral("?");
    }

    testing::TestFolder pasta;
    data::Database local{QStringLiteral("local_email")};
    ScriptedPrompts prompts;
    mail::TFrmEmailView janela;
    auth::TfrmMsg_Operador msg;
    QString modelos, arquivo;
    std::unique_ptr<testing::ParEmail> relay;
    std::unique_ptr<mail::TEmailSend> envioRelay;
    std::unique_ptr<EnvioEmailNFCe> envio;
    ConfiguracaoEmail painel;
};

TEST_F(EnvioEmailNFCeTest, PeloRelayCadaEnderecoFicaRegistrado)
{
    ASSERT_TRUE(envio->enviar(QStringLiteral("a@exemplo.com.br"), QStringLiteral("CUPOM1"), painel, QStringLiteral("Loja")));
    EXPECT_EQ(prompts.shown().back().caption, QStringLiteral("[SUCESSO]"));
    EXPECT_EQ(prompts.lastText(), QStringLiteral("Email enviado com sucesso!"));
    // The relay stores the first message under saida/1. Its attachment must equal the file written
    // in SetUp.
    EXPECT_EQ(lerArquivo(saida() + QStringLiteral("/1/anexos/") + Chave + QStringLiteral("-nfe.xml")), nfeProc(Chave));
    const QByteArray html = lerArquivo(saida() + QStringLiteral("/1/mensagem.html"));
    // The panel message becomes a paragraph followed by an empty paragraph. The escaped bytes are
    // the UTF-8 form of "preferência".
    EXPECT_TRUE(html.contains("<p>Obrigado pela prefer\xc3\xaancia</p><p></p>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<p>Link para consulta: https://qr.exemplo/?p=" + Chave.toUtf8() + "|2|2|1|ABC</p>"));
    EXPECT_TRUE(html.contains("<p>Chave de acesso: " + Chave.toUtf8() + "</p>"));
    EXPECT_EQ(enviados(), QStringLiteral("a@exemplo.com.br"));

    ASSERT_TRUE(envio->enviar(QStringLiteral("b@exemplo.com.br"), QStringLiteral("CUPOM1"), painel, QStringLiteral("Loja")));
    // A second address is appended after a semicolon; it does not replace the first.
    EXPECT_EQ(enviados(), QStringLiteral("a@exemplo.com.br;b@exemplo.com.br"));
    // A send through the relay leaves the operator message window hidden.
    EXPECT_FALSE(msg.isVisible());
}

TEST_F(EnvioEmailNFCeTest, SoONfeProcDaChaveVai)
{
    struct Caso {
        const char* nome;
        QByteArray conteudo;
    };
    // Three ways of failing: an NFe with no protocol, an nfeProc for another key, and no file at
    // all. An empty content means the file is removed.
    const Caso casos[] = {
        {"NFe sem protocolo", QByteArray("<NFe><infNFe Id=\"NFe") + Chave.toUtf8() + "\"/></NFe>"},
        {"nfeProc de outra chave", nfeProc(QStringLiteral("43240611222333000181650010000000021000000025"))},
        {"arquivo ausente", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.conteudo.isEmpty())
            QFile::remove(arquivo);
        else
            gravarArquivoTeste(arquivo, c.conteudo);
        // The prompts are cleared each round, so lastText and the caption belong to this case
        // only.
        prompts.clear();
        EXPECT_FALSE(envio->enviar(QStringLiteral("a@exemplo.com.br"), QStringLiteral("CUPOM1"), painel, QStringLiteral("Loja")));
        EXPECT_EQ(prompts.lastText(), QStringLiteral("Arquivo XML não encontrado! Não será possível enviar e-mail."));
        EXPECT_EQ(prompts.shown().back().caption, QStringLiteral("Erro"));
    }
    // No message reached the relay, since no 1.json was written, and no address was recorded.
    EXPECT_FALSE(QFile::exists(saida() + QStringLiteral("/1.json")));
    EXPECT_EQ(enviados(), QString());
    // A coupon without a normal-emission NFC-e: nothing at all.
    prompts.clear();
    EXPECT_FALSE(envio->enviar(QStringLiteral("a@exemplo.com.br"), QStringLiteral("OUTRO"), painel, QStringLiteral("Loja")));
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(EnvioEmailNFCeTest, FalhaNoSmtpDaOsDoisAvisosENaoRegistra)
{
    // The SMTP helper gets the right password through its environment. The panel first sends a
    // wrong one.
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("VALDORIA_SMTP_SENHA"), QStringLiteral("certa"));
    QDir().mkpath(pasta.path() + QStringLiteral("/smtp"));
    testing::ParEmail smtp(QStringLiteral("valdoria-smtp-py"), pasta.path() + QStringLiteral("/smtp"),
                           {QStringLiteral("--modo"), QStringLiteral("starttls"), QStringLiteral("--usuario"), painel.User,
                            QStringLiteral("--saida"), pasta.path() + QStringLiteral("/smtp/saida"), QStringLiteral("--log"),
                            pasta.path() + QStringLiteral("/smtp/smtp.log")},
                           ambiente);
    painel.Host = QStringLiteral("127.0.0.1");
    painel.Port = QString::number(smtp.porta());
    painel.CABundle = smtp.ca();
    painel.Pass = QStringLiteral("errada");
    // A wrong password gives exactly two texts: the connection/authentication error with its
    // detail, then the warning about the client's address. Nothing is recorded.
    EXPECT_FALSE(envio->enviar(QStringLiteral("a@exemplo.com.br"), QStringLiteral("CUPOM1"), painel, QStringLiteral("Loja")));
    const QStringList textos = prompts.texts();
    ASSERT_EQ(textos.size(), 2);
    EXPECT_TRUE(textos.at(0).startsWith(QStringLiteral("Erro na conexão e/ou autenticação: "))) << textos.at(0).toStdString();
    EXPECT_EQ(textos.at(1), QStringLiteral("Houve falha no envio deste email... Favor verificar o endereço do cliente!"));
    EXPECT_EQ(enviados(), QString());

    painel.Pass = QStringLiteral("certa");
    prompts.clear();
    // With the right password, the SMTP path shows no text at all. The relay path, by contrast,
    // shows "[SUCESSO]".
    ASSERT_TRUE(envio->enviar(QStringLiteral("a@exemplo.com.br"), QStringLiteral("CUPOM1"), painel, QStringLiteral("Loja")));
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_EQ(enviados(), QStringLiteral("a@exemplo.com.br"));
}

} // namespace
} // namespace valdoria::app
