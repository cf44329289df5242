/*
 * Maps NFC-e exchange stages 0 to 11 to operator messages shown while the exchange runs.
 */
#include "statusnfce.h"

namespace valdoria::data {

QString textoStatusNFCe(int status)
{
    switch (status) {
    case 0: return QStringLiteral("NFC-e: Comunicação Encerrada...");
    case 1: return QStringLiteral("NFC-e: Verificando Status do serviço...");
    case 2: return QStringLiteral("NFC-e: Enviando dados...");
    case 3: return QStringLiteral("NFC-e: Recebendo dados...");
    case 4: return QStringLiteral("NFC-e: Consultando...");
    case 5: return QStringLiteral("NFC-e: Enviando cancelamento...");
    case 6: return QStringLiteral("NFC-e: Enviando pedido de Inutilização...");
    case 7: return QStringLiteral("NFC-e: Consultando Recibo de Lote...");
    case 8: return QStringLiteral("NFC-e: Consultando Cadastro...");
    case 9: return QStringLiteral("NFC-e: Enviando Email...");
    case 10: return QStringLiteral("NFC-e: Enviando Carta de Correção...");
    case 11: return QStringLiteral("NFC-e: Enviando Evento...");
    // Any code outside 0 to 11 gives empty text, the same as no message at all.
    default: return {};
    }
}

} // namespace valdoria::data
