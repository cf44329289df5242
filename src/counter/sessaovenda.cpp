/*
 * Runs the coupon's lifecycle over the state in estado_. Abre_Venda opens the coupon on the ECF
 * and writes its CUPOM_TEMP row; Registra_Item sends each item to the ECF, writes and commits its
 * CUPOM_ITEM_TEMP row, and only then adds its grid lines and totals; recuperarCupomAberto rebuilds
 * the coupon from those tables after a restart. Every change of CupomAberto or ModoFiscal is
 * followed by sincronizarEcf so the ECF state mirrors it. The grid lines, the header text in topo_
 * and the message line are filled only from here.
 */
#include "sessaovenda.h"
#include "data/consulta.h"

#include "counter/valores.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "data/tributoaproximado.h"
#include "fiscal/codigos.h"
#include "fiscal/ecf.h"
#include "fiscal/numeracao.h"
#include "fiscal/texto.h"
#include "lookups/catalogo.h"
#include "platform/prompts.h"

#include <QSqlError>
#include <QSqlQuery>
#include <exception>

namespace valdoria::counter {

namespace {

const QString Ok = QStringLiteral("OK");
const QString Atencao = QStringLiteral("Atenção");

// High precision keeps decimal columns from being read as doubles.
QSqlQuery consulta(data::Database& db)
{
    QSqlQuery q(db.handle());
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    return q;
}

using data::executar;

QString textoMensagemPendente(const CupomPendente& p)
{
    return QStringLiteral("Existe um cupom que não foi finalizado corretamente!\rNúmero: ") + p.numero
        + QStringLiteral("\r") + QStringLiteral("Data: ") + fiscal::formatarData(p.data) + QStringLiteral("\r")
        + QStringLiteral("Hora: ") + p.hora.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("\r");
}

// Decimals are bound as text from toString(4) rather than as floating values.
QVariant dec(Decimal d) { return d.toString(4); }

} // namespace

SessaoVenda::SessaoVenda(ServicosVenda servicos, GanchosVenda ganchos)
    : s_(servicos), ganchos_(std::move(ganchos))
{
    // Later code calls ganchos_.agora without checking it, so a clock must always be set here.
    if (!ganchos_.agora)
        ganchos_.agora = [] { return QDateTime::currentDateTime(); };
}

void SessaoVenda::sincronizarEcf()
{
    s_.estadoEcf.vendaAberta = estado_.CupomAberto;
    s_.estadoEcf.emitirDocumentoFiscal = estado_.ModoFiscal;
}

bool SessaoVenda::Abre_Venda()
{
    try {
        // Zeroed at opening because Registra_Item only ever adds to them.
        estado_.TributoNacional = estado_.TributoEstadual = estado_.TributoMunicipal = Decimal();
        // Set before the ECF is touched; every failing path below resets it and calls
        // sincronizarEcf so the two never disagree.
        estado_.CupomAberto = true;
        sincronizarEcf();

        // Consumer of the sale.
        if ((estado_.VendaPreVenda || estado_.VendaOrdemServico) && !estado_.CodigoClienteOrigem.isEmpty()) {
            QSqlQuery q = consulta(s_.modulo.conexao());
            estado_.Consumidor = {};
            if (executar(q, QStringLiteral("select * from cliente where codigo = ?"),
                         {estado_.CodigoClienteOrigem.toInt()}) && q.next()) {
                auto t = [&](const char* c) { return q.value(QLatin1String(c)).toString().trimmed(); };
                estado_.Consumidor = {t("CODIGO"), t("CPF"), t("RG"), t("NOME"), t("ENDERECO"), t("BAIRRO"),
                                      t("CIDADE"), t("UF"), t("CEP"), t("EMAIL"), t("COD_MUNICIPIO_IBGE")};
            }
        } else if (estado_.PurgaAbastecimento) {
            estado_.Consumidor = {};
        } else if (s_.ctx.ConfigPDV.INFORMAR_CONSUMIDOR_INICIO) {
            s_.identificacao.identificarConsumidor(estado_.Consumidor);
        }

        const IdentificacaoConsumidor& c = estado_.Consumidor;
        // The flag tells the ECF whether a consumer was identified, from any of code, CPF or name
        // being filled.
        const QString resposta = s_.ecf.EcfAbrirCupom(fiscal::EcfModelo, c.cpf, c.nome, !c.vazia(),
                                                      c.enderecoCompleto());
        if (resposta != Ok) {
            display_.breve(resposta, Cor::Vermelho, IconeErro, 100);
            estado_.CupomAberto = false;
            sincronizarEcf();
            return false;
        }

        const QString numero = s_.ecf.EcfNumeroCupom(fiscal::EcfModelo);
        // Text of ten or more characters is taken as an ECF message, not a number, and shown as it
        // came.
        if (numero.size() >= 10) {
            display_.Imprime_display(numero, Cor::Vermelho, IconeErro);
            estado_.CupomAberto = false;
            sincronizarEcf();
            return false;
        }
        estado_.NumeroCupom = estado_.NumeroDocumento = numero;

        s_.modulo.procedimentos().spCodigo_Global();

        // Characters from position 11, eight of them, must read as hh:mm:ss; otherwise the coupon
        // is refused.
        const QTime hora = QTime::fromString(s_.ecf.EcfDataHora(fiscal::EcfModelo).mid(11, 8),
                                             QStringLiteral("hh:mm:ss"));
        if (!hora.isValid()) {
            display_.breve(QStringLiteral("Hora inválida!"), Cor::Vermelho, IconeErro, 300);
            estado_.CupomAberto = false;
            sincronizarEcf();
            return false;
        }
        estado_.HoraCupom = hora;

        // A coupon left open must be dealt with first (the next start offers it).
        if (const auto pendente = cupomPendente()) {
            s_.prompts.message(textoMensagemPendente(*pendente)
                                   + QStringLiteral("Você deverá fechar e abrir novamente o ValdoriaPDV para prosseguir com as vendas."),
                               Atencao, PromptIcon::Warning);
            estado_.CupomAberto = false;
            sincronizarEcf();
            return false;
        }

        // The coupon date comes from the clock hook; only the time comes from the ECF.
        const QDate hoje = ganchos_.agora().date();
        estado_.DataCupom = hoje;
        const data::ResultadoSP r = s_.modulo.procedimentos().spCupom_Temp(
            {estado_.NumeroCupom, s_.ctx.DocumentoECF, hoje, estado_.HoraCupom});
        if (!r.ok()) {
            // Without its CUPOM_TEMP row the coupon would not survive a crash: it does not open.
            s_.prompts.message(QStringLiteral("Não foi possível abrir o cupom no banco de dados!\r\n\r\n") + r.erro,
                               QStringLiteral("Erro"), PromptIcon::Error);
            estado_.CupomAberto = false;
            sincronizarEcf();
            return false;
        }

        display_.Imprime_display(QStringLiteral("ABRINDO O CUPOM..."), Cor::Azul, IconeInformacao);
        // Flags, totals and item numbering are reset only after the CUPOM_TEMP row exists, so a
        // refused opening leaves the previous values in place.
        estado_.Totalizado = estado_.Pago1 = estado_.Pago2 = estado_.Pago3 = estado_.Finalizado = false;
        estado_.TotalCupom = Decimal();
        // A discount typed for a coupon that was then given up belongs to no other coupon.
        estado_.DescontoCupom = estado_.AcrescimoCupom = Decimal();
        estado_.QuantidadeItens = 0;
        estado_.ProximoItem = 1;
        // false selects the full header layout with the unit column.
        cabecalho(hoje, estado_.HoraCupom, false);
        grid_.limpar();
        return true;
    } catch (const std::exception&) {
        estado_.CupomAberto = false;
        sincronizarEcf();
        return false;
    }
}

bool SessaoVenda::garantirCupomAberto()
{
    if (estado_.CupomAberto)
        return true;
    if (Abre_Venda())
        return true;
    // A failed opening clears the sale origin so the back-office document is not carried into the
    // next attempt.
    estado_.limparOrigem();
    display_.Imprime_display(QStringLiteral("ERRO AO ABRIR O CUPOM!"), Cor::Vermelho, IconeErro);
    return false;
}

void SessaoVenda::cabecalho(const QDate& data, const QTime& hora, bool recuperado)
{
    const QString momento = fiscal::formatarData(data) + QStringLiteral("  ") + hora.toString(QStringLiteral("hh:mm:ss"));
    topo_.clear();
    if (!recuperado) {
        // The full layout is 67 dashes wide; the recovered one below is 56 wide and has no unit
        // column.
        const QString tracos(67, QLatin1Char('-'));
        topo_ << momento + QStringLiteral("                                COO: ") + estado_.NumeroCupom << tracos
              << QStringLiteral("<B><FONT size=\"12\">                  CUPOM FISCAL</FONT></B>")
              << QStringLiteral("ITEM CÓDIGO DESCRIÇÃO                  UN.    QTDE.  PREÇO   TOTAL") << tracos;
    } else {
        const QString tracos(56, QLatin1Char('-'));
        topo_ << momento + QStringLiteral("                         COO: ") + estado_.NumeroCupom << tracos
              << QStringLiteral("<B><FONT size=\"12\">             CUPOM FISCAL</FONT></B>")
              << QStringLiteral("ITEM CÓDIGO DESCRIÇÃO            QTDE.   PREÇO    TOTAL") << tracos;
    }
}

void SessaoVenda::Limpa_controles()
{
    estado_.Consumidor = {};
    grid_.limpar();
    topo_.clear();
    estado_.TotalCupom = Decimal();
    estado_.QuantidadeItens = 0;
    display_.Imprime_display(QStringLiteral("C A I X A    L I V R E"), Cor::Azul, IconeLivre);
}

QString SessaoVenda::textoItens() const
{
    // Padded to three digits: 7 items gives "007".
    return fiscal::zerosEsquerda(QString::number(estado_.QuantidadeItens), 3);
}

QString SessaoVenda::textoTotal() const
{
    return QStringLiteral("R$ ") + formatoValor(estado_.TotalCupom);
}

QString SessaoVenda::codigoTotalizador(const QString& cst, Decimal aliquota) const
{
    static const QStringList substituicao{QStringLiteral("060"), QStringLiteral("010"), QStringLiteral("070")};
    static const QStringList isento{QStringLiteral("040"), QStringLiteral("030")};
    static const QStringList naoTributado{QStringLiteral("041"), QStringLiteral("050"), QStringLiteral("051"),
                                          QStringLiteral("090")};
    // CST 060, 010 or 070 gives F1, 040 or 030 gives I1, 041, 050, 051 or 090 gives N1, ISS gives
    // "01S" plus its tax code, and any other CST is looked up by rate, falling back to N1 when the
    // table has none.
    if (substituicao.contains(cst))
        return QStringLiteral("F1");
    if (isento.contains(cst))
        return QStringLiteral("I1");
    if (naoTributado.contains(cst))
        return QStringLiteral("N1");
    if (cst == QLatin1String("ISS"))
        return QStringLiteral("01S") + fiscal::codigoTributacao(cst, fiscal::EcfModelo, aliquota);
    // The product keeps its rate in percent; the tax-rate table keeps fractions.
    return s_.modulo.tbAliquota().codigo(aliquota / Decimal::fromInt(100)).value_or(QStringLiteral("N1"));
}

bool SessaoVenda::conferirNcm(const ItemImportado& item)
{
    QSqlQuery q = consulta(s_.modulo.conexao());
    QString ncm;
    if (executar(q, QStringLiteral("select ncm from estoque where codigo = ?"), {item.codigoProduto}) && q.next())
        ncm = fiscal::somenteDigitos(q.value(0).toString()).trimmed();
    // A stored NCM longer than eight digits keeps its first eight; a shorter one stays short and
    // sends the operator to the prompt.
    if (ncm.size() != 8)
        ncm = ncm.left(8);
    if (ncm.size() == 8)
        return true;
    // Repeats until exactly eight digits are typed or the operator cancels.
    for (;;) {
        const auto resposta = s_.prompts.input(item.descricao, QStringLiteral("Informe o código NCM (8 caracteres)"),
                                               QStringLiteral("00000000"));
        if (!resposta)
            return false;   // the operator gave up: the item is not sold without an NCM
        const QString digitos = resposta->trimmed();
        if (digitos.size() == 8 && fiscal::somenteDigitos(digitos) == digitos) {
            ncm = digitos;
            break;
        }
        s_.prompts.message(QStringLiteral("Você deve informar um NCM com 8 caracteres!"), QStringLiteral("NCM"));
    }
    QSqlQuery u = consulta(s_.modulo.conexao());
    // The NCM is written only to the local ESTOQUE row, and the notice below is shown whatever the
    // update returned.
    executar(u, QStringLiteral("update estoque set ncm = ? where codigo = ?"), {ncm, item.codigoProduto});
    s_.prompts.message(QStringLiteral("Código NCM cadastrado na base local, provisoriamente para possibilitar a venda deste item.\r"
                                      "Não esqueça de cadastrar o código NCM no cadastro de produtos do módulo retaguarda."),
                       QStringLiteral("Atenção (Código NCM)"));
    return true;
}

void SessaoVenda::adicionarLinhasItem(const ItemImportado& item, int numero, bool promocaoSemDesconto)
{
    LinhaCupom l;
    l.texto = linhaItem(numero, item.codigoProduto, item.descricao, item.unidade, item.quantidade,
                        item.unitario, item.total);
    l.estilo = EstiloLinha::Item;
    l.item = fiscal::zerosEsquerda(QString::number(numero), 3);
    l.codigoProduto = item.codigoProduto;
    l.descricao = item.descricao;
    l.quantidade = item.quantidade;
    l.unitario = item.unitario;
    // A promoted item sold under ALTERAR_UNITARIO_PROD_PROMO keeps its discount and increase off
    // the grid line, though the detail lines below still use the item's values.
    if (!promocaoSemDesconto) {
        l.descontoUnitario = item.descontoUnitario;
        l.acrescimoUnitario = item.acrescimoUnitario;
    }
    l.total = item.total;
    l.aliquota = item.aliquota;
    l.cst = item.cst;
    l.unidade = item.unidade;
    l.situacao = 0;
    l.tamanho = item.tamanho;
    l.cor = item.cor;
    l.codigoAbastecimento = item.codigoAbastecimento > 0 ? QString::number(item.codigoAbastecimento) : QString();
    l.codigoGrade = item.codigoGrade;
    l.codigoDigitado = item.codigoDigitado;
    grid_.adicionar(l);

    // Detail lines show the unit amount times quantity: a discount of 0.50 on 3 units prints 1.50.
    if (item.descontoUnitario > Decimal()) {
        LinhaCupom d;
        d.detalhe = true;
        d.estilo = EstiloLinha::Desconto;
        d.texto = linhaDesconto(item.descontoUnitario * item.quantidade);
        grid_.adicionar(d);
    }
    if (item.acrescimoUnitario > Decimal()) {
        LinhaCupom a;
        a.detalhe = true;
        a.estilo = EstiloLinha::Acrescimo;
        a.texto = linhaAcrescimo(item.acrescimoUnitario * item.quantidade);
        grid_.adicionar(a);
    }
}

bool SessaoVenda::Registra_Item(ItemImportado& item)
{
    data::Database& db = s_.modulo.conexao();
    const data::TConfigPDV& cfg = s_.ctx.ConfigPDV;

    // Stock is read again from ESTOQUE here rather than from item.estoque, and a missing row
    // counts as zero.
    if (!cfg.PERMITIR_PROD_SEM_ESTOQUE) {
        QSqlQuery q = consulta(db);
        Decimal estoque;
        if (executar(q, QStringLiteral("select * from estoque where codigo = ?"), {item.codigoProduto}) && q.next())
            estoque = lookups::decimalDe(q.value(QStringLiteral("ESTOQUE")));
        if (!(estoque > Decimal())) {
            s_.prompts.message(QStringLiteral("Produto com estoque insuficiente para venda.\r\r"
                                              "Sistema está configurado para não permitir vendas sem estoque suficiente."),
                               QStringLiteral("Erro (Venda sem Estoque)"), PromptIcon::Error);
            return false;
        }
    }

    if (estado_.ModoFiscal && !conferirNcm(item))
        return false;

    // Product 999999 is sent to the ECF under the typed code padded to 13 characters; any other
    // under its number padded to 6, so 42 becomes "000042".
    const QString codigoEcf = item.codigoProduto == 999999
        ? fiscal::zerosEsquerda(item.codigoDigitado, 13)
        : fiscal::zerosEsquerda(QString::number(item.codigoProduto), 6);
    const QString resposta = s_.ecf.EcfVenderItem(
        fiscal::EcfModelo, codigoEcf, item.descricao, QStringLiteral("$"),
        item.acrescimoUnitario * item.quantidade, item.quantidade * item.descontoUnitario, item.unitario,
        item.quantidade, fiscal::codigoTributacao(item.cst, fiscal::EcfModelo, item.aliquota), item.unidade.left(2));
    // An ECF refusal stops the item before anything is written to the database.
    if (resposta != Ok) {
        display_.breve(resposta, Cor::Vermelho, IconeErro, 100);
        return false;
    }

    // A product code of 0 is resolved by exact name after the ECF accepted the item, and stays 0
    // when no product has that name.
    if (item.codigoProduto == 0) {
        QSqlQuery q = consulta(db);
        if (executar(q, QStringLiteral("SELECT CODIGO FROM ESTOQUE WHERE NOME = ?"), {item.descricao}) && q.next())
            item.codigoProduto = q.value(0).toInt();
    }

    // The item number comes from ProximoItem, which only grows on success, so a failed item reuses
    // its number.
    const int numero = estado_.ProximoItem;
    const fiscal::OrigemCodigo origem{s_.ctx.Empresa.CNPJ, s_.numeracao.lerSerie(), s_.ctx.DocumentoECF,
                                      s_.ctx.SerieECF};
    // The row is written first: an item that is not in CUPOM_ITEM_TEMP is not sold, so it never
    // reaches the screen or the totals (the NFC-e and the recording read the rows).
    QSqlQuery ins = consulta(db);
    // Text columns are cut to their widths and a missing fuelling is written as -1; the grid uses
    // an empty code instead.
    const bool gravado = executar(
        ins,
        QStringLiteral("INSERT INTO CUPOM_ITEM_TEMP (CODIGO, COD_CUPOM, ITEM, COD_PRODUTO, UNIDADE, QTDE, "
                       "VALOR_UNITARIO, VALOR_SUBTOTAL, VALOR_DESCONTO, VALOR_ACRESCIMO, VALOR_TOTAL, CST, ALIQUOTA, "
                       "COD_TOTALIZADOR, CANCELADO, TAMANHO, COR, CODGRADE, COD_POSTO_ABASTECIMENTO, CODBARRAS) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?)"),
        {fiscal::codigoCupomItem(origem, estado_.NumeroCupom, numero), estado_.NumeroCupom, numero,
         item.codigoProduto, item.unidade.left(5), dec(item.quantidade), dec(item.unitario),
         dec(item.quantidade * item.unitario), dec(item.descontoUnitario), dec(item.acrescimoUnitario),
         dec(item.total), item.cst.left(3), dec(item.aliquota), codigoTotalizador(item.cst, item.aliquota),
         item.tamanho.left(5), item.cor.left(5), item.codigoGrade.left(10),
         item.codigoAbastecimento > 0 ? item.codigoAbastecimento : -1, item.codigoDigitado.left(20)});
    if (!gravado) {
        s_.prompts.message(QStringLiteral("Falha ao incluir produto no cupom\r\n") + ins.lastError().text(),
                           QString(), PromptIcon::Error);
        display_.Imprime_display(QStringLiteral("ITEM NÃO REGISTRADO!"), Cor::Vermelho, IconeErro);
        return false;
    }

    // Approximate taxes are computed from the item total before the commit but only added to the
    // state after it succeeds.
    data::TributoAproximado tributos(db);
    const QString produto = QString::number(item.codigoProduto);
    const Decimal nacional = tributos.nacional(produto, item.total);
    const Decimal estadual = tributos.estadual(produto, item.total);
    const Decimal municipal = tributos.municipal(produto, item.total);
    // The row is durable before the item is shown: the statements of the item entry were grouped
    // in one transaction, committed here.
    if (!db.gravarLote()) {
        s_.prompts.message(QStringLiteral("Falha ao incluir produto no cupom\r\n") + db.handle().lastError().text(),
                           QString(), PromptIcon::Error);
        display_.Imprime_display(QStringLiteral("ITEM NÃO REGISTRADO!"), Cor::Vermelho, IconeErro);
        return false;
    }

    adicionarLinhasItem(item, numero,
                        item.promocao && cfg.ALTERAR_UNITARIO_PROD_PROMO);
    estado_.BalancaPeso = Decimal();

    // Totals and item count change only after the commit, so the screen never counts an item the
    // database lost.
    estado_.TotalCupom += item.total;
    estado_.QuantidadeItens += 1;
    estado_.ProximoItem += 1;
    display_.Imprime_display(item.descricao, Cor::Azul, IconeOk);

    estado_.TributoNacional += nacional;
    estado_.TributoEstadual += estadual;
    estado_.TributoMunicipal += municipal;
    return true;
}

std::optional<CupomPendente> SessaoVenda::cupomPendente()
{
    QSqlQuery q = consulta(s_.modulo.conexao());
    // Only the first CUPOM_TEMP row is read; each stage flag is true when its column is non-zero.
    if (!executar(q, QStringLiteral("select * from cupom_temp"), {}) || !q.next())
        return std::nullopt;
    auto marca = [&](const char* c) { return q.value(QLatin1String(c)).toInt() != 0; };
    CupomPendente p;
    p.numero = q.value(QStringLiteral("NUMERO")).toString().trimmed();
    p.data = q.value(QStringLiteral("DATA")).toDate();
    p.hora = q.value(QStringLiteral("HORA")).toTime();
    p.totalizado = marca("TOTALIZADO");
    p.pago1 = marca("PAGO1");
    p.pago2 = marca("PAGO2");
    p.pago3 = marca("PAGO3");
    p.finalizado = marca("FINALIZADO");
    return p;
}

void SessaoVenda::reconstruir(const CupomPendente& p)
{
    estado_.NumeroCupom = estado_.NumeroDocumento = p.numero;
    estado_.DataCupom = p.data;
    estado_.HoraCupom = p.hora;
    estado_.CupomAberto = true;
    estado_.Totalizado = p.totalizado;
    estado_.Pago1 = p.pago1;
    estado_.Pago2 = p.pago2;
    estado_.Pago3 = p.pago3;
    estado_.Finalizado = p.finalizado;
    // Totals, count and numbering start from zero and are rebuilt from the item rows below.
    estado_.TotalCupom = Decimal();
    estado_.QuantidadeItens = 0;
    estado_.ProximoItem = 1;
    sincronizarEcf();
    cabecalho(p.data, p.hora, true);
    grid_.limpar();

    // Only the rows of this coupon: rows of a coupon that ended are never part of it. An item
    // whose product left the catalogue since (a catalogue load) still comes back, under its code,
    // so that the screen shows what the coupon holds. A cancellation row shares its item's
    // number and sorts after it by its code.
    QSqlQuery q = consulta(s_.modulo.conexao());
    executar(q, QStringLiteral("select item.*, prod.nome produto from cupom_item_temp item "
                               "left join estoque prod on prod.codigo = item.cod_produto "
                               "where item.cod_cupom = ? order by item.item, item.codigo"), {p.numero});
    while (q.next()) {
        auto d = [&](const char* c) { return lookups::decimalDe(q.value(QLatin1String(c))); };
        auto t = [&](const char* c) { return q.value(QLatin1String(c)).toString().trimmed(); };
        const int numero = q.value(QStringLiteral("ITEM")).toInt();
        const int cancelado = q.value(QStringLiteral("CANCELADO")).toInt();
        LinhaCupom l;
        l.item = fiscal::zerosEsquerda(QString::number(numero), 3);
        l.codigoProduto = q.value(QStringLiteral("COD_PRODUTO")).toInt();
        l.descricao = t("PRODUTO");
        if (l.descricao.isEmpty())
            l.descricao = QStringLiteral("PRODUTO ") + QString::number(l.codigoProduto);
        l.quantidade = d("QTDE");
        l.unitario = d("VALOR_UNITARIO");
        l.descontoUnitario = d("VALOR_DESCONTO");
        l.acrescimoUnitario = d("VALOR_ACRESCIMO");
        l.total = d("VALOR_TOTAL");
        l.aliquota = d("ALIQUOTA");
        l.cst = t("CST");
        l.unidade = t("UNIDADE");
        // CANCELADO 0 is a live item and 3 is drawn cancelled yet still counted and added to the
        // total; any other value is a cancellation row that subtracts its item.
        if (cancelado == 0 || cancelado == 3) {
            l.texto = linhaItem(numero, l.codigoProduto, l.descricao, l.unidade, l.quantidade, l.unitario, l.total);
            l.estilo = cancelado == 3 ? EstiloLinha::Cancelado : EstiloLinha::Item;
            l.situacao = cancelado == 3 ? 1 : 0;
            const Decimal desconto = *l.descontoUnitario;
            const Decimal acrescimo = *l.acrescimoUnitario;
            const Decimal quantidade = l.quantidade;
            estado_.TotalCupom += l.total;
            grid_.adicionar(l);
            if (desconto > Decimal()) {
                LinhaCupom x;
                x.detalhe = true;
                x.estilo = EstiloLinha::Desconto;
                x.texto = linhaDesconto(desconto * quantidade);
                grid_.adicionar(x);
            }
            if (acrescimo > Decimal()) {
                LinhaCupom x;
                x.detalhe = true;
                x.estilo = EstiloLinha::Acrescimo;
                x.texto = linhaAcrescimo(acrescimo * quantidade);
                grid_.adicionar(x);
            }
            estado_.QuantidadeItens += 1;
            estado_.ProximoItem += 1;
        } else {
            l.texto = linhaCancelamento(numero, l.quantidade, l.unitario, l.total);
            l.estilo = EstiloLinha::Cancelado;
            l.situacao = 1;
            l.descontoUnitario.reset();
            l.acrescimoUnitario.reset();
            // ProximoItem is not lowered, so a recovered coupon keeps numbering after its highest
            // item, as during the sale.
            estado_.QuantidadeItens -= 1;
            estado_.TotalCupom -= l.total;
            grid_.adicionar(l);
        }
    }
    // Runs after the rows, setting the origin flags and customer code from what lerOrigem returns.
    restaurarOrigem(p.numero);
}

void SessaoVenda::restaurarOrigem(const QString& numero)
{
    // A coupon selling a back-office document keeps selling it after a crash: the recording then
    // still closes the document and the cancellation still releases it.
    estado_.Origem = backoffice::lerOrigem(s_.modulo.conexao(), numero);
    if (estado_.Origem && estado_.Origem->tipo == backoffice::OrigemVenda::PreVenda) {
        estado_.VendaPreVenda = true;
        estado_.CodigoClienteOrigem = estado_.Origem->cliente;
    } else if (estado_.Origem && estado_.Origem->tipo == backoffice::OrigemVenda::Mesa) {
        estado_.VendaMesa = true;
    } else if (estado_.Origem && estado_.Origem->tipo == backoffice::OrigemVenda::OrdemServico) {
        estado_.VendaOrdemServico = true;
        estado_.CodigoClienteOrigem = estado_.Origem->cliente;
    }
}

bool SessaoVenda::recuperarCupomAberto()
{
    const auto pendente = cupomPendente();
    // With nothing pending the message window is cleared and false tells the caller there is no
    // coupon to resume.
    if (!pendente) {
        if (ganchos_.janelaMensagem)
            ganchos_.janelaMensagem(QString());
        return false;
    }
    if (ganchos_.janelaMensagem)
        ganchos_.janelaMensagem(QStringLiteral("Aguarde! Recuperando dados do cupom em aberto..."));
    reconstruir(*pendente);
    if (ganchos_.janelaMensagem)
        ganchos_.janelaMensagem(QString());

    const QString texto = textoMensagemPendente(*pendente);
    // Once rebuilt the answer is true either way: proceeding keeps the coupon, and confirming the
    // discard runs the cancelarCupom hook when one is set.
    if (s_.prompts.question(texto + QStringLiteral("Deseja prosseguir com o seu fechamento?"), Atencao,
                            PromptIcon::Warning))
        return true;
    if (s_.prompts.question(QStringLiteral("Atenção: O cupom não finalizado corretamente será cancelado!\r"
                                           "Tem certeza de que deseja descartar o cupom?"),
                            Atencao, PromptIcon::Question)
        && ganchos_.cancelarCupom)
        ganchos_.cancelarCupom();
    return true;
}

QString SessaoVenda::chaveCupomAberto()
{
    QString numero = estado_.NumeroCupom;
    QDate data = estado_.DataCupom;
    QTime hora = estado_.HoraCupom;
    // The pending row wins over the values in memory; the key reads number, date as yyyyMMdd and
    // time as hhmmss, joined by "-".
    if (const auto p = cupomPendente()) {
        numero = p->numero;
        data = p->data;
        hora = p->hora;
    }
    return numero + QLatin1Char('-') + data.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-')
         + hora.toString(QStringLiteral("hhmmss"));
}

QString SessaoVenda::numeroCupomAberto()
{
    const auto p = cupomPendente();
    // Prefers the CUPOM_TEMP number, falling back to the one in memory.
    return p ? p->numero : estado_.NumeroCupom;
}

bool SessaoVenda::podeFechar()
{
    // Closing is blocked only while a coupon is open.
    if (!estado_.CupomAberto)
        return true;
    display_.Imprime_display(QStringLiteral("NÃO É POSSIVEL FECHAR, CUPOM ABERTO!"), Cor::Amarelo, IconeAviso);
    s_.prompts.message(QStringLiteral("Não foi possivel fechar o PDV, cupom em aberto.\r\n\r\n"
                                      "Obs: Primeiro feche o cupom e depois feche o sistema."),
                       Atencao);
    return false;
}

QString SessaoVenda::textoCarga()
{
    QSqlQuery q = consulta(s_.modulo.conexao());
    // Reads the config row with code 0; an empty string comes back when it cannot be read.
    if (!executar(q, QStringLiteral("select carga_data, carga_hora from config where codigo = 0"), {}) || !q.next())
        return {};
    return q.value(0).toString().trimmed() + QStringLiteral(" às ") + q.value(1).toString().trimmed();
}

} // namespace valdoria::counter
