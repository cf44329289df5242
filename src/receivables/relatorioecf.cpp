/*
 * Prints a titled management report one line at a time through the fiscal printer, retrying each
 * step while the operator agrees; the first refusal ends the report with false.
 */
#include "relatorioecf.h"

#include "fiscal/ecf.h"
#include "platform/prompts.h"

namespace valdoria::receivables {

bool RelatorioEcf::repetir(const std::function<QString()>& passo)
{
    for (;;) {
        const QString r = passo();
        // Only the exact answer "OK" counts as success. Any other text is shown to the operator as
        // the printer's message.
        if (r == QLatin1String("OK"))
            return true;
        if (!prompts_.question(QStringLiteral("Erro no ECF!\rMensagem: ") + r + QStringLiteral("\r")
                                   + QStringLiteral("Deseja tentar outra vez?"),
                               {}, PromptIcon::Error))
            return false;
    }
}

bool RelatorioEcf::imprimir(const QString& titulo, const QStringList& linhas)
{
    const int m = fiscal::EcfModelo;
    if (!repetir([&] { return ecf_.EcfAbrirGerencial(m, titulo); }))
        return false;
    ecf_.EcfNumeroCupom(m);
    for (const QString& l : linhas)
        if (!repetir([&] { return ecf_.EcfImprimirLinha(m, l); }))
            return false;
    return repetir([&] { return ecf_.EcfFecharGerencial(m); });
}

} // namespace valdoria::receivables
