// Direct SMTP against a real SMTP server (aiosmtpd) in each of its modes, with the [Email] SSL
// setting on and off: whenever SSL is on the server sees TLS before the login, the login never
// goes in the clear, and each failure gives the operator's text.
#include "support/qstring_gtest.h"
#include "mail/pares.h"
#include "mail/smtp.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

namespace valdoria::mail {
namespace {

using testing::lerArquivo;

// Login used on every server that requires one. The servers get the password through
// VALDORIA_SMTP_SENHA, not on the command line.
const QString Usuario = QStringLiteral("loja@exemplo.com.br");
const QString Senha = QStringLiteral("s3nh@-smtp");

class Servidores : public ::testing::Test {
protected:
    // Five servers start once for the whole suite, each in its own subfolder: "plano" without
    // login, "starttls" and "implicito" with it, "recusa" refusing one recipient, and "queda"
    // started with --derrubar. Each logs to smtp.log and writes received mail under saida.
    static void SetUpTestSuite()
    {
        // The folder is a raw static pointer so it lives across all tests; TearDownTestSuite
        // deletes it.
        pasta_ = new testing::TestFolder;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("VALDORIA_SMTP_SENHA"), Senha);
        const auto iniciar = [&](const QString& nome, QStringList args) {
            const QString dir = pasta_->path() + QLatin1Char('/') + nome;
            QDir().mkpath(dir);
            args << QStringLiteral("--saida") << dir + QStringLiteral("/saida") << QStringLiteral("--log")
                 << dir + QStringLiteral("/smtp.log");
            servidores_[nome] = std::make_unique<testing::ParEmail>(QStringLiteral("valdoria-smtp-py"), dir, args, ambiente);
        };
        const QStringList auth{QStringLiteral("--usuario"), Usuario};
        iniciar(QStringLiteral("plano"), {QStringLiteral("--modo"), QStringLiteral("plano")});
        iniciar(QStringLiteral("starttls"), QStringList{QStringLiteral("--modo"), QStringLiteral("starttls")} + auth);
        iniciar(QStringLiteral("implicito"), QStringList{QStringLiteral("--modo"), QStringLiteral("implicito")} + auth);
        iniciar(QStringLiteral("recusa"), QStringList{QStringLiteral("--modo"), QStringLiteral("starttls"),
                                                      QStringLiteral("--recusar"), QStringLiteral("recusado@exemplo.com.br")} + auth);
        iniciar(QStringLiteral("queda"), QStringList{QStringLiteral("--modo"), QStringLiteral("starttls"), QStringLiteral("--derrubar")} + auth);
    }
    static void TearDownTestSuite()
    {
        // The servers are cleared first, so their destructors stop the processes before the folder
        // holding their files is deleted.
        servidores_.clear();
        delete pasta_;
    }
    static QString dir(const QString& nome) { return pasta_->path() + QLatin1Char('/') + nome; }
    static QString log(const QString& nome) { return dir(nome) + QStringLiteral("/smtp.log"); }

    static inline testing::TestFolder* pasta_ = nullptr;
    static inline std::map<QString, std::unique_ptr<testing::ParEmail>> servidores_;
};

// One combination of server mode and client settings with its expected outcome; inicioErro is only
// checked when enviado is false.
struct Caso {
    const char* nome;
    const char* servidor;
    bool ssl;
    bool implicito;
    QString senha;
    QString destinatario;
    bool enviado;
    const char* inicioErro;     // the operator's text starts with it
};

// The log lines of each connection, in order, written after `desde` bytes.
std::map<QString, QStringList> conexoes(const QByteArray& log)
{
    // Groups lines by their first word, keeping the rest of each line in order. Lines with no
    // space, or starting with one, are skipped.
    std::map<QString, QStringList> c;
    for (const QByteArray& l : log.split('\n')) {
        const QString linha = QString::fromUtf8(l);
        const qsizetype espaco = linha.indexOf(QLatin1Char(' '));
        if (espaco > 0)
            c[linha.left(espaco)] << linha.mid(espaco + 1);
    }
    return c;
}

TEST_F(Servidores, ModoDoServidorVezesSSL)
{
    const QString cliente = QStringLiteral("cliente@exemplo.com.br");
    // SSL on against the plain server fails at connection instead of sending without TLS. SSL off
    // fails at sending against STARTTLS and at connection against implicit TLS.
    const Caso casos[] = {
        {"plano, SSL ligado: sem TLS não envia", "plano", true, false, Senha, cliente, false, "Erro na conexão e/ou autenticação: "},
        {"plano, SSL desligado: envia sem login", "plano", false, false, Senha, cliente, true, ""},
        {"STARTTLS, SSL ligado", "starttls", true, false, Senha, cliente, true, ""},
        {"STARTTLS exigido, SSL desligado", "starttls", false, false, Senha, cliente, false, "Falha ao enviar email!\r\rMensagem: "},
        {"TLS implícito, SSL ligado", "implicito", true, true, Senha, cliente, true, ""},
        {"TLS implícito, SSL desligado", "implicito", false, false, Senha, cliente, false, "Erro na conexão e/ou autenticação: "},
        {"senha errada", "starttls", true, false, QStringLiteral("errada"), cliente, false, "Erro na conexão e/ou autenticação: "},
        {"destinatário recusado", "recusa", true, false, Senha, QStringLiteral("recusado@exemplo.com.br"), false,
         "Falha ao enviar email!\r\rMensagem: "},
        {"conexão derrubada", "queda", true, false, Senha, cliente, false, "Falha ao enviar email!\r\rMensagem: "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString servidor = QString::fromLatin1(c.servidor);
        // Log size before this case; only bytes added afterwards are parsed, so earlier cases on
        // the same server do not count.
        const qsizetype antes = lerArquivo(log(servidor)).size();
        ContaSmtp conta;
        conta.host = QStringLiteral("127.0.0.1");
        conta.porta = servidores_[servidor]->porta();
        conta.usuario = Usuario;
        conta.senha = c.senha;
        conta.autenticar = true;
        conta.ssl = c.ssl;
        conta.tlsImplicito = c.implicito;
        conta.caBundle = servidores_[servidor]->ca();
        conta.timeoutMs = 3000;
        QStringList notas;
        TEmail email(conta, [&](const QString& n) { notas << n; });
        const ResultadoEnvio r = email.enviar({Usuario, QStringLiteral("Mercearia Boa Vista"), c.destinatario,
                                               QStringLiteral("Sua NFC-e"), QStringLiteral("Olá"), {}});
        EXPECT_EQ(r.enviado, c.enviado) << r.erro.toStdString();
        if (c.enviado)
            EXPECT_EQ(r.erro, QString());
        else
            EXPECT_TRUE(r.erro.startsWith(QString::fromUtf8(c.inicioErro))) << r.erro.toStdString();

        // For every AUTH event in a connection, SSL must be on, a TLS event must come earlier in
        // that same connection, and the AUTH line must end with tls=sim.
        for (const auto& [id, eventos] : conexoes(lerArquivo(log(servidor)).mid(antes))) {
            const qsizetype tls = eventos.indexOf(QStringLiteral("TLS"));
            for (qsizetype i = 0; i < eventos.size(); ++i) {
                if (!eventos.at(i).startsWith(QLatin1String("AUTH")))
                    continue;
                EXPECT_TRUE(c.ssl) << "login com SSL desligado";
                EXPECT_TRUE(tls >= 0 && tls < i) << "login antes do TLS: " << eventos.join(QLatin1Char(',')).toStdString();
                EXPECT_TRUE(eventos.at(i).endsWith(QLatin1String("tls=sim")));
            }
        }
        // SSL off is the operator's choice, noted without the password.
        EXPECT_EQ(notas.size(), c.ssl ? 0 : 1);
        for (const QString& n : notas)
            EXPECT_FALSE(n.contains(Senha));
    }
}

TEST_F(Servidores, MensagemComRespostaAoRemetenteCopiaOcultaEAnexo)
{
    const QByteArray xml = "<nfeProc>\xc3\xa7\x00\xff</nfeProc>";
    const QString arquivo = pasta_->file(QStringLiteral("43240611222333000181650010000000011000000017-nfe.xml"));
    testing::gravarArquivoTeste(arquivo, xml);
    ContaSmtp conta{QStringLiteral("127.0.0.1"), servidores_[QStringLiteral("starttls")]->porta(), Usuario, Senha, true,
                    true, false, servidores_[QStringLiteral("starttls")]->ca(), 5000};
    TEmail email(conta, {});
    const ResultadoEnvio r = email.enviar({Usuario, QStringLiteral("Mercearia Ç"), QStringLiteral("cliente@exemplo.com.br"),
                                           QStringLiteral("Sua NFC-e nº 1"), QStringLiteral("Olá\r\rChave"), {QString(), arquivo}});
    ASSERT_TRUE(r.enviado) << r.erro.toStdString();
    const QString saida = dir(QStringLiteral("starttls")) + QStringLiteral("/saida/");
    // Sorted by modification time, newest first, so the first .eml is the message just sent; its
    // envelope shares the base name.
    const QStringList emls = QDir(saida).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Time);
    ASSERT_FALSE(emls.isEmpty());
    const QString n = emls.first().chopped(4);
    const QByteArray envelope = lerArquivo(saida + n + QStringLiteral(".envelope"));
    // The sender receives a hidden copy: its address is an envelope recipient but no Bcc header is
    // written, and Reply-To also points to it.
    EXPECT_TRUE(envelope.contains("RCPT cliente@exemplo.com.br\n"));
    EXPECT_TRUE(envelope.contains("RCPT loja@exemplo.com.br\n")) << "cópia oculta ao remetente";
    const QByteArray eml = lerArquivo(saida + n + QStringLiteral(".eml"));
    EXPECT_TRUE(eml.contains("Reply-To: <loja@exemplo.com.br>"));
    EXPECT_FALSE(eml.contains("Bcc:"));
    EXPECT_TRUE(eml.contains("43240611222333000181650010000000011000000017-nfe.xml"));
    // Twelve base64 characters encode exactly the first nine bytes, so this prefix matches however
    // the encoder wraps longer lines.
    EXPECT_TRUE(eml.contains(xml.toBase64().left(12)));
}

} // namespace
} // namespace valdoria::mail
