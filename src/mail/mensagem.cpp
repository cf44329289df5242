/*
 * Builds what the relay gets for one message. Attachments are named after their files, and the
 * plain body is turned into HTML paragraphs. The template's placeholders are then filled, and a
 * TEmailTemplate is built whose json() writes the request by hand. The calls go in the order
 * criar, mesclarModelo with the loaded template, TEmailTemplate::de, then json().
 */
#include "mensagem.h"

#include "base64.h"

#include <QFileInfo>

namespace valdoria::mail {

TEmailAnexo::TEmailAnexo(const QString& caminho, const QString& nome) : nome_(nome)
{
    setCaminho(caminho);
}

void TEmailAnexo::setCaminho(const QString& caminho)
{
    caminho_ = caminho;
    // A name given before the path wins; otherwise a path "pasta/nota.pdf" gives the name
    // "nota.pdf".
    if (nome_.isEmpty())
        nome_ = QFileInfo(caminho).fileName();
}

QString paragrafosHtml(const QString& corpo)
{
    QString html;
    QString linha;
    for (qsizetype i = 0; i < corpo.size(); ++i) {
        const QChar c = corpo.at(i);
        // Only CR ends a line; a lone LF stays inside its paragraph. Traced: "a\r\nb\rc" gives
        // "<p>a</p><p>b</p><p>c</p>". A body of just "\r\n" gives "<p></p>", because every break
        // emits its line, blank or not.
        if (c == QLatin1Char('\r')) {
            if (i + 1 < corpo.size() && corpo.at(i + 1) == QLatin1Char('\n'))
                ++i;
            html += QStringLiteral("<p>") + linha + QStringLiteral("</p>");
            linha.clear();
        } else {
            linha += c;
        }
    }
    if (!linha.trimmed().isEmpty())
        html += QStringLiteral("<p>") + linha + QStringLiteral("</p>");
    // When nothing was emitted (an empty or blank body with no CR), the body is returned
    // untouched, so "   " stays "   ".
    return html.isEmpty() ? corpo : html;
}

TEmailDefault TEmailDefault::criar(const QString& destinatario, const QString& contaResposta, const QString& assunto,
                                   const QString& corpo, const QList<TEmailAnexo>& anexos)
{
    TEmailDefault m;
    m.destinatario = destinatario;
    m.contaResposta = contaResposta;
    m.assunto = assunto;
    m.assuntoResposta = assunto + QStringLiteral(" - RESPOSTA");
    m.mensagem = paragrafosHtml(corpo);
    m.anexos = anexos;
    return m;
}

QString mesclarModelo(const QString& modelo, const TEmailDefault& m)
{
    QString html = modelo;
    // Every occurrence of each placeholder is replaced, and the names must match the template
    // exactly as spelled here. mensagemResposta is left empty by criar, so its placeholder becomes
    // empty.
    html.replace(QStringLiteral("{email_mensagem}"), m.mensagem);
    html.replace(QStringLiteral("{email_resposta_conta}"), m.contaResposta);
    html.replace(QStringLiteral("{email_respota_assunto}"), m.assuntoResposta);
    html.replace(QStringLiteral("{email_respota_mensagem}"), m.mensagemResposta);
    return html;
}

Resultado<TEmailTemplate> TEmailTemplate::de(const TEmailDefault& m, const QString& modeloMesclado)
{
    TEmailTemplate t;
    t.to = m.destinatario;
    t.cc = m.copia;
    t.bcc = m.copiaOculta;
    t.subject = m.assunto;
    t.html = modeloMesclado.toUtf8();
    // The first unreadable attachment ends the build with its error; no partial request is
    // returned.
    for (const TEmailAnexo& a : m.anexos) {
        auto base64 = arquivoParaBase64(a.caminho());
        if (!base64)
            return Resultado<TEmailTemplate>::falha(base64.erro);
        t.anexos.append({a.nome(), *base64});
    }
    return Resultado<TEmailTemplate>::ok(std::move(t));
}

QByteArray textoJson(const QString& texto)
{
    QByteArray saida;
    const QByteArray bytes = texto.toUtf8();
    saida.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '"': saida += "\\\""; break;
        case '\\': saida += "\\\\"; break;
        case '\b': saida += "\\b"; break;
        case '\f': saida += "\\f"; break;
        case '\n': saida += "\\n"; break;
        case '\r': saida += "\\r"; break;
        case '\t': saida += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                saida += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                saida += c;
        }
    }
    return saida;
}

QByteArray TEmailTemplate::json() const
{
    // membro quotes the value but does not escape it, so callers pass either textoJson output or
    // Base64, whose alphabet has no quote or backslash.
    const auto membro = [](const char* nome, const QByteArray& valor) {
        return QByteArray("\"") + nome + "\":\"" + valor + "\"";
    };
    QByteArray j = "{";
    j += membro("content-type", "text/html") + ',';
    j += membro("from", {}) + ',';
    j += membro("from_sistema_idpk", "1") + ',';
    j += membro("to", textoJson(to)) + ',';
    j += membro("cc", textoJson(cc)) + ',';
    j += membro("bcc", textoJson(bcc)) + ',';
    j += membro("subject", textoJson(subject)) + ',';
    j += membro("message_base64", textoParaBase64(html));
    if (!anexos.isEmpty()) {
        j += ", \"attachments\": [";
        for (qsizetype i = 0; i < anexos.size(); ++i) {
            if (i > 0)
                j += ", ";
            j += '{' + membro("file_name", textoJson(anexos.at(i).nome)) + ", " + membro("file_base64", anexos.at(i).base64)
                 + '}';
        }
        j += ']';
    }
    j += '}';
    return j;
}

} // namespace valdoria::mail
