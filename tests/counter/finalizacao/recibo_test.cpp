// The receipt's lines for the kinds of sale: control receipt, DANFE detailed or summary, with and
// without consumer, in contingency, and not printed.
#include "counter/finalizacao/recibo.h"
#include "fiscal/texto.h"

#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

// One receipt case holds the test name, whether the sale is fiscal, the DANFE print mode, the
// consumer's CPF, the contingency flag, and the change as text with a dot. It also lists the
// substrings that must appear in the joined receipt and those that must not.
struct CasoRecibo {
    const char* nome;
    bool fiscal;
    const char* danfe;
    const char* cpf;
    bool contingencia;
    const char* troco;
    std::vector<const char*> presentes;
    std::vector<const char*> ausentes;
};

// Builds a one-item sale of 3 × 8,49 = 25,47 with its fixed company, operator and NFC-e data. The
// case supplies only the fiscal flags, the CPF and the change.
DadosRecibo dados(const CasoRecibo& c)
{
    DadosRecibo d;
    d.empresa.NOME = QStringLiteral("MERCADO DEMONSTRACAO LTDA");
    d.empresa.CNPJ = QStringLiteral("12345678000195");
    d.operadorCodigo = 1;
    d.operadorNome = QStringLiteral("OPERADOR DEMO");
    d.fiscal = c.fiscal;
    d.impressaoDanfe = QString::fromLatin1(c.danfe);
    d.consumidor.cpf = QString::fromLatin1(c.cpf);
    ItemRecibo i;
    i.item = 1;
    i.codigoProduto = 1002;
    i.descricao = QStringLiteral("FEIJAO PRETO TIPO 1 1KG");
    i.unidade = QStringLiteral("UN");
    i.quantidade = Decimal::fromInt(3);
    i.unitario = *Decimal::parse(QStringLiteral("8.49"));
    i.total = *Decimal::parse(QStringLiteral("25.47"));
    d.itens = {i};
    d.totalCupom = d.totalPagar = i.total;
    d.troco = *Decimal::parse(QString::fromLatin1(c.troco));
    // The single cash payment is the amount due plus the change. With "4.53" that is 25,47 + 4,53
    // = 30,00.
    d.pagamentos = {{QStringLiteral("DINHEIRO"), d.totalPagar + d.troco}};
    d.textoTributos = QStringLiteral("Trib aprox R$: 1,00 Federal, 2,00 Estadual e 0,00 Municipal Fonte:IBPT");
    d.nfce.numero = QStringLiteral("000000001");
    d.nfce.serie = QStringLiteral("1");
    d.nfce.chave = QString(44, QLatin1Char('4'));
    d.nfce.urlConsulta = QStringLiteral("https://www.sefaz.rs.gov.br/nfce/consulta");
    d.nfce.protocolo = QStringLiteral("143250000000001");
    d.nfce.contingencia = c.contingencia;
    return d;
}

class Recibo : public ::testing::TestWithParam<CasoRecibo> {};

TEST_P(Recibo, Linhas)
{
    const auto linhas = comporRecibo(dados(GetParam()));
    QStringList texto;
    for (const auto& l : linhas) {
        // Fitted lines never pass the roll's 35 columns.
        if (!l.direta) {
            EXPECT_LE(fiscal::alinharTexto(l.texto, 35, QStringLiteral(" "), fiscal::Alinhamento::Esquerda).size(), 35);
        }
        texto << l.texto;
    }
    // All lines are joined with newlines, so each expected text is searched across the whole
    // receipt. On a failure the missing or unwanted text is printed together with the full
    // receipt.
    const QString tudo = texto.join(QLatin1Char('\n'));
    for (const char* p : GetParam().presentes)
        EXPECT_TRUE(tudo.contains(QString::fromUtf8(p))) << p << "\n" << tudo.toStdString();
    for (const char* a : GetParam().ausentes)
        EXPECT_FALSE(tudo.contains(QString::fromUtf8(a))) << a << "\n" << tudo.toStdString();
}

// Each case's name becomes its test name. The "controle_com_troco" case checks the control receipt
// with a right-aligned change label. "contingencia" requires the contingency banner and no
// authorisation protocol. "danfe_nao_impresso", with an empty print mode, keeps the DANFE header
// but has neither the number nor the access key.
INSTANTIATE_TEST_SUITE_P(
    Vendas, Recibo,
    ::testing::Values(
        CasoRecibo{"controle_com_troco", false, "", "", false, "4.53",
                   {"CONTROLE PARA FINS DE CONFERENCIA", "001 001002 FEIJAO PRETO TIPO 1 1KG",
                    "                     Troco:", "      Obrigado pela Preferencia                 "},
                   {"DANFE", "NFC-e numero"}},
        CasoRecibo{"danfe_detalhado_sem_consumidor", true, "DETALHADO", "", false, "0",
                   {"DANFE NFC-e - Documento Auxiliar", "DETALHE DA VENDA", "PRODUTO  QTDE X UNITARIO = TOTAL",
                    "CONSUMIDOR NAO IDENTIFICADO", "NFC-e numero: 000000001 Serie: 1", "Protocolo de Autorizacao:",
                    "143250000000001", "Consulta via leitor de QR Code", "Trib aprox R$: 1,00 Federal, 2,00 E"},
                   {"Troco:", "CONTINGENCIA", "Obrigado pela Preferencia"}},
        CasoRecibo{"danfe_resumido_sem_itens", true, "RESUMIDO", "", false, "0",
                   {"DANFE NFC-e - Formato Resumido", "Total do Cupom:"},
                   {"PRODUTO  QTDE X UNITARIO = TOTAL", "FEIJAO", "DETALHE DA VENDA"}},
        CasoRecibo{"cpf_sem_nome", true, "DETALHADO", "123.456.789-09", false, "0",
                   {"CNPJ/CPF/ID: 123.456.789-09"}, {"CONSUMIDOR NAO IDENTIFICADO"}},
        CasoRecibo{"contingencia", true, "DETALHADO", "", true, "0",
                   {"=====EMITIDA EM CONTINGENCIA=====", "Pendente de autorizacao"}, {"Protocolo de Autorizacao:"}},
        CasoRecibo{"danfe_nao_impresso", true, "", "", false, "0",
                   {"DANFE NFC-e - Documento Auxiliar"}, {"NFC-e numero", "CHAVE DE ACESSO"}}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
} // namespace valdoria::counter
