#pragma once

// What every libcurl client of the program shares: owned handles and a reception buffer with a
// ceiling, so that a server cannot make the program hold an answer of any size.

#include <QByteArray>
#include <curl/curl.h>
#include <memory>

namespace valdoria::curl {

struct LiberaCurl {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct LiberaLista {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Sessao = std::unique_ptr<CURL, LiberaCurl>;
using Lista = std::unique_ptr<curl_slist, LiberaLista>;

// The answer's body; `excedeu` when it went past `limite` (the transfer is then aborted).
struct Recepcao {
    explicit Recepcao(qsizetype limite) : limite(limite) {}
    qsizetype limite;
    QByteArray corpo;
    bool excedeu = false;
};

// CURLOPT_WRITEFUNCTION for a Recepcao passed as CURLOPT_WRITEDATA.
inline size_t receber(char* dados, size_t tamanho, size_t n, void* usuario)
{
    auto* r = static_cast<Recepcao*>(usuario);
    const size_t total = tamanho * n;
    if (r->corpo.size() + qsizetype(total) > r->limite) {
        r->excedeu = true;
        return 0;
    }
    r->corpo.append(dados, qsizetype(total));
    return total;
}

} // namespace valdoria::curl
