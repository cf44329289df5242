/*
 * Splits a credit-sale amount into monthly instalments, checks them, judges the customer's credit
 * and lays out the printed booklet and receipt as text lines. CalcularParcelas builds the list.
 * conferirParcelas and conferirValorCrediario return an empty string on success, or else the
 * message for the first problem found. avaliarCredito picks the approval path, and linhasCarne and
 * linhasComprovante print the list for `largura` columns, with somaParcelas giving totals at
 * cents.
 */
#include "parcelas.h"

namespace valdoria::crediario {

namespace {
// Rounds half to even: 2.345 becomes 2.34 at cents, and 2.5 becomes 2 as a whole amount.
Decimal arredondarA(Decimal v, bool inteiro)
{
    return v.roundHalfEven(inteiro ? 0 : 2);
}

// Pads only on the left, with half the spare columns; text as wide as `largura` or wider comes
// back unchanged.
QString centro(const QString& t, int largura)
{
    const int sobra = std::max(0, largura - int(t.size()));
    return QString(sobra / 2, QLatin1Char(' ')) + t;
}

// Zero-padded to `largura` digits, so 3 at width 2 is "03"; longer numbers are not cut.
QString zeros(int n, int largura)
{
    return QStringLiteral("%1").arg(n, largura, 10, QLatin1Char('0'));
}
} // namespace

std::vector<Parcela> CalcularParcelas(Decimal valor, int n, const QDate& primeiro, bool arredondar)
{
    std::vector<Parcela> parcelas;
    // A count below one gives no instalments, and both printers then return no lines.
    if (n < 1)
        return parcelas;
    const Decimal cada = arredondarA(valor / Decimal::fromInt(n), arredondar);
    Decimal soma;
    for (int k = 1; k <= n; ++k) {
        // The first instalment falls due on `primeiro` and each later one a month after the one
        // before; QDate::addMonths moves a day that a month lacks to that month's last day.
        parcelas.push_back({primeiro.addMonths(k - 1), cada});
        soma += cada;
    }
    // The last instalment absorbs the rounding difference, which may be negative: 100.00 over 3
    // gives 33.33, 33.33, 33.34, and 200 over 3 in whole amounts gives 67, 67, 66.
    if (soma != valor)
        parcelas.back().valor = cada + (valor - soma);
    return parcelas;
}

Decimal somaParcelas(const std::vector<Parcela>& parcelas)
{
    Decimal s;
    // Each value is rounded to cents before it is added, so extra decimals left on the last
    // instalment count only as cents.
    for (const Parcela& p : parcelas)
        s += p.valor.roundHalfEven(2);
    return s;
}

QString conferirParcelas(const std::vector<Parcela>& parcelas, Decimal valor, const QDate& hoje)
{
    if (parcelas.empty())
        return QStringLiteral("Para prosseguir você deve informar as parcelas! Por favor, verifique e confirme novamente!");
    // Checks run in list order and stop at the first bad instalment; instalment numbers in the
    // messages start at 1.
    for (std::size_t k = 0; k < parcelas.size(); ++k) {
        const Parcela& p = parcelas[k];
        if (!(p.valor > Decimal()))
            return QStringLiteral("Parcela %1 com valor inválido!").arg(k + 1);
        // An invalid date fails the same way as a past one; a due date equal to `hoje` passes.
        if (!p.vencimento.isValid() || p.vencimento < hoje)
            return QStringLiteral("Parcela %1 com vencimento anterior a hoje!").arg(k + 1);
    }
    // Both sides are compared at cents.
    if (somaParcelas(parcelas) != valor.roundHalfEven(2))
        return QStringLiteral("Atenção! A soma das parcelas deve ser igual ao valor total do crediário!");
    return {};
}

DecisaoCredito avaliarCredito(const Credito& c, Decimal valor)
{
    // The order matters: situation "3" blocks the sale even with enough balance, and a shortfall
    // outranks situation "2". For example, situation "2", limit 500, available 100 and a sale of
    // 200 give PerguntarESupervisor. The balance is checked only when the limit is above zero.
    if (c.situacao.trimmed() == QLatin1String("3"))
        return DecisaoCredito::Bloqueado;
    const bool semSaldo = c.limite > Decimal() && c.disponivel < valor;
    if (semSaldo)
        return DecisaoCredito::PerguntarESupervisor;
    if (c.situacao.trimmed() == QLatin1String("2"))
        return DecisaoCredito::Supervisor;
    return DecisaoCredito::Livre;
}

QString conferirValorCrediario(Decimal valorCrediario, Decimal totalPagar)
{
    if (valorCrediario.roundHalfEven(2) > totalPagar.roundHalfEven(2))
        return QStringLiteral("O valor no crediário (%1) é maior que o valor a pagar (%2)!")
            .arg(valorCrediario.toBrazilian(2), totalPagar.toBrazilian(2));
    return {};
}

QStringList linhasCarne(const QString& cupom, const ClienteCrediario& cliente, const std::vector<Parcela>& parcelas,
                        int largura)
{
    QStringList l;
    if (parcelas.empty())
        return l;
    const QString sep(largura, QLatin1Char('-'));
    // Zeros fill the coupon number on the left to nine digits; a longer number is kept whole.
    const QString numero = cupom.rightJustified(9, QLatin1Char('0'));
    l << sep << centro(QStringLiteral("CARNE DE PRESTACOES"), largura) << sep << QStringLiteral("CUPOM.....: ") + numero
      << sep << QStringLiteral("CLIENTE...: ") + cliente.codigo + QLatin1Char('-') + cliente.nome
      << QStringLiteral("ENDERECO..: ") + cliente.endereco << QStringLiteral("CPF/CNPJ..: ") + cliente.cpf << sep
      << QStringLiteral("Reconheco que pagarei as prestacoes") << QStringLiteral("de acordo ao especificado neste")
      << QStringLiteral("documento.") << sep << QStringLiteral("Atencao: Em caso de atraso nas")
      << QStringLiteral("parcelas havera incidencia de") << QStringLiteral("multas e juros.");
    const int n = int(parcelas.size());
    for (int k = 1; k <= n; ++k) {
        const Parcela& p = parcelas[std::size_t(k - 1)];
        // Each instalment block holds the document number as coupon/instalment, blank lines for
        // writing and a signature rule one column shorter than the width.
        l << sep << QStringLiteral("DOCUMENTO.: ") + numero + QLatin1Char('/') + QString::number(k) << sep
          << QStringLiteral("PARCELA...: ") + zeros(k, 2) + QLatin1Char('/') + zeros(n, 2)
          << QStringLiteral("VENCIMENTO: ") + p.vencimento.toString(QStringLiteral("dd/MM/yyyy"))
          << QStringLiteral("VALOR.....: R$ ") + p.valor.toBrazilian(2) << sep << QString() << QString() << QString()
          << QString() << QLatin1Char(' ') + QString(largura - 1, QLatin1Char('-'))
          << centro(QStringLiteral("Recebido em ____/____/______"), largura) << QString() << QString();
    }
    return l;
}

QStringList linhasComprovante(const QString& cupom, const VendaCrediario& v, int largura, const OpcoesComprovante& o)
{
    QStringList l;
    if (v.parcelas.empty())
        return l;
    const QString sep(largura, QLatin1Char('-'));
    const QString numero = cupom.rightJustified(9, QLatin1Char('0'));
    const int n = int(v.parcelas.size());
    // The second-copy heading appears only when `segundaVia` has text, and that text follows it.
    if (!o.segundaVia.isEmpty())
        l << centro(QStringLiteral("SEGUNDA VIA DO CUPOM"), largura)
          << QStringLiteral("No:") + numero + QStringLiteral(" - ") + o.agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
          << QString() << o.segundaVia;
    l << sep << centro(QStringLiteral("COMPROVANTE DE CREDIÁRIO"), largura) << sep << QStringLiteral("CUPOM.....: ") + numero
      << QStringLiteral("DATA/HORA.....: ") + o.agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) << sep
      << QStringLiteral("CLIENTE...: ") + v.cliente.codigo + QLatin1Char('-') + v.cliente.nome
      << QStringLiteral("ENDERECO..: ") + v.cliente.endereco << QStringLiteral("CPF/CNPJ..: ") + v.cliente.cpf;
    for (int k = 1; k <= n; ++k) {
        const Parcela& p = v.parcelas[std::size_t(k - 1)];
        l << sep << QStringLiteral("PARCELA...: ") + zeros(k, 2) + QLatin1Char('/') + zeros(n, 2)
          << QStringLiteral("VENCIMENTO: ") + p.vencimento.toString(QStringLiteral("dd/MM/yyyy"))
          << QStringLiteral("VALOR.....: R$ ") + p.valor.toBrazilian(2);
        // `espacado` adds four blank lines after each instalment.
        if (o.espacado)
            l << QString() << QString() << QString() << QString();
    }
    const Decimal total = somaParcelas(v.parcelas);
    l << sep << QStringLiteral("Reconheco que pagarei as prestacoes") << QStringLiteral("de acordo ao especificado neste")
      << QStringLiteral("documento.") << sep << QStringLiteral("Atencao: Em caso de atraso nas")
      << QStringLiteral("parcelas havera incidencia de") << QStringLiteral("multas e juros.") << sep;
    // This sale's total is added to the amount used and taken from the amount available, so 300.00
    // available with instalments totalling 100.00 prints a balance of 200.00.
    if (o.saldo)
        l << QStringLiteral("LIMITE: ") + v.limite.toBrazilian(2)
          << QStringLiteral("USADO : ") + (v.utilizado + total).toBrazilian(2)
          << QStringLiteral("SALDO : ") + (v.disponivel - total).toBrazilian(2);
    l << QString() << sep << QStringLiteral("Assinatura: ") + v.cliente.nome << QString() << QString() << QString()
      << QString();
    return l;
}

} // namespace valdoria::crediario
