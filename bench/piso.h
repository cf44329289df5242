#pragma once

// The machine's floor, measured in the same run as a benchmark so that its figures compare
// across machines: one 8 KiB write made durable (fdatasync) on the disk of the folder given, and
// one RSA-2048 signature (SHA-256). Each is the median of a few dozen tries.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>
#include <vector>

namespace valdoria::bench {

struct Piso {
    double escritaMs = 0;    // 8 KiB write + fdatasync
    double assinaturaMs = 0; // RSA-2048 signature
};

inline double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double percentil99(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

inline Piso medirPiso(const QString& pasta)
{
    Piso piso;
    const QByteArray caminho = (pasta + QStringLiteral("/piso.tmp")).toLocal8Bit();
    const int fd = ::open(caminho.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        const QByteArray bloco(8192, 'x');
        std::vector<double> ms;
        QElapsedTimer t;
        for (int i = 0; i < 40; ++i) {
            t.start();
            if (::pwrite(fd, bloco.constData(), bloco.size(), 0) != bloco.size() || ::fdatasync(fd) != 0)
                break;
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        ::close(fd);
        ::unlink(caminho.constData());
        piso.escritaMs = mediana(ms);
    }

    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> gerador(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr),
                                                                         EVP_PKEY_CTX_free);
    EVP_PKEY* bruta = nullptr;
    if (gerador && EVP_PKEY_keygen_init(gerador.get()) == 1
        && EVP_PKEY_CTX_set_rsa_keygen_bits(gerador.get(), 2048) == 1 && EVP_PKEY_keygen(gerador.get(), &bruta) == 1) {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(bruta, EVP_PKEY_free);
        const QByteArray dados(1024, 'd');
        std::vector<double> ms;
        QElapsedTimer t;
        for (int i = 0; i < 40; ++i) {
            std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
            unsigned char assinatura[512];
            size_t tamanho = sizeof assinatura;
            t.start();
            if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, chave.get()) != 1
                || EVP_DigestSign(ctx.get(), assinatura, &tamanho, reinterpret_cast<const unsigned char*>(dados.constData()),
                                  size_t(dados.size())) != 1)
                break;
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        piso.assinaturaMs = mediana(ms);
    }
    return piso;
}

// Median and p99 of the samples, with the floor beside them and each as a ratio to it.
inline void relatar(benchmark::State& state, const std::vector<double>& ms, const Piso& piso)
{
    if (ms.empty())
        return;
    const double med = mediana(ms);
    const double p99 = percentil99(ms);
    state.counters["median_ms"] = med;
    state.counters["p99_ms"] = p99;
    state.counters["floor_write_ms"] = piso.escritaMs;
    state.counters["floor_sign_ms"] = piso.assinaturaMs;
    if (piso.escritaMs > 0) {
        state.counters["median_per_write"] = med / piso.escritaMs;
        state.counters["p99_per_write"] = p99 / piso.escritaMs;
    }
    if (piso.assinaturaMs > 0)
        state.counters["median_per_sign"] = med / piso.assinaturaMs;
}

} // namespace valdoria::bench
