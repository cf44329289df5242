/*
 * Talks to a cloud document service that holds POS charges. It signs in with email and password,
 * keeps the token current, writes a charge as a document in Vendas, and looks for its paid record
 * in VendasPagas. It also deletes or lists documents in Vendas. Every ClientePos request goes
 * through chamar, which first runs manterToken and retries once on 401, and then through the
 * injected TransporteHttp. Token expiry is measured on the injected millisecond clock, and
 * failures go to the injected registrar, which logExcecoesPos writes to a file.
 */
#include "payments/nuvempos.h"

#include "platform/inifile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <memory>

namespace valdoria::payments {

namespace {

// The token is renewed once fewer than five minutes (300000 ms) of its life remain.
constexpr qint64 MargemRenovacaoMs = 5 * 60 * 1000;

// Example: "a/b//" becomes "a/b", so appending "/v1/…" never makes a double slash.
QString semBarraFinal(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

// The server's own error text, never the request: that holds the credentials.
QString motivo(const RespostaHttp& r)
{
    if (!r.transporte)
        return r.erro;
    const QJsonObject erro = QJsonDocument::fromJson(r.corpo).object().value(QStringLiteral("error")).toObject();
    const QString mensagem = erro.value(QStringLiteral("message")).toString();
    return QStringLiteral("HTTP %1%2").arg(r.status).arg(mensagem.isEmpty() ? QString() : QStringLiteral(" - ") + mensagem);
}

// Reads the stringValue of a field; a missing field gives an empty string.
QString texto(const QJsonObject& campos, const char* nome)
{
    return campos.value(QLatin1String(nome)).toObject().value(QStringLiteral("stringValue")).toString();
}

// A number field, typed as double or integer (the latter written as a quoted number).
std::optional<double> numero(const QJsonObject& campos, const char* nome)
{
    const QJsonObject v = campos.value(QLatin1String(nome)).toObject();
    if (v.value(QStringLiteral("doubleValue")).isDouble())
        return v.value(QStringLiteral("doubleValue")).toDouble();
    bool ok = false;
    const QJsonValue inteiro = v.value(QStringLiteral("integerValue"));
    // A quoted integer is parsed as text. A bare JSON number is taken as it is. Anything else
    // gives nullopt.
    const qlonglong n = inteiro.isString() ? inteiro.toString().toLongLong(&ok) : inteiro.toInteger();
    if (inteiro.isDouble())
        ok = true;
    return ok ? std::optional<double>(double(n)) : std::nullopt;
}

// Rounds to whole cents: 10.499 × 100 = 1049.9, which rounds to 1050.
qint64 centavos(double v) { return qint64(std::llround(v * 100.0)); }

Decimal deCentavos(qint64 c) { return Decimal::fromRaw(c * (Decimal::One / 100)); }

qint64 centavos(Decimal v) { return v.roundHalfEven(2).raw() / (Decimal::One / 100); }

} // namespace

ConfiguracaoPos ConfiguracaoPos::ler(const IniFile& ini, const QString& email, const QString& senha)
{
    const QString s = QStringLiteral("POS");
    ConfiguracaoPos c;
    // Addresses lose trailing slashes so that the fixed paths appended later join cleanly.
    c.urlIdentidade = semBarraFinal(ini.readString(s, QStringLiteral("URLIdentidade")).trimmed());
    c.urlToken = semBarraFinal(ini.readString(s, QStringLiteral("URLToken")).trimmed());
    c.urlDocumentos = semBarraFinal(ini.readString(s, QStringLiteral("URLDocumentos")).trimmed());
    c.chaveApi = ini.readString(s, QStringLiteral("ChaveAPI")).trimmed();
    c.caBundle = ini.readString(s, QStringLiteral("CABundle")).trimmed();
    // The timeout defaults to 15000 ms when the key is missing.
    c.timeoutMs = ini.readInteger(s, QStringLiteral("TimeoutMs"), 15000);
    c.email = email.trimmed();
    // The password is kept exactly as given; only the email is trimmed.
    c.senha = senha;
    return c;
}

TransporteHttp transporteCurl(const OpcoesHttp& opcoes)
{
    // GET and DELETE have their own calls; every other method goes as POST with the body.
    return [opcoes](const QByteArray& metodo, const QString& url, const QString& token, const QByteArray& corpo) {
        if (metodo == "GET")
            return GetHttp(url, token, opcoes);
        if (metodo == "DELETE")
            return DeleteHttp(url, token, opcoes);
        return PostHttp(url, token, corpo, opcoes);
    };
}

// An unknown type gives an empty code, and corpoCobranca sends it as is.
QString codigoFormaPos(const QString& tipo)
{
    if (tipo == QLatin1String("debito"))
        return QStringLiteral("1");
    if (tipo == QLatin1String("credito"))
        return QStringLiteral("2");
    if (tipo == QLatin1String("vale"))
        return QStringLiteral("3");
    if (tipo == QLatin1String("pix"))
        return QStringLiteral("4");
    return {};
}

QByteArray corpoCobranca(const PedidoPos& p, const QDateTime& agora)
{
    const auto str = [](const QString& v) { return QJsonObject{{QStringLiteral("stringValue"), v}}; };
    const auto inteiro = [](int v) { return QJsonObject{{QStringLiteral("integerValue"), QString::number(v)}}; };
    // The amount goes as the bare number with two decimals ("10.50"), which QJsonDocument would
    // write as 10.5: it is put in after the rest is serialised.
    QJsonObject campos{{QStringLiteral("formaPgto"), QJsonObject{{QStringLiteral("integerValue"), codigoFormaPos(p.tipo)}}},
                       {QStringLiteral("parcelas"), inteiro(p.tipo == QLatin1String("pix") ? 1 : p.parcelas)},
                       {QStringLiteral("clienteDocumento"), str(p.clienteDocumento)},
                       {QStringLiteral("valor"), QJsonObject{{QStringLiteral("doubleValue"), QStringLiteral("@VALOR@")}}},
                       {QStringLiteral("clienteNome"), str(p.clienteNome)},
                       {QStringLiteral("descricao"), str(p.referencia)},
                       {QStringLiteral("usuarioEmail"), str(p.email)}};
    const QString momento = agora.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const QJsonObject doc{{QStringLiteral("fields"), campos},
                          {QStringLiteral("createTime"), momento},
                          {QStringLiteral("updateTime"), momento}};
    QByteArray corpo = QJsonDocument(doc).toJson(QJsonDocument::Compact);
    // The placeholder is replaced together with its quotes, so the field becomes a bare number.
    // Example: 10.5 is rounded half-even to 2 decimals and written as 10.50.
    corpo.replace("\"@VALOR@\"", p.valor.roundHalfEven(2).toString(2).toLatin1());
    return corpo;
}

ClientePos::ClientePos(ConfiguracaoPos config, TransporteHttp transporte, std::function<qint64()> relogioMs,
                       std::function<void(const QString&, const QString&)> registrar)
    : config_(std::move(config)), transporte_(std::move(transporte)), relogioMs_(std::move(relogioMs)),
      registrar_(std::move(registrar))
{
}

// Example: expiresIn "3600" sets the expiry to now + 3600000 ms. Text that fails to parse, or a
// value of zero or less, also counts as 3600 s. The refresh token is replaced only when a new one
// comes.
void ClientePos::guardarToken(const QString& token, const QString& refresh, const QString& expiraEm)
{
    bool ok = false;
    const qint64 segundos = expiraEm.toLongLong(&ok);
    token_ = token;
    if (!refresh.isEmpty())
        refresh_ = refresh;
    expiraMs_ = relogioMs_() + (ok && segundos > 0 ? segundos : 3600) * 1000;
}

bool ClientePos::entrar()
{
    erro_.clear();
    // Checks the local setup before any request, so a missing setting never reaches the network.
    if (config_.email.isEmpty() || config_.senha.isEmpty()) {
        erro_ = QStringLiteral("Email ou senha não foram preenchidos!. Contate o Suporte!");
        return false;
    }
    if (config_.urlIdentidade.isEmpty()) {
        erro_ = QStringLiteral("Endereço do serviço de autenticação do POS não configurado.");
        return false;
    }
    QUrl url(config_.urlIdentidade + QStringLiteral("/v1/accounts:signInWithPassword"));
    url.setQuery(QUrlQuery{{QStringLiteral("key"), config_.chaveApi}});
    const QJsonObject corpo{{QStringLiteral("email"), config_.email},
                            {QStringLiteral("password"), config_.senha},
                            {QStringLiteral("returnSecureToken"), true}};
    const RespostaHttp r = transporte_("POST", url.toString(QUrl::FullyEncoded), {},
                                       QJsonDocument(corpo).toJson(QJsonDocument::Compact));
    const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
    const QString token = o.value(QStringLiteral("idToken")).toString();
    if (r.status != 200 || token.isEmpty()) {
        erro_ = motivo(r);
        // Clearing the token makes the next manterToken sign in again instead of trying to renew.
        token_.clear();
        registrar_(QStringLiteral("EntrarPos"), QStringLiteral("emailPos:") + config_.email + QStringLiteral(" - ") + erro_);
        return false;
    }
    guardarToken(token, o.value(QStringLiteral("refreshToken")).toString(), o.value(QStringLiteral("expiresIn")).toString());
    return true;
}

bool ClientePos::renovar()
{
    // Gives false without any request when there is no refresh token or no token address, so
    // callers fall back to entrar.
    if (refresh_.isEmpty() || config_.urlToken.isEmpty())
        return false;
    QUrl url(config_.urlToken + QStringLiteral("/v1/token"));
    url.setQuery(QUrlQuery{{QStringLiteral("key"), config_.chaveApi}});
    // The refresh token goes in the body, not in the address where logs along the way keep it.
    const QJsonObject corpo{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                            {QStringLiteral("refresh_token"), refresh_.trimmed()}};
    const RespostaHttp r = transporte_("POST", url.toString(QUrl::FullyEncoded), {},
                                       QJsonDocument(corpo).toJson(QJsonDocument::Compact));
    const QJsonObject o = QJsonDocument::fromJson(r.corpo).object();
    const QString token = o.value(QStringLiteral("id_token")).toString();
    if (r.status != 200 || token.isEmpty()) {
        registrar_(QStringLiteral("RenovarTokenPos"), QStringLiteral("emailPos:") + config_.email + QStringLiteral(" - ") + motivo(r));
        return false;
    }
    guardarToken(token, o.value(QStringLiteral("refresh_token")).toString(), o.value(QStringLiteral("expires_in")).toString());
    return true;
}

bool ClientePos::manterToken()
{
    if (token_.isEmpty())
        return entrar();
    // Example: 200000 ms left is under the 300000 ms margin, so it renews. If renewing fails, it
    // signs in again.
    if (expiraMs_ - relogioMs_() > MargemRenovacaoMs)
        return true;
    return renovar() || entrar();
}

QString ClientePos::urlDocumento(const QString& colecao, const QString& id) const
{
    QString url = config_.urlDocumentos + QLatin1Char('/') + colecao;
    // The id is percent-encoded so that it stays one path segment: "A/1" becomes "A%2F1".
    if (!id.isEmpty())
        url += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id));
    return url;
}

RespostaHttp ClientePos::chamar(const QByteArray& metodo, const QString& url, const QByteArray& corpo)
{
    // If no token can be had, it returns an answer carrying only the authentication error, so the
    // service is never called without one.
    if (!manterToken()) {
        RespostaHttp r;
        r.erro = QStringLiteral("Não é possível autenticar a maquininha POS! ") + erro_;
        return r;
    }
    RespostaHttp r = transporte_(metodo, url, token_, corpo);
    if (r.transporte && r.status == 401) {
        // A token the service no longer takes, whatever its clock says: a new one, one more try.
        if (!(renovar() || entrar()))
            return r;
        r = transporte_(metodo, url, token_, corpo);
    }
    return r;
}

Resultado<QString> ClientePos::criar(const PedidoPos& pedido, const QDateTime& agora)
{
    erro_.clear();
    if (config_.urlDocumentos.isEmpty())
        return Resultado<QString>::falha(QStringLiteral("Endereço da base de documentos do POS não configurado."));
    // The document id is the charge reference, sent as documentId. A repeated POST therefore
    // targets the same document, and the service's 409 shows that an earlier try got there.
    const QString id = pedido.referencia;
    QUrl url(urlDocumento(QStringLiteral("Vendas")));
    url.setQuery(QUrlQuery{{QStringLiteral("documentId"), id}});
    const QByteArray corpo = corpoCobranca(pedido, agora);
    QString ultimo;
    // At most two POSTs. Example: the first POST gets no answer, the GET returns 404 (the document
    // is not there), and the second POST returns 200, so the result is ok. After two failures it
    // returns the last reason.
    for (int tentativa = 0; tentativa < 2; ++tentativa) {
        const RespostaHttp r = chamar("POST", url.toString(QUrl::FullyEncoded), corpo);
        // 409: an earlier try of this very charge got there.
        if (r.transporte && (r.status == 200 || r.status == 409))
            return Resultado<QString>::ok(id);
        ultimo = motivo(r);
        registrar_(QStringLiteral("GerarTransacaoPos/Exceção"),
                   QStringLiteral("emailPos:") + config_.email + QStringLiteral(" ref:") + id + QStringLiteral(" - ") + ultimo);
        if (r.transporte && r.status >= 400 && r.status < 500)
            break;   // refused as it stands: a repeat would be refused too
        // No answer, or the service failed: it may have written the document all the same.
        const RespostaHttp lido = chamar("GET", urlDocumento(QStringLiteral("Vendas"), id));
        if (lido.transporte && lido.status == 200)
            return Resultado<QString>::ok(id);
        if (!(lido.transporte && lido.status == 404))
            break;   // cannot tell whether it exists: no blind repeat
    }
    erro_ = ultimo;
    return Resultado<QString>::falha(ultimo);
}

ConsultaPos ClientePos::consultarPago(const QString& id, Decimal valorCobrado)
{
    ConsultaPos c;
    const RespostaHttp r = chamar("GET", urlDocumento(QStringLiteral("VendasPagas"), id));
    // 404 means no paid document yet.
    if (r.transporte && r.status == 404) {
        c.estado = EstadoConsultaPos::NaoPago;
        return c;
    }
    if (!r.transporte || r.status != 200) {
        c.erro = motivo(r);
        registrar_(QStringLiteral("ConsultarTransacaoPos"), QStringLiteral("ref:") + id + QStringLiteral(" - ") + c.erro);
        return c;
    }
    const QJsonObject campos = QJsonDocument::fromJson(r.corpo).object().value(QStringLiteral("fields")).toObject();
    PagamentoPos& p = c.pagamento;
    p.nsu = texto(campos, "nsu").trimmed();
    p.codTransacao = texto(campos, "codTransacao").trimmed();
    p.bandeira = texto(campos, "bandeira").trimmed();
    p.rede = texto(campos, "rede").trimmed();
    p.cnpjCredenciador = texto(campos, "cnpjCredenciador").trimmed();
    const auto valor = numero(campos, "valor");
    // Without an amount, an NSU and a transaction code the payment cannot be recorded, so it is
    // reported as an error and not as paid.
    if (!valor || p.nsu.isEmpty() || p.codTransacao.isEmpty()) {
        c.erro = QStringLiteral("documento de pagamento incompleto");
        registrar_(QStringLiteral("ConsultarTransacaoPos"), QStringLiteral("ref:") + id + QStringLiteral(" - ") + c.erro);
        return c;
    }
    p.valor = deCentavos(centavos(*valor));
    // Compares whole cents, not doubles. A paid 10.499 and a charge of 10.50 both become 1050, so
    // the charge is Pago. Any other amount is Divergente.
    c.estado = centavos(*valor) == centavos(valorCobrado) ? EstadoConsultaPos::Pago
                                                                         : EstadoConsultaPos::Divergente;
    return c;
}

bool ClientePos::excluir(const QString& id)
{
    erro_.clear();
    const RespostaHttp r = chamar("DELETE", urlDocumento(QStringLiteral("Vendas"), id));
    // 404 counts as done, since the document is already gone.
    if (r.transporte && (r.status == 200 || r.status == 204 || r.status == 404))
        return true;
    erro_ = motivo(r);
    registrar_(QStringLiteral("ExcluirTransacaoPos"), QStringLiteral("ref:") + id + QStringLiteral(" - ") + erro_);
    return false;
}

Resultado<std::vector<CobrancaPendentePos>> ClientePos::listar()
{
    const RespostaHttp r = chamar("GET", urlDocumento(QStringLiteral("Vendas")));
    if (!r.transporte || r.status != 200)
        return Resultado<std::vector<CobrancaPendentePos>>::falha(motivo(r));
    std::vector<CobrancaPendentePos> lista;
    const QJsonArray docs = QJsonDocument::fromJson(r.corpo).object().value(QStringLiteral("documents")).toArray();
    for (const QJsonValue& v : docs) {
        const QJsonObject doc = v.toObject();
        const QJsonObject campos = doc.value(QStringLiteral("fields")).toObject();
        CobrancaPendentePos c;
        const QString nome = doc.value(QStringLiteral("name")).toString();
        // The id is the last segment of the document's name path.
        c.idDocumento = nome.mid(nome.lastIndexOf(QLatin1Char('/')) + 1);
        c.formaPgto = texto(campos, "formaPagamento").toUpper();
        // A document carrying formaPagamento text uses it in upper case. Otherwise the number from
        // formaPgto is mapped the same way codigoFormaPos codes it (1 DEBITO … 4 PIX), and any
        // other value gives an empty form.
        if (c.formaPgto.isEmpty()) {
            const auto forma = numero(campos, "formaPgto").value_or(0);
            const char* nomes[] = {"", "DEBITO", "CREDITO", "VALE", "PIX"};
            c.formaPgto = forma >= 1 && forma <= 4 ? QString::fromLatin1(nomes[int(forma)]) : QString();
        }
        c.parcelas = int(numero(campos, "parcelas").value_or(0));
        c.valor = deCentavos(centavos(numero(campos, "valor").value_or(0)));
        c.codigo = texto(campos, "codigo");
        // Charges written by corpoCobranca have no codigo, so the reference is taken from
        // descricao.
        if (c.codigo.isEmpty())
            c.codigo = texto(campos, "descricao");
        lista.push_back(std::move(c));
    }
    return Resultado<std::vector<CobrancaPendentePos>>::ok(std::move(lista));
}

std::function<void(const QString&, const QString&)> logExcecoesPos(const QString& pastaSistema)
{
    // Appends one timestamped line per failure to ErroPos/LogExcecoes.log in the system folder. If
    // the folder cannot be made or the file cannot be opened, the entry is dropped without any
    // report.
    return [pastaSistema](const QString& metodo, const QString& mensagem) {
        const QDir pasta(pastaSistema);
        if (!pasta.mkpath(QStringLiteral("ErroPos")))
            return;
        QFile arquivo(pasta.filePath(QStringLiteral("ErroPos/LogExcecoes.log")));
        if (arquivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            QTextStream(&arquivo) << QStringLiteral("[%1] Método: %2 | Mensagem: %3")
                                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                                              metodo, mensagem)
                                  << '\n';
    };
}

std::function<qint64()> relogioMonotonico()
{
    // Shared so that every copy of the returned function reads the same timer. It gives the
    // milliseconds since this call, and token expiry is measured on it.
    auto relogio = std::make_shared<QElapsedTimer>();
    relogio->start();
    return [relogio] { return relogio->elapsed(); };
}

} // namespace valdoria::payments
