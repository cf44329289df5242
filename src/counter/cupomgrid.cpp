/*
 * Builds the fixed-width text of the coupon's item, discount, surcharge and cancellation lines,
 * and holds the open coupon as a Qt table model. Each line builder formats its figures, pads each
 * one into its column with figura, and uses excesso to count how far a figure overflows, so that
 * the description or the label gives up that many blanks. CupomGrid keeps a vector of LinhaCupom.
 * data() shows column 0 without markup and every other cell through celula, and colours rows by
 * their style. adicionar, definirSituacao and limpar send the matching model signals so attached
 * views follow.
 */
#include "cupomgrid.h"

#include "counter/valores.h"
#include "fiscal/texto.h"

#include <QBrush>
#include <QColor>
#include <QRegularExpression>
#include <algorithm>

namespace valdoria::counter {

namespace {

// Pads or fits the text to the width with blanks on the right, through fiscal::alinharTexto.
QString esquerda(const QString& texto, int largura)
{
    return fiscal::alinharTexto(texto, largura, QStringLiteral(" "), fiscal::Alinhamento::Esquerda);
}

// A figure right-aligned in its column, with at least one blank before it. A figure too wide for
// its column keeps every digit (a cut amount reads as another amount) and its blank (figures run
// together read as one): the caller gives that room back elsewhere on the line, so the line keeps
// its width.
QString figura(const QString& texto, int largura)
{
    // Example: "12,500" (6 chars) in width 9 gets 3 blanks. A figure of 11 chars in width 9 still
    // gets one blank, giving 12 chars, 3 past its column.
    const qsizetype brancos = std::max<qsizetype>(1, largura - texto.size());
    return QString(brancos, QLatin1Char(' ')) + texto;
}

int excesso(const QString& texto, int largura)
{
    // Counts how many characters the figure plus its one blank runs past the column, or 0 if it
    // fits. Example: 11 chars in width 9 gives 11+1-9 = 3, the same overflow figura produces.
    return std::max<int>(0, int(texto.size()) + 1 - largura);
}

// Blanks that separate a label from its figure, fewer when the figure needs the room (at least one).
QString brancos(int quantidade, int cedidos)
{
    // Never fewer than one blank, even when the overflow is larger than the blanks on offer.
    return QString(std::max(1, quantidade - cedidos), QLatin1Char(' '));
}

QString opcional(const std::optional<Decimal>& v, int casas)
{
    // An absent value gives an empty cell, not a zero.
    return v ? v->toString(casas) : QString();
}

} // namespace

QString semMarcacao(const QString& texto)
{
    // Static, so the pattern is compiled once. It removes every run from a '<' to the next '>'.
    static const QRegularExpression marca(QStringLiteral("<[^>]*>"));
    return QString(texto).remove(marca);
}

QString linhaItem(int numeroItem, int codigoProduto, const QString& descricao, const QString& unidade,
                  Decimal quantidade, Decimal unitario, Decimal total)
{
    // Quantity and unit price are formatted with 3 places and the total with 2, through the fiscal
    // formatter.
    const QString q = fiscal::formatarDecimalSimples(quantidade, 3);
    const QString u = fiscal::formatarDecimalSimples(unitario, 3);
    const QString t = fiscal::formatarDecimalSimples(total, 2);
    // Long figures take their room from the description, never from their digits.
    const int larguraDescricao = std::max(0, 26 - excesso(q, 9) - excesso(u, 8) - excesso(t, 8));
    // The fixed parts are 4+1+6+1+1+2+9+8+8 characters around the description. Example: a unit
    // price of 9 chars overflows its 8-wide column by 2, so the description drops from 26 to 24.
    return fiscal::zerosEsquerda(QString::number(numeroItem), 4) + QLatin1Char(' ')
        + fiscal::zerosEsquerda(QString::number(codigoProduto), 6) + QLatin1Char(' ')
        + esquerda(descricao, larguraDescricao) + QLatin1Char(' ') + esquerda(unidade, 2)
        + figura(q, 9) + figura(u, 8) + figura(t, 8);
}

QString linhaDesconto(Decimal valor)
{
    // The discount is negated so that its figure prints with a minus sign.
    const QString v = formatoValor(-valor);
    return QStringLiteral("<i><FONT color=\"#FF0000\">            Desconto em R$") + brancos(22, excesso(v, 9))
        + figura(v, 9) + QStringLiteral("</i></FONT>");
}

QString linhaAcrescimo(Decimal valor)
{
    const QString v = formatoValor(valor);
    // One blank fewer than the discount line because "Acréscimo" is one letter longer than
    // "Desconto".
    return QStringLiteral("<i><FONT color=\"#0000FF\">            Acréscimo em R$") + brancos(21, excesso(v, 9))
        + figura(v, 9) + QStringLiteral("</i></FONT>");
}

QString linhaCancelamento(int numeroItem, Decimal quantidade, Decimal unitario, Decimal total)
{
    // Quantity and total are negated, while the unit price stays positive.
    const QString q = formatoQuantidade(-quantidade);
    const QString u = formatoValor(unitario);
    const QString t = formatoValor(-total);
    // The overflow of all three figures comes out of the 12 blanks after the label, leaving at
    // least one.
    return QStringLiteral("<FONT color=\"#FF0000\">Cancelamento do Item")
        + brancos(12, excesso(q, 10) + excesso(u, 9) + excesso(t, 9))
        + fiscal::zerosEsquerda(QString::number(numeroItem), 4) + QStringLiteral("  ")
        + figura(q, 10) + figura(u, 9) + figura(t, 9) + QStringLiteral("</FONT>");
}

int CupomGrid::rowCount(const QModelIndex& parent) const
{
    // The table is flat: any valid parent has no rows.
    return parent.isValid() ? 0 : int(linhas_.size());
}

int CupomGrid::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Colunas;
}

QString CupomGrid::celula(int i, int coluna) const
{
    // linha uses at(), so a row out of range throws std::out_of_range.
    const LinhaCupom& l = linha(i);
    // Discount and surcharge lines leave the numeric item columns empty. String columns are
    // returned as stored.
    const bool item = !l.detalhe;
    switch (coluna) {
    case 0: return l.texto;
    // The style is given as its enum value: 1, 3, 4 or 5.
    case 1: return QString::number(int(l.estilo));
    case 2: return l.item;
    case 3: return item ? QString::number(l.codigoProduto) : QString();
    case 4: return l.descricao;
    case 5: return item ? l.quantidade.toString(3) : QString();
    case 6: return item ? l.unitario.toString(3) : QString();
    case 7: return opcional(l.descontoUnitario, 2);
    case 8: return opcional(l.acrescimoUnitario, 2);
    case 9: return item ? l.total.toString(2) : QString();
    case 10: return item ? l.aliquota.toString(2) : QString();
    case 11: return l.cst;
    case 12: return l.unidade;
    case 13: return item ? QString::number(l.situacao) : QString();
    case 14: return l.tamanho;
    case 15: return l.cor;
    case 16: return l.codigoAbastecimento;
    case 17: return l.codigoGrade;
    case 18: return l.codigoDigitado;
    default: return {};
    }
}

QVariant CupomGrid::data(const QModelIndex& index, int role) const
{
    // Rows past the end give an empty variant before the throwing linha() is reached.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LinhaCupom& l = linha(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Only column 0 is stripped of markup for display. EditRole returns the marks as stored.
        return index.column() == 0 ? semMarcacao(l.texto) : celula(index.row(), index.column());
    case Qt::EditRole:
        return celula(index.row(), index.column());
    case Qt::ToolTipRole:
        return l.descricao;
    case Qt::ForegroundRole:
        // Cancelled and discount rows share the same red. Item rows take the view's default
        // colour.
        switch (l.estilo) {
        case EstiloLinha::Cancelado: return QBrush(QColor(0xC6, 0x28, 0x28));
        case EstiloLinha::Desconto: return QBrush(QColor(0xC6, 0x28, 0x28));
        case EstiloLinha::Acrescimo: return QBrush(QColor(0x15, 0x65, 0xC0));
        case EstiloLinha::Item: return {};
        }
        // Reached for a style value outside the enum.
        return {};
    default:
        return {};
    }
}

void CupomGrid::adicionar(LinhaCupom linha)
{
    // The new row goes at index n, the current count. The begin/end pair tells views that exactly
    // one row is inserted there.
    const int n = rowCount();
    beginInsertRows({}, n, n);
    linhas_.push_back(std::move(linha));
    endInsertRows();
}

void CupomGrid::definirSituacao(int linha, int situacao)
{
    // at() throws on a bad row. Only column 13 is reported as changed.
    linhas_.at(std::size_t(linha)).situacao = situacao;
    emit dataChanged(index(linha, 13), index(linha, 13));
}

void CupomGrid::limpar()
{
    // A reset rather than a row removal, since every row goes.
    beginResetModel();
    linhas_.clear();
    endResetModel();
}

} // namespace valdoria::counter
