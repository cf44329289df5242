/*
 * Closes an open sale in a fixed order driven by confirmar. It first checks the screen against the
 * stored item rows, then runs the injected dialogs: seller, then consumer or instalments, then how
 * to finish. It then sends the total, the payments and the close to the fiscal layer, retrying
 * while the operator agrees. Next it numbers the sale, either with an NFC-e already stored, a
 * newly issued one, or a free non-fiscal number. It records everything in one transaction, then
 * prints the receipt and the instalment proofs and clears the state. The steps share members:
 * numeroAberto_, vendedor_, consumidor_, crediario_, nfce_, numeroCupom_, codigoCupom_, danfe_ and
 * ultimoRecibo_. So numerar must run before gravar, and imprimir must run before imprimirCarne.
 */
#include "counter/finalizacao/finalizacao.h"
#include "data/consulta.h"

#include "payments/cobrancapix.h"
#include "payments/diariopagamentos.h"
#include "payments/programatef.h"

#include "counter/numeracaocupom.h"

#include "data/contexto.h"
#include "data/database.h"
#include "data/modulo.h"
#include "data/procedimentos.h"
#include "fiscal/codigos.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/qrcode.h"
#include "fiscal/nfce/textoibpt.h"
#include "fiscal/numeracao.h"
#include "fiscal/texto.h"
#include "lookups/catalogo.h"
#include "payments/diariopagamentos.h"
#include "payments/programatef.h"
#include "platform/memoria.h"
#include "platform/prompts.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::counter {

namespace {

// The answer each fiscal step returns on success; repetirEnquanto compares against it exactly, so
// any other text counts as an error message.
const QString Ok = QStringLiteral("OK");
// Separator line of 67 dashes, drawn in the grid before the totals, before the customer block and
// before the closing greeting.
const QString Tracos67 = QString(67, QLatin1Char('-'));

// Space-filled alignment through fiscal::alinharTexto, used to build the fixed-width grid lines
// (labels to the left, amounts to the right in 10 columns).
QString direita(const QString& t, int n) { return fiscal::alinharTexto(t, n, QStringLiteral(" "), fiscal::Alinhamento::Direita); }
QString esquerda(const QString& t, int n) { return fiscal::alinharTexto(t, n, QStringLiteral(" "), fiscal::Alinhamento::Esquerda); }

using data::executar;

// Returns the first <marca>…</marca> value, trimmed, with an optional CDATA wrapper removed; an
// empty string when the tag is absent. The lazy group stops at the first closing tag, and
// DotMatchesEverything lets the value span lines. For example, "<tpAmb>2</tpAmb>" gives "2". A tag
// written with attributes does not match, because the pattern needs '>' right after the name.
QString marcaXml(const QString& xml, const QString& marca)
{
    const QRegularExpression re(QStringLiteral("<%1>(?:<!\\[CDATA\\[)?(.*?)(?:\\]\\]>)?</%1>").arg(marca),
                                QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(xml);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Case-insensitive membership test; an empty list gives false. Payment form names are matched
// through it against the configured form lists.
bool nomeNaLista(const QString& nome, const QStringList& lista)
{
    for (const QString& n : lista)
        if (n.compare(nome, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Comparison key for one product line: the trimmed code, a bar, then the quantity written with
// four decimals. lerNFCe builds these keys from the XML's cProd and qCom, and vendaComoEmitida
// builds them from the temporary rows, so the two sorted lists can be compared directly.
QString chaveProduto(const QString& codigo, Decimal quantidade)
{
    return codigo.trimmed() + QLatin1Char('|') + quantidade.toString(4);
}

// The NFCE row as the receipt and the sale's records need it.
std::optional<NFCeRecibo> lerNFCe(data::Database& db, const QString& onde, const QVariant& valor)
{
    // Only the first row is read, and "order by CODIGO desc" makes it the newest match. The filter
    // text is appended as given, while its single value is bound. A failed query or no row gives
    // nullopt.
    QSqlQuery q(db.handle());
    if (!executar(q, QStringLiteral("select CODIGO, NUMERO, SERIE_NF, DATA, CHAVE, PROTOCOLO_NFCE, "
                                    "PROTOCOLO_DATAHORA_NFCE, FORMA_EMISSAO, XML from NFCE where ")
                         + onde + QStringLiteral(" order by CODIGO desc"),
                  {valor})
        || !q.next())
        return std::nullopt;
    NFCeRecibo r;
    r.codigo = q.value(0).toString().trimmed();
    r.numero = q.value(1).toString().trimmed();
    r.serie = q.value(2).toString().trimmed();
    r.emissao = q.value(3).toDateTime();
    r.chave = q.value(4).toString().trimmed();
    r.protocolo = q.value(5).toString().trimmed();
    r.protocoloDataHora = q.value(6).toString().trimmed();
    const QString xml = q.value(8).toString();
    // FORMA_EMISSAO holds "N" (or "C" once cancelled) whatever the issue: the document itself
    // says whether it was issued offline.
    r.contingencia = marcaXml(xml, QStringLiteral("tpEmis")) == QLatin1String("9");
    r.qrCode = marcaXml(xml, QStringLiteral("qrCode"));
    r.urlConsulta = marcaXml(xml, QStringLiteral("urlChave"));
    // tpAmb 2 is the NF-e/NFC-e code for the homologation (test) environment.
    r.homologacao = marcaXml(xml, QStringLiteral("tpAmb")) == QLatin1String("2");
    // An empty CHAVE column falls back to the chNFe tag of the stored XML.
    if (r.chave.isEmpty())
        r.chave = marcaXml(xml, QStringLiteral("chNFe"));
    // With no XML, the total, the item count, the product keys and the values keep the defaults of
    // NFCeRecibo.
    if (!xml.isEmpty()) {
        r.valorTotal = Decimal::parse(marcaXml(xml, QStringLiteral("vNF"))).value_or(Decimal());
        // Counts "<det " including the space, so only det opening tags that carry attributes are
        // counted, and tags such as detPag do not match.
        r.itens = int(xml.count(QStringLiteral("<det ")));
        // Collects every occurrence of a tag, in document order. Unlike marcaXml, this does not
        // strip CDATA and does not let '.' cross line breaks.
        auto todos = [&xml](const char* marca) {
            QStringList valores;
            auto it = QRegularExpression(QStringLiteral("<%1>(.*?)</%1>").arg(QLatin1String(marca))).globalMatch(xml);
            while (it.hasNext())
                valores << it.next().captured(1).trimmed();
            return valores;
        };
        const QStringList codigos = todos("cProd");
        const QStringList quantidades = todos("qCom");
        // Codes and quantities are paired by position and the loop stops at the shorter list. A
        // quantity that does not parse becomes a zero Decimal.
        for (qsizetype i = 0; i < codigos.size() && i < quantidades.size(); ++i)
            r.produtos << chaveProduto(codigos[i], Decimal::parse(quantidades[i]).value_or(Decimal()));
        // Sorting makes the comparison in vendaComoEmitida independent of item order.
        r.produtos.sort();
        r.valores = fiscal::nfce::lerValoresNFCe(xml.toUtf8());
    }
    return r;
}

// The pump reading of an item's fuelling row; what the row lacks takes the defaults.
// The fuellings sold by the coupon's valid items leave the pending ones, in the recording's own
// transaction: a crash before the commit leaves them pending with the coupon still open, and a
// cancelled item's fuelling stays pending. Only a pending row is touched, one per code.
bool marcarAbastecimentosVendidos(data::Database& db, const QString& cupomAberto, QString* erro)
{
    QSqlQuery q(db.handle());
    // distinct gives each fuelling code once even if several items share it. Only items that are
    // not cancelled and that carry a positive fuelling code are taken.
    if (!executar(q, QStringLiteral("select distinct COD_POSTO_ABASTECIMENTO from CUPOM_ITEM_TEMP "
                                    "where COD_CUPOM = ? and CANCELADO = 0 and COD_POSTO_ABASTECIMENTO > 0"),
                  {cupomAberto}, erro))
        return false;
    // The codes are gathered first, so the updates run after the select has been read through.
    QVariantList codigos;
    while (q.next())
        codigos << q.value(0);
    for (const QVariant& codigo : codigos) {
        QSqlQuery u(db.handle());
        // The "situacao = 0" guard makes a repeated recording harmless, because a row already at 1
        // is left alone. The first failure returns false with erro set, and the caller's
        // transaction undoes the earlier updates.
        if (!executar(u, QStringLiteral("update posto_abastecimento set situacao = 1 where codigo = ? and situacao = 0"),
                      {codigo}, erro))
            return false;
    }
    return true;
}

fiscal::nfce::Encerrante encerranteDe(const QVariant& bico, const QVariant& tanque, const QVariant& inicial,
                                      const QVariant& final_)
{
    // Keeps only the digits and converts them to an integer, so "B-03" becomes 3. When nothing
    // converts, for example with an empty value, the Encerrante field's own default is kept.
    auto numero = [](const QVariant& v, int padrao) {
        bool ok = false;
        const int n = fiscal::somenteDigitos(v.toString()).toInt(&ok);
        return ok ? n : padrao;
    };
    fiscal::nfce::Encerrante e;
    e.bico = numero(bico, e.bico);
    e.tanque = numero(tanque, e.tanque);
    // Null readings leave the struct's initial and final values at their defaults.
    if (!inicial.isNull())
        e.inicial = lookups::decimalDe(inicial);
    if (!final_.isNull())
        e.final_ = lookups::decimalDe(final_);
    return e;
}

} // namespace

// Takes ownership of the services and of the dialog callbacks; any callback may be empty, and the
// steps skip it then.
FinalizacaoVenda::FinalizacaoVenda(ServicosFinalizacao servicos, DialogosFinalizacao dialogos)
    : s_(std::move(servicos)), d_(std::move(dialogos))
{
}

// The company CNPJ, the current series, the ECF document and the ECF series. Every coupon, item,
// payment and instalment code is derived from these, so they must not change between numerar and
// gravar.
fiscal::OrigemCodigo FinalizacaoVenda::origem() const
{
    auto& sv = s_.sessao.servicos();
    return {sv.ctx.Empresa.CNPJ, sv.numeracao.lerSerie(), sv.ctx.DocumentoECF, sv.ctx.SerieECF};
}

// The session's key for the open coupon: it is the NFCE rows' CD_VENDA and the request's
// codigoVenda.
QString FinalizacaoVenda::chaveVenda() const
{
    return s_.sessao.chaveCupomAberto();
}

bool FinalizacaoVenda::conferirItens()
{
    // What the NFC-e and the recording read (the open coupon's rows) must be what the operator
    // sees and is paid for (the grid and the coupon total); otherwise nothing is issued.
    auto& sv = s_.sessao.servicos();
    const EstadoVenda& e = s_.sessao.estado();
    // Counts only real item lines, leaving out detail lines, other styles and any line whose
    // situacao is not 0, and adds up their totals.
    int itensTela = 0;
    Decimal totalTela;
    for (const LinhaCupom& l : s_.sessao.grid().linhas()) {
        if (l.detalhe || l.estilo != EstiloLinha::Item || l.situacao != 0)
            continue;
        ++itensTela;
        totalTela += l.total;
    }
    QSqlQuery q(sv.modulo.conexao().handle());
    // Starts at -1 so that a failed query never equals the screen count, not even for an empty
    // grid.
    int itensBanco = -1;
    Decimal totalBanco;
    int alheios = 0;
    int semCadastro = 0;
    // One row holds four values: the item count, the item sum, the items whose product has no
    // ESTOQUE row (count(*) minus the count of joined codes), and the temporary rows of any other
    // coupon or with no coupon. For example, 3 items with one product deleted give 3 - 2 = 1
    // without a catalogue entry.
    if (executar(q, QStringLiteral("select count(*), sum(i.VALOR_TOTAL), count(*) - count(p.CODIGO), "
                                   "(select count(*) from CUPOM_ITEM_TEMP o where o.COD_CUPOM <> ? or o.COD_CUPOM is null) "
                                   "from CUPOM_ITEM_TEMP i left join ESTOQUE p on p.CODIGO = i.COD_PRODUTO "
                                   "where i.CANCELADO = 0 and i.COD_CUPOM = ?"),
                 {numeroAberto_, numeroAberto_})
        && q.next()) {
        itensBanco = q.value(0).toInt();
        totalBanco = lookups::decimalDe(q.value(1));
        semCadastro = q.value(2).toInt();
        alheios = q.value(3).toInt();
    }
    if (semCadastro > 0) {
        // The document takes each item's tax data from the catalogue: an item without it would
        // be left out of the NFC-e while the customer pays for it.
        sv.prompts.message(QStringLiteral("Há %1 item(ns) do cupom cujo produto não está mais no cadastro.\r\n\r\n"
                                          "A venda não será finalizada. Cancele o item (F5) e registre-o novamente.")
                               .arg(semCadastro),
                           QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    // The stored rows must match the screen and the coupon total, and the table must hold no other
    // coupon's rows. gravar later deletes every row of CUPOM_ITEM_TEMP, so rows of another coupon
    // would be lost with this sale.
    if (itensBanco == itensTela && totalBanco == totalTela && totalTela == e.TotalCupom && alheios == 0)
        return true;
    // qMax shows a failed query's -1 as 0 items.
    sv.prompts.message(QStringLiteral("Os itens gravados do cupom não conferem com os da tela.\r\n")
                           + QStringLiteral("Tela: %1 itens, R$ %2. Banco de dados: %3 itens, R$ %4.\r\n\r\n")
                                 .arg(itensTela)
                                 .arg(fiscal::formatarValor(totalTela))
                                 .arg(qMax(itensBanco, 0))
                                 .arg(fiscal::formatarValor(totalBanco))
                           + QStringLiteral("A venda não será finalizada. Cancele o cupom (F4) e registre os itens novamente."),
                       QStringLiteral("Erro"), PromptIcon::Error);
    s_.sessao.display().Imprime_display(QStringLiteral("ITENS DO CUPOM NÃO CONFEREM!"), Cor::Vermelho, IconeErro);
    return false;
}

// Stores the step reached (TOTALIZADO, PAGO1 to PAGO3, FINALIZADO) on the temporary coupon, then
// announces it through avisar.
void FinalizacaoVenda::marcar(const QString& marca)
{
    // A lost mark only repeats a step that the fiscal layer answers again without harm.
    s_.sessao.servicos().modulo.procedimentos().spCupom_Temp_Edit(marca);
    avisar(marca);
}

void FinalizacaoVenda::linhaGrid(const QString& texto)
{
    // Marked as detail so that conferirItens and dadosRecibo, which skip detail lines, never count
    // it as an item.
    LinhaCupom l;
    l.texto = texto;
    l.detalhe = true;
    l.estilo = EstiloLinha::Desconto;
    s_.sessao.grid().adicionar(l);
}

// Runs passo until it answers "OK". Each other answer is shown after prefixo with a retry
// question. Yes repeats the step with no limit, while No shows the answer on the display and
// returns false. For example, an answer "PAPEL" followed by No gives false with "PAPEL" in red.
bool FinalizacaoVenda::repetirEnquanto(const std::function<QString()>& passo, const QString& prefixo)
{
    auto& sv = s_.sessao.servicos();
    for (;;) {
        const QString resposta = passo();
        if (resposta == Ok)
            return true;
        if (!sv.prompts.question(prefixo + QStringLiteral("Mensagem: ") + resposta + QStringLiteral("\r")
                                     + QStringLiteral("Deseja tentar outra vez?"),
                                 QStringLiteral("Erro"), PromptIcon::Error)) {
            s_.sessao.display().Imprime_display(resposta, Cor::Vermelho, IconeErro);
            return false;
        }
    }
}

bool FinalizacaoVenda::dialogos(const FechamentoVenda& f)
{
    // The seller is cleared on each attempt; without a seller callback the sale goes on with no
    // seller.
    vendedor_ = {};
    if (d_.informarVendedor && !d_.informarVendedor(vendedor_))
        return false;
    // The consumer data and the instalments from an earlier, interrupted attempt must not carry
    // into this one.
    consumidor_.limparDadosConsumidor();
    crediario_.reset();
    // The instalment amount is checked against the amount to pay before any instalment dialog
    // opens; a non-empty message stops the sale.
    if (f.valores.ValorCrediario > Decimal()) {
        if (const QString erro = crediario::conferirValorCrediario(f.valores.ValorCrediario, f.totalPagar);
            !erro.isEmpty()) {
            s_.sessao.servicos().prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
    }
    if (f.valores.ValorCrediario > Decimal() && d_.informarCrediario) {
        const EstadoVenda& e = s_.sessao.estado();
        // The client of the source document, such as a pre-sale, takes precedence over the
        // consumer identified during the sale.
        const QString cliente = !e.CodigoClienteOrigem.isEmpty() ? e.CodigoClienteOrigem : e.Consumidor.codigo;
        crediario_ = d_.informarCrediario(f.valores.ValorCrediario, cliente);
        if (!crediario_)
            return false;
        // The instalment client becomes the sale's consumer, so the receipt, the consumer row and
        // the NFC-e all show the buyer of the instalments.
        consumidor_.codigo = crediario_->cliente.codigo;
        consumidor_.nome = crediario_->cliente.nome;
        consumidor_.endereco = crediario_->cliente.endereco;
        consumidor_.cpf = crediario_->cliente.cpf;
        preencherConsumidorDoCrediario();
    } else if (d_.informarConsumidor && !d_.informarConsumidor(consumidor_, f.troco)) {
        return false;
    }
    // The default without a dialog is an NFC-e when a certificate is configured, and the receipt
    // otherwise. A dialog answer of nothing aborts, and confirmar reports the sale as interrupted.
    ModoFinalizacao modo = s_.certificadoConfigurado ? ModoFinalizacao::EnviarNFCe : ModoFinalizacao::ImprimirRecibo;
    if (d_.escolherFinalizacao) {
        const auto escolha = d_.escolherFinalizacao(s_.certificadoConfigurado);
        if (!escolha)
            return false;
        modo = *escolha;
    }
    EstadoVenda& e = s_.sessao.estado();
    // The sale is fiscal only when the NFC-e was chosen and an issuing service is set. The "new
    // sale" choice is neither fiscal nor a receipt, so nothing is printed as a document.
    e.ModoFiscal = modo == ModoFinalizacao::EnviarNFCe && s_.emitirNFCe;
    imprimirRecibo_ = modo == ModoFinalizacao::ImprimirRecibo;
    return true;
}

void FinalizacaoVenda::manterDocumentoEmitido()
{
    EstadoVenda& e = s_.sessao.estado();
    // An NFC-e already issued for this coupon (before a crash or a failed recording) is the
    // sale's document whatever is chosen now: recording it as a non-fiscal sale would leave an
    // authorised document with no sale.
    if (!e.ModoFiscal && nfceDaVenda()) {
        e.ModoFiscal = true;
        imprimirRecibo_ = false;
    }
    // The final mode, including the one forced by a stored document, is what the fiscal layer uses
    // for this sale.
    s_.sessao.servicos().estadoEcf.emitirDocumentoFiscal = e.ModoFiscal;
}

bool FinalizacaoVenda::totalizar(const FechamentoVenda& f)
{
    EstadoVenda& e = s_.sessao.estado();
    // A sale already totalised, for example on an attempt after a later failure, skips the drawer,
    // the discount and the grid lines.
    if (e.Totalizado)
        return true;
    auto& ecf = s_.sessao.servicos().ecf;
    ecf.EcfAbrirGaveta(fiscal::EcfModelo);
    // The index is f.tipo's integer value: 0 and 1 send "D", 2 and 3 send "A"; even values are
    // percentages and odd ones amounts.
    static const char* tipos[] = {"D", "D", "A", "A"};
    static const char* modos[] = {"%", "$", "%", "$"};
    const int k = int(f.tipo);
    if (!repetirEnquanto([&] {
            return ecf.EcfDescontoAcrescimoSubtotal(fiscal::EcfModelo, QLatin1String(tipos[k]),
                                                    QLatin1String(modos[k]), f.valorDescAcre);
        }, QStringLiteral("Erro no ECF!\r")))
        return false;
    s_.sessao.display().Imprime_display(QStringLiteral("Iniciando o fechamento do Cupom..."), Cor::Azul, IconeInformacao);
    // The separator, the total lines, then the bold total in a 10-column field.
    linhaGrid(Tracos67);
    for (const QString& l : f.linhasTotais)
        linhaGrid(l);
    linhaGrid(QStringLiteral("<b></i>T O T A L   D O   C U P O M   R$                        ")
              + direita(fiscal::formatarValor(f.totalPagar), 10) + QStringLiteral("</b>"));
    // The flag is set before the mark, so a lost mark is harmless: this method returns early on
    // the flag.
    e.Totalizado = true;
    marcar(QStringLiteral("TOTALIZADO"));
    return true;
}

bool FinalizacaoVenda::pagar(const FechamentoVenda& f)
{
    EstadoVenda& e = s_.sessao.estado();
    // Each of the three payment lines has its own paid flag, so a resumed attempt sends only the
    // lines not yet accepted.
    bool* marcas[] = {&e.Pago1, &e.Pago2, &e.Pago3};
    auto& ecf = s_.sessao.servicos().ecf;
    for (int k = 0; k < 3; ++k) {
        const auto& linha = f.linhas[std::size_t(k)];
        if (*marcas[k] || linha.forma.isEmpty() || (k > 0 && linha.valor <= Decimal()))
            continue;
        if (!repetirEnquanto([&] {
                // The fiscal layer receives the one-based form index.
                return ecf.EcfEfetuarPagamento(fiscal::EcfModelo, linha.forma, linha.indice + 1, linha.valor);
            }, QStringLiteral("Erro ao lançar o ") + linha.forma + QStringLiteral("!\r")))
            return false;
        linhaGrid(QStringLiteral("</b></i>") + esquerda(linha.forma.toUpper(), 56)
                  + direita(fiscal::formatarValor(linha.valor), 10) + QStringLiteral("</b></i>"));
        *marcas[k] = true;
        marcar(QStringLiteral("PAGO%1").arg(k + 1));
    }
    // A red change line appears only when the change is positive.
    if (f.troco > Decimal())
        linhaGrid(QStringLiteral("</b></i><FONT color=\"#FF0000\">T R O C O   R$                                          ")
                  + direita(fiscal::formatarValor(f.troco), 10) + QStringLiteral("</b></i></FONT>"));
    return true;
}

bool FinalizacaoVenda::fecharCupom()
{
    auto& ecf = s_.sessao.servicos().ecf;
    // Closes the coupon with no message. A refusal leaves Finalizado false so that the next
    // attempt closes it again.
    if (!repetirEnquanto([&] { return ecf.EcfFecharCupom(fiscal::EcfModelo, QString()); }, QStringLiteral("Erro no ECF!\r")))
        return false;
    s_.sessao.estado().Finalizado = true;
    marcar(QStringLiteral("FINALIZADO"));
    // The customer block appears only when a name is known. The seller line needs a positive code,
    // padded to three digits, so 7 becomes "007 - " followed by the name.
    if (!consumidor_.nome.isEmpty()) {
        linhaGrid(Tracos67);
        if (vendedor_.VendedorCodigo > 0)
            linhaGrid(QStringLiteral("Vended. ")
                      + esquerda(fiscal::zerosEsquerda(QString::number(vendedor_.VendedorCodigo), 3) + QStringLiteral(" - ")
                                     + vendedor_.VendedorNome, 58));
        linhaGrid(QStringLiteral("Cliente ") + esquerda(consumidor_.nome, 58));
        linhaGrid(QStringLiteral("Endere: ") + esquerda(consumidor_.endereco, 58));
        linhaGrid(QStringLiteral("Cid/UF: ") + esquerda(consumidor_.cidade + QLatin1Char('/') + consumidor_.uf + QLatin1Char(' ') + consumidor_.cep, 58));
        linhaGrid(QStringLiteral("CPF...: ") + esquerda(consumidor_.cpf, 58));
    }
    linhaGrid(Tracos67);
    linhaGrid(QStringLiteral("                   Obrigado!!! Volte Sempre!!!               "));
    return true;
}

// The newest stored document of this open coupon wins, because lerNFCe reads in descending CODIGO
// order.
std::optional<NFCeRecibo> FinalizacaoVenda::nfceDaVenda()
{
    // The key repeats when two coupons open in the same second with the same number; a document
    // whose sale is already recorded (CUPOM row under its CODIGO_CUPOM) belongs to that one.
    return lerNFCe(s_.sessao.servicos().modulo.conexao(),
                   QStringLiteral("CD_VENDA = ? and not exists (select 1 from CUPOM c where c.CODIGO = NFCE.CODIGO_CUPOM)"),
                   chaveVenda());
}

fiscal::nfce::PedidoNFCe FinalizacaoVenda::pedido(const FechamentoVenda& f, const QString& codigoCupom)
{
    using namespace fiscal::nfce;
    auto& sv = s_.sessao.servicos();
    PedidoNFCe p;
    p.codigoCupom = codigoCupom;
    p.codigoVenda = chaveVenda();
    // An empty or non-numeric client code becomes 0.
    p.codigoCliente = consumidor_.codigo.toInt();
    Venda& v = p.venda;
    v.empresa = sv.ctx.Empresa;
    v.config = s_.parametrosNFCe;
    // Activity 4 sets the fuel-station option of the NFC-e configuration.
    v.config.postoCombustivel = sv.ctx.ConfigPDV.RAMO_ATIVIDADE == 4;
    v.desconto = f.desconto;
    v.acrescimo = f.acrescimo;
    QSqlQuery q(sv.modulo.conexao().handle());
    // The inner join with ESTOQUE drops items with no catalogue row; conferirItens refuses such a
    // sale before this point. The ITEM, CODIGO order keeps the document's items in sale order.
    executar(q, QStringLiteral("select i.COD_PRODUTO, i.UNIDADE, i.QTDE, i.VALOR_TOTAL, i.CST, i.ALIQUOTA, "
                               "e.NOME, e.NCM, e.COD_BARRA, e.PIS_CST, e.COFINS_CST, e.PRODUCAO_PROPRIA, e.IMPOSTOCA_VBCSTRET, "
                               "e.IMPOSTOCA_PST, e.IMPOSTOCA_VICMSSTRET, e.POSTO_PRODUTO_ANP, a.CODIGO, a.BICO, a.TANQUE, a.EI, a.EF "
                               "from CUPOM_ITEM_TEMP i join ESTOQUE e on e.CODIGO = i.COD_PRODUTO "
                               "left join POSTO_ABASTECIMENTO a on a.CODIGO = i.COD_POSTO_ABASTECIMENTO "
                               "where i.CANCELADO = 0 and i.COD_CUPOM = ? order by i.ITEM, i.CODIGO"),
             {numeroAberto_});
    while (q.next()) {
        ItemVenda i;
        i.codigo = q.value(0).toString();
        i.unidade = q.value(1).toString().trimmed();
        i.quantidade = lookups::decimalDe(q.value(2));
        i.valorTotal = lookups::decimalDe(q.value(3));
        i.cst = q.value(4).toString().trimmed();
        i.aliquota = lookups::decimalDe(q.value(5));
        i.nome = q.value(6).toString().trimmed();
        i.ncm = q.value(7).toString().trimmed();
        i.codigoBarras = q.value(8).toString().trimmed();
        i.pisCst = q.value(9).toString().trimmed();
        i.cofinsCst = q.value(10).toString().trimmed();
        i.producaoPropria = q.value(11).toString().trimmed() == QLatin1String("S");
        i.vbcStRetUnitario = lookups::decimalDe(q.value(12));
        i.pSt = lookups::decimalDe(q.value(13));
        i.vIcmsStRetUnitario = lookups::decimalDe(q.value(14));
        i.codigoAnp = q.value(15).toString().trimmed();
        // A pump reading is attached only when the item's fuelling row exists in
        // POSTO_ABASTECIMENTO.
        if (!q.value(16).isNull())
            i.encerrante = encerranteDe(q.value(17), q.value(18), q.value(19), q.value(20));
        v.itens.push_back(i);
    }
    Pagamentos& pg = v.pagamentos;
    pg.cartao = f.valores.ValorCartao;
    pg.cheque = f.valores.ValorCheque;
    pg.crediario = f.valores.ValorCrediario;
    pg.convenio = f.valores.ValorConvenio;
    pg.pix = f.valores.ValorPix;
    pg.troco = f.troco;
    pg.nomesFormas = {f.valores.FormaPagamento1, f.valores.FormaPagamento2, f.valores.FormaPagamento3};
    // Each card row goes as the kind of its form's list: credit, debit or meal voucher.
    const data::FormasPagamento& formas = sv.ctx.Formas;
    // A card row is a line with a form and a positive value whose form is in the credit, debit or
    // meal-voucher list, checked in that order. A form in none of the three lists adds no card
    // row.
    for (const auto& l : f.linhas) {
        if (l.forma.isEmpty() || l.valor <= Decimal())
            continue;
        if (nomeNaLista(l.forma, formas.FormasCartaoCredito))
            pg.linhasCartao.push_back({TipoCartao::Credito, l.valor});
        else if (nomeNaLista(l.forma, formas.FormasCartaoDebito))
            pg.linhasCartao.push_back({TipoCartao::Debito, l.valor});
        else if (nomeNaLista(l.forma, formas.FormasValeAlimentacao))
            pg.linhasCartao.push_back({TipoCartao::Vale, l.valor});
    }
    // Online only when the callback exists and answers true.
    pg.online = s_.onlineNFCe && s_.onlineNFCe();
    pg.transacoesCartao = transacoesCartao();
    pg.transacoesPix = transacoesPix();
    pg.cnpjPixPadrao = payments::CnpjOperadoraFintech;
    pg.cnpjCredenciadoraPadrao = sv.ctx.ConfigPDV.CNPJ_CREDENCIADORA_TEF;
    pg.cartaoIntegrado = sv.ctx.ConfigPDV.TEF_PAYGO || sv.ctx.ConfigPDV.POS_PAGBANK;
    pg.pixIntegrado = sv.ctx.ConfigNumarixConta.configurada || sv.ctx.ConfigPDV.POS_PAGBANK;
    // The CPF from the consumer dialog takes precedence over the one identified during the sale.
    // Only 11 or 14 digits (a CPF or a CNPJ) add a consumer to the document; any other length
    // leaves it without one.
    const QString cpf = fiscal::somenteDigitos(consumidor_.cpf.isEmpty() ? s_.sessao.estado().Consumidor.cpf : consumidor_.cpf);
    if (cpf.size() == 11 || cpf.size() == 14) {
        Consumidor c;
        c.documento = cpf;
        c.nome = consumidor_.nome.isEmpty() ? s_.sessao.estado().Consumidor.nome : consumidor_.nome;
        c.logradouro = consumidor_.endereco;
        c.numero = consumidor_.numero;
        c.cidade = consumidor_.cidade;
        c.uf = consumidor_.uf;
        c.codigoMunicipio = consumidor_.cod_municipio_ibge;
        v.consumidor = c;
    }
    return p;
}

bool FinalizacaoVenda::vendaComoEmitida(const FechamentoVenda& f)
{
    // The stored document is the sale: a coupon changed after its issue (an item cancelled or
    // added, another discount) cannot be recorded under it.
    if (nfce_->itens < 0)
        return true;
    QStringList produtos;
    QSqlQuery q(s_.sessao.servicos().modulo.conexao().handle());
    // Builds the same keys as lerNFCe from the open coupon's items that are not cancelled, so a
    // cancelled or added item, or a changed quantity, makes the lists differ.
    if (executar(q, QStringLiteral("select COD_PRODUTO, QTDE from CUPOM_ITEM_TEMP where CANCELADO = 0 and COD_CUPOM = ?"),
                 {numeroAberto_}))
        while (q.next())
            produtos << chaveProduto(q.value(0).toString(), lookups::decimalDe(q.value(1)));
    produtos.sort();
    const int itens = int(produtos.size());
    // Both the product lines and the amount to pay must match. Any difference refuses the sale and
    // drops the document from this attempt.
    if (produtos == nfce_->produtos && f.totalPagar == nfce_->valorTotal)
        return true;
    s_.sessao.servicos().prompts.message(
        QStringLiteral("Esta venda já tem a NFC-e %1 emitida (%2 itens, R$ %3), mas foi alterada depois "
                       "(%4 itens, R$ %5).\r\n\r\nFinalize a venda como foi emitida ou cancele o cupom (F4): "
                       "a NFC-e será cancelada na SEFAZ.")
            .arg(nfce_->numero)
            .arg(nfce_->itens)
            .arg(fiscal::formatarValor(nfce_->valorTotal))
            .arg(itens)
            .arg(fiscal::formatarValor(f.totalPagar)),
        QStringLiteral("Erro"), PromptIcon::Error);
    nfce_.reset();
    return false;
}

bool FinalizacaoVenda::numerar(const FechamentoVenda& f)
{
    EstadoVenda& e = s_.sessao.estado();
    auto& sv = s_.sessao.servicos();
    // Each attempt starts with no document; the fiscal branch looks it up again.
    nfce_.reset();
    if (e.ModoFiscal) {
        // A document already stored for this open coupon (a crash or failure after the issue)
        // is the sale's document: never a second one.
        nfce_ = nfceDaVenda();
        if (nfce_ && !vendaComoEmitida(f))
            return false;
        if (!nfce_) {
            // An answer of 10 or more characters is an error text from the fiscal layer, not a
            // number, and is shown briefly in red.
            const QString numero = sv.ecf.EcfNumeroCupom(fiscal::EcfModelo);
            if (numero.size() >= 10) {
                s_.sessao.display().breve(numero, Cor::Vermelho, IconeErro, 100);
                return false;
            }
            // The coupon code for the request is built from the origin and the fiscal number, in
            // the same way codigoCupom_ is built below.
            auto p = pedido(f, fiscal::codigoCupom(origem(), numero));
            // No result means that nothing was issued; confirmar reports a failure, and the sale
            // stays open for another attempt.
            const auto emitida = s_.emitirNFCe(p);
            if (!emitida)
                return false;
            avisar(QStringLiteral("NFCE"));
            // The stored row is read again so that the receipt takes its XML-derived data (values,
            // items, QR code) from the same source as a resumed sale.
            nfce_ = nfceDaVenda();
            if (!nfce_) {
                // Issued but its row could not be stored: the sale is recorded with what the
                // issuer kept, so that the document is not issued again.
                NFCeRecibo r;
                r.numero = emitida->numero;
                r.serie = QString::number(emitida->serie);
                r.emissao = emitida->nfce.documento.emissao;
                r.chave = emitida->nfce.documento.chave;
                r.qrCode = emitida->nfce.qrCode;
                r.urlConsulta = emitida->nfce.urlChave;
                r.contingencia = emitida->contingencia;
                r.valores = fiscal::nfce::lerValoresNFCe(emitida->nfce.xml);
                r.homologacao = s_.parametrosNFCe.ambiente == fiscal::nfce::Ambiente::Homologacao;
                if (emitida->protocolo) {
                    r.protocolo = emitida->protocolo->numero;
                    r.protocoloDataHora = emitida->protocolo->dhRecbto;
                }
                nfce_ = r;
            }
        }
        // In fiscal mode the NFC-e number is both the document number and the coupon number.
        numeroDocumento_ = nfce_->numero;
        numeroCupom_ = nfce_->numero;
        // The last document the issuer held: the withdrawal voucher and the control-cancellation
        // receipt print its number.
        sv.estadoEcf.numeroNFCe = nfce_->numero;
        sv.estadoEcf.numeroDocumentoNFCe = nfce_->numero;
    } else {
        // The non-fiscal number advances only after the sale is recorded; one already taken by
        // a recorded or cancelled coupon is skipped.
        const auto n = numeroNaoFiscalLivre(sv, origem());
        if (!n)
            return false;
        numeroDocumento_ = n->documento;
        numeroCupom_ = n->cupom;
    }
    // The open coupon keeps its opening number (its temporary rows carry it) until it is recorded.
    codigoCupom_ = fiscal::codigoCupom(origem(), numeroCupom_);
    return true;
}

bool FinalizacaoVenda::gravar(const FechamentoVenda& f)
{
    EstadoVenda& e = s_.sessao.estado();
    auto& sv = s_.sessao.servicos();
    data::Database& db = sv.modulo.conexao();
    data::Procedimentos sp(db);
    const fiscal::OrigemCodigo o = origem();
    // The time comes from the session hooks rather than the clock, so every date and time recorded
    // for the sale is the same instant.
    const QDateTime agora = s_.sessao.ganchos().agora();
    QString erro;
    // Keeps the message for the single error prompt shown after the rollback, and returns false so
    // that each step can simply return it.
    auto falhar = [&](const QString& texto, const QString& detalhe) {
        erro = texto + detalhe;
        return false;
    };

    // Everything below, from the coupon to the deletion of the temporary rows, commits together or
    // not at all.
    data::Transaction t(db);
    if (!t.active()) {
        sv.prompts.message(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n") + t.error(),
                           QString(), PromptIcon::Error);
        return false;
    }
    const auto gravarTudo = [&]() -> bool {
        data::CupomInsert c;
        c.CODIGO = codigoCupom_;
        c.NUMERO = numeroCupom_;
        c.ECF = sv.ctx.DocumentoECF;
        c.DATA = agora.date();
        c.HORA = e.HoraCupom;
        c.QTDE_ITEM = e.QuantidadeItens;
        c.VALOR_PRODUTO = e.TotalCupom;
        c.VALOR_DESCONTO = f.desconto;
        c.VALOR_ACRESCIMO = f.acrescimo;
        c.VALOR_TOTAL = f.totalPagar;
        c.VALOR_PAGO = f.totalizador;
        c.VALOR_TROCO = f.troco;
        c.COD_CLIENTE = data::codigoCliente(consumidor_.codigo);
        c.CANCELADO = 0;
        c.CPF_CONSUMIDOR = e.Consumidor.cpf;
        // The text values are cut to their column sizes, here 35 characters for the consumer name.
        c.NOME_CONSUMIDOR = e.Consumidor.nome.left(35);
        c.COD_VENDEDOR = vendedor_.VendedorCodigo;
        c.COD_CAIXA = sv.ctx.OperadorCodigo;
        c.ECF_CAIXA = sv.ctx.SerieECF.left(3);
        c.SERIE_CUPOM = sv.numeracao.lerSerie().toInt();
        c.FISCAL = e.ModoFiscal ? 1 : 0;
        // The same number is stored as the fiscal number in both modes.
        c.NUMERO_FISCAL = numeroCupom_;
        if (auto r = sp.spCupom(c); !r.ok())
            return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), r.erro);
        avisar(QStringLiteral("CUPOM"));

        // Items from the open coupon's rows: a cancelled item (3) is written as cancelled, its
        // cancellation line (1) is not written. Columns are read by position: the driver's
        // lookup by name asks the catalogue tables about every column on each call.
        QSqlQuery q(db.handle());
        QString erroSql;
        if (!executar(q, QStringLiteral("select ITEM, COD_POSTO_ABASTECIMENTO, COD_PRODUTO, UNIDADE, QTDE, VALOR_UNITARIO, "
                                        "VALOR_SUBTOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL, CST, ALIQUOTA, "
                                        "CANCELADO, COD_TOTALIZADOR, TAMANHO, COR, CODGRADE, CODBARRAS "
                                        "from CUPOM_ITEM_TEMP where CANCELADO <> 1 and COD_CUPOM = ? order by ITEM, CODIGO"),
                      {numeroAberto_}, &erroSql))
            return falhar(QStringLiteral("Houveram falhas ao salvar os itens do cupom no banco de dados. É aconselhável verificar o preenchimento no cadastro dos produtos e refazer o cupom.\r\n"), erroSql);
        while (q.next()) {
            auto d = [&](int col) { return lookups::decimalDe(q.value(col)); };
            // Inside this loop t is the text lambda, not the transaction, which is only used again
            // after gravarTudo returns.
            auto t = [&](int col) { return q.value(col).toString().trimmed(); };
            data::CupomItemInsert i;
            i.ITEM = q.value(0).toInt();
            // The item code depends on the origin, the final coupon number and the item number,
            // not on the temporary row's own code.
            i.CODIGO = fiscal::codigoCupomItem(o, numeroCupom_, i.ITEM);
            const int abastecimento = q.value(1).toInt();
            // A zero or negative fuelling code is stored as 0.
            i.COD_POSTO_ABASTECIMENTO = abastecimento > 0 ? abastecimento : 0;
            i.COD_CUPOM = codigoCupom_;
            i.COD_PRODUTO = q.value(2).toInt();
            i.UNIDADE = t(3);
            i.QTDE = d(4);
            i.VALOR_UNITARIO = d(5);
            i.VALOR_SUBTOTAL = d(6);
            i.VALOR_DESCONTO = d(7);
            i.VALOR_ACRESCIMO = d(8);
            i.VALOR_TOTAL = d(9);
            i.CST = t(10);
            i.ALIQUOTA = d(11);
            // Any non-zero state, which here can only be 3 since 1 is filtered out, is stored as
            // 1.
            i.CANCELADO = q.value(12).toInt() == 0 ? 0 : 1;
            i.COD_TOTALIZADOR = t(13);
            i.TAMANHO = t(14);
            i.COR = t(15);
            i.CODGRADE = t(16);
            i.CODBARRAS = t(17);
            if (auto r = sp.spCupom_Item(i); !r.ok())
                return falhar(QStringLiteral("Houveram falhas ao salvar os itens do cupom no banco de dados. É aconselhável verificar o preenchimento no cadastro dos produtos e refazer o cupom.\r\n"), r.erro);
        }

        // Runs inside the same transaction, so the fuellings leave the pending list only if the
        // sale commits.
        if (!marcarAbastecimentosVendidos(db, numeroAberto_, &erroSql))
            return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), erroSql);
        avisar(QStringLiteral("ITENS"));
        // Only lines with a form and a positive value are stored; the PRESTACAO number and the
        // code suffix are the line's position, 1 to 3.
        for (int k = 0; k < 3; ++k) {
            const auto& linha = f.linhas[std::size_t(k)];
            if (linha.forma.isEmpty() || linha.valor <= Decimal())
                continue;
            data::CupomFormaInsert fp;
            fp.CODIGO = fiscal::codigoNaoFiscalItem(o, numeroCupom_, k + 1);
            fp.COD_CUPOM = codigoCupom_;
            fp.FORMA = linha.forma.left(30);
            fp.VALOR = linha.valor;
            // A cash line is stored net of the change: 50.00 in cash with 8.50 of change is
            // recorded as 41.50.
            if (f.troco > Decimal() && nomeNaLista(linha.forma, sv.ctx.Formas.FormasDinheiro))
                fp.VALOR = linha.valor - f.troco;
            fp.PRESTACAO = k + 1;
            // The type is this text in both modes, fiscal and non-fiscal.
            fp.TIPO = QStringLiteral("CUPOM FISCAL");
            if (auto r = sp.spCupom_Forma(fp); !r.ok())
                return falhar(QStringLiteral("Houveram falhas ao salvar as formas de pagamento no banco de dados. É aconselhável verificar o preenchimento e refazer o cupom.\r\n"), r.erro);
        }

        // The instalment receipt is a control document of the sale: its NAO_FISCAL "CN" record is
        // written with the sale, so that it exists exactly when the sale does.
        if (f.valores.ValorCrediario > Decimal()) {
            // No code means the prompts already told the operator, so the failure carries no extra
            // detail.
            const auto codigo = fiscal::proximoCodigoNaoFiscal(db, o, sv.prompts);
            if (!codigo)
                return falhar(QStringLiteral("Houveram falhas ao salvar o crediário no banco de dados. É aconselhável verificar o preenchimento e refazer o cupom.\r\n"), QString());
            data::NaoFiscalInsert n;
            n.CODIGO = *codigo;
            n.ECF = sv.ctx.DocumentoECF;
            n.DATA = agora.date();
            n.VALOR = f.valores.ValorCrediario;
            n.HORA = agora.time();
            n.DENOMINACAO = QStringLiteral("CN");
            if (auto r = sp.spNao_Fiscal(n); !r.ok())
                return falhar(QStringLiteral("Houveram falhas ao salvar o crediário no banco de dados. É aconselhável verificar o preenchimento e refazer o cupom.\r\n"), r.erro);
        }

        if (const QString erroCrediario = gravarCrediario(sp, f, agora); !erroCrediario.isEmpty())
            return falhar(QStringLiteral("Houveram falhas ao salvar o crediário no banco de dados. É aconselhável verificar o preenchimento e refazer o cupom.\r\n"), erroCrediario);

        // The consumer row is written for every sale, even when all its fields are empty.
        data::CupomConsumidorInsert cc;
        cc.CODIGO = codigoCupom_;
        cc.COD_CLIENTE = data::codigoCliente(consumidor_.codigo);
        cc.NOME = consumidor_.nome.left(80);
        cc.ENDERECO = consumidor_.endereco.left(80);
        cc.CIDADE = consumidor_.cidade.left(50);
        cc.UF = consumidor_.uf.left(2);
        cc.CEP = consumidor_.cep.left(9);
        cc.CPF = consumidor_.cpf.left(18);
        cc.PLACA = consumidor_.placa.left(10);
        cc.KM = consumidor_.km.left(10);
        cc.VENDEDOR = consumidor_.vendedor.left(50);
        cc.MOTORISTA = consumidor_.motorista.left(80);
        if (auto r = sp.spCupom_Consumidor(cc); !r.ok())
            return falhar(QStringLiteral("Houveram falhas ao salvar os dados do comprador no banco de dados. É aconselhável verificar o preenchimento e refazer o cupom.\r\n"), r.erro);

        // Linking the document to this coupon's code is what makes nfceDaVenda treat it as
        // belonging to a recorded sale from now on.
        if (nfce_ && !nfce_->codigo.isEmpty()) {
            QSqlQuery u(db.handle());
            if (!executar(u, QStringLiteral("update NFCE set CODIGO_CUPOM = ? where CODIGO = ?"),
                          {codigoCupom_, nfce_->codigo}, &erroSql))
                return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), erroSql);
        }

        // Ties the payments journal's entries for the open coupon to the recorded number and
        // series, inside the same transaction.
        if (!vincularCobrancas(c.NUMERO, c.SERIE_CUPOM, erroSql))
            return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), erroSql);
        if (const QString erroOrigem = registrarOrigem(db); !erroOrigem.isEmpty())
            return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), erroOrigem);

        QSqlQuery x(db.handle());
        // Deletes every temporary item, not only this coupon's; conferirItens guarantees that no
        // other coupon's rows are present.
        if (!executar(x, QStringLiteral("delete from CUPOM_ITEM_TEMP"), {}, &erroSql))
            return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), erroSql);
        if (auto r = sp.spCupom_Temp_delete(); !r.ok())
            return falhar(QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n"), r.erro);
        return true;
    };

    // A failed step or a failed commit rolls back everything. When no step left a message, the
    // transaction's own error text is shown.
    if (!gravarTudo() || !t.commit()) {
        t.rollback();
        if (erro.isEmpty())
            erro = QStringLiteral("Não foi possivel salvar o cupom no banco de dados!\r\n\r\n") + t.error();
        sv.prompts.message(erro, QString(), PromptIcon::Error);
        return false;
    }
    avisar(QStringLiteral("GRAVADO"));
    // The server is contacted only after the commit, so what it is asked to do always matches a
    // recorded sale.
    concluirOrigem();
    // The session takes the final numbers only after the commit; a failed recording leaves the
    // earlier ones in place.
    e.NumeroCupom = numeroCupom_;
    e.NumeroDocumento = numeroDocumento_;
    if (!e.ModoFiscal) {
        // The sale stands; the next one skips a number already used even if the count did not move.
        QString erroNumero;
        // A failure here does not undo the sale; it only warns. numeroNaoFiscalLivre skips a
        // number that is already used.
        if (!sv.numeracao.incrementarNumeroNaoFiscal(&erroNumero))
            sv.prompts.message(QStringLiteral("A venda foi gravada, mas o número do próximo cupom não foi salvo.\r\n")
                                   + erroNumero,
                               QStringLiteral("Aviso"), PromptIcon::Warning);
    }
    sv.estadoEcf.ultimoCupom = codigoCupom_;
    ultimoCodigo_ = codigoCupom_;
    return true;
}

QString FinalizacaoVenda::gravarCrediario(data::Procedimentos& sp, const FechamentoVenda& f, const QDateTime& agora)
{
    // The instalments belong to the sale: they are written in its transaction, so they exist
    // exactly when it does.
    if (!crediario_)
        return {};
    const fiscal::OrigemCodigo o = origem();
    QSqlQuery q(s_.sessao.servicos().modulo.conexao().handle());
    for (std::size_t k = 0; k < crediario_->parcelas.size(); ++k) {
        const crediario::Parcela& p = crediario_->parcelas[k];
        data::CupomCrediarioInsert c;
        // One code per instalment, from the origin, the coupon number and the one-based position.
        c.CODIGO = fiscal::codigoNaoFiscalItem(o, numeroCupom_, int(k + 1));
        QString erro;
        // When that code already exists, the position is appended once: a taken code X for
        // instalment 2 becomes X followed by "2". A failed lookup counts as not taken.
        if (executar(q, QStringLiteral("select 1 from CUPOM_CREDIARIO where CODIGO = ?"), {c.CODIGO}, &erro) && q.next())
            c.CODIGO += QString::number(k + 1);
        // finish releases the lookup's result before the same query object runs again on the next
        // instalment.
        q.finish();
        c.COD_CUPOM = codigoCupom_;
        c.DATA = agora.date();
        c.HORA = agora.time();
        c.COD_CLIENTE = crediario_->cliente.codigo.toInt();
        c.VENCIMENTO = p.vencimento;
        c.VALOR = p.valor;
        c.DESCRICAO = f.valores.FormaCrediario.left(30);
        if (auto r = sp.spCupom_Crediario(c); !r.ok())
            return r.erro;
    }
    return {};
}

void FinalizacaoVenda::imprimirCarne()
{
    // The sale is already stored: a printer failure costs the paper only, and the operator is told.
    if (!crediario_ || !crediario_->imprimirComprovante)
        return;
    auto& sv = s_.sessao.servicos();
    auto& ecf = sv.ecf;
    // Both the carnê and the proof use the memo's column width.
    const int largura = fiscal::MemoCupom::Colunas;
    // An empty report prints nothing. A No on the open, or on any line, ends that report at that
    // point; the close is retried like the other steps.
    auto relatorio = [&](const QString& titulo, const QString& erroAbrir, const QStringList& linhas) {
        if (linhas.isEmpty())
            return;
        if (!repetirEnquanto([&] { return ecf.EcfAbrirGerencial(fiscal::EcfModelo, titulo); }, erroAbrir))
            return;
        for (const QString& l : linhas)
            if (!repetirEnquanto([&] { return ecf.EcfImprimirLinha(fiscal::EcfModelo, l); },
                                 QStringLiteral("Não foi possível imprimir o comprovante de Crediário!\r"))) {
                s_.sessao.display().Imprime_display(QStringLiteral("Erro na impressão do crediário!"), Cor::Vermelho,
                                                    IconeErro);
                return;
            }
        repetirEnquanto([&] { return ecf.EcfFecharGerencial(fiscal::EcfModelo); },
                        QStringLiteral("Não foi possível finalizar o comprovante de Crediário!\r"));
    };
    s_.sessao.display().Imprime_display(QStringLiteral("Aguarde! Imprimindo Comprovante..."), Cor::Azul, IconeInformacao);
    // The carnê prints only when the instalment dialog asked for it; the proof follows in either
    // case.
    if (crediario_->imprimirCarne)
        relatorio(QStringLiteral("CARNE"), QStringLiteral("Não foi possível abrir o Carnê de Prestações\r"),
                  crediario::linhasCarne(numeroCupom_, crediario_->cliente, crediario_->parcelas, largura));
    crediario::OpcoesComprovante opcoes{sv.ctx.ConfigPDV.IMPRIMIR_COMPROVANTE_ESPAC,
                                        sv.ctx.ConfigPDV.IMPRIMIR_SALDO_DISPONIVEL, s_.sessao.ganchos().agora(), {}};
    // The second copy is taken from ultimoRecibo_, which imprimir fills, so imprimir must run
    // first; confirmar calls them in that order.
    if (sv.ctx.ConfigPDV.IMPRIMIR_PROD_COMPROVANTE || sv.ctx.ConfigPDV.IMPRIMIR_SEGUNDA_VIA)
        opcoes.segundaVia = segundaViaDoCupom();
    // The proof's title is padded with 39 spaces.
    relatorio(QStringLiteral("CREDIARIO") + QString(39, QLatin1Char(' ')),
              QStringLiteral("Não foi possível abrir o comprovante de Crediário\r"),
              crediario::linhasComprovante(numeroCupom_, *crediario_, largura, opcoes));
}

void FinalizacaoVenda::preencherConsumidorDoCrediario()
{
    // The rest of what the instalment dialog showed, and its vehicle panel.
    const crediario::ClienteCrediario& c = crediario_->cliente;
    // Called only after crediario_ is set; the name, the address and the CPF are already copied by
    // dialogos.
    consumidor_.numero = c.numero;
    consumidor_.bairro = c.bairro;
    consumidor_.cidade = c.cidade;
    consumidor_.uf = c.uf;
    consumidor_.cep = c.cep;
    consumidor_.placa = crediario_->placa;
    consumidor_.km = crediario_->km;
    consumidor_.vendedor = crediario_->vendedor;
}

QStringList FinalizacaoVenda::segundaViaDoCupom() const
{
    // The sale's lines as its own receipt printed them.
    QStringList linhas;
    // Empty until imprimir has composed a receipt during this run.
    for (const LinhaRecibo& l : ultimoRecibo_)
        linhas << l.texto;
    return linhas;
}

QString FinalizacaoVenda::registrarOrigem(data::Database& db)
{
    // Part of the sale's recording: the promise to close the source document on the server is
    // durable exactly when the sale is.
    const EstadoVenda& e = s_.sessao.estado();
    // Only a pre-sale source is queued for conclusion here; tables and service orders go through
    // registrarFechamentoServidor.
    if (e.Origem && e.Origem->tipo == backoffice::OrigemVenda::PreVenda) {
        if (const QString erro = backoffice::Pendencias::registrar(db, backoffice::Pendencias::ConcluirPreVenda,
                                                                  e.Origem->chave, codigoCupom_);
            !erro.isEmpty())
            return erro;
    }
    // The first error stops the sequence and is returned, so gravar rolls back all the queued
    // entries together.
    if (const QString erro = registrarFechamentoServidor(db); !erro.isEmpty())
        return erro;
    // The local record of the source is deleted in the same transaction, so it disappears exactly
    // when the sale is recorded.
    return backoffice::apagarOrigem(db);
}

QString FinalizacaoVenda::registrarFechamentoServidor(data::Database& db)
{
    // A table closes only the lines this sale took; a service order closes while still open.
    const EstadoVenda& e = s_.sessao.estado();
    if (!e.Origem)
        return {};
    // A table passes the lines this sale took; a service order passes only its key; any other
    // source queues nothing here.
    if (e.Origem->tipo == backoffice::OrigemVenda::Mesa)
        return backoffice::Pendencias::registrar(db, backoffice::Pendencias::FecharMesa, e.Origem->chave, codigoCupom_,
                                                 e.Origem->itens);
    if (e.Origem->tipo == backoffice::OrigemVenda::OrdemServico)
        return backoffice::Pendencias::registrar(db, backoffice::Pendencias::FecharOrdemServico, e.Origem->chave,
                                                 codigoCupom_);
    return {};
}

void FinalizacaoVenda::concluirOrigem()
{
    const EstadoVenda& e = s_.sessao.estado();
    if (!e.Origem)
        return;
    auto& sv = s_.sessao.servicos();
    // The sale stands either way; what the server did not take stays queued and is tried again.
    const auto resumo = backoffice::Pendencias(sv.modulo.conexao(), sv.modulo.Conexao_Servidor(), sv.ctx.SerieECF).aplicar();
    if (!resumo.tudoFeito())
        s_.sessao.display().Imprime_display(QStringLiteral("Pré-venda será concluída no servidor assim que possível: ")
                                                + resumo.erro,
                                            Cor::Vermelho, IconeErro);
}

DadosRecibo FinalizacaoVenda::dadosRecibo(const FechamentoVenda& f) const
{
    const auto& sv = s_.sessao.servicos();
    const EstadoVenda& e = s_.sessao.estado();
    DadosRecibo r;
    r.empresa = sv.ctx.Empresa;
    r.operadorCodigo = sv.ctx.OperadorCodigo;
    r.operadorNome = sv.ctx.OperadorNome;
    r.vendedorCodigo = vendedor_.VendedorCodigo;
    r.vendedorNome = vendedor_.VendedorNome;
    r.identificacao = e.Consumidor;
    r.consumidor = consumidor_;
    r.fiscal = e.ModoFiscal;
    r.impressaoDanfe = danfe_.impressao;
    r.imprimirCodigoBarras = sv.ctx.ConfigPDV.IMPRIMIR_CODIGO_BARRAS;
    // Vehicle data is shown for activities 2 and 4.
    r.dadosVeiculo = sv.ctx.ConfigPDV.RAMO_ATIVIDADE == 2 || sv.ctx.ConfigPDV.RAMO_ATIVIDADE == 4;
    const auto& linhas = s_.sessao.grid().linhas();
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const LinhaCupom& l = linhas[i];
        // Uses the same item filter as conferirItens, so the receipt lists exactly the items that
        // were checked and recorded.
        if (l.detalhe || l.estilo != EstiloLinha::Item || l.situacao != 0)
            continue;
        ItemRecibo it;
        it.item = l.item.toInt();
        it.codigoProduto = l.codigoProduto;
        it.descricao = l.descricao;
        it.codigoDigitado = l.codigoDigitado;
        it.unidade = l.unidade;
        it.quantidade = l.quantidade;
        it.unitario = l.unitario;
        it.total = l.total;
        // The per-unit discount and surcharge are multiplied by the quantity: 0.50 off each of 3
        // units gives 1.50. A missing value counts as zero.
        it.desconto = l.descontoUnitario.value_or(Decimal()) * l.quantidade;
        it.acrescimo = l.acrescimoUnitario.value_or(Decimal()) * l.quantidade;
        r.itens.push_back(it);
    }
    r.totalCupom = e.TotalCupom;
    r.desconto = f.desconto;
    r.acrescimo = f.acrescimo;
    r.totalPagar = f.totalPagar;
    r.troco = f.troco;
    // Every line with a form appears on the receipt, even one with a zero value that gravar does
    // not store.
    for (const auto& l : f.linhas)
        if (!l.forma.isEmpty())
            r.pagamentos.emplace_back(l.forma, l.valor);
    r.observacao = f.observacao;
    fiscal::nfce::TributosAproximados tributos{e.TributoNacional, e.TributoEstadual, e.TributoMunicipal,
                                               int(r.itens.size()), 0};
    // The key comes from the back office; offline the text goes out without it.
    const QString chave = sv.ctx.ServidorOnline ? fiscal::nfce::lerChaveIbpt(sv.modulo.Conexao_Servidor()) : QString();
    r.textoTributos = fiscal::nfce::Texto_IBPT(tributos, chave);
    if (nfce_) {
        r.nfce = *nfce_;
        // In fiscal mode, the values parsed from the issued document replace those computed from
        // the screen, so the receipt shows what the document states.
        if (e.ModoFiscal && nfce_->valores)
            usarValoresDaNFCe(r, *nfce_->valores);
    }
    r.agora = s_.sessao.ganchos().agora();
    return r;
}

void FinalizacaoVenda::imprimir(const FechamentoVenda& f)
{
    auto& sv = s_.sessao.servicos();
    const EstadoVenda& e = s_.sessao.estado();
    // The DANFE choice is cleared on each call; a non-fiscal sale keeps it empty.
    danfe_ = {};
    if (e.ModoFiscal) {
        // With automatic sending, the injected choice is used if there is one, and otherwise a
        // detailed DANFE with no e-mail.
        if (sv.ctx.ConfigPDV.IMPRIMIR_AUTO_ENVIO)
            danfe_ = d_.danfeAutomatico ? d_.danfeAutomatico(e.Consumidor.email, nfce_ && nfce_->contingencia)
                                        : EscolhaDanfe{QStringLiteral("DETALHADO"), {}};
        else if (d_.escolherDanfe)
            danfe_ = d_.escolherDanfe(e.Consumidor.email, nfce_ && nfce_->contingencia);
    }
    sv.ecf.EcfAbrirGerencial(fiscal::EcfModelo, QStringLiteral("DANFENFCE"));
    const DadosRecibo dados = dadosRecibo(f);
    // The composed receipt is also kept for the instalment proof's second copy.
    ultimoRecibo_ = comporRecibo(dados);
    // Only a fiscal sale printed as a summary DANFE skips the contingency copy of its items.
    if (!(e.ModoFiscal && danfe_.impressao == QLatin1String("RESUMIDO")))
        guardarItensContingencia(dados.itens);
    for (const LinhaRecibo& l : ultimoRecibo_) {
        // Lines marked as direct go only to the on-screen memo; all the others go to the fiscal
        // printer.
        if (l.direta)
            s_.memo.adicionar(l.texto);
        else
            sv.ecf.EcfImprimirLinha(fiscal::EcfModelo, l.texto);
    }
    if (e.ModoFiscal) {
        sv.estadoEcf.tituloDocumento = QStringLiteral("NFC-e");
        // Only a detailed or summary DANFE closes the report; a QR code is set only when the
        // document has one.
        if (danfe_.impressao == QLatin1String("DETALHADO") || danfe_.impressao == QLatin1String("RESUMIDO")) {
            if (nfce_ && !nfce_->qrCode.isEmpty()) {
                s_.impressora.setQrCode(fiscal::nfce::imagemQrCode(nfce_->qrCode));
                s_.impressora.setModo(fiscal::ModoImpressao::Cupom);
            }
            s_.impressora.setNumeroNFCe(nfce_ ? nfce_->numero : QString());
            sv.ecf.EcfFecharGerencial(fiscal::EcfModelo);
        }
        // The e-mail goes out only when a DANFE choice was made, an address was given, a sending
        // service exists and the sale has a document.
        if (!danfe_.impressao.isEmpty() && !danfe_.email.isEmpty() && s_.enviarEmailNFCe && nfce_) {
            // What printing kept goes to disk before the e-mail, whose record stands on its own.
            sv.modulo.conexao().gravarLote();
            s_.enviarEmailNFCe(danfe_.email, codigoCupom_);
        }
    } else if (imprimirRecibo_) {
        sv.estadoEcf.tituloDocumento = QStringLiteral("DEMONSTRATIVO");
        sv.ecf.EcfFecharGerencial(fiscal::EcfModelo);
    }
    s_.memo.setTamanhoFonte(9);
}

void FinalizacaoVenda::guardarItensContingencia(const std::vector<ItemRecibo>& itens)
{
    // The item lines of the receipt are kept for the contingency receipt, in one batch with the
    // printing's reads (one forced write, not one per line). The sale is already recorded: a
    // failure here costs that copy only, and the operator is told.
    auto& sv = s_.sessao.servicos();
    // The batch lives for the whole loop; the first failed insert shows the error and stops,
    // leaving the rows already inserted.
    data::LoteComandos lote(sv.modulo.conexao());
    QSqlQuery q(sv.modulo.conexao().handle());
    for (const ItemRecibo& i : itens) {
        QString erro;
        // The amounts are written as doubles and the texts are cut to 120 and 5 characters.
        if (!executar(q, QStringLiteral("insert into EMITE_CONTIGENCIA (COD_PRODUTO, DESCRICAO, QTDE, UNIDADE, "
                                        "VALOR_UNITARIO, VALOR_TOTAL) values (?, ?, ?, ?, ?, ?)"),
                      {i.codigoProduto, i.descricao.left(120), i.quantidade.toDouble(), i.unidade.left(5),
                       i.unitario.toDouble(), i.total.toDouble()},
                      &erro)) {
            s_.sessao.display().Imprime_display(QStringLiteral("Itens da venda não guardados para contingência: ") + erro,
                                                Cor::Vermelho, IconeErro);
            return;
        }
    }
}

void FinalizacaoVenda::liberar()
{
    EstadoVenda& e = s_.sessao.estado();
    s_.sessao.display().Imprime_display(QStringLiteral("Aguarde!Finalizando Venda!"), Cor::Azul, IconeInformacao);
    // Clears every resume flag, so the next sale starts from totalising again and its first item
    // is number 1.
    e.CupomAberto = false;
    e.Totalizado = e.Pago1 = e.Pago2 = e.Pago3 = e.Finalizado = false;
    e.DescontoCupom = e.AcrescimoCupom = Decimal();
    e.ProximoItem = 1;
    e.limparOrigem();
    s_.sessao.servicos().estadoEcf.vendaAberta = false;
    s_.sessao.Limpa_controles();
    LiberarMemoria();
}

ResultadoFinalizacao FinalizacaoVenda::confirmar(const FechamentoVenda& f)
{
    EstadoVenda& e = s_.sessao.estado();
    // With no open coupon there is nothing to close.
    if (!e.CupomAberto)
        return ResultadoFinalizacao::Falhou;
    e.Finalizado = false;
    // Each statement outside a transaction is committed on its own, a forced write even for a
    // read: the reads and marks between the dialogs and the recording go in batches. The progress
    // marks only spare a repeated step after a crash (see marcar), so they need not reach the disk
    // one by one. A fiscal sale's batch ends before the document is issued; a non-fiscal one's
    // with the number lookup, before the recording.
    data::Database& db = s_.sessao.servicos().modulo.conexao();
    {
        data::LoteComandos lote(db);
        // The open coupon's number is read first; conferirItens and every later query filter the
        // temporary rows by it.
        numeroAberto_ = s_.sessao.numeroCupomAberto();
        if (!conferirItens())
            return ResultadoFinalizacao::Falhou;
    }
    // The dialogs run outside any batch while the operator answers them, and an abort there leaves
    // the sale open.
    if (!dialogos(f))
        return ResultadoFinalizacao::Interrompida;
    // The agreed discount and surcharge stay in the session, so an interrupted sale keeps them;
    // liberar clears them.
    e.DescontoCupom = f.desconto;
    e.AcrescimoCupom = f.acrescimo;
    {
        data::LoteComandos lote(db);
        manterDocumentoEmitido();
        if (!totalizar(f) || !pagar(f) || !fecharCupom())
            return ResultadoFinalizacao::Falhou;
        // The explicit flush is needed because numerar, which issues the document, still runs
        // inside this batch's scope.
        if (e.ModoFiscal)
            db.gravarLote();
        if (!numerar(f))
            return ResultadoFinalizacao::Falhou;
    }
    // The recording opens its own transaction after the batch has ended.
    if (!gravar(f))
        return ResultadoFinalizacao::Falhou;
    {
        // The sale is recorded: what printing reads and keeps goes to disk once, at the end.
        data::LoteComandos lote(db);
        imprimir(f);
        imprimirCarne();
    }
    avisar(QStringLiteral("IMPRESSO"));
    // State is released only after a complete run; each failure above leaves the coupon open, with
    // its flags, for another attempt.
    liberar();
    return ResultadoFinalizacao::Concluida;
}

bool FinalizacaoVenda::vincularCobrancas(const QString& numero, int serie, QString& erro)
{
    payments::DiarioPagamentos diario(s_.sessao.servicos().modulo.conexao());
    // A failure returns the journal's last error text through erro, and gravar then rolls back.
    if (diario.vincularVenda(numeroAberto_, numero, serie))
        return true;
    erro = diario.ultimoErro();
    return false;
}

std::vector<fiscal::nfce::TransacaoCartao> FinalizacaoVenda::transacoesCartao()
{
    data::Database& db = s_.sessao.servicos().modulo.conexao();
    payments::DiarioPagamentos diario(db);
    payments::TabelaCupomTef tabela(db);
    std::vector<fiscal::nfce::TransacaoCartao> lista;
    // Only ids that have a TEF row with approved status become card transactions; an id without a
    // row is skipped.
    for (int id : diario.cobrancasRecebidas(numeroAberto_)) {
        const auto c = tabela.porId(id);
        if (!c || c->status != payments::StatusTEF::Aprovada)
            continue;
        lista.push_back({c->formaPgto, c->condicao, c->valor, c->cnpjCredenciadora, c->bandeira, c->codAutorizacao});
    }
    return lista;
}

// The PIX received by the open coupon through the fintech program, each its own payment group.
std::vector<fiscal::nfce::TransacaoPix> FinalizacaoVenda::transacoesPix()
{
    std::vector<fiscal::nfce::TransacaoPix> lista;
    for (const auto& p : payments::pixRecebidos(s_.sessao.servicos().modulo.conexao(), numeroAberto_))
        lista.push_back({p.valor, p.endToEnd, p.transacao, p.cnpj});
    return lista;
}

} // namespace valdoria::counter
