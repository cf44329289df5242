/*
 * Pulls what a receipt prints out of an NFC-e XML: each det's prod fields, the ICMSTot totals, the
 * detPag payments and vTroco; it also maps payment codes to printed names. The helpers below all
 * accept a null parent and give back nothing, an empty text or a default Decimal. A missing branch
 * of the document therefore leaves empty fields instead of failing, and only the lack of a
 * parsable document or of infNFe returns nothing.
 */
#include "fiscal/nfce/valoresnfce.h"

#include "fiscal/nfce/xml.h"

#include <map>

namespace valdoria::fiscal::nfce {

namespace {

// Compares the local name only, so a prefixed or namespaced element matches the same way; text
// nodes, comments and null never match.
bool chamado(xmlNodePtr n, const char* nome)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, reinterpret_cast<const xmlChar*>(nome)) == 0;
}

xmlNodePtr filho(xmlNodePtr pai, const char* nome)
{
    for (xmlNodePtr n = pai ? pai->children : nullptr; n; n = n->next)
        if (chamado(n, nome))
            return n;
    return nullptr;
}

QString textoDe(xmlNodePtr pai, const char* nome)
{
    const xmlNodePtr n = filho(pai, nome);
    return n ? xml::texto(n).trimmed() : QString();
}

// A missing element gives empty text, and when Decimal::parse yields nothing the default Decimal
// is used.
Decimal valorDe(xmlNodePtr pai, const char* nome)
{
    return Decimal::parse(textoDe(pai, nome)).value_or(Decimal());
}

} // namespace

std::optional<ValoresNFCe> lerValoresNFCe(const QByteArray& texto)
{
    if (texto.isEmpty())
        return std::nullopt;
    const xml::Documento doc = xml::ler(texto);
    if (!doc)
        return std::nullopt;
    // infNFe is searched for with xml::procurar from the root instead of being read as a fixed
    // child of it.
    const xmlNodePtr inf = xml::procurar(xmlDocGetRootElement(doc.get()), "infNFe");
    if (!inf)
        return std::nullopt;
    ValoresNFCe v;
    for (xmlNodePtr det = inf->children; det; det = det->next) {
        if (!chamado(det, "det"))
            continue;
        const xmlNodePtr prod = filho(det, "prod");
        ValoresNFCe::Item i;
        // A missing nItem gives 0, and so does a non-numeric one, since QString::toInt returns 0
        // on failure; xmlGetProp's copy is freed right after.
        const xmlChar* n = xmlGetProp(det, reinterpret_cast<const xmlChar*>("nItem"));
        i.numero = n ? QString::fromUtf8(reinterpret_cast<const char*>(n)).toInt() : 0;
        xmlFree(const_cast<xmlChar*>(n));
        i.codigo = textoDe(prod, "cProd");
        i.descricao = textoDe(prod, "xProd");
        i.unidade = textoDe(prod, "uCom");
        i.quantidade = valorDe(prod, "qCom");
        i.unitario = valorDe(prod, "vUnCom");
        i.total = valorDe(prod, "vProd");
        i.desconto = valorDe(prod, "vDesc");
        i.acrescimo = valorDe(prod, "vOutro");
        v.itens.push_back(i);
    }
    // Null passes through both calls, so a document without total or ICMSTot leaves all four
    // totals at the default.
    const xmlNodePtr tot = filho(filho(inf, "total"), "ICMSTot");
    v.vProd = valorDe(tot, "vProd");
    v.vDesc = valorDe(tot, "vDesc");
    v.vOutro = valorDe(tot, "vOutro");
    v.vNF = valorDe(tot, "vNF");
    const xmlNodePtr pag = filho(inf, "pag");
    for (xmlNodePtr d = pag ? pag->children : nullptr; d; d = d->next)
        if (chamado(d, "detPag"))
            v.pagamentos.push_back({textoDe(d, "tPag"), textoDe(d, "xPag"), valorDe(d, "vPag")});
    v.troco = valorDe(pag, "vTroco");
    return v;
}

// A known code wins over xPag, so "17" prints "PIX" whatever xPag says. Other codes print xPag in
// upper case: "99" with "Boleto" prints "BOLETO", and with an empty xPag prints "OUTROS".
QString nomeFormaPagamento(const QString& tPag, const QString& xPag)
{
    static const std::map<QString, QString> nomes{
        {QStringLiteral("01"), QStringLiteral("DINHEIRO")},
        {QStringLiteral("02"), QStringLiteral("CHEQUE")},
        {QStringLiteral("03"), QStringLiteral("CARTAO DE CREDITO")},
        {QStringLiteral("04"), QStringLiteral("CARTAO DE DEBITO")},
        {QStringLiteral("05"), QStringLiteral("CREDITO LOJA")},
        {QStringLiteral("10"), QStringLiteral("VALE ALIMENTACAO")},
        {QStringLiteral("11"), QStringLiteral("VALE REFEICAO")},
        {QStringLiteral("17"), QStringLiteral("PIX")},
        {QStringLiteral("90"), QStringLiteral("SEM PAGAMENTO")},
    };
    if (const auto it = nomes.find(tPag); it != nomes.end())
        return it->second;
    return xPag.isEmpty() ? QStringLiteral("OUTROS") : xPag.toUpper();
}

} // namespace valdoria::fiscal::nfce
