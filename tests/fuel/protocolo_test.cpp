/*
 * Tests the pure protocol functions of the pump controller: building commands with their
 * two-hex-digit checksum, assembling frames from a byte stream, decoding the state letters, and
 * reading the fixed-width fuelling and price replies. Each case feeds literal bytes and compares
 * the exact result, so any change to a field width, decimal place or checksum rule fails here.
 * Commands are framed by "(" and ")", and the checksum covers the bytes between "(" and the
 * checksum itself.
 */
#include "fuel/protocolo.h"
#include "support/qstring_gtest.h"

#include <gtest/gtest.h>

namespace valdoria::fuel {
namespace {

// Parses a decimal literal and dereferences it unchecked, so it is only for literals known to be
// valid.
Decimal dec(const char* t) { return *Decimal::parse(QString::fromLatin1(t)); }

TEST(Comandos, BytesExatosComChecksum)
{
    // The checksum skips the opening "(": 38+84+48+49+85 = 304, and 304 - 256 = 48 = 0x30.
    EXPECT_EQ(checksum("(&T01U"), "30"); // 304 modulo 256
    EXPECT_EQ(*comandoLerPreco("01"), "(&T01U30)");
    EXPECT_EQ(comandoEstados(), "(&S)");
    EXPECT_EQ(comandoProximoAbastecimento(), "(&A)");
    EXPECT_EQ(comandoAvancar(), "(&I)");
    // "(&U02005899" + sum of "&U02005899" = 38+85+48+50+48+48+53+56+57+57 = 540 -> 0x1C
    EXPECT_EQ(*comandoTrocarPreco("02", dec("5.899")), "(&U020058991C)");
    // 5.9 goes out as "005900", six digits with three decimals; the sum drops from 540 to 523, and
    // 523 - 512 = 11 = 0x0B.
    EXPECT_EQ(*comandoTrocarPreco("02", dec("5.9")), "(&U020059000B)");
    // "000001" gives 38+85+48+50 plus 48*5+49 = 510, and 510 - 256 = 254 = 0xFE.
    EXPECT_EQ(*comandoTrocarPreco("02", dec("0.001")), "(&U02000001FE)");
}

// Nozzles must be exactly two digits. Prices of zero, negative, with more than three decimals, or
// as high as 10.000 yield no command.
TEST(Comandos, RecusaCamposForaDoFormato)
{
    for (const char* bico : {"1", "001", "A1", ""})
        EXPECT_FALSE(comandoLerPreco(QString::fromLatin1(bico))) << bico;
    for (const char* preco : {"10.000", "0", "5.8995", "-1"})
        EXPECT_FALSE(comandoTrocarPreco("01", dec(preco))) << preco;
}

// Each case runs a fresh assembler one byte at a time and collects every frame it completes.
TEST(Quadros, MontagemReiniciaETermina)
{
    struct Caso {
        QByteArray recebido;
        QList<QByteArray> quadros;
    };
    // A frame is emitted only from "(" to the next ")". Bytes outside a frame are dropped, a new
    // "(" discards the partial frame, and an overlong frame is discarded whole.
    const Caso casos[] = {
        {"(S0123)", {"(S0123)"}},
        {"lixo(0)mais", {"(0)"}},
        {"(SLL(SPP)", {"(SPP)"}},              // a second "(" restarts
        {"(SLL", {}},                           // truncated: nothing yet
        {")(0))", {"(0)"}},                     // a stray ")" outside a frame
        {"(0)(TU0100005899)", {"(0)", "(TU0100005899)"}},
        {"(" + QByteArray(80, '1') + ")", {}},  // runaway frame dropped
    };
    for (const Caso& c : casos) {
        MontadorQuadro m;
        QList<QByteArray> obtidos;
        for (char ch : c.recebido)
            if (auto q = m.receber(ch))
                obtidos << *q;
        EXPECT_EQ(obtidos, c.quadros) << c.recebido.constData();
    }
}

TEST(Estados, CadaLetra)
{
    // An "S" reply carries one letter per nozzle in order. An unknown letter ("X") still counts as
    // a nozzle but has empty text.
    const auto e = estadosDaResposta("(SLPFCABEX)");
    ASSERT_TRUE(e);
    const char* esperado[] = {"LIVRE", "PRONTA", "FALHA", "CONCLUIU", "ABASTECENDO", "BLOQUEADA", "AGUARDANDO", ""};
    ASSERT_EQ(e->size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(textoEstado(e->at(i)), QString::fromLatin1(esperado[i])) << i;
    // A price reply is not a state reply.
    EXPECT_FALSE(estadosDaResposta("(TU0100005899)"));
    // Forty letters are cut down to 32 nozzles.
    EXPECT_EQ(estadosDaResposta("(S" + QByteArray(40, 'L') + ")")->size(), 32);
}

// total(6) volume(6) price(4) unused(6) nozzle(2) day hour minute month(2 each) number(4)
// final totalizer(10) unused(4)
QByteArray resposta(const char* total, const char* volume, const char* preco, const char* bico, const char* dia,
                    const char* hora, const char* minuto, const char* mes, const char* numero, const char* encerrante)
{
    // The layout adds up to 1+6+6+4+6+2+2+2+2+2+4+10+4+1 = 52 bytes, the only length that is
    // accepted.
    return QByteArray("(") + total + volume + preco + "000000" + bico + dia + hora + minuto + mes + numero
        + encerrante + "0000" + ")";
}

TEST(Abastecimento, LeituraDosCampos)
{
    const QDate hoje(2026, 12, 14);
    struct Caso {
        const char* nome;
        QByteArray r;
        int casas;
        QDate hoje;
        const char *total, *volume, *preco, *encerrante;
        QDate data;
    };
    // Only the volume uses "casas". The total has two decimals, the price three and the totalizer
    // two. A zero total is computed as 20.000 × 5.899 = 117.980. The reply has no year: the
    // year-end case reads 31/12 on 1 January 2027 and gets 2026-12-31.
    const Caso casos[] = {
        {"total calculado", resposta("000000", "020000", "5899", "01", "14", "10", "30", "12", "0042", "0000123456"),
         3, hoje, "117.980", "20", "5.899", "1234.56", QDate(2026, 12, 14)},
        {"total informado", resposta("011798", "002000", "5899", "01", "14", "10", "30", "12", "0042", "0000123456"),
         2, hoje, "117.98", "20", "5.899", "1234.56", QDate(2026, 12, 14)},
        {"campos zerados", resposta("000000", "000000", "0000", "02", "01", "00", "00", "01", "0000", "0000000000"),
         3, QDate(2026, 1, 1), "0", "0", "0", "0", QDate(2026, 1, 1)},
        {"virada do ano", resposta("000500", "001000", "5000", "03", "31", "23", "59", "12", "9999", "0000000100"),
         3, QDate(2027, 1, 1), "5", "1", "5", "1", QDate(2026, 12, 31)},
    };
    for (const Caso& c : casos) {
        ASSERT_EQ(c.r.size(), 52) << c.nome;
        const auto a = lerAbastecimento(c.r, c.casas, c.hoje);
        ASSERT_TRUE(a) << c.nome << " " << a.erro.toStdString();
        EXPECT_EQ(a->total, dec(c.total)) << c.nome;
        EXPECT_EQ(a->volume, dec(c.volume)) << c.nome;
        EXPECT_EQ(a->unitario, dec(c.preco)) << c.nome;
        EXPECT_EQ(a->encerrante, dec(c.encerrante)) << c.nome;
        EXPECT_EQ(a->data, c.data) << c.nome;
    }
    // Nozzle and number stay text with their leading zeros, and the hour and minute fields become
    // the time.
    const auto a = lerAbastecimento(casos[0].r, 3, hoje);
    EXPECT_EQ(a->bico, "01");
    EXPECT_EQ(a->numero, "0042");
    EXPECT_EQ(a->hora, QTime(10, 30));
}

TEST(Abastecimento, RespostasInvalidasRecusadas)
{
    const QDate hoje(2026, 12, 14);
    const QByteArray boa = resposta("000000", "020000", "5899", "01", "14", "10", "30", "12", "0042", "0000123456");
    QByteArray letra = boa;
    // Index 10 lies in the volume field, since bytes 1–6 are the total and bytes 7–12 the volume.
    letra[10] = 'X';
    // Each reply breaks one rule: a wrong length, a non-digit, an impossible date or time, nozzle
    // 00, or a bare acknowledgement.
    const QByteArray invalidas[] = {
        boa.left(51),                                                    // short
        boa.left(51) + "0)",                                             // long
        letra,                                                           // non-digit field
        resposta("000000", "020000", "5899", "01", "32", "10", "30", "12", "0042", "0000123456"), // day 32
        resposta("000000", "020000", "5899", "01", "10", "10", "30", "13", "0042", "0000123456"), // month 13
        resposta("000000", "020000", "5899", "01", "30", "10", "30", "02", "0042", "0000123456"), // 30/02
        resposta("000000", "020000", "5899", "01", "10", "24", "00", "12", "0042", "0000123456"), // hour 24
        resposta("000000", "020000", "5899", "01", "10", "10", "60", "12", "0042", "0000123456"), // minute 60
        resposta("000000", "020000", "5899", "00", "10", "10", "30", "12", "0042", "0000123456"), // nozzle 00
        "(0)",
    };
    for (const QByteArray& r : invalidas)
        EXPECT_FALSE(lerAbastecimento(r, 3, hoje)) << r.constData();
}

TEST(Precos, RespostasDeLeituraETroca)
{
    // After "TU" and the nozzle come eight digits with three decimals, so "00005899" is 5.899; six
    // digits or letters are refused.
    const auto p = lerPreco("(TU0100005899)");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bico, "01");
    EXPECT_EQ(p->preco, dec("5.899"));
    EXPECT_FALSE(lerPreco("(TU01000058)"));
    EXPECT_FALSE(lerPreco("(TU01ABCDEFGH)"));
    // A price-change reply echoes only the nozzle, which must be digits.
    EXPECT_EQ(*lerTrocaPreco("(U02)"), "02");
    EXPECT_FALSE(lerTrocaPreco("(UX2)"));
}

} // namespace
} // namespace valdoria::fuel
