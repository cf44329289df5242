#include "senhacancelamento.h"

namespace valdoria::auth {

ResultadoCancelamento SenhaCancelamento::confirmar(const QString& legenda, const QString& senha)
{
    ResultadoCancelamento r;
    if (!acesso_.validarAcesso(CodigoSupervisor, senha))
        return r;
    estado_.SupervisorCancelou = true;
    r.autorizado = true;
    if (legenda == LegendaItem)
        r.acao = AcaoCancelamento::CancelarItem;
    else if (legenda == LegendaCupom)
        r.acao = AcaoCancelamento::CancelarCupom;
    return r;
}

} // namespace valdoria::auth
