/*
 * Gathers the services the NFC-e management screen needs from the main window and the sale's NFC-e
 * objects, then runs that screen until it is closed.
 */
#include "gerencianfce.h"

#include "auth/tfrmsenha_supervisor.h"
#include "fiscal/gestao/tfrmgerencianfce.h"
#include "nfcevenda.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "tfrmprincipal.h"

#include <QDesktopServices>

namespace valdoria::app {

void abrirGerenciaNFCe(Tfrmprincipal& principal, NFCeVenda& nfce, const fiscal::NumeracaoFiscal& numeracao,
                       bool enviarPendentes, std::function<void(const QDate&)> abrirCupons, QWidget* pai)
{
    // The settings tab writes the file the program reads at the next start of the sales screen.
    IniFile ini(principal.ini().path());
    fiscal::gestao::ServicosGerencia s{
        principal.modulo().conexao(),
        principal.prompts(),
        nfce.sefaz(),
        numeracao,
        ini,
        nfce.pastaXml(),
        principal.contexto().Empresa.CNPJ,
        nfce.uf(),
        nfce.ambiente(),
        [&principal, pai] {
            return auth::autorizarSupervisor(principal.acesso(), principal.prompts(), principal.tentativasSenha().supervisor,
                                             principal.Supervisor, {}, pai);
        },
        [&principal](const QString& email, const QString& codigoNFCe) {
            return principal.EnviarEmailNFCeNota(email, codigoNFCe);
        },
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
        std::move(abrirCupons),
        {},
    };
    fiscal::gestao::TfrmGerenciaNFCe tela(std::move(s), enviarPendentes, pai);
    // exec runs a local event loop, so this returns only once the screen is closed.
    tela.exec();
}

} // namespace valdoria::app
