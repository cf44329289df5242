/*
 * Sends an authorised NFC-e to a customer by e-mail and records the address on its NFCE row.
 * enviar looks the row up by coupon code with forma_emissao 'N'; enviarNFCe looks it up by NFC-e
 * code; both hand over to enviarDe. enviarDe checks the XML file against its own name with
 * chaveDoCaminho and lerXmlNFCe, and builds the body with corpoEmailNFCe. It then sends through
 * the relay when the panel has no host, or otherwise through an SMTP account made by
 * contaDoPainel. Only after a successful send does registrarEnvio append the recipient.
 */
#include "emailnfce.h"

#include "auth/tfrmmsg_operador.h"
#include "data/database.h"
#include "mail/emailsend.h"
#include "platform/prompts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>

namespace valdoria::app {

namespace {

const QString EnderecoFabricante = QStringLiteral("https://www.valdoria.com.br");

} // namespace

// A stack of open element names tracks the path. nfeProc ends true only when the root is nfeProc
// and it has both NFe and protNFe as direct children. Any parse error returns an empty XmlNFCe,
// with every flag false and every string empty.
XmlNFCe lerXmlNFCe(const QByteArray& xml)
{
    XmlNFCe r;
    QXmlStreamReader leitor(xml);
    QStringList caminho;
    bool raiz = true;
    bool temNFe = false, temProt = false;
    while (!leitor.atEnd()) {
        const auto token = leitor.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString nome = leitor.name().toString();
            if (raiz) {
                r.nfeProc = nome == QLatin1String("nfeProc");
                raiz = false;
            }
            caminho << nome;
            const QString onde = caminho.join(QLatin1Char('/'));
            if (onde == QLatin1String("nfeProc/NFe"))
                temNFe = true;
            else if (onde == QLatin1String("nfeProc/protNFe"))
                temProt = true;
            // infNFe counts wherever its parent is NFe. Its Id loses the "NFe" prefix, and an Id
            // without that prefix leaves the key empty.
            if (nome == QLatin1String("infNFe") && caminho.size() >= 2 && caminho.at(caminho.size() - 2) == QLatin1String("NFe")) {
                QString id = leitor.attributes().value(QStringLiteral("Id")).toString();
                if (id.startsWith(QLatin1String("NFe")))
                    r.chaveNFe = id.mid(3);
            } else if (onde == QLatin1String("nfeProc/protNFe/infProt/chNFe")) {
                // readElementText consumes the closing tag, so no EndElement will arrive for it;
                // popping here keeps the path balanced. The same applies to qrCode below.
                r.chaveProtocolo = leitor.readElementText().trimmed();
                caminho.removeLast();
            } else if (nome == QLatin1String("qrCode") && caminho.size() >= 2
                       && caminho.at(caminho.size() - 2) == QLatin1String("infNFeSupl")) {
                r.qrCode = leitor.readElementText().trimmed();
                caminho.removeLast();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!caminho.isEmpty())
                caminho.removeLast();
        }
    }
    // Any XML error discards everything read so far.
    if (leitor.hasError())
        return {};
    r.nfeProc = r.nfeProc && temNFe && temProt;
    return r;
}

// 44 key characters plus the 8 of "-nfe.xml" make 52. For a 60-character path the key is
// characters 8 to 51. The last 8 characters are not compared; any non-digit in the 44 gives an
// empty result.
QString chaveDoCaminho(const QString& nfeXml)
{
    // The 44 characters right before "-nfe.xml".
    if (nfeXml.size() < 52)
        return {};
    const QString chave = nfeXml.mid(nfeXml.size() - 52, 44);
    static const QRegularExpression digitos(QStringLiteral("^\\d{44}$"));
    return digitos.match(chave).hasMatch() ? chave : QString();
}

QString corpoEmailNFCe(const QString& mensagemPainel, const QString& urlQrCode, const QString& chave)
{
    // Paragraphs of the body are separated by two carriage returns.
    const QString quebra = QStringLiteral("\r\r");
    return mensagemPainel + quebra
           + QStringLiteral("Você pode consultar a autenticidade da NFC-E através do site da SEFAZ Autorizada.") + quebra
           + QStringLiteral("Link para consulta: ") + urlQrCode + quebra + QStringLiteral("Chave de acesso: ") + chave
           + quebra + QStringLiteral("NFC-e gerada através do Software Valdoria [") + EnderecoFabricante
           + QLatin1Char(']');
}

EnvioEmailNFCe::EnvioEmailNFCe(Colaboradores c) : c_(std::move(c)) {}

// A port that is blank, non-numeric or negative becomes 0. Login is requested only when the user
// is not blank. Implicit TLS is chosen from the port alone. Host is trimmed, while user and
// password are kept exactly as typed.
mail::ContaSmtp EnvioEmailNFCe::contaDoPainel(const ConfiguracaoEmail& painel)
{
    mail::ContaSmtp conta;
    conta.host = painel.Host.trimmed();
    bool ok = false;
    conta.porta = painel.Port.trimmed().toInt(&ok);
    if (!ok || conta.porta < 0)
        conta.porta = 0;
    conta.usuario = painel.User;
    conta.senha = painel.Pass;
    conta.autenticar = !painel.User.trimmed().isEmpty();
    conta.ssl = painel.SSL;
    conta.tlsImplicito = mail::ContaSmtp::portaTlsImplicito(conta.porta);
    conta.caBundle = painel.CABundle;
    return conta;
}

// The waiting message is hidden before the error box, so the box is not left behind it.
void EnvioEmailNFCe::erro(const QString& texto)
{
    c_.msgOperador.esconder();
    c_.prompts.message(QStringLiteral("Erro ao enviar por email a NFCe!\r\rMensagem: ") + texto, {}, PromptIcon::Error);
}

bool EnvioEmailNFCe::enviar(const QString& destinatario, const QString& codigoCupom, const ConfiguracaoEmail& painel,
                            const QString& nomeRemetente)
{
    return enviarDe(QStringLiteral("select CODIGO, NFE_XML from NFCE where\n"
                                   "codigo_cupom = :codigo and\n"
                                   "forma_emissao = 'N'"),
                    codigoCupom, destinatario, painel, nomeRemetente);
}

bool EnvioEmailNFCe::enviarNFCe(const QString& destinatario, const QString& codigoNFCe, const ConfiguracaoEmail& painel,
                                const QString& nomeRemetente)
{
    return enviarDe(QStringLiteral("select CODIGO, NFE_XML from NFCE where CODIGO = :codigo"), codigoNFCe, destinatario,
                    painel, nomeRemetente);
}

// Only the first matching row is used. A failing query shows its error, while no row returns false
// with no message. finish() releases the query before the file and the network are touched.
bool EnvioEmailNFCe::enviarDe(const QString& sql, const QString& codigo, const QString& destinatario,
                              const ConfiguracaoEmail& painel, const QString& nomeRemetente)
{
    QSqlQuery q(c_.local.handle());
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":codigo"), codigo);
    if (!q.exec()) {
        erro(q.lastError().text());
        return false;
    }
    if (!q.next())
        return false;
    const QString codigoNFCe = q.value(0).toString();
    const QString arquivo = q.value(1).toString();
    q.finish();

    // Only the authorised document of this very key goes to the customer.
    const QString chave = chaveDoCaminho(arquivo);
    XmlNFCe xml;
    if (!chave.isEmpty()) {
        QFile f(arquivo);
        if (f.open(QIODevice::ReadOnly))
            xml = lerXmlNFCe(f.readAll());
    }
    // The key must come from the file name, and the file must open and parse as nfeProc with NFe
    // and protNFe. Both the NFe Id and the protocol chNFe must equal that key. Any failure,
    // including an unreadable file, gives this single message.
    if (chave.isEmpty() || !xml.nfeProc || xml.chaveNFe != chave || xml.chaveProtocolo != chave) {
        c_.prompts.message(QStringLiteral("Arquivo XML não encontrado! Não será possível enviar e-mail."),
                           QStringLiteral("Erro"), PromptIcon::Error);
        return false;
    }
    const QString corpo = corpoEmailNFCe(painel.Mensagem, xml.qrCode, chave);

    const QString aguarde = QStringLiteral("Aguarde... enviando email da NFC-e ao cliente!");
    c_.msgOperador.mostrar(aguarde);
    // The status-line hook is optional and is called only when it is set.
    if (linha_)
        linha_(aguarde, QColor(0, 105, 210), 5);

    bool enviado = false;
    // A blank host selects the relay, with the XML attached. A non-empty relay error means
    // failure; otherwise enviado decides between the success box and the warning.
    if (painel.Host.trimmed().isEmpty()) {
        const auto mensagem = mail::TEmailDefault::criar(destinatario, painel.User, painel.Assunto, corpo,
                                                         {mail::TEmailAnexo(arquivo)});
        const mail::ResultadoEnvio r = c_.relay.enviar(mensagem);
        c_.msgOperador.esconder();
        if (!r.erro.isEmpty()) {
            erro(r.erro);
            return false;
        }
        enviado = r.enviado;
        if (enviado)
            c_.prompts.message(QStringLiteral("Email enviado com sucesso!"), QStringLiteral("[SUCESSO]"),
                               PromptIcon::Information);
        else
            c_.prompts.message(QStringLiteral("Desculpe, não foi possível finalizar o envio do Email!"),
                               QStringLiteral("Atenção"), PromptIcon::Warning);
    } else {
        // With a host, the SMTP account comes from the panel. On failure the server's message is
        // shown first and then the advice to check the address.
        mail::TEmail smtp(contaDoPainel(painel), c_.registrar);
        const mail::ResultadoEnvio r =
            smtp.enviar({painel.User.trimmed(), nomeRemetente, destinatario, painel.Assunto, corpo, {arquivo}});
        c_.msgOperador.esconder();
        enviado = r.enviado;
        if (!enviado) {
            c_.prompts.message(r.erro, {}, PromptIcon::Warning);
            c_.prompts.message(QStringLiteral("Houve falha no envio deste email... Favor verificar o endereço do cliente!"),
                               QStringLiteral("Atenção"), PromptIcon::Warning);
        }
    }
    // The recipient is recorded only after a send that succeeded.
    if (!enviado)
        return false;
    return registrarEnvio(codigoNFCe, destinatario);
}

// The first address is stored as it is; later ones are appended after ';'. Empty or NULL gives
// "a@x", then "a@x;b@y". Sending twice to one address stores it twice. An update that matches no
// row still returns true.
bool EnvioEmailNFCe::registrarEnvio(const QString& codigoNFCe, const QString& destinatario)
{
    QSqlQuery u(c_.local.handle());
    u.prepare(QStringLiteral("update NFCE set EMAILENVIADONFE = case when coalesce(EMAILENVIADONFE, '') = '' then ? "
                             "else EMAILENVIADONFE || ';' || ? end where CODIGO = ?"));
    u.addBindValue(destinatario);
    u.addBindValue(destinatario);
    u.addBindValue(codigoNFCe);
    if (!u.exec()) {
        erro(u.lastError().text());
        return false;
    }
    return true;
}

} // namespace valdoria::app
