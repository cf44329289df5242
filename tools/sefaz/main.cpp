// valdoria-sefaz-local: the local stand-in of the state authority's NFC-e web services.
//
//   valdoria-sefaz-local --ca ca-demo.pem --ca-chave ca-demo.key [--porta N] [--estado arquivo.json]
//                        [--controle arquivo] [--ncm-inexistente 12345678,...] [--tolerancia-min 5]
//                        [--esquemas pasta] [--arquivo-porta arquivo] [--gravar-ini ValdoriaPDV.ini]
//
// Listens on 127.0.0.1 over HTTPS and requires a client certificate issued by the CA. Its own
// server certificate (for localhost and 127.0.0.1) is made at start from the same CA and lives
// only in memory. With --porta 0 (the default) a free port is chosen; the port is printed as
// "PORTA <n>" and written to --arquivo-porta. --gravar-ini points a checkout's settings at this
// server: [WebService] URL_<service>, CABundle (the CA) and homologation.

#include "autoridade.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/webservice.h"
#include "platform/inifile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <thread>

namespace {

// Deleters that let unique_ptr free OpenSSL certificates and keys.
struct LiberaX509 { void operator()(X509* x) const { X509_free(x); } };
struct LiberaChave { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
using X509Ptr = std::unique_ptr<X509, LiberaX509>;
using ChavePtr = std::unique_ptr<EVP_PKEY, LiberaChave>;

// Read by the signal handler and set only just before the handlers are installed.
httplib::Server* servidorAtivo = nullptr;

// stop() makes listen_after_bind return, so main reaches its end and returns 0.
void encerrar(int)
{
    if (servidorAtivo)
        servidorAtivo->stop();
}

// Reads the whole file into a memory BIO and parses it with the given PEM reader. A missing file
// or a parse failure gives an empty pointer.
template <class T, class F>
std::unique_ptr<T, F> lerPem(const QString& arquivo, T* (*leitor)(BIO*, T**, pem_password_cb*, void*))
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray dados = f.readAll();
    BIO* bio = BIO_new_mem_buf(dados.constData(), int(dados.size()));
    T* v = leitor(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::unique_ptr<T, F>(v);
}

// Builds one X509v3 extension from its configuration text, with a context naming issuer and
// subject. An extension that fails to build is skipped.
void extensao(X509* cert, X509* emissor, int nid, const char* valor)
{
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor)) {
        X509_add_ext(cert, e, -1);
        X509_EXTENSION_free(e);
    }
}

// The server's certificate for localhost, signed by the demo CA.
bool certificadoServidor(X509* ca, EVP_PKEY* chaveCa, X509Ptr& cert, ChavePtr& chave)
{
    // A new 2048-bit RSA key is made on every start, so the server certificate differs on each run
    // and clients must trust the CA rather than this certificate.
    chave.reset(EVP_RSA_gen(2048));
    cert.reset(X509_new());
    if (!chave || !cert)
        return false;
    X509_set_version(cert.get(), 2);
    // The serial is 16 random bytes with the top bit cleared, so the ASN.1 integer is positive.
    unsigned char serie[16];
    RAND_bytes(serie, sizeof serie);
    serie[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Backdated by one hour so that small clock differences do not make it not yet valid. It
    // expires 30 days after start.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert.get(), chave.get());
    X509_NAME* nome = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("SEFAZ Local Valdoria"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // The issuer is the CA's subject, so clients can chain the certificate to the CA.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    extensao(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    extensao(cert.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    extensao(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    // The subject alternative names cover both the host name and the loopback address clients may
    // use.
    extensao(cert.get(), ca, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // Signed with the CA key using SHA-256. Returns true only when signing succeeded.
    return X509_sign(cert.get(), chaveCa, EVP_sha256()) > 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("SEFAZ local de demonstração (NFC-e)"));
    p.addHelpOption();
    const QCommandLineOption ca(QStringLiteral("ca"), QStringLiteral("CA de demonstração (PEM)"), QStringLiteral("arquivo"));
    const QCommandLineOption caChave(QStringLiteral("ca-chave"), QStringLiteral("Chave da CA (PEM)"), QStringLiteral("arquivo"));
    const QCommandLineOption porta(QStringLiteral("porta"), QStringLiteral("Porta (0: livre)"), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption estado(QStringLiteral("estado"), QStringLiteral("Arquivo de estado (JSON)"), QStringLiteral("arquivo"));
    const QCommandLineOption controle(QStringLiteral("controle"), QStringLiteral("Arquivo de falhas programadas"), QStringLiteral("arquivo"));
    const QCommandLineOption ncm(QStringLiteral("ncm-inexistente"), QStringLiteral("NCMs recusados, separados por vírgula"), QStringLiteral("lista"));
    const QCommandLineOption tolerancia(QStringLiteral("tolerancia-min"), QStringLiteral("Tolerância de dhEmi em minutos"), QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption esquemas(QStringLiteral("esquemas"), QStringLiteral("Pasta dos schemas"), QStringLiteral("pasta"));
    const QCommandLineOption arquivoPorta(QStringLiteral("arquivo-porta"), QStringLiteral("Grava a porta neste arquivo"), QStringLiteral("arquivo"));
    const QCommandLineOption gravarIni(QStringLiteral("gravar-ini"), QStringLiteral("Aponta este ValdoriaPDV.ini para o servidor"), QStringLiteral("arquivo"));
    p.addOptions({ca, caChave, porta, estado, controle, ncm, tolerancia, esquemas, arquivoPorta, gravarIni});
    p.process(app);
    // Missing CA arguments exit with 2, and the other start-up failures below exit with 1.
    if (!p.isSet(ca) || !p.isSet(caChave)) {
        std::fprintf(stderr, "informe --ca e --ca-chave\n");
        return 2;
    }

    // Prepares OpenSSL before any certificate is read or created.
    valdoria::fiscal::nfce::prepararOpenSsl();
    auto certCa = lerPem<X509, LiberaX509>(p.value(ca), PEM_read_bio_X509);
    auto chaveCa = lerPem<EVP_PKEY, LiberaChave>(p.value(caChave), PEM_read_bio_PrivateKey);
    X509Ptr cert;
    ChavePtr chave;
    if (!certCa || !chaveCa || !certificadoServidor(certCa.get(), chaveCa.get(), cert, chave)) {
        std::fprintf(stderr, "não foi possível preparar o certificado do servidor\n");
        return 1;
    }
    // The CA path is kept as local 8-bit bytes for OpenSSL's file functions, captured by the TLS
    // setup below.
    const QByteArray caminhoCa = p.value(ca).toLocal8Bit();

    valdoria::sefaz::Opcoes opcoes;
    opcoes.arquivoEstado = p.value(estado);
    opcoes.arquivoControle = p.value(controle);
    // Takes a comma-separated list with entries trimmed and empty ones skipped.
    for (const QString& n : p.value(ncm).split(QLatin1Char(','), Qt::SkipEmptyParts))
        opcoes.ncmInexistentes.insert(n.trimmed());
    // A non-numeric value gives 0, so dhEmi must then fall within the same second as the receipt.
    opcoes.toleranciaMinutos = p.value(tolerancia).toInt();
    opcoes.pastaEsquemas = p.value(esquemas);
    valdoria::sefaz::Autoridade autoridade(opcoes);

    // Sets a minimum of TLS 1.2, the in-memory certificate and key, the CA as trust store and the
    // CA as the advertised client CA list. A false return leaves the server invalid, which is
    // caught by is_valid below.
    httplib::SSLServer servidor([&](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        if (SSL_CTX_use_certificate(&ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(&ctx, chave.get()) != 1
            || SSL_CTX_load_verify_locations(&ctx, caminhoCa.constData(), nullptr) != 1)
            return false;
        SSL_CTX_set_client_CA_list(&ctx, SSL_load_client_CA_file(caminhoCa.constData()));
        // No certificate of the demo CA, no service.
        SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        return true;
    });
    if (!servidor.is_valid()) {
        std::fprintf(stderr, "TLS do servidor inválido\n");
        return 1;
    }
    servidor.set_read_timeout(30);
    servidor.set_write_timeout(30);
    // Any POST path is accepted. The service is chosen by the payload's root element, not by the
    // URL.
    servidor.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        const valdoria::sefaz::Resposta r = autoridade.atender(QByteArray::fromStdString(req.body));
        // The delay runs in the request's thread after atender has returned, so other requests are
        // not blocked by the Autoridade's lock meanwhile.
        if (r.atrasoMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(r.atrasoMs));
        res.status = r.http;
        res.set_content(r.corpo.toStdString(), r.http == 200 ? "application/soap+xml; charset=utf-8" : "text/plain; charset=utf-8");
    });

    // A non-numeric --porta reads as 0 and so picks a free port.
    int escolhida = p.value(porta).toInt();
    if (escolhida > 0) {
        if (!servidor.bind_to_port("127.0.0.1", escolhida)) {
            std::fprintf(stderr, "porta %d indisponível\n", escolhida);
            return 1;
        }
    } else {
        // Returns the chosen port, or a value that is not positive on failure.
        escolhida = servidor.bind_to_any_port("127.0.0.1");
        if (escolhida <= 0)
            return 1;
    }
    // The port file is written before anything is printed and before serving starts.
    if (p.isSet(arquivoPorta)) {
        QSaveFile f(p.value(arquivoPorta));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray::number(escolhida) + '\n');
            f.commit();
        }
    }
    if (p.isSet(gravarIni)) {
        using valdoria::fiscal::nfce::Servico;
        valdoria::IniFile ini(p.value(gravarIni));
        const QString ws = QStringLiteral("WebService");
        for (Servico s : {Servico::Autorizacao, Servico::RetAutorizacao, Servico::StatusServico,
                          Servico::ConsultaProtocolo, Servico::RecepcaoEvento, Servico::Inutilizacao}) {
            const QString nome = valdoria::fiscal::nfce::nomeServico(s);
            ini.writeString(ws, QStringLiteral("URL_") + nome,
                            QStringLiteral("https://127.0.0.1:%1/ws/%2/%2%3.asmx").arg(escolhida).arg(nome).arg(4));
        }
        ini.writeString(ws, QStringLiteral("CABundle"), p.value(ca));
        ini.writeInteger(ws, QStringLiteral("Ambiente"), 2);
        QString erro;
        // A failure to save the ini ends the program before "PORTA" is printed.
        if (!ini.save(&erro)) {
            std::fprintf(stderr, "não foi possível gravar %s: %s\n", qPrintable(p.value(gravarIni)), qPrintable(erro));
            return 1;
        }
    }
    // Flushed at once so a parent reading a pipe sees the port without waiting for more output.
    std::printf("PORTA %d\n", escolhida);
    std::fflush(stdout);
    servidorAtivo = &servidor;
    std::signal(SIGTERM, encerrar);
    std::signal(SIGINT, encerrar);
    // Blocks until encerrar calls stop().
    servidor.listen_after_bind();
    return 0;
}
