/*
 * Sends NF-e service requests to the state authority as SOAP 1.2 over HTTPS with libcurl.
 * ConfiguracaoWebService::ler takes the UF, environment, timeouts, per-service address overrides
 * and proxy from the ini, and endereco picks an override or the published address for the UF.
 * carregarCertificadoConfigurado loads the A1 certificate the client is built with.
 * ClienteWebService::enviar wraps the document in an envelope and posts it with that certificate
 * placed in the TLS context, then unwraps the answer element from nfeResultMsg. Failures come back
 * as a message and, once curl was run, a situation that separates a request that never left from
 * one whose outcome is unknown.
 */
#include "fiscal/nfce/webservice.h"

#include "fiscal/nfce/xml.h"
#include "platform/curl.h"
#include "platform/http.h"
#include "platform/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <memory>
#include <mutex>
#include <openssl/ssl.h>

namespace valdoria::fiscal::nfce {

namespace {

// Both tables below are indexed by int(Servico), so their rows must stay in the enum's order and
// this count must match it.
constexpr int NumServicos = 6;

struct DadosServico {
    const char* nome;
    const char* operacao;
};

const DadosServico& dados(Servico s)
{
    // Each row holds the service name, used in namespaces, ini keys and messages, and the SOAP
    // operation name.
    static const DadosServico tabela[NumServicos] = {
        {"NFeAutorizacao", "nfeAutorizacaoLote"},
        {"NFeRetAutorizacao", "nfeRetAutorizacaoLote"},
        {"NFeStatusServico", "nfeStatusServicoNF"},
        {"NFeConsultaProtocolo", "nfeConsultaNF"},
        {"NFeRecepcaoEvento", "nfeRecepcaoEvento"},
        {"NFeInutilizacao", "nfeInutilizacaoNF"},
    };
    return tabela[int(s)];
}

// Published NFC-e addresses, by authority: the base of production and homologation and the
// path of each service in the order of Servico.
struct Autorizadora {
    const char* producao;
    const char* homologacao;
    const char* caminhos[NumServicos];
};

const Autorizadora SefazRs = {
    "https://nfce.sefazrs.rs.gov.br/ws/", "https://nfce-homologacao.sefazrs.rs.gov.br/ws/",
    {"NfeAutorizacao/NFeAutorizacao4.asmx", "NfeRetAutorizacao/NFeRetAutorizacao4.asmx",
     "NfeStatusServico/NfeStatusServico4.asmx", "NfeConsulta/NfeConsulta4.asmx",
     "recepcaoevento/recepcaoevento4.asmx", "nfeinutilizacao/nfeinutilizacao4.asmx"}};
const Autorizadora Svrs = {
    "https://nfce.svrs.rs.gov.br/ws/", "https://nfce-homologacao.svrs.rs.gov.br/ws/",
    {"NfeAutorizacao/NFeAutorizacao4.asmx", "NfeRetAutorizacao/NFeRetAutorizacao4.asmx",
     "NfeStatusServico/NfeStatusServico4.asmx", "NfeConsulta/NfeConsulta4.asmx",
     "recepcaoevento/recepcaoevento4.asmx", "nfeinutilizacao/nfeinutilizacao4.asmx"}};
const Autorizadora SefazSp = {
    "https://nfce.fazenda.sp.gov.br/ws/", "https://homologacao.nfce.fazenda.sp.gov.br/ws/",
    {"NFeAutorizacao4.asmx", "NFeRetAutorizacao4.asmx", "NFeStatusServico4.asmx",
     "NFeConsultaProtocolo4.asmx", "NFeRecepcaoEvento4.asmx", "NFeInutilizacao4.asmx"}};
const Autorizadora SefazPr = {
    "https://nfce.sefa.pr.gov.br/nfce/", "https://homologacao.nfce.sefa.pr.gov.br/nfce/",
    {"NFeAutorizacao4", "NFeRetAutorizacao4", "NFeStatusServico4", "NFeConsultaProtocolo4",
     "NFeRecepcaoEvento4", "NFeInutilizacao4"}};
const Autorizadora SefazMg = {
    "https://nfce.fazenda.mg.gov.br/nfce/services/", "https://hnfce.fazenda.mg.gov.br/nfce/services/",
    {"NFeAutorizacao4", "NFeRetAutorizacao4", "NFeStatusServico4", "NFeConsultaProtocolo4",
     "NFeRecepcaoEvento4", "NFeInutilizacao4"}};

const Autorizadora* autorizadoraDe(const QString& uf)
{
    // Built once, on the first call; a function-local static is initialised only once even with
    // concurrent callers.
    static const QHash<QString, const Autorizadora*> tabela = [] {
        QHash<QString, const Autorizadora*> t;
        t.insert(QStringLiteral("RS"), &SefazRs);
        t.insert(QStringLiteral("SP"), &SefazSp);
        t.insert(QStringLiteral("PR"), &SefazPr);
        t.insert(QStringLiteral("MG"), &SefazMg);
        for (const char* uf : {"AC", "AL", "AP", "DF", "ES", "PA", "PB", "PI", "RJ", "RN", "RO",
                               "RR", "SC", "SE", "TO"})
            t.insert(QString::fromLatin1(uf), &Svrs);
        return t;
    }();
    // The UF is trimmed and upper-cased first, so " sp" finds SefazSp. A UF not in the table, such
    // as "BA", gives null and so no published address.
    return tabela.value(uf.trimmed().toUpper(), nullptr);
}

// The client certificate goes into the TLS context straight from memory.
CURLcode prepararTls(CURL*, void* sslCtx, void* usuario)
{
    // usuario is the &certificado_ that enviar registers as CURLOPT_SSL_CTX_DATA, and curl calls
    // this for each new TLS context. Certificate, key and their match are all required. Any
    // failure returns CURLE_SSL_CERTPROBLEM, which ends the transfer.
    auto* certificado = static_cast<const CertificadoA1*>(usuario);
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    if (SSL_CTX_use_certificate(ctx, certificado->certificado()) != 1
        || SSL_CTX_use_PrivateKey(ctx, certificado->chave()) != 1
        || SSL_CTX_check_private_key(ctx) != 1)
        return CURLE_SSL_CERTPROBLEM;
    return CURLE_OK;
}

QByteArray semDeclaracao(const QByteArray& documento)
{
    QByteArray d = documento.trimmed();
    // The document is placed inside the envelope after the envelope's own declaration, where a
    // second one would not be well-formed. "  <?xml version=\"1.0\"?>\n<enviNFe>…" becomes
    // "<enviNFe>…"; a declaration with no "?>" leaves nothing.
    if (d.startsWith("<?xml")) {
        const qsizetype fim = d.indexOf("?>");
        d = fim < 0 ? QByteArray() : d.mid(fim + 2).trimmed();
    }
    return d;
}

} // namespace

QString nomeServico(Servico s) { return QString::fromLatin1(dados(s).nome); }

QString namespaceServico(Servico s)
{
    // For NFeAutorizacao this is the portal's wsdl namespace followed by "NFeAutorizacao4"; the
    // envelope uses it as nfeDadosMsg's xmlns.
    return QStringLiteral("http://www.portalfiscal.inf.br/nfe/wsdl/") + nomeServico(s) + QLatin1Char('4');
}

QString acaoSoap(Servico s)
{
    // The operation follows that namespace, e.g. ".../NFeAutorizacao4/nfeAutorizacaoLote" for
    // NFeAutorizacao.
    return namespaceServico(s) + QLatin1Char('/') + QString::fromLatin1(dados(s).operacao);
}

QString enderecoPublicado(const QString& uf, Ambiente ambiente, Servico s)
{
    const Autorizadora* a = autorizadoraDe(uf);
    if (!a)
        return {};
    // For "SP", homologation and NFeStatusServico this joins SP's homologation base with
    // "NFeStatusServico4.asmx".
    return QString::fromLatin1(ambiente == Ambiente::Homologacao ? a->homologacao : a->producao)
        + QString::fromLatin1(a->caminhos[int(s)]);
}

ConfiguracaoWebService ConfiguracaoWebService::ler(const IniFile& ini)
{
    const QString ws = QStringLiteral("WebService");
    const QString px = QStringLiteral("Proxy");
    ConfiguracaoWebService c;
    c.uf = ini.readString(ws, QStringLiteral("UF"), QStringLiteral("RS")).trimmed().toUpper();
    c.ambiente = ini.readInteger(ws, QStringLiteral("Ambiente"), 1) == 2 ? Ambiente::Homologacao
                                                                         : Ambiente::Producao;
    // Clamped: the timeout is at least 1000 ms, so a TimeOut of 200 becomes 1000. The wait and
    // interval are never negative, and there is at least one attempt.
    c.timeoutMs = qMax(1000, ini.readInteger(ws, QStringLiteral("TimeOut"), 10000));
    c.caBundle = ini.readString(ws, QStringLiteral("CABundle"));
    c.aguardarRetornoMs = qMax(0, ini.readInteger(ws, QStringLiteral("AguardarRetorno"), 15000));
    c.intervaloRetornoMs = qMax(0, ini.readInteger(ws, QStringLiteral("IntervaloRetorno"), 2000));
    c.tentativasRetorno = qMax(1, ini.readInteger(ws, QStringLiteral("TentativasRetorno"), 5));
    // Keys are URL_ plus the service name, e.g. URL_NFeAutorizacao; an empty one leaves endereco
    // to use the published table.
    for (int i = 0; i < NumServicos; ++i)
        c.urls[i] = ini.readString(ws, QStringLiteral("URL_") + nomeServico(Servico(i))).trimmed();
    c.proxyHost = ini.readString(px, QStringLiteral("Host")).trimmed();
    c.proxyPorta = ini.readString(px, QStringLiteral("Porta")).trimmed();
    c.proxyUsuario = ini.readString(px, QStringLiteral("User"));
    c.proxySenha = ini.readString(px, QStringLiteral("Pass"));
    return c;
}

QString ConfiguracaoWebService::endereco(Servico s) const
{
    const QString& proprio = urls[int(s)];
    return proprio.isEmpty() ? enderecoPublicado(uf, ambiente, s) : proprio;
}

ClienteWebService::ClienteWebService(ConfiguracaoWebService config, CertificadoA1 certificado)
    : config_(std::move(config)), certificado_(std::move(certificado))
{
}

QByteArray ClienteWebService::envelope(Servico s, const QByteArray& documento)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                             "<soap12:Body><nfeDadosMsg xmlns=\"")
        + namespaceServico(s).toUtf8() + "\">" + semDeclaracao(documento)
        + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

std::optional<QByteArray> ClienteWebService::conteudoResposta(const QByteArray& soap)
{
    // Outside input: no network, no error chatter on the console.
    xml::Documento doc(xmlReadMemory(soap.constData(), int(soap.size()), nullptr, nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc)
        return std::nullopt;
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    xmlNodePtr msg = raiz ? xml::procurar(raiz, "nfeResultMsg") : nullptr;
    if (!msg)
        return std::nullopt;
    // Only the first element child of nfeResultMsg is returned, with any non-element nodes before
    // it skipped; a message with no element child gives nothing.
    for (xmlNodePtr n = msg->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        // The answer document on its own, with the namespace declarations it inherits.
        xml::Documento so(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
        // The deep copy (1) brings the whole answer subtree into the new document; null means the
        // copy failed.
        xmlNodePtr copia = xmlDocCopyNode(n, so.get(), 1);
        if (!copia)
            return std::nullopt;
        xmlDocSetRootElement(so.get(), copia);
        return xml::gravar(so.get());
    }
    return std::nullopt;
}

RespostaSoap ClienteWebService::enviar(Servico s, const QByteArray& documento) const
{
    using S = RespostaSoap::Situacao;
    RespostaSoap r;
    const QString url = config_.endereco(s);
    const QString naoEnviada = QStringLiteral("Requisição não enviada. ");
    // These three checks return before any connection, with only erro set.
    if (url.isEmpty()) {
        r.erro = naoEnviada + QStringLiteral("Não há endereço do serviço ") + nomeServico(s)
            + QStringLiteral(" para a UF ") + config_.uf
            + QStringLiteral("; informe [WebService] URL_") + nomeServico(s) + QStringLiteral(" no ValdoriaPDV.ini.");
        return r;
    }
    if (!config_.caBundle.isEmpty() && !QFileInfo::exists(config_.caBundle)) {
        r.erro = naoEnviada + QStringLiteral("Arquivo de autoridades certificadoras não encontrado: ") + config_.caBundle;
        return r;
    }
    if (!certificado_.certificado() || !certificado_.chave()) {
        r.erro = naoEnviada + QStringLiteral("Certificado digital não carregado.");
        return r;
    }

    iniciarCurl();
    curl::Sessao curl(curl_easy_init());
    if (!curl) {
        r.erro = naoEnviada + QStringLiteral("Falha ao iniciar o cliente HTTP.");
        return r;
    }
    CURL* c = curl.get();
    const QByteArray urlBytes = url.toUtf8();
    // curl does not copy CURLOPT_POSTFIELDS, so corpo must live until curl_easy_perform returns,
    // as it does here as a local.
    const QByteArray corpo = envelope(s, documento);
    const QByteArray tipo = "Content-Type: application/soap+xml; charset=utf-8; action=\""
        + acaoSoap(s).toUtf8() + "\"";
    curl::Lista cabecalhos(curl_slist_append(nullptr, tipo.constData()));
    char erroCurl[CURL_ERROR_SIZE] = {};
    curl::Recepcao recepcao(ClienteWebService::TamanhoMaximoResposta);

    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    // Only HTTPS is allowed and redirects are not followed, so the body goes to no address other
    // than url.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // NOSIGNAL keeps curl from using signals for its timeouts, as libcurl requires when it is used
    // from more than one thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(corpo.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    // The same limit bounds connection setup and the whole transfer.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(config_.timeoutMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(config_.timeoutMs));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, curl::receber);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcao);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    // The server is always judged; the bundle only says which authorities are trusted.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray bundle = config_.caBundle.toLocal8Bit();
    if (!bundle.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle.constData());
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, prepararTls);
    // Points to this client's own certificado_, which prepararTls reads during the transfer.
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, const_cast<CertificadoA1*>(&certificado_));
    // Only the configured proxy is used, never one from the environment.
    const QByteArray proxy = config_.proxyHost.toUtf8();
    const QByteArray proxyUsuario = config_.proxyUsuario.toUtf8();
    const QByteArray proxySenha = config_.proxySenha.toUtf8();
    // The host is passed even when empty, because an empty CURLOPT_PROXY tells curl to use no
    // proxy at all.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty()) {
        bool ok = false;
        const long porta = config_.proxyPorta.toLong(&ok);
        // A port that is not a positive number is ignored, leaving curl's default.
        if (ok && porta > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, porta);
        if (!proxyUsuario.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUsuario.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxySenha.constData());
        }
    }

    const CURLcode codigo = curl_easy_perform(c);
    long http = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    r.http = int(http);
    if (codigo != CURLE_OK) {
        // The pre-transfer time stays 0 when curl never got as far as sending, and that is what
        // tells NaoEnviada from Incerta below.
        curl_off_t inicioEnvio = 0;
        curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &inicioEnvio);
        const QString detalhe = QString::fromUtf8(erroCurl[0] ? erroCurl : curl_easy_strerror(codigo));
        // If the body outgrew TamanhoMaximoResposta, an answer was already coming back, so the
        // request had gone out and the outcome is Incerta.
        if (recepcao.excedeu) {
            r.situacao = S::Incerta;
            r.erro = QStringLiteral("Resposta da SEFAZ grande demais; descartada.");
        } else if (inicioEnvio == 0) {
            // The request never started: no connection, no TLS session, no proxy.
            r.situacao = S::NaoEnviada;
            r.erro = naoEnviada + detalhe;
        } else {
            r.situacao = S::Incerta;
            r.erro = QStringLiteral("Sem resposta da SEFAZ (") + detalhe + QLatin1Char(')');
        }
        return r;
    }
    // Any status other than 200 means a server received the request, so the document's fate is
    // unknown rather than refused.
    if (http != 200) {
        r.situacao = S::Incerta;
        r.erro = QStringLiteral("A SEFAZ respondeu com o erro HTTP %1.").arg(http);
        return r;
    }
    auto conteudo = conteudoResposta(recepcao.corpo);
    if (!conteudo) {
        r.situacao = S::Incerta;
        r.erro = QStringLiteral("Resposta da SEFAZ inválida (XML mal formado ou sem retorno).");
        return r;
    }
    r.situacao = S::Respondida;
    r.retorno = *conteudo;
    return r;
}

Resultado<CertificadoA1> carregarCertificadoConfigurado(const IniFile& ini)
{
    const QString sec = QStringLiteral("Certificado");
    // NumSerie is read as the path of the certificate file.
    const QString arquivo = ini.readString(sec, QStringLiteral("NumSerie")).trimmed();
    if (arquivo.isEmpty())
        return Resultado<CertificadoA1>::falha(
            QStringLiteral("Certificado digital não configurado ([Certificado] NumSerie)."));
    // The password comes from the environment variable, then Senha, then the trimmed first line of
    // the file named by ArquivoSenha. When all are empty, or that file cannot be opened, carregar
    // gets an empty password.
    QString senha = qEnvironmentVariable("VALDORIA_CERT_SENHA");
    if (senha.isEmpty())
        senha = ini.readString(sec, QStringLiteral("Senha"));
    if (senha.isEmpty()) {
        const QString arquivoSenha = ini.readString(sec, QStringLiteral("ArquivoSenha")).trimmed();
        QFile f(arquivoSenha);
        if (!arquivoSenha.isEmpty() && f.open(QIODevice::ReadOnly))
            senha = QString::fromUtf8(f.readLine()).trimmed();
    }
    return CertificadoA1::carregar(arquivo, senha);
}

} // namespace valdoria::fiscal::nfce
