// Whole documents for the kinds of sale a checkout makes: each one is built, signed and given its
// QR code, then judged by outside tools (xmllint with the official schema, xmlsec1, zbarimg) and
// by the sums a tax authority checks.
#include "apoio.h"

#include "fiscal/nfce/assinador.h"
#include "fiscal/nfce/certificado.h"
#include "fiscal/nfce/chave.h"
#include "fiscal/nfce/emissor.h"
#include "fiscal/nfce/qrcode.h"
#include "fiscal/nfce/validador.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace valdoria::fiscal::nfce {
namespace {

using teste::item;

// Dereferences the parse result without a check, so each literal passed here must be one that
// Decimal::parse accepts.
Decimal dec(const char* t) { return *Decimal::parse(QLatin1String(t)); }

// One sale kind run through the whole pipeline: preparar edits a copy of teste::vendaBase(), and
// the fragments are checked by plain substring search on the signed XML. A fragment can therefore
// span several elements, and it pins the exact tag order and the formatting of its numbers.
struct Caso {
    // Also used as the gtest parameter name by the INSTANTIATE lambda, so it must be unique and
    // contain only letters, digits and underscores.
    const char* nome;
    std::function<void(Venda&)> preparar;
    std::vector<const char*> contem;      // fragments the signed XML must have
    std::vector<const char*> naoContem;   // and must not have
    // Chooses certs.pfxLegado instead of certs.pfx when the certificate is loaded in the test
    // body.
    bool legado = false;                  // sign with the RC2-40 PKCS#12
    // Passed as is to gerarNFCe. Cases that leave it default-constructed give no CEST table
    // lookup.
    ConsultasNFCe consultas = {};
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nome; }

// The CEST table of a shop selling soft drinks (by a 6-digit prefix) and petrol.
ConsultasNFCe cestDeBebidas()
{
    // The lookup compares whole strings, so only the exact keys "220210" and "27101259" get a
    // code. Every other key gets an empty QString, which means no CEST.
    ConsultasNFCe c;
    c.cestPorNcm = [](const QString& ncm) {
        if (ncm == QLatin1String("220210"))
            return QStringLiteral("0300700");
        // 27101259 is the NCM that combustivel() gives every fuel item, so fuel with CST 60 picks
        // up CEST 0600201.
        return ncm == QLatin1String("27101259") ? QStringLiteral("0600201") : QString();
    };
    return c;
}

// The CPF is written with punctuation and the UF in lower case. The producao_propria case expects
// <CPF>52998224725</CPF>, <xMun>PORTO ALEGRE</xMun> and <UF>RS</UF>, so the builder must strip the
// punctuation and upper-case these fields.
Consumidor consumidorCpf()
{
    return {QStringLiteral("529.982.247-25"), QStringLiteral("Maria da Silva"),
            QStringLiteral("Av Borges de Medeiros"), QString(), QStringLiteral("4314902"),
            QStringLiteral("Porto Alegre"), QStringLiteral("rs")};
}

// Fuel item built on teste::item: fixed code 000500, the given CST, litres and total, and the NCM
// that the CEST table maps to 0600201. The barcode is cleared, the unit is litres, and PIS/COFINS
// use CST 04.
ItemVenda combustivel(const char* cst, const char* anp, const char* litros, const char* total)
{
    ItemVenda i = item(QStringLiteral("000500"), QString::fromLatin1(cst), litros, total, "0.00");
    // An empty ANP code turns off the fuel treatment. See combustivel_sem_anp_vira_5405, which
    // expects no <comb> group and CFOP 5405.
    i.codigoAnp = QString::fromLatin1(anp);
    i.ncm = QStringLiteral("27101259");
    i.codigoBarras.clear();
    i.unidade = QStringLiteral("L");
    i.vbcStRetUnitario = dec("1.0000");
    i.pisCst = QStringLiteral("04");
    i.cofinsCst = QStringLiteral("04");
    return i;
}

// Instantiated in this order. Each entry is nome, preparar, contem, naoContem, and optionally
// legado and consultas.
const std::vector<Caso> casos = {
    {"normal_cst00_dinheiro",
     [](Venda& v) { v.itens = {item("000001", "000", "2", "10.00")}; },
     {"<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC><pICMS>17.00</pICMS><vICMS>1.70</vICMS>",
      "<detPag><indPag>0</indPag><tPag>01</tPag><vPag>10.00</vPag></detPag></pag>",
      "<CFOP>5102</CFOP>", "<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xProd>",
      "<tpAmb>2</tpAmb>", "<dhEmi>2025-03-14T10:20:30-03:00</dhEmi>"},
     {"vTroco", "<dest>"}},
    {"normal_cst20_40_cartao_tef",
     [](Venda& v) {
         // 30.00 at 17% with pRedBC 0.00 gives 5.10 ICMS. The CST 040 item is exempt, so ICMSTot
         // shows vBC 30.00 and vICMS 5.10.
         v.itens = {item("000001", "020", "1", "30.00"), item("000002", "040", "1", "20.00")};
         // Must equal the sum of transacoesCartao (30.00 + 20.00) so that vPag minus vTroco
         // matches vNF in the test body.
         v.pagamentos.cartao = dec("50.00");
         v.pagamentos.online = true;
         v.pagamentos.cartaoIntegrado = true;
         // Expected output: the first row's punctuated CNPJ becomes digits, MASTERCARD becomes
         // tBand 02, and CREDITO becomes tPag 03. The second row has no CNPJ, so it takes
         // cnpjCredenciadoraPadrao; it is a debit (tPag 04) with tBand 06.
         v.pagamentos.transacoesCartao = {
             {QStringLiteral("CREDITO"), QStringLiteral("A VISTA"), dec("30.00"), QStringLiteral("01.027.058/0001-91"),
              QStringLiteral("MASTERCARD"), QStringLiteral("123456")},
             {QStringLiteral("DEBITO"), QStringLiteral("A VISTA"), dec("20.00"), QString(), QStringLiteral("ELO DEBITO"),
              QStringLiteral("654321")}};
         v.pagamentos.cnpjCredenciadoraPadrao = QStringLiteral("10440482000154");
     },
     {"<ICMS20><orig>0</orig><CST>20</CST><modBC>3</modBC><pRedBC>0.00</pRedBC><vBC>30.00</vBC>",
      "<ICMS40><orig>0</orig><CST>40</CST></ICMS40>",
      "<tPag>03</tPag><vPag>30.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>01027058000191</CNPJ><tBand>02</tBand><cAut>123456</cAut>",
      "<tPag>04</tPag><vPag>20.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>10440482000154</CNPJ><tBand>06</tBand>",
      "<vBC>30.00</vBC><vICMS>5.10</vICMS>"},
     {"<tPag>01</tPag>"}},
    {"normal_cst60_cest_cheque_com_troco",
     [](Venda& v) {
         // CST 060 with quantity 3: vBCSTRet = 3 × 6.00 = 18.00 and vICMSSTRet = 3 × 1.08 = 3.24.
         // The item carries no ICMS of its own, so ICMSTot vBC and vICMS stay 0.00.
         ItemVenda i = item("000003", "060", "3", "15.00");
         i.vbcStRetUnitario = dec("6.00");
         i.pSt = dec("18.00");
         i.vIcmsStRetUnitario = dec("1.08");
         v.itens = {i};
         // 20.00 in cheque minus 5.00 change gives 15.00, the invoice total. This satisfies the
         // payment check near the end of the test.
         v.pagamentos.cheque = dec("20.00");
         v.pagamentos.troco = dec("5.00");
     },
     {"<CEST>0300700</CEST><CFOP>5405</CFOP>",
      "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>18.00</vBCSTRet><pST>18.00</pST><vICMSSTRet>3.24</vICMSSTRet>",
      "<detPag><indPag>0</indPag><tPag>02</tPag><vPag>20.00</vPag></detPag><vTroco>5.00</vTroco>",
      "<ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS>"},
     {"<tPag>01</tPag>"}, false, cestDeBebidas()},
    {"producao_propria_5101_cst51_com_consumidor",
     [](Venda& v) {
         // producaoPropria switches the CFOP to 5101. The production environment set below makes
         // xProd show the product name instead of the homologation notice.
         ItemVenda proprio = item("000004", "000", "1", "8.00", "12.00");
         proprio.producaoPropria = true;
         // Per the expected fragments, the CST 051 item goes out as ICMS00 with vBC 2.00 and no
         // <CEST>.
         v.itens = {proprio, item("000005", "051", "1", "2.00")};
         v.consumidor = consumidorCpf();
         v.config.ambiente = Ambiente::Producao;
     },
     {"<CFOP>5101</CFOP>", "<CPF>52998224725</CPF><xNome>Maria da Silva</xNome>",
      "<nro>s/n</nro><xBairro>Centro</xBairro><cMun>4314902</cMun><xMun>PORTO ALEGRE</xMun><UF>RS</UF>",
      "<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>2.00</vBC>", "<tpAmb>1</tpAmb>",
      "<xProd>PRODUTO 000004</xProd>"},
     // Deferral written as 00 is no substitution: no CEST, and none invented.
     {"HOMOLOGACAO", "<CEST>"}},
    {"simples_102_500_crediario_desconto",
     [](Venda& v) {
         // CRT 1 makes the items report CSOSN: CST 000 becomes 102 and CST 060 becomes 500. The
         // expected CRT tag holds only the leading digit.
         v.empresa.CRT = QStringLiteral("1 - SIMPLES NACIONAL");
         v.itens = {item("000001", "000", "1", "3.33"), item("000002", "060", "1", "3.33"),
                    item("000003", "000", "1", "3.33")};
         // Discount split by item value: 1.00 × 3.33 / 9.99 = 0.333 rounds to 0.33 per item. That
         // sums to 0.99, so the remaining 0.01 goes to one item, which shows 0.34. vNF = 9.99 −
         // 1.00 = 8.99.
         v.desconto = dec("1.00");
         // Store credit is expected as indPag 1 with tPag 05 for the full 8.99.
         v.pagamentos.crediario = dec("8.99");
     },
     {"<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>",
      "<ICMSSN500><orig>0</orig><CSOSN>500</CSOSN><vBCSTRet>1.00</vBCSTRet><pST>17.00</pST><vICMSSTRet>1.00</vICMSSTRet>",
      "<vProd>3.33</vProd><cEANTrib>", "<vUnTrib>3.33</vUnTrib><vDesc>0.33</vDesc><indTot>",
      "<vUnTrib>3.33</vUnTrib><vDesc>0.34</vDesc><indTot>", "<vProd>9.99</vProd>",
      "<vDesc>1.00</vDesc><vII>", "<vNF>8.99</vNF>",
      "<detPag><indPag>1</indPag><tPag>05</tPag><vPag>8.99</vPag></detPag>", "<CRT>1</CRT>"},
     {"<tPag>01</tPag>", "<ICMS00>", "<ICMS60>"}, false, cestDeBebidas()},
    // Over the sub-limit the Simples company reports by CST; codes a consumer invoice refuses go as
    // the nearest it takes.
    {"crt2_por_cst_com_codigos_trazidos_ao_modelo_65",
     [](Venda& v) {
         // CRT 2 reports by CST. The expected output lists the codes 10, 50 and 70 in naoContem,
         // while CST 060 and 040 groups appear.
         v.empresa.CRT = QStringLiteral("2 - SIMPLES NACIONAL - EXCESSO DE SUBLIMITE DA RECEITA BRUTA");
         // CST 010 with quantity 2: vBCSTRet = 2 × 7.00 = 14.00 and vICMSSTRet = 2 × 1.26 = 2.52,
         // with CEST 0300700 from the table.
         ItemVenda st = item("000002", "010", "2", "12.00");
         st.vbcStRetUnitario = dec("7.00");
         st.pSt = dec("18.00");
         st.vIcmsStRetUnitario = dec("1.26");
         // Only the CST 000 item adds to ICMSTot: vBC 10.00 and vICMS 1.70.
         v.itens = {item("000001", "000", "1", "10.00"), st, item("000003", "050", "1", "5.00"),
                    item("000004", "070", "1", "3.00")};
     },
     {"<CRT>2</CRT>", "<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>10.00</vBC>",
      "<CEST>0300700</CEST><CFOP>5405</CFOP>",
      "<ICMS60><orig>0</orig><CST>60</CST><vBCSTRet>14.00</vBCSTRet><pST>18.00</pST><vICMSSTRet>2.52</vICMSSTRet>",
      "<ICMS40><orig>0</orig><CST>40</CST></ICMS40>", "<ICMSTot><vBC>10.00</vBC><vICMS>1.70</vICMS>"},
     {"CSOSN", "<CST>10</CST>", "<CST>50</CST>", "<CST>70</CST>", "ICMS10", "ICMS70"}, false, cestDeBebidas()},
    // Weighed goods and imported lines may carry more than cents: each item goes rounded and the
    // total is the sum of what the items show.
    {"totais_de_item_com_mais_de_duas_casas",
     [](Venda& v) {
         // Each 0.335 total rounds to 0.34, and 7.54245 rounds to 7.54. vProd is 3 × 0.34 + 7.54 =
         // 8.56, not the rounded raw sum round(8.54745) = 8.55. The per-item sum check in the test
         // body holds only this way.
         v.itens = {item("000001", "040", "0.335", "0.335"), item("000002", "040", "0.335", "0.335"),
                    item("000003", "040", "0.335", "0.335"), item("000004", "000", "0.755", "7.54245")};
     },
     {"<vProd>0.34</vProd>", "<vProd>7.54</vProd>", "<vProd>8.56</vProd>", "<vNF>8.56</vNF>",
      "<detPag><indPag>0</indPag><tPag>01</tPag><vPag>8.56</vPag>"},
     {}},
    // Typed or imported names with characters the layout does not take.
    {"nomes_com_caracteres_fora_do_latin1",
     [](Venda& v) {
         // Production again, so the cleaned name itself reaches xProd.
         v.config.ambiente = Ambiente::Producao;
         ItemVenda copo = item("000001", "000", "1", "4.00");
         // Expected output: curly quotes become straight quotes, the en dash becomes a hyphen, and
         // the emoji is dropped along with the space before it.
         copo.nome = QStringLiteral("COPO D’AGUA “PREMIUM” – 300ML 🥤");
         v.itens = {copo};
         v.consumidor = consumidorCpf();
         // é stays as it is, € becomes EUR, and the emoji is dropped.
         v.consumidor->nome = QStringLiteral("José O’Brien € 😀");
         v.consumidor->logradouro = QStringLiteral("Rua “Do Porto”");
     },
     {"<xProd>COPO D'AGUA \"PREMIUM\" - 300ML</xProd>", "<xNome>José O'Brien EUR</xNome>",
      "<xLgr>Rua \"Do Porto\"</xLgr>"},
     {}},
    {"convenio_e_pix_do_gateway_com_acrescimo",
     [](Venda& v) {
         // The 1.00 surcharge is split 0.50 per item as vOutro. vProd stays 10.00, so naoContem
         // rejects 10.50, and vNF is 20.00 + 1.00 = 21.00.
         v.itens = {item("000001", "000", "1", "10.00"), item("000002", "000", "1", "10.00")};
         v.acrescimo = dec("1.00");
         // Convênio is expected as deferred payment (indPag 1) with tPag 99 and xPag Convenio.
         // 11.00 + 10.00 of PIX covers 21.00 exactly, so there is no vTroco.
         v.pagamentos.convenio = dec("11.00");
         v.pagamentos.pix = dec("10.00");
         v.pagamentos.online = true;
         v.pagamentos.pixIntegrado = true;
         // The transaction has no CNPJ of its own, so cnpjPixPadrao supplies the digits. The third
         // field, TX123, becomes cAut.
         v.pagamentos.transacoesPix = {{dec("10.00"), QString(), QStringLiteral("TX123"), QString()}};
         v.pagamentos.cnpjPixPadrao = QStringLiteral("18.236.120/0001-58");
     },
     {"<vProd>10.00</vProd><cEANTrib>", "<vOutro>0.50</vOutro><indTot>1</indTot>",
      "<vOutro>1.00</vOutro><vNF>21.00</vNF>",
      "<detPag><indPag>1</indPag><tPag>99</tPag><xPag>Convenio</xPag><vPag>11.00</vPag></detPag>",
      "<detPag><tPag>17</tPag><vPag>10.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>18236120000158</CNPJ><cAut>TX123</cAut></card>"},
     {"<tPag>01</tPag>", "vTroco", "<vProd>10.50</vProd>", "</vDesc><indTot>"}},
    // Two PIX rows paid through the fintech program: one group each, with the end-to-end id (32
    // characters) as the authorisation and the gateway operator's CNPJ.
    {"dois_pix_do_gateway_com_fim_a_fim",
     [](Venda& v) {
         // 12.34 + 7.66 = 20.00, matching pix. There is no cnpjPixPadrao, so each row's fourth
         // field becomes the CNPJ and its second field the cAut.
         v.itens = {item("000001", "000", "1", "12.34"), item("000002", "000", "1", "7.66")};
         v.pagamentos.pix = dec("20.00");
         v.pagamentos.online = true;
         v.pagamentos.pixIntegrado = true;
         v.pagamentos.transacoesPix = {
             {dec("12.34"), QStringLiteral("E18236120202612141030000000000123"), QStringLiteral("T1"), QStringLiteral("31872495000172")},
             {dec("7.66"), QStringLiteral("E18236120202612141031000000000456"), QStringLiteral("T2"), QStringLiteral("31872495000172")}};
     },
     {"<detPag><tPag>17</tPag><vPag>12.34</vPag><card><tpIntegra>1</tpIntegra><CNPJ>31872495000172</CNPJ><cAut>E18236120202612141030000000000123</cAut></card></detPag>",
      "<detPag><tPag>17</tPag><vPag>7.66</vPag><card><tpIntegra>1</tpIntegra><CNPJ>31872495000172</CNPJ><cAut>E18236120202612141031000000000456</cAut></card></detPag>"},
     {"<tPag>01</tPag>"}},
    // A PIX paid on the POS terminal: its transaction code stands as both ids, with the acquirer's
    // CNPJ the terminal reported.
    {"pix_da_maquininha_pos",
     [](Venda& v) {
         v.itens = {item("000001", "000", "1", "27.90")};
         v.pagamentos.pix = dec("27.90");
         v.pagamentos.online = true;
         v.pagamentos.pixIntegrado = true;
         // The row's own CNPJ wins over cnpjPixPadrao, which naoContem requires to be absent from
         // the document.
         v.pagamentos.transacoesPix = {
             {dec("27.90"), QStringLiteral("A1B2C3"), QStringLiteral("A1B2C3"), QStringLiteral("08561701000101")}};
         v.pagamentos.cnpjPixPadrao = QStringLiteral("31872495000172");
     },
     {"<detPag><tPag>17</tPag><vPag>27.90</vPag><card><tpIntegra>1</tpIntegra><CNPJ>08561701000101</CNPJ><cAut>A1B2C3</cAut></card></detPag>"},
     {"<tPag>01</tPag>", "31872495000172"}},
    {"pix_sem_integracao_e_dinheiro",
     [](Venda& v) {
         // PIX without integration covers 15.00 and is expected with tpIntegra 2. The rest of the
         // 25.00 total, 10.00, is expected as cash.
         v.itens = {item("000001", "000", "1", "25.00")};
         v.pagamentos.pix = dec("15.00");
     },
     {"<detPag><indPag>0</indPag><tPag>01</tPag><vPag>10.00</vPag></detPag>",
      "<detPag><indPag>0</indPag><tPag>17</tPag><vPag>15.00</vPag><card><tpIntegra>2</tpIntegra></card>"},
     {}},
    {"sacola_com_desconto_nao_fica_negativa",
     [](Venda& v) {
         // 25 × 1.20 + 0.08 = 30.08 vProd. Less 0.10 discount gives vNF 29.98, and with 0.02
         // change the cash is 30.00.
         v.itens.assign(25, item("000010", "000", "1", "1.20"));
         // The bag's share of the discount is 0.10 × 0.08 / 30.08 ≈ 0.0003, which rounds to 0.00.
         // So its row has no vDesc, and no value may become negative.
         ItemVenda sacola = item("000099", "000", "1", "0.08");
         v.itens.push_back(sacola);
         v.desconto = dec("0.10");
         v.pagamentos.troco = dec("0.02");
     },
     {"<det nItem=\"26\"><prod><cProd>000099</cProd>",
      "<vProd>0.08</vProd><cEANTrib>7891000315507</cEANTrib><uTrib>UN</uTrib><qTrib>1.00</qTrib><vUnTrib>0.08</vUnTrib><indTot>",
      "<vProd>30.08</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.10</vDesc>", "<vNF>29.98</vNF>",
      "<detPag><indPag>0</indPag><tPag>01</tPag><vPag>30.00</vPag></detPag><vTroco>0.02</vTroco>"},
     {">-", "</vOutro><indTot>"}},
    {"pesados_com_acrescimo",
     [](Venda& v) {
         // vUnCom is derived as 17.71 / 0.355 = 49.887323…, shown with six places as 49.887324.
         // For the banana, 6.16 / 1.235 gives 4.987854.
         ItemVenda queijo = item("000020", "000", "0.355", "17.71");   // 0,355 kg a 49,90
         queijo.unidade = QStringLiteral("KG");
         ItemVenda banana = item("000021", "040", "1.235", "6.16");    // 1,235 kg a 4,99
         banana.unidade = QStringLiteral("KG");
         v.itens = {queijo, banana, item("000022", "000", "3", "9.99")};
         // 1.01 spread over vProd 33.86: 17.71 gets 0.53, 6.16 gets 0.18 and 9.99 gets 0.30, which
         // sums back to 1.01. The cheese base is 17.71 + 0.53 = 18.24, and 17% of it is 3.10.
         v.acrescimo = dec("1.01");
         // 34.87 + 16.13 = 51.00 in cash.
         v.pagamentos.troco = dec("16.13");
     },
     {"<qCom>0.355</qCom><vUnCom>49.887324</vUnCom><vProd>17.71</vProd>",
      "<qCom>1.235</qCom><vUnCom>4.987854</vUnCom><vProd>6.16</vProd>",
      "<vOutro>0.53</vOutro><indTot>", "<vOutro>0.18</vOutro><indTot>", "<vOutro>0.30</vOutro><indTot>",
      "<vBC>18.24</vBC><pICMS>17.00</pICMS><vICMS>3.10</vICMS>",
      "<vProd>33.86</vProd>", "<vOutro>1.01</vOutro><vNF>34.87</vNF>",
      "<vPag>51.00</vPag></detPag><vTroco>16.13</vTroco>"},
     {}},
    {"desconto_total_sem_pagamento",
     [](Venda& v) {
         v.itens = {item("000001", "000", "2", "10.00"), item("000002", "040", "1", "0.01")};
         // A discount equal to the whole vProd: per item 10.00 and 0.01, vNF 0.00. The payment is
         // expected as a single tPag 90 row of 0.00.
         v.desconto = dec("10.01");
     },
     {"<vDesc>10.00</vDesc><indTot>", "<vDesc>0.01</vDesc><indTot>",
      "<vBC>0.00</vBC><pICMS>17.00</pICMS><vICMS>0.00</vICMS>",
      "<vDesc>10.01</vDesc><vII>", "<vNF>0.00</vNF>", "<pag><detPag><tPag>90</tPag><vPag>0.00</vPag></detPag></pag>"},
     {"vTroco", "<tPag>01</tPag>"}},
    {"tef_credito_parcelado_e_debito",
     [](Venda& v) {
         v.itens = {item("000001", "000", "1", "300.00")};
         v.pagamentos.cartao = dec("300.00");
         v.pagamentos.online = true;
         v.pagamentos.cartaoIntegrado = true;
         // Expected mapping: credit in instalments gives indPag 1 with tPag 03, and VISA gives
         // tBand 01. PRAZO with no instalment text also gives indPag 1 with tPag 03. Debit paid at
         // once gives indPag 0 with tPag 04.
         v.pagamentos.transacoesCartao = {
             {QStringLiteral("CARTÃO DE CRÉDITO"), QStringLiteral("PARCELADO"), dec("250.00"),
              QStringLiteral("01027058000191"), QStringLiteral("VISA CREDITO"), QStringLiteral("AUT001")},
             {QStringLiteral("PRAZO"), QString(), dec("30.00"), QStringLiteral("01027058000191"),
              QStringLiteral("ELO"), QStringLiteral("AUT002")},
             {QStringLiteral("CARTÃO DE DÉBITO"), QStringLiteral("A VISTA"), dec("20.00"),
              QStringLiteral("01027058000191"), QStringLiteral("MAESTRO"), QStringLiteral("AUT003")}};
     },
     {"<detPag><indPag>1</indPag><tPag>03</tPag><vPag>250.00</vPag><card><tpIntegra>1</tpIntegra><CNPJ>01027058000191</CNPJ><tBand>01</tBand><cAut>AUT001</cAut></card></detPag>",
      "<detPag><indPag>1</indPag><tPag>03</tPag><vPag>30.00</vPag><card><tpIntegra>1</tpIntegra>",
      "<detPag><indPag>0</indPag><tPag>04</tPag><vPag>20.00</vPag><card><tpIntegra>1</tpIntegra>"},
     {"<tPag>01</tPag>", "vTroco"}},
    {"combustiveis_monofasicos",
     [](Venda& v) {
         // postoCombustivel with ANP codes gives CFOP 5656 and a <comb> group.
         v.config.postoCombustivel = true;
         ItemVenda gasolina = combustivel("002", "320102001", "10.000", "62.90");
         // Pump 3, tank 1, and meter readings before and after, which appear as the encerrante
         // group.
         gasolina.encerrante = {3, 1, dec("1000.000"), dec("1010.000")};
         // Expected monophase values: 10 × 1.22 = 12.20, 20 × 0.9456 = 18.91, 13 × 1.2571 = 16.34
         // and 5 × 0.9456 = 4.73. Totals: qBCMono 43.00 and vICMSMono 12.20 + 18.91 + 16.34 =
         // 47.45. CST 061 counts only in the Ret totals.
         v.itens = {gasolina, combustivel("015", "820101034", "20.000", "119.80"),
                    combustivel("053", "210203001", "13.000", "110.00"),
                    combustivel("061", "420105001", "5.000", "30.00")};
     },
     {"<CFOP>5656</CFOP>",
      "<comb><cProdANP>320102001</cProdANP><descANP>GASOLINA C COMUM</descANP><CODIF>0</CODIF><qTemp>10000.0000</qTemp><UFCons>RS</UFCons><encerrante><nBico>3</nBico><nTanque>1</nTanque><vEncIni>1000.000</vEncIni><vEncFin>1010.000</vEncFin></encerrante></comb>",
      "<ICMS02><orig>0</orig><CST>02</CST><qBCMono>10.00</qBCMono><adRemICMS>1.22</adRemICMS><vICMSMono>12.20</vICMSMono></ICMS02>",
      "<ICMS15><orig>0</orig><CST>15</CST><qBCMono>20.00</qBCMono><adRemICMS>0.9456</adRemICMS><vICMSMono>18.91</vICMSMono><adRemICMSReten>0.00</adRemICMSReten><vICMSMonoReten>0.00</vICMSMonoReten></ICMS15>",
      "<ICMS53><orig>0</orig><CST>53</CST><qBCMono>13.00</qBCMono><adRemICMS>1.2571</adRemICMS><vICMSMonoDif>16.34</vICMSMonoDif></ICMS53>",
      "<ICMS61><orig>0</orig><CST>61</CST><qBCMonoRet>5.00</qBCMonoRet><adRemICMSRet>0.9456</adRemICMSRet><vICMSMonoRet>4.73</vICMSMonoRet></ICMS61>",
      "<qBCMono>43.00</qBCMono><vICMSMono>47.45</vICMSMono><qBCMonoReten>0.00</qBCMonoReten><vICMSMonoReten>0.00</vICMSMonoReten><qBCMonoRet>5.00</qBCMonoRet><vICMSMonoRet>4.73</vICMSMonoRet>"},
     {}},
    {"combustivel_sem_anp_vira_5405",
     [](Venda& v) {
         v.config.postoCombustivel = true;
         // Without an ANP code the fuel is treated as ordinary CST 60 goods: CFOP 5405 and CEST
         // from cestDeBebidas.
         v.itens = {combustivel("060", "", "10.000", "59.90")};
     },
     {"<CFOP>5405</CFOP>", "<CEST>0600201</CEST>"},
     {"<comb>", "5656"}, false, cestDeBebidas()},
    {"contingencia_qrcode_v2_certificado_legado",
     [](Venda& v) {
         // Contingency: tpEmis 9 and dhCont. The key check in the test body expects its 35th
         // character to be 9. This case also signs with the legacy certificate.
         v.contingencia = true;
         v.itens = {item("000001", "000", "1", "4.50")};
     },
     {"<tpEmis>9</tpEmis>", "<dhCont>2025-03-14T10:20:30-03:00</dhCont><xJust>Emissao em contingencia devido a problemas de conexao</xJust>",
      "|2|2|14|4.50|"},
     {}, true},
    {"contingencia_qrcode_v3_com_cpf",
     [](Venda& v) {
         v.contingencia = true;
         // QR version 3 offline. The expected fragment carries the CPF digits after the
         // environment, day and total.
         v.config.versaoQrCode = 3;
         v.consumidor = consumidorCpf();
         // With no IBGE municipality code, the CPF still goes out but the address group enderDest
         // does not.
         v.consumidor->codigoMunicipio.clear();
         v.itens = {item("000001", "000", "1", "4.50")};
     },
     {"|3|2|14|4.50|2|52998224725|", "<CPF>52998224725</CPF>"},
     {"<enderDest>"}},
    {"online_qrcode_v3_amazonas",
     [](Venda& v) {
         v.config.versaoQrCode = 3;
         // Switching the issuer to AM moves the emission time to the -04:00 offset. 09:20:30 there
         // is the same instant as 10:20:30 at -03:00. The state code becomes 13, and the AM QR URL
         // is used.
         v.empresa.UF = QStringLiteral("AM");
         v.empresa.CIDADE = QStringLiteral("MANAUS");
         v.empresa.COD_MUNICIPIO_IBGE = QStringLiteral("1302603");
         v.empresa.CEP = QStringLiteral("69005-010");
         v.itens = {item("000001", "000", "1", "4.50")};
     },
     {"<dhEmi>2025-03-14T09:20:30-04:00</dhEmi>", "<cUF>13</cUF>",
      "sistemas.sefaz.am.gov.br/nfceweb-hom/consultarNFCe.jsp?p=", "|3|2</qrCode>"},
     {}},
};

// A single ValidadorEsquema is built once per suite and shared by all cases. Its load error is
// checked inside each test, so a bad schema folder fails every case with the message.
class DocumentoNFCe : public ::testing::TestWithParam<Caso> {
protected:
    static void SetUpTestSuite() { validador_ = std::make_unique<ValidadorEsquema>(); }
    static void TearDownTestSuite() { validador_.reset(); }
    static std::unique_ptr<ValidadorEsquema> validador_;
};
// Definition of the static member. It is empty until SetUpTestSuite runs.
std::unique_ptr<ValidadorEsquema> DocumentoNFCe::validador_;

// Sums the numbers in every <elemento> found inside each <dentroDe> group. Example: dentroDe
// "ICMS" matches the <ICMS>…</ICMS> wrapper of each item, and the vBC values inside it are added
// up.
Decimal somaDe(const QString& xml, const QString& elemento, const QString& dentroDe)
{
    Decimal soma;
    // The name must be followed by a space or '>', so "ICMS" does not match <ICMSTot> or <ICMS00>.
    // The lazy .*? stops at the first closing tag, and '.' does not cross newlines, which the
    // no-newline check below guarantees.
    const QRegularExpression grupo(QStringLiteral("<%1[ >].*?</%1>").arg(dentroDe));
    // '>' right after the name keeps "vBC" from matching <vBCSTRet>. The digits-and-dots class
    // never captures a minus sign.
    const QRegularExpression valor(QStringLiteral("<%1>([0-9.]+)</%1>").arg(elemento));
    for (auto g = grupo.globalMatch(xml); g.hasNext();)
        for (auto v = valor.globalMatch(g.next().captured(0)); v.hasNext();)
            soma += *Decimal::parse(v.next().captured(1));
    // A default-constructed Decimal when nothing matches. The payment check relies on this when
    // there is no vTroco.
    return soma;
}

TEST_P(DocumentoNFCe, ValidaAssinaEDecodifica)
{
    const Caso& caso = GetParam();
    const auto& certs = teste::certificados();
    ASSERT_FALSE(certs.pasta.isEmpty()) << "certificados de teste não gerados";
    ASSERT_TRUE(validador_->erroCarga().isEmpty()) << validador_->erroCarga().toStdString();
    // The legado flag selects the RC2-40 PKCS#12. Both files share one password.
    auto certificado = CertificadoA1::carregar(caso.legado ? certs.pfxLegado : certs.pfx, certs.senha);
    ASSERT_TRUE(certificado) << certificado.erro.toStdString();

    Venda venda = teste::vendaBase();
    // Mutates this test's own copy of the base sale, so cases do not leak into each other.
    caso.preparar(venda);
    auto nfce = gerarNFCe(venda, *certificado, *validador_, caso.consultas);
    ASSERT_TRUE(nfce) << nfce.erro.toStdString();
    const QString xml = QString::fromUtf8(nfce->xml);

    for (const char* f : caso.contem)
        EXPECT_TRUE(xml.contains(QString::fromUtf8(f))) << "falta " << f << "\n" << xml.toStdString();
    for (const char* f : caso.naoContem)
        EXPECT_FALSE(xml.contains(QString::fromUtf8(f))) << "sobra " << f;
    // The document must be on one line. somaDe's patterns also depend on it.
    EXPECT_FALSE(xml.contains(QLatin1Char('\n')));
    // No UTF-8 byte order mark at the start of the bytes.
    EXPECT_FALSE(nfce->xml.startsWith("\xEF\xBB\xBF"));

    // The key and its check digit.
    const QString chave = nfce->documento.chave;
    EXPECT_TRUE(ChaveAcesso::valida(chave)) << chave.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("Id=\"NFe") + chave + QLatin1Char('"')));
    // The 35th character of the key is the emission type: 9 in contingency, 1 otherwise.
    EXPECT_EQ(chave.mid(34, 1), venda.contingencia ? QStringLiteral("9") : QStringLiteral("1"));

    // The sums the authority checks.
    const Decimal vNF = somaDe(xml, QStringLiteral("vNF"), QStringLiteral("ICMSTot"));
    const Decimal vProd = somaDe(xml, QStringLiteral("vProd"), QStringLiteral("ICMSTot"));
    const Decimal vDesc = somaDe(xml, QStringLiteral("vDesc"), QStringLiteral("ICMSTot"));
    const Decimal vOutro = somaDe(xml, QStringLiteral("vOutro"), QStringLiteral("ICMSTot"));
    // The item lines must add up to the totals. In the rounding case: 0.34 × 3 + 7.54 = 8.56 =
    // ICMSTot vProd.
    EXPECT_EQ(somaDe(xml, QStringLiteral("vProd"), QStringLiteral("prod")), vProd);
    EXPECT_EQ(somaDe(xml, QStringLiteral("vDesc"), QStringLiteral("prod")), vDesc);
    EXPECT_EQ(somaDe(xml, QStringLiteral("vOutro"), QStringLiteral("prod")), vOutro);
    // For example, the bag case: 30.08 − 0.10 + 0.00 = 29.98.
    EXPECT_EQ(vProd - vDesc + vOutro, vNF);
    // "ICMS" only matches the per-item wrapper, so this compares the item bases with the total
    // base.
    EXPECT_EQ(somaDe(xml, QStringLiteral("vBC"), QStringLiteral("ICMS")),
              somaDe(xml, QStringLiteral("vBC"), QStringLiteral("ICMSTot")));
    EXPECT_EQ(somaDe(xml, QStringLiteral("vICMS"), QStringLiteral("ICMS")),
              somaDe(xml, QStringLiteral("vICMS"), QStringLiteral("ICMSTot")));
    // Payments minus change must equal the total: in the weighed-goods case, 51.00 − 16.13 =
    // 34.87.
    EXPECT_EQ(somaDe(xml, QStringLiteral("vPag"), QStringLiteral("detPag"))
                  - somaDe(xml, QStringLiteral("vTroco"), QStringLiteral("pag")), vNF);

    // Outside judges: the official schema, the signature, the QR image.
    QTemporaryDir pasta;
    // The outside tools read from a file. QTemporaryDir removes it when the test ends.
    const QString arquivo = pasta.filePath(QStringLiteral("nfce.xml"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(nfce->xml);
    f.close();
    // Validates against nfe_v4.00.xsd from the same folder the in-process validator uses.
    const auto esquema = teste::executar(QStringLiteral("xmllint"),
        {QStringLiteral("--noout"), QStringLiteral("--schema"),
         ValidadorEsquema::pastaPadrao() + QStringLiteral("/nfe_v4.00.xsd"), arquivo});
    EXPECT_EQ(esquema.codigo, 0) << esquema.erros.toStdString();
    // xmlsec1 finds the signed element through its Id attribute on infNFe and trusts only the test
    // CA.
    const auto assinatura = teste::executar(QStringLiteral("xmlsec1"),
        {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), QStringLiteral("infNFe"),
         QStringLiteral("--trusted-pem"), certs.caPem, arquivo});
    EXPECT_EQ(assinatura.codigo, 0) << assinatura.erros.toStdString();
    // The in-process verifier must agree with xmlsec1 and report nothing.
    EXPECT_TRUE(verificarAssinatura(nfce->xml).isEmpty());

    const QString imagem = pasta.filePath(QStringLiteral("qrcodevenda.bmp"));
    // The QR code is drawn to a BMP and read back with zbarimg.
    ASSERT_TRUE(gravarQrCode(nfce->qrCode, imagem));
    const auto lido = teste::executar(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), imagem});
    EXPECT_EQ(lido.codigo, 0) << lido.erros.toStdString();
    // trimmed drops the line end zbarimg prints after the raw text.
    EXPECT_EQ(lido.saida.trimmed(), nfce->qrCode);
    EXPECT_TRUE(xml.contains(QStringLiteral("<qrCode>") + nfce->qrCode + QStringLiteral("</qrCode>")));
}

// Test names come from Caso::nome.
INSTANTIATE_TEST_SUITE_P(Vendas, DocumentoNFCe, ::testing::ValuesIn(casos),
                         [](const auto& info) { return std::string(info.param.nome); });

// The offline QR code of version 3 carries a signature of its own fields by the issuer's key.
TEST(QrCodeV3, AssinaturaConfereComACertificado)
{
    const auto& certs = teste::certificados();
    ASSERT_FALSE(certs.pasta.isEmpty());
    auto certificado = CertificadoA1::carregar(certs.pfx, certs.senha);
    ASSERT_TRUE(certificado);
    DadosQrCode d;
    d.chave = QStringLiteral("43250312345678000195650010000012349534502310");
    d.ambiente = Ambiente::Homologacao;
    d.contingencia = true;
    // Day 4 appears as "04" in the signed string below.
    d.emissao = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
    d.valorTotal = dec("1234.50");
    d.versao = 3;
    // Passing the certificate lets version 3 sign its fields.
    const QString p = parametroQrCode(d, &*certificado);
    // The fields that are signed: key, version, environment, two-digit day, total, and two empty
    // fields. The signature follows after one more '|'.
    const QString assinado = d.chave + QStringLiteral("|3|2|04|1234.50||");
    ASSERT_TRUE(p.startsWith(assinado + QLatin1Char('|'))) << p.toStdString();

    QTemporaryDir pasta;
    QFile dados(pasta.filePath(QStringLiteral("dados")));
    ASSERT_TRUE(dados.open(QIODevice::WriteOnly));
    dados.write(assinado.toUtf8());
    dados.close();
    QFile sig(pasta.filePath(QStringLiteral("sig")));
    ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
    // Everything after that separating '|' is Base64 and is decoded to the raw signature bytes.
    sig.write(QByteArray::fromBase64(p.mid(assinado.size() + 1).toLatin1()));
    sig.close();
    // Extracts the certificate's public key from the PKCS#12 and verifies a SHA-1 signature over
    // exactly the bytes written to dados. replace swaps env:SENHA for pass:<senha>, so the
    // password goes on the command line.
    const auto r = teste::executar(QStringLiteral("bash"), {QStringLiteral("-c"),
        QStringLiteral("cd '%1' && openssl pkcs12 -in '%2' -passin env:SENHA -nokeys -clcerts | "
                       "openssl x509 -pubkey -noout > pub.pem && "
                       "openssl dgst -sha1 -verify pub.pem -signature sig dados")
            .arg(pasta.path(), certs.pfx).replace(QStringLiteral("env:SENHA"), QStringLiteral("pass:") + certs.senha)});
    EXPECT_EQ(r.codigo, 0) << r.erros.toStdString();
}

TEST(Certificado, LeArquivoLegadoEInformaTitularEValidade)
{
    const auto& certs = teste::certificados();
    ASSERT_FALSE(certs.pasta.isEmpty());
    // The modern file and the legacy file must both load with the same password and give the same
    // holder.
    for (const QString& arquivo : {certs.pfx, certs.pfxLegado}) {
        auto c = CertificadoA1::carregar(arquivo, certs.senha);
        ASSERT_TRUE(c) << c.erro.toStdString();
        EXPECT_EQ(c->cnpj(), QStringLiteral("12345678000195"));
        EXPECT_GT(c->validade(), QDateTime::currentDateTimeUtc());
    }
    // A wrong password must fail to load the legacy file.
    EXPECT_FALSE(CertificadoA1::carregar(certs.pfxLegado, QStringLiteral("errada")));
}

TEST(Assinatura, DocumentoAlteradoDepoisDeAssinadoNaoConfere)
{
    const auto& certs = teste::certificados();
    ASSERT_FALSE(certs.pasta.isEmpty());
    auto certificado = CertificadoA1::carregar(certs.pfx, certs.senha);
    ASSERT_TRUE(certificado);
    Venda venda = teste::vendaBase();
    venda.itens = {item("000001", "000", "1", "10.00")};
    auto doc = montarNFCe(venda);
    ASSERT_TRUE(doc);
    auto assinado = assinarNFe(doc->xml, *certificado);
    ASSERT_TRUE(assinado) << assinado.erro.toStdString();
    EXPECT_TRUE(verificarAssinatura(assinado->xml).isEmpty());
    // 28 characters is the Base64 length of a 20-byte digest.
    EXPECT_EQ(assinado->digestValue.size(), 28);
    QByteArray alterado = assinado->xml;
    // Changing one value after signing must make verification report an error.
    alterado.replace("<vNF>10.00</vNF>", "<vNF>1.00</vNF>");
    EXPECT_FALSE(verificarAssinatura(alterado).isEmpty());
}

TEST(Validador, MensagemTemCaminhoDescricaoEMotivo)
{
    ValidadorEsquema validador;
    Venda venda = teste::vendaBase();
    // With the street cleared, xLgr fails the schema. montarNFCe does not validate, so the
    // document is still built.
    venda.empresa.ENDERECO.clear();
    venda.itens = {item("000001", "000", "1", "10.00")};
    auto doc = montarNFCe(venda);
    ASSERT_TRUE(doc);
    const QStringList erros = validador.validar(doc->xml);
    ASSERT_FALSE(erros.isEmpty());
    // The message opens with the element path in brackets and three spaces, followed by the schema
    // library's text.
    EXPECT_TRUE(erros.first().startsWith(QStringLiteral("[ NFe/infNFe/emit/enderEmit/xLgr ]   ")))
        << erros.first().toStdString();
    EXPECT_TRUE(erros.first().contains(QStringLiteral(" - Element 'xLgr'"))) << erros.first().toStdString();
}

TEST(Montagem, RecusasComAMensagemDoOperador)
{
    // preparar breaks a one-item sale. mensagem is a prefix that the error must start with, and \r
    // separates its lines.
    struct Recusa {
        std::function<void(Venda&)> preparar;
        const char* mensagem;
    };
    const std::vector<Recusa> recusas = {
        {[](Venda& v) { v.empresa.UF.clear(); }, "UF do emitente não informada."},
        {[](Venda& v) { v.empresa.COD_MUNICIPIO_IBGE.clear(); }, "Código IBGE do município do emitente não informado."},
        {[](Venda& v) { v.itens.front().cst = QStringLiteral(" "); }, "Produto 000001 com CST inválido"},
        {[](Venda& v) { v.itens.front().ncm.clear(); }, "Existem produtos sem NCM"},
        // Substitution without a CEST in the table (806): decided by the code written.
        {[](Venda& v) { v.itens.front().cst = QStringLiteral("060"); },
         "Produto 000001 - PRODUTO 000001 sem CEST.\rO item sai com ICMS cobrado por substituição tributária (CST 60) "
         "e a tabela de CEST não tem código para o NCM 22021000.\rCadastre o CEST deste NCM antes de emitir a NFC-e."},
        {[](Venda& v) { v.itens.front().cst = QStringLiteral("070"); }, "Produto 000001 - PRODUTO 000001 sem CEST."},
        {[](Venda& v) {
             // Under Simples the same CST 060 is reported as CSOSN 500 in the message.
             v.empresa.CRT = QStringLiteral("1 - SIMPLES NACIONAL");
             v.itens.front().cst = QStringLiteral("060");
         },
         "Produto 000001 - PRODUTO 000001 sem CEST.\rO item sai com ICMS cobrado por substituição tributária (CSOSN 500)"},
        // A consumer document the authority would refuse (237).
        {[](Venda& v) { v.consumidor = consumidorCpf(); v.consumidor->documento = QStringLiteral("529.982.247-24"); },
         "CPF/CNPJ do consumidor inválido: 529.982.247-24\rCorrija o documento do consumidor"},
        {[](Venda& v) { v.consumidor = consumidorCpf(); v.consumidor->documento = QStringLiteral("12345678901"); },
         "CPF/CNPJ do consumidor inválido: 12345678901"},
        {[](Venda& v) { v.consumidor = consumidorCpf(); v.consumidor->documento = QStringLiteral("11.222.333/0001-80"); },
         "CPF/CNPJ do consumidor inválido: 11.222.333/0001-80"},
    };
    for (const Recusa& r : recusas) {
        Venda venda = teste::vendaBase();
        // Each refusal starts from the same valid item. The base item's NCM is 22021000, as the
        // CEST message shows.
        venda.itens = {item("000001", "000", "1", "10.00")};
        r.preparar(venda);
        auto doc = montarNFCe(venda);
        // Every entry must fail at build time, before any signing.
        ASSERT_FALSE(doc);
        EXPECT_TRUE(doc.erro.startsWith(QString::fromUtf8(r.mensagem))) << doc.erro.toStdString();
    }
}

// Refused before anything leaves: a QR code without its CSC (464) and a document larger than the
// authority reads (the sale must be split). No NCM question either: nothing is built.
TEST(Geracao, SemCscOuGrandeDemaisNaoSaiDaCaixa)
{
    const auto& certs = teste::certificados();
    ASSERT_FALSE(certs.pasta.isEmpty());
    auto certificado = CertificadoA1::carregar(certs.pfx, certs.senha);
    ASSERT_TRUE(certificado);
    ValidadorEsquema validador;
    // Counts NCM prompts. It must stay 0 because the CSC refusal comes before the item is
    // examined.
    int perguntas = 0;
    ConsultasNFCe c;
    c.perguntarNcm = [&]() -> std::optional<QString> { ++perguntas; return QStringLiteral("22021000"); };

    // An empty CSC and a blank one are both refused, online and in contingency, with the exact
    // CscNaoConfigurado text.
    for (const QString& csc : {QString(), QStringLiteral("   ")}) {
        for (const bool contingencia : {false, true}) {
            Venda venda = teste::vendaBase();
            venda.itens = {item("000001", "000", "1", "10.00")};
            // An item without NCM would trigger perguntarNcm if the build went that far.
            venda.itens.front().ncm.clear();
            venda.config.csc = csc;
            venda.contingencia = contingencia;
            auto nfce = gerarNFCe(venda, *certificado, validador, c);
            ASSERT_FALSE(nfce);
            EXPECT_EQ(nfce.erro, QString::fromUtf8(CscNaoConfigurado));
        }
    }
    EXPECT_EQ(perguntas, 0);
    EXPECT_TRUE(QString::fromUtf8(CscNaoConfigurado).contains(QStringLiteral("Token e TokenID da seção [Geral]")));

    // Version 3 seals the offline code with the certificate: no CSC needed.
    Venda v3 = teste::vendaBase();
    v3.itens = {item("000001", "000", "1", "10.00")};
    v3.config.csc.clear();
    v3.config.versaoQrCode = 3;
    // Called without consultas, so the default applies.
    EXPECT_TRUE(gerarNFCe(v3, *certificado, validador));

    // A long sale: long names make each item heavy; nearly 500 KB goes, more does not.
    const auto vendaDe = [](int itens) {
        Venda v = teste::vendaBase();
        for (int n = 1; n <= itens; ++n) {
            // Codes are zero-padded to six digits, e.g. n = 7 gives 000007. Names are padded with
            // X to 120 characters so that each item weighs more.
            ItemVenda i = item(QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')), QStringLiteral("000"), "1", "1.00");
            i.nome = QStringLiteral("PRODUTO DE NOME MUITO LONGO %1 ").arg(n).leftJustified(120, QLatin1Char('X'));
            v.itens.push_back(i);
        }
        return v;
    };
    // 900 such items must go past the 500 KB limit and ask for the sale to be split.
    auto grande = gerarNFCe(vendaDe(900), *certificado, validador);
    ASSERT_FALSE(grande);
    EXPECT_TRUE(grande.erro.startsWith(QStringLiteral("A NFC-e desta venda ficou com "))) << grande.erro.toStdString();
    EXPECT_TRUE(grande.erro.contains(QStringLiteral("acima do limite de 500 KB"))) << grande.erro.toStdString();
    EXPECT_TRUE(grande.erro.contains(QStringLiteral("Divida a venda em duas ou mais NFC-e")));
    // 300 items must fit, with the bytes below TamanhoMaximoMensagem.
    auto cabe = gerarNFCe(vendaDe(300), *certificado, validador);
    ASSERT_TRUE(cabe) << cabe.erro.toStdString();
    EXPECT_LT(cabe->xml.size(), TamanhoMaximoMensagem);
}

TEST(Montagem, NcmPerguntadoUmaVezPorDocumento)
{
    Venda venda = teste::vendaBase();
    venda.itens = {item("000001", "000", "1", "10.00"), item("000002", "000", "1", "5.00")};
    venda.itens[0].ncm.clear();
    venda.itens[1].ncm.clear();
    int perguntas = 0;
    ConsultasNFCe c;
    // One answer, written with dots, serves both items. It is stored as the 8 digits 09012100.
    c.perguntarNcm = [&]() -> std::optional<QString> { ++perguntas; return QStringLiteral("0901.21.00"); };
    auto doc = montarNFCe(venda, c);
    ASSERT_TRUE(doc) << doc.erro.toStdString();
    // Two items without NCM, but only one prompt per document.
    EXPECT_EQ(perguntas, 1);
    EXPECT_EQ(doc->itens[0].ncm, QStringLiteral("09012100"));
    EXPECT_EQ(doc->itens[1].ncm, QStringLiteral("09012100"));
}

// The admin tool turns the sample sale into a signed document and accepts it back.
TEST(FerramentaAdmin, ConstroiEVerificaAVendaDeExemplo)
{
    const auto& certs = teste::certificados();
    ASSERT_FALSE(certs.pasta.isEmpty());
    const QString admin = qEnvironmentVariable("VALDORIA_ADMIN");
    if (admin.isEmpty())
        GTEST_SKIP() << "VALDORIA_ADMIN não definido (rode pelo ctest)";
    QTemporaryDir pasta;
    const QString saida = pasta.filePath(QStringLiteral("venda.xml"));
    QProcess construir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The admin tool reads the certificate password from VALDORIA_CERT_SENHA.
    env.insert(QStringLiteral("VALDORIA_CERT_SENHA"), certs.senha);
    construir.setProcessEnvironment(env);
    construir.start(admin, {QStringLiteral("nfce-build"),
                            QStringLiteral(VALDORIA_FONTE "/tests/fixtures/nfce/venda.json"), certs.pfx, saida});
    // 60 seconds to finish, or the test stops here.
    ASSERT_TRUE(construir.waitForFinished(60000));
    ASSERT_EQ(construir.exitCode(), 0) << construir.readAllStandardError().toStdString();
    // The printed key must start with the fixture's fixed fields.
    EXPECT_TRUE(construir.readAllStandardOutput().contains("Chave: 4325031234567800019565001000001234"));
    // The tool must accept its own output.
    const auto verificado = teste::executar(admin, {QStringLiteral("nfce-verify"), saida});
    EXPECT_EQ(verificado.codigo, 0) << verificado.erros.toStdString();
    // xmlsec1 checks the same file against the test CA, independently of the tool.
    const auto xmlsec = teste::executar(QStringLiteral("xmlsec1"),
        {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), QStringLiteral("infNFe"),
         QStringLiteral("--trusted-pem"), certs.caPem, saida});
    EXPECT_EQ(xmlsec.codigo, 0) << xmlsec.erros.toStdString();
}

} // namespace
} // namespace valdoria::fiscal::nfce
