/*
 * Builds the sales screen's NFC-e objects from the data module's NFC-e settings and the ini file.
 * When the configured certificate loads, the web-service client, the authority talk, the issuer
 * and the documents-in-doubt check are built on it; otherwise only the loading error is kept.
 * Cancellation is created in either case, with a null authority pointer when there is no
 * certificate. The accessors report that absence as null or empty values.
 */
#include "nfcevenda.h"

#include "fiscal/datahora/tfrmconfigurandodatahora.h"
#include "fiscal/nfce/consultas.h"
#include "fiscal/numeracao.h"
#include "platform/relogiosistema.h"
#include "servicos.h"
#include "tfrmprincipal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace valdoria::app {

NFCeVenda::NFCeVenda(Tfrmprincipal& principal)
{
    using namespace fiscal::nfce;
    const QString pasta = principal.contexto().PastaSistema;
    const auto& config = principal.modulo().configuracaoNFCe();
    // An empty PathSalvar means an "nfce" folder under the system folder.
    const QString pastaXml = config.PathSalvar.isEmpty() ? QDir(pasta).filePath(QStringLiteral("nfce")) : config.PathSalvar;
    pastaXml_ = pastaXml;
    uf_ = config.UF;
    // Only 2 selects homologation, any other value production; with a certificate this is replaced
    // below by the client's own configuration.
    ambiente_ = config.Ambiente == 2 ? Ambiente::Homologacao : Ambiente::Producao;
    // Same file the exception handler appends to: the program's base name plus ".log" in the
    // system folder.
    const QString log = QDir(pasta).filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                             + QStringLiteral(".log"));

    auto carregado = carregarCertificadoConfigurado(principal.ini());
    if (carregado) {
        certificado_.emplace(*carregado);
        cliente_ = std::make_unique<ClienteWebService>(ConfiguracaoWebService::ler(principal.ini()), *certificado_);
        ambiente_ = cliente_->configuracao().ambiente;
        // mensagens_ and validador_ are declared before these pointers, so members' reverse-order
        // destruction removes the objects built here first.
        sefaz_ = std::make_unique<SefazNFCe>(*cliente_, mensagens_);
        emissor_ = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            principal.modulo().conexao(), principal.prompts(),
            fiscal::NumeracaoFiscal(QDir(pasta).filePath(QStringLiteral("ValdoriaPDV.ini"))), *certificado_,
            validador_, sefaz_.get(), consultasDoBanco(principal.modulo().conexao()), pastaXml, log});
        emissor_->internetConectada = [] { return InternetConectada(); };
        // A document refused for the clock: the operator sets the system clock right here.
        emissor_->abrirConfiguracaoDataHora = fiscal::abrirConfiguracaoDataHora(
            principal.prompts(), [](const QDateTime& horaLocal) { return ajustarHoraLocal(horaLocal); });
        duvidas_ = std::make_unique<DocumentosEmDuvida>(principal.modulo().conexao(), *sefaz_, pastaXml, config.UF);
        duvidas_->verAplic = versaoPrograma(QCoreApplication::applicationFilePath());
    } else {
        erroCertificado_ = carregado.erro;
    }
    // sefaz_ is still null here when the certificate failed to load.
    cancelamento_ = std::make_unique<CancelamentoNFCe>(principal.modulo().conexao(), principal.prompts(), sefaz_.get());
    cancelamento_->pastaXml = pastaXml;
    cancelamento_->uf = config.UF;
}

std::optional<QDateTime> NFCeVenda::validadeCertificado() const
{
    if (!certificado_)
        return std::nullopt;
    return certificado_->validade();
}

QString NFCeVenda::problemaCertificado(const QString& cnpjEmpresa, const QDateTime& agora) const
{
    return certificado_ ? fiscal::nfce::problemaCertificado(*certificado_, cnpjEmpresa, agora) : QString();
}

void NFCeVenda::aoMudarStatus(std::function<void(int status)> aviso)
{
    // Without a certificate there is no sefaz_ and the callback is dropped.
    if (sefaz_)
        sefaz_->aoMudarStatus = std::move(aviso);
}

} // namespace valdoria::app
