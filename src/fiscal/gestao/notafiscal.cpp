/*
 * Loads one NFCE record for a detail view: its header fields, the client's name and documents
 * through a left join, the values as Decimal, and the items. Item names come from the product
 * catalogue but are replaced by each item's xProd from the document's XML when that XML can be
 * read. The XML comes from the XML column, or else from the file named by NFE_XML. carregarDetalhe
 * returns nothing only when the record itself cannot be read; a failed item query still returns
 * the header.
 */
#include "notafiscal.h"

#include "data/database.h"

#include <QDomDocument>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fiscal::gestao {

namespace {

// A null value gives a default Decimal. Text is parsed exactly when it can be, and falls back to a
// double conversion otherwise.
Decimal decimal(const QVariant& v)
{
    if (v.isNull())
        return {};
    if (const auto d = Decimal::parse(v.toString()))
        return *d;
    return Decimal::fromDouble(v.toDouble());
}

QString texto(const QVariant& v) { return v.toString().trimmed(); }

} // namespace

std::vector<std::pair<int, QString>> descricoesDoXml(const QByteArray& xml)
{
    std::vector<std::pair<int, QString>> r;
    QDomDocument doc;
    // Parsed with namespaces so that only elements in the NFe namespace are found below. Empty or
    // malformed XML gives an empty list, and the catalogue names then stay in place.
    if (xml.isEmpty() || !doc.setContent(xml, true))
        return r;
    const QDomNodeList dets = doc.elementsByTagNameNS(QStringLiteral("http://www.portalfiscal.inf.br/nfe"), QStringLiteral("det"));
    for (int i = 0; i < dets.size(); ++i) {
        const QDomElement det = dets.at(i).toElement();
        const QString xProd = det.firstChildElement(QStringLiteral("prod")).firstChildElement(QStringLiteral("xProd")).text();
        // A missing or non-numeric nItem becomes 0, which carregarDetalhe never matches.
        r.emplace_back(det.attribute(QStringLiteral("nItem")).toInt(), xProd);
    }
    return r;
}

std::optional<DetalheNota> carregarDetalhe(data::Database& local, const QString& codigo, QString* erro)
{
    QSqlQuery q(local.handle());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "select n.CODIGO, n.NUMERO, n.MODELO_NF, n.SERIE_NF, n.CFOP, n.MOVIMENTO, n.CODFILIAL, n.CODCLIENTE, "
        "c.NOME, c.CPF, c.RG, c.ENDERECO, n.DATA, n.DATA_SAIDA, n.SITUACAO_A, n.NFE_SITUACAO, n.VALOR_PRODUTOS, "
        "n.DESCONTO, n.TOTAL_NOTA, n.BASE_CALCULO, n.VALOR_ICMS, n.BASE_SUB, n.ICMS_SUB, n.FRETE, n.SEGURO, "
        "n.OUTRAS_DESPESAS, n.VALOR_TOTAL_IPI, n.PIS, n.COFINS, n.ITENS, n.NFE_XML, n.PROTOCOLO_NFCE, "
        "n.PROTOCOLO_DATAHORA_NFCE, n.NFE_CANC_PROTOCOLO, n.NFE_CANC_DATAHORA, n.CHAVE, n.XML "
        "from NFCE n left join CLIENTE c on c.CODIGO = n.CODCLIENTE where n.CODIGO = ?"));
    q.addBindValue(codigo);
    // A database error reports its own text; an empty result reports that the NFC-e was not found.
    if (!q.exec() || !q.next()) {
        if (erro)
            *erro = q.lastError().isValid() ? q.lastError().text() : QStringLiteral("NFC-e não encontrada.");
        return std::nullopt;
    }
    DetalheNota d;
    d.codigo = texto(q.value(0));
    d.numero = texto(q.value(1));
    d.modelo = texto(q.value(2));
    d.serie = texto(q.value(3));
    d.cfop = texto(q.value(4));
    d.movimento = texto(q.value(5));
    d.codFilial = texto(q.value(6));
    d.codCliente = q.value(7).toInt();
    d.cliente = texto(q.value(8));
    d.cpf = texto(q.value(9));
    d.rg = texto(q.value(10));
    d.endereco = texto(q.value(11));
    d.data = q.value(12).toDateTime();
    d.dataSaida = q.value(13).toDateTime();
    d.situacao = q.value(15).toInt();
    // Cancelled at the authority (8) or marked so on the row.
    d.cancelada = texto(q.value(14)) == QStringLiteral("C") || d.situacao == 8;
    d.valorProdutos = decimal(q.value(16));
    d.desconto = decimal(q.value(17));
    d.totalNota = decimal(q.value(18));
    d.baseCalculo = decimal(q.value(19));
    d.valorIcms = decimal(q.value(20));
    d.baseSub = decimal(q.value(21));
    d.icmsSub = decimal(q.value(22));
    d.frete = decimal(q.value(23));
    d.seguro = decimal(q.value(24));
    d.outrasDespesas = decimal(q.value(25));
    d.valorIpi = decimal(q.value(26));
    d.pis = decimal(q.value(27));
    d.cofins = decimal(q.value(28));
    d.itens = q.value(29).toInt();
    d.arquivoXml = texto(q.value(30));
    d.protocolo = texto(q.value(31));
    d.protocoloDataHora = texto(q.value(32));
    d.protocoloCancelamento = texto(q.value(33));
    d.dataHoraCancelamento = texto(q.value(34));
    d.chave = texto(q.value(35));
    QByteArray xml = q.value(36).toString().toUtf8();
    // Releases the first query's result before the item query runs on the same connection.
    q.finish();
    if (xml.isEmpty()) {
        QFile f(d.arquivoXml);
        if (f.open(QIODevice::ReadOnly))
            xml = f.readAll();
    }
    const auto descricoes = descricoesDoXml(xml);

    // Items are listed even when their product has left the catalogue.
    QSqlQuery i(local.handle());
    i.setForwardOnly(true);
    i.prepare(QStringLiteral(
        "select item.ITEM, item.CODPRODUTO, pro.NOME, pro.UNIDADE, item.QTDE, item.UNITARIO, item.DESCONTO, "
        "item.TOTAL, item.CFOP, item.CST from NFCEITENS item "
        "left join ESTOQUE pro on lpad(cast(pro.CODIGO as varchar(12)), 6, '0') = item.CODPRODUTO "
        "where item.CODNOTA = ? order by item.ITEM, item.CODIGO"));
    i.addBindValue(d.codigo);
    if (!i.exec()) {
        if (erro)
            *erro = i.lastError().text();
        // Returns the header without items; `erro` is set, so the caller can tell this from a full
        // load.
        return d;
    }
    while (i.next()) {
        ItemNota it;
        it.item = i.value(0).toInt();
        it.codProduto = texto(i.value(1));
        it.descricao = texto(i.value(2));
        // If several det elements share a number, the last one in the XML wins.
        for (const auto& [n, xProd] : descricoes)
            if (n == it.item && it.item > 0)
                it.descricao = xProd;
        it.unidade = texto(i.value(3));
        it.qtde = decimal(i.value(4));
        it.unitario = decimal(i.value(5));
        it.desconto = decimal(i.value(6));
        it.total = decimal(i.value(7));
        it.cfop = texto(i.value(8));
        it.cst = texto(i.value(9));
        d.itensNota.push_back(it);
    }
    return d;
}

} // namespace valdoria::fiscal::gestao
