/*
 * Looks fuel codes up in a fixed table of 30 entries, each pairing a code with its rate as decimal
 * text and a UTF-8 description. Both public functions share one linear search on the trimmed code.
 * When nothing matches, they return a default-constructed Decimal or empty text.
 */
#include "fiscal/nfce/anp.h"

#include <array>

namespace valdoria::fiscal::nfce {
namespace {

struct Combustivel {
    const char* codigo;
    // Kept as text and turned into a Decimal by Decimal::parse at each lookup.
    const char* taxa;       // R$ per unit of the monophasic ICMS
    const char* descricao;  // UTF-8
};

constexpr std::array<Combustivel, 30> tabela{{
    {"210203001", "1.2571", "GLP"},
    {"210203003", "1.2571", "PROPANO COMERCIAL"},
    {"210203004", "1.2571", "PROPANO ESPECIAL"},
    {"210203005", "1.2571", "BUTANO COMERCIAL"},
    {"420102004", "0.9456", "OLEO DIESEL A S500"},
    {"420102005", "0.9456", "OLEO DIESEL A S500 - ADITIVADO"},
    {"420105001", "0.9456", "OLEO DIESEL A S10"},
    {"420201001", "0.9456", "OLEO DIESEL MARITIMO (DMA-MGO)"},
    {"420201003", "0.9456", "OLEO DIESEL MARITIMO (DMA-MDO)"},
    {"420301002", "0.9456", "OUTROS OLEOS DIESEL (SEM ADIÇÃO DE B100)"},
    {"820101001", "0.9456", "BIODIESEL B100"},
    {"820101012", "0.9456", "OLEO DIESEL B S500 - COMUM"},
    {"820101013", "0.9456", "OLEO DIESEL B S500 - ADITIVADO"},
    {"820101033", "0.9456", "OLEO DIESEL B S10 - ADITIVADO"},
    {"820101034", "0.9456", "OLEO DIESEL B S10 - COMUM"},
    {"320101001", "1.22", "GASOLINA A COMUM"},
    {"320101002", "1.22", "GASOLINA A PREMIUM"},
    {"320102001", "1.22", "GASOLINA C COMUM"},
    {"320102002", "1.22", "GASOLINA C COMUM ADITIVADA"},
    {"320102003", "1.22", "GASOLINA C PREMIUM"},
    {"320102005", "1.22", "GASOLINA C PREMIUM ADITIVADA"},
    {"320201001", "1.22", "GASOLINA DE AVIAÇÃO"},
    {"810102001", "1.22", "ETANOL ANIDRO"},
    {"810102004", "1.22", "ETANOL ANIDRO COM CORANTE"},
    {"810102003", "1.22", "ETANOL ANIDRO DE REFERÊNCIA - EAR"},
    {"320103001", "1.22", "GASOLINA DE REFERÊNCIA - NBR 16038"},
    {"320103003", "1.22", "GASOLINA DE REFERÊNCIA - PROCONVE L-6"},
    {"320301002", "1.22", "GASOLINA PARA EXPORTAÇÃO"},
    {"320301001", "1.22", "OUTRAS GASOLINAS"},
    {"320103002", "1.22", "OUTRAS GASOLINAS AUTOMOTIVAS"},
}};

// Compares the trimmed input with each code in table order and returns the first match; inner
// spaces or a different length never match. The pointer refers into the static table, so it stays
// valid after return.
const Combustivel* buscar(const QString& codigo)
{
    const QString c = codigo.trimmed();
    for (const auto& item : tabela)
        if (c == QLatin1String(item.codigo))
            return &item;
    return nullptr;
}

} // namespace

valdoria::Decimal adRemAnp(const QString& codigoAnp)
{
    const auto* c = buscar(codigoAnp);
    // The optional from parse is dereferenced directly, so each rate string in the table must
    // parse; an unknown code gives a default-constructed Decimal.
    return c ? *valdoria::Decimal::parse(QLatin1String(c->taxa)) : valdoria::Decimal();
}

QString descricaoAnp(const QString& codigoAnp)
{
    const auto* c = buscar(codigoAnp);
    // Decoded as UTF-8 because several descriptions hold accented letters.
    return c ? QString::fromUtf8(c->descricao) : QString();
}

} // namespace valdoria::fiscal::nfce
