/*
 * Looks up a state's IBGE code and fixed UTC offset in one table by abbreviation. The offset is
 * then used to express instants in the state's legal time.
 */
#include "fiscal/nfce/uf.h"

#include <QTimeZone>
#include <array>
#include <utility>

namespace valdoria::fiscal::nfce {
namespace {

struct Estado {
    const char* sigla;
    int codigo;
    int horas;   // offset from UTC
};

// Codes of the IBGE state table; offsets of the official time of each capital (Decree
// 2,784/1913 as amended by Law 12,876/2013; daylight saving time abolished by Decree 9,772/2019).
constexpr std::array<Estado, 27> estados{{
    {"RO", 11, -4}, {"AC", 12, -5}, {"AM", 13, -4}, {"RR", 14, -4}, {"PA", 15, -3},
    {"AP", 16, -3}, {"TO", 17, -3}, {"MA", 21, -3}, {"PI", 22, -3}, {"CE", 23, -3},
    {"RN", 24, -3}, {"PB", 25, -3}, {"PE", 26, -3}, {"AL", 27, -3}, {"SE", 28, -3},
    {"BA", 29, -3}, {"MG", 31, -3}, {"ES", 32, -3}, {"RJ", 33, -3}, {"SP", 35, -3},
    {"PR", 41, -3}, {"SC", 42, -3}, {"RS", 43, -3}, {"MS", 50, -4}, {"MT", 51, -4},
    {"GO", 52, -3}, {"DF", 53, -3},
}};

// The abbreviation is compared after trimming and upper-casing, so " rs" finds RS. The scan is
// linear over the 27 rows.
const Estado* estado(const QString& uf)
{
    const QString u = uf.trimmed().toUpper();
    for (const auto& e : estados)
        if (u == QLatin1String(e.sigla))
            return &e;
    return nullptr;
}

} // namespace

int codigoUf(const QString& uf)
{
    const auto* e = estado(uf);
    return e ? e->codigo : 0;
}

int deslocamentoUtc(const QString& uf)
{
    const auto* e = estado(uf);
    // An unknown state gets -3 hours (-10800 s), while codigoUf gives 0 for it.
    return (e ? e->horas : -3) * 3600;
}

QDateTime horaLocalUf(const QDateTime& instante, const QString& uf)
{
    // A fixed-offset zone carries no daylight saving rules.
    return instante.toTimeZone(QTimeZone(deslocamentoUtc(uf)));
}

QString dataHoraUf(const QDateTime& instante, const QString& uf)
{
    const int offset = deslocamentoUtc(uf);
    const QDateTime local = horaLocalUf(instante, uf);
    // The table holds whole hours only, so the minutes are always ":00". AM, at -14400 s, gives
    // horas 4 and the suffix "-04:00".
    const int horas = (offset < 0 ? -offset : offset) / 3600;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QString::number(horas).rightJustified(2, QLatin1Char('0')) + QStringLiteral(":00");
}

} // namespace valdoria::fiscal::nfce
