#include "fiscal/nfce/emissor.h"

#include "data/funcoes.h"
#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/mensagens.h"
#include "fiscal/nfce/qrcode.h"
#include "fiscal/nfce/urls.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/xml.h"

namespace valdoria::fiscal::nfce {

Resultado<NFCeGerada> gerarNFCe(const Venda& venda, const CertificadoA1& certificado,
                                const ValidadorEsquema& validador, const ConsultasNFCe& consultas)
{
    using R = Resultado<NFCeGerada>;
    // The QR code of version 2 is sealed with the CSC, online and offline alike: without it the
    // authority refuses the document (or, offline, later).
    if (venda.config.versaoQrCode < 3 && venda.config.csc.trimmed().isEmpty())
        return R::falha(QString::fromUtf8(CscNaoConfigurado));
    auto montado = montarArvoreNFCe(venda, consultas);
    if (!montado)
        return R::falha(montado.erro);

    NFCeGerada g;
    g.documento = std::move(montado->documento);
    xml::Documento doc = std::move(montado->arvore);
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

    // The authority refuses a message over its size limit unread; such a sale must go as several
    // documents. Measured as it would travel (the lot around the document).
    const qsizetype tamanho = pedidoAutorizacao(g.xml, QStringLiteral("1")).size();
    if (tamanho > TamanhoMaximoMensagem)
        return R::falha(QStringLiteral("A NFC-e desta venda ficou com %1 KB, acima do limite de %2 KB que a SEFAZ "
                                       "aceita por documento, e não foi enviada.\rDivida a venda em duas ou mais "
                                       "NFC-e (menos itens em cada uma).")
                            .arg((tamanho + 1023) / 1024)
                            .arg(TamanhoMaximoMensagem / 1000));

    // The tree just written is the document sent: checked as it stands, not read back.
    const QStringList erros = validador.validar(doc.get());
    if (!erros.isEmpty())
        return R::falha(erros.join(QLatin1Char('\n')));
    return R::ok(std::move(g));
}

} // namespace valdoria::fiscal::nfce
