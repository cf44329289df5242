/*
 * Sends one synchronous HTTP request through libcurl and turns the outcome into a RespostaHttp.
 * PostHttp, GetHttp and DeleteHttp all go through requisitar. It builds a fresh easy handle for
 * each call and sets headers, limits and TLS checks. It receives into a capped buffer and fills
 * status and body only when the transfer itself succeeded.
 */
#include "http.h"
#include "curl.h"

#include <QFileInfo>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace valdoria {

namespace {

// Ceiling of 8 MiB on the body held in memory; a longer answer aborts the transfer.
constexpr qsizetype TamanhoMaximoResposta = 8 * 1024 * 1024;

} // namespace

void iniciarCurl()
{
    static std::once_flag uma;
    // call_once runs the global init a single time, even when several threads reach this point.
    std::call_once(uma, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

RespostaHttp requisitar(const char* metodo, const QString& endereco, const QString& token, const QByteArray& corpo,
                        const OpcoesHttp& opcoes)
{
    RespostaHttp r;
    // A CA file that is named but does not exist is reported before any connection is tried.
    if (!opcoes.caBundle.isEmpty() && !QFileInfo::exists(opcoes.caBundle)) {
        r.erro = QStringLiteral("Arquivo de autoridades certificadoras não encontrado: ") + opcoes.caBundle;
        return r;
    }
    iniciarCurl();
    curl::Sessao curl(curl_easy_init());
    if (!curl) {
        r.erro = QStringLiteral("Falha ao iniciar o cliente HTTP.");
        return r;
    }
    CURL* c = curl.get();
    const QByteArray url = endereco.toUtf8();
    curl::Lista cabecalhos(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    const QByteArray autorizacao = "Authorization: Bearer " + token.toUtf8();
    if (!token.isEmpty())
        curl_slist_append(cabecalhos.get(), autorizacao.constData());
    // No "Expect: 100-continue" pause before large bodies.
    curl_slist_append(cabecalhos.get(), "Expect:");
    // curl writes its detailed error text here; when it stays empty, curl_easy_strerror describes
    // the code instead.
    char erroCurl[CURL_ERROR_SIZE] = {};
    curl::Recepcao recepcao(TamanhoMaximoResposta);

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    // Only http and https are accepted and redirects are not followed, so the request stays at the
    // given address.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    if (qstrcmp(metodo, "POST") == 0) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.constData());
        // The size is given explicitly, so a body containing zero bytes is sent whole rather than
        // cut at the first one.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(corpo.size()));
    } else if (qstrcmp(metodo, "GET") == 0) {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        // Any other method, such as DELETE, goes as a custom request.
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, metodo);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(opcoes.timeoutMs));
    // One limit bounds both the connection phase and the whole exchange.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(opcoes.timeoutMs));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, curl::receber);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &recepcao);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray bundle = opcoes.caBundle.toLocal8Bit();
    if (!bundle.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, bundle.constData());
    // An empty proxy string makes curl ignore any proxy set in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");

    const CURLcode codigo = curl_easy_perform(c);
    if (codigo != CURLE_OK) {
        // A capped answer ends as a write error; excedeu tells it apart from network failures.
        r.erro = recepcao.excedeu ? QStringLiteral("Resposta grande demais; descartada.")
                                  : QString::fromUtf8(erroCurl[0] ? erroCurl : curl_easy_strerror(codigo));
        return r;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // transporte is set only here, so any HTTP status counts as an answer; sucesso() then demands
    // a 2xx.
    r.transporte = true;
    r.status = int(status);
    r.corpo = recepcao.corpo;
    return r;
}

} // namespace

RespostaHttp PostHttp(const QString& endereco, const QString& token, const QByteArray& corpo, const OpcoesHttp& opcoes)
{
    return requisitar("POST", endereco, token, corpo, opcoes);
}

RespostaHttp GetHttp(const QString& endereco, const QString& token, const OpcoesHttp& opcoes)
{
    return requisitar("GET", endereco, token, {}, opcoes);
}

RespostaHttp DeleteHttp(const QString& endereco, const QString& token, const OpcoesHttp& opcoes)
{
    return requisitar("DELETE", endereco, token, {}, opcoes);
}

} // namespace valdoria
