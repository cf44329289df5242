#pragma once

// The machine's floor, measured in the same run as a benchmark so that its figures compare across
// machines: one 8 KiB write made durable with fdatasync on the disk of the database, and one
// RSA-2048 signature (SHA-256). Each is the median of several tries.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <unistd.h>
#include <vector>

namespace valdoria::bench {

inline double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds of one 8 KiB write + fdatasync on the disk of `pasta`.
inline double pisoEscritaMs(const QString& pasta)
{
    QFile f(pasta + QStringLiteral("/piso.bin"));
    if (!f.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return 0;
    const QByteArray bloco(8192, 'x');
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < 21; ++i) {
        f.seek(0);
        t.start();
        f.write(bloco);
        f.flush();
        ::fdatasync(f.handle());
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    f.close();
    f.remove();
    return mediana(ms);
}

// Milliseconds of one RSA-2048 signature of a SHA-256 digest.
inline double pisoAssinaturaMs()
{
    EVP_PKEY* chave = EVP_RSA_gen(2048);
    if (!chave)
        return 0;
    const QByteArray texto(1024, 'a');
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < 51; ++i) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char assinatura[512];
        size_t tamanho = sizeof assinatura;
        t.start();
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, chave);
        EVP_DigestSign(ctx, assinatura, &tamanho, reinterpret_cast<const unsigned char*>(texto.data()),
                       std::size_t(texto.size()));
        ms.push_back(t.nsecsElapsed() / 1e6);
        EVP_MD_CTX_free(ctx);
    }
    EVP_PKEY_free(chave);
    return mediana(ms);
}

struct Piso {
    double escritaMs = 0;
    double assinaturaMs = 0;
};

// Median and 99th percentile of the timings, beside the floor and as multiples of it.
inline void relatar(benchmark::State& state, std::vector<double> ms, const Piso& piso)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    const double med = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["median_ms"] = med;
    state.counters["p99_ms"] = p99;
    state.counters["piso_fsync_ms"] = piso.escritaMs;
    state.counters["piso_rsa_ms"] = piso.assinaturaMs;
    if (piso.escritaMs > 0) {
        state.counters["med/fsync"] = med / piso.escritaMs;
        state.counters["p99/fsync"] = p99 / piso.escritaMs;
    }
    if (piso.assinaturaMs > 0) {
        state.counters["med/rsa"] = med / piso.assinaturaMs;
        state.counters["p99/rsa"] = p99 / piso.assinaturaMs;
    }
}

} // namespace valdoria::bench
