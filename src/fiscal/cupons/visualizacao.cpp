/*
 * Builds the text of a stored coupon's receipt from the database and sends that text back to the
 * fiscal printer. visualizarCupom reuses one query for the coupon, customer, NFC-e, items,
 * payments and store-credit rows. It composes 35-column lines in the NFC-e layout when an NFCE row
 * exists and in the control-coupon layout otherwise. Any missing row leaves its fields at their
 * defaults and the lines are still composed. reimprimirCupom prints those lines inside a
 * management report, retrying each printer step while the operator agrees, and sets the sales
 * state's fiscal flags back afterwards.
 */
#include "fiscal/cupons/visualizacao.h"

#include "data/consulta.h"
#include "data/database.h"
#include "data/tributoaproximado.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/nfce/qrcode.h"
#include "fiscal/nfce/textoibpt.h"
#include "fiscal/nfce/urls.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace valdoria::fiscal::cupons {

namespace {

using data::decimalDe;

// The receipt width: the alignment helpers default to it and cortar splits at it.
const QString Tracos(35, QLatin1Char('-'));
// The authority's consultation page when the state's address is not known.
const QString ConsultaRs = QStringLiteral("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx");

// cen, esq and dir pass the width, fill and alignment to alinharTexto. Only cen and dir accept a
// fill other than a space.
QString cen(const QString& t, int n = 35, const QString& fill = QStringLiteral(" "))
{
    return alinharTexto(t, n, fill, Alinhamento::Centro);
}
QString esq(const QString& t, int n) { return alinharTexto(t, n, QStringLiteral(" "), Alinhamento::Esquerda); }
QString dir(const QString& t, int n, const QString& fill = QStringLiteral(" "))
{
    return alinharTexto(t, n, fill, Alinhamento::Direita);
}
// Money always shows two decimals. Quantities and unit prices call formatarValor with three.
QString valor(Decimal v) { return formatarValor(v, 2); }

struct Consumidor {
    QString nome, cpf, endereco, cidade, motorista, vendedor;
};

struct Cabecalho {
    QString numero;
    QDate data;
    QTime hora;
    int operador = 0;
    QString operadorNome;
    bool cancelado = false;
    Decimal produtos, desconto, acrescimo, total, troco;
};

// Makes at most one cut, so an 80-character URL gives one line of 35 characters and one of 45.
void cortar(QStringList& l, const QString& t)
{
    if (t.size() > 35) {
        l << t.left(35) << t.mid(35);
    } else {
        l << t;
    }
}

// With a name, the customer's document, name, address and city are printed, and the driver only
// when comMotorista is set. Without a name, a document shorter than 11 characters prints the
// unidentified-consumer line. In that branch the driver line depends only on the driver being
// non-empty and ignores comMotorista. A document text that contains "CPF" is printed as stored,
// without the "CNPJ/CPF/ID: " prefix.
void blocoConsumidor(QStringList& l, const Consumidor& c, bool comMotorista)
{
    if (!c.nome.isEmpty()) {
        l << (c.cpf.contains(QLatin1String("CPF")) ? esq(c.cpf, 25) : QStringLiteral("CNPJ/CPF/ID: ") + esq(c.cpf, 14));
        l << QStringLiteral("Nome: ") + esq(c.nome, 25);
        l << QStringLiteral("Endereco: ") + esq(c.endereco, 25);
        l << QStringLiteral("Cidade: ") + esq(c.cidade, 25);
        if (comMotorista)
            l << QStringLiteral("Motorista: ") + esq(c.motorista, 20);
        return;
    }
    if (c.cpf.size() < 11) {
        l << cen(QStringLiteral("CONSUMIDOR NAO IDENTIFICADO"));
    } else {
        l << QStringLiteral("CNPJ/CNPJ/ID:");
        l << (c.cpf.contains(QLatin1String("CPF")) ? esq(c.cpf, 25) : esq(c.cpf, 20));
    }
    if (!c.motorista.isEmpty())
        l << QStringLiteral("Motorista: ") + esq(c.motorista, 20);
}

} // namespace

// When no CUPOM row matches, the number stays empty, the totals stay zero, and neither controle
// nor the coupon's own cancelled flag is set.
VisualizacaoCupom visualizarCupom(const FonteVisualizacao& fonte, const QString& codigoCupom)
{
    VisualizacaoCupom v;
    QStringList& l = v.linhas;
    data::Database& db = fonte.local;
    const data::TEmpresa& e = fonte.empresa;
    QSqlQuery q(db.handle());

    // The coupon itself: its own operator, date and time, whatever the counter holds now.
    Cabecalho c;
    if (data::executar(q, QStringLiteral("select c.NUMERO, c.DATA, c.HORA, c.COD_CAIXA, c.CANCELADO, c.VALOR_PRODUTO, "
                                         "c.VALOR_DESCONTO, c.VALOR_ACRESCIMO, c.VALOR_TOTAL, c.VALOR_TROCO, a.INFO1 "
                                         "from CUPOM c left join ADM a on a.CODIGO = c.COD_CAIXA where c.CODIGO = ?"),
                       {codigoCupom})
        && q.next()) {
        c.numero = q.value(0).toString().trimmed();
        c.data = q.value(1).toDate();
        c.hora = q.value(2).toTime();
        c.operador = q.value(3).toInt();
        c.cancelado = q.value(4).toInt() == 1;
        c.produtos = decimalDe(q.value(5));
        c.desconto = decimalDe(q.value(6));
        c.acrescimo = decimalDe(q.value(7));
        c.total = decimalDe(q.value(8));
        c.troco = decimalDe(q.value(9));
        c.operadorNome = q.value(10).toString().trimmed();
    }
    v.controle = c.numero.contains(QLatin1Char('N'));

    Consumidor cons;
    if (data::executar(q, QStringLiteral("select NOME, CPF, ENDERECO, CIDADE, MOTORISTA, VENDEDOR from CUPOM_CONSUMIDOR where CODIGO = ?"),
                       {codigoCupom})
        && q.next()) {
        // Every customer column is trimmed. An absent row leaves all six fields empty, which later
        // selects the unidentified-consumer branch.
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        cons = {t(0), t(1), t(2), t(3), t(4), t(5)};
    }

    struct Nota {
        QString numero, serie, hora, chave, protocolo, dataHoraProtocolo, arquivo;
        QDateTime saida;
        int situacao = 0;
        QByteArray xml;
    } n;
    if (data::executar(q, QStringLiteral("select NUMERO, SERIE_NF, DATA_SAIDA, HORA, CHAVE, PROTOCOLO_NFCE, "
                                         "PROTOCOLO_DATAHORA_NFCE, NFE_XML, NFE_SITUACAO from NFCE where CODIGO_CUPOM = ?"),
                       {codigoCupom})
        && q.next()) {
        // The NFC-e layout is chosen only by this row existing, whatever the coupon number says.
        v.nfce = true;
        auto t = [&](int i) { return q.value(i).toString().trimmed(); };
        n.numero = t(0);
        n.serie = t(1);
        n.saida = q.value(2).toDateTime();
        n.hora = t(3);
        n.chave = t(4);
        n.protocolo = t(5);
        n.dataHoraProtocolo = t(6);
        n.arquivo = t(7);
        n.situacao = q.value(8).toInt();
        // The XML is read from the path stored in NFE_XML. A path that is empty or unreadable
        // leaves xml empty, which later sets erro and yields an empty QR code.
        QFile f(n.arquivo);
        if (!n.arquivo.isEmpty() && f.open(QIODevice::ReadOnly))
            n.xml = f.readAll();
    }
    // Offline contingency is in the access key itself (tpEmis 9).
    const bool contingencia = v.nfce && n.chave.size() == 44 && n.chave.at(34) == QLatin1Char('9');
    // The coupon counts as cancelled when either its own flag is set or the NFC-e's situation is
    // 8.
    const bool cancelado = c.cancelado || n.situacao == 8;
    // In the NFC-e layout this is called both after the header and in the footer, so the
    // contingency and cancellation banners appear twice. The control layout prints its own
    // cancellation banner instead.
    auto avisosDocumento = [&] {
        if (contingencia) {
            l << Tracos;
            l << cen(QStringLiteral("EMITIDA EM CONTINGENCIA"), 35, QStringLiteral("="));
            l << cen(QStringLiteral("Pendente de autorizacao"), 35, QStringLiteral("="));
        }
        if (cancelado) {
            l << Tracos;
            l << cen(QStringLiteral("NFC-e CANCELADA"), 35, QStringLiteral("="));
        }
    };

    // 1, 2: header.
    if (v.nfce) {
        l << cen(e.NOME);
        l << cen(QStringLiteral("CNPJ: ") + esq(formatarCnpj(e.CNPJ), 18));
        l << cen(QStringLiteral("  IE: ") + esq(e.IE, 10));
        l << cen(e.ENDERECO);
        l << cen(e.CIDADE + QStringLiteral(" - CEP ") + e.CEP);
        l << cen(QStringLiteral(" Telefone: ") + e.TELEFONE);
        l << Tracos;
        // The operator number is zero-padded to two places, so operator 3 shows as "03".
        l << QStringLiteral("CAIXA........: ") + dir(QString::number(c.operador), 2, QStringLiteral("0")) + QLatin1Char(' ')
                + esq(c.operadorNome, 22);
        if (!cons.vendedor.isEmpty())
            l << QStringLiteral("VENDEDOR.....: ") + esq(cons.vendedor, 21);
        l << Tracos;
        l << cen(QStringLiteral("DANFE NFC-e - Documento Auxiliar"));
        l << cen(QStringLiteral("Nota Fiscal Eletronica Consumidor Final"));
        l << cen(QStringLiteral("Nao permite aproveitamento credito ICMS"));
        avisosDocumento();
        l << Tracos;
        l << cen(QStringLiteral("DETALHE DA VENDA"));
    } else {
        l << cen(e.FANTASIA);
        l << cen(e.ENDERECO);
        l << cen(e.CIDADE + QStringLiteral(" - CEP ") + e.CEP);
        l << cen(QStringLiteral(" Telefone: ") + e.TELEFONE);
        l << Tracos;
        // The coupon number is zero-padded to seven places, so "123" shows as "0000123".
        l << QStringLiteral("No. ") + dir(c.numero, 7, QStringLiteral("0")) + QStringLiteral("  Emi: ")
                + esq(formatarData(c.data), 10) + QLatin1Char(' ') + esq(c.hora.toString(QStringLiteral("hh:mm")), 5);
        l << Tracos;
        l << QStringLiteral("CAIXA.....: ") + dir(QString::number(c.operador), 6);
        if (!cons.nome.isEmpty())
            l << QStringLiteral("Cliente...: ") + cen(cons.nome, 25);
        if (!cons.vendedor.isEmpty())
            l << QStringLiteral("Vendedor..: ") + dir(cons.vendedor, 20);
        if (cancelado) {
            l << Tracos;
            l << cen(QStringLiteral("CUPOM CANCELADO"), 35, QStringLiteral("="));
        }
    }

    // 3: items, with the approximate taxes summed on the way.
    l << Tracos << QStringLiteral("PRODUTO  QTDE X UNITARIO = TOTAL") << Tracos;
    // Approximate taxes are looked up per product code against each item's total and added up
    // across the loop.
    data::TributoAproximado tributo(db);
    nfce::TributosAproximados soma;
    // Cancelled items are left out. The join with ESTOQUE also drops any item whose product has no
    // stock row, so such items neither print nor count toward the tax sums.
    if (data::executar(q, QStringLiteral("select i.ITEM, i.COD_PRODUTO, e.NOME, i.QTDE, i.UNIDADE, i.VALOR_UNITARIO, i.VALOR_TOTAL, "
                                         "i.VALOR_DESCONTO, i.VALOR_ACRESCIMO, e.NCM from CUPOM_ITEM i, ESTOQUE e "
                                         "where i.COD_CUPOM = ? and i.COD_PRODUTO = e.CODIGO and i.CANCELADO = 0 order by i.ITEM"),
                       {codigoCupom})) {
        while (q.next()) {
            const QString produto = q.value(1).toString().trimmed();
            const Decimal total = decimalDe(q.value(6));
            const Decimal desconto = decimalDe(q.value(7));
            const Decimal acrescimo = decimalDe(q.value(8));
            l << dir(q.value(0).toString(), 3, QStringLiteral("0")) + QLatin1Char(' ') + dir(produto, 6, QStringLiteral("0"))
                    + QLatin1Char(' ') + esq(q.value(2).toString().trimmed(), 23);
            l << QLatin1Char(' ') + esq(formatarValor(decimalDe(q.value(3)), 3), 10) + esq(q.value(4).toString().trimmed(), 2)
                    + QLatin1Char(' ') + cen(formatarValor(decimalDe(q.value(5)), 3), 10) + dir(valor(total), 11);
            if (desconto > Decimal())
                l << QStringLiteral("              Desconto:  -") + dir(valor(desconto), 8);
            if (acrescimo > Decimal())
                l << QStringLiteral("              Acréscimo: +") + dir(valor(acrescimo), 8);
            soma.federal = soma.federal + tributo.nacional(produto, total);
            soma.estadual = soma.estadual + tributo.estadual(produto, total);
            soma.municipal = soma.municipal + tributo.municipal(produto, total);
            ++soma.itens;
            // An item with an empty NCM is counted so the tax text can flag it.
            if (q.value(9).toString().trimmed().isEmpty())
                ++soma.itensSemNcm;
        }
    }

    // 4: the tax text.
    QString tributos = QStringLiteral("Trib aprox R$: ") + valor(soma.federal) + QStringLiteral(" Federal, ")
        + valor(soma.estadual) + QStringLiteral(" Estadual e ") + valor(soma.municipal)
        + QStringLiteral(" Municipal Fonte:IBPT/FECOMERCIO RS");
    if (fonte.servidorOnline)
        tributos += QLatin1Char(' ') + fonte.chaveIbpt;
    // When every item lacks an NCM the text ends with " Falta NCM". When only some do, for example
    // one of three, it ends with " (parcial) Falta NCM".
    if (soma.itensSemNcm > 0)
        tributos += soma.itensSemNcm >= soma.itens ? QStringLiteral(" Falta NCM") : QStringLiteral(" (parcial) Falta NCM");

    // 5: totals and payments.
    l << Tracos;
    // The totals come from the coupon row and are not recomputed from the printed items.
    l << QStringLiteral("     Subtotal do Cupom:") + dir(valor(c.produtos), 11);
    l << QStringLiteral("              Desconto:") + dir(valor(c.desconto), 11);
    l << QStringLiteral("             Acrescimo:") + dir(valor(c.acrescimo), 11);
    l << QStringLiteral("        Total do Cupom:") + dir(valor(c.total), 11);
    l << Tracos;
    if (data::executar(q, QStringLiteral("select FORMA, VALOR from CUPOM_FORMA where COD_CUPOM = ? order by PRESTACAO, CODIGO"),
                       {codigoCupom}))
        while (q.next())
            l << cen(q.value(0).toString().trimmed() + QLatin1Char(':'), 27) + cen(valor(decimalDe(q.value(1))), 11);
    if (c.troco > Decimal())
        l << QStringLiteral("                     Troco:") + cen(valor(c.troco), 11);

    if (v.nfce) {
        // 6: footer of the NFC-e.
        if (n.xml.isEmpty())
            v.erro = QStringLiteral("Arquivo XML não econtrado!");
        if (fonte.ambiente == nfce::Ambiente::Homologacao) {
            l << Tracos;
            l << cen(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGACAO"));
            l << cen(QStringLiteral("SEM VALOR FISCAL"));
        }
        avisosDocumento();
        l << Tracos;
        // The tax text is cut into three 35-character lines. Anything past 105 characters is
        // dropped, and a shorter text leaves the later lines empty.
        l << tributos.mid(0, 35) << tributos.mid(35, 35) << tributos.mid(70, 35);
        l << Tracos;
        l << QStringLiteral("NFC-e numero: ") + n.numero + QStringLiteral(" Serie: ") + n.serie;
        l << QStringLiteral("Emissao em ") + formatarData(n.saida.date()) + QLatin1Char(' ') + n.hora;
        l << QString();
        l << cen(QStringLiteral("Via do Consumidor"));
        l << QString();
        l << QStringLiteral(" Consulte pela Chave de Acesso em: ");
        QString url = nfce::urlConsultaChave(fonte.uf, fonte.ambiente);
        // A state or environment with no known address falls back to the fixed consultation page.
        if (url.isEmpty())
            url = ConsultaRs;
        cortar(l, url);
        l << cen(QStringLiteral("CHAVE DE ACESSO"));
        QString chave = n.chave;
        static const QRegularExpression id(QStringLiteral("Id=\"NFe(\\d{44})\""));
        // The key comes from the NFCE row. Failing that, it comes from the 44 digits of the XML's
        // Id attribute, and if neither exists an empty line is printed.
        if (chave.isEmpty())
            chave = id.match(QString::fromUtf8(n.xml)).captured(1);
        cortar(l, chave);
        l << Tracos;
        l << cen(QStringLiteral("CONSUMIDOR"));
        blocoConsumidor(l, cons, true);
        l << Tracos;
        l << cen(QStringLiteral("Protocolo de Autorizacao:"));
        l << n.protocolo + QLatin1Char(' ') + n.dataHoraProtocolo;
        l << cen(QStringLiteral("Consulta via leitor de QR Code"));
        // The pattern captures the text of qrCode, with or without a CDATA wrapper, matching
        // lazily so it stops at the first closing tag even across lines.
        static const QRegularExpression qr(QStringLiteral("<qrCode>(?:<!\\[CDATA\\[)?(.*?)(?:\\]\\]>)?</qrCode>"),
                                           QRegularExpression::DotMatchesEverythingOption);
        v.qrCode = qr.match(QString::fromUtf8(n.xml)).captured(1).trimmed();
    } else {
        // 7: footer of a control coupon.
        l << Tracos;
        l << cen(QStringLiteral("CONSUMIDOR"));
        // Passing nome.isEmpty() means a named customer never gets a driver line here. An unnamed
        // customer gets one whenever a driver is stored.
        blocoConsumidor(l, cons, cons.nome.isEmpty());
        l << Tracos;
        l << QStringLiteral("            Assinatura              ");
        l << QString(36, QLatin1Char(' ')) << QString(36, QLatin1Char(' '));
        l << QStringLiteral("     Obrigado pela Preferencia      ");
        l << QString(36, QLatin1Char(' ')) << QString(36, QLatin1Char(' '));
    }

    // 9: store-credit instalments.
    QList<std::pair<QDate, Decimal>> parcelas;
    if (data::executar(q, QStringLiteral("select VENCIMENTO, VALOR from CUPOM_CREDIARIO where COD_CUPOM = ? order by VENCIMENTO, CODIGO"),
                       {codigoCupom}))
        while (q.next())
            parcelas.append({q.value(0).toDate(), decimalDe(q.value(1))});
    if (!parcelas.isEmpty()) {
        const QString branco35(35, QLatin1Char(' ')), branco36(36, QLatin1Char(' '));
        l << branco35 << branco35 << branco35 << Tracos;
        l << cen(QStringLiteral("COMPROVANTE DE DEBITO"), 35, QStringLiteral("-"));
        l << Tracos;
        l << QStringLiteral("CUPOM.....: ") + esq(codigoCupom, 35);
        l << Tracos;
        l << QStringLiteral("Cliente: ") + esq(cons.nome, 25);
        l << QStringLiteral("Endereco: ") + esq(cons.endereco, 25);
        l << QStringLiteral("Cidade: ") + esq(cons.cidade, 25);
        l << (cons.cpf.contains(QLatin1String("CPF")) ? esq(cons.cpf, 25) : QStringLiteral("CNPJ/CPF/ID: ") + esq(cons.cpf, 14));
        // Each instalment is labelled with its position k+1 over the count, both passed through
        // zerosEsquerda with width 2.
        const int total = int(parcelas.size());
        for (int k = 0; k < total; ++k) {
            l << Tracos;
            l << QStringLiteral("PARCELA...: ")
                    + esq(zerosEsquerda(QString::number(k + 1), 2) + QLatin1Char('/') + zerosEsquerda(QString::number(total), 2), 35);
            l << QStringLiteral("VENCIMENTO: ") + esq(formatarData(parcelas[k].first), 35);
            l << QStringLiteral("VALOR.....: ") + esq(QStringLiteral("R$ ") + valor(parcelas[k].second), 35);
        }
        l << Tracos;
        l << QStringLiteral("Reconheco que pagarei as prestacoes");
        l << QStringLiteral("de acordo ao especificado neste doc");
        l << Tracos;
        l << branco36 << branco36 << branco36 << branco36;
        l << Tracos;
        l << QStringLiteral("Assinatura: ") + esq(cons.nome, 35);
        l << branco36 << branco36;
        if (!cons.vendedor.isEmpty())
            l << QStringLiteral(" Vendedor: ") + esq(cons.vendedor, 35);
    }
    return v;
}

bool reimprimirCupom(const VisualizacaoCupom& v, Ecf& ecf, EstadoVendaEcf& estado, ImpressoraRecibo& impressora,
                     Prompts& prompts)
{
    // Repeats a printer step until it succeeds. After each failure the printer's message is shown,
    // and the loop ends with false as soon as the operator declines to retry.
    auto tentar = [&](const std::function<QString()>& passo, bool numero = false) {
        for (;;) {
            const QString r = passo();
            // The number step answers the number itself; a message is longer than any number.
            if (numero ? r.size() < 10 : r == QLatin1String("OK"))
                return true;
            if (!prompts.question(QStringLiteral("Erro no ECF!\rMensagem: ") + r + QStringLiteral("\rDeseja tentar outra vez?"),
                                  QStringLiteral("Erro"), PromptIcon::Error))
                return false;
        }
    };
    // A control coupon prints as a control document; what the counter had is put back after.
    const bool fiscalAntes = estado.emitirDocumentoFiscal;
    const bool gerencialAntes = estado.imprimindoGerencial;
    // Only a control coupon, or one without an NFC-e, switches the state to a control document. An
    // NFC-e reprint keeps whatever the state already held.
    if (v.controle || !v.nfce) {
        estado.emitirDocumentoFiscal = false;
        estado.imprimindoGerencial = true;
    }
    // The destructor runs on every return below, including the early false ones, so the saved
    // flags are always put back.
    struct Restaurar {
        EstadoVendaEcf& e;
        bool fiscal, gerencial;
        ~Restaurar()
        {
            e.emitirDocumentoFiscal = fiscal;
            e.imprimindoGerencial = gerencial;
        }
    } restaurar{estado, fiscalAntes, gerencialAntes};

    // The order is fixed: open the report, read the number, print each line, set the QR code, then
    // close. A failure at any step stops the rest, leaving later lines unprinted.
    if (!tentar([&] { return ecf.EcfAbrirGerencial(EcfModelo, QStringLiteral(" ")); }))
        return false;
    if (!tentar([&] { return ecf.EcfNumeroCupom(EcfModelo); }, true))
        return false;
    for (const QString& linha : v.linhas)
        if (!tentar([&] { return ecf.EcfImprimirLinha(EcfModelo, linha); }))
            return false;
    // The QR image and the coupon mode go to the receipt printer before the report is closed, and
    // only for an NFC-e whose XML held a QR text.
    if (v.nfce && !v.qrCode.isEmpty()) {
        impressora.setQrCode(nfce::imagemQrCode(v.qrCode));
        impressora.setModo(ModoImpressao::Cupom);
    }
    // The function returns the outcome of closing the report.
    return tentar([&] { return ecf.EcfFecharGerencial(EcfModelo); });
}

} // namespace valdoria::fiscal::cupons
