/*
 * Checks the supervisor password for a cancellation. It refuses while the attempt counter still
 * asks to wait and records each failure under the current operator's code. A correct password maps
 * the caption to the item or receipt action.
 */
#include "senhacancelamento.h"

#include "data/contexto.h"

namespace valdoria::auth {

ResultadoCancelamento SenhaCancelamento::confirmar(const QString& legenda, const QString& senha)
{
    ResultadoCancelamento r;
    if ((r.aguardar = tentativas_.segundosParaNovaTentativa()) > 0)
        return r;
    if (!acesso_.validarAcesso(CodigoSupervisor, senha)) {
        tentativas_.falhou(QString::number(acesso_.contexto().OperadorCodigo));
        return r;
    }
    tentativas_.acertou();
    estado_.SupervisorCancelou = true;
    r.autorizado = true;
    if (legenda == LegendaItem)
        r.acao = AcaoCancelamento::CancelarItem;
    else if (legenda == LegendaCupom)
        r.acao = AcaoCancelamento::CancelarCupom;
    return r;
}

} // namespace valdoria::auth
