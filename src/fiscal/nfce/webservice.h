#pragma once

// SOAP 1.2 client of the state authority's NFC-e web services (layout 4.00), on libcurl with
// mutual TLS: the A1 certificate is handed to OpenSSL from memory, never written to disk, and the
// server is always checked against the CA bundle.

#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/venda.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace valdoria {
class IniFile;
}

namespace valdoria::fiscal::nfce {

enum class Servico {
    Autorizacao,          // NFeAutorizacao4: lot of documents
    RetAutorizacao,       // NFeRetAutorizacao4: answer of an asynchronous lot
    StatusServico,        // NFeStatusServico4
    ConsultaProtocolo,    // NFeConsultaProtocolo4: situation of a document by its access key
    RecepcaoEvento,       // NFeRecepcaoEvento4: cancellation and other events
    Inutilizacao,         // NFeInutilizacao4: voiding of unused numbers
};

// "NFeAutorizacao", "NFeRetAutorizacao", ... : the name in the ini override key URL_<name>.
QString nomeServico(Servico s);
// The namespace of nfeDadosMsg and the SOAP action of the operation.
QString namespaceServico(Servico s);
QString acaoSoap(Servico s);

// The state's published address of a service; empty when the table has none for that state.
QString enderecoPublicado(const QString& uf, Ambiente ambiente, Servico s);

// How the client reaches the authority: [WebService] and [Proxy] of "ValdoriaPDV.ini".
struct ConfiguracaoWebService {
    QString uf = QStringLiteral("RS");
    Ambiente ambiente = Ambiente::Producao;
    int timeoutMs = 10000;            // [WebService] TimeOut
    QString caBundle;                 // [WebService] CABundle; empty: the system's trusted CAs
    QString proxyHost, proxyPorta, proxyUsuario, proxySenha;
    // [WebService] URL_<Servico>: replaces the published address (tests, the local stand-in).
    QString urls[6];
    int aguardarRetornoMs = 15000;    // before asking for an asynchronous lot's answer
    int intervaloRetornoMs = 2000;    // between those questions
    int tentativasRetorno = 5;

    static ConfiguracaoWebService ler(const IniFile& ini);
    // The override when there is one, else the published address.
    QString endereco(Servico s) const;
};

// What came back from one request.
struct RespostaSoap {
    enum class Situacao {
        Respondida,        // HTTP 200 with the service's answer document
        NaoEnviada,        // nothing reached the authority (connection, TLS handshake, address)
        Incerta,           // the request may have arrived: time-out, broken or unusable answer
    };
    Situacao situacao = Situacao::NaoEnviada;
    QByteArray retorno;    // the answer document (content of nfeResultMsg), when Respondida
    int http = 0;
    QString erro;          // for the operator; no secrets in it

    bool respondida() const { return situacao == Situacao::Respondida; }
};

// One authority, one certificate. Requests are synchronous.
class ClienteWebService {
public:
    ClienteWebService(ConfiguracaoWebService config, CertificadoA1 certificado);

    const ConfiguracaoWebService& configuracao() const { return config_; }
    const CertificadoA1& certificado() const { return certificado_; }

    // Wraps the request document in the SOAP 1.2 envelope, posts it and unwraps the answer.
    RespostaSoap enviar(Servico s, const QByteArray& documento) const;

    // The SOAP 1.2 envelope of a request and the answer document inside a SOAP answer.
    static QByteArray envelope(Servico s, const QByteArray& documento);
    static std::optional<QByteArray> conteudoResposta(const QByteArray& soap);

    // Answers larger than this are refused as unusable.
    static constexpr qsizetype TamanhoMaximoResposta = 8 * 1024 * 1024;

private:
    ConfiguracaoWebService config_;
    CertificadoA1 certificado_;
};

// The A1 named in [Certificado] NumSerie (a PKCS#12 file). The password is [Certificado] Senha,
// VALDORIA_CERT_SENHA, or the first line of the file named in [Certificado] ArquivoSenha.
Resultado<CertificadoA1> carregarCertificadoConfigurado(const IniFile& ini);

} // namespace valdoria::fiscal::nfce
