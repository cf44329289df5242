/*
 * Builds the coupon screens' services out of the main window, its context and a RecursosCupons
 * bundle, then opens the coupon list, the pending-sales sender and the NFG file screen as modal
 * dialogs. servicosCupons fills ServicosCupons with references and with lambdas that capture the
 * main window, its context and the bundle by reference, so the result is valid only while those
 * live. Each abrir function builds its screen and runs exec() before returning, so the references
 * it hands over never outlive the call.
 */
#include "cuponsvenda.h"

#include "auth/senhacancelamento.h"
#include "fiscal/ecf.h"
#include "fiscal/nfce/consultas.h"
#include "fiscal/nfce/textoibpt.h"
#include "nfcevenda.h"
#include "servicos.h"
#include "platform/prompts.h"
#include "tfrmprincipal.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>

namespace valdoria::app {

fiscal::cupons::ServicosCupons servicosCupons(RecursosCupons& r, QWidget*)
{
    Tfrmprincipal& p = r.principal;
    data::Contexto& ctx = p.contexto();
    // Positional aggregate initialisation: the order of these entries must follow the order of the
    // fields of ServicosCupons.
    fiscal::cupons::ServicosCupons s{
        p.modulo().conexao(),
        p.prompts(),
        r.ecf,
        r.estadoEcf,
        r.impressora,
        ctx.Empresa,
        ctx.DocumentoECF,
        r.nfce.uf(),
        r.nfce.ambiente(),
        [&p] { return fiscal::nfce::lerChaveIbpt(p.modulo().Conexao_Servidor()); },
        [&ctx] { return ctx.ServidorOnline; },
        [&r](const QString& codigo) { return r.nfce.cancelamento().Cancela_Documento_Fiscal(codigo); },
        // The same password and the same count of wrong tries as the counter's cancellation panel.
        [&p] {
            // The rules object is entered before the prompt is shown. A cancelled prompt returns
            // false without calling confirmar. A refusal shows the denied text and also returns
            // false.
            auth::SenhaCancelamento regras(p.acesso(), p.Supervisor, p.tentativasSenha().supervisor);
            regras.entrar();
            const auto senha = p.prompts().input(QStringLiteral("Cancelar Cupom"), auth::SenhaCancelamento::TextoEntrada, {}, true);
            if (!senha)
                return false;
            const auth::ResultadoCancelamento res = regras.confirmar(auth::SenhaCancelamento::LegendaCupom, *senha);
            if (!res.autorizado)
                p.prompts().message(auth::SenhaCancelamento::TextoNegado, QStringLiteral("Aviso"), PromptIcon::Warning);
            return res.autorizado;
        },
        r.cupomAberto,
        [](const QUrl& url) { QDesktopServices::openUrl(url); },
        r.caixaLivre,
        ctx.ConfigPDV.AJUSTAR_RESOLUCAO,
    };
    return s;
}

void abrirCuponsFiscais(RecursosCupons& r, const QDate& dia, QWidget* pai)
{
    fiscal::cupons::TfrmCupons tela(servicosCupons(r, pai), fiscal::cupons::ModoLista::Fiscais, dia, pai);
    tela.exec();
}

void abrirVendasPendentes(RecursosCupons& r, std::function<bool(fiscal::nfce::PedidoNFCe&)> emitir, QWidget* pai)
{
    Tfrmprincipal& p = r.principal;
    // The OrigemPedido lambda runs anew on each call, so the company, formas, NFC-e parameters and
    // the internet check reflect the moment of that call. An activity branch of 4 sets
    // postoCombustivel.
    fiscal::cupons::EnvioPendentes envio({
        p.modulo().conexao(),
        p.prompts(),
        std::move(emitir),
        [&p] {
            const data::Contexto& ctx = p.contexto();
            fiscal::cupons::OrigemPedido o;
            o.empresa = ctx.Empresa;
            o.parametros = fiscal::nfce::parametrosDe(p.modulo().configuracaoNFCe());
            o.parametros.versaoPrograma = fiscal::nfce::versaoPrograma(QCoreApplication::applicationFilePath());
            o.formas = ctx.Formas;
            o.postoCombustivel = ctx.ConfigPDV.RAMO_ATIVIDADE == 4;
            o.cnpjCredenciadora = ctx.ConfigPDV.CNPJ_CREDENCIADORA_TEF;
            o.online = InternetConectada();
            return o;
        },
        [](int ms) {
            // The wait hook keeps the window repainting during a wait of ms milliseconds while it
            // ignores user input, so the operator cannot act on the screen mid-send.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(static_cast<unsigned long>(ms));
        },
    });
    fiscal::cupons::TfrmVendasPendentes tela(p.modulo().conexao(), p.prompts(), std::move(envio), pai);
    tela.exec();
}

// The NFG screen starts on today's date; for the range and folder the user chooses, its callback
// has the ECF write the Cat52 file with the fixed model.
void abrirArquivoNFG(RecursosCupons& r, QWidget* pai)
{
    fiscal::cupons::TfrmNFG tela(
        r.principal.prompts(), r.principal.contexto().PastaSistema,
        [&r](const QDate& inicio, const QDate& fim, const QString& pasta) {
            return r.ecf.EcfGerarCat52(fiscal::EcfModelo, inicio, fim, pasta);
        },
        QDate::currentDate(), pai);
    tela.exec();
}

} // namespace valdoria::app
