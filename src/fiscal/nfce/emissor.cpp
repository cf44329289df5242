#include "fiscal/nfce/emissor.h"

#include "data/funcoes.h"
#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/qrcode.h"
#include "fiscal/nfce/urls.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/xml.h"

namespace valdoria::fiscal::nfce {

Resultado<NFCeGerada> gerarNFCe(const Venda& venda, const CertificadoA1& certificado,
                                const ValidadorEsquema& validador, const ConsultasNFCe& consultas)
{
    using R = Resultado<NFCeGerada>;
    auto documento = montarNFCe(venda, consultas);
    if (!documento)
        return R::falha(documento.erro);

    NFCeGerada g;
    g.documento = std::move(*documento);
    xml::Documento doc = xml::ler(g.documento.xml);
    auto digest = assinarDocumento(doc.get(), certificado);
    if (!digest)
        return R::falha(digest.erro);
    g.digestValue = *digest;

    const QString uf = venda.empresa.UF.trimmed().toUpper();
    DadosQrCode qr;
    qr.chave = g.documento.chave;
    qr.ambiente = venda.config.ambiente;
    qr.contingencia = venda.contingencia;
    qr.emissao = g.documento.emissao;
    qr.valorTotal = g.documento.totais.vNF;
    qr.digestValue = g.digestValue;
    if (venda.consumidor)
        qr.cpfCnpjDestinatario = data::somenteNumeros(venda.consumidor->documento);
    qr.versao = venda.config.versaoQrCode;
    qr.idCsc = venda.config.idCsc;
    qr.csc = venda.config.csc;
    g.qrCode = textoQrCode(uf, qr, &certificado);
    g.urlChave = urlConsultaChave(uf, venda.config.ambiente);
    if (g.qrCode.isEmpty() || g.urlChave.isEmpty())
        return R::falha(QStringLiteral("Não foi possível montar o QR Code da NFC-e (UF ") + uf + QLatin1Char(')'));

    // The supplementary group sits between infNFe and the signature, outside what was signed.
    xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
    xmlNodePtr assinatura = xml::procurar(raiz->children, "Signature");
    xmlNodePtr supl = xmlNewNode(raiz->ns, reinterpret_cast<const xmlChar*>("infNFeSupl"));
    xmlAddPrevSibling(assinatura, supl);
    xml::Elemento(supl).campo("qrCode", g.qrCode).campo("urlChave", g.urlChave);
    g.xml = xml::gravar(doc.get());

    const QStringList erros = validador.validar(g.xml);
    if (!erros.isEmpty())
        return R::falha(erros.join(QLatin1Char('\n')));
    return R::ok(std::move(g));
}

} // namespace valdoria::fiscal::nfce
