/*
 * Holds each state's published NFC-e query addresses in one table keyed by abbreviation, and picks
 * the production or homologation column. urlQrCode and urlConsultaChave share the lookup in
 * buscar. URLConsultaNFCe turns an integer environment into the Ambiente that urlConsultaChave
 * takes. An unknown state gives an empty string, never a default address.
 */
#include "fiscal/nfce/urls.h"

#include <array>

namespace valdoria::fiscal::nfce {

namespace {

// Each row holds the QR-code page and the access-key query address, each for production and for
// homologation, and is found by its abbreviation in uf.
struct Enderecos {
    const char* uf;
    const char* qrProducao;
    const char* qrHomologacao;
    // The key-query addresses are kept exactly as they are printed, some with a scheme and some
    // without, and are returned unchanged.
    const char* chaveProducao;
    const char* chaveHomologacao;
};

// Addresses published by each state's tax authority for NFC-e queries (the list kept on the
// national NFC-e portal of ENCAT, "URLs de consulta por QR Code e por chave de acesso", and the
// states' own NFC-e pages). They change now and then: check a state's page before going live.
constexpr std::array<Enderecos, 27> tabela{{
    {"AC", "http://www.sefaznet.ac.gov.br/nfce/qrcode", "http://www.hml.sefaznet.ac.gov.br/nfce/qrcode",
     "www.sefaznet.ac.gov.br/nfce/consulta", "www.hml.sefaznet.ac.gov.br/nfce/consulta"},
    {"AL", "http://nfce.sefaz.al.gov.br/QRCode/consultarNFCe.jsp", "http://nfce.sefaz.al.gov.br/QRCode/consultarNFCe.jsp",
     "www.sefaz.al.gov.br/nfce/consulta", "www.sefaz.al.gov.br/nfce/consulta"},
    {"AM", "https://sistemas.sefaz.am.gov.br/nfceweb/consultarNFCe.jsp", "https://sistemas.sefaz.am.gov.br/nfceweb-hom/consultarNFCe.jsp",
     "www.sefaz.am.gov.br/nfce/consulta", "www.sefaz.am.gov.br/nfce/consulta"},
    {"AP", "https://www.sefaz.ap.gov.br/nfce/nfcep.php", "https://www.sefaz.ap.gov.br/nfcehml/nfce.php",
     "www.sefaz.ap.gov.br/nfce/consulta", "www.sefaz.ap.gov.br/nfce/consulta"},
    {"BA", "http://nfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx", "http://hnfe.sefaz.ba.gov.br/servicos/nfce/qrcode.aspx",
     "http://www.sefaz.ba.gov.br/nfce/consulta", "http://hinternet.sefaz.ba.gov.br/nfce/consulta"},
    {"CE", "http://nfce.sefaz.ce.gov.br/pages/ShowNFCe.html", "http://nfceh.sefaz.ce.gov.br/pages/ShowNFCe.html",
     "www.sefaz.ce.gov.br/nfce/consulta", "www.sefaz.ce.gov.br/nfce/consulta"},
    {"DF", "http://www.fazenda.df.gov.br/nfce/qrcode", "http://www.fazenda.df.gov.br/nfce/qrcode",
     "www.fazenda.df.gov.br/nfce/consulta", "www.fazenda.df.gov.br/nfce/consulta"},
    {"ES", "http://app.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx", "http://homologacao.sefaz.es.gov.br/ConsultaNFCe/qrcode.aspx",
     "www.sefaz.es.gov.br/nfce/consulta", "www.sefaz.es.gov.br/nfce/consulta"},
    {"GO", "https://nfeweb.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe", "https://nfewebhomolog.sefaz.go.gov.br/nfeweb/sites/nfce/danfeNFCe",
     "www.sefaz.go.gov.br/nfce/consulta", "www.sefaz.go.gov.br/nfce/consulta"},
    {"MA", "http://www.nfce.sefaz.ma.gov.br/portal/consultarNFCe.jsp", "http://www.hom.nfce.sefaz.ma.gov.br/portal/consultarNFCe.jsp",
     "www.sefaz.ma.gov.br/nfce/consulta", "www.sefaz.ma.gov.br/nfce/consulta"},
    {"MG", "https://portalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml", "https://hportalsped.fazenda.mg.gov.br/portalnfce/sistema/qrcode.xhtml",
     "https://portalsped.fazenda.mg.gov.br/portalnfce", "https://hportalsped.fazenda.mg.gov.br/portalnfce"},
    {"MS", "http://www.dfe.ms.gov.br/nfce/qrcode", "http://www.dfe.ms.gov.br/nfce/qrcode",
     "www.dfe.ms.gov.br/nfce/consulta", "www.dfe.ms.gov.br/nfce/consulta"},
    {"MT", "http://www.sefaz.mt.gov.br/nfce/consultanfce", "http://homologacao.sefaz.mt.gov.br/nfce/consultanfce",
     "http://www.sefaz.mt.gov.br/nfce/consultanfce", "http://homologacao.sefaz.mt.gov.br/nfce/consultanfce"},
    {"PA", "https://appnfc.sefa.pa.gov.br/portal/view/consultas/nfce/nfceForm.seam", "https://appnfc.sefa.pa.gov.br/portal-homologacao/view/consultas/nfce/nfceForm.seam",
     "www.sefa.pa.gov.br/nfce/consulta", "www.sefa.pa.gov.br/nfce/consulta"},
    {"PB", "http://www.sefaz.pb.gov.br/nfce", "http://www.sefaz.pb.gov.br/nfcehom",
     "www.sefaz.pb.gov.br/nfce/consulta", "www.sefaz.pb.gov.br/nfcehom"},
    {"PE", "http://nfce.sefaz.pe.gov.br/nfce/consulta", "http://nfcehomolog.sefaz.pe.gov.br/nfce/consulta",
     "nfce.sefaz.pe.gov.br/nfce/consulta", "nfce.sefaz.pe.gov.br/nfce/consulta"},
    {"PI", "http://www.sefaz.pi.gov.br/nfce/qrcode", "http://www.sefaz.pi.gov.br/nfce/qrcode",
     "www.sefaz.pi.gov.br/nfce/consulta", "www.sefaz.pi.gov.br/nfce/consulta"},
    {"PR", "http://www.fazenda.pr.gov.br/nfce/qrcode", "http://www.fazenda.pr.gov.br/nfce/qrcode",
     "http://www.fazenda.pr.gov.br/nfce/consulta", "http://www.fazenda.pr.gov.br/nfce/consulta"},
    {"RJ", "https://consultadfe.fazenda.rj.gov.br/consultaNFCe/QRCode", "https://consultadfe.fazenda.rj.gov.br/consultaNFCe/QRCode",
     "www.fazenda.rj.gov.br/nfce/consulta", "www.fazenda.rj.gov.br/nfce/consulta"},
    {"RN", "http://nfce.set.rn.gov.br/consultarNFCe.aspx", "http://hom.nfce.set.rn.gov.br/consultarNFCe.aspx",
     "www.set.rn.gov.br/nfce/consulta", "www.set.rn.gov.br/nfce/consulta"},
    {"RO", "http://www.nfce.sefin.ro.gov.br/consultanfce/consulta.jsp", "http://www.nfce.sefin.ro.gov.br/consultanfce/consulta.jsp",
     "www.sefin.ro.gov.br/nfce/consulta", "www.sefin.ro.gov.br/nfce/consulta"},
    {"RR", "https://www.sefaz.rr.gov.br/servlet/qrcode", "http://200.174.88.103:8080/nfce/servlet/qrcode",
     "www.sefaz.rr.gov.br/nfce/consulta", "www.sefaz.rr.gov.br/nfce/consulta"},
    {"RS", "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx", "https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx",
     "www.sefaz.rs.gov.br/nfce/consulta", "www.sefaz.rs.gov.br/nfce/consulta"},
    {"SC", "https://sat.sef.sc.gov.br/nfce/consulta", "https://hom.sat.sef.sc.gov.br/nfce/consulta",
     "https://sat.sef.sc.gov.br/nfce/consulta", "https://hom.sat.sef.sc.gov.br/nfce/consulta"},
    {"SE", "http://www.nfce.se.gov.br/nfce/qrcode", "http://www.hom.nfe.se.gov.br/nfce/qrcode",
     "http://www.nfce.se.gov.br/nfce/consulta", "http://www.hom.nfe.se.gov.br/nfce/consulta"},
    {"SP", "https://www.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
     "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica/Paginas/ConsultaQRCode.aspx",
     "https://www.nfce.fazenda.sp.gov.br/consulta", "https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"},
    {"TO", "http://www.sefaz.to.gov.br/nfce/qrcode", "http://homologacao.sefaz.to.gov.br/nfce/qrcode",
     "www.sefaz.to.gov.br/nfce/consulta", "www.sefaz.to.gov.br/nfce/consulta"},
}};

// The comparison is made after trimming and upper-casing, so " sp" matches SP. The 27
// abbreviations are distinct, so at most one row can match, and the alphabetical order of the rows
// plays no part in the linear scan.
const Enderecos* buscar(const QString& uf)
{
    const QString u = uf.trimmed().toUpper();
    for (const auto& e : tabela)
        if (u == QLatin1String(e.uf))
            return &e;
    return nullptr;
}

} // namespace

QString urlQrCode(const QString& uf, Ambiente ambiente)
{
    const auto* e = buscar(uf);
    // An unknown or empty abbreviation gives an empty string.
    if (!e)
        return {};
    // Any Ambiente other than Producao reads the homologation column. Several rows repeat the same
    // address in both columns, and for those the environment changes nothing. The static text is
    // converted to a QString on return.
    return QLatin1String(ambiente == Ambiente::Producao ? e->qrProducao : e->qrHomologacao);
}

QString urlConsultaChave(const QString& uf, Ambiente ambiente)
{
    const auto* e = buscar(uf);
    if (!e)
        return {};
    // The column is chosen the same way as in urlQrCode, here from the key-query pair.
    return QLatin1String(ambiente == Ambiente::Producao ? e->chaveProducao : e->chaveHomologacao);
}

// Only 1 means homologation; 0, 2 or any other number selects production. For example,
// URLConsultaNFCe("rs", 1) returns RS's homologation key-query address.
QString URLConsultaNFCe(const QString& uf, int ambiente)
{
    // Every state, not only the few the old program knew: the receipt must always show where the
    // consumer can look the document up.
    return urlConsultaChave(uf, ambiente == 1 ? Ambiente::Homologacao : Ambiente::Producao);
}

} // namespace valdoria::fiscal::nfce
