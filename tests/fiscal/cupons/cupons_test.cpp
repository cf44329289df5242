// The day's coupons against a real Firebird database and the local stand-in of the authority:
// the view and its reprint, the cancellation from the list, the later issue of stored sales and
// the coupons the back office did not take.
#include "../nfce/apoio.h"
#include "../nfce/autoridade.h"

#include "data/database.h"
#include "fiscal/cupons/cupons.h"
#include "fiscal/cupons/telas.h"
#include "fiscal/cupons/visualizacao.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/contingencia.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/valoresnfce.h"
#include "fiscal/numeracao.h"
#include "platform/inifile.h"
#include "platform/prompts.h"
#include "support/testdb.h"

#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace valdoria::fiscal::cupons {
namespace {

using nfce::teste::Autoridade;
using namespace nfce;

// Builds a list row with only the code and the number set; the cancellation and issue tests below
// pass it as the selected coupon, and every other field keeps its default.
CupomListado listado(const QString& codigo, const QString& numero)
{
    CupomListado c;
    c.codigo = codigo;
    c.numero = numero;
    return c;
}

// One line of a stored sale. Quantity, unit price and total are decimal text that goes to the
// database as strings. A non-zero cancelado marks the line as cancelled, including the 3 used in
// ControleSimples; gravar then leaves it out of the product total.
struct Item {
    int produto;
    const char* qtde;
    const char* unitario;
    const char* total;
    int cancelado = 0;
};
// A payment as stored in CUPOM_FORMA. The name is read as UTF-8 because it is matched against
// names with accents, such as "CARTÃO DE DÉBITO".
struct Forma {
    const char* forma;
    const char* valor;
};
// A finished sale as the finalisation records it.
struct Gravado {
    // codigo is the CUPOM key and the prefix of the item and payment keys. numero is written both
    // as NUMERO and as NUMERO_FISCAL.
    QString codigo, numero;
    std::vector<Item> itens;
    std::vector<Forma> formas;
    QString cpf, nome;
    // operador goes to COD_CAIXA, fiscal to FISCAL, ex to EX and troco to VALOR_TROCO. The cases
    // below read CANCELADO/EX and FISCAL/EX back after a cancellation or an issue.
    int operador = 1;
    int fiscal = 0;
    int ex = 0;
    const char* troco = "0";
    // Today by default, so that ListaCupons::pendentes for today finds the sale. The fixed time
    // makes the view's "Emi" line predictable.
    QDate data = QDate::currentDate();
    QTime hora = QTime(10, 15, 0);
};

// The checkout: database, numbering, issuer and cancellation on the client of the moment.
struct Loja {
    // Members are built in declaration order. The folder exists before the database and the files
    // placed in it, and the certificate is loaded before the client that uses it.
    testing::TestFolder pasta;
    data::Database banco{QStringLiteral("cupons")};
    ScriptedPrompts prompts;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    // The optional returned by carregar is dereferenced without a check, so every Loja needs the
    // test certificate to load.
    CertificadoA1 cert = *CertificadoA1::carregar(teste::certificados().pfx, teste::certificados().senha);
    // These are created in the constructor because they depend on the authority's port.
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> sefaz;
    std::unique_ptr<EmissorNFCe> emissor;
    std::unique_ptr<CancelamentoNFCe> cancelamento;
    EstadoContingencia estado;
    data::TEmpresa empresa = teste::vendaBase().empresa;

    // porta is where the client sends requests. Tests that start no Autoridade pass 1.
    explicit Loja(int porta)
    {
        data::ConnectionSettings c;
        // Each Loja gets its own copy of the demo template. The ESTOQUE rows that gravar copies
        // from, such as products 1001 to 1006, come from that copy.
        c.database = testing::freshDatabase(testing::Template::LocalDemo, pasta);
        EXPECT_TRUE(banco.open(c).isEmpty());
        // The issuer's numbering reads this value. That is why the views below show "NFC-e numero:
        // 000000010".
        IniFile ini(arquivoIni());
        ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"), QStringLiteral("10"));
        ini.save();
        // The homologation environment is why an authorised note's view carries "EMITIDA EM
        // AMBIENTE DE HOMOLOGACAO".
        auto config = teste::configuracaoLocal(porta, 4000);
        config.ambiente = Ambiente::Homologacao;
        cliente = std::make_unique<ClienteWebService>(config, cert);
        sefaz = std::make_unique<SefazNFCe>(*cliente, mensagens);
        // The issuer writes the numbering in the same ini file and XML files under pasta/nfce. It
        // shares banco and prompts with the tests, so queued answers reach it.
        emissor = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            banco, prompts, NumeracaoFiscal(arquivoIni()), cert, validador, sefaz.get(), {}, pasta.file(QStringLiteral("nfce")),
            pasta.file(QStringLiteral("ValdoriaPDV.log"))});
        // Cancellation goes through the same SefazNFCe as the issue and looks for XML in the
        // folder the issuer writes to.
        cancelamento = std::make_unique<CancelamentoNFCe>(banco, prompts, sefaz.get());
        cancelamento->pastaXml = pasta.file(QStringLiteral("nfce"));
        cancelamento->uf = QStringLiteral("RS");
        // The view centres this name as its first line: "         MERCADO VALDORIA         ".
        empresa.FANTASIA = QStringLiteral("MERCADO VALDORIA");
    }
    QString arquivoIni() const { return pasta.file(QStringLiteral("ValdoriaPDV.ini")); }

    // The order origin the issue needs. It takes the company and parameters from vendaBase and
    // lists the payment names that gravar stores, so each stored FORMA text falls into one of the
    // dinheiro, crédito, débito or PIX groups.
    OrigemPedido origem() const
    {
        const Venda base = teste::vendaBase();
        OrigemPedido o;
        o.empresa = base.empresa;
        o.parametros = base.config;
        o.formas.FormasDinheiro = {QStringLiteral("DINHEIRO")};
        o.formas.FormasCartaoCredito = {QStringLiteral("CARTÃO DE CRÉDITO")};
        o.formas.FormasCartaoDebito = {QStringLiteral("CARTÃO DE DÉBITO")};
        o.formas.FormasPix = {QStringLiteral("PIX")};
        o.online = true;
        return o;
    }

    // Binds the values in order to the positional "?" marks. An ASSERT inside this helper returns
    // only from the helper, so the calling test carries on after reporting the failure.
    void executar(const QString& sql, const QVariantList& p = {})
    {
        QSqlQuery q(banco.handle());
        ASSERT_TRUE(q.prepare(sql)) << sql.toStdString();
        for (const QVariant& v : p)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " | " << sql.toStdString();
    }
    // Returns column 0 of the first row. It returns an invalid QVariant when the query fails or
    // finds no row, which reads as 0 through toInt and as an empty string through toString.
    QVariant valor(const QString& sql, const QVariantList& p = {})
    {
        QSqlQuery q(banco.handle());
        q.prepare(sql);
        for (const QVariant& v : p)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    // Snapshots a whole table as one "col|col|..." string per row, ordered by CODIGO. The refusal
    // tests compare these snapshots before and after an action to show that nothing changed.
    // tabela is concatenated into the SQL, so only fixed table names are passed.
    QStringList copia(const QString& tabela)
    {
        QStringList linhas;
        QSqlQuery q(banco.handle());
        EXPECT_TRUE(q.exec(QStringLiteral("select * from ") + tabela + QStringLiteral(" order by CODIGO")));
        while (q.next()) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << q.value(i).toString();
            linhas << c.join(QLatin1Char('|'));
        }
        return linhas;
    }

    // Records a finished sale. The item rows are written first because the header needs their
    // count and the product total worked out from them. The payments and the consumer row follow.
    void gravar(const Gravado& g)
    {
        // Sums only the lines that are not cancelled. In ControleSimples, 55.80 is counted and the
        // cancelled 5.29 is not. The 55.80 is then stored as product value, total and amount paid.
        Decimal produtos;
        int n = 0;
        for (const Item& i : g.itens) {
            ++n;
            // INSERT ... SELECT copies the unit, CST and rate from ESTOQUE. A product code missing
            // from ESTOQUE inserts nothing and still succeeds. The item key is the coupon code
            // plus "-" plus the position, for example "00000041N-1".
            executar(QStringLiteral("insert into CUPOM_ITEM (CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, UNIDADE, QTDE, VALOR_UNITARIO, "
                                    "VALOR_SUBTOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL, CST, ALIQUOTA, CANCELADO) "
                                    "select ?, ?, ?, CODIGO, UNIDADE, ?, ?, ?, 0, 0, ?, CST, ALIQUOTA, ? from ESTOQUE where CODIGO = ?"),
                     {g.codigo + QStringLiteral("-") + QString::number(n), g.codigo, n, QString::fromLatin1(i.qtde),
                      QString::fromLatin1(i.unitario), QString::fromLatin1(i.total), QString::fromLatin1(i.total), i.cancelado,
                      i.produto});
            if (i.cancelado == 0)
                produtos = produtos + *Decimal::parse(QString::fromLatin1(i.total));
        }
        // n counts cancelled lines too, so QTDE_ITEM is 2 for ControleSimples. ECF is always
        // 'NFCE' and CANCELADO starts at 0.
        executar(QStringLiteral("insert into CUPOM (CODIGO, NUMERO, ECF, DATA, HORA, QTDE_ITEM, VALOR_PRODUTO, VALOR_DESCONTO, "
                                "VALOR_ACRESCIMO, VALOR_TOTAL, VALOR_PAGO, VALOR_TROCO, CANCELADO, COD_CAIXA, FISCAL, NUMERO_FISCAL, EX) "
                                "values (?, ?, 'NFCE', ?, ?, ?, ?, 0, 0, ?, ?, ?, 0, ?, ?, ?, ?)"),
                 {g.codigo, g.numero, g.data, g.hora, n, produtos.toString(), produtos.toString(), produtos.toString(),
                  QString::fromLatin1(g.troco), g.operador, g.fiscal, g.numero, g.ex});
        // k numbers the payments from 1. It gives both the "-F1", "-F2" key suffix and PRESTACAO.
        int k = 0;
        for (const Forma& f : g.formas)
            executar(QStringLiteral("insert into CUPOM_FORMA (CODIGO, COD_CUPOM, FORMA, VALOR, PRESTACAO, TIPO) "
                                    "values (?, ?, ?, ?, ?, 'CUPOM FISCAL')"),
                     {g.codigo + QStringLiteral("-F") + QString::number(++k), g.codigo, QString::fromUtf8(f.forma),
                      QString::fromLatin1(f.valor), k});
        // A consumer row is written even for an anonymous sale. Address and city are filled only
        // when there is a name. With an empty name, the view prints "CONSUMIDOR NAO IDENTIFICADO".
        executar(QStringLiteral("insert into CUPOM_CONSUMIDOR (CODIGO, NOME, CPF, ENDERECO, CIDADE, UF) values (?, ?, ?, ?, ?, 'RS')"),
                 {g.codigo, g.nome, g.cpf, g.nome.isEmpty() ? QString() : QStringLiteral("RUA DAS FLORES 10"),
                  g.nome.isEmpty() ? QString() : QStringLiteral("PORTO ALEGRE")});
    }

    // Issues a stored sale as "Vendas pendentes de envio" does.
    bool emitir(const QString& codigo)
    {
        // Routes the issue through EnvioPendentes with the real issuer and no pause callback.
        // estado is a member, so a contingency entered by one issue is still set for the next call
        // on the same Loja.
        EnvioPendentes envio({banco, prompts, [this](PedidoNFCe& p) { return emissor->Emite_NFCe(p, estado); },
                              [this] { return origem(); }, {}});
        CupomListado c;
        c.codigo = codigo;
        // True only when enviarTodas reports exactly one sale sent.
        return envio.enviarTodas({c}) == 1;
    }

    // senhaCerta is the answer to the password check. aberto reports whether a coupon is open at
    // the checkout. Both are fixed here so each refusal case can be set up on its own.
    CancelamentoCupomListado cancelador(bool senhaCerta = true, bool aberto = false)
    {
        return CancelamentoCupomListado({banco, prompts,
                                         [this](const QString& c) { return cancelamento->Cancela_Documento_Fiscal(c); },
                                         [senhaCerta] { return senhaCerta; }, [aberto] { return aberto; }});
    }
};

// NFE_XML holds a file path. With no NFCE row for the coupon, the path is empty, the open fails
// and the result is empty.
QByteArray xmlDaNota(Loja& loja, const QString& codigoCupom)
{
    QFile f(loja.valor(QStringLiteral("select NFE_XML from NFCE where CODIGO_CUPOM = ?"), {codigoCupom}).toString());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Control coupon 000041N: two units of product 1001 for 55.80, plus a cancelled line of product
// 1006. It is paid 55.80 in cash, at checkout 2, with change of 4.20 and no consumer.
const Gravado ControleSimples{QStringLiteral("00000041N"), QStringLiteral("000041N"),
                              {{1001, "2.000", "27.900", "55.80"}, {1006, "1.000", "5.290", "5.29", 3}},
                              {{"DINHEIRO", "55.80"}}, {}, {}, 2, 0, 0, "4.20"};

// ---------------------------------------------------------------- view

// The control coupon's receipt, line by line: its own number, date, time and operator, valid
// items only, payments and change, the signature footer.
TEST(Visualizacao, CupomDeControleLinhaALinha)
{
    // Port 1 is enough because a control coupon never reaches the authority.
    Loja loja(1);
    Gravado g = ControleSimples;
    // A fixed date makes the header line exactly "No. 000041N  Emi: 14/12/2026 10:15".
    g.data = QDate(2026, 12, 14);
    loja.gravar(g);
    const VisualizacaoCupom v = visualizarCupom({loja.banco, loja.empresa, QStringLiteral("RS"), Ambiente::Homologacao, {}, false},
                                                g.codigo);
    EXPECT_FALSE(v.nfce);
    EXPECT_TRUE(v.controle);
    const QStringList esperadas = {
        QStringLiteral("         MERCADO VALDORIA         "),
        v.linhas.value(1), v.linhas.value(2), v.linhas.value(3),   // address block of the demo company
        QStringLiteral("-----------------------------------"),
        QStringLiteral("No. 000041N  Emi: 14/12/2026 10:15"),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("CAIXA.....:      2"),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("PRODUTO  QTDE X UNITARIO = TOTAL"),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("001 001001 ARROZ BRANCO TIPO 1 5KG"),
        QStringLiteral(" 2,000     UN   27,900        55,80"),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("     Subtotal do Cupom:      55,80"),
        QStringLiteral("              Desconto:       0,00"),
        QStringLiteral("             Acrescimo:       0,00"),
        QStringLiteral("        Total do Cupom:      55,80"),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("         DINHEIRO:           55,80  "),
        QStringLiteral("                     Troco:   4,20   "),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("            CONSUMIDOR            "),
        QStringLiteral("    CONSUMIDOR NAO IDENTIFICADO   "),
        QStringLiteral("-----------------------------------"),
        QStringLiteral("            Assinatura              "),
        QString(36, QLatin1Char(' ')),
        QString(36, QLatin1Char(' ')),
        QStringLiteral("     Obrigado pela Preferencia      "),
        QString(36, QLatin1Char(' ')),
        QString(36, QLatin1Char(' ')),
    };
    EXPECT_EQ(v.linhas, esperadas) << v.linhas.join(QLatin1Char('\n')).toStdString();
}

// The lines of an NFC-e view that say what the document is, in order; the rest is checked by the
// control coupon's table.
struct CasoNota {
    // offline sends the issue to port 1 and accepts the contingency prompt. cancelar cancels the
    // note after the issue. ausentes are substrings that must appear nowhere in the view.
    const char* nome;
    bool offline;
    bool cancelar;
    std::vector<const char*> linhas;   // expected in this order (others may stand between)
    std::vector<const char*> ausentes;
};

class VisualizacaoNFCe : public ::testing::TestWithParam<CasoNota> {};

TEST_P(VisualizacaoNFCe, LinhasDoDocumento)
{
    const CasoNota& c = GetParam();
    testing::TestFolder pastaAutoridade;
    Autoridade autoridade(pastaAutoridade.path());
    ASSERT_GT(autoridade.porta(), 0);
    Loja loja(c.offline ? 1 : autoridade.porta());
    // A sale with CPF and name, so that the consumer block shows "CNPJ/CPF/ID: 12345678909" and
    // "Nome: MARIA SILVA".
    Gravado g{QStringLiteral("CUPOM-NFCE"), QStringLiteral("000077"), {{1001, "1.000", "27.900", "27.90"}},
              {{"PIX", "27.90"}}, QStringLiteral("12345678909"), QStringLiteral("MARIA SILVA"), 2};
    loja.gravar(g);
    if (c.offline)
        loja.prompts.answerYes();   // contingency
    ASSERT_TRUE(loja.emitir(g.codigo)) << loja.prompts.texts().join(QLatin1Char('\n')).toStdString();
    if (c.cancelar) {
        // Queued as the reply to the input prompt that asks for the reason for the cancellation.
        loja.prompts.answerInput(QStringLiteral("Venda registrada em duplicidade"));
        // The temporary CupomListado lives until the end of the full expression, so the raw
        // pointer stays valid during cancelar.
        ASSERT_TRUE(loja.cancelador().cancelar(std::make_unique<CupomListado>(listado(g.codigo, g.numero)).get()))
            << loja.prompts.texts().join(QLatin1Char('\n')).toStdString();
    }
    const VisualizacaoCupom v = visualizarCupom({loja.banco, loja.empresa, QStringLiteral("RS"), Ambiente::Homologacao, {}, false},
                                                g.codigo);
    EXPECT_TRUE(v.nfce);
    EXPECT_TRUE(v.erro.isEmpty()) << v.erro.toStdString();
    // Only one NFCE row exists here. The key is split into its first 35 characters and the rest,
    // to match the two lines the view prints under "CHAVE DE ACESSO".
    const QString chave = loja.valor(QStringLiteral("select CHAVE from NFCE")).toString();
    // Ordered search: each expected line is looked for from just after the previous match, with
    // spaces trimmed. In the Contingencia case, "======EMITIDA EM CONTINGENCIA=====" must
    // therefore appear twice, once before and once after "DETALHE DA VENDA". A line that is not
    // found leaves de where it was.
    qsizetype de = 0;
    for (const char* l : c.linhas) {
        QString esperada = QString::fromUtf8(l);
        esperada.replace(QStringLiteral("{chave1}"), chave.left(35)).replace(QStringLiteral("{chave2}"), chave.mid(35));
        qsizetype achada = -1;
        for (qsizetype i = de; i < v.linhas.size() && achada < 0; ++i)
            if (v.linhas[i].trimmed() == esperada.trimmed())
                achada = i;
        EXPECT_GE(achada, 0) << "'" << esperada.toStdString() << "' em\n" << v.linhas.join(QLatin1Char('\n')).toStdString();
        if (achada >= 0)
            de = achada + 1;
    }
    // Absences are checked as substrings of the whole text, so "CANCELADA" also rules out "NFC-e
    // CANCELADA".
    for (const char* l : c.ausentes)
        EXPECT_FALSE(v.linhas.join(QLatin1Char('\n')).contains(QString::fromUtf8(l))) << l;
    EXPECT_TRUE(v.qrCode.startsWith(QStringLiteral("http"))) << v.qrCode.toStdString();
    // F5: the authority's page of this very document (a cancelled one is no longer listed there).
    const QUrl url = urlSefazDoCupom(loja.banco, g.codigo, QStringLiteral("RS"), Ambiente::Homologacao);
    // For an authorised or contingency note, the URL ends with the access key. For a cancelled one
    // it does not.
    EXPECT_EQ(url.toString().endsWith(chave), !c.cancelar) << url.toString().toStdString();
    // A code with no note gives an empty URL rather than a generic page.
    EXPECT_TRUE(urlSefazDoCupom(loja.banco, QStringLiteral("OUTRO"), QStringLiteral("RS"), Ambiente::Homologacao).isEmpty());
}

// The lambda names each instance after its nome, so the cases run as
// Cupons/VisualizacaoNFCe.LinhasDoDocumento/Autorizada and so on.
INSTANTIATE_TEST_SUITE_P(Cupons, VisualizacaoNFCe, ::testing::Values(
    CasoNota{"Autorizada", false, false,
             {"CAIXA........: 02 CAIXA TARDE", "  DANFE NFC-e - Documento Auxiliar ", "DETALHE DA VENDA",
              "001 001001 ARROZ BRANCO TIPO 1 5KG", "        Total do Cupom:      27,90", "          PIX:              27,90 ",
              " EMITIDA EM AMBIENTE DE HOMOLOGACAO", "NFC-e numero: 000000010 Serie: 1", "          CHAVE DE ACESSO         ",
              "{chave1}", "{chave2}", "            CONSUMIDOR            ", "CNPJ/CPF/ID: 12345678909", "Nome: MARIA SILVA",
              "    Protocolo de Autorizacao:    "},
             {"CONTINGENCIA", "CANCELADA"}},
    CasoNota{"Contingencia", true, false,
             {"CAIXA........: 02 CAIXA TARDE", "======EMITIDA EM CONTINGENCIA=====", "======Pendente de autorizacao=====",
              "DETALHE DA VENDA", "======EMITIDA EM CONTINGENCIA=====", "NFC-e numero: 000000010 Serie: 1",
              "CNPJ/CPF/ID: 12345678909"},
             {"CANCELADA"}},
    CasoNota{"Cancelada", false, true,
             {"  DANFE NFC-e - Documento Auxiliar ", "==========NFC-e CANCELADA=========", "DETALHE DA VENDA"},
             {"CONTINGENCIA"}}),
    [](const auto& i) { return std::string(i.param.nome); });

// The reprint goes to the receipt printer as a management report and leaves the counter's flags
// as they were, even for a control coupon, which prints as a control document.
TEST(Reimpressao, PdfComAsLinhasEOEstadoDoCaixaDeVolta)
{
    Loja loja(1);
    loja.gravar(ControleSimples);
    const VisualizacaoCupom v = visualizarCupom({loja.banco, loja.empresa, QStringLiteral("RS"), Ambiente::Homologacao, {}, false},
                                                ControleSimples.codigo);
    // MemoCupom collects the lines sent to the printer, so they can be compared with the view.
    MemoCupom memo;
    ConfiguracaoImpressora pdf;
    // Naming a PDF file as the printer makes ImpressoraRecibo write the receipt there, where
    // pdftotext can read it.
    pdf.impressora = loja.pasta.file(QStringLiteral("reimpressao.pdf"));
    ImpressoraRecibo impressora(pdf);
    NumeracaoFiscal numeracao(loja.arquivoIni());
    EstadoVendaEcf estado;
    // Set before the reprint and checked after it, to show that the reprint puts the counter's
    // flags back as it found them.
    estado.emitirDocumentoFiscal = true;
    Ecf ecf(ContextoEcf{memo, impressora, numeracao, loja.banco, loja.prompts, estado, loja.empresa, 1,
                        QStringLiteral("OPERADOR DEMO"), {}, [] { return QDateTime::currentDateTime(); }, {}});
    ASSERT_TRUE(reimprimirCupom(v, ecf, estado, impressora, loja.prompts)) << loja.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(estado.emitirDocumentoFiscal);
    EXPECT_FALSE(estado.imprimindoGerencial);
    // The printer's lines are the view's, in its 35 columns.
    ASSERT_EQ(memo.linhas().size(), v.linhas.size());
    for (qsizetype i = 0; i < v.linhas.size(); ++i)
        EXPECT_EQ(memo.linhas()[i].trimmed(), v.linhas[i].left(35).trimmed()) << i;
    ASSERT_EQ(impressora.arquivosPdf().size(), 1);
    // Needs pdftotext on the path. -layout keeps the columns and "-" sends the text to standard
    // output.
    const auto texto = teste::executar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), impressora.arquivosPdf().front(),
                                                                   QStringLiteral("-")});
    for (const char* l : {"No. 000041N Emi:", "001 001001 ARROZ BRANCO TIPO 1 5KG", "Total do Cupom: 55,80",
                          "Troco: 4,20", "CONSUMIDOR NAO IDENTIFICADO", "Obrigado pela Preferencia"}) {
        // simplified collapses runs of spaces, so "No. 000041N Emi:" matches the PDF's "No.
        // 000041N  Emi:".
        QString simples = texto.saida.simplified();
        EXPECT_TRUE(simples.contains(QString::fromLatin1(l))) << l << "\n" << texto.saida.toStdString();
    }
    EXPECT_FALSE(texto.saida.contains(QStringLiteral("FEIJAO"))) << texto.saida.toStdString();
}

// ---------------------------------------------------------------- cancellation

// Within the authority's time limit the NFC-e and the coupon are cancelled together; past it the
// authority refuses (501) and nothing changes here.
struct CasoPrazo {
    const char* nome;
    QStringList opcoes;
    bool cancela;
};

class CancelamentoNoPrazo : public ::testing::TestWithParam<CasoPrazo> {};

TEST_P(CancelamentoNoPrazo, NotaECupomJuntosOuNada)
{
    const CasoPrazo& c = GetParam();
    testing::TestFolder pastaAutoridade;
    Autoridade autoridade(pastaAutoridade.path(), c.opcoes);
    ASSERT_GT(autoridade.porta(), 0);
    Loja loja(autoridade.porta());
    const Gravado g{QStringLiteral("CUPOM-A"), QStringLiteral("000090"), {{1002, "3.000", "8.490", "25.47"}},
                    {{"DINHEIRO", "25.47"}}, {}, {}, 1};
    loja.gravar(g);
    ASSERT_TRUE(loja.emitir(g.codigo));
    // The snapshots are taken after the issue, so the refusal case compares against the issued
    // state and not against the bare sale.
    const QStringList cupomAntes = loja.copia(QStringLiteral("CUPOM")), itensAntes = loja.copia(QStringLiteral("CUPOM_ITEM"));
    // Clears earlier prompts so that texts and lastText reflect only the cancellation.
    loja.prompts.clear();
    loja.prompts.answerInput(QStringLiteral("Venda registrada em duplicidade"));
    CupomListado linha = listado(g.codigo, g.numero);
    EXPECT_EQ(loja.cancelador().cancelar(&linha), c.cancela) << loja.prompts.texts().join(QLatin1Char('\n')).toStdString();
    if (c.cancela) {
        // After the cancellation, CANCELADO is 1 and EX is 2.
        EXPECT_EQ(loja.valor(QStringLiteral("select CANCELADO || '/' || EX from CUPOM where CODIGO = ?"), {g.codigo}).toString(),
                  QStringLiteral("1/2"));
        // Every item line is cancelled along with the coupon.
        EXPECT_EQ(loja.valor(QStringLiteral("select count(*) from CUPOM_ITEM where CANCELADO <> 1")).toInt(), 0);
        EXPECT_EQ(loja.valor(QStringLiteral("select NFE_SITUACAO from NFCE")).toInt(), SituacaoCancelada);
        EXPECT_EQ(loja.prompts.lastText(), QStringLiteral("Cupom número 000090 cancelado com sucesso!"));
    } else {
        EXPECT_EQ(loja.copia(QStringLiteral("CUPOM")), cupomAntes);
        EXPECT_EQ(loja.copia(QStringLiteral("CUPOM_ITEM")), itensAntes);
        EXPECT_EQ(loja.valor(QStringLiteral("select NFE_SITUACAO from NFCE")).toInt(), SituacaoEnviada);
        EXPECT_TRUE(loja.prompts.texts().join(QString()).contains(QStringLiteral("501")));
        EXPECT_EQ(loja.prompts.lastText(), QStringLiteral("Desculpe! Não foi possível cancelar o cupom \"000090\""));
    }
    QFile f(pastaAutoridade.file(QStringLiteral("estado.json")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonArray eventos = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("eventos")).toArray();
    EXPECT_EQ(eventos.size(), c.cancela ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cupons, CancelamentoNoPrazo, ::testing::Values(
    CasoPrazo{"DentroDoPrazo", {}, true},
    CasoPrazo{"ForaDoPrazo", {QStringLiteral("--prazo-cancelamento-min"), QStringLiteral("0")}, false}),
    [](const auto& i) { return std::string(i.param.nome); });

// The selected row is cancelled by its code: a control coupon that shares its number with it
// (the numbers of control and fiscal coupons start over, and a year repeats them) is untouched.
TEST(CancelamentoDaLista, OutroCupomDeMesmoNumeroFicaIntacto)
{
    Loja loja(1);
    Gravado primeiro = ControleSimples;
    // Both coupons get number 000055 but different codes. The later time tells them apart in the
    // view.
    primeiro.codigo = QStringLiteral("00000055N");
    primeiro.numero = QStringLiteral("000055");
    Gravado segundo = primeiro;
    segundo.codigo = QStringLiteral("00000155N");
    segundo.hora = QTime(11, 0);
    loja.gravar(primeiro);
    loja.gravar(segundo);
    const QStringList antes = loja.copia(QStringLiteral("CUPOM"));
    CupomListado linha = listado(segundo.codigo, segundo.numero);
    ASSERT_TRUE(loja.cancelador().cancelar(&linha)) << loja.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loja.valor(QStringLiteral("select CANCELADO from CUPOM where CODIGO = ?"), {segundo.codigo}).toInt(), 1);
    EXPECT_EQ(loja.valor(QStringLiteral("select CANCELADO from CUPOM where CODIGO = ?"), {primeiro.codigo}).toInt(), 0);
    // In CODIGO order, "00000055N" sorts before "00000155N", so the first row is the untouched
    // coupon. It must equal its earlier snapshot.
    EXPECT_EQ(loja.copia(QStringLiteral("CUPOM")).first(), antes.first());
    EXPECT_EQ(loja.valor(QStringLiteral("select count(*) from CUPOM_ITEM where COD_CUPOM = ? and CANCELADO = 0"),
                         {primeiro.codigo}).toInt(), 1);
}

// What refuses a cancellation, and leaves every row as it was.
struct CasoRecusa {
    // selecionado false passes a null row. senha and aberto feed cancelador. The other flags
    // change the stored sale. texto is a substring expected among the prompts; the empty one for
    // SenhaRecusada matches anything, so that case checks only that no row changed.
    const char* nome;
    bool selecionado;
    bool senha;
    bool aberto;
    bool fiscalSemNota;
    bool jaCancelado;
    bool anoPassado;
    const char* texto;
};

class RecusaDeCancelamento : public ::testing::TestWithParam<CasoRecusa> {};

TEST_P(RecusaDeCancelamento, NadaMuda)
{
    const CasoRecusa& c = GetParam();
    Loja loja(1);
    Gravado g = ControleSimples;
    // A fiscal coupon with a code in the NFC-e layout but no NFCE row behind it.
    if (c.fiscalSemNota) {
        g.codigo = QStringLiteral("1234567800019501NFCE001000000000001");
        g.numero = QStringLiteral("000000001");
        g.fiscal = 1;
    }
    // 31 December of last year, so the coupon falls outside the current year.
    if (c.anoPassado)
        g.data = QDate(QDate::currentDate().year() - 1, 12, 31);
    loja.gravar(g);
    // Only one coupon exists, so the unfiltered update cancels just that one.
    if (c.jaCancelado)
        loja.executar(QStringLiteral("update CUPOM set CANCELADO = 1"));
    const QStringList cupom = loja.copia(QStringLiteral("CUPOM")), itens = loja.copia(QStringLiteral("CUPOM_ITEM"));
    CupomListado linha = listado(g.codigo, g.numero);
    EXPECT_FALSE(loja.cancelador(c.senha, c.aberto).cancelar(c.selecionado ? &linha : nullptr));
    EXPECT_EQ(loja.copia(QStringLiteral("CUPOM")), cupom);
    EXPECT_EQ(loja.copia(QStringLiteral("CUPOM_ITEM")), itens);
    EXPECT_TRUE(loja.prompts.texts().join(QLatin1Char('|')).contains(QString::fromUtf8(c.texto)))
        << loja.prompts.texts().join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cupons, RecusaDeCancelamento, ::testing::Values(
    CasoRecusa{"SemLinha", false, true, false, false, false, false, "Por favor, selecione um cupom!"},
    CasoRecusa{"CupomAbertoNoCaixa", true, true, true, false, false, false, "Existe um cupom aberto no caixa!"},
    CasoRecusa{"SenhaRecusada", true, false, false, false, false, false, ""},
    CasoRecusa{"FiscalSemNFCe", true, true, false, true, false, false, "Não foi encontrada a NFC-e deste cupom"},
    CasoRecusa{"JaCancelado", true, true, false, false, true, false, "Cupom número \"000041N\" já foi cancelado anteriormente!"},
    CasoRecusa{"AnoPassado", true, true, false, false, false, true, "não pertence ao ano atual"}),
    [](const auto& i) { return std::string(i.param.nome); });

// ---------------------------------------------------------------- pending sales

// ENVIAR TODAS: each stored sale becomes its own document, with its own payments and consumer,
// and is marked issued, offline as well, so that it is not offered (nor issued) again.
class EnvioDePendentes : public ::testing::TestWithParam<bool> {};

TEST_P(EnvioDePendentes, TresVendasTresDocumentosDoQueFoiGravado)
{
    const bool offline = GetParam();
    testing::TestFolder pastaAutoridade;
    Autoridade autoridade(pastaAutoridade.path());
    ASSERT_GT(autoridade.porta(), 0);
    Loja loja(offline ? 1 : autoridade.porta());
    // Each sale carries the payments expected in the document as "tPag:vPag" and the CPF expected
    // in it, or nullptr when no <dest> block may appear.
    struct Venda {
        Gravado g;
        QStringList pagamentos;   // tPag:vPag of the document
        const char* cpf;
    };
    // P1's CPF is stored with punctuation and expected as digits only. P3's second line is
    // cancelled. P3 pays 20.00 by credit and 2.90 in cash with 7.10 change, and its cash entry in
    // the document is expected as 10.00, which is 2.90 plus 7.10.
    const std::vector<Venda> vendas = {
        {{QStringLiteral("P1"), QStringLiteral("000101N"), {{1001, "1.000", "27.900", "27.90"}}, {{"DINHEIRO", "27.90"}},
          QStringLiteral("123.456.789-09"), QStringLiteral("JOAO")},
         {QStringLiteral("01:27.90")}, "12345678909"},
        {{QStringLiteral("P2"), QStringLiteral("000102N"), {{1002, "2.000", "8.490", "16.98"}},
          {{"CARTÃO DE DÉBITO", "10.00"}, {"PIX", "6.98"}}, {}, {}},
         {QStringLiteral("04:10.00"), QStringLiteral("17:6.98")}, nullptr},
        {{QStringLiteral("P3"), QStringLiteral("000103N"), {{1003, "1.000", "22.900", "22.90"}, {1005, "1.000", "7.490", "7.49", 1}},
          {{"CARTÃO DE CRÉDITO", "20.00"}, {"DINHEIRO", "2.90"}}, QStringLiteral("98765432100"), QStringLiteral("ANA"), 1, 0, 0, "7.10"},
         {QStringLiteral("01:10.00"), QStringLiteral("03:20.00")}, "98765432100"},
    };
    for (const Venda& v : vendas)
        loja.gravar(v.g);
    // Yesterday's sale of the same number, issued long ago: never touched by today's issues.
    Gravado ontem = vendas[1].g;
    ontem.codigo = QStringLiteral("ONTEM");
    ontem.data = QDate::currentDate().addDays(-1);
    ontem.fiscal = 1;
    loja.gravar(ontem);
    loja.executar(QStringLiteral("update CUPOM set NUMERO_FISCAL = '000000003' where CODIGO = 'ONTEM'"));
    // Picks the row whose first column is ONTEM and keeps it for the final comparison.
    const QStringList antesOntem = loja.copia(QStringLiteral("CUPOM")).filter(QRegularExpression(QStringLiteral("^ONTEM\\|")));
    ASSERT_EQ(antesOntem.size(), 1);
    // The range covers today only, so the list holds P1 to P3 and not ONTEM.
    auto lista = ListaCupons(loja.banco).pendentes(QDate::currentDate(), QDate::currentDate());
    ASSERT_TRUE(lista) << lista.erro.toStdString();
    ASSERT_EQ(lista->size(), 3u);
    // One "yes" per sale, for the contingency prompt each offline issue raises.
    if (offline)
        for (int i = 0; i < 3; ++i)
            loja.prompts.answerYes();

    // The pause callback records each requested delay instead of sleeping. Three sales give three
    // pauses of 750 ms.
    std::vector<int> pausas;
    EnvioPendentes envio({loja.banco, loja.prompts, [&loja](PedidoNFCe& p) { return loja.emissor->Emite_NFCe(p, loja.estado); },
                          [&loja] { return loja.origem(); }, [&pausas](int ms) { pausas.push_back(ms); }});
    EXPECT_EQ(envio.enviarTodas(*lista), 3) << loja.prompts.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(pausas, (std::vector<int>{750, 750, 750}));

    for (const Venda& v : vendas) {
        const QByteArray xml = xmlDaNota(loja, v.g.codigo);
        ASSERT_FALSE(xml.isEmpty()) << v.g.codigo.toStdString();
        const auto valores = lerValoresNFCe(xml);
        ASSERT_TRUE(valores);
        QStringList pagos;
        for (const auto& p : valores->pagamentos)
            pagos << p.tPag + QLatin1Char(':') + p.valor.toString();
        pagos.sort();
        QStringList esperados = v.pagamentos;
        // Expected values go through Decimal::parse and toString, so "27.90" is written the same
        // way as the values read from the XML. Both lists are sorted because the payment order is
        // not compared.
        for (QString& e : esperados)
            e = e.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':') + Decimal::parse(e.section(QLatin1Char(':'), 1))->toString();
        esperados.sort();
        EXPECT_EQ(pagos, esperados) << v.g.codigo.toStdString();
        const QString texto = QString::fromUtf8(xml);
        if (v.cpf)
            EXPECT_TRUE(texto.contains(QStringLiteral("<CPF>") + QString::fromLatin1(v.cpf) + QStringLiteral("</CPF>")))
                << v.g.codigo.toStdString();
        else
            EXPECT_FALSE(texto.contains(QStringLiteral("<dest>"))) << v.g.codigo.toStdString();
        // Only the valid line goes.
        EXPECT_EQ(int(valores->itens.size()), int(v.g.itens.size()) - (v.g.codigo == QLatin1String("P3") ? 1 : 0));
        // After the issue, FISCAL is 1 and EX is 3, and NUMERO_FISCAL takes the note's number.
        EXPECT_EQ(loja.valor(QStringLiteral("select FISCAL || '/' || EX from CUPOM where CODIGO = ?"), {v.g.codigo}).toString(),
                  QStringLiteral("1/3"));
        EXPECT_EQ(loja.valor(QStringLiteral("select NUMERO_FISCAL from CUPOM where CODIGO = ?"), {v.g.codigo}).toString(),
                  loja.valor(QStringLiteral("select NUMERO from NFCE where CODIGO_CUPOM = ?"), {v.g.codigo}).toString());
    }
    EXPECT_EQ(loja.copia(QStringLiteral("CUPOM")).filter(QRegularExpression(QStringLiteral("^ONTEM\\|"))), antesOntem);
    // In contingency, nothing reaches the authority, yet each sale still has its note and leaves
    // the list.
    EXPECT_EQ(autoridade.notasAutorizadas(), offline ? 0 : 3);
    auto depois = ListaCupons(loja.banco).pendentes(QDate::currentDate(), QDate::currentDate());
    ASSERT_TRUE(depois);
    EXPECT_TRUE(depois->empty());
    EXPECT_EQ(loja.valor(QStringLiteral("select count(*) from NFCE")).toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cupons, EnvioDePendentes, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("EmContingencia") : std::string("Online"); });

// The issue of one sale says how it went; a sale that cannot become a document is refused before
// the issuer is reached.
TEST(EnvioDePendentes, UmaVendaComMensagem)
{
    Loja loja(1);
    Gravado g = ControleSimples;
    // The only line is cancelled, so there is nothing to put in a document.
    g.itens = {{1001, "1.000", "27.900", "27.90", 1}};   // nothing valid left
    loja.gravar(g);
    int emissoes = 0;
    // Counts issuer calls; the expectation of zero shows that the refusal comes before the issuer.
    EnvioPendentes envio({loja.banco, loja.prompts, [&emissoes](PedidoNFCe&) { ++emissoes; return true; },
                          [&loja] { return loja.origem(); }, {}});
    EXPECT_FALSE(envio.enviar(listado(g.codigo, g.numero)));
    EXPECT_EQ(emissoes, 0);
    EXPECT_EQ(loja.prompts.lastText(), QStringLiteral("Não foi possível efetuar o envio da NFC-e!"));
}

// ---------------------------------------------------------------- state programme file

// Without a fiscal printer the fiscal layer writes no file: the dialog says so and creates nothing.
TEST(ArquivoNFG, SemArquivoDaCamadaFiscal)
{
    Loja loja(1);
    MemoCupom memo;
    ImpressoraRecibo impressora{ConfiguracaoImpressora{}};
    NumeracaoFiscal numeracao(loja.arquivoIni());
    EstadoVendaEcf estado;
    Ecf ecf(ContextoEcf{memo, impressora, numeracao, loja.banco, loja.prompts, estado, loja.empresa, 1, {}, {},
                        [] { return QDateTime::currentDateTime(); }, {}});
    // With 15 March 2026 as the reference date, the dialog proposes the whole previous month, 1 to
    // 28 February, and a TXT folder under pasta.
    TfrmNFG tela(loja.prompts, loja.pasta.path(),
                 [&ecf](const QDate& i, const QDate& f, const QString& p) { return ecf.EcfGerarCat52(EcfModelo, i, f, p); },
                 QDate(2026, 3, 15));
    EXPECT_EQ(tela.ed_inicio()->date(), QDate(2026, 2, 1));
    EXPECT_EQ(tela.ed_fim()->date(), QDate(2026, 2, 28));
    EXPECT_EQ(tela.ed_pasta()->text(), QDir(loja.pasta.path()).filePath(QStringLiteral("TXT")));
    // Snapshot of the folder's entries, to show that Gerar creates neither a file nor the TXT
    // folder.
    const QStringList antes = QDir(loja.pasta.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    tela.Gerar();
    // The message ends with "\r", which must match.
    EXPECT_EQ(loja.prompts.lastText(), QStringLiteral("Arquivo não encontrado!\r"));
    EXPECT_EQ(QDir(loja.pasta.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), antes);
}

// ---------------------------------------------------------------- locked coupons

TEST(CuponsTravados, SoOsNaoSincronizados)
{
    Loja loja(1);
    ListaCupons lista(loja.banco);
    // The fresh demo database has no locked coupon.
    EXPECT_FALSE(lista.existemTravados());
    Gravado a = ControleSimples, b = ControleSimples;
    b.codigo = QStringLiteral("00000042N");
    b.numero = QStringLiteral("000042N");
    // Only the coupon with EX 3 is expected in travados; the one with EX 0 is not.
    b.ex = 3;
    loja.gravar(a);
    loja.gravar(b);
    EXPECT_TRUE(lista.existemTravados());
    const auto travados = lista.travados();
    ASSERT_TRUE(travados);
    ASSERT_EQ(travados->size(), 1u);
    EXPECT_EQ(travados->front().codigo, b.codigo);
    // The ten-second look goes through the index, not through every recorded coupon.
    EXPECT_EQ(loja.valor(QStringLiteral("select count(*) from RDB$INDEX_SEGMENTS s join RDB$INDICES i on i.RDB$INDEX_NAME = "
                                        "s.RDB$INDEX_NAME where i.RDB$RELATION_NAME = 'CUPOM' and s.RDB$FIELD_NAME = 'EX'"))
                  .toInt(),
              1);
}

} // namespace
} // namespace valdoria::fiscal::cupons
