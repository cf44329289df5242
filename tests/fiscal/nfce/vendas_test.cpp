// Kinds of sale issued against the local stand-in of the authority, for each tax regime: every
// product CST the checkout knows, fuels, weighed goods, consumers and names typed with characters
// the layout does not take. Each one must be authorised, its stored document must pass the schema
// of the authorised document, carry only tax codes a consumer invoice accepts, and agree with its
// recorded items.
#include "apoio.h"
#include "autoridade.h"

#include "data/database.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/nfce/validador.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>

namespace valdoria::fiscal::nfce {
namespace {

using teste::item;

// Parses a decimal literal and dereferences the result at once, so every caller must pass text
// that Decimal::parse accepts.
Decimal dec(const char* t) { return *Decimal::parse(QLatin1String(t)); }

// The full CRT labels the cases store in the company record. The tax-code check tells CRT 1 apart
// only by exact equality with Crt1, and the cases expect the document to carry just the leading
// digit, as in <CRT>2</CRT>.
const char* const Crt1 = "1 - SIMPLES NACIONAL";
const char* const Crt2 = "2 - SIMPLES NACIONAL - EXCESSO DE SUBLIMITE DA RECEITA BRUTA";
const char* const Crt3 = "3 - REGIME NORMAL";

// The CEST table of the shop: soft drinks, water by a 4-digit prefix, petrol.
ConsultasNFCe tabelaCest()
{
    // Matches by exact string equality, so a key is found only when the NCM is passed in that very
    // form; any other NCM gets an empty CEST.
    ConsultasNFCe c;
    c.cestPorNcm = [](const QString& ncm) {
        if (ncm == QLatin1String("22021000"))
            return QStringLiteral("0301100");
        // A four-digit key, so it is found only when the lookup is asked with the NCM cut to that
        // prefix; the crt1 row expects <CEST>0300600</CEST> from an item whose full NCM 22011000
        // the table does not hold.
        if (ncm == QLatin1String("2201"))
            return QStringLiteral("0300600");
        return ncm == QLatin1String("27101259") ? QStringLiteral("0600201") : QString();
    };
    return c;
}

// One item for each product CST the checkout may hold, ST items with their retained values.
std::vector<ItemVenda> todosOsCsts()
{
    std::vector<ItemVenda> itens;
    // Pre-incremented, so the fourteen items take codes 101 to 114.
    int codigo = 100;
    // Each item is one unit at 3.10, so the fourteen add up to 43.40; less the 1.00 discount of
    // the CRT 3 row, that gives the expected <vNF>42.40</vNF>.
    for (const char* cst : {"000", "010", "020", "030", "040", "041", "045", "050", "051", "060", "070",
                            "080", "081", "090"}) {
        ItemVenda i = item(QString::number(++codigo), QLatin1String(cst), "1", "3.10");
        // Only 010 and 060 carry retained ST values. A base of 2.50 at 18.00% is 0.45, so base,
        // rate and value agree, and the CRT 2 row expects the 2.50 right after <CST>60</CST>.
        if (QLatin1String(cst) == QLatin1String("060") || QLatin1String(cst) == QLatin1String("010")) {
            i.vbcStRetUnitario = dec("2.50");
            i.pSt = dec("18.00");
            i.vIcmsStRetUnitario = dec("0.45");
        }
        itens.push_back(i);
    }
    itens[1].ncm = QStringLiteral("22011000");   // its CEST comes from the NCM's first 4 digits
    return itens;
}

ItemVenda combustivel(const char* cst, const char* anp, const char* litros, const char* total)
{
    // Every fuel item has code 500 and the NCM that tabelaCest maps to 0600201, which lets the
    // posto rows expect that CEST next to the CFOP.
    ItemVenda i = item(QStringLiteral("500"), QLatin1String(cst), litros, total, "0.00");
    i.codigoAnp = QLatin1String(anp);
    i.ncm = QStringLiteral("27101259");
    i.codigoBarras.clear();
    // Fuel is sold by the litre with no barcode, and every fuel item gets PIS and COFINS CST 04
    // alike.
    i.unidade = QStringLiteral("L");
    i.vbcStRetUnitario = dec("1.0000");
    i.pisCst = QStringLiteral("04");
    i.cofinsCst = QStringLiteral("04");
    return i;
}

// One row of the suite. nome names the test and, through its position in casos, the series.
// preparar edits the base sale before it is issued. contem is searched for in the whole stored
// XML, not only inside the NFe element.
struct Caso {
    const char* nome;
    std::function<void(Venda&)> preparar;
    std::vector<const char*> contem = {};   // fragments the authorised document must have
};

// Lets googletest print a row by its name in messages instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Caso& c) { return os << c.nome; }

// Order matters: a row's series is its index plus one, so inserting or moving a row changes the
// series of every row after it. Names must be unique, because rows are looked up by name, and must
// also be valid test-name characters, because they become test names.
const std::vector<Caso> casos = {
    {"crt1_todos_os_csts", [](Venda& v) { v.empresa.CRT = QLatin1String(Crt1); v.itens = todosOsCsts(); },
     {"<CRT>1</CRT>", "<CEST>0300600</CEST>"}},
    {"crt2_todos_os_csts", [](Venda& v) { v.empresa.CRT = QLatin1String(Crt2); v.itens = todosOsCsts(); },
     {"<CRT>2</CRT>", "<CST>40</CST>", "<CST>60</CST><vBCSTRet>2.50</vBCSTRet>"}},
    {"crt3_todos_os_csts_com_desconto", [](Venda& v) {
         v.empresa.CRT = QLatin1String(Crt3);
         v.itens = todosOsCsts();
         v.desconto = dec("1.00");
     },
     {"<CRT>3</CRT>", "<CST>90</CST>", "<vNF>42.40</vNF>"}},
    {"posto_crt3_combustiveis", [](Venda& v) {
         // Sets no CRT, so the base sale's value stays; the row expects CST codes, not CSOSN, and
         // the one 060 item has an empty ANP code.
         v.config.postoCombustivel = true;
         v.itens = {combustivel("002", "320102001", "10.000", "62.90"),
                    combustivel("015", "820101034", "20.000", "119.80"),
                    combustivel("053", "210203001", "13.000", "110.00"),
                    combustivel("061", "420105001", "5.000", "30.00"), combustivel("060", "", "3.000", "17.97")};
     },
     {"<CST>02</CST>", "<CST>15</CST>", "<CST>53</CST>", "<CST>61</CST>", "<CEST>0600201</CEST><CFOP>5405</CFOP>"}},
    {"posto_crt1_combustiveis", [](Venda& v) {
         v.empresa.CRT = QLatin1String(Crt1);
         v.config.postoCombustivel = true;
         v.itens = {combustivel("002", "320102001", "10.000", "62.90"), combustivel("060", "", "3.000", "17.97")};
     },
     {"<CSOSN>102</CSOSN>", "<CSOSN>500</CSOSN>"}},
    {"pesados_com_tres_casas", [](Venda& v) {
         // 8.56 matches rounding each item to cents first (0.34 three times plus 7.54). Rounding
         // the exact sum 8.54745 would give 8.55 instead.
         v.itens = {item("101", "040", "0.335", "0.335"), item("102", "040", "0.335", "0.335"),
                    item("103", "040", "0.335", "0.335"), item("104", "000", "0.755", "7.54245")};
     },
     {"<vProd>8.56</vProd>"}},
    {"consumidor_cpf_e_nomes_fora_do_latin1", [](Venda& v) {
         ItemVenda copo = item("101", "000", "2", "8.00");
         // The name mixes a typographic apostrophe, curly quotes, an en dash and an emoji. The
         // expected xProd has a plain apostrophe, straight quotes and a hyphen, with the emoji and
         // the space before it gone.
         copo.nome = QStringLiteral("COPO D\u2019AGUA \u201cPREMIUM\u201d \u2013 300ML \U0001F964");
         v.itens = {item("100", "000", "1", "1.00"), copo};
         // The CPF is typed with dots and a dash and is expected as its eleven digits only.
         v.consumidor = Consumidor{QStringLiteral("529.982.247-25"), QStringLiteral("Jos\u00e9 O\u2019Brien \U0001F600"),
                                   QStringLiteral("Rua \u201cDo Porto\u201d"), QStringLiteral("12"),
                                   QStringLiteral("4314902"), QStringLiteral("Porto Alegre"), QStringLiteral("RS")};
     },
     {"<CPF>52998224725</CPF>", "<xProd>COPO D'AGUA \"PREMIUM\" - 300ML</xProd>"}},
    {"consumidor_cnpj_crt2", [](Venda& v) {
         v.empresa.CRT = QLatin1String(Crt2);
         v.itens = {item("101", "060", "1", "5.00")};
         // Only the first two fields are filled; the CNPJ loses its punctuation just as the CPF
         // does.
         v.consumidor = Consumidor{QStringLiteral("11.222.333/0001-81"), QStringLiteral("Empresa Cliente Ltda"),
                                   {}, {}, {}, {}, {}};
     },
     {"<CNPJ>11222333000181</CNPJ>", "<CEST>0301100</CEST>"}},
};

// All rows share one stand-in; each row issues under a series of its own, so that its numbers are
// its own at the authority.
class VendaNaAutoridade : public ::testing::TestWithParam<Caso> {
protected:
    // Runs once for all rows, so every row talks to the same authority on the same port.
    static void SetUpTestSuite()
    {
        pasta_ = std::make_unique<testing::TestFolder>();
        sefaz_ = std::make_unique<teste::Autoridade>(pasta_->path());
    }
    static void TearDownTestSuite()
    {
        // Reset in reverse order of creation, so the authority, which was built on the folder's
        // path, is gone before the folder.
        sefaz_.reset();
        pasta_.reset();
    }
    static std::unique_ptr<testing::TestFolder> pasta_;
    static std::unique_ptr<teste::Autoridade> sefaz_;
};
std::unique_ptr<testing::TestFolder> VendaNaAutoridade::pasta_;
std::unique_ptr<teste::Autoridade> VendaNaAutoridade::sefaz_;

// Text of every match of the first group of a pattern, in order.
QStringList todos(const QString& texto, const QString& padrao)
{
    QStringList r;
    // Collects captured(1) of each match, so each pattern needs a group. With no match the list is
    // empty and value(0) gives an empty string. QRegularExpression's dot does not match a newline
    // by default, so a pattern spans a single line of the stored XML only.
    for (auto m = QRegularExpression(padrao).globalMatch(texto); m.hasNext();)
        r << m.next().captured(1);
    return r;
}

TEST_P(VendaNaAutoridade, AutorizadaNoEsquemaComCodigosDoModelo65)
{
    const Caso& caso = GetParam();
    ASSERT_GT(sefaz_->porta(), 0);
    // The row's position in casos plus one: the first row issues under series 1, the eighth under
    // series 8. Every row starts its fresh ini at NumeroFiscal 1, so only the series keeps two
    // rows from issuing the same number at the shared authority.
    const auto serie = std::find_if(casos.begin(), casos.end(), [&](const Caso& c) { return c.nome == caso.nome; })
        - casos.begin() + 1;

    // Each row gets its own folder and a database fresh from the LocalDemo template; open signals
    // success with an empty error list.
    testing::TestFolder pasta;
    data::Database banco{QStringLiteral("vendas")};
    ASSERT_TRUE(banco.open({testing::freshDatabase(testing::Template::LocalDemo, pasta)}).isEmpty());
    const QString ini = pasta.file(QStringLiteral("ValdoriaPDV.ini"));
    {
        IniFile f(ini);
        f.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("1"));
        f.writeString(QStringLiteral("Geral"), QStringLiteral("Serie"), QString::number(serie));
        f.save();
    }
    ScriptedPrompts prompts;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    const auto& certs = teste::certificados();
    // The test certificate must load, as the optional result is dereferenced directly.
    CertificadoA1 cert = *CertificadoA1::carregar(certs.pfx, certs.senha);
    ClienteWebService cliente(teste::configuracaoLocal(sefaz_->porta()), cert);
    SefazNFCe sefaz(cliente, mensagens);
    EmissorNFCe emissor({banco, prompts, NumeracaoFiscal(ini), cert, validador, &sefaz, tabelaCest(),
                         pasta.file(QStringLiteral("nfce")), pasta.file(QStringLiteral("ValdoriaPDV.log"))});
    PedidoNFCe pedido;
    pedido.venda = teste::vendaBase();
    pedido.venda.codigoNumerico.clear();
    caso.preparar(pedido.venda);
    // The cupom and sale codes follow the series too, so no two rows share them.
    pedido.codigoCupom = QStringLiteral("CUPOM-%1").arg(serie);
    pedido.codigoVenda = QString::number(serie);
    EstadoContingencia estado;

    // On failure, the text of every prompt the emitter raised is printed. A successful issue must
    // also raise none.
    ASSERT_TRUE(emissor.Emite_NFCe(pedido, estado)) << prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts.texts().isEmpty()) << prompts.texts().join(QLatin1Char('\n')).toStdString();

    QSqlQuery q(banco.handle());
    // Only the first row is read; its NFE_SITUACAO must be SituacaoEnviada and its XML must hold
    // cStat 100.
    ASSERT_TRUE(q.exec(QStringLiteral("select CODIGO, XML, NFE_SITUACAO from NFCE")) && q.next());
    const QString codigo = q.value(0).toString();
    const QString xml = q.value(1).toString();
    EXPECT_EQ(q.value(2).toInt(), SituacaoEnviada);
    EXPECT_TRUE(xml.contains(QStringLiteral("<cStat>100</cStat>"))) << xml.toStdString();

    // The authorised document, as stored, against the official schema, by an outside tool.
    const QString nfe = todos(xml, QStringLiteral("(<NFe xmlns=.*</NFe>)")).value(0);
    // The stored XML holds more than the NFe element, such as the cStat. Only the NFe element with
    // its namespace goes to the schema, and the greedy .* reaches the last </NFe> on the line.
    ASSERT_FALSE(nfe.isEmpty()) << xml.toStdString();
    const QString arquivo = pasta.file(QStringLiteral("nfe.xml"));
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(nfe.toUtf8());
    f.close();
    // xmllint exits with 0 only when the file validates. --noout keeps it from echoing the
    // document, and its error text feeds the failure message.
    const auto esquema = teste::executar(QStringLiteral("xmllint"),
        {QStringLiteral("--noout"), QStringLiteral("--schema"),
         ValidadorEsquema::pastaPadrao() + QStringLiteral("/nfe_v4.00.xsd"), arquivo});
    EXPECT_EQ(esquema.codigo, 0) << esquema.erros.toStdString();

    for (const char* t : caso.contem)
        EXPECT_TRUE(xml.contains(QString::fromUtf8(t))) << "falta " << t << "\n" << xml.toStdString();

    // Tax codes: CSOSN only for CRT 1, CST otherwise, each one a model 65 takes; a substitution
    // item always with its CEST.
    const bool simples = pedido.venda.empresa.CRT == QLatin1String(Crt1);
    // The lazy .*? stops at the first </det>, so each item is captured alone. A greedy pattern
    // would return a single string running from the first item to the last.
    const QStringList dets = todos(xml, QStringLiteral("(<det nItem.*?</det>)"));
    ASSERT_FALSE(dets.isEmpty());
    const QStringList csts{QStringLiteral("00"), QStringLiteral("20"), QStringLiteral("40"), QStringLiteral("41"),
                           QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("02"), QStringLiteral("15"),
                           QStringLiteral("53"), QStringLiteral("61")};
    const QStringList csosns{QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("300"),
                             QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("900")};
    QStringList escritos;
    Decimal somaItens;
    for (const QString& det : dets) {
        const QString icms = todos(det, QStringLiteral("(<ICMS>.*</ICMS>)")).value(0);
        const QString cst = todos(icms, QStringLiteral("<CST>(\\d+)</CST>")).value(0);
        const QString csosn = todos(icms, QStringLiteral("<CSOSN>(\\d+)</CSOSN>")).value(0);
        // Exactly one code must be present: a CSOSN and no CST under CRT 1, a CST and no CSOSN
        // otherwise.
        EXPECT_EQ(simples, !csosn.isEmpty()) << det.toStdString();
        EXPECT_EQ(simples, cst.isEmpty()) << det.toStdString();
        if (simples)
            EXPECT_TRUE(csosns.contains(csosn)) << det.toStdString();
        else
            EXPECT_TRUE(csts.contains(cst)) << det.toStdString();
        // Substitution items, CST 60 or CSOSN 500, must carry a seven-digit CEST.
        if (cst == QLatin1String("60") || csosn == QLatin1String("500"))
            EXPECT_TRUE(det.contains(QRegularExpression(QStringLiteral("<CEST>\\d{7}</CEST>")))) << det.toStdString();
        EXPECT_FALSE(det.contains(QStringLiteral("0100100")));
        // The CST column keeps the three-digit form of the codes it has always known.
        static const QStringList coluna{QStringLiteral("00"), QStringLiteral("20"), QStringLiteral("40"),
                                        QStringLiteral("41"), QStringLiteral("60"), QStringLiteral("90")};
        // Builds what NFCEITENS.CST should hold for each item. CST 40 is expected as 040, while
        // fuel CSTs such as 02, and every CSOSN item (whose cst is empty), are expected as an
        // empty string.
        escritos << (coluna.contains(cst) ? QLatin1Char('0') + cst : QString());
        // Each det must have a vProd, since the parse result is dereferenced; item values are
        // summed exactly as decimals.
        somaItens += *Decimal::parse(todos(det, QStringLiteral("<vProd>([0-9.]+)</vProd>")).value(0));
    }
    // The item sum, written with two decimals, must equal the vProd inside ICMSTot, e.g. 8.56 for
    // the weighed goods.
    EXPECT_EQ(QString(somaItens.toString(2)), todos(xml, QStringLiteral("<ICMSTot>.*<vProd>([0-9.]+)</vProd>")).value(0));

    // The recorded items are the document's.
    ASSERT_TRUE(q.prepare(QStringLiteral("select CST, SUBTOTAL from NFCEITENS where CODNOTA = ? order by ITEM")));
    q.addBindValue(codigo);
    ASSERT_TRUE(q.exec());
    QStringList gravados;
    Decimal somaGravada;
    while (q.next()) {
        gravados << q.value(0).toString();
        // SUBTOTAL comes back as a double. Formatting it to two decimals before parsing removes
        // binary noise, so 3.1 becomes 3.10 and compares exactly with the document's sum.
        somaGravada += *Decimal::parse(QString::number(q.value(1).toDouble(), 'f', 2));
    }
    EXPECT_EQ(gravados, escritos);
    EXPECT_EQ(somaGravada, somaItens);
}

// Each instance is named by nome, e.g.
// Vendas/VendaNaAutoridade.AutorizadaNoEsquemaComCodigosDoModelo65/crt1_todos_os_csts.
INSTANTIATE_TEST_SUITE_P(Vendas, VendaNaAutoridade, ::testing::ValuesIn(casos),
                         [](const auto& info) { return std::string(info.param.nome); });

} // namespace
} // namespace valdoria::fiscal::nfce
