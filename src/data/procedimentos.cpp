/*
 * Calls the database's stored procedures through Qt SQL on the connection a Procedimentos is built
 * with. Each typed wrapper flattens its struct into a QVariantList in the procedure's parameter
 * order and passes it to executar, which builds an EXECUTE PROCEDURE statement with one positional
 * placeholder per value. The counter wrappers call contador instead, which reads the single value
 * the procedure returns. The v overloads turn invalid dates and times and an empty optional into
 * typed nulls, so those parameters arrive as SQL NULL.
 */
#include "procedimentos.h"

#include "database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::data {

namespace {

// Amounts go to the procedures' DOUBLE PRECISION parameters; the tables store them as NUMERIC,
// which rounds the binary value back to the exact decimal.
QVariant v(const Decimal& d) { return d.toDouble(); }
QVariant v(const QString& s) { return s.isNull() ? QVariant(QString()) : QVariant(s); }
// A null QVariant that still carries the QDate type binds as NULL for a date parameter.
QVariant v(const QDate& d) { return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate)); }
QVariant v(const QTime& t) { return t.isValid() ? QVariant(t) : QVariant(QMetaType(QMetaType::QTime)); }
QVariant v(int i) { return i; }
// An empty optional becomes a typed null int, so a missing code is sent as NULL rather than 0.
QVariant v(std::optional<int> i) { return i ? QVariant(*i) : QVariant(QMetaType(QMetaType::Int)); }

} // namespace

// Blank, non-numeric, zero or negative codes give nullopt, which v turns into NULL: " 15 " gives
// 15, "0" gives nullopt.
std::optional<int> codigoCliente(const QString& codigo)
{
    bool ok = false;
    const int n = codigo.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return n;
}

ResultadoSP Procedimentos::executar(const QString& nome, const QVariantList& valores)
{
    QString marcadores;
    // Three values give "?, ?, ?", one placeholder per value, so binding below always matches in
    // count.
    for (qsizetype i = 0; i < valores.size(); ++i)
        marcadores += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    QSqlQuery q(db_.handle());
    // An empty list gives the bare procedure name with no parentheses.
    const QString sql = valores.isEmpty() ? QStringLiteral("EXECUTE PROCEDURE ") + nome
                                          : QStringLiteral("EXECUTE PROCEDURE %1(%2)").arg(nome, marcadores);
    if (!q.prepare(sql))
        return {q.lastError().text().trimmed()};
    // Binding is positional, so each wrapper's list order must follow the procedure's parameter
    // order.
    for (const QVariant& value : valores)
        q.addBindValue(value);
    if (!q.exec())
        return {q.lastError().text().trimmed()};
    // A default-constructed ResultadoSP reports success; the failure paths above carry the trimmed
    // driver error text.
    return {};
}

std::optional<qint64> Procedimentos::contador(const QString& nome, QString* erro)
{
    QSqlQuery q(db_.handle());
    // The procedure must return a row; its first column is read as a 64-bit integer.
    if (q.exec(QStringLiteral("EXECUTE PROCEDURE ") + nome) && q.next())
        return q.value(0).toLongLong();
    // A failed execution and an empty result both land here; erro may be null when the caller does
    // not want the text.
    if (erro)
        *erro = q.lastError().text().trimmed();
    return std::nullopt;
}

ResultadoSP Procedimentos::spCupom_Temp(const CupomTempInsert& p)
{
    // Number, ECF, date and time in the order ST_CUPOM_TEMP_INSERT expects.
    return executar(QStringLiteral("ST_CUPOM_TEMP_INSERT"), {v(p.NUMERO), v(p.ECF), v(p.DATA), v(p.HORA)});
}

ResultadoSP Procedimentos::spCupom_Temp_Edit(const QString& PROCEDIMENTO)
{
    return executar(QStringLiteral("ST_CUPOM_TEMP_EDIT"), {v(PROCEDIMENTO)});
}

ResultadoSP Procedimentos::spCupom_Temp_delete()
{
    // No parameters, so executar issues the bare EXECUTE PROCEDURE.
    return executar(QStringLiteral("ST_CUPOM_TEMP_DELETE"), {});
}

ResultadoSP Procedimentos::spCupom(const CupomInsert& p)
{
    // Amount fields pass through the Decimal overload and optional client codes through the
    // optional one, so the list mixes value types in parameter order.
    return executar(QStringLiteral("ST_CUPOM_INSERT"),
                    {v(p.CODIGO), v(p.NUMERO), v(p.ECF), v(p.DATA), v(p.HORA), v(p.QTDE_ITEM),
                     v(p.VALOR_PRODUTO), v(p.VALOR_DESCONTO), v(p.VALOR_ACRESCIMO), v(p.VALOR_TOTAL),
                     v(p.VALOR_PAGO), v(p.VALOR_TROCO), v(p.COD_CLIENTE), v(p.CANCELADO),
                     v(p.CPF_CONSUMIDOR), v(p.NOME_CONSUMIDOR), v(p.COD_VENDEDOR), v(p.COD_CAIXA),
                     v(p.ECF_CAIXA), v(p.SERIE_CUPOM), v(p.FISCAL), v(p.NUMERO_FISCAL)});
}

ResultadoSP Procedimentos::spCupom_Item(const CupomItemInsert& p)
{
    return executar(QStringLiteral("ST_CUPOM_ITEM_INSERT"),
                    {v(p.CODIGO), v(p.COD_POSTO_ABASTECIMENTO), v(p.COD_CUPOM), v(p.ITEM),
                     v(p.COD_PRODUTO), v(p.UNIDADE), v(p.QTDE), v(p.VALOR_UNITARIO),
                     v(p.VALOR_SUBTOTAL), v(p.VALOR_DESCONTO), v(p.VALOR_ACRESCIMO), v(p.VALOR_TOTAL),
                     v(p.CST), v(p.ALIQUOTA), v(p.CANCELADO), v(p.COD_TOTALIZADOR), v(p.TAMANHO),
                     v(p.COR), v(p.CODGRADE), v(p.CODBARRAS)});
}

ResultadoSP Procedimentos::spCupom_Forma(const CupomFormaInsert& p)
{
    return executar(QStringLiteral("ST_CUPOM_FORMA_INSERT"),
                    {v(p.CODIGO), v(p.COD_CUPOM), v(p.FORMA), v(p.VALOR), v(p.PRESTACAO), v(p.TIPO)});
}

ResultadoSP Procedimentos::spCupom_Consumidor(const CupomConsumidorInsert& p)
{
    return executar(QStringLiteral("ST_CUPOM_CONSUMIDOR_INSERT"),
                    {v(p.CODIGO), v(p.COD_CLIENTE), v(p.NOME), v(p.ENDERECO), v(p.BAIRRO),
                     v(p.CIDADE), v(p.UF), v(p.CEP), v(p.CPF), v(p.RG), v(p.PLACA), v(p.KM),
                     v(p.VENDEDOR), v(p.INFO_ADICIONAL1), v(p.INFO_ADICIONAL2), v(p.MOTORISTA)});
}

ResultadoSP Procedimentos::spCupom_Crediario(const CupomCrediarioInsert& p)
{
    return executar(QStringLiteral("ST_CUPOM_CREDIARIO_INSERT"),
                    {v(p.CODIGO), v(p.COD_CUPOM), v(p.DATA), v(p.HORA), v(p.COD_CLIENTE),
                     v(p.VENCIMENTO), v(p.VALOR), v(p.DESCRICAO)});
}

ResultadoSP Procedimentos::spNao_Fiscal(const NaoFiscalInsert& p)
{
    return executar(QStringLiteral("ST_NAO_FISCAL"),
                    {v(p.CODIGO), v(p.ECF), v(p.DATA), v(p.INDICE), v(p.DESCRICAO), v(p.VALOR),
                     v(p.COO), v(p.GNF), v(p.GRG), v(p.CDC), v(p.DENOMINACAO), v(p.HORA)});
}

ResultadoSP Procedimentos::spReducaoZ(const ReducaoZInsert& p)
{
    return executar(QStringLiteral("ST_REDUCAOZ"),
                    {v(p.CODIGO), v(p.ECF), v(p.USUARIO), v(p.CRZ), v(p.COO), v(p.CRO),
                     v(p.DATA_MOVIMENTO), v(p.DATA_EMISSAO), v(p.HORA_EMISSAO),
                     v(p.TOTALIZADOR_GERAL), v(p.VENDA_BRUTA), v(p.CANCELAMENTO_ICMS),
                     v(p.DESCONTO_ICMS), v(p.TOTAL_ISS), v(p.CANCELAMENTO_ISS), v(p.DESCONTO_ISS),
                     v(p.VENDA_LIQUIDA), v(p.ACRESCIMO_ICMS), v(p.ACRESCIMO_ISS), v(p.ECF_CAIXA)});
}

ResultadoSP Procedimentos::spReducaoZ_Total_Parcial(const ReducaoZTotalParcialInsert& p)
{
    return executar(QStringLiteral("ST_REDUCAOZ_TOTAL_PARCIAL"),
                    {v(p.CODIGO), v(p.COD_REDUCAOZ), v(p.TOTALIZADOR), v(p.VALOR)});
}

ResultadoSP Procedimentos::spDAV(const DavInsert& p)
{
    return executar(QStringLiteral("ST_DAV"),
                    {v(p.CODIGO), v(p.ECF), v(p.COO), v(p.NUMERO), v(p.DATA), v(p.TITULO),
                     v(p.VALOR), v(p.COO_CUPOM_FISCAL), v(p.CCF)});
}

ResultadoSP Procedimentos::St_Abastecimento(const AbastecimentoInsert& p)
{
    return executar(QStringLiteral("ST_ABASTECIMENTO_INSERT"),
                    {v(p.CODIGO), v(p.BOMBA), v(p.BICO), v(p.DATA), v(p.HORA), v(p.COD_PRODUTO),
                     v(p.QTDE), v(p.UNITARIO), v(p.TOTAL), v(p.EI), v(p.EF), v(p.SITUACAO),
                     v(p.TANQUE), v(p.NUMERO_ABASTECIMENTO)});
}

ResultadoSP Procedimentos::st_bico_movimento(const BicoMovimento& p)
{
    // Nozzle code, date, final reading and volume, in the procedure's order.
    return executar(QStringLiteral("ST_BICO_MOVIMENTO"), {v(p.COD_BICO), v(p.DATA), v(p.EF), v(p.VOLUME)});
}

std::optional<qint64> Procedimentos::spCodigo_Global(QString* erro)
{
    // Each counter wrapper returns the next number from its own procedure, or nullopt with the
    // error in erro.
    return contador(QStringLiteral("ST_CODIGO_GLOBAL"), erro);
}

std::optional<qint64> Procedimentos::spDav_Codigo(QString* erro)
{
    return contador(QStringLiteral("SPCODIGO_DAV"), erro);
}

std::optional<qint64> Procedimentos::St_Abastecimento_codigo(QString* erro)
{
    return contador(QStringLiteral("ST_ABASTECIMENTO_CODIGO"), erro);
}

} // namespace valdoria::data
