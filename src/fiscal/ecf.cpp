/*
 * Implements the fiscal-device facade for the single accepted model; every operation first passes
 * the model through modeloDesconhecido and answers its message for any other number. Printed
 * documents are composed in the shared receipt buffer (c_.memo): EcfAbrirGerencial sets the title
 * and clears the buffer, EcfImprimirLinha appends width-padded lines, and EcfFecharGerencial hands
 * the buffer to the receipt printing routine, so a report must be opened, filled and closed in
 * that order. Cancelling a coupon goes to the cancelarDocumentoFiscal callback unless the coupon
 * is a control coupon, which gets a printed voucher instead. Operations that only a fiscal
 * printer's memory could answer return "OK" or "0".
 */
#include "ecf.h"

#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/numeracao.h"
#include "fiscal/texto.h"

#include <stdexcept>
#include <utility>

namespace valdoria::fiscal {

namespace {

const QString Ok = QStringLiteral("OK");
const QString Zero = QStringLiteral("0");
// A rule of dashes exactly as wide as the receipt, used as the separator line in every composed
// document.
const QString Tracos(MemoCupom::Colunas, QLatin1Char('-'));

// Left-aligns the text within `largura` columns, filling with blanks.
QString esquerda(const QString& texto, int largura)
{
    return alinharTexto(texto, largura, QStringLiteral(" "), Alinhamento::Esquerda);
}

// Right-aligns the text within `largura` columns, filling with blanks.
QString direita(const QString& texto, int largura)
{
    return alinharTexto(texto, largura, QStringLiteral(" "), Alinhamento::Direita);
}

// Breaks a text at blanks into pieces that fit `largura` columns (a word longer than that is cut
// into pieces of its own).
QStringList quebrar(const QString& texto, int largura)
{
    // Worked example with largura 4 and "ab abcdefghij": "ab" becomes the current line, the long
    // word then flushes it and yields "abcd" and "efgh", and the leftover "ij" starts a new line,
    // giving ["ab", "abcd", "efgh", "ij"].
    QStringList pedacos;
    QString atual;
    // simplified() collapses every run of whitespace into one blank, so splitting at single blanks
    // yields only real words.
    for (QString palavra : texto.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Before a long word is cut, the line being built is flushed so the cut pieces keep their
        // order after it.
        while (palavra.size() > largura) {
            if (!atual.isEmpty())
                pedacos << std::exchange(atual, QString());
            pedacos << palavra.left(largura);
            palavra.remove(0, largura);
        }
        if (atual.isEmpty())
            atual = palavra;
        else if (atual.size() + 1 + palavra.size() <= largura)
            atual += QLatin1Char(' ') + palavra;
        else
            pedacos << std::exchange(atual, palavra);
    }
    // A blank or empty text still yields one empty piece, so a caller always prints at least one
    // line.
    if (!atual.isEmpty() || pedacos.isEmpty())
        pedacos << atual;
    return pedacos;
}

// A description and an amount on one right-aligned line. When the amount is too long for the
// line, the blanks between description and amount give way first, so no digit is ever cut.
QString linhaValor(QString descricao, Decimal valor)
{
    // Only trailing blanks of the description are removed, and only while it still ends in two, so
    // at least one blank always stays between the description and the amount. If the line is still
    // too wide after that, the result is whatever alinharTexto does with an over-wide text.
    const QString texto = formatarValor(valor);
    while (descricao.size() + texto.size() > MemoCupom::Colunas && descricao.endsWith(QLatin1String("  ")))
        descricao.chop(1);
    return direita(descricao + texto, MemoCupom::Colunas);
}

} // namespace

Ecf::Ecf(ContextoEcf contexto) : c_(std::move(contexto)) {}

std::optional<QString> Ecf::modeloDesconhecido(int modelo) const
{
    // nullopt means the model is accepted, which lets each operation write value_or(its own
    // answer).
    if (modelo == EcfModelo)
        return std::nullopt;
    return QStringLiteral("Modelo de ECF não suportado: ") + QString::number(modelo);
}

// Composer lines are centred in the receipt width; a text wider than the centred width is broken
// into several centred lines instead of losing its end.
void Ecf::centralizada(const QString& texto)
{
    constexpr int largura = MemoCupom::Colunas;
    // The even width at or below the receipt width: a width of 41 gives 40, a width of 40 stays
    // 40.
    constexpr int alvo = largura % 2 == 0 ? largura : largura - 1;
    // The text is converted for the printer first, so widths are measured on what will actually be
    // printed.
    const QString t = textoImpressora(texto);
    const QStringList pedacos = t.size() <= alvo ? QStringList{t} : quebrar(t, alvo);
    // Each piece goes through EcfImprimirLinha into the buffer; EcfMensagem ends up holding only
    // the answer for the last piece.
    for (const QString& p : pedacos)
        EcfMensagem = EcfImprimirLinha(EcfModelo, alinharTexto(p, largura, QStringLiteral(" "),
                                                               Alinhamento::Centro));
}

void Ecf::cabecalhoEmpresa()
{
    // The company header is just its name, centred and broken into lines when too wide.
    centralizada(c_.empresa.NOME);
}

QString Ecf::EcfAbrirCupom(int modelo, const QString&, const QString&, bool, const QString&)
{
    // Opening a coupon only validates the model; nothing is composed or stored.
    return modeloDesconhecido(modelo).value_or(Ok);
}

QString Ecf::EcfVenderItem(int modelo, const QString& codigo, const QString& descricao,
                           const QString& /*tipoAcrescimo*/, Decimal acrescimo, Decimal desconto,
                           Decimal unitario, Decimal quantidade, const QString& aliquota,
                           const QString& unidade)
{
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    // Nothing is printed here: the item is only stored, formatted as a fiscal printer would take
    // it, and tipoAcrescimo is not used.
    ultimoItem_ = ItemEcf{
        codigo.left(13).trimmed(),
        dobrarAcentos(descricao.left(29).trimmed()),
        unidade.isEmpty() ? QStringLiteral("UN") : unidade,
        formatarDecimalSimples(quantidade, 3),
        formatarDecimalSimples(unitario, 3),
        formatarDecimalSimples(acrescimo, 2),
        formatarDecimalSimples(desconto, 2),
        aliquota,
    };
    return Ok;
}

QString Ecf::EcfCancelarItem(int modelo, const QString& item)
{
    bool ok = false;
    // Only whether the item number is an integer is checked; its value is not used afterwards.
    item.toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            (QLatin1Char('\'') + item + QStringLiteral("' não é um valor inteiro válido")).toStdString());
    return modeloDesconhecido(modelo).value_or(Ok);
}

QString Ecf::EcfDescontoAcrescimoSubtotal(int modelo, const QString&, const QString&, Decimal)
{
    return modeloDesconhecido(modelo).value_or(Ok);
}

QString Ecf::EcfEfetuarPagamento(int modelo, const QString&, int, Decimal)
{
    return modeloDesconhecido(modelo).value_or(Ok);
}

QString Ecf::EcfFecharCupom(int modelo, const QString&)
{
    return modeloDesconhecido(modelo).value_or(Ok);
}

QString Ecf::EcfCancelarCupom(int modelo)
{
    // The order of checks matters: model first, then an open sale, then the coupon kind, so an
    // open sale is never sent for cancellation.
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    // An open sale has no fiscal document yet: the sales screen just discards it.
    if (c_.estado.vendaAberta)
        return Ok;

    // A last-coupon code that does not end in 'N' is treated as an NFC-e and cancelled through the
    // callback; without a callback the answer is the not-cancelled message.
    if (!c_.estado.ultimoCupom.endsWith(QLatin1Char('N'))) {
        if (!c_.cancelarDocumentoFiscal)
            return QStringLiteral("NFC-e não CANCELADA");
        const QString r = c_.cancelarDocumentoFiscal(c_.estado.ultimoCupom);
        // The callback's two known answers are mapped to "OK" and the not-cancelled message; any
        // other text is passed through unchanged as the message for the operator.
        if (r == QLatin1String("CANCELADO"))
            return Ok;
        if (r == QLatin1String("NAO CANCELADO"))
            return QStringLiteral("NFC-e não CANCELADA");
        return r;
    }

    // A control coupon is no fiscal document: its cancellation is a printed receipt.
    EcfMensagem = EcfAbrirGerencial(modelo, alinharTexto(QStringLiteral("CANCELAMENTO DE CONTROLE"),
                                                         MemoCupom::Colunas, QStringLiteral(" "),
                                                         Alinhamento::Centro));
    cabecalhoEmpresa();
    centralizada(c_.empresa.ENDERECO);
    centralizada(c_.empresa.CIDADE + QStringLiteral(" - CEP ") + c_.empresa.CEP);
    centralizada(QStringLiteral(" Telefone: ") + c_.empresa.TELEFONE);
    EcfMensagem = EcfImprimirLinha(modelo, Tracos);
    // The operator code is zero-padded to two digits and followed by the name in 22 columns.
    EcfMensagem = EcfImprimirLinha(modelo, QStringLiteral("Caixa........: ")
                                               + zerosEsquerda(QString::number(c_.operadorCodigo), 2)
                                               + QLatin1Char(' ') + esquerda(c_.operadorNome, 22));
    EcfMensagem = EcfImprimirLinha(modelo, QStringLiteral("Operador.....: ") + esquerda(c_.operadorNome, 20));
    EcfMensagem = EcfImprimirLinha(modelo, QStringLiteral("Data.........: ") + formatarDataHora(c_.agora()));
    EcfMensagem = EcfImprimirLinha(modelo, Tracos);
    centralizada(QStringLiteral("COMPROVANTE DE CANCELAMENTO DE CONTROLE"));
    EcfMensagem = EcfImprimirLinha(modelo, Tracos);
    // The control number printed is the NFC-e component's document number, zero-padded to nine
    // digits.
    EcfMensagem = EcfImprimirLinha(modelo, QStringLiteral("Numero do controle: ")
                                               + zerosEsquerda(c_.estado.numeroDocumentoNFCe, 9));
    EcfMensagem = EcfImprimirLinha(modelo, Tracos);
    // Two empty lines at the end of the voucher.
    EcfMensagem = EcfImprimirLinha(modelo, QString());
    EcfMensagem = EcfImprimirLinha(modelo, QString());
    // The title read by the printing routine is set right before closing, after all lines are
    // composed.
    c_.estado.tituloDocumento = QStringLiteral("CANCELAMENTO DE CONTROLE");
    EcfMensagem = EcfFecharGerencial(modelo);
    // "OK" is returned whatever the individual line answers collected in EcfMensagem were.
    return Ok;
}

QString Ecf::EcfLeituraX(int modelo) { return modeloDesconhecido(modelo).value_or(Ok); }

QString Ecf::EcfNumeroCupom(int modelo)
{
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    // Which counter is read depends on whether the current sale issues a fiscal document.
    return c_.estado.emitirDocumentoFiscal ? c_.numeracao.lerNumeroFiscal()
                                           : c_.numeracao.lerNumeroNaoFiscal();
}

QString Ecf::EcfDataHora(int modelo)
{
    // The argument of value_or is built before the call, so the date is formatted even when the
    // model is rejected.
    return modeloDesconhecido(modelo).value_or(formatarDataHora(c_.agora()));
}

QString Ecf::EcfGrandeTotal(int modelo) { return modeloDesconhecido(modelo).value_or(Zero); }

// The reduction date and time is simply the current date and time.
QString Ecf::EcfDataHoraReducao(int modelo) { return EcfDataHora(modelo); }

QString Ecf::EcfDataMovimentoReducao(int modelo)
{
    // Day, month and four-digit year with no separators: always eight characters.
    return modeloDesconhecido(modelo).value_or(c_.agora().date().toString(QStringLiteral("ddMMyyyy")));
}

// The reduction totals have no fiscal memory to come from, so each answers "0" for the accepted
// model.
QString Ecf::EcfVendaBrutaReducao(int modelo) { return modeloDesconhecido(modelo).value_or(Zero); }
QString Ecf::EcfIssReducao(int modelo) { return modeloDesconhecido(modelo).value_or(Zero); }
QString Ecf::EcfTotalizadorGeralReducao(int modelo) { return modeloDesconhecido(modelo).value_or(Zero); }
QString Ecf::EcfTotalizadoresReducao(int modelo) { return modeloDesconhecido(modelo).value_or(Zero); }

QString Ecf::EcfAbrirGerencial(int modelo, const QString& titulo)
{
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    // Each report is its own document: the title of the previous one (a cancellation voucher,
    // whose printing asks first) must not carry over.
    c_.estado.tituloDocumento = titulo.trimmed();
    // Clearing the buffer makes each report start empty; lines added before this call are lost.
    c_.memo.limpar();
    return Ok;
}

QString Ecf::EcfImprimirLinha(int modelo, const QString& linha)
{
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    // Every line is padded to the receipt width before it enters the buffer.
    c_.memo.adicionar(esquerda(linha, MemoCupom::Colunas));
    return Ok;
}

QString Ecf::EcfFecharGerencial(int modelo)
{
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    // Printing errors are shown to the operator by the printing routine itself.
    c_.estado.imprimindoGerencial = true;
    Imprime_Memo_Cupom(c_.impressora, c_.memo, c_.db, c_.prompts, c_.estado.tituloDocumento,
                       c_.estado.imprimindoGerencial, c_.aposVia);
    c_.estado.imprimindoGerencial = false;
    return Ok;
}

QString Ecf::EcfSangria(int modelo, Decimal valor)
{
    if (auto erro = modeloDesconhecido(modelo))
        return *erro;
    const data::TEmpresa& e = c_.empresa;
    const QDateTime agora = c_.agora();
    // The formatted CNPJ is filled with trailing zeros up to 18 characters; one already 18 or
    // longer is left as is.
    QString cnpj = formatarCnpj(e.CNPJ);
    while (cnpj.size() < 18)
        cnpj.append(QLatin1Char('0'));

    // The answers of the composing calls below are not checked: the model was already validated,
    // and each answers "OK" for it.
    EcfAbrirGerencial(modelo, QStringLiteral("DANFENFCE"));
    cabecalhoEmpresa();
    centralizada(QStringLiteral("CNPJ: ") + cnpj);
    centralizada(QStringLiteral("  IE: ") + esquerda(e.IE, 10));
    centralizada(e.ENDERECO);
    centralizada(e.CIDADE + QStringLiteral(" - CEP ") + e.CEP);
    centralizada(QStringLiteral(" Telefone: ") + e.TELEFONE);
    EcfImprimirLinha(modelo, Tracos);
    // Document number zero-padded to seven digits, then the issue date in 10 columns and the time
    // as hours and minutes.
    EcfImprimirLinha(modelo, QStringLiteral("No. ") + zerosEsquerda(c_.estado.numeroNFCe, 7)
                                 + QStringLiteral("  Emi: ") + esquerda(formatarData(agora.date()), 10)
                                 + QLatin1Char(' ') + agora.time().toString(QStringLiteral("hh:mm")));
    EcfImprimirLinha(modelo, QStringLiteral("CAIXA........: ") + esquerda(QString::number(c_.operadorCodigo), 6)
                                 + QLatin1Char(' ') + esquerda(c_.operadorNome, 15));
    // The agreement and registration lines are printed only when they hold more than blanks.
    if (!c_.estado.convenioNome.trimmed().isEmpty())
        EcfImprimirLinha(modelo, QStringLiteral("Nome Convenio: ") + direita(c_.estado.convenioNome, 20));
    if (!c_.estado.matricula.trimmed().isEmpty())
        EcfImprimirLinha(modelo, QStringLiteral("Matricula....: ") + direita(c_.estado.matricula, 10));
    EcfImprimirLinha(modelo, Tracos);
    centralizada(QStringLiteral("NAO E DOCUMENTO FISCAL"));
    centralizada(QStringLiteral("COMPROVANTE NAO-FISCAL"));
    EcfImprimirLinha(modelo, Tracos);
    // Both the item line and the total line show the same withdrawn amount.
    EcfImprimirLinha(modelo, linhaValor(QStringLiteral("001    SANGRIA             "), valor));
    EcfImprimirLinha(modelo, linhaValor(QStringLiteral("TOTAL    R$            "), valor));
    EcfImprimirLinha(modelo, Tracos);

    // One copy, whatever the configured number of copies. A printer that refuses is reported to the
    // caller, whose retry question lets the operator fix the printer and try again.
    if (const QString erro = c_.impressora.Imprime_Memo(c_.memo); !erro.isEmpty())
        return erro;
    return Ok;
}

QString Ecf::EcfSuprimento(int modelo, const QString&, Decimal)
{
    // A supply is accepted with no document composed or printed.
    return modeloDesconhecido(modelo).value_or(Ok);
}

QString Ecf::EcfAbrirGaveta(int modelo) { return modeloDesconhecido(modelo).value_or(Ok); }

QString Ecf::EcfGerarCat52(int modelo, const QDate&, const QDate&, const QString&)
{
    // The "ERRO " prefix keeps the message in the form callers check for a failure; success is the
    // empty file name.
    if (auto erro = modeloDesconhecido(modelo))
        return QStringLiteral("ERRO ") + *erro;
    return {};
}

void Ecf::EcfGerarCat52(int, QString&, const QString&, const QDate&, const QDate&) {}

} // namespace valdoria::fiscal
