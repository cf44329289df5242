/*
 * Turns a sale into an NFC-e (model 65, layout 4.00) as a libxml2 tree plus the document data kept
 * beside it. montarArvoreNFCe works in two passes: it first checks the issuer and consumer, then
 * computes each kept item's values, apportioned discount and surcharge, codes and tax group while
 * summing the totals, and fails before any XML exists. Only then does it build the access key and
 * write the tree, with the items in the same order. montarNFCe serialises that tree into the
 * document's xml, and parametrosDe maps the stored NFC-e configuration onto ParametrosNFCe.
 */
#include "fiscal/nfce/documento.h"

#include "data/funcoes.h"
#include "fiscal/nfce/anp.h"
#include "fiscal/nfce/chave.h"
#include "fiscal/nfce/regras.h"
#include "fiscal/nfce/uf.h"
#include "fiscal/nfce/xml.h"

#include <QStringList>

namespace valdoria::fiscal::nfce {

namespace {

using xml::Elemento;

// Money amounts always go with exactly two decimals.
QString d2(Decimal d) { return d.toString(2); }

// Up to `max` decimals without trailing zeros, never fewer than two (quantities and unit prices).
QString variavel(Decimal d, int max)
{
    QString s = d.toString(max);
    // Chops zeros only while more than two digits follow the dot. For example, 1.5 with max 4
    // gives "1.5000", then "1.500", then "1.50", and stops there.
    while (s.endsWith(QLatin1Char('0')) && s.indexOf(QLatin1Char('.')) < s.size() - 3)
        s.chop(1);
    return s;
}

QString digitos(const QString& t) { return data::somenteNumeros(t); }

// Only the two exact texts, once trimmed, give 2 or 3; any other text, including an empty one,
// counts as CRT 1.
int codigoCrt(const QString& crt)
{
    const QString t = crt.trimmed();
    if (t == QLatin1String("2 - SIMPLES NACIONAL - EXCESSO DE SUBLIMITE DA RECEITA BRUTA"))
        return 2;
    if (t == QLatin1String("3 - REGIME NORMAL"))
        return 3;
    return 1;
}

// The tax part of an item, computed before it is written.
struct Icms {
    QString cst, csosn;
    Decimal base, valor;
    // Retained substitution amounts, filled only for CSOSN 500 or CST 60, and written again as the
    // effective values.
    Decimal vbcStRet, pSt, vIcmsStRet;
    Decimal taxaMono, qMono, vMono;     // monophasic fuel ICMS
};

// A non-empty CSOSN always takes the Simples branch: 500 writes the retained group and any other
// CSOSN writes ICMSSN102 with only origin and code. Otherwise the CST picks the group, and an
// unknown CST falls to ICMS90 with the item's own base and amount. Origin is always "0".
void escreverIcms(Elemento imposto, const ItemNFCe& it, const Icms& i)
{
    Elemento grupoIcms = imposto.filho("ICMS");
    const QString zero = QStringLiteral("0.00");
    if (!i.csosn.isEmpty()) {
        if (i.csosn == QLatin1String("500")) {
            grupoIcms.filho("ICMSSN500")
                .campo("orig", QStringLiteral("0")).campo("CSOSN", i.csosn)
                .campo("vBCSTRet", d2(i.vbcStRet)).campo("pST", variavel(i.pSt, 4))
                .campo("vICMSSTRet", d2(i.vIcmsStRet))
                .campo("pRedBCEfet", zero).campo("vBCEfet", d2(i.vbcStRet))
                .campo("pICMSEfet", variavel(i.pSt, 4)).campo("vICMSEfet", d2(i.vIcmsStRet));
        } else {
            grupoIcms.filho("ICMSSN102").campo("orig", QStringLiteral("0")).campo("CSOSN", i.csosn);
        }
        return;
    }
    const QString& cst = i.cst;
    const QString aliquota = variavel(it.aliquota, 4);
    // Base modality 3 plus the item's own base, rate and amount; shared by CST 00 and the ICMS90
    // fallback.
    const auto proprio = [&](Elemento g) {
        g.campo("modBC", QStringLiteral("3")).campo("vBC", d2(i.base))
            .campo("pICMS", aliquota).campo("vICMS", d2(i.valor));
    };
    // Writes orig and CST before returning the group, so they come ahead of whatever the caller
    // chains after them.
    const auto grupo = [&](const char* nome) {
        Elemento g = grupoIcms.filho(nome);
        g.campo("orig", QStringLiteral("0")).campo("CST", cst);
        return g;
    };
    if (cst == QLatin1String("00")) {
        proprio(grupo("ICMS00"));
    } else if (cst == QLatin1String("02")) {
        grupo("ICMS02").campo("qBCMono", variavel(i.qMono, 4))
            .campo("adRemICMS", variavel(i.taxaMono, 4)).campo("vICMSMono", d2(i.vMono));
    } else if (cst == QLatin1String("15")) {
        // Retention by the taxpayer is not part of a counter sale: its group goes with zeros, as
        // its document totals do.
        grupo("ICMS15").campo("qBCMono", variavel(i.qMono, 4))
            .campo("adRemICMS", variavel(i.taxaMono, 4)).campo("vICMSMono", d2(i.vMono))
            .campo("adRemICMSReten", zero).campo("vICMSMonoReten", zero);
    } else if (cst == QLatin1String("20")) {
        // A zero pRedBC means the base is written unreduced.
        grupo("ICMS20").campo("modBC", QStringLiteral("3")).campo("pRedBC", zero)
            .campo("vBC", d2(i.base)).campo("pICMS", aliquota).campo("vICMS", d2(i.valor));
    } else if (cst == QLatin1String("40") || cst == QLatin1String("41")) {
        // CST 40 and 41 share the ICMS40 group, which carries only origin and the CST itself.
        grupo("ICMS40");
    } else if (cst == QLatin1String("53")) {
        grupo("ICMS53").campo("qBCMono", variavel(i.qMono, 4))
            .campo("adRemICMS", variavel(i.taxaMono, 4)).campo("vICMSMonoDif", d2(i.vMono));
    } else if (cst == QLatin1String("60")) {
        // The effective fields repeat the retained base, rate and amount, with a zero reduction.
        grupo("ICMS60").campo("vBCSTRet", d2(i.vbcStRet)).campo("pST", variavel(i.pSt, 4))
            .campo("vICMSSTRet", d2(i.vIcmsStRet))
            .campo("pRedBCEfet", zero).campo("vBCEfet", d2(i.vbcStRet))
            .campo("pICMSEfet", variavel(i.pSt, 4)).campo("vICMSEfet", d2(i.vIcmsStRet));
    } else if (cst == QLatin1String("61")) {
        grupo("ICMS61").campo("qBCMonoRet", variavel(i.qMono, 4))
            .campo("adRemICMSRet", variavel(i.taxaMono, 4)).campo("vICMSMonoRet", d2(i.vMono));
    } else {
        proprio(grupo("ICMS90"));
    }
}

// PIS and COFINS carry only their CST: the groups that require amounts get zeros.
void escreverPisCofins(Elemento imposto, const char* tributo, const QString& cstTexto)
{
    // Keeps the last two digits, left-padded with zeros: "1" gives "01" and "123" gives "23". A
    // text without digits writes no group at all.
    const QString cst = digitos(cstTexto).rightJustified(2, QLatin1Char('0')).right(2);
    if (digitos(cstTexto).isEmpty())
        return;
    const bool pis = QLatin1String(tributo) == QLatin1String("PIS");
    const int n = cst.toInt();
    Elemento g = imposto.filho(tributo);
    const QString zero = QStringLiteral("0.00");
    // 01 and 02 go as rate groups, 03 as the quantity group, 04 to 09 as not taxed, and everything
    // else (00, 49, 99 and the rest) as the other group. Every amount is zero.
    if (n == 1 || n == 2) {
        g.filho(pis ? "PISAliq" : "COFINSAliq").campo("CST", cst).campo("vBC", zero)
            .campo(pis ? "pPIS" : "pCOFINS", zero).campo(pis ? "vPIS" : "vCOFINS", zero);
    } else if (n == 3) {
        g.filho(pis ? "PISQtde" : "COFINSQtde").campo("CST", cst)
            .campo("qBCProd", QStringLiteral("0.0000")).campo("vAliqProd", QStringLiteral("0.0000"))
            .campo(pis ? "vPIS" : "vCOFINS", zero);
    } else if (n >= 4 && n <= 9) {
        g.filho(pis ? "PISNT" : "COFINSNT").campo("CST", cst);
    } else {
        g.filho(pis ? "PISOutr" : "COFINSOutr").campo("CST", cst).campo("vBC", zero)
            .campo(pis ? "pPIS" : "pCOFINS", zero).campo(pis ? "vPIS" : "vCOFINS", zero);
    }
}

// The CEST of the longest NCM prefix the table knows; empty when none.
QString cestDoItem(const QString& ncm, const ConsultasNFCe& q)
{
    // Tries ever shorter prefixes, from the whole NCM down to its first digit. For 22030000 it
    // asks 22030000, then 2203000, and so on; the first answer with digits wins. Without a lookup
    // the result is empty.
    if (q.cestPorNcm) {
        for (auto n = ncm.size(); n >= 1; --n) {
            const QString cest = digitos(q.cestPorNcm(ncm.left(n)));
            if (!cest.isEmpty())
                return cest;
        }
    }
    return {};
}

} // namespace

Resultado<ArvoreNFCe> montarArvoreNFCe(const Venda& venda, const ConsultasNFCe& consultas)
{
    using R = Resultado<ArvoreNFCe>;
    const data::TEmpresa& emp = venda.empresa;
    const QString uf = emp.UF.trimmed().toUpper();
    // Issuer data is checked before any item; the messages use \r to break lines.
    if (uf.isEmpty())
        return R::falha(QStringLiteral("UF do emitente não informada.\rInforme este campo no "
                                       "módulo de retaguarda antes de realizar a emissão de NFC-e."));
    if (emp.COD_MUNICIPIO_IBGE.trimmed().isEmpty())
        return R::falha(QStringLiteral("Código IBGE do município do emitente não informado.\rInforme "
                                       "este campo no Configuração PDV antes de realizar a emissão de NFC-e."));
    const ParametrosNFCe& cfg = venda.config;
    const int crt = codigoCrt(emp.CRT);
    // Only Simples Nacional proper (CRT 1) reports by CSOSN; over the sub-limit (CRT 2) the
    // company reports by CST like the normal regime.
    const bool porCst = crt != 1;
    const bool homologacao = cfg.ambiente == Ambiente::Homologacao;

    DocumentoNFCe doc;
    // An invalid sale time falls back to the current UTC time. The same instant feeds the local
    // emission time, the key date and dhEmi.
    const QDateTime emissao = venda.emissao.isValid() ? venda.emissao : QDateTime::currentDateTimeUtc();
    doc.emissao = horaLocalUf(emissao, uf);
    doc.emissaoTexto = doc.emissao.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));

    // The consumer goes by a document the authority can check: a wrong check digit would have
    // the whole invoice refused.
    DocumentoDestinatario destinatario;
    // A consumer whose document has no digits gets no dest group, and no check either.
    if (venda.consumidor && !digitos(venda.consumidor->documento).isEmpty()) {
        destinatario = documentoDestinatario(venda.consumidor->documento);
        if (!destinatario.valido())
            return R::falha(QStringLiteral("CPF/CNPJ do consumidor inválido: ") + venda.consumidor->documento.trimmed()
                            + QStringLiteral("\rCorrija o documento do consumidor (ou deixe-o em branco) e "
                                             "finalize a venda novamente."));
    }

    // Items: values, codes and taxes first, so that a refused item stops before any XML exists.
    std::vector<const ItemVenda*> vendidos;
    std::vector<Decimal> totais;
    Decimal somaItens;
    for (const ItemVenda& item : venda.itens) {
        // Items with zero or negative quantity are dropped here. From now on, index n means the
        // same item in vendidos, totais, the apportionment, impostos, combustivel and doc.itens.
        if (item.quantidade <= Decimal())
            continue;
        vendidos.push_back(&item);
        // Each item goes in cents, and the products total is the sum of what the items show.
        const Decimal total = item.valorTotal.roundHalfEven(2);
        totais.push_back(total);
        somaItens += total;
    }
    if (vendidos.empty())
        return R::falha(QStringLiteral("Nenhum produto a incluir na NFC-e."));
    // Spreads the discount and surcharge over the rounded item totals; an empty result is reported
    // as a discount larger than the products total.
    const auto rateio = ratear(totais, venda.desconto, venda.acrescimo);
    if (!rateio)
        return R::falha(QStringLiteral("O desconto de R$ ") + venda.desconto.toBrazilian(2)
                        + QStringLiteral(" é maior que o total dos produtos (R$ ") + somaItens.toBrazilian(2)
                        + QStringLiteral(")."));

    std::optional<QString> ncmInformado;
    std::vector<Icms> impostos;
    std::vector<bool> combustivel;
    for (std::size_t n = 0; n < vendidos.size(); ++n) {
        const ItemVenda& item = *vendidos[n];
        ItemNFCe it;
        // Numbering follows the kept items only, so dropped lines leave no gaps.
        it.numero = int(n) + 1;
        it.codigo = item.codigo.trimmed();
        it.quantidade = item.quantidade;
        it.valor = totais[n];   // in cents, as summed above
        it.desconto = (*rateio)[n].desconto;
        it.acrescimo = (*rateio)[n].acrescimo;
        // The unit price is derived from the rounded total. For example, 10.00 for 3 units gives
        // 3.333..., written later with up to six decimals.
        it.valorUnitario = it.valor / item.quantidade;
        it.aliquota = item.aliquota;
        it.cEAN = eanValido(item.codigoBarras, !venda.cupomGravado) ? item.codigoBarras.trimmed()
                                                                    : QStringLiteral("SEM GTIN");
        // In homologation the first item's description is replaced by DescricaoHomologacao.
        it.descricao = homologacao && n == 0 ? QString::fromLatin1(DescricaoHomologacao) : xml::limpar(item.nome, 120);

        it.ncm = digitos(item.ncm);
        // The NCM question is asked at most once per sale. An answer with at least eight digits
        // serves every later item without NCM; no lookup or a shorter answer aborts the whole
        // document.
        if (it.ncm.isEmpty()) {
            if (!ncmInformado) {
                std::optional<QString> resposta;
                if (consultas.perguntarNcm)
                    resposta = consultas.perguntarNcm();
                if (!resposta || digitos(*resposta).size() < 8)
                    return R::falha(QStringLiteral("Existem produtos sem NCM"));
                ncmInformado = digitos(*resposta);
            }
            it.ncm = *ncmInformado;
        }

        // An empty item CFOP is derived from CST, own production and the fuel-station flag; an
        // empty result is reported as an invalid CST.
        it.cfop = item.cfop.trimmed().isEmpty()
            ? data::cfopItemNFCe(item.cst, item.producaoPropria, cfg.postoCombustivel, QString())
            : item.cfop.trimmed();
        if (it.cfop.isEmpty())
            return R::falha(QStringLiteral("Produto ") + it.codigo + QStringLiteral(" com CST inválido"));
        // 5656 stands only for items with an ANP code, which get the comb group; without one it
        // becomes 5405.
        const bool comb = it.cfop == QLatin1String("5656") && !item.codigoAnp.trimmed().isEmpty();
        if (it.cfop == QLatin1String("5656") && !comb)
            it.cfop = QStringLiteral("5405");
        combustivel.push_back(comb);

        if (consultas.beneficioFiscal && !item.cst.trimmed().isEmpty())
            it.cBenef = consultas.beneficioFiscal(item.cst.trimmed(), it.cfop).trimmed();

        Icms i;
        const Decimal cem = Decimal::fromInt(100);
        // The discount lowers the tax base and the surcharge raises it.
        it.valorIcms = (it.aliquota * it.liquido() / cem).roundHalfEven(2);
        bool retido = false;
        if (porCst) {
            i.cst = cstRegimeNormal(item.cst, it.cfop);
            it.cst = i.cst;
            // Only CST 00, 20 and 90 carry their own base and amount, so only these reach vBC and
            // vICMS in the totals.
            static const QStringList comBase{QStringLiteral("00"), QStringLiteral("20"), QStringLiteral("90")};
            if (comBase.contains(i.cst)) {
                i.base = it.liquido();
                i.valor = it.valorIcms;
            }
            retido = i.cst == QLatin1String("60");
            if (i.cst == QLatin1String("02") || i.cst == QLatin1String("15")
                || i.cst == QLatin1String("53") || i.cst == QLatin1String("61")) {
                // The rate per unit comes from the ANP table by the first nine characters. The
                // quantity base is the sold quantity, except for 61, where it is unit base times
                // quantity at four decimals. For example, rate 1.22 on 30.5 units gives 37.21.
                i.taxaMono = adRemAnp(item.codigoAnp.left(9));
                i.qMono = i.cst == QLatin1String("61")
                    ? (item.vbcStRetUnitario * item.quantidade).roundHalfEven(4)
                    : item.quantidade;
                // The layout carries these amounts with two decimals.
                i.vMono = (i.taxaMono * item.quantidade).roundHalfEven(2);
            }
        } else {
            // Under Simples Nacional only CSOSN 500 counts as retained.
            i.csosn = csosnSimples(item.cst, it.cfop, item.producaoPropria);
            it.csosn = i.csosn;
            retido = i.csosn == QLatin1String("500");
        }
        if (exigeCest(i.cst, i.csosn)) {
            it.cest = cestDoItem(it.ncm, consultas);
            if (it.cest.isEmpty())
                return R::falha(QStringLiteral("Produto ") + it.codigo + QStringLiteral(" - ") + xml::limpar(item.nome)
                                + QStringLiteral(" sem CEST.\rO item sai com ICMS cobrado por substituição tributária (")
                                + (i.csosn.isEmpty() ? QStringLiteral("CST 60") : QStringLiteral("CSOSN 500"))
                                + QStringLiteral(") e a tabela de CEST não tem código para o NCM ") + it.ncm
                                + QStringLiteral(".\rCadastre o CEST deste NCM antes de emitir a NFC-e."));
        }
        if (retido) {
            // A unit base or unit amount that is not positive is replaced by 1 in total. For
            // example, 4.25 times 2 units gives 8.50; a missing pST takes the item's rate.
            i.vbcStRet = item.vbcStRetUnitario > Decimal()
                ? (item.vbcStRetUnitario * item.quantidade).roundHalfEven(2) : Decimal::fromInt(1);
            i.pSt = item.pSt > Decimal() ? item.pSt : item.aliquota;
            i.vIcmsStRet = item.vIcmsStRetUnitario > Decimal()
                ? (item.vIcmsStRetUnitario * item.quantidade).roundHalfEven(2) : Decimal::fromInt(1);
            it.vbcStRet = i.vbcStRet;
            it.vIcmsStRet = i.vIcmsStRet;
        }
        it.baseIcms = i.base;

        // Totals grow item by item. The monophasic sums for 02, 15 and 53 are kept apart from
        // those for 61, and either one sets the flag that writes them at the end.
        TotaisNFCe& t = doc.totais;
        t.vBC += i.base;
        t.vICMS += i.valor;
        t.vProd += it.valor;
        t.vDesc += it.desconto;
        t.vOutro += it.acrescimo;
        if (i.cst == QLatin1String("02") || i.cst == QLatin1String("15") || i.cst == QLatin1String("53")) {
            t.qBCMono += i.qMono;
            t.vICMSMono += i.vMono;
            t.monofasico = true;
        } else if (i.cst == QLatin1String("61")) {
            t.qBCMonoRet += i.qMono;
            t.vICMSMonoRet += i.vMono;
            t.monofasico = true;
        }
        impostos.push_back(i);
        doc.itens.push_back(it);
    }
    // For example, products 100.00 minus discount 5.00 plus surcharge 2.00 gives 97.00, the amount
    // the payments are matched against.
    doc.totais.vNF = doc.totais.vProd - doc.totais.vDesc + doc.totais.vOutro;
    doc.pagamento = montarPagamentos(venda.pagamentos, doc.totais.vNF);

    // Access key.
    ChaveAcesso chave;
    // Emission type 9 marks offline contingency and 1 normal emission. A sale that already carries
    // a numeric code keeps it, so the same data yields the same key.
    chave.cUF = codigoUf(uf);
    chave.emissao = doc.emissao.date();
    chave.cnpj = digitos(emp.CNPJ);
    chave.serie = venda.serie;
    chave.numero = venda.numero.toLongLong();
    chave.tipoEmissao = venda.contingencia ? 9 : 1;
    chave.codigoNumerico = venda.codigoNumerico.isEmpty() ? ChaveAcesso::codigoAleatorio(chave.numero)
                                                          : venda.codigoNumerico;
    doc.chave = chave.completa();

    // The document.
    xml::Documento d(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
    xmlNodePtr raiz = xmlNewNode(nullptr, reinterpret_cast<const xmlChar*>("NFe"));
    xmlSetNs(raiz, xmlNewNs(raiz, reinterpret_cast<const xmlChar*>(xml::NsNFe), nullptr));
    xmlDocSetRootElement(d.get(), raiz);
    Elemento inf = Elemento(raiz).filho("infNFe");
    inf.atributo("Id", QStringLiteral("NFe") + doc.chave).atributo("versao", QStringLiteral("4.00"));

    const QString dhEmi = dataHoraUf(emissao, uf);
    Elemento ide = inf.filho("ide");
    // cDV repeats the key's last character, and tpAmb writes the environment's numeric value.
    ide.campo("cUF", QString::number(chave.cUF))
        .campo("cNF", chave.codigoNumerico)
        .campo("natOp", QStringLiteral("VENDA"))
        .campo("mod", QStringLiteral("65"))
        .campo("serie", QString::number(venda.serie))
        .campo("nNF", QString::number(chave.numero))
        .campo("dhEmi", dhEmi)
        .campo("tpNF", QStringLiteral("1"))
        .campo("idDest", QStringLiteral("1"))
        .campo("cMunFG", digitos(emp.COD_MUNICIPIO_IBGE))
        .campo("tpImp", QStringLiteral("4"))
        .campo("tpEmis", QString::number(chave.tipoEmissao))
        .campo("cDV", doc.chave.right(1))
        .campo("tpAmb", QString::number(int(cfg.ambiente)))
        .campo("finNFe", QStringLiteral("1"))
        .campo("indFinal", QStringLiteral("1"))
        .campo("indPres", QStringLiteral("1"))
        .campo("procEmi", QStringLiteral("0"))
        .campo("verProc", cfg.versaoPrograma.trimmed().isEmpty() ? QStringLiteral("1")
                                                                  : cfg.versaoPrograma.left(20));
    // In contingency the entry time equals the emission time, with a fixed justification.
    if (venda.contingencia)
        ide.campo("dhCont", dhEmi).campo("xJust", QString::fromLatin1(JustificativaContingencia));

    Elemento emitente = inf.filho("emit");
    emitente.campo("CNPJ", digitos(emp.CNPJ)).campo("xNome", xml::limpar(emp.NOME, 60))
        .opcional("xFant", xml::limpar(emp.NOME, 60));
    Elemento ender = emitente.filho("enderEmit");
    const QString fone = digitos(emp.TELEFONE);
    // An empty number goes as "999"; the phone appears only with 6 to 14 digits.
    ender.campo("xLgr", xml::limpar(emp.ENDERECO, 60))
        .campo("nro", xml::limpar(emp.NUMERO).isEmpty() ? QStringLiteral("999") : xml::limpar(emp.NUMERO, 60))
        .opcional("xCpl", xml::limpar(emp.COMPLEMENTO, 60))
        .campo("xBairro", xml::limpar(emp.BAIRRO, 60))
        .campo("cMun", digitos(emp.COD_MUNICIPIO_IBGE))
        .campo("xMun", xml::limpar(emp.CIDADE, 60))
        .campo("UF", uf)
        // Kept as eight digits: a CEP that starts with 0 would lose it as a number.
        .campo("CEP", digitos(emp.CEP).rightJustified(8, QLatin1Char('0')).right(8))
        .campo("cPais", QStringLiteral("1058"))
        .campo("xPais", QStringLiteral("BRASIL"))
        .opcional("fone", fone.size() >= 6 && fone.size() <= 14 ? fone : QString());
    // "ISENTO" is matched without regard to case and written as is; any other IE keeps only its
    // digits.
    const QString ie = emp.IE.trimmed().toUpper() == QLatin1String("ISENTO") ? QStringLiteral("ISENTO")
                                                                            : digitos(emp.IE);
    emitente.campo("IE", ie).campo("CRT", QString::number(crt));

    // The consumer's CNPJ wins over the CPF. In homologation the name is replaced, the
    // neighbourhood is always "Centro", and indIEDest is always 9.
    if (destinatario.valido()) {
        const Consumidor& c = *venda.consumidor;
        Elemento dest = inf.filho("dest");
        if (!destinatario.cnpj.isEmpty())
            dest.campo("CNPJ", destinatario.cnpj);
        else
            dest.campo("CPF", destinatario.cpf);
        dest.opcional("xNome", homologacao ? QString::fromLatin1(DestinatarioHomologacao) : xml::limpar(c.nome, 60));
        const QString cMun = digitos(c.codigoMunicipio);
        // The address group needs the street, the IBGE code, the city and the state; without
        // any of them the consumer goes by document and name alone.
        if (!xml::limpar(c.logradouro).isEmpty() && cMun.size() == 7 && !xml::limpar(c.cidade).isEmpty()
            && !c.uf.trimmed().isEmpty()) {
            dest.filho("enderDest")
                .campo("xLgr", xml::limpar(c.logradouro, 60))
                .campo("nro", xml::limpar(c.numero).isEmpty() ? QStringLiteral("s/n") : xml::limpar(c.numero, 60))
                .campo("xBairro", QStringLiteral("Centro"))
                .campo("cMun", cMun)
                .campo("xMun", xml::limpar(c.cidade.toUpper(), 60))
                .campo("UF", c.uf.trimmed().toUpper())
                .campo("cPais", QStringLiteral("1058"))
                .campo("xPais", QStringLiteral("BRASIL"));
        }
        dest.campo("indIEDest", QStringLiteral("9"));
    }

    // Second pass: vendidos, doc.itens, impostos and combustivel are read at the same index
    // computed in the first.
    for (std::size_t n = 0; n < doc.itens.size(); ++n) {
        const ItemVenda& item = *vendidos[n];
        const ItemNFCe& it = doc.itens[n];
        Elemento det = inf.filho("det");
        det.atributo("nItem", QString::number(it.numero));
        Elemento prod = det.filho("prod");
        // Commercial and taxable data repeat each other; units are cut to six characters. Discount
        // and surcharge appear only when positive.
        prod.campo("cProd", it.codigo).campo("cEAN", it.cEAN).campo("xProd", it.descricao)
            .campo("NCM", it.ncm).opcional("CEST", it.cest).opcional("cBenef", it.cBenef)
            .campo("CFOP", it.cfop).campo("uCom", item.unidade.left(6))
            .campo("qCom", variavel(it.quantidade, 4)).campo("vUnCom", variavel(it.valorUnitario, 6))
            .campo("vProd", d2(it.valor)).campo("cEANTrib", it.cEAN).campo("uTrib", item.unidade.left(6))
            .campo("qTrib", variavel(it.quantidade, 4)).campo("vUnTrib", variavel(it.valorUnitario, 6))
            .opcional("vDesc", it.desconto > Decimal() ? d2(it.desconto) : QString())
            .opcional("vOutro", it.acrescimo > Decimal() ? d2(it.acrescimo) : QString())
            .campo("indTot", QStringLiteral("1"));
        // The ANP description falls back to the item name (95 characters); the pump readings go
        // with three decimals.
        if (combustivel[n]) {
            const QString anp = item.codigoAnp.trimmed().left(9);
            const QString descricao = descricaoAnp(anp);
            Elemento comb = prod.filho("comb");
            comb.campo("cProdANP", anp)
                .campo("descANP", descricao.isEmpty() ? xml::limpar(item.nome, 95) : descricao)
                .campo("CODIF", QStringLiteral("0"))
                .campo("qTemp", QStringLiteral("10000.0000"))
                .campo("UFCons", uf);
            comb.filho("encerrante")
                .campo("nBico", QString::number(item.encerrante.bico))
                .campo("nTanque", QString::number(item.encerrante.tanque))
                .campo("vEncIni", item.encerrante.inicial.toString(3))
                .campo("vEncFin", item.encerrante.final_.toString(3));
        }
        Elemento imposto = det.filho("imposto");
        // Within imposto the order is always ICMS, then PIS, then COFINS.
        escreverIcms(imposto, it, impostos[n]);
        escreverPisCofins(imposto, "PIS", item.pisCst);
        escreverPisCofins(imposto, "COFINS", item.cofinsCst);
    }

    const TotaisNFCe& t = doc.totais;
    const QString zero = QStringLiteral("0.00");
    // Every total not computed above goes as zero, PIS and COFINS included.
    Elemento tot = inf.filho("total").filho("ICMSTot");
    tot.campo("vBC", d2(t.vBC)).campo("vICMS", d2(t.vICMS)).campo("vICMSDeson", zero)
        .campo("vFCP", zero).campo("vBCST", zero).campo("vST", zero).campo("vFCPST", zero)
        .campo("vFCPSTRet", zero);
    // The monophasic totals appear only when an item contributed; quantities summed at four
    // decimals are rounded to two here.
    if (t.monofasico)
        tot.campo("qBCMono", d2(t.qBCMono.roundHalfEven(2))).campo("vICMSMono", d2(t.vICMSMono))
            .campo("qBCMonoReten", zero).campo("vICMSMonoReten", zero)
            .campo("qBCMonoRet", d2(t.qBCMonoRet.roundHalfEven(2))).campo("vICMSMonoRet", d2(t.vICMSMonoRet));
    tot.campo("vProd", d2(t.vProd)).campo("vFrete", zero).campo("vSeg", zero).campo("vDesc", d2(t.vDesc))
        .campo("vII", zero).campo("vIPI", zero).campo("vIPIDevol", zero).campo("vPIS", zero)
        .campo("vCOFINS", zero).campo("vOutro", d2(t.vOutro)).campo("vNF", d2(t.vNF));

    inf.filho("transp").campo("modFrete", QStringLiteral("9"));

    // indPag is written only when set, and the card group only when card data exists. Change
    // appears only when positive.
    Elemento pag = inf.filho("pag");
    for (const DetalhePagamento& p : doc.pagamento.detalhes) {
        Elemento det = pag.filho("detPag");
        if (p.indPag)
            det.campo("indPag", QString::number(*p.indPag));
        det.campo("tPag", p.tPag).opcional("xPag", p.xPag).campo("vPag", d2(p.vPag));
        if (p.cartao) {
            Elemento card = det.filho("card");
            card.campo("tpIntegra", QString::number(p.cartao->tpIntegra))
                .opcional("CNPJ", p.cartao->cnpj).opcional("tBand", p.cartao->tBand)
                .opcional("cAut", p.cartao->cAut.left(128));
        }
    }
    if (doc.pagamento.troco > Decimal())
        pag.campo("vTroco", d2(doc.pagamento.troco));

    // The technical contact comes from the configuration, with CNPJ and phone reduced to digits.
    const ResponsavelTecnico& rt = cfg.responsavelTecnico;
    inf.filho("infRespTec").campo("CNPJ", digitos(rt.cnpj)).campo("xContato", rt.contato)
        .campo("email", rt.email).campo("fone", digitos(rt.fone));

    return R::ok(ArvoreNFCe{std::move(doc), std::move(d)});
}

// Any failure of the tree is passed on unchanged. On success the tree is serialised into xml and
// only the document data is returned.
Resultado<DocumentoNFCe> montarNFCe(const Venda& venda, const ConsultasNFCe& consultas)
{
    auto a = montarArvoreNFCe(venda, consultas);
    if (!a)
        return Resultado<DocumentoNFCe>::falha(a.erro);
    a->documento.xml = xml::gravar(a->arvore.get());
    return Resultado<DocumentoNFCe>::ok(std::move(a->documento));
}

// Ambiente 2 means homologation and any other value production. Fields not listed here, such as
// the programme version and the technical contact, stay at their defaults.
ParametrosNFCe parametrosDe(const data::ConfiguracaoNFCe& ini)
{
    ParametrosNFCe p;
    p.ambiente = ini.Ambiente == 2 ? Ambiente::Homologacao : Ambiente::Producao;
    p.ufWebService = ini.UF;
    p.certificadoArquivo = ini.NumSerie;
    p.certificadoSenha = ini.Senha;
    p.csc = ini.Token;
    p.idCsc = data::ConfiguracaoNFCe::formatarTokenID(ini.TokenID);
    p.pastaSalvar = ini.PathSalvar;
    return p;
}

} // namespace valdoria::fiscal::nfce
