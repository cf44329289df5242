// The machine's floor on its own, for the benchmarks written as scripts: one synced 8 KiB write
// on the disk of the folder given and one RSA-2048 signature, in milliseconds.
//   piso <folder>
#include "piso.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const auto piso = valdoria::bench::medirPiso(pasta);
    std::printf("floor: synced 8 KiB write %.3f ms, RSA-2048 signature %.3f ms\n", piso.escritaMs, piso.assinaturaMs);
    return piso.escritaMs > 0 && piso.assinaturaMs > 0 ? 0 : 1;
}
