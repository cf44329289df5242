// Random sequences of cashier operations run against the real sale rules on a fresh checkout
// database: items by barcode with and without a quantity prefix, item cancellation, giving up the
// open coupon, the closing panel with discounts, surcharges and up to three payment forms,
// finalisation with a receipt, without one or with an NFC-e through the local tax-authority
// stand-in, and the checkout dying between operations or at any step of the finalisation, followed
// by the recovery at the next start. After every operation the session, the coupon grid, the
// temporary tables and the final tables are compared with a small model of the coupon kept here,
// and the invariants of the counter are checked: a free counter has no temporary rows, every
// recorded sale holds exactly its live items and its payments, no coupon code or number is used
// twice, every NFC-e is the sale it was recorded with, and item numbers go on after a restart.
//
// An NFC-e issued for the open coupon before the checkout died stays with it until the coupon
// ends. The operator then changes the coupon (items added, cancelled or swapped for others of the
// same value, another discount) and confirms, which is refused while the coupon differs from the
// document, confirms it as issued, which records the sale under the document, or gives it up (F4
// or "discard" at the restart), which records it cancelled under the document's number and
// cancels the document at the authority; now and then the authority refuses the cancellation or
// the operator gives no justification. Checked after every operation as well: no NFC-e is issued
// twice and the authority's ledger holds exactly the documents issued, cancelled where they are
// cancelled here; every NFC-e not cancelled belongs to a valid recorded sale, to the open coupon,
// or to a cancelled one and then is reported by the contingency supervision; a fiscal coupon,
// sale or cancelled, has its NFC-e; coupon numbers follow their series without gaps.
//
// A failure names the seed, the operation and the operations up to it; the same seed replays the
// same sequence: --gtest_filter='*ModeloVenda*/semente_<n>'.
#include "ambiente.h"
#include "../fiscal/nfce/autoridade.h"

#include "counter/cancelamento.h"
#include "counter/entradaproduto.h"
#include "counter/fechamento/painelfechamento.h"
#include "counter/finalizacao/finalizacao.h"
#include "counter/finalizacao/pnfechamento.h"
#include "data/carregarconfiguracao.h"
#include "fiscal/nfce/consultas.h"
#include "fiscal/nfce/contingencia.h"
#include "fiscal/nfce/gravacao.h"
#include "fiscal/nfce/validador.h"
#include "fiscal/nfce/webservice.h"
#include "lookups/catalogo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <array>
#include <map>
#include <random>
#include <set>

namespace valdoria::counter {
namespace {

using fechamento::Campo;
using fechamento::TipoDescAcre;
using namespace fiscal::nfce;

constexpr int Sementes = 8;
constexpr int Operacoes = 160;

// The model keeps money in cents and quantities in thousandths and does its own arithmetic.
using Centavos = qint64;

Decimal dinheiro(Centavos c) { return Decimal::fromRaw(c * 10000); }
Decimal milesimos(qint64 q) { return Decimal::fromRaw(q * 1000); }
// n / d at cents, halves up (n, d > 0).
Centavos metadeAcima(qint64 n, qint64 d) { return (2 * n + d) / (2 * d); }

QString reais(Centavos c)
{
    return QStringLiteral("%1,%2").arg(c / 100).arg(c % 100, 2, 10, QLatin1Char('0'));
}

QString textoQuantidade(qint64 q)
{
    if (q % 1000 == 0)
        return QString::number(q / 1000);
    QString fracao = QStringLiteral("%1").arg(q % 1000, 3, 10, QLatin1Char('0'));
    while (fracao.endsWith(QLatin1Char('0')))
        fracao.chop(1);
    return QString::number(q / 1000) + QLatin1Char(',') + fracao;
}

QString tres(int n) { return QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')); }

// Products of the demo catalogue without a promotion, over several tax situations and units.
struct Produto {
    const char* barras;
    int codigo;
    Centavos preco;
};
constexpr Produto Produtos[] = {
    {"7899912000016", 1001, 2790}, {"7899912000023", 1002, 849},  {"7899912000030", 1003, 2290},
    {"7899912000061", 1006, 529},  {"7899912000092", 1009, 299},  {"7899912000146", 1014, 1190},
    {"7899912000191", 2002, 899},  {"7899912000252", 2008, 3990}, {"7899912000269", 3001, 1050},
    {"7899912000313", 4003, 1990}, {"78912342", 7001, 15},        {"7899912000368", 4008, 499},
};
constexpr int NumProdutos = int(std::size(Produtos));

// Positions of the demo's payment forms in the closing panel's lists (FORMAS_PAGAMENTO by IDPK).
enum Forma { Dinheiro = 0, Credito = 1, Debito = 2, Pix = 3, Vale = 4, Cheque = 5 };
constexpr int NumFormas = 6;
const char* const NomesFormas[] = {"DINHEIRO", "CARTÃO DE CRÉDITO", "CARTÃO DE DÉBITO", "PIX", "VALE ALIMENTAÇÃO", "CHEQUE"};
// Card forms may stand on several rows; any other form only once.
bool repetivel(int f) { return f == Credito || f == Debito || f == Vale; }

// ---- the model ------------------------------------------------------------------------------

struct Item {
    int numero = 0;
    int produto = 0;
    qint64 quantidade = 0;    // thousandths
    Centavos unitario = 0;
    Centavos total = 0;
    bool cancelado = false;
    bool linhaVermelha = false;   // rebuilt after a restart while already cancelled
};

struct Linha {
    int numero;
    bool cancelamento;
};

struct Pagamento {
    QString forma;
    Centavos valor;
    int prestacao;
};

// An NFC-e as the model knows it: what it was issued with and where it belongs now. Its code,
// number and key are learnt when its row appears.
struct Nota {
    enum class Estado {
        DoCupomAberto,   // issued for the open coupon, no sale recorded yet
        DaVenda,         // the document of a recorded sale
        Cancelada,       // its coupon was given up and the authority cancelled it
        Valida,          // its coupon was given up but the document is still valid at the authority
    };
    Estado estado = Estado::DoCupomAberto;
    QString codigo, numero, chave;
    std::vector<Item> itens;   // the live items it was issued with, in item order
    Centavos produtos = 0, desconto = 0, acrescimo = 0, total = 0;
};

// A CUPOM row as the model expects it.
struct Gravado {
    bool cancelado = false;
    bool fiscal = false;
    std::optional<std::size_t> nota;   // the NFC-e it was recorded under
    QString naoFiscal;            // the non-fiscal number it takes, when it has no NFC-e
    QString codigoInformado;      // the finalisation's own word on the code, when it gave one
    std::vector<Item> itens;
    Centavos produtos = 0, desconto = 0, acrescimo = 0, total = 0, pago = 0, troco = 0;
    int quantidade = 0;
    std::vector<Pagamento> formas;
    bool notaConferida = false;
};


// ---- operations -----------------------------------------------------------------------------

enum class Retomada { Continuar, Descartar, Manter };
// How the cancellation of an NFC-e goes when its coupon is given up.
enum class CancelamentoNota { Aceito, RecusadoPelaAutoridade, SemJustificativa };

struct Op {
    enum class Tipo { Item, Inexistente, CancelarItem, Trocar, CancelarCupom, AbandonarFechamento, Finalizar, Queda };
    Tipo tipo = Tipo::Item;
    int produto = 0;
    qint64 quantidade = 1000;
    bool prefixo = false;
    int numeroItem = 0;
    TipoDescAcre tipoDesc = TipoDescAcre::DescontoPercentual;
    qint64 valorDesc = 0;          // hundredths of a percent or cents by the kind; 0 none
    int linhas = 0;                // payment rows; 0 when F3 is to be refused
    std::array<int, 3> formas{};
    std::array<Centavos, 3> valores{};
    ModoFinalizacao modo = ModoFinalizacao::NovaVenda;
    QString queda;                 // step of the finalisation at which the checkout dies
    Retomada retomada = Retomada::Continuar;
    CancelamentoNota cancelamentoNota = CancelamentoNota::Aceito;

    QString entrada() const
    {
        const QString barras = QString::fromLatin1(Produtos[produto].barras);
        return prefixo ? textoQuantidade(quantidade) + QLatin1Char('*') + barras : barras;
    }

    QString descricao() const
    {
        static const char* retomadas[] = {"prosseguir", "descartar", "manter aberto"};
        static const char* cancelamentos[] = {"", " (NFC-e: a SEFAZ recusa o cancelamento)", " (NFC-e: sem justificativa)"};
        const QString nota = QLatin1String(cancelamentos[int(cancelamentoNota)]);
        const QString volta = QStringLiteral(", reinício: ") + QLatin1String(retomadas[int(retomada)])
            + (retomada == Retomada::Descartar ? nota : QString());
        switch (tipo) {
        case Tipo::Item: return QStringLiteral("produto ") + entrada();
        case Tipo::Inexistente: return QStringLiteral("produto 9999999 (inexistente)");
        case Tipo::CancelarItem: return QStringLiteral("F5 item %1").arg(numeroItem);
        case Tipo::Trocar: return QStringLiteral("troca: F5 item %1, produto %2").arg(numeroItem).arg(entrada());
        case Tipo::CancelarCupom: return QStringLiteral("F4 cancelar cupom") + nota;
        case Tipo::Queda: return QStringLiteral("queda do caixa") + volta;
        case Tipo::AbandonarFechamento:
        case Tipo::Finalizar: break;
        }
        QString t = QStringLiteral("F3");
        if (valorDesc > 0) {
            const bool percentual = tipoDesc == TipoDescAcre::DescontoPercentual || tipoDesc == TipoDescAcre::AcrescimoPercentual;
            t += QStringLiteral(" ") + fechamento::PainelFechamento::textoTipo(tipoDesc) + QStringLiteral(" ") + reais(valorDesc)
               + (percentual ? QStringLiteral("%") : QString());
        }
        if (tipo == Tipo::AbandonarFechamento)
            return t + QStringLiteral(", Esc");
        if (linhas == 0)
            return t;
        for (int k = 0; k < linhas; ++k)
            t += QStringLiteral(" | %1 %2").arg(QString::fromUtf8(NomesFormas[formas[std::size_t(k)]]),
                                                 reais(valores[std::size_t(k)]));
        static const char* modos[] = {"NFC-e", "recibo", "nova venda"};
        t += QStringLiteral(" | ") + QLatin1String(modos[int(modo)]);
        if (!queda.isEmpty())
            t += QStringLiteral(" | queda em ") + queda + volta;
        return t;
    }
};

// The checkout dies at a step of the finalisation.
struct Queda {};

// The open coupon as the model sees it.
struct Aberto {
    QString numero;
    std::vector<Item> itens;
    std::vector<Linha> linhas;
    int proximo = 1;
    bool totalizado = false, finalizado = false;
    std::array<bool, 3> pago{};
    Centavos desconto = 0, acrescimo = 0;   // of the last "Confirmar" of this run of the program
    std::optional<std::size_t> nota;   // an NFC-e was issued for it and no sale recorded it yet
    std::optional<Op> fechamentoNfce;   // the closing that issued it

    Centavos total() const
    {
        Centavos t = 0;
        for (const Item& i : itens)
            if (!i.cancelado)
                t += i.total;
        return t;
    }
    int vivos() const
    {
        int n = 0;
        for (const Item& i : itens)
            n += i.cancelado ? 0 : 1;
        return n;
    }
    Item* item(int numero)
    {
        for (Item& i : itens)
            if (i.numero == numero)
                return &i;
        return nullptr;
    }
};

// ---- the tax-authority stand-in, shared by all seeds ----------------------------------------

ConfiguracaoWebService configuracao(int porta)
{
    ConfiguracaoWebService c;
    c.uf = QStringLiteral("RS");
    c.ambiente = Ambiente::Homologacao;
    c.timeoutMs = 4000;
    c.caBundle = teste::certificados().caPem;
    for (int i = 0; i < 6; ++i)
        c.urls[i] = QStringLiteral("https://127.0.0.1:%1/ws/%2").arg(porta).arg(nomeServico(Servico(i)));
    c.aguardarRetornoMs = 0;
    c.intervaloRetornoMs = 0;
    return c;
}

struct Sefaz {
    QTemporaryDir pasta;
    teste::Autoridade autoridade{pasta.path()};
    std::optional<CertificadoA1> certificado;
    ValidadorEsquema validador;
    ValidadorMensagens mensagens;
    std::unique_ptr<ClienteWebService> cliente;
    std::unique_ptr<SefazNFCe> servico;
};

// ---- one run of operations for one seed -----------------------------------------------------

class ModeloVenda : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        sefaz_ = std::make_unique<Sefaz>();
        const auto& c = teste::certificados();
        auto cert = CertificadoA1::carregar(c.pfx, c.senha);
        ASSERT_GT(sefaz_->autoridade.porta(), 0);
        ASSERT_TRUE(cert);
        sefaz_->certificado.emplace(std::move(*cert));
        sefaz_->cliente = std::make_unique<ClienteWebService>(configuracao(sefaz_->autoridade.porta()), *sefaz_->certificado);
        sefaz_->servico = std::make_unique<SefazNFCe>(*sefaz_->cliente, sefaz_->mensagens);
    }
    static void TearDownTestSuite() { sefaz_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(sefaz_ && sefaz_->servico);
        // Thousands of small commits: each would wait for the disk with forced writes on. The
        // checkout dies here inside the process, never the machine, so the writes may be lazy.
        amb.modulo->conexao().close();
        const auto gfix = teste::executar(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), amb.banco,
                                                                  QStringLiteral("-user"), QStringLiteral("SYSDBA")});
        ASSERT_EQ(gfix.codigo, 0) << "gfix (firebird3.0-utils): " << gfix.erros.toStdString();
        data::ConnectionSettings conexao;
        conexao.database = amb.banco;
        ASSERT_EQ(amb.modulo->conexao().open(conexao), QString());
        rng_.seed(std::uint64_t(GetParam()) * 7919u + 17u);
        // Fiscal numbers of their own per seed: the stand-in keeps the documents of every seed.
        amb.ini.writeString(QStringLiteral("Geral"), QStringLiteral("NumeroFiscal"),
                            QString::number(100000 * (GetParam() + 1) + 1));
        amb.ini.save();
        proximoFiscal_ = 100000 * (GetParam() + 1) + 1;
        proximoNaoFiscal_ = amb.numeracao.lerNumeroNaoFiscal().toLongLong();
        ASSERT_GT(proximoNaoFiscal_, 0);
        notasNaAutoridadeAntes_ = livroDaAutoridade().size();
        amb.ctx.Empresa = teste::vendaBase().empresa;
        amb.ctx.SerieECF = QStringLiteral("001");
        amb.ctx.Formas = data::CarregarConfiguracao(amb.modulo->conexao(), amb.prompts).formasPagamento();
        fiscal::ConfiguracaoImpressora pdf;
        pdf.impressora = amb.pasta.file(QStringLiteral("recibo.pdf"));
        amb.impressora = fiscal::ImpressoraRecibo(pdf);
        for (const QVariantList& l : linhas(QStringLiteral("select FORMA from FORMAS_PAGAMENTO order by IDPK")))
            formas_ << l.at(0).toString().trimmed();
        for (int f = 0; f < NumFormas; ++f)
            ASSERT_EQ(formas_.value(f), QString::fromUtf8(NomesFormas[f]));
        const auto fixo = linhas(QStringLiteral("select acrescimo_fixo, acrescimo_fixo_valor, acrescimo_fixo_tipo from config_pdv"));
        ASSERT_FALSE(fixo.empty());
        fixo_.ativo = fixo[0].at(0).toInt() == 1;
        fixo_.valor = lookups::decimalDe(fixo[0].at(1));
        fixo_.tipo = fixo[0].at(2).toInt();
        ASSERT_FALSE(fixo_.ativo) << "the model knows no fixed surcharge";
        iniciar();
    }

    // A start of the program: the sale objects built afresh over the same database and files, as
    // the main window builds them; whatever the previous run held in memory is gone.
    void iniciar()
    {
        finalizacao_.reset();
        painel_.reset();
        cancelamento_.reset();
        entrada_.reset();
        emissor_.reset();
        sessao_.reset();
        amb.estadoEcf = fiscal::EstadoVendaEcf{};
        contingencia_ = EstadoContingencia{};

        // The fiscal layer cancels a coupon's NFC-e at the authority, as the sales screen wires it.
        cancelamentoNFCe_ = std::make_unique<CancelamentoNFCe>(amb.modulo->conexao(), amb.prompts, sefaz_->servico.get());
        cancelamentoNFCe_->pastaXml = amb.pasta.file(QStringLiteral("nfce"));
        amb.ecf = std::make_unique<fiscal::Ecf>(fiscal::ContextoEcf{
            amb.memo, amb.impressora, amb.numeracao, amb.modulo->conexao(), amb.prompts, amb.estadoEcf, amb.ctx.Empresa,
            amb.ctx.OperadorCodigo, amb.ctx.OperadorNome,
            [this](const QString& codigo) { return cancelamentoNFCe_->Cancela_Documento_Fiscal(codigo); },
            [] { return QDateTime::currentDateTime(); }, {}});
        ReciboCancelamento& recibo = cancelamentoNFCe_->recibo;
        recibo.ecf = amb.ecf.get();
        recibo.estadoEcf = &amb.estadoEcf;
        recibo.empresa = &amb.ctx.Empresa;
        recibo.operadorCodigo = amb.ctx.OperadorCodigo;
        recibo.operadorNome = amb.ctx.OperadorNome;

        GanchosVenda g = amb.ganchos();
        g.cancelarCupom = [this] { cancelamento_->Cancela_cupom_aberto(); };   // as the sales screen wires it
        sessao_ = std::make_unique<SessaoVenda>(amb.servicos(), std::move(g));
        sessao_->display().aoMudar = [this](const Mensagem& m) { linhaMensagem_ << m.texto; };
        catalogo_ = std::make_unique<lookups::CatalogoProdutos>(amb.modulo->conexao());
        entrada_ = std::make_unique<EntradaProduto>(*sessao_, *catalogo_);
        cancelamento_ = std::make_unique<CancelamentoVenda>(*sessao_);

        fechamento::PainelFechamento::Configuracao cfg;
        cfg.formas = formas_;
        cfg.listas = amb.ctx.Formas;
        cfg.descontoPadrao = amb.ctx.ConfigPDV.DESCONTO_PADRAO;
        cfg.pedirSenhaDesconto = amb.ctx.ConfigPDV.PEDIR_SENHA_DESCONTO;
        fechamento::SaidaPainel saida;
        saida.mensagem = [this](const QString& t, const QColor& c, int i) { sessao_->display().Imprime_display(t, c, i); };
        saida.breve = [this](const QString& t, const QColor& c, int i, int ms) { sessao_->display().breve(t, c, i, ms); };
        painel_ = std::make_unique<fechamento::PainelFechamento>(cfg, amb.prompts, saida);

        emissor_ = std::make_unique<EmissorNFCe>(EmissorNFCe::Colaboradores{
            amb.modulo->conexao(), amb.prompts, fiscal::NumeracaoFiscal(amb.arquivoIni), *sefaz_->certificado,
            sefaz_->validador, sefaz_->servico.get(), consultasDoBanco(amb.modulo->conexao()), amb.pasta.file(QStringLiteral("nfce")),
            amb.pasta.file(QStringLiteral("ValdoriaPDV.log"))});
        ServicosFinalizacao s{*sessao_, amb.memo, amb.impressora, {}, teste::vendaBase().config, true, {}, {}, {}};
        s.emitirNFCe = [this](PedidoNFCe& p) -> std::optional<NFCeEmitida> {
            if (!emissor_->Emite_NFCe(p, contingencia_))
                return std::nullopt;
            return emissor_->ultima();
        };
        s.passo = [this](const QString& passo) {
            passos_ << passo;
            if (passo == pararEm_)
                throw Queda{};
        };
        DialogosFinalizacao d;
        d.escolherFinalizacao = [this](bool) { return std::optional(modo_); };
        d.escolherDanfe = [](const QString&, bool) { return EscolhaDanfe{}; };
        finalizacao_ = std::make_unique<FinalizacaoVenda>(std::move(s), std::move(d));
    }

    // ---- database helpers ----

    std::vector<QVariantList> linhas(const QString& sql, const QVariantList& parametros = {})
    {
        QSqlQuery q(amb.modulo->conexao().handle());
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
        std::vector<QVariantList> r;
        q.prepare(sql);
        for (const QVariant& v : parametros)
            q.addBindValue(v);
        if (!q.exec()) {
            divergir(QStringLiteral("consulta falhou: ") + sql + QStringLiteral(": ") + q.lastError().text());
            return r;
        }
        const int colunas = q.record().count();
        while (q.next()) {
            QVariantList l;
            for (int i = 0; i < colunas; ++i)
                l << q.value(i);
            r.push_back(l);
        }
        return r;
    }
    static Decimal dec(const QVariant& v) { return lookups::decimalDe(v); }
    static QString txt(const QVariant& v) { return v.toString().trimmed(); }
    void divergir(const QString& texto) { divergencias_ << texto; }
    void comparar(const QString& oque, const QString& real, const QString& esperado)
    {
        if (real != esperado)
            divergir(oque + QStringLiteral(": ") + real + QStringLiteral(", modelo ") + esperado);
    }
    void comparar(const QString& oque, Decimal real, Decimal esperado)
    {
        if (real != esperado)
            divergir(oque + QStringLiteral(": ") + real.toString(4) + QStringLiteral(", modelo ") + esperado.toString(4));
    }
    void comparar(const QString& oque, qint64 real, qint64 esperado)
    {
        if (real != esperado)
            divergir(oque + QStringLiteral(": %1, modelo %2").arg(real).arg(esperado));
    }

    int sorte(int n) { return int(rng_() % std::uint64_t(n)); }

    // ---- generating operations from the model ----

    Op sortear()
    {
        Op op;
        const int r = sorte(100);
        // Drawn for every operation, used only where an NFC-e is cancelled with its coupon.
        const int c = sorte(100);
        op.cancelamentoNota = c < 20 ? CancelamentoNota::RecusadoPelaAutoridade
                            : c < 28 ? CancelamentoNota::SemJustificativa : CancelamentoNota::Aceito;
        if (aberto_ && aberto_->nota)
            return sortearComNota(op, r);
        auto produto = [&](bool prefixo) {
            op.tipo = Op::Tipo::Item;
            op.produto = sorte(NumProdutos);
            op.prefixo = prefixo;
            if (prefixo)
                op.quantidade = sorte(2) == 0 ? 1000 * (2 + sorte(8)) : 1000 * sorte(4) + 1 + sorte(999);
        };
        if (!aberto_) {
            if (r < 45) produto(false);
            else if (r < 70) produto(true);
            else if (r < 75) op.tipo = Op::Tipo::Inexistente;
            else if (r < 80) { op.tipo = Op::Tipo::CancelarItem; op.numeroItem = 1; }
            else if (r < 88) op.tipo = Op::Tipo::Finalizar;
            else op.tipo = Op::Tipo::Queda;
        } else {
            if (r < 25) produto(false);
            else if (r < 37) produto(true);
            else if (r < 39) op.tipo = Op::Tipo::Inexistente;
            else if (r < 53) { op.tipo = Op::Tipo::CancelarItem; op.numeroItem = 1 + sorte(aberto_->proximo); }
            else if (r < 58) op.tipo = Op::Tipo::CancelarCupom;
            else if (r < 63) op.tipo = Op::Tipo::AbandonarFechamento;
            else if (r < 91) op.tipo = Op::Tipo::Finalizar;
            else op.tipo = Op::Tipo::Queda;
        }
        if (op.tipo == Op::Tipo::Queda)
            op.retomada = sortearRetomada();
        if ((op.tipo == Op::Tipo::Finalizar || op.tipo == Op::Tipo::AbandonarFechamento) && aberto_ && aberto_->total() > 0)
            sortearFechamento(op);
        return op;
    }

    // An NFC-e was issued for the open coupon before the checkout died. The operator closes it
    // again as it was issued (now and then with the same amount split otherwise), changes it
    // first (items added, cancelled, or one swapped for another product of the same value; another
    // discount), or gives it up.
    Op sortearComNota(Op op, int r)
    {
        const Nota& nota = notas_[*aberto_->nota];
        if (r < 8) {
            op.tipo = Op::Tipo::Queda;
            op.retomada = sortearRetomada();
        } else if (r < 13) {
            op.tipo = Op::Tipo::AbandonarFechamento;
            if (aberto_->total() > 0)
                sortearFechamento(op);
        } else if (r < 23) {
            op.tipo = Op::Tipo::CancelarCupom;
        } else if (r < 30) {
            op.tipo = Op::Tipo::Item;
            op.produto = sorte(NumProdutos);
            op.prefixo = sorte(2) == 0;
            if (op.prefixo)
                op.quantidade = 1000 * (2 + sorte(4));
        } else if (r < 36) {
            op.tipo = Op::Tipo::CancelarItem;
            op.numeroItem = 1 + sorte(aberto_->proximo);
        } else if (r < 48 && sortearTroca(op)) {
            op.tipo = Op::Tipo::Trocar;
        } else {
            op.tipo = Op::Tipo::Finalizar;
            if (aberto_->total() == nota.produtos && sorte(100) < 75) {
                const Op& emitido = *aberto_->fechamentoNfce;
                op.tipoDesc = emitido.tipoDesc;
                op.valorDesc = emitido.valorDesc;
                op.modo = emitido.modo;
                if (sorte(100) < 80) {
                    op.linhas = emitido.linhas;
                    op.formas = emitido.formas;
                    op.valores = emitido.valores;
                } else {
                    sortearPagamentos(op, devidoCom(aberto_->total(), op.tipoDesc, op.valorDesc));
                }
                sortearQueda(op);
            } else if (aberto_->total() > 0) {
                sortearFechamento(op);
            }
        }
        return op;
    }

    // A live item given back for another product whose fractional quantity comes to the same
    // total: the coupon keeps its item count and its total.
    bool sortearTroca(Op& op)
    {
        std::vector<const Item*> vivos;
        for (const Item& i : aberto_->itens)
            if (!i.cancelado)
                vivos.push_back(&i);
        if (vivos.empty())
            return false;
        const Item& sai = *vivos[std::size_t(sorte(int(vivos.size())))];
        const int p = sorte(NumProdutos);
        const Produto& entra = Produtos[p];
        if (entra.codigo == sai.produto || entra.preco > 1000)
            return false;
        const qint64 q = (sai.total * 1000 + entra.preco - 1) / entra.preco;
        if (q < 1 || q > 9999000 || q * entra.preco / 1000 != sai.total)
            return false;
        op.numeroItem = sai.numero;
        op.produto = p;
        op.prefixo = true;
        op.quantidade = q;
        return true;
    }

    Retomada sortearRetomada()
    {
        const int r = sorte(100);
        if (r < 15)
            return Retomada::Descartar;
        return r < 30 ? Retomada::Manter : Retomada::Continuar;
    }

    // Now and then the checkout dies at one of the steps "Confirmar" is to go through; often
    // between the issue of an NFC-e and the recording of its sale, which leaves the open coupon
    // with a document.
    void sortearQueda(Op& op)
    {
        if (op.tipo != Op::Tipo::Finalizar)
            return;
        const QStringList passos = passosPrevistos(op);
        const qsizetype nfce = passos.indexOf(QStringLiteral("NFCE"));
        if (nfce >= 0 && sorte(100) < 50)
            op.queda = passos.at(nfce + sorte(3));   // NFCE, CUPOM or ITENS
        else if (sorte(100) < 25)
            op.queda = passos.at(sorte(int(passos.size())));
        else
            return;
        op.retomada = sortearRetomada();
    }

    // Discount or surcharge, payment rows that cover the amount due (with change only in cash on
    // the last row), the finish choice and, now and then, the step at which the checkout dies.
    void sortearFechamento(Op& op)
    {
        const Centavos t = aberto_->total();
        if (sorte(100) < 40) {
            op.tipoDesc = TipoDescAcre(sorte(4));
            switch (op.tipoDesc) {
            case TipoDescAcre::DescontoPercentual:
            case TipoDescAcre::AcrescimoPercentual: op.valorDesc = 1 + sorte(5000); break;
            case TipoDescAcre::DescontoValor: op.valorDesc = t > 1 ? 1 + sorte(int(std::min<Centavos>(t - 1, 100000))) : 0; break;
            case TipoDescAcre::AcrescimoValor: op.valorDesc = 1 + sorte(1000); break;
            }
        }
        sortearPagamentos(op, devidoCom(t, op.tipoDesc, op.valorDesc));
        const int m = sorte(100);
        op.modo = m < 30 ? ModoFinalizacao::EnviarNFCe : m < 45 ? ModoFinalizacao::ImprimirRecibo : ModoFinalizacao::NovaVenda;
        sortearQueda(op);
    }

    void sortearPagamentos(Op& op, Centavos devido)
    {
        const int r = sorte(100);
        op.linhas = std::min<int>(r < 60 ? 1 : r < 88 ? 2 : 3, int(devido));
        std::set<int> usadas;
        for (int k = 0; k < op.linhas; ++k) {
            int f = sorte(NumFormas);
            while (!repetivel(f) && usadas.count(f))
                f = sorte(NumFormas);
            usadas.insert(f);
            op.formas[std::size_t(k)] = f;
        }
        Centavos resta = devido;
        for (int k = 0; k < op.linhas; ++k) {
            const int faltam = op.linhas - k - 1;
            Centavos v = faltam == 0 ? resta : 1 + sorte(int(std::min<Centavos>(resta - faltam, 1000000)));
            resta -= v;
            if (faltam == 0 && op.formas[std::size_t(k)] == Dinheiro && sorte(100) < 50)
                v += 1 + sorte(5000);
            op.valores[std::size_t(k)] = v;
        }
    }

    static Centavos descontoDe(Centavos t, TipoDescAcre tipo, qint64 v)
    {
        if (tipo == TipoDescAcre::DescontoPercentual)
            return v > 0 ? metadeAcima(t * v, 10000) : 0;
        return tipo == TipoDescAcre::DescontoValor ? v : 0;
    }
    static Centavos acrescimoDe(Centavos t, TipoDescAcre tipo, qint64 v)
    {
        if (tipo == TipoDescAcre::AcrescimoPercentual)
            return v > 0 ? metadeAcima(t * v, 10000) : 0;
        return tipo == TipoDescAcre::AcrescimoValor ? v : 0;
    }
    static Centavos devidoCom(Centavos t, TipoDescAcre tipo, qint64 v)
    {
        return t - descontoDe(t, tipo, v) + acrescimoDe(t, tipo, v);
    }

    // With an NFC-e already issued for the open coupon, "Confirmar" records the sale under it, so
    // it refuses a coupon whose live goods (product and quantity, in any order) or amount due are
    // no longer the document's.
    bool alteradaDepoisDaNota(const Op& op) const
    {
        if (!aberto_->nota)
            return false;
        const Nota& n = notas_[*aberto_->nota];
        auto mercadorias = [](const std::vector<Item>& itens) {
            std::multiset<std::pair<int, qint64>> m;
            for (const Item& i : itens)
                if (!i.cancelado)
                    m.insert({i.produto, i.quantidade});
            return m;
        };
        return mercadorias(aberto_->itens) != mercadorias(n.itens)
            || devidoCom(aberto_->total(), op.tipoDesc, op.valorDesc) != n.total;
    }

    // What "Confirmar" reports step by step on the open coupon: the marked steps are skipped.
    QStringList passosPrevistos(const Op& op) const
    {
        QStringList p;
        if (!aberto_->totalizado)
            p << QStringLiteral("TOTALIZADO");
        for (int k = 0; k < op.linhas; ++k)
            if (!aberto_->pago[std::size_t(k)])
                p << QStringLiteral("PAGO%1").arg(k + 1);
        p << QStringLiteral("FINALIZADO");
        if (alteradaDepoisDaNota(op))
            return p;
        if (op.modo == ModoFinalizacao::EnviarNFCe && !aberto_->nota)
            p << QStringLiteral("NFCE");
        p << QStringLiteral("CUPOM") << QStringLiteral("ITENS") << QStringLiteral("GRAVADO") << QStringLiteral("IMPRESSO");
        return p;
    }

    // ---- running operations ----

    void executar(const Op& op)
    {
        try {
            switch (op.tipo) {
            case Op::Tipo::Item: registrar(op); break;
            case Op::Tipo::Inexistente: inexistente(); break;
            case Op::Tipo::CancelarItem: cancelarItem(op); break;
            case Op::Tipo::Trocar:
                cancelarItem(op);
                registrar(op);
                break;
            case Op::Tipo::CancelarCupom: cancelarCupom(op); break;
            case Op::Tipo::AbandonarFechamento:
            case Op::Tipo::Finalizar: fechar(op); break;
            case Op::Tipo::Queda: reiniciar(op); break;
            }
        } catch (const std::exception& e) {
            divergir(QStringLiteral("exceção: ") + QString::fromUtf8(e.what()));
        } catch (const Queda&) {
            divergir(QStringLiteral("queda fora de hora"));
        }
        if (falhaProgramada_) {
            sefaz_->autoridade.programar(QString());
            falhaProgramada_ = false;
        }
    }

    // A coupon with an NFC-e is about to be given up: the operator is asked for the event's
    // justification and gives one, or none; the authority may refuse the event. Either way the
    // operator must be told when the document stays valid.
    void prepararCancelamentoNota(CancelamentoNota c)
    {
        ++justificativasEsperadas_;
        if (c == CancelamentoNota::SemJustificativa)
            amb.prompts.answerInput(std::nullopt);
        else
            amb.prompts.answerInput(QStringLiteral("Venda desistida pelo cliente no caixa"));
        if (c == CancelamentoNota::RecusadoPelaAutoridade) {
            sefaz_->autoridade.programar(QStringLiteral("http:500 sempre servico=evento\n"));
            falhaProgramada_ = true;
            errosPermitidos_ << QStringLiteral("Ocorreram falhas ao tentar efetuar o cancelamento da NFC-e");
        }
        (c == CancelamentoNota::Aceito ? proibidas_ : exigidas_) << QStringLiteral("continua AUTORIZADA na SEFAZ");
    }

    void abrirNoModelo()
    {
        if (aberto_)
            return;
        aberto_ = Aberto{};
        aberto_->numero = sessao_->estado().NumeroCupom;
    }

    void registrar(const Op& op)
    {
        const Produto& p = Produtos[op.produto];
        const auto r = entrada_->produtoEnter(op.entrada());
        abrirNoModelo();
        // The total is the quantity times the price cut to cents.
        const Centavos total = op.quantidade * p.preco / 1000;
        if (total <= 0) {
            comparar(QStringLiteral("produtoEnter"), int(r), int(EntradaProduto::Resultado::Recusado));
            if (!linhaMensagem_.contains(QStringLiteral("TOTAL NÃO PODE SER ZERADO OU NEGATIVO!")))
                divergir(QStringLiteral("item de total zero sem \"TOTAL NÃO PODE SER ZERADO OU NEGATIVO!\""));
            return;
        }
        comparar(QStringLiteral("produtoEnter"), int(r), int(EntradaProduto::Resultado::Registrado));
        Item it;
        it.numero = aberto_->proximo++;
        it.produto = p.codigo;
        it.quantidade = op.quantidade;
        it.unitario = p.preco;
        it.total = total;
        aberto_->itens.push_back(it);
        aberto_->linhas.push_back({it.numero, false});
    }

    void inexistente()
    {
        comparar(QStringLiteral("produtoEnter"), int(entrada_->produtoEnter(QStringLiteral("9999999"))),
                 int(EntradaProduto::Resultado::Recusado));
        abrirNoModelo();   // the coupon opens before the product is looked up
        if (!linhaMensagem_.contains(QStringLiteral("PRODUTO NÃO ENCONTRADO!")))
            divergir(QStringLiteral("produto inexistente sem \"PRODUTO NÃO ENCONTRADO!\""));
    }

    void cancelarItem(const Op& op)
    {
        const bool abriu = cancelamento_->abrirCancelaItem();
        const bool pode = aberto_ && aberto_->vivos() > 0;
        comparar(QStringLiteral("painel de cancelar item aberto"), abriu, pode);
        if (aberto_ && !pode && !linhaMensagem_.contains(QStringLiteral("NÃO EXISTEM ITENS LANÇADOS!")))
            divergir(QStringLiteral("cupom sem itens sem \"NÃO EXISTEM ITENS LANÇADOS!\""));
        if (!abriu || !pode)
            return;
        const BuscaItem b = cancelamento_->localizarItem(QString::number(op.numeroItem));
        Item* it = aberto_->item(op.numeroItem);
        const auto esperado = !it ? BuscaItem::Resultado::NaoEncontrado
                            : it->cancelado ? BuscaItem::Resultado::JaCancelado : BuscaItem::Resultado::Encontrado;
        comparar(QStringLiteral("busca do item %1").arg(op.numeroItem), int(b.resultado), int(esperado));
        if (b.resultado != BuscaItem::Resultado::Encontrado || esperado != BuscaItem::Resultado::Encontrado)
            return;
        comparar(QStringLiteral("Cancela_Item"), cancelamento_->Cancela_Item(b.numero), true);
        it->cancelado = true;
        aberto_->linhas.push_back({it->numero, true});
    }

    // The open coupon given up: recorded as a cancelled coupon with its items, no payment, the
    // discount or surcharge of its last "Confirmar" in this run, under the number of its NFC-e or
    // else the next non-fiscal number. Its NFC-e is cancelled at the authority or stays valid.
    void registrarCancelamento(CancelamentoNota c)
    {
        Gravado g;
        g.cancelado = true;
        g.itens = aberto_->itens;
        g.produtos = g.total = g.pago = aberto_->total();
        g.desconto = aberto_->desconto;
        g.acrescimo = aberto_->acrescimo;
        g.quantidade = aberto_->vivos();
        g.nota = aberto_->nota;
        g.fiscal = g.nota.has_value();
        if (g.nota)
            notas_[*g.nota].estado = c == CancelamentoNota::Aceito ? Nota::Estado::Cancelada : Nota::Estado::Valida;
        aGravar_ = g;
        aberto_.reset();
    }

    void cancelarCupom(const Op& op)
    {
        if (aberto_->nota)
            prepararCancelamentoNota(op.cancelamentoNota);
        comparar(QStringLiteral("F4 abre a senha"), cancelamento_->prepararCancelarCupom(), true);
        cancelamento_->cancelarCupomAutorizado();
        registrarCancelamento(op.cancelamentoNota);
        comparar(QStringLiteral("linha de mensagem"), sessao_->display().atual().texto, QStringLiteral("C A I X A    L I V R E"));
    }

    void fechar(const Op& op)
    {
        const EstadoVenda& e = sessao_->estado();
        const bool abriu = painel_->abrir(e.CupomAberto, e.TotalCupom, fixo_);
        const bool pode = aberto_ && aberto_->total() > 0;
        comparar(QStringLiteral("F3 abre o fechamento"), abriu, pode);
        if (!pode) {
            const QString recusa = aberto_ ? QStringLiteral("CUPOM ESTÁ ZERADO!") : QStringLiteral("Não há cupom aberto!");
            if (!linhaMensagem_.contains(recusa))
                divergir(QStringLiteral("F3 recusado sem \"") + recusa + QLatin1Char('"'));
            return;
        }
        if (!abriu)
            return;
        const Centavos t = aberto_->total();
        const Centavos desconto = descontoDe(t, op.tipoDesc, op.valorDesc);
        const Centavos acrescimo = acrescimoDe(t, op.tipoDesc, op.valorDesc);
        const Centavos devido = t - desconto + acrescimo;
        if (op.valorDesc > 0) {
            painel_->definirTipo(op.tipoDesc);
            painel_->definirValorDescAcre(dinheiro(op.valorDesc));
        }
        comparar(QStringLiteral("foco depois do desconto"), int(painel_->enter()), int(Campo::Forma1));
        comparar(QStringLiteral("Total a Pagar"), painel_->totalPagar(), dinheiro(devido));
        comparar(QStringLiteral("DescontoCupom"), painel_->DescontoCupom(), dinheiro(desconto));
        comparar(QStringLiteral("AcrescimoCupom"), painel_->AcrescimoCupom(), dinheiro(acrescimo));
        if (op.tipo == Op::Tipo::AbandonarFechamento) {
            comparar(QStringLiteral("Esc deixa o fechamento"), painel_->esc(e.Totalizado), true);
            return;
        }
        static const Campo formaCampo[] = {Campo::Forma1, Campo::Forma2, Campo::Forma3};
        static const Campo valorCampo[] = {Campo::Valor1, Campo::Valor2, Campo::Valor3};
        Centavos pago = 0;
        for (int k = 0; k < op.linhas; ++k) {
            painel_->escolherForma(k + 1, op.formas[std::size_t(k)]);
            comparar(QStringLiteral("foco depois da forma %1").arg(k + 1), int(painel_->enter()), int(valorCampo[k]));
            painel_->definirValor(k + 1, dinheiro(op.valores[std::size_t(k)]));
            pago += op.valores[std::size_t(k)];
            const Campo depois = k + 1 < op.linhas ? formaCampo[k + 1] : Campo::Confirmar;
            comparar(QStringLiteral("foco depois do valor %1").arg(k + 1), int(painel_->enter()), int(depois));
        }
        const Centavos troco = pago - devido;
        comparar(QStringLiteral("Totalizador"), painel_->totalizador(), dinheiro(pago));
        comparar(QStringLiteral("Troco"), painel_->troco(), dinheiro(troco));
        comparar(QStringLiteral("ValidarFechamento"), painel_->ValidarFechamento(), true);
        if (!divergencias_.isEmpty())
            return;

        const QStringList previstos = passosPrevistos(op);
        // A coupon changed after its NFC-e was issued is refused once the fiscal coupon is closed:
        // nothing is recorded and nothing issued again.
        const bool recusada = alteradaDepoisDaNota(op);
        if (recusada)
            errosPermitidos_ << QStringLiteral("foi alterada depois");
        modo_ = op.modo;
        pararEm_ = op.queda;
        passos_.clear();
        bool caiu = false;
        auto resultado = ResultadoFinalizacao::Falhou;
        try {
            resultado = finalizacao_->confirmar(valoresDoPainel());
        } catch (const Queda&) {
            caiu = true;
        }
        pararEm_.clear();
        const qsizetype feitos = caiu ? previstos.indexOf(op.queda) + 1 : previstos.size();
        comparar(QStringLiteral("passos da finalização"), passos_.join(QLatin1Char(' ')), previstos.mid(0, feitos).join(QLatin1Char(' ')));
        if (!caiu)
            comparar(QStringLiteral("confirmar"), int(resultado),
                     int(recusada ? ResultadoFinalizacao::Falhou : ResultadoFinalizacao::Concluida));
        if (recusada && !caiu)
            exigidas_ << QStringLiteral("foi alterada depois");
        // "Confirmar" keeps the closing's discount and surcharge for the coupon.
        aberto_->desconto = desconto;
        aberto_->acrescimo = acrescimo;

        Gravado g;
        g.itens = aberto_->itens;
        g.produtos = t;
        g.desconto = desconto;
        g.acrescimo = acrescimo;
        g.total = devido;
        g.pago = pago;
        g.troco = troco;
        g.quantidade = aberto_->vivos();
        for (int k = 0; k < op.linhas; ++k) {
            const int f = op.formas[std::size_t(k)];
            const Centavos v = op.valores[std::size_t(k)] - (f == Dinheiro && troco > 0 ? troco : 0);
            if (op.valores[std::size_t(k)] > 0)
                g.formas.push_back({QString::fromUtf8(NomesFormas[f]), v, k + 1});
        }
        // The marks of the steps done stay with the open coupon; from the recording on the sale is made.
        for (const QString& p : previstos.mid(0, feitos)) {
            if (p == QLatin1String("TOTALIZADO"))
                aberto_->totalizado = true;
            else if (p.startsWith(QLatin1String("PAGO")))
                aberto_->pago[std::size_t(p.mid(4).toInt() - 1)] = true;
            else if (p == QLatin1String("FINALIZADO"))
                aberto_->finalizado = true;
            else if (p == QLatin1String("NFCE")) {
                Nota n;
                for (const Item& it : aberto_->itens)
                    if (!it.cancelado)
                        n.itens.push_back(it);
                std::sort(n.itens.begin(), n.itens.end(), [](const Item& a, const Item& b) { return a.numero < b.numero; });
                n.produtos = t;
                n.desconto = desconto;
                n.acrescimo = acrescimo;
                n.total = devido;
                notas_.push_back(n);
                aberto_->nota = notas_.size() - 1;
                aberto_->fechamentoNfce = op;
            }
        }
        // Once an NFC-e exists for the coupon the sale is recorded under it, whatever finish the
        // operator picks this time.
        g.nota = aberto_->nota;
        g.fiscal = g.nota.has_value();
        const bool gravado = !recusada && (!caiu || op.queda == QLatin1String("GRAVADO") || op.queda == QLatin1String("IMPRESSO"));
        if (gravado) {
            if (!caiu)
                g.codigoInformado = finalizacao_->ultimoCodigoCupom();
            if (g.nota)
                notas_[*g.nota].estado = Nota::Estado::DaVenda;
            aGravar_ = g;
            aberto_.reset();
        }
        if (caiu)
            reiniciar(op);
        else if (!recusada)
            comparar(QStringLiteral("linha de mensagem"), sessao_->display().atual().texto, QStringLiteral("C A I X A    L I V R E"));
    }

    // The values the closing panel hands to "Confirmar", read from its rules as the panel widget does.
    FechamentoVenda valoresDoPainel() const { return valoresDoFechamento(*painel_, formas_); }

    // The checkout died: a new start finds the open coupon (if any), rebuilds it and asks whether
    // to go on with it, to give it up, or (No twice) to keep it open.
    void reiniciar(const Op& op)
    {
        const Retomada retomada = op.retomada;
        iniciar();
        if (aberto_) {
            // Discount and surcharge of a "Confirmar" lived in the memory of the run that died.
            aberto_->desconto = aberto_->acrescimo = 0;
            switch (retomada) {
            case Retomada::Continuar: amb.prompts.answerYes(); break;
            case Retomada::Descartar: amb.prompts.answerNo(); amb.prompts.answerYes(); break;
            case Retomada::Manter: amb.prompts.answerNo(); amb.prompts.answerNo(); break;
            }
            if (retomada == Retomada::Descartar && aberto_->nota)
                prepararCancelamentoNota(op.cancelamentoNota);
        }
        const bool recuperou = sessao_->recuperarCupomAberto();
        comparar(QStringLiteral("recuperação achou cupom aberto"), recuperou, aberto_.has_value());
        if (!aberto_)
            return;
        // Rebuilt in item order: a cancelled item shows as cancelled, its cancellation line after it.
        std::sort(aberto_->itens.begin(), aberto_->itens.end(), [](const Item& a, const Item& b) { return a.numero < b.numero; });
        aberto_->linhas.clear();
        for (Item& it : aberto_->itens) {
            it.linhaVermelha = it.cancelado;
            aberto_->linhas.push_back({it.numero, false});
            if (it.cancelado)
                aberto_->linhas.push_back({it.numero, true});
        }
        aberto_->proximo = aberto_->itens.empty() ? 1 : aberto_->itens.back().numero + 1;
        if (retomada == Retomada::Descartar)
            registrarCancelamento(op.cancelamentoNota);
    }

    // ---- comparing the program with the model ----

    void conferir(const Op& op)
    {
        // One read-only transaction for all the looks at the tables.
        data::Transaction leitura(amb.modulo->conexao());
        conferirMensagens();
        conferirSessao();
        conferirGrade();
        conferirTemporarias();
        observarNotas();
        conferirFinais();
        conferirSupervisao();
        if (op.tipo == Op::Tipo::Finalizar || op.tipo == Op::Tipo::CancelarCupom || op.tipo == Op::Tipo::Queda)
            conferirAutoridade();
    }

    // No error box but the expected ones; the texts the operator must see, and no others of those
    // that must not be seen; a justification asked exactly for each NFC-e to be cancelled.
    void conferirMensagens()
    {
        int entradas = 0;
        QStringList textos;
        for (const auto& m : amb.prompts.shown()) {
            textos << m.text;
            if (m.kind == QLatin1String("input")) {
                ++entradas;
                if (m.caption != QLatin1String("Evento de Cancelamento de NFC-e"))
                    divergir(QStringLiteral("pergunta inesperada ao operador: ") + m.caption + QStringLiteral(" / ") + m.text);
            }
            if (m.kind != QLatin1String("message") || m.icon != PromptIcon::Error)
                continue;
            bool permitido = false;
            for (const QString& e : errosPermitidos_)
                permitido = permitido || m.text.contains(e);
            if (!permitido)
                divergir(QStringLiteral("o operador viu o erro: ") + m.text);
        }
        comparar(QStringLiteral("justificativas de cancelamento de NFC-e pedidas"), entradas, justificativasEsperadas_);
        const QString tudo = textos.join(QLatin1Char('\n'));
        for (const QString& t : exigidas_)
            if (!tudo.contains(t))
                divergir(QStringLiteral("o operador não foi avisado: \"") + t + QLatin1Char('"'));
        for (const QString& t : proibidas_)
            if (tudo.contains(t))
                divergir(QStringLiteral("o operador viu sem motivo: \"") + t + QLatin1Char('"'));
    }

    void conferirSessao()
    {
        const EstadoVenda& e = sessao_->estado();
        comparar(QStringLiteral("CupomAberto"), e.CupomAberto, aberto_.has_value());
        if (!aberto_ || !e.CupomAberto)
            return;
        comparar(QStringLiteral("NumeroCupom"), e.NumeroCupom, aberto_->numero);
        comparar(QStringLiteral("TotalCupom"), e.TotalCupom, dinheiro(aberto_->total()));
        comparar(QStringLiteral("QuantidadeItens"), e.QuantidadeItens, aberto_->vivos());
        comparar(QStringLiteral("ProximoItem"), e.ProximoItem, aberto_->proximo);
        comparar(QStringLiteral("Totalizado"), e.Totalizado, aberto_->totalizado);
        const bool pagos[] = {e.Pago1, e.Pago2, e.Pago3};
        for (int k = 0; k < 3; ++k)
            comparar(QStringLiteral("Pago%1").arg(k + 1), pagos[k], aberto_->pago[std::size_t(k)]);
    }

    void conferirGrade()
    {
        std::vector<const LinhaCupom*> grade;
        for (const LinhaCupom& l : sessao_->grid().linhas())
            if (!l.detalhe)
                grade.push_back(&l);
        const std::vector<Linha> vazia;
        const std::vector<Linha>& modelo = aberto_ ? aberto_->linhas : vazia;
        if (grade.size() != modelo.size()) {
            QStringList reais, esperadas;
            for (const LinhaCupom* l : grade)
                reais << l->item + (l->estilo == EstiloLinha::Cancelado ? QStringLiteral("c") : QString());
            for (const Linha& l : modelo)
                esperadas << tres(l.numero) + (l.cancelamento ? QStringLiteral("c") : QString());
            divergir(QStringLiteral("grade com %1 linhas [%2], modelo %3 [%4]")
                         .arg(grade.size()).arg(reais.join(QLatin1Char(' '))).arg(modelo.size()).arg(esperadas.join(QLatin1Char(' '))));
            return;
        }
        for (std::size_t i = 0; i < modelo.size(); ++i) {
            const LinhaCupom& l = *grade[i];
            const Item& it = *aberto_->item(modelo[i].numero);
            const QString onde = QStringLiteral("grade linha %1 ").arg(i);
            comparar(onde + QStringLiteral("item"), l.item, tres(it.numero));
            comparar(onde + QStringLiteral("produto"), l.codigoProduto, it.produto);
            comparar(onde + QStringLiteral("quantidade"), l.quantidade, milesimos(it.quantidade));
            comparar(onde + QStringLiteral("unitário"), l.unitario, dinheiro(it.unitario));
            comparar(onde + QStringLiteral("total"), l.total, dinheiro(it.total));
            comparar(onde + QStringLiteral("é cancelamento"), l.texto.contains(QStringLiteral("Cancelamento do Item")),
                     modelo[i].cancelamento);
            const bool vermelha = modelo[i].cancelamento || it.linhaVermelha;
            comparar(onde + QStringLiteral("estilo"), int(l.estilo), int(vermelha ? EstiloLinha::Cancelado : EstiloLinha::Item));
            if (!it.linhaVermelha || modelo[i].cancelamento)
                comparar(onde + QStringLiteral("situação"), l.situacao, it.cancelado ? 1 : 0);
        }
    }

    void conferirTemporarias()
    {
        const auto cab = linhas(QStringLiteral("select NUMERO, TOTALIZADO, PAGO1, PAGO2, PAGO3, FINALIZADO from CUPOM_TEMP"));
        const auto itens = linhas(QStringLiteral("select CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, QTDE, VALOR_UNITARIO, "
                                                 "VALOR_TOTAL, CANCELADO from CUPOM_ITEM_TEMP order by ITEM, CODIGO"));
        if (!aberto_) {
            if (!cab.empty())
                divergir(QStringLiteral("caixa livre mas CUPOM_TEMP tem %1 linha(s), cupom %2").arg(cab.size()).arg(txt(cab[0].at(0))));
            if (!itens.empty()) {
                std::set<QString> cupons;
                for (const auto& l : itens)
                    cupons.insert(txt(l.at(1)));
                divergir(QStringLiteral("caixa livre mas CUPOM_ITEM_TEMP tem %1 linha(s) do(s) cupom(ns) %2")
                             .arg(itens.size()).arg(QStringList(cupons.begin(), cupons.end()).join(QLatin1Char(' '))));
            }
            return;
        }
        if (cab.size() != 1) {
            divergir(QStringLiteral("cupom aberto mas CUPOM_TEMP tem %1 linha(s)").arg(cab.size()));
        } else {
            comparar(QStringLiteral("CUPOM_TEMP.NUMERO"), txt(cab[0].at(0)), aberto_->numero);
            const bool marcas[] = {aberto_->totalizado, aberto_->pago[0], aberto_->pago[1], aberto_->pago[2], aberto_->finalizado};
            static const char* nomes[] = {"TOTALIZADO", "PAGO1", "PAGO2", "PAGO3", "FINALIZADO"};
            for (int k = 0; k < 5; ++k)
                comparar(QStringLiteral("CUPOM_TEMP.") + QLatin1String(nomes[k]), cab[0].at(k + 1).toInt() != 0, marcas[k]);
        }
        // One row per item (0 valid, 3 cancelled afterwards) and one per cancellation (1).
        std::map<std::pair<int, int>, QVariantList> reais;
        for (const auto& l : itens) {
            const auto chave = std::make_pair(l.at(2).toInt(), l.at(7).toInt());
            if (reais.count(chave))
                divergir(QStringLiteral("CUPOM_ITEM_TEMP repete o item %1 com CANCELADO %2 (cupons %3 e %4)")
                             .arg(chave.first).arg(chave.second).arg(txt(reais[chave].at(1)), txt(l.at(1))));
            reais[chave] = l;
        }
        std::size_t esperadas = 0;
        for (const Item& it : aberto_->itens) {
            const QList<int> estados = it.cancelado ? QList<int>{3, 1} : QList<int>{0};
            for (int estado : estados) {
                ++esperadas;
                const auto achado = reais.find({it.numero, estado});
                const QString onde = QStringLiteral("CUPOM_ITEM_TEMP item %1 CANCELADO %2 ").arg(it.numero).arg(estado);
                if (achado == reais.end()) {
                    divergir(onde + QStringLiteral("falta"));
                    continue;
                }
                const QVariantList& l = achado->second;
                comparar(onde + QStringLiteral("COD_CUPOM"), txt(l.at(1)), aberto_->numero);
                comparar(onde + QStringLiteral("COD_PRODUTO"), l.at(3).toInt(), it.produto);
                comparar(onde + QStringLiteral("QTDE"), dec(l.at(4)).roundHalfEven(3), milesimos(it.quantidade));
                comparar(onde + QStringLiteral("VALOR_UNITARIO"), dec(l.at(5)), dinheiro(it.unitario));
                comparar(onde + QStringLiteral("VALOR_TOTAL"), dec(l.at(6)), dinheiro(it.total));
                if (estado == 1) {
                    const auto item = reais.find({it.numero, 3});
                    if (item != reais.end())
                        comparar(onde + QStringLiteral("CODIGO"), txt(l.at(0)), txt(item->second.at(0)) + QLatin1Char('C'));
                }
            }
        }
        if (itens.size() != esperadas) {
            QStringList sobra;
            for (const auto& l : itens)
                if (!aberto_->item(l.at(2).toInt()))
                    sobra << QStringLiteral("%1/%2 do cupom %3").arg(l.at(2).toInt()).arg(l.at(7).toInt()).arg(txt(l.at(1)));
            divergir(QStringLiteral("CUPOM_ITEM_TEMP tem %1 linhas, modelo %2; a mais: %3")
                         .arg(itens.size()).arg(esperadas).arg(sobra.join(QStringLiteral(", "))));
        }
    }

    void conferirFinais()
    {
        const auto cupons = linhas(QStringLiteral("select CODIGO, NUMERO, CANCELADO, FISCAL, QTDE_ITEM, VALOR_PRODUTO, VALOR_DESCONTO, "
                                                  "VALOR_ACRESCIMO, VALOR_TOTAL, VALOR_PAGO, VALOR_TROCO, NUMERO_FISCAL from CUPOM"));
        QStringList novos;
        for (const auto& l : cupons)
            if (!gravados_.count(txt(l.at(0))))
                novos << txt(l.at(0));
        if (aGravar_) {
            if (novos.size() != 1) {
                divergir(QStringLiteral("esperado um cupom novo em CUPOM, há %1: %2").arg(novos.size()).arg(novos.join(QLatin1Char(' '))));
            } else {
                if (!aGravar_->codigoInformado.isEmpty())
                    comparar(QStringLiteral("código do cupom informado pela finalização"), aGravar_->codigoInformado, novos[0]);
                // Without a document the coupon takes the next non-fiscal number: the series has
                // no gaps and no number twice, whether the coupon was sold or given up.
                if (!aGravar_->nota)
                    aGravar_->naoFiscal = QStringLiteral("%1").arg(proximoNaoFiscal_++, 9, 10, QLatin1Char('0')).mid(1, 8)
                                        + QLatin1Char('N');
                gravados_[novos[0]] = *aGravar_;
            }
            aGravar_.reset();
        } else if (!novos.isEmpty()) {
            divergir(QStringLiteral("cupons inesperados em CUPOM: ") + novos.join(QLatin1Char(' ')));
        }
        if (cupons.size() != gravados_.size())
            divergir(QStringLiteral("CUPOM tem %1 linhas, modelo %2").arg(cupons.size()).arg(gravados_.size()));

        std::map<QString, QString> numeros;   // NUMERO -> CODIGO
        std::map<QString, QString> numeroDe;  // CODIGO -> NUMERO
        for (const auto& l : cupons) {
            const QString codigo = txt(l.at(0));
            const QString numero = txt(l.at(1));
            numeroDe[codigo] = numero;
            if (numeros.count(numero))
                divergir(QStringLiteral("número de cupom %1 usado duas vezes: %2 e %3").arg(numero, numeros[numero], codigo));
            numeros[numero] = codigo;
            const auto g = gravados_.find(codigo);
            if (g == gravados_.end())
                continue;
            const Gravado& m = g->second;
            const QString onde = QStringLiteral("CUPOM %1 ").arg(codigo);
            comparar(onde + QStringLiteral("CANCELADO"), l.at(2).toInt(), m.cancelado ? 1 : 0);
            // A coupon, sold or given up, is fiscal when an NFC-e was issued for it, and then
            // carries the document's number; otherwise it has a non-fiscal number of its own.
            comparar(onde + QStringLiteral("FISCAL"), l.at(3).toInt(), m.fiscal ? 1 : 0);
            const QRegularExpression forma(m.fiscal ? QStringLiteral("^\\d{9}$") : QStringLiteral("^\\d{8}N$"));
            if (!forma.match(numero).hasMatch())
                divergir(onde + QStringLiteral("NUMERO ") + numero + QStringLiteral(" fora da forma ") + forma.pattern());
            comparar(onde + QStringLiteral("NUMERO"), numero, m.nota ? notas_[*m.nota].numero : m.naoFiscal);
            comparar(onde + QStringLiteral("NUMERO_FISCAL"), txt(l.at(11)), numero);
            if (QRegularExpression(QStringLiteral("CANC\\d+$")).match(codigo).hasMatch() != m.cancelado)
                divergir(onde + QStringLiteral("código sem o sufixo de cancelamento esperado"));
            comparar(onde + QStringLiteral("QTDE_ITEM"), l.at(4).toInt(), m.quantidade);
            comparar(onde + QStringLiteral("VALOR_PRODUTO"), dec(l.at(5)), dinheiro(m.produtos));
            comparar(onde + QStringLiteral("VALOR_DESCONTO"), dec(l.at(6)), dinheiro(m.desconto));
            comparar(onde + QStringLiteral("VALOR_ACRESCIMO"), dec(l.at(7)), dinheiro(m.acrescimo));
            comparar(onde + QStringLiteral("VALOR_TOTAL"), dec(l.at(8)), dinheiro(m.total));
            comparar(onde + QStringLiteral("VALOR_PAGO"), dec(l.at(9)), dinheiro(m.pago));
            comparar(onde + QStringLiteral("VALOR_TROCO"), dec(l.at(10)), dinheiro(m.troco));
            comparar(onde + QStringLiteral("VALOR_PAGO = VALOR_TOTAL + VALOR_TROCO"), dec(l.at(9)), dec(l.at(8)) + dec(l.at(10)));
        }
        conferirItensFinais();
        conferirFormas();
        conferirNotas(numeroDe);
    }

    // Each recorded coupon holds exactly its live items; an item cancelled before may be there too,
    // as cancelled; nothing else.
    void conferirItensFinais()
    {
        const auto itens = linhas(QStringLiteral("select CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, QTDE, VALOR_UNITARIO, VALOR_TOTAL, "
                                                 "CANCELADO from CUPOM_ITEM"));
        std::map<QString, std::map<int, QVariantList>> porCupom;
        for (const auto& l : itens) {
            const QString cupom = txt(l.at(1));
            if (!gravados_.count(cupom)) {
                divergir(QStringLiteral("CUPOM_ITEM %1 de um cupom que o modelo não conhece: %2").arg(txt(l.at(0)), cupom));
                continue;
            }
            auto& doCupom = porCupom[cupom];
            const int numero = l.at(2).toInt();
            if (doCupom.count(numero))
                divergir(QStringLiteral("CUPOM_ITEM repete o item %1 do cupom %2").arg(numero).arg(cupom));
            doCupom[numero] = l;
        }
        for (const auto& [codigo, g] : gravados_) {
            auto& doCupom = porCupom[codigo];
            const QString sufixo = g.cancelado ? codigo.mid(codigo.lastIndexOf(QStringLiteral("CANC"))) : QString();
            for (const Item& it : g.itens) {
                const QString onde = QStringLiteral("CUPOM_ITEM do cupom %1 item %2 ").arg(codigo).arg(it.numero);
                const auto achado = doCupom.find(it.numero);
                if (achado == doCupom.end()) {
                    if (!it.cancelado)
                        divergir(onde + QStringLiteral("falta"));
                    continue;
                }
                const QVariantList& l = achado->second;
                comparar(onde + QStringLiteral("CANCELADO"), l.at(7).toInt(), g.cancelado || it.cancelado ? 1 : 0);
                comparar(onde + QStringLiteral("COD_PRODUTO"), l.at(3).toInt(), it.produto);
                comparar(onde + QStringLiteral("QTDE"), dec(l.at(4)).roundHalfEven(3), milesimos(it.quantidade));
                comparar(onde + QStringLiteral("VALOR_UNITARIO"), dec(l.at(5)), dinheiro(it.unitario));
                comparar(onde + QStringLiteral("VALOR_TOTAL"), dec(l.at(6)), dinheiro(it.total));
                if (g.cancelado && !txt(l.at(0)).endsWith(sufixo))
                    divergir(onde + QStringLiteral("CODIGO ") + txt(l.at(0)) + QStringLiteral(" sem o sufixo ") + sufixo);
                doCupom.erase(achado);
            }
            for (const auto& [numero, l] : doCupom)
                divergir(QStringLiteral("CUPOM_ITEM do cupom %1 tem o item %2 (produto %3, total %4) que o cupom não teve")
                             .arg(codigo).arg(numero).arg(l.at(3).toInt()).arg(dec(l.at(6)).toString(2)));
        }
    }

    // One payment row per form row with an amount; the cash row gives back the change. A
    // cancelled coupon has none.
    void conferirFormas()
    {
        const auto formas = linhas(QStringLiteral("select CODIGO, COD_CUPOM, FORMA, VALOR, PRESTACAO from CUPOM_FORMA order by COD_CUPOM, PRESTACAO"));
        std::map<QString, std::vector<QVariantList>> porCupom;
        for (const auto& l : formas)
            porCupom[txt(l.at(1))].push_back(l);
        for (const auto& [cupom, ls] : porCupom) {
            const auto g = gravados_.find(cupom);
            if (g == gravados_.end()) {
                divergir(QStringLiteral("CUPOM_FORMA de um cupom que o modelo não conhece: ") + cupom);
                continue;
            }
            const std::vector<Pagamento>& m = g->second.formas;
            QStringList reais, esperadas;
            Decimal soma;
            for (const auto& l : ls) {
                reais << QStringLiteral("%1 %2 %3").arg(l.at(4).toInt()).arg(txt(l.at(2)), dec(l.at(3)).toString(2));
                soma += dec(l.at(3));
            }
            for (const Pagamento& p : m)
                esperadas << QStringLiteral("%1 %2 %3").arg(p.prestacao).arg(p.forma, dinheiro(p.valor).toString(2));
            comparar(QStringLiteral("CUPOM_FORMA do cupom ") + cupom, reais.join(QStringLiteral(" | ")), esperadas.join(QStringLiteral(" | ")));
            comparar(QStringLiteral("soma de CUPOM_FORMA do cupom ") + cupom, soma, dinheiro(g->second.total));
        }
        for (const auto& [codigo, g] : gravados_)
            if (!g.formas.empty() && !porCupom.count(codigo))
                divergir(QStringLiteral("cupom %1 sem CUPOM_FORMA").arg(codigo));
    }

    // NFCE rows the model has not met yet are the document issued in this operation, with the
    // next number of the fiscal series; any other new row is a document issued when none was due.
    void observarNotas()
    {
        for (const auto& l : linhas(QStringLiteral("select CODIGO, NUMERO, CHAVE from NFCE order by CODIGO"))) {
            const QString codigo = txt(l.at(0));
            if (notaDoCodigo_.count(codigo))
                continue;
            std::optional<std::size_t> nova;
            for (std::size_t i = 0; i < notas_.size() && !nova; ++i)
                if (notas_[i].codigo.isEmpty())
                    nova = i;
            if (!nova) {
                divergir(QStringLiteral("NFC-e %1 (número %2) emitida sem que houvesse o que emitir").arg(codigo, txt(l.at(1))));
                notaDoCodigo_[codigo] = std::size_t(-1);
                continue;
            }
            Nota& n = notas_[*nova];
            n.codigo = codigo;
            n.numero = txt(l.at(1));
            n.chave = txt(l.at(2));
            notaDoCodigo_[codigo] = *nova;
            comparar(QStringLiteral("número da NFC-e emitida"), n.numero,
                     QStringLiteral("%1").arg(proximoFiscal_++, 9, 10, QLatin1Char('0')));
        }
        for (const Nota& n : notas_)
            if (n.codigo.isEmpty())
                divergir(QStringLiteral("NFC-e emitida (R$ %1) sem linha em NFCE").arg(reais(n.total)));
    }

    // Where every NFC-e belongs, on the records alone and against the model: a cancelled document
    // belongs to a cancelled coupon; a valid one to a valid sale, to the open coupon (its sale not
    // recorded yet), or to a cancelled coupon, and then the supervision must report it. Every
    // fiscal coupon has its one document.
    void conferirNotas(const std::map<QString, QString>& numeroDe)
    {
        const auto notas = linhas(QStringLiteral("select n.CODIGO, n.NUMERO, n.NFE_SITUACAO, n.CODIGO_CUPOM, n.CD_VENDA, c.CANCELADO "
                                                 "from NFCE n left join CUPOM c on c.CODIGO = n.CODIGO_CUPOM"));
        std::map<std::size_t, QString> cupomDaNota;
        for (const auto& [codigo, g] : gravados_)
            if (g.nota)
                cupomDaNota[*g.nota] = codigo;
        const QString chaveAberta = sessao_->estado().CupomAberto ? sessao_->chaveCupomAberto() : QString();
        std::map<QString, QString> notaDoCupom;
        std::set<QString> numeros;
        int semCupom = 0;
        validasDeCanceladas_ = 0;
        for (const auto& l : notas) {
            const QString codigo = txt(l.at(0));
            const QString numero = txt(l.at(1));
            const bool cancelada = l.at(2).toInt() == SituacaoCancelada;
            const QString cupom = txt(l.at(3));
            const bool temCupom = !l.at(5).isNull();
            const bool cupomCancelado = temCupom && l.at(5).toInt() == 1;
            if (!numeros.insert(numero).second)
                divergir(QStringLiteral("número de NFC-e %1 usado duas vezes").arg(numero));
            if (temCupom) {
                if (notaDoCupom.count(cupom))
                    divergir(QStringLiteral("cupom %1 com duas NFC-e").arg(cupom));
                notaDoCupom[cupom] = codigo;
                if (numeroDe.count(cupom))
                    comparar(QStringLiteral("NFC-e do cupom %1 NUMERO").arg(cupom), numero, numeroDe.at(cupom));
            }
            const QString onde = QStringLiteral("NFC-e %1 (número %2, cupom %3) ").arg(codigo, numero, cupom);
            if (cancelada && !cupomCancelado)
                divergir(onde + QStringLiteral("cancelada, mas sem cupom cancelado"));
            else if (!cancelada && cupomCancelado)
                ++validasDeCanceladas_;
            else if (!cancelada && !temCupom) {
                ++semCupom;
                if (chaveAberta.isEmpty() || txt(l.at(4)) != chaveAberta)
                    divergir(onde + QStringLiteral("válida, sem venda gravada e não é do cupom aberto: ninguém a vê"));
            }

            const auto m = notaDoCodigo_.find(codigo);
            if (m == notaDoCodigo_.end() || m->second >= notas_.size())
                continue;
            const Nota& n = notas_[m->second];
            const auto doCupom = cupomDaNota.find(m->second);
            switch (n.estado) {
            case Nota::Estado::DoCupomAberto:
                if (temCupom || cancelada || !aberto_ || aberto_->nota != m->second)
                    divergir(onde + QStringLiteral("devia ser a nota do cupom aberto, sem venda gravada"));
                break;
            case Nota::Estado::DaVenda:
            case Nota::Estado::Cancelada:
            case Nota::Estado::Valida: {
                const bool deCancelado = n.estado != Nota::Estado::DaVenda;
                const bool canceladaNoModelo = n.estado == Nota::Estado::Cancelada;
                if (doCupom == cupomDaNota.end() || doCupom->second != cupom)
                    divergir(onde + QStringLiteral("devia estar ligada ao cupom %1")
                                        .arg(doCupom == cupomDaNota.end() ? QStringLiteral("(ainda não gravado)") : doCupom->second));
                else if (cupomCancelado != deCancelado)
                    divergir(onde + (deCancelado ? QStringLiteral("devia ser de um cupom cancelado") : QStringLiteral("devia ser de uma venda válida")));
                if (cancelada != canceladaNoModelo)
                    divergir(onde + QStringLiteral("NFE_SITUACAO %1, modelo %2").arg(l.at(2).toInt())
                                        .arg(canceladaNoModelo ? QStringLiteral("8 (cancelada)") : QStringLiteral("válida")));
                break;
            }
            }
        }
        comparar(QStringLiteral("NFC-e sem venda gravada"), semCupom, aberto_ && aberto_->nota ? 1 : 0);
        for (const auto& l : linhas(QStringLiteral("select CODIGO, CANCELADO from CUPOM where FISCAL = 1")))
            if (!notaDoCupom.count(txt(l.at(0))))
                divergir(QStringLiteral("cupom fiscal %1%2 sem NFC-e").arg(txt(l.at(0)), l.at(1).toInt() == 1 ? QStringLiteral(" (cancelado)") : QString()));
        for (auto& [codigo, g] : gravados_) {
            if (!g.nota || g.notaConferida)
                continue;
            const auto nota = notaDoCupom.find(codigo);
            if (nota == notaDoCupom.end())
                continue;
            conferirNota(codigo, g, nota->second);
            g.notaConferida = true;
        }
    }

    struct ItemDocumento {
        QString produto, quantidade, valor;
    };
    struct Documento {
        std::vector<ItemDocumento> itens;
        QString vNF;
    };
    static Documento lerDocumento(const QString& xml)
    {
        Documento d;
        QXmlStreamReader r(xml);
        bool emItem = false, emTotal = false;
        ItemDocumento i;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                if (r.name() == u"det") {
                    emItem = true;
                    i = {};
                } else if (r.name() == u"ICMSTot") {
                    emTotal = true;
                } else if (emItem && r.name() == u"cProd") {
                    i.produto = r.readElementText();
                } else if (emItem && r.name() == u"qCom") {
                    i.quantidade = Decimal::parse(r.readElementText()).value_or(Decimal()).roundHalfEven(3).toString(3);
                } else if (emItem && r.name() == u"vProd") {
                    i.valor = r.readElementText();
                } else if (emTotal && r.name() == u"vNF") {
                    d.vNF = r.readElementText();
                }
            } else if (r.isEndElement()) {
                if (r.name() == u"det") {
                    emItem = false;
                    d.itens.push_back(i);
                } else if (r.name() == u"ICMSTot") {
                    emTotal = false;
                }
            }
        }
        return d;
    }

    // The document holds the live items it was issued with, in item order, and their amount due;
    // the sale recorded under it holds the same items and the same total.
    void conferirNota(const QString& cupom, const Gravado& g, const QString& codigoNota)
    {
        const auto xml = linhas(QStringLiteral("select XML from NFCE where CODIGO = ?"), {codigoNota});
        if (xml.empty())
            return;
        const Documento doc = lerDocumento(xml[0].at(0).toString());
        const Nota& n = notas_[*g.nota];
        const bool comValores = n.desconto == 0 && n.acrescimo == 0;
        auto texto = [](const QString& produto, const QString& quantidade, const QString& valor) {
            return produto + QStringLiteral(" ") + quantidade + (valor.isEmpty() ? QString() : QStringLiteral(" ") + valor);
        };
        QStringList itens, esperados;
        for (const ItemDocumento& i : doc.itens)
            itens << texto(i.produto, i.quantidade, comValores ? i.valor : QString());
        for (const Item& it : n.itens)
            esperados << texto(QString::number(it.produto), milesimos(it.quantidade).toString(3),
                               comValores ? dinheiro(it.total).toString(2) : QString());
        comparar(QStringLiteral("itens da NFC-e do cupom ") + cupom, itens.join(QStringLiteral(" | ")), esperados.join(QStringLiteral(" | ")));
        comparar(QStringLiteral("vNF da NFC-e do cupom ") + cupom, doc.vNF, dinheiro(n.total).toString(2));
        if (g.cancelado)
            return;

        const auto cab = linhas(QStringLiteral("select VALOR_TOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO from CUPOM where CODIGO = ?"), {cupom});
        if (cab.empty())
            return;
        const bool valores = comValores && dec(cab[0].at(1)) == Decimal() && dec(cab[0].at(2)) == Decimal();
        QStringList daVenda, daNota;
        for (const auto& l : linhas(QStringLiteral("select COD_PRODUTO, QTDE, VALOR_TOTAL from CUPOM_ITEM where COD_CUPOM = ? and CANCELADO = 0"), {cupom}))
            daVenda << texto(QString::number(l.at(0).toInt()), dec(l.at(1)).roundHalfEven(3).toString(3),
                             valores ? dec(l.at(2)).toString(2) : QString());
        for (const ItemDocumento& i : doc.itens)
            daNota << texto(i.produto, i.quantidade, valores ? i.valor : QString());
        daVenda.sort();
        daNota.sort();
        comparar(QStringLiteral("itens da venda %1 contra os da sua NFC-e %2").arg(cupom, n.numero),
                 daVenda.join(QStringLiteral(" | ")), daNota.join(QStringLiteral(" | ")));
        comparar(QStringLiteral("VALOR_TOTAL da venda %1 contra o vNF da sua NFC-e").arg(cupom), dec(cab[0].at(0)).toString(2), doc.vNF);
    }

    // The contingency supervision reports exactly the valid documents of cancelled coupons.
    void conferirSupervisao()
    {
        SupervisaoContingencia supervisao(amb.modulo->conexao(), amb.prompts, contingencia_);
        supervisao.passo();
        const QString detalhe = supervisao.status().detalhe;
        const auto m = QRegularExpression(QStringLiteral("(\\d+) NFC-e válidas? de venda cancelada")).match(detalhe);
        const int relatadas = m.hasMatch() ? m.captured(1).toInt() : 0;
        int modelo = 0;
        for (const Nota& n : notas_)
            modelo += n.estado == Nota::Estado::Valida ? 1 : 0;
        comparar(QStringLiteral("NFC-e válidas de cupons cancelados relatadas pela supervisão (\"") + detalhe + QStringLiteral("\")"),
                 relatadas, validasDeCanceladas_);
        comparar(QStringLiteral("NFC-e válidas de cupons cancelados"), validasDeCanceladas_, modelo);
        if (relatadas > 0 && supervisao.status().cor != CorStatus::Vermelho)
            divergir(QStringLiteral("supervisão relata NFC-e válida de venda cancelada sem o alerta vermelho"));
    }

    // The authority's ledger: exactly the documents issued, each authorised once, cancelled where
    // the model says the authority cancelled it.
    static QJsonObject livroDaAutoridade()
    {
        QFile f(sefaz_->pasta.path() + QStringLiteral("/estado.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("notas")).toObject();
    }

    void conferirAutoridade()
    {
        const QJsonObject livro = livroDaAutoridade();
        comparar(QStringLiteral("NFC-e no livro da autoridade"), qint64(livro.size()), qint64(notasNaAutoridadeAntes_ + notas_.size()));
        std::map<QString, QString> situacao;
        for (auto it = livro.begin(); it != livro.end(); ++it) {
            const QJsonObject n = it.value().toObject();
            situacao[n.value(QStringLiteral("chave")).toString()] = n.value(QStringLiteral("situacao")).toString();
        }
        for (const Nota& n : notas_) {
            if (n.chave.isEmpty())
                continue;
            const auto s = situacao.find(n.chave);
            comparar(QStringLiteral("NFC-e %1 na autoridade").arg(n.numero), s == situacao.end() ? QStringLiteral("(ausente)") : s->second,
                     n.estado == Nota::Estado::Cancelada ? QStringLiteral("cancelada") : QStringLiteral("autorizada"));
        }
    }

    QString relatorio(int indice) const
    {
        QString t = QStringLiteral("semente %1, operação %2\n").arg(GetParam()).arg(historico_.value(indice));
        for (const QString& d : divergencias_.mid(0, 12))
            t += QStringLiteral("  ! ") + d + QLatin1Char('\n');
        t += QStringLiteral("operações até aqui:\n");
        for (const QString& h : historico_)
            t += QStringLiteral("  ") + h + QLatin1Char('\n');
        QStringList vistos;
        for (const auto& m : amb.prompts.shown())
            vistos << m.text;
        t += QStringLiteral("mensagens da operação: ") + vistos.join(QStringLiteral(" / ")).replace(QLatin1Char('\r'), QLatin1Char(' '))
           + QStringLiteral("\nlinha de mensagem: ") + linhaMensagem_.join(QStringLiteral(" / "))
           + QStringLiteral("\nrepetir: --gtest_filter='*ModeloVenda*/semente_%1'\n").arg(GetParam());
        return t;
    }

    testing::AmbienteVenda amb;
    static inline std::unique_ptr<Sefaz> sefaz_;
    std::mt19937_64 rng_;
    QStringList formas_;
    fechamento::AcrescimoFixo fixo_;

    // The checkout under test.
    std::unique_ptr<SessaoVenda> sessao_;
    std::unique_ptr<lookups::CatalogoProdutos> catalogo_;
    std::unique_ptr<EntradaProduto> entrada_;
    std::unique_ptr<CancelamentoVenda> cancelamento_;
    std::unique_ptr<fechamento::PainelFechamento> painel_;
    std::unique_ptr<EmissorNFCe> emissor_;
    EstadoContingencia contingencia_;
    std::unique_ptr<FinalizacaoVenda> finalizacao_;
    ModoFinalizacao modo_ = ModoFinalizacao::NovaVenda;
    QString pararEm_;
    QStringList passos_;
    QStringList linhaMensagem_;

    std::unique_ptr<CancelamentoNFCe> cancelamentoNFCe_;

    // The model.
    std::optional<Aberto> aberto_;
    std::map<QString, Gravado> gravados_;
    std::optional<Gravado> aGravar_;
    std::vector<Nota> notas_;
    std::map<QString, std::size_t> notaDoCodigo_;   // NFCE.CODIGO -> the model's NFC-e
    qint64 proximoFiscal_ = 0, proximoNaoFiscal_ = 0;
    qsizetype notasNaAutoridadeAntes_ = 0;
    int validasDeCanceladas_ = 0;

    // What the current operation must show the operator, may show, must not show.
    int justificativasEsperadas_ = 0;
    QStringList exigidas_, errosPermitidos_, proibidas_;
    bool falhaProgramada_ = false;

    QStringList historico_;
    QStringList divergencias_;
};

TEST_P(ModeloVenda, OperacoesAleatoriasConcordamComOModelo)
{
    for (int i = 0; i < Operacoes; ++i) {
        const Op op = sortear();
        historico_ << QStringLiteral("%1: %2").arg(i).arg(op.descricao());
        amb.prompts.clear();
        linhaMensagem_.clear();
        justificativasEsperadas_ = 0;
        exigidas_.clear();
        errosPermitidos_.clear();
        proibidas_.clear();
        executar(op);
        conferir(op);
        if (!divergencias_.isEmpty())
            FAIL() << relatorio(i).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sementes, ModeloVenda, ::testing::Range(0, Sementes),
                         [](const ::testing::TestParamInfo<int>& i) { return "semente_" + std::to_string(i.param); });

} // namespace
} // namespace valdoria::counter
