/*
 * Turns a JSON description of a sale into a Venda plus the look-up callbacks the document builder
 * calls, with no database behind them. vendaDeJson reads the top-level fields and hands the item,
 * payment and company objects to the helpers below. Those helpers are lenient: a missing key gives
 * an empty text, a default Decimal or a stated default. Only a non-object document or an
 * unreadable issue date make the call fail. The CEST and benefit tables and the NCM answer are
 * copied into lambdas, so the result needs nothing from the JSON afterwards.
 */
#include "fiscal/nfce/venda_json.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

namespace valdoria::fiscal::nfce {

namespace {

// JSON numbers go through fromDouble; anything else is taken as text (empty for null or a missing
// key) and parsed, falling back to the default Decimal when parse yields nothing.
Decimal valor(const QJsonValue& v)
{
    if (v.isDouble())
        return Decimal::fromDouble(v.toDouble());
    return Decimal::parse(v.toString()).value_or(Decimal());
}

// A JSON number becomes its whole-number text, so a cst written as 60 reads "60", not "060";
// booleans, null and missing keys give an empty string.
QString texto(const QJsonObject& o, const char* chave)
{
    const QJsonValue v = o.value(QLatin1String(chave));
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

data::TEmpresa empresa(const QJsonObject& o)
{
    data::TEmpresa e;
    e.CODIGO = texto(o, "CODIGO");
    e.NOME = texto(o, "NOME");
    e.FANTASIA = texto(o, "FANTASIA");
    e.ENDERECO = texto(o, "ENDERECO");
    e.NUMERO = texto(o, "NUMERO");
    e.BAIRRO = texto(o, "BAIRRO");
    e.CIDADE = texto(o, "CIDADE");
    e.UF = texto(o, "UF");
    e.COMPLEMENTO = texto(o, "COMPLEMENTO");
    e.CEP = texto(o, "CEP");
    e.COD_MUNICIPIO_IBGE = texto(o, "COD_MUNICIPIO_IBGE");
    e.TELEFONE = texto(o, "TELEFONE");
    e.EMAIL = texto(o, "EMAIL");
    e.CNPJ = texto(o, "CNPJ");
    e.IE = texto(o, "IE");
    e.CRT = texto(o, "CRT");
    return e;
}

ItemVenda item(const QJsonObject& o)
{
    ItemVenda i;
    i.codigo = texto(o, "codigo");
    i.codigoBarras = texto(o, "codigoBarras");
    i.nome = texto(o, "nome");
    i.ncm = texto(o, "ncm");
    i.cst = texto(o, "cst");
    i.producaoPropria = o.value(QLatin1String("producaoPropria")).toBool();
    i.unidade = texto(o, "unidade");
    i.quantidade = valor(o.value(QLatin1String("quantidade")));
    i.valorTotal = valor(o.value(QLatin1String("valorTotal")));
    i.aliquota = valor(o.value(QLatin1String("aliquota")));
    i.pisCst = texto(o, "pisCst");
    i.cofinsCst = texto(o, "cofinsCst");
    i.vbcStRetUnitario = valor(o.value(QLatin1String("vbcStRetUnitario")));
    i.pSt = valor(o.value(QLatin1String("pSt")));
    i.vIcmsStRetUnitario = valor(o.value(QLatin1String("vIcmsStRetUnitario")));
    i.codigoAnp = texto(o, "codigoAnp");
    // The encerrante is read only when a non-empty object is present; otherwise the struct's
    // defaults stand. Inside a present object, a missing bico or tanque still falls back to 1 or
    // 2. A missing inicial or final goes through valor instead and becomes the default Decimal,
    // not 200 or 300.
    if (const QJsonObject e = o.value(QLatin1String("encerrante")).toObject(); !e.isEmpty()) {
        i.encerrante.bico = e.value(QLatin1String("bico")).toInt(1);
        i.encerrante.tanque = e.value(QLatin1String("tanque")).toInt(2);
        i.encerrante.inicial = valor(e.value(QLatin1String("inicial")));
        i.encerrante.final_ = valor(e.value(QLatin1String("final")));
    }
    return i;
}

Pagamentos pagamentos(const QJsonObject& o)
{
    Pagamentos p;
    p.cartao = valor(o.value(QLatin1String("cartao")));
    p.cheque = valor(o.value(QLatin1String("cheque")));
    p.crediario = valor(o.value(QLatin1String("crediario")));
    p.convenio = valor(o.value(QLatin1String("convenio")));
    p.pix = valor(o.value(QLatin1String("pix")));
    p.troco = valor(o.value(QLatin1String("troco")));
    for (const QJsonValue v : o.value(QLatin1String("nomesFormas")).toArray())
        p.nomesFormas << v.toString();
    for (const QJsonValue v : o.value(QLatin1String("linhasCartao")).toArray()) {
        const QJsonObject l = v.toObject();
        // Matched case-insensitively: "debito" gives Debito, "vale" gives Vale, and anything else,
        // a missing tipo included, counts as Credito.
        const QString tipo = texto(l, "tipo").toUpper();
        p.linhasCartao.push_back({tipo == QLatin1String("DEBITO") ? TipoCartao::Debito
                                  : tipo == QLatin1String("VALE") ? TipoCartao::Vale : TipoCartao::Credito,
                                  valor(l.value(QLatin1String("valor")))});
    }
    p.online = o.value(QLatin1String("online")).toBool();
    p.cartaoIntegrado = o.value(QLatin1String("cartaoIntegrado")).toBool();
    p.cnpjCredenciadoraPadrao = texto(o, "cnpjCredenciadoraPadrao");
    for (const QJsonValue v : o.value(QLatin1String("transacoesCartao")).toArray()) {
        const QJsonObject t = v.toObject();
        // "tipo" is the older name of the form.
        const QString forma = t.contains(QLatin1String("forma")) ? texto(t, "forma") : texto(t, "tipo");
        // The braces follow TransacaoCartao's field order, so reordering that struct changes which
        // JSON key lands in which field.
        p.transacoesCartao.push_back({forma, texto(t, "condicao"), valor(t.value(QLatin1String("valor"))),
                                      texto(t, "cnpjCredenciadora"), texto(t, "bandeira"),
                                      texto(t, "autorizacao")});
    }
    p.pixIntegrado = o.value(QLatin1String("pixIntegrado")).toBool();
    p.cnpjPixPadrao = texto(o, "cnpjPixPadrao");
    for (const QJsonValue v : o.value(QLatin1String("transacoesPix")).toArray()) {
        const QJsonObject t = v.toObject();
        p.transacoesPix.push_back({valor(t.value(QLatin1String("valor"))), texto(t, "endToEnd"),
                                   texto(t, "transacao"), texto(t, "cnpjInstituicao")});
    }
    return p;
}

} // namespace

Resultado<VendaDescrita> vendaDeJson(const QByteArray& json)
{
    using R = Resultado<VendaDescrita>;
    QJsonParseError erro;
    const QJsonDocument d = QJsonDocument::fromJson(json, &erro);
    // Any document that is not a JSON object fails here, a well-formed array included, with the
    // parser's message appended.
    if (!d.isObject())
        return R::falha(QStringLiteral("JSON da venda inválido: ") + erro.errorString());
    const QJsonObject o = d.object();
    VendaDescrita r;
    Venda& v = r.venda;
    v.numero = texto(o, "numero");
    v.serie = o.value(QLatin1String("serie")).toInt(1);
    const QString emissao = texto(o, "emissao");
    // An absent or empty emissao means now, in UTC. A given one must be ISO 8601, or the invalid
    // QDateTime fails the whole call with the text quoted.
    v.emissao = emissao.isEmpty() ? QDateTime::currentDateTimeUtc()
                                  : QDateTime::fromString(emissao, Qt::ISODate);
    if (!v.emissao.isValid())
        return R::falha(QStringLiteral("Data de emissão inválida: ") + emissao);
    v.contingencia = o.value(QLatin1String("contingencia")).toBool();
    v.codigoNumerico = texto(o, "codigoNumerico");
    v.cupomGravado = o.value(QLatin1String("cupomGravado")).toBool();
    for (const QJsonValue i : o.value(QLatin1String("itens")).toArray())
        v.itens.push_back(item(i.toObject()));
    v.desconto = valor(o.value(QLatin1String("desconto")));
    v.acrescimo = valor(o.value(QLatin1String("acrescimo")));
    v.pagamentos = pagamentos(o.value(QLatin1String("pagamentos")).toObject());
    // The consumer is set only for a non-empty object; an empty {} leaves the sale without one,
    // the same as a missing key.
    if (const QJsonObject c = o.value(QLatin1String("consumidor")).toObject(); !c.isEmpty())
        v.consumidor = Consumidor{texto(c, "documento"), texto(c, "nome"), texto(c, "logradouro"),
                                  texto(c, "numero"), texto(c, "codigoMunicipio"), texto(c, "cidade"),
                                  texto(c, "uf")};
    v.empresa = empresa(o.value(QLatin1String("empresa")).toObject());

    const QJsonObject cfg = o.value(QLatin1String("config")).toObject();
    // Only 2 selects homologation; a missing key or any other number, 0 and 3 included, means
    // production.
    v.config.ambiente = cfg.value(QLatin1String("ambiente")).toInt(1) == 2 ? Ambiente::Homologacao
                                                                           : Ambiente::Producao;
    v.config.csc = texto(cfg, "csc");
    // idCsc keeps the struct's default unless a non-empty one is given. The certificate,
    // web-service UF and save folder are not read here and keep ParametrosNFCe's defaults.
    if (const QString id = texto(cfg, "idCsc"); !id.isEmpty())
        v.config.idCsc = id;
    v.config.versaoQrCode = cfg.value(QLatin1String("versaoQrCode")).toInt(2);
    v.config.postoCombustivel = cfg.value(QLatin1String("postoCombustivel")).toBool();
    v.config.versaoPrograma = texto(cfg, "versaoPrograma");

    QHash<QString, QString> cest;
    const QJsonObject tabela = o.value(QLatin1String("tabelaCest")).toObject();
    for (auto it = tabela.begin(); it != tabela.end(); ++it)
        cest.insert(it.key(), it.value().toString());
    // An exact key match: the builder asks with NCM prefixes, so a key "2710" is found only when
    // the four-digit prefix is asked for. A key that is absent gives an empty string.
    r.consultas.cestPorNcm = [cest](const QString& ncm) { return cest.value(ncm); };
    std::map<std::pair<int, int>, QString> beneficios;
    for (const QJsonValue b : o.value(QLatin1String("beneficios")).toArray()) {
        const QJsonObject x = b.toObject();
        // Keys are compared as integers, so "060" and "60" name the same CST and non-numeric text
        // counts as 0. A later entry with the same pair replaces an earlier one.
        beneficios[{texto(x, "cst").toInt(), texto(x, "cfop").toInt()}] = texto(x, "codigo");
    }
    r.consultas.beneficioFiscal = [beneficios](const QString& cst, const QString& cfop) {
        const auto it = beneficios.find({cst.toInt(), cfop.toInt()});
        return it == beneficios.end() ? QString() : it->second;
    };
    const QString ncm = texto(o, "ncmInformado");
    // Every call returns the same answer; with no ncmInformado it returns nothing, which abandons
    // the document.
    r.consultas.perguntarNcm = [ncm]() -> std::optional<QString> {
        if (ncm.isEmpty())
            return std::nullopt;
        return ncm;
    };
    return R::ok(std::move(r));
}

} // namespace valdoria::fiscal::nfce
