/*
 * Decides where a checkout's XML files live and stores an issued NFC-e as one NFCE row plus one
 * NFCEITENS row per item. The folder helpers all go through pastaMes, so documents, events and
 * voidings share one layout of base/type/month. gravarNFCe does all its work in a single
 * transaction: it looks the key up first, brings an existing row up to date, or else takes the
 * next code, inserts the header and then the items. It commits only after the last item, so any
 * failure returns before the commit. visualizarXml reuses salvarXml to write a temporary copy
 * beside the program for viewing.
 */
#include "fiscal/nfce/gravacao.h"
#include "data/consulta.h"

#include "data/database.h"
#include "platform/gravacaoarquivo.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

namespace valdoria::fiscal::nfce {

namespace {

// Builds base/tipo/yyyyMM, for example an emission in month 7 goes under xml_vendas/<year>07, so
// each month's files sit in their own folder.
QString pastaMes(const QString& base, const char* tipo, const QDate& data)
{
    return QDir(base).filePath(QString::fromLatin1(tipo) + QLatin1Char('/') + data.toString(QStringLiteral("yyyyMM")));
}

QVariant valor(const Decimal& d) { return d.toDouble(); }

// The CST column keeps the three-digit form of the ICMS CSTs of regime normal it knows.
QVariant cstColuna(const QString& cst)
{
    static const QStringList conhecidos = {
        QStringLiteral("00"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30"),
        QStringLiteral("40"), QStringLiteral("41"), QStringLiteral("45"), QStringLiteral("50"),
        QStringLiteral("51"), QStringLiteral("60"), QStringLiteral("70"), QStringLiteral("80"),
        QStringLiteral("81"), QStringLiteral("90")};
    if (conhecidos.contains(cst))
        return QString(QLatin1Char('0') + cst);
    return QVariant(QMetaType::fromType<QString>());
}

// An empty text is bound as SQL NULL of text type rather than as an empty string.
QVariant textoOuNulo(const QString& t)
{
    return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}

bool executar(QSqlQuery& q, const QString& sql, const QVariantList& valores, QString& erro)
{
    return data::executar(q, sql, valores, &erro);
}

} // namespace

QString pastaXmlVendas(const QString& base, const QDate& data) { return pastaMes(base, "xml_vendas", data); }
QString pastaXmlEventos(const QString& base, const QDate& data) { return pastaMes(base, "xml_eventos", data); }
QString pastaXmlInutilizacao(const QString& base, const QDate& data)
{
    return pastaMes(base, "xml_inutilizacao", data);
}

QString arquivoXmlVenda(const QString& base, const QString& chave, const QDate& emissao)
{
    return QDir(pastaXmlVendas(base, emissao)).filePath(chave + QStringLiteral("-nfe.xml"));
}

// Creates the whole parent folder chain first; if that fails, the reason names the file. Otherwise
// the result is whatever gravarArquivo reports.
QString salvarXml(const QString& arquivo, const QByteArray& xml)
{
    if (!QDir().mkpath(QFileInfo(arquivo).absolutePath()))
        return QStringLiteral("Não foi possível criar a pasta de ") + arquivo;
    return gravarArquivo(arquivo, xml);
}

Resultado<QString> gravarNFCe(data::Database& local, const RegistroNFCe& r)
{
    using R = Resultado<QString>;
    if (!r.nfce)
        return R::falha(QStringLiteral("NFC-e ausente."));
    const DocumentoNFCe& doc = r.nfce->documento;
    // Rebuilt from the date and time alone, so the stored value is a local time without the
    // document's own offset.
    const QDateTime emissao(doc.emissao.date(), doc.emissao.time());
    QString erro;

    // Every early return below leaves without calling commit; only the two commit calls finish the
    // work.
    data::Transaction t(local);
    if (!t.active())
        return R::falha(t.error());
    QSqlQuery q(local.handle());

    // A document is stored once: recording it again (a restart that finds it authorised) only
    // brings its row up to date.
    if (!executar(q, QStringLiteral("select CODIGO from NFCE where CHAVE = ?"), {doc.chave}, erro))
        return R::falha(erro);
    // The key is already stored. Only an authorised record updates it (situation 6, protocol in
    // both protocol columns, nfeProc XML). A non-authorised repeat changes nothing and just
    // returns the existing code.
    if (q.next()) {
        const QString existente = q.value(0).toString();
        // Releases the select's result set before the same query object runs the update.
        q.finish();
        if (r.autorizada
            && !executar(q, QStringLiteral("update NFCE set NFE_SITUACAO = ?, NFE_PROTOCOLO = ?, PROTOCOLO_NFCE = ?, "
                                           "PROTOCOLO_DATAHORA_NFCE = ?, XML = ? where CODIGO = ?"),
                         {SituacaoEnviada, r.protocolo ? r.protocolo->numero : QString(),
                          r.protocolo ? r.protocolo->numero : QString(), r.protocolo ? r.protocolo->dhRecbto : QString(),
                          QString::fromUtf8(r.xml), existente},
                         erro))
            return R::falha(erro);
        if (!t.commit())
            return R::falha(t.error());
        return R::ok(existente);
    }

    // Codes are compared as integers, not as zero-padded text. An empty table makes max() NULL,
    // which reads as 0, so the first code is "000000001"; a max of 41 gives "000000042".
    if (!executar(q, QStringLiteral("select max(cast(codigo as integer)) from NFCE"), {}, erro))
        return R::falha(erro);
    const qint64 ultimo = q.next() ? q.value(0).toLongLong() : 0;
    const QString codigo = QString::number(ultimo + 1).rightJustified(9, QLatin1Char('0'));

    const QString sqlNota = QStringLiteral(
        "insert into NFCE (CODIGO, NUMERO, CFOP, DATA, CODCLIENTE, VALOR_PRODUTOS, TOTAL_NOTA, "
        "BASE_CALCULO, VALOR_ICMS, BASE_SUB, ICMS_SUB, ITENS, DESCONTO, SITUACAO, MOTIVO, CODFILIAL, "
        "DATA_SAIDA, HORA, SITUACAO_A, MODELO_NF, SERIE_NF, VALOR_ISENTO_ICMS, ALIQUOTA_ICMS, SIT, "
        "CODLANCAMENTO, TIPO, CODVENDEDOR, OPERACAO, MOVIMENTO, BAIXA_ESTOQUE, DESCONTO_ITEM, "
        "CODIGOMODELO, INTEGRACAO, NFE_SITUACAO, NFE_XML, VAREJO_ATACADO, INDUSTRIALIZACAO, "
        "NFE_PROTOCOLO, EMAILENVIADONFE, CHAVE, CD_VENDA, XML, FORMA_EMISSAO, DIGEST_VALUE_NFCE, EX, "
        "CODIGO_CUPOM, PROTOCOLO_NFCE, PROTOCOLO_DATAHORA_NFCE) values "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const Decimal zero;
    const QString vazio;
    // A null double, bound to the two weight columns of each item.
    const QVariant nulo(QMetaType::fromType<double>());
    const QString protocolo = r.protocolo ? r.protocolo->numero : QString();
    const QString dataHoraProtocolo = r.protocolo ? r.protocolo->dhRecbto : QString();
    // Must stay in the exact order of the 48 columns of sqlNota. A column added to one list needs
    // its value in the same position of the other.
    const QVariantList nota = {
        codigo,
        r.numero.rightJustified(9, QLatin1Char('0')),
        QStringLiteral("VENDA"),
        emissao,
        r.codigoCliente > 0 ? QVariant(r.codigoCliente) : QVariant(QMetaType::fromType<int>()),
        valor(doc.totais.vProd),
        valor(doc.totais.vNF),
        valor(doc.totais.vBC),
        valor(doc.totais.vICMS),
        valor(zero), valor(zero),
        int(doc.itens.size()) - 1,
        valor(doc.totais.vDesc),
        1,
        vazio,
        QStringLiteral("000001"),
        emissao,
        emissao.time().toString(QStringLiteral("hh:mm")),
        vazio,
        QStringLiteral("65"),
        QString::number(r.serie),
        valor(zero), valor(zero),
        vazio, vazio, vazio, vazio, vazio,
        QStringLiteral("S"), QStringLiteral("S"),
        valor(zero),
        QStringLiteral("65"),
        1,
        r.autorizada ? SituacaoEnviada : r.emDuvida ? SituacaoEmDuvida : SituacaoAguardando,
        r.arquivoXml,
        QStringLiteral("N"), QStringLiteral("N"),
        protocolo,
        vazio,
        doc.chave,
        r.codigoVenda,
        QString::fromUtf8(r.xml),
        QStringLiteral("N"),
        r.nfce->digestValue,
        0,
        r.codigoCupom,
        protocolo,
        dataHoraProtocolo,
    };
    if (!executar(q, sqlNota, nota, erro))
        return R::falha(erro);

    // Item codes carry on from the table's largest CODIGO and are pre-incremented, so an empty
    // table starts at 1.
    if (!executar(q, QStringLiteral("select MAX(codigo) as ultimo from NFCEITENS"), {}, erro))
        return R::falha(erro);
    qint64 codigoItem = q.next() ? q.value(0).toLongLong() : 0;
    const QString sqlItem = QStringLiteral(
        "insert into NFCEITENS (CODIGO, CODNOTA, CODPRODUTO, QTDE, UNITARIO, IPI, VALOR_IPI, "
        "MARGEM_AGREGADA, OUTRAS, PIS_ALIQUOTA, PIS_BASE, PIS_VALOR, COFINS_ALIQUOTA, COFINS_BASE, "
        "COFINS_VALOR, ICMS, CFOP, CLASSIFICACAO_FISCAL, CST, VALOR_ICMS, BASE_CALCULO, BASE_SUB, "
        "ICMS_SUB, ICMS_REDUZIDO, ISENTO, DESCONTO, SUBTOTAL, TOTAL, CODLANCAMENTO, CODGRADE, SERIAL, "
        "GRADE, PESO_BRUTO, PESO_LIQUIDO, COMPLEMENTO, CSOSN, ITEM, CODBARRA, ALTERA_ITEM, "
        "COD_BENEFICIOFISCAL) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const ItemNFCe& i : doc.itens) {
        // Positional, in the 40-column order of sqlItem. The retained ICMS-ST value fills both
        // ICMS_REDUZIDO and ISENTO, and CSOSN is left empty.
        const QVariantList item = {
            ++codigoItem,
            codigo,
            i.codigo.rightJustified(6, QLatin1Char('0')),
            valor(i.quantidade),
            valor(i.valorUnitario),
            valor(zero), valor(zero), valor(zero),   // IPI, its value, added margin
            valor(i.acrescimo),                      // OUTRAS: the item's share of the surcharge
            valor(zero), valor(zero), valor(zero), valor(zero), valor(zero), valor(zero),   // PIS, COFINS
            valor(i.aliquota),
            i.cfop,
            i.ncm,
            cstColuna(i.cst),
            valor(i.valorIcms),
            valor(zero), valor(zero), valor(zero),   // ICMS-ST base and value: none filled
            valor(i.vIcmsStRet), valor(i.vIcmsStRet),
            valor(i.desconto),
            valor(i.valor),
            valor(i.liquido()),
            vazio, vazio, vazio, vazio,
            nulo, nulo,                              // weights
            vazio, vazio,
            i.numero,
            i.cEAN,
            0,
            textoOuNulo(i.cBenef),
        };
        if (!executar(q, sqlItem, item, erro))
            return R::falha(erro);
    }
    if (!t.commit())
        return R::falha(t.error());
    return R::ok(codigo);
}

QString visualizarXml(const QByteArray& xml, const QString& pastaPrograma, const QString& nome, bool abrir)
{
    // The name is ours (a component's), never a path from outside.
    QString seguro = nome;
    // Strips separators and ".." so the file is created directly in pastaPrograma: "../a/b"
    // becomes "ab".
    seguro.remove(QLatin1Char('/')).remove(QLatin1Char('\\')).remove(QStringLiteral(".."));
    const QString arquivo = QDir(pastaPrograma).filePath(seguro + QStringLiteral("-temp.xml"));
    // When the write fails nothing is opened and the empty path tells the caller.
    if (!salvarXml(arquivo, xml).isEmpty())
        return {};
    // The result of openUrl is not checked; the path is returned whether or not a viewer opened.
    if (abrir)
        QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo));
    return arquivo;
}

} // namespace valdoria::fiscal::nfce
