/*
 * Lays out the receivables printouts as lists of text lines for a narrow printer. linhasRecibo
 * builds the payment receipt from a DadosRecibo in one of two layouts, 35 columns wide when
 * complete and 39 otherwise. It lists the paid rows, the payment totals and the customer's open
 * rows. linhasCarne builds the instalment booklet, and dataPorExtenso writes the receipt's date
 * line.
 */
#include "recibo.h"

#include "contas.h"
#include "extenso.h"

namespace valdoria::receivables {

namespace {

// Right-justifies a two-decimal value to the column width; a longer value is not cut.
QString valor(Decimal v, int largura = 10) { return v.toBrazilian(2).rightJustified(largura); }

// Left padding is half the free width, rounded down and never negative, and a longer text is cut
// to the width. Example: "ABC" in 35 columns gets 16 spaces.
QString centro(const QString& t, int largura)
{
    const int esquerda = std::max(0, (largura - int(t.size())) / 2);
    return (QString(esquerda, QLatin1Char(' ')) + t).left(largura);
}

QString data(const QDateTime& d) { return d.date().toString(QStringLiteral("dd/MM/yyyy")); }

} // namespace

// Qt numbers weekdays from 1 on Monday to 7 on Sunday and months from 1, hence the minus one; the
// date must be valid.
QString dataPorExtenso(const QDate& d)
{
    static const char* const dias[] = {"segunda-feira", "terça-feira", "quarta-feira", "quinta-feira",
                                       "sexta-feira",   "sábado",      "domingo"};
    static const char* const meses[] = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                                        "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
    return QString::fromUtf8(dias[d.dayOfWeek() - 1]) + QStringLiteral(", ") + QString::number(d.day())
           + QStringLiteral(" de ") + QString::fromUtf8(meses[d.month() - 1]) + QStringLiteral(" de ")
           + QString::number(d.year()) + QLatin1Char('.');
}

QStringList linhasRecibo(const DadosRecibo& d)
{
    // The full layout is 35 wide and the compact one 39, and the header line differs per layout
    // and per copy.
    const bool c = d.completo;
    const int largura = c ? 35 : 39;
    const QString sep(largura, QLatin1Char('-'));
    QStringList l;
    l << centro(d.empresa, largura) << sep;
    if (c)
        l << (d.segundaVia ? QStringLiteral("*** 2 VIA RECIBO DE PAGAMENTO ***") : QStringLiteral("******* RECIBO DE PAGAMENTO ********"));
    else
        l << (d.segundaVia ? QStringLiteral("**SEGUNDA VIA RECIBO DE PAGAMENTO**") : QStringLiteral("******* RECIBO DE PAGAMENTO *******"));
    l << sep << (QStringLiteral("Cliente: ") + d.cliente).left(35) << QStringLiteral("CPF: ") + d.cpf << sep
      << QStringLiteral("VALOR RECEBIDO: R$ ") + d.pagamento.toBrazilian(2) << sep;
    l << (c ? QStringLiteral("Recebemos do cliente acima informado") : QStringLiteral("Receb. do cliente acima informado a"))
      << (c ? QStringLiteral("         a importancia de:") : QStringLiteral("          importancia de:"));
    const QString extenso = QLatin1Char('(') + valorPorExtenso(d.pagamento) + QLatin1Char(')');
    // Amounts in words of 39 characters or more are cut every 35 characters, while shorter ones
    // stay on one line. Example: 50 characters give lines of 35 and 15.
    if (extenso.size() >= 39)
        for (int i = 0; i < extenso.size(); i += 35)
            l << extenso.mid(i, 35);
    else
        l << extenso;
    l << (c ? QStringLiteral("referente recebimento da(s) prestacao") : QStringLiteral("refe. a recebimento da(s) prestacao"))
      << QStringLiteral("(oes) abaixo relacionada(s):") << sep;
    // The full layout takes two lines per receivable: due date, code and coupon, then document and
    // value. The compact one takes a single line, with the document cut or padded to 13.
    auto linhasConta = [&](const ContaReceber& k, Decimal v) {
        if (c) {
            l << data(k.dataVencimento) + QStringLiteral(" | ") + k.codigo + QStringLiteral(" | ")
                     + k.numeroCupom.rightJustified(9)
              << k.documento.leftJustified(13, QLatin1Char(' '), true) + QStringLiteral("|          |") + valor(v);
        } else {
            l << data(k.dataVencimento) + QStringLiteral("   ") + k.documento.leftJustified(13, QLatin1Char(' '), true) + valor(v, 11);
        }
    };
    if (c)
        l << QStringLiteral("Vencimento |N° da Venda |Cupom     ") << QStringLiteral("Documento  |            |Valor - R$");
    else
        l << QStringLiteral("Vencimento   Documento    Valor(R$)");
    l << sep;
    // Paid rows print their current value, which the callers set to the value before this payment.
    for (const ContaReceber& k : d.pagas)
        linhasConta(k, k.valorAtual);
    l << sep << QStringLiteral("                   TOTAL:") + valor(d.liquido)
      << QStringLiteral("                DESCONTO:") + valor(d.desconto)
      << QStringLiteral("               ACRESCIMO:") + valor(d.juros)
      << QStringLiteral("               PAGAMENTO:") + valor(d.pagamento)
      << QStringLiteral("                RESTANTE:") + valor(d.restante) << sep
      << (c ? QStringLiteral("Para maior clareza firmamos o presente.     ") : QStringLiteral("Para maior clareza firmamos o pres."))
      << QString() << dataPorExtenso(d.hoje) << QString() << QString() << QString() << sep
      << (c ? QStringLiteral("       Assinatura do Funcionario") : QStringLiteral("     Assinatura do Funcionario     "));
    Decimal totalAberto, jurosAberto;
    std::vector<const LinhaConta*> abertas;
    // Only open rows with money owed count; closed rows and the customer's credits stay out of the
    // list and the totals.
    for (const LinhaConta& a : d.abertas)
        if (a.conta.situacao == 1 && a.conta.valorAtual > Decimal()) {
            abertas.push_back(&a);
            totalAberto += a.conta.valorAtual;
            jurosAberto += a.calculo.juros;
        }
    if (abertas.empty()) {
        l << sep << QStringLiteral("NENHUMA PARCELA RESTANTES EM ABERTO") << sep;
        return l;
    }
    l << sep << (c ? QStringLiteral("   PARCELAS RESTANTES EM ABERTO    ") : QStringLiteral("    PARCELAS RESTANTES EM ABERTO   "))
      << sep;
    for (const LinhaConta* a : abertas)
        linhasConta(a->conta, a->conta.valorAtual);
    l << sep;
    // The current payment's balance is shown only while money is still owed on it; change or
    // credit is not repeated here.
    if (d.restante > Decimal())
        l << (c ? QStringLiteral(" SALDO RESTANTE PGTO ATUAL:") : QStringLiteral("  SALDO REST. PGTO ATUAL:")) + valor(d.restante);
    // In money mode the daily rate shows with the currency sign; otherwise it is the bare number
    // under the percent label.
    const QString jurosDia = d.cfg.jurosDinheiro ? QStringLiteral("R$ ") + d.cfg.valorJuros.toBrazilian(2)
                                                 : d.cfg.valorJuros.toBrazilian(2);
    l << (c ? QStringLiteral(" TOTAL RESTANTE EM ABERTO:") : QStringLiteral("TOTAL RESTANTE EM ABERTO:")) + valor(totalAberto)
      << (c ? QStringLiteral("    TOTAL JUROS EM ABERTO:") : QStringLiteral("   TOTAL JUROS EM ABERTO:")) + valor(jurosAberto)
      << (c ? QStringLiteral(" TOT JUR E PARC EM ABERTO:") : QStringLiteral("TOT JUR E PARC EM ABERTO:"))
             + valor(totalAberto + jurosAberto)
      << (c ? QStringLiteral("JR DIARIOS PÓS VENC. EM %:") : QStringLiteral("JUR DIARI PÓS VENC. EM %:")) + jurosDia.rightJustified(9)
      << sep;
    return l;
}

QStringList linhasCarne(const ClienteReceber& c, const std::vector<LinhaConta>& linhas)
{
    // With no row marked, every row is listed; an empty list gives no lines at all.
    const bool marcadas = std::any_of(linhas.begin(), linhas.end(), [](const LinhaConta& l) { return l.marcada; });
    std::vector<const ContaReceber*> contas;
    for (const LinhaConta& l : linhas)
        if (l.marcada || !marcadas)
            contas.push_back(&l.conta);
    const int largura = 35;
    const QString sep(largura, QLatin1Char('-'));
    QStringList l;
    if (contas.empty())
        return l;
    // The purchase date comes from the first listed row.
    l << sep << centro(QStringLiteral("CARNE DE PRESTACOES"), largura) << sep
      << QStringLiteral("DATA COMPRA: ") + data(contas.front()->dataEmissao) << sep
      << QStringLiteral("CLIENTE...: ") + c.codigo + QLatin1Char('-') + c.nome
      << QStringLiteral("ENDERECO..: ") + c.endereco << QStringLiteral("CPF/CNPJ..: ") + c.cpf << sep
      << QStringLiteral("Reconheco que pagarei as prestacoes") << QStringLiteral("de acordo ao especificado neste")
      << QStringLiteral("documento.") << sep << QStringLiteral("Atencao: Em caso de atraso nas")
      << QStringLiteral("parcelas havera incidencia de") << QStringLiteral("multas e juros.");
    // Each receivable gets its own block with its original value, two blank lines and a signature
    // line one column shorter than the separator.
    for (const ContaReceber* k : contas)
        l << sep << QStringLiteral("DOCUMENTO.: ") + k->documento << sep
          << QStringLiteral("VENCIMENTO: ") + data(k->dataVencimento)
          << QStringLiteral("VALOR.....: R$ ") + k->valorOriginal.toBrazilian(2) << sep << QString() << QString()
          << QLatin1Char(' ') + QString(largura - 1, QLatin1Char('-')) << centro(QStringLiteral("Recebido em ____/____/______"), largura)
          << QString();
    return l;
}

} // namespace valdoria::receivables
