// The rules of an NFC-e that stand apart from the XML: access key, values spread, tax codes,
// payments, state tables and the QR code text.
#include "support/qstring_gtest.h"
#include "fiscal/nfce/anp.h"
#include "fiscal/nfce/chave.h"
#include "fiscal/nfce/pagamentos.h"
#include "fiscal/nfce/qrcode.h"
#include "fiscal/nfce/regras.h"
#include "fiscal/nfce/uf.h"
#include "fiscal/nfce/urls.h"
#include "fiscal/nfce/xml.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>


namespace valdoria::fiscal::nfce {
namespace {

// Turns a decimal literal into a Decimal by dereferencing the parse result directly, so every
// literal the tests pass here must be one that parses.
Decimal dec(const char* t) { return *Decimal::parse(QLatin1String(t)); }

// With module-11 weights starting at 2 on the rightmost digit, a key of zeros ending in 1 sums to
// 2, remainder 2, digit 11-2=9; ending in 6 it sums to 12, remainder 1, which like remainder 0
// gives digit 0.
TEST(ChaveAcesso, DigitoVerificadorModulo11)
{
    struct Caso { const char* chave43; int digito; };
    // Keys of published examples and the edge where the remainder is 0 or 1.
    const Caso casos[] = {
        {"4325031234567800019565001000001234153450231", 8},
        {"3519051111111100010165001000000001100000001", 2},
        {"0000000000000000000000000000000000000000001", 9},
        {"0000000000000000000000000000000000000000006", 0},   // remainder 1
        {"0000000000000000000000000000000000000000000", 0},   // remainder 0
    };
    // Each case checks the digit alone and then that the 43 digits plus that digit pass as a whole
    // 44-digit key.
    for (const auto& c : casos) {
        EXPECT_EQ(ChaveAcesso::digito(QLatin1String(c.chave43)), c.digito) << c.chave43;
        EXPECT_TRUE(ChaveAcesso::valida(QLatin1String(c.chave43) + QString::number(c.digito)));
    }
    // The first case's key with 9 in place of its digit 8, so a single wrong check digit must be
    // rejected.
    EXPECT_FALSE(ChaveAcesso::valida(QStringLiteral("43250312345678000195650010000012341534502319")));
}

TEST(ChaveAcesso, CamposNasPosicoes)
{
    // Fields are filled one by one and semDigito must lay them out in the key's fixed positions.
    ChaveAcesso c;
    c.cUF = 43;
    c.emissao = QDate(2025, 3, 14);
    c.cnpj = QStringLiteral("12.345.678/0001-95");
    c.serie = 1;
    c.numero = 1234;
    c.tipoEmissao = 9;
    c.codigoNumerico = QStringLiteral("53450231");
    // Read as 43, 2503 (year and month), the CNPJ stripped of punctuation, 65, series 001, number
    // 000001234, emission type 9 and the eight-digit code: 2+4+14+2+3+9+1+8 = 43 digits, matching
    // the first key of DigitoVerificadorModulo11 except for the emission type.
    EXPECT_EQ(c.semDigito(), QStringLiteral("4325031234567800019565001000001234953450231"));
    // Two hundred draws give a random code many chances to fail: each must be eight characters and
    // never equal to the document number 1234 padded to eight digits.
    for (int i = 0; i < 200; ++i) {
        const QString cnf = ChaveAcesso::codigoAleatorio(1234);
        ASSERT_EQ(cnf.size(), 8);
        ASSERT_NE(cnf, QStringLiteral("00001234"));
    }
}

// The sale's discount and surcharge spread over the lines: every share within 0 and its line,
// the shares adding up exactly, the cents left by rounding on the largest lines.
TEST(Rateio, DescontoEAcrescimoSomamExatamenteSemPassarDoItem)
{
    // One spread scenario: line totals, the sale's discount and surcharge, and the share expected
    // on each line.
    struct Caso {
        const char* nome;
        std::vector<const char*> totais;
        const char* desconto;
        const char* acrescimo;
        std::vector<const char*> descontos;   // empty: all zero
        std::vector<const char*> acrescimos;
    };
    // Twenty-five lines of 1.20 and one of 0.08 total 30.08; a 0.10 discount gives each 1.20 line
    // about 0.004, which rounds to 0.00, so all ten cents are left over for the largest lines.
    std::vector<const char*> sacola(25, "1.20");
    sacola.push_back("0.08");
    std::vector<const char*> descontosSacola(25, "0.00");
    // The ten leftover cents go to indexes 24 down to 15; the 0.08 line, being smallest, gets
    // none.
    for (int i = 0; i < 10; ++i)
        descontosSacola[24 - i] = "0.01";     // the largest lines, the later ones first among equals
    descontosSacola.push_back("0.00");
    // In tres_iguais, 1.00/3 rounds to 0.33 each, summing 0.99, and the missing cent goes to the
    // last of the equal lines; in the rounding-up case 0.05/3 rounds to 0.02 each, summing 0.06,
    // and the extra cent is taken back from the last line.
    const Caso casos[] = {
        {"tres_iguais", {"3.33", "3.33", "3.33"}, "1.00", "0", {"0.33", "0.33", "0.34"}, {}},
        {"sacola_nunca_negativa", sacola, "0.10", "0", descontosSacola, {}},
        {"acrescimo_meio_a_meio", {"10.00", "10.00"}, "0", "1.00", {}, {"0.50", "0.50"}},
        {"acrescimo_com_residuo", {"1.00", "1.00", "1.00"}, "0", "0.10", {}, {"0.03", "0.03", "0.04"}},
        {"arredondamento_para_cima_devolve_centavo", {"1.00", "1.00", "1.00"}, "0.05", "0",
         {"0.02", "0.02", "0.01"}, {}},
        {"desconto_total", {"2.50", "0.01", "7.49"}, "10.00", "0", {"2.50", "0.01", "7.49"}, {}},
        {"item_de_valor_zero_nao_recebe", {"0.00", "4.00"}, "1.00", "0.30", {"0.00", "1.00"}, {"0.00", "0.30"}},
        {"desconto_e_acrescimo", {"7.77", "2.23"}, "0.50", "0.25", {"0.39", "0.11"}, {"0.19", "0.06"}},
        {"sem_nada", {"7.77", "2.23"}, "0", "0", {}, {}},
    };
    for (const auto& c : casos) {
        // Names the failing scenario, since the same assertions run for every case.
        SCOPED_TRACE(c.nome);
        std::vector<Decimal> totais;
        for (const char* t : c.totais)
            totais.push_back(dec(t));
        // The result is checked for presence before use, because an impossible spread yields none,
        // as the next test shows.
        const auto rateio = ratear(totais, dec(c.desconto), dec(c.acrescimo));
        ASSERT_TRUE(rateio);
        ASSERT_EQ(rateio->size(), totais.size());
        // Both sums start from Decimal() and must end exactly equal to the amounts spread, so any
        // cent lost or gained by rounding fails the case.
        Decimal somaDesconto, somaAcrescimo;
        for (std::size_t i = 0; i < totais.size(); ++i) {
            const Rateio& r = (*rateio)[i];
            EXPECT_EQ(r.desconto, c.descontos.empty() ? Decimal() : dec(c.descontos[i])) << i;
            EXPECT_EQ(r.acrescimo, c.acrescimos.empty() ? Decimal() : dec(c.acrescimos[i])) << i;
            // Besides the expected values, the bounds are checked on every line: a discount
            // between zero and the line's total, and a surcharge never negative.
            EXPECT_GE(r.desconto, Decimal()) << i;
            EXPECT_LE(r.desconto, totais[i]) << i;
            EXPECT_GE(r.acrescimo, Decimal()) << i;
            somaDesconto += r.desconto;
            somaAcrescimo += r.acrescimo;
        }
        EXPECT_EQ(somaDesconto, dec(c.desconto));
        EXPECT_EQ(somaAcrescimo, dec(c.acrescimo));
    }
}

TEST(Rateio, DescontoMaiorQueOsItensNaoSeReparte)
{
    // A discount of 3.01 over lines totalling 3.00 cannot be spread without pushing a line below
    // zero, so no result is returned.
    EXPECT_FALSE(ratear({dec("1.00"), dec("2.00")}, dec("3.01"), Decimal()));
}

TEST(Tributacao, CstDoRegimeNormal)
{
    // The product's code and the operation's CFOP go in, and the code written on the document
    // comes out.
    struct Caso { const char* cst; const char* cfop; const char* esperado; };
    // Some codes depend on the CFOP, e.g. 051 gives 00 with 5102 but 60 with 5405.
    const Caso casos[] = {
        {"000", "5102", "00"}, {"020", "5102", "20"}, {"060", "5405", "60"}, {"040", "5102", "40"},
        {"051", "5102", "00"}, {"051", "5405", "60"}, {"002", "5656", "02"}, {"061", "5656", "61"},
        {"045", "5405", "60"}, {"080", "5405", "60"}, {"099", "5405", "60"}, {"090", "5405", "90"},
        // Codes a consumer invoice refuses (766) go as the nearest it takes.
        {"010", "5405", "60"}, {"030", "5405", "60"}, {"070", "5405", "60"}, {"050", "5405", "40"},
        {"041", "5102", "41"}, {"015", "5656", "15"}, {"053", "5656", "53"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(cstRegimeNormal(QLatin1String(c.cst), QLatin1String(c.cfop)), QLatin1String(c.esperado)) << c.cst;

    // Whatever the product says, the document carries only what model 65 accepts.
    const QStringList aceitos{QStringLiteral("00"), QStringLiteral("20"), QStringLiteral("40"),
        QStringLiteral("41"), QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("02"),
        QStringLiteral("15"), QStringLiteral("53"), QStringLiteral("61")};
    // Every code from 000 to 099 is tried with four CFOPs, so no input can produce a code outside
    // the accepted list.
    for (int n = 0; n < 100; ++n)
        for (const char* cfop : {"5101", "5102", "5405", "5656"}) {
            // Pads n to two digits after the leading 0, e.g. n=5 gives "005".
            const QString cst = QStringLiteral("0%1").arg(n, 2, 10, QLatin1Char('0'));
            EXPECT_TRUE(aceitos.contains(cstRegimeNormal(cst, QLatin1String(cfop)))) << cst.toStdString() << " " << cfop;
        }
}

TEST(Tributacao, CsosnDoSimplesECest)
{
    // With the third argument false, CFOP 5405 gives 500 whatever the product's code; with it true
    // and CFOP 5101, even 060 gives 102.
    EXPECT_EQ(csosnSimples(QStringLiteral("060"), QStringLiteral("5405"), false), QStringLiteral("500"));
    EXPECT_EQ(csosnSimples(QStringLiteral("000"), QStringLiteral("5405"), false), QStringLiteral("500"));
    EXPECT_EQ(csosnSimples(QStringLiteral("060"), QStringLiteral("5101"), true), QStringLiteral("102"));
    EXPECT_EQ(csosnSimples(QStringLiteral("000"), QStringLiteral("5102"), false), QStringLiteral("102"));
    // The CEST follows the code written, not the product's.
    EXPECT_TRUE(exigeCest(QStringLiteral("60"), QString()));
    EXPECT_TRUE(exigeCest(QString(), QStringLiteral("500")));
    for (const char* cst : {"00", "20", "40", "41", "90", "02", "15", "53", "61"})
        EXPECT_FALSE(exigeCest(QLatin1String(cst), QString())) << cst;
    EXPECT_FALSE(exigeCest(QString(), QStringLiteral("102")));
}

TEST(Destinatario, SoCpfOuCnpjComDigitosCertos)
{
    // An empty expected cpf and cnpj means the document must be refused entirely.
    struct Caso { const char* documento; const char* cpf; const char* cnpj; };
    const Caso casos[] = {
        {"529.982.247-25", "52998224725", ""},
        {"11.222.333/0001-81", "", "11222333000181"},
        {"52998224724", "", ""},          // wrong check digit (237)
        {"12345678901", "", ""},          // eleven digits of another country's document
        {"11222333000180", "", ""},       // wrong CNPJ check digit
        {"11111111111", "", ""},          // repeated digit
        {"1122233300018", "", ""},        // thirteen digits
        {"AB1234567", "", ""},
    };
    for (const auto& c : casos) {
        // The eight cases cover valid punctuated CPF and CNPJ, wrong check digits, a repeated
        // digit and wrong lengths or letters.
        const auto d = documentoDestinatario(QLatin1String(c.documento));
        EXPECT_EQ(d.cpf, QLatin1String(c.cpf)) << c.documento;
        EXPECT_EQ(d.cnpj, QLatin1String(c.cnpj)) << c.documento;
        // valido() must be true exactly when one expected field is non-empty; *c.cpf reads the
        // first character, which is zero only for an empty string.
        EXPECT_EQ(d.valido(), *c.cpf || *c.cnpj) << c.documento;
    }
}

// The layout's text fields take Latin-1 only: what is typed or imported outside it goes in its
// nearest plain form or not at all.
TEST(Texto, SoLatin1NoDocumento)
{
    struct Caso { const char* entrada; const char* saida; };
    const Caso casos[] = {
        {"COPO D’AGUA", "COPO D'AGUA"},
        {"LIVRO “O TEMPO” – 2ª ED", "LIVRO \"O TEMPO\" - 2ª ED"},
        {"VINHO € 12", "VINHO EUR 12"},
        {"BOLO 🎂 FESTA 👍🏽", "BOLO FESTA"},
        {"CAFE\u0301 AC\u0327UCAR", "CAF\u00c9 A\u00c7UCAR"},   // accents typed apart
        {"ŁÓDź ŚLąSK", "ÓDz SLaSK"},         // L-stroke has no plain form
        {"ﬁLTRO™ …", "fiLTROTM ..."},
        {"MAÇÃ ½ KG", "MAÇÃ ½ KG"},           // Latin-1 stays
        {"  ABC\tDEF\n ", "ABC DEF"},
    };
    // Both sides are decoded from UTF-8, so the accented and symbol characters compare as text
    // rather than bytes.
    for (const auto& c : casos)
        EXPECT_EQ(xml::limpar(QString::fromUtf8(c.entrada)), QString::fromUtf8(c.saida)) << c.entrada;
    // The first six characters are "ABCDE " and the trailing blank is dropped, leaving five.
    EXPECT_EQ(xml::limpar(QStringLiteral("ABCDE ’FG"), 6), QStringLiteral("ABCDE"));   // no blank left by the cut
}

TEST(Tributacao, Gtin)
{
    // The second argument admits eight-digit codes when true; a code that differs from a valid one
    // only in its last digit must fail either way, and three digits fail on length.
    EXPECT_TRUE(eanValido(QStringLiteral("7891000315507"), false));
    EXPECT_FALSE(eanValido(QStringLiteral("7891000315508"), true));
    EXPECT_TRUE(eanValido(QStringLiteral("96385074"), true));
    EXPECT_FALSE(eanValido(QStringLiteral("96385074"), false));   // stored coupons accept EAN-13 only
    EXPECT_FALSE(eanValido(QStringLiteral("123"), true));
}

TEST(Anp, TaxasEDescricoes)
{
    // Known codes return their rate exactly; an unknown code returns a zero Decimal rather than
    // failing.
    EXPECT_EQ(adRemAnp(QStringLiteral("210203001")), dec("1.2571"));
    EXPECT_EQ(adRemAnp(QStringLiteral("820101034")), dec("0.9456"));
    EXPECT_EQ(adRemAnp(QStringLiteral("320102001")), dec("1.22"));
    EXPECT_EQ(adRemAnp(QStringLiteral("999999999")), Decimal());
    EXPECT_EQ(descricaoAnp(QStringLiteral("320201001")), QStringLiteral("GASOLINA DE AVIAÇÃO"));
    // A code not in the table gives an empty description.
    EXPECT_EQ(descricaoAnp(QStringLiteral("123")), QString());
}

// Each detPag as "indPag/tPag/vPag" (indPag "-" when absent), "+card<tpIntegra>" when it carries
// the card group, "(xPag)" when named; then "troco <vTroco>".
std::string descrever(const PagamentoNFCe& r)
{
    QStringList partes;
    for (const auto& d : r.detalhes) {
        // indPag is optional and prints "-" when unset; toString(2) always prints two decimals, so
        // "50" appears as 50.00.
        QString t = (d.indPag ? QString::number(*d.indPag) : QStringLiteral("-")) + QLatin1Char('/') + d.tPag
            + QLatin1Char('/') + d.vPag.toString(2);
        if (!d.xPag.isEmpty())
            t += QLatin1Char('(') + d.xPag + QLatin1Char(')');
        if (d.cartao)
            t += QStringLiteral("+card") + QString::number(d.cartao->tpIntegra);
        partes << t;
    }
    partes << QStringLiteral("troco ") + r.troco.toString(2);
    // Joined with single spaces and converted so the result compares directly with the expected
    // literal.
    return partes.join(QLatin1Char(' ')).toStdString();
}

TransacaoCartao tef(const char* forma, const char* condicao, const char* valor)
{
    // Only form, condition and value vary between cases; the other three fields are fixed.
    return {QString::fromUtf8(forma), QString::fromUtf8(condicao), dec(valor), QStringLiteral("01027058000191"),
            QStringLiteral("MASTERCARD"), QStringLiteral("A1B2C3")};
}

TEST(Pagamentos, DetalhesETrocoComoOConsumidorPagou)
{
    struct Caso {
        const char* nome;
        const char* total;
        std::function<void(Pagamentos&)> preparar;
        const char* esperado;
    };
    // Marks the payment as online and integrated, adds each transaction's value to the card amount
    // and only then moves the list in, since the loop reads t before it is emptied.
    const auto integrado = [](Pagamentos& p, std::vector<TransacaoCartao> t) {
        p.online = p.cartaoIntegrado = true;
        for (const auto& x : t)
            p.cartao += x.valor;
        p.transacoesCartao = std::move(t);
    };
    // Cash makes up what other forms leave: in dinheiro_entregue_com_troco, 29.29 total plus 20.71
    // change gives 50.00 cash; in dinheiro_e_cheque_com_troco, 40.00 + 20.00 - 50.00 cheque leaves
    // 10.00 cash, while with change of 10.00 the cheque covers it and no cash row appears.
    const Caso casos[] = {
        {"dinheiro_cobre_a_diferenca", "10.00",
         [](Pagamentos& p) { p.cartao = dec("4.00"); p.nomesFormas = {QStringLiteral("Cartão Crédito"), {}, {}}; },
         "0/01/6.00 0/03/4.00+card2 troco 0.00"},
        {"dinheiro_entregue_com_troco", "29.29", [](Pagamentos& p) { p.troco = dec("20.71"); },
         "0/01/50.00 troco 20.71"},
        {"cheque_com_troco", "40.00", [](Pagamentos& p) { p.cheque = dec("50.00"); p.troco = dec("10.00"); },
         "0/02/50.00 troco 10.00"},
        {"dinheiro_e_cheque_com_troco", "40.00", [](Pagamentos& p) { p.cheque = dec("50.00"); p.troco = dec("20.00"); },
         "0/01/10.00 0/02/50.00 troco 20.00"},
        {"desconto_total_sem_pagamento", "0.00", [](Pagamentos&) {}, "-/90/0.00 troco 0.00"},
        {"tef_credito_a_prazo", "100.00",
         [&](Pagamentos& p) { integrado(p, {tef("PRAZO", "", "100.00")}); }, "1/03/100.00+card1 troco 0.00"},
        {"tef_credito_parcelado", "100.00",
         [&](Pagamentos& p) { integrado(p, {tef("CARTÃO DE CRÉDITO", "PARCELADO 3X", "100.00")}); },
         "1/03/100.00+card1 troco 0.00"},
        {"tef_debito_e_vale_a_vista", "50.00",
         [&](Pagamentos& p) { integrado(p, {tef("CARTÃO DE DÉBITO", "A VISTA", "30.00"), tef("VALE ALIMENTAÇÃO", "A VISTA", "20.00")}); },
         "0/04/30.00+card1 0/10/20.00+card1 troco 0.00"},
        // A second card row confirmed by hand has no transaction: still paid by card, not lost.
        {"tef_e_cartao_confirmado_a_mao", "50.00",
         [&](Pagamentos& p) {
             // The card amount is raised from 30.00 to 50.00 after integrado, so 20.00 is left
             // beyond the transactions and must become its own card row named by the second form.
             integrado(p, {tef("CARTÃO DE DÉBITO", "A VISTA", "30.00")});
             p.cartao = dec("50.00");
             p.nomesFormas = {QStringLiteral("CARTÃO DE DÉBITO"), QStringLiteral("CARTÃO DE CRÉDITO"), {}};
         },
         "0/04/30.00+card1 0/03/20.00+card2 troco 0.00"},
        {"tef_offline_vai_pelas_linhas", "50.00",
         [&](Pagamentos& p) {
             // Turning online off makes the card rows, not the transactions, drive the detail,
             // which shows in tpIntegra 2 instead of 1.
             integrado(p, {tef("CARTÃO DE DÉBITO", "A VISTA", "50.00")});
             p.online = false;
             p.linhasCartao = {{TipoCartao::Debito, dec("50.00")}};
         },
         "0/04/50.00+card2 troco 0.00"},
        {"crediario_nao_torna_o_debito_credito", "30.00",
         [](Pagamentos& p) {
             // The 10.00 of store credit goes as its own row with indPag 1, while the debit row
             // keeps indPag 0 and its debit code.
             p.crediario = dec("10.00");
             p.cartao = dec("20.00");
             p.linhasCartao = {{TipoCartao::Debito, dec("20.00")}};
             p.nomesFormas = {QStringLiteral("CREDIÁRIO"), QStringLiteral("CARTÃO DE DÉBITO"), {}};
         },
         "0/04/20.00+card2 1/05/10.00 troco 0.00"},
        {"credito_e_debito_em_linhas_separadas", "30.00",
         [](Pagamentos& p) {
             // Each card row becomes its own detail with its own type, in the order given.
             p.cartao = dec("30.00");
             p.linhasCartao = {{TipoCartao::Credito, dec("10.00")}, {TipoCartao::Debito, dec("20.00")}};
         },
         "0/03/10.00+card2 0/04/20.00+card2 troco 0.00"},
        {"cartao_sem_pista_nunca_e_dinheiro", "5.00",
         [](Pagamentos& p) { p.cartao = dec("5.00"); p.nomesFormas = {QStringLiteral("MAQUININHA"), {}, {}}; },
         "0/99/5.00(Cartao) troco 0.00"},
    };
    // A fresh Pagamentos per case keeps one scenario's amounts out of the next.
    for (const auto& c : casos) {
        Pagamentos p;
        c.preparar(p);
        EXPECT_EQ(descrever(montarPagamentos(p, dec(c.total))), c.esperado) << c.nome;
    }
}

TEST(Pagamentos, BandeirasNaTabelaDoLeiaute)
{
    // The brand name is matched as written: a longer name gets its own code over a shorter one it
    // contains, and a name in lower case falls to 99.
    EXPECT_EQ(codigoBandeira(QStringLiteral("VISA CREDITO")), QStringLiteral("01"));
    EXPECT_EQ(codigoBandeira(QStringLiteral("HIPERCARD")), QStringLiteral("07"));
    EXPECT_EQ(codigoBandeira(QStringLiteral("HIPER")), QStringLiteral("17"));
    EXPECT_EQ(codigoBandeira(QStringLiteral("TICKET")), QStringLiteral("27"));
    EXPECT_EQ(codigoBandeira(QStringLiteral("visa")), QStringLiteral("99"));
}

TEST(Estados, FusoECodigo)
{
    // 02:30 UTC on 1 January is still 31 December in every state; an offset of -03:00 gives 23:30
    // and -05:00 gives 21:30.
    const QDateTime instante(QDate(2025, 1, 1), QTime(2, 30), Qt::UTC);
    struct Caso { const char* uf; int codigo; const char* texto; };
    const Caso casos[] = {
        {"RS", 43, "2024-12-31T23:30:00-03:00"}, {"AM", 13, "2024-12-31T22:30:00-04:00"},
        {"AC", 12, "2024-12-31T21:30:00-05:00"}, {"MT", 51, "2024-12-31T22:30:00-04:00"},
        {"SP", 35, "2024-12-31T23:30:00-03:00"}, {"DF", 53, "2024-12-31T23:30:00-03:00"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(codigoUf(QLatin1String(c.uf)), c.codigo);
        EXPECT_EQ(dataHoraUf(instante, QLatin1String(c.uf)), QLatin1String(c.texto)) << c.uf;
    }
}

TEST(Consulta, EnderecosPorEstadoEAmbiente)
{
    // All 27 state codes in both environments, so a missing table entry in either list fails here.
    for (const char* uf : {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                           "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"}) {
        for (auto amb : {Ambiente::Producao, Ambiente::Homologacao}) {
            EXPECT_TRUE(urlQrCode(QLatin1String(uf), amb).startsWith(QStringLiteral("http"))) << uf;
            const QString chave = urlConsultaChave(QLatin1String(uf), amb);
            // The consultation address must be between 21 and 85 characters long.
            EXPECT_GE(chave.size(), 21) << uf;
            EXPECT_LE(chave.size(), 85) << uf;
        }
    }
    // The second argument 0 or 1 picks the environment; one address comes without a scheme, and an
    // unknown state gives an empty string.
    EXPECT_EQ(URLConsultaNFCe(QStringLiteral("RS"), 0), QStringLiteral("www.sefaz.rs.gov.br/nfce/consulta"));
    EXPECT_EQ(URLConsultaNFCe(QStringLiteral("SP"), 1),
              QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"));
    EXPECT_TRUE(URLConsultaNFCe(QStringLiteral("XX"), 0).isEmpty());
}

// Reference values computed apart (SHA-1 of the fields and the CSC) for the demo CSC.
TEST(QrCode, Versao2OnlineEOffline)
{
    // Online form: the key, then version, environment, the CSC id with its leading zeros dropped
    // (000001 becomes 1) and the hash.
    DadosQrCode d;
    d.chave = QStringLiteral("43250312345678000195650010000012341534502318");
    d.ambiente = Ambiente::Homologacao;
    d.idCsc = QStringLiteral("000001");
    d.csc = QStringLiteral("DEMO0CSC0HOMOLOGACAO0000000000000000");
    EXPECT_EQ(parametroQrCode(d),
              d.chave + QStringLiteral("|2|2|1|B9172631249ABBCDA54925A6FD7552FEB556D7B0"));

    // The offline form adds, after the environment, the day of issue (14), the total with two
    // decimals (4.5 as 4.50) and the digest text as hex of its characters, 'c' and 'l' becoming 63
    // and 6c.
    d.chave = QStringLiteral("43250312345678000195650010000012349534502315");
    d.contingencia = true;
    d.emissao = QDateTime(QDate(2025, 3, 14), QTime(10, 20, 30));
    d.valorTotal = dec("4.5");
    d.digestValue = QStringLiteral("clgq9V9v67lyX2iLpSWuTCEQQ+s=");
    EXPECT_EQ(parametroQrCode(d),
              d.chave + QStringLiteral("|2|2|14|4.50|636c67713956397636376c795832694c7053577554434551512b733d|1|"
                                       "76A3C9D21954377F3D80764A351C7E5B4072D323"));
    // The QR text is the state's address followed by ?p= and the same parameter.
    EXPECT_EQ(textoQrCode(QStringLiteral("RS"), d),
              QStringLiteral("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p=") + parametroQrCode(d));
}

TEST(QrCode, ImagemComModulosDe20EMargemDe4)
{
    // The image is built from an ordinary QR text; only its geometry is checked.
    const QImage img = imagemQrCode(QStringLiteral("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx?p=1|2|3"));
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), img.height());
    // Removing 160 pixels (a 4-module margin of 20 pixels on each side) must leave a whole number
    // of 20-pixel modules.
    EXPECT_EQ((img.width() - 4 * 40) % 20, 0);
    // Pixel 79 is the last one of the 80-pixel margin and pixel 80 the first dark module of the
    // top-left finder pattern.
    EXPECT_EQ(img.pixelColor(79, 79), QColor(Qt::white));      // quiet zone
    EXPECT_EQ(img.pixelColor(80, 80), QColor(Qt::black));      // finder pattern corner
}

} // namespace
} // namespace valdoria::fiscal::nfce
