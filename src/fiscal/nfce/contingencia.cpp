/*
 * Watches the NFC-e contingency state and cancels NFC-e at the authority.
 * SupervisaoContingencia::passo is the recurring step. It counts pending rows inside the window
 * and chooses online or offline from the fixed-contingency flag and the connectivity check. It
 * then writes the shared EstadoContingencia, builds the status text, colour and detail, and may
 * start enviarPendentes or settle documents in doubt. enviarPendentes queries or transmits each
 * pending row, records the authorisations and ends by calling passo again. CancelamentoNFCe reads
 * a coupon's NFCE row, asks for a justification, sends the cancellation event, then stores the
 * result and prints a receipt.
 */
#include "contingencia.h"
#include "data/consulta.h"

#include "data/configuracao.h"
#include "data/database.h"
#include "fiscal/ecf.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace valdoria::fiscal::nfce {

namespace {

// passo and explicarStatus compare these texts to detect a change and to decide what to do, so
// editing one changes behaviour, not just display.
const QString Online = QStringLiteral("ONLINE");
const QString OnlinePendentes = QStringLiteral("ONLINE - NFC-e PENDENTES DE ENVIO");
const QString Offline = QStringLiteral("CONTINGÊNCIA OFFLINE");
const QString OfflinePendentes = QStringLiteral("CONTINGÊNCIA OFFLINE - NFC-e PENDENTES DE ENVIO");
const QString Cancelado = QStringLiteral("CANCELADO");
const QString NaoCancelado = QStringLiteral("NAO CANCELADO");

using data::executar;

QString duracao(qint64 segundos)
{
    // Negative ages count as zero minutes. From 60 minutes on, hours appear with two-digit
    // minutes: 3725 s is 62 min, which gives "1h02min".
    const qint64 minutos = std::max<qint64>(0, segundos / 60);
    if (minutos < 60)
        return QString::number(minutos) + QStringLiteral("min");
    return QString::number(minutos / 60) + QStringLiteral("h")
        + QString::number(minutos % 60).rightJustified(2, QLatin1Char('0')) + QStringLiteral("min");
}

// The authority writes its times with the offset ("2026-12-13T10:15:00-03:00").
QDateTime lerDataHora(const QString& texto)
{
    // The ISO form is tried first, then the local dd/MM/yyyy hh:mm:ss form; an invalid result
    // means neither matched.
    QDateTime d = QDateTime::fromString(texto.trimmed(), Qt::ISODate);
    if (!d.isValid())
        d = QDateTime::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    return d;
}

} // namespace

QString textoPendentes(const Pendentes& p, const QDateTime& agora, bool* alerta)
{
    // The flag is cleared first so that a caller passing it always reads a defined value, even
    // when nothing is pending.
    if (alerta)
        *alerta = false;
    if (p.quantidade <= 0)
        return {};
    QString texto = QString::number(p.quantidade) + QStringLiteral(" NFC-e aguardando envio");
    // Without a date for the oldest document, only the count is shown and no alert is raised.
    if (p.maisAntiga) {
        const qint64 idade = p.maisAntiga->secsTo(agora);
        texto += QStringLiteral(" - a mais antiga há ") + duracao(idade);
        const qint64 prazo = qint64(PrazoContingenciaHoras) * 3600;
        // Past the deadline, the text says it has run out; between the warning threshold and the
        // deadline, it shows the time left. The alert is raised from the warning threshold on.
        if (idade >= prazo)
            texto += QStringLiteral(" - PRAZO DE 24 HORAS ESGOTADO!");
        else if (idade >= qint64(AvisoContingenciaHoras) * 3600)
            texto += QStringLiteral(" - restam ") + duracao(prazo - idade) + QStringLiteral(" para o prazo de 24 horas!");
        if (alerta)
            *alerta = idade >= qint64(AvisoContingenciaHoras) * 3600;
    }
    return texto;
}

// ---- Supervision ------------------------------------------------------------------------

SupervisaoContingencia::SupervisaoContingencia(data::Database& local, Prompts& prompts, EstadoContingencia& estado)
    : local_(local), prompts_(prompts), estado_(estado)
{
}

QDate SupervisaoContingencia::inicioJanela() const
{
    // Rows dated before this window are neither counted nor sent.
    return agora().date().addDays(-JanelaPendentesDias);
}

Pendentes SupervisaoContingencia::pendentes()
{
    Pendentes p;
    QSqlQuery q(local_.handle());
    // Counts the rows in situation 3 dated from midnight of the window's first day, together with
    // their earliest date. A failed query reports nothing pending.
    if (!executar(q, QStringLiteral("select count(*), min(DATA) from NFCE where (NFE_SITUACAO = 3) AND (DATA >= ?)"),
                  {QDateTime(inicioJanela(), QTime(0, 0))})
        || !q.next())
        return p;
    p.quantidade = q.value(0).toInt();
    // min(DATA) is null when no row matches, so the oldest date is set only when rows exist.
    if (p.quantidade > 0 && !q.value(1).isNull())
        p.maisAntiga = q.value(1).toDateTime();
    return p;
}

int SupervisaoContingencia::validasDeVendaCancelada()
{
    QSqlQuery q(local_.handle());
    // CANCELADO holds two values, so the optimizer judges its index worthless and reads every
    // document ever issued on each status step; cancelled sales are few, and starting from them
    // keeps the step at a few index pages over years of history.
    if (!executar(q, QStringLiteral("select count(*) from NFCE n join CUPOM c on c.CODIGO = n.CODIGO_CUPOM "
                                    "where c.CANCELADO = 1 and n.NFE_SITUACAO <> ? "
                                    "plan join (c index (IX_CUPOM_CANCELADO), n index (IX_NFCE_CUPOM))"),
                  {SituacaoCancelada})
        || !q.next())
        return 0;
    // A failed query reports no valid documents, so the warning is not shown in that case.
    return q.value(0).toInt();
}

bool SupervisaoContingencia::passo()
{
    StatusContingencia novo;
    novo.pendentes = pendentes();
    // With no connectivity check installed, the station counts as connected.
    const bool conectado = !internetConectada || internetConectada();
    // Fixed contingency forces offline even with a working connection. The shared state is
    // rewritten on every step, so the issuing code always sees the current mode.
    if (!estado_.contingenciaFixa && conectado) {
        estado_.modoContingencia = false;
        online_ = true;
        novo.texto = novo.pendentes.quantidade > 0 ? OnlinePendentes : Online;
        novo.cor = CorStatus::Branco;
        // The send key is offered only when online with documents waiting.
        novo.mostrarEnviar = novo.pendentes.quantidade > 0;
    } else {
        estado_.modoContingencia = true;
        online_ = false;
        novo.texto = novo.pendentes.quantidade > 0 ? OfflinePendentes : Offline;
        novo.cor = CorStatus::Amarelo;
    }
    // The detail and the alert come from the pending count; the warning about cancelled sales
    // below is appended to them and raises the alert as well.
    novo.detalhe = textoPendentes(novo.pendentes, agora(), &novo.alerta);
    if (const int validas = validasDeVendaCancelada(); validas > 0) {
        // A document whose sale was given up must be cancelled at the authority: it stays in
        // sight until it is.
        const QString aviso = QString::number(validas)
            + (validas == 1 ? QStringLiteral(" NFC-e válida de venda cancelada") : QStringLiteral(" NFC-e válidas de venda cancelada"))
            + QStringLiteral(" - cancele no gerenciamento de NFC-e");
        novo.detalhe = novo.detalhe.isEmpty() ? aviso : novo.detalhe + QStringLiteral(" | ") + aviso;
        novo.alerta = true;
    }
    // Red replaces both white and yellow whenever an alert stands.
    if (novo.alerta)
        novo.cor = CorStatus::Vermelho;
    // A change is judged by the status text alone; a new count or colour under the same text does
    // not count as a change.
    const bool mudou = novo.texto != status_.texto;
    status_ = novo;
    // Automatic sending on the change to "online with pending documents", and again every few
    // minutes while they wait: an attempt that failed (the authority still out of reach) must
    // not leave them unsent until someone presses the key.
    const bool tentarDeNovo = ultimoEnvioAutomatico_ && ultimoEnvioAutomatico_->secsTo(agora()) >= IntervaloReenvioSegundos;
    // A retry needs an earlier automatic send made in this same state and at least
    // IntervaloReenvioSegundos elapsed since then.
    if (novo.texto == OnlinePendentes && envioAutomatico && (mudou || tentarDeNovo)) {
        // The time is stamped before sending because enviarPendentes ends by calling passo. In
        // that nested call the text has not changed and the interval has just restarted, so it
        // does not send again.
        ultimoEnvioAutomatico_ = agora();
        enviarPendentes();
        // Returning true tells the caller that this step started a send, whether or not the text
        // changed.
        return true;
    }
    // Leaving the pending state clears the stamp, so the retry interval starts afresh the next
    // time documents are waiting.
    if (novo.texto != OnlinePendentes)
        ultimoEnvioAutomatico_.reset();
    // Online with nothing waiting: documents left in doubt are settled now and then.
    if (novo.texto == Online && duvidas && sefaz
        && (!ultimaResolucao_ || ultimaResolucao_->secsTo(agora()) >= IntervaloReenvioSegundos)
        && duvidas->quantidade() > 0) {
        // The stamp is set before resolving, so the next attempt waits a full interval whatever
        // resolver achieves.
        ultimaResolucao_ = agora();
        duvidas->resolver();
    }
    return mudou;
}

void SupervisaoContingencia::alternarContingenciaFixa(bool marcado)
{
    // Marking forces offline at once. Unmarking only clears the flag, and the passo call below
    // then decides from connectivity.
    estado_.contingenciaFixa = marcado;
    estado_.modoContingencia = marcado;
    online_ = !marcado;
    if (marcado)
        prompts_.message(QStringLiteral("Modo \"Contingência Fixa\" marcado.\r\rEste formato deve ser utilizado em casos "
                                        "extremos onde ocorre instabilidade constante da conexão a internet.\r\r"
                                        "Lembre-se da obrigatoriedade de envio dentro do prazo de 24 horas das notas "
                                        "emitidas neste formato."),
                         QStringLiteral("Modo Contingência"));
    passo();
}

bool SupervisaoContingencia::explicarStatus()
{
    // Returns true only when online with documents pending, leaving the sending to the caller.
    // Online and offline show an explanation; offline with documents pending shows nothing. All of
    // these return false.
    if (status_.texto == OnlinePendentes)
        return true;
    if (status_.texto == Offline)
        prompts_.message(QStringLiteral("Trabalhando sem conexão a internet!\r\rAs notas serão emitidas em modo contingência "
                                        "offline e deverão ser enviadas até o prazo máximo de \"24 horas\" após a emissão."),
                         QStringLiteral("Modo Contingência Offline"));
    else if (status_.texto == Online)
        prompts_.message(QStringLiteral("Conexão a internet funcionando normalmente.\r\rAs NFC-e serão emitidas no modo ONLINE."),
                         QStringLiteral("Modo Online"));
    return false;
}

ResultadoEnvioPendentes SupervisaoContingencia::enviarPendentes()
{
    ResultadoEnvioPendentes r;
    struct Linha {
        QString codigo, numero, arquivo;
        QByteArray gravado;   // the XML column: used when the file is gone
    };
    std::vector<Linha> linhas;
    {
        QSqlQuery q(local_.handle());
        executar(q,
                 QStringLiteral("select CODIGO, NUMERO, NFE_XML, XML from NFCE where (NFE_SITUACAO = 3) AND (DATA >= ?) "
                                "order by DATA, CODIGO"),
                 {QDateTime(inicioJanela(), QTime(0, 0))});
        while (q.next())
            linhas.push_back({q.value(0).toString(), q.value(1).toString().trimmed(), q.value(2).toString().trimmed(),
                              q.value(3).toString().toUtf8()});
    }

    for (const Linha& l : linhas) {
        if (l.arquivo.isEmpty())
            break;
        avisar(QStringLiteral("Aguarde! Enviando NFC-e ") + l.numero + QStringLiteral(" pendente..."));
        QFile f(l.arquivo);
        // The file on disk is preferred; the XML column is used only when the file cannot be
        // opened.
        const QByteArray nfe = extrairNFe(f.open(QIODevice::ReadOnly) ? f.readAll() : l.gravado);
        // Without an extractable NFe or a SEFAZ client, the row counts as a failure and stays
        // pending.
        if (nfe.isEmpty() || !sefaz) {
            ++r.falhas;
            avisar(QStringLiteral("C A I X A    L I V R E"));
            continue;
        }
        // The answer to an earlier attempt may have been lost on the way back: ask first.
        Envio envio = sefaz->consultar(nfe);
        // Only a rejection with cStat 217 leads to a transmission. Any other answer that is not an
        // authorisation leaves the row pending and counts as a failure.
        if (!envio.autorizada()) {
            const bool desconhecida = envio.resultado == Envio::Resultado::Rejeitada && envio.cStat == 217;
            if (desconhecida)
                envio = sefaz->transmitir(nfe);
        } else {
            // Authorised on query: an earlier transmission got through, and its answer is
            // recovered here without sending again.
            ++r.recuperadasPorConsulta;
        }
        // Recording needs both an authorisation and a protocol.
        if (envio.autorizada() && envio.protocolo) {
            // The authorisation is recorded whatever happens to the file: the row keeps the document too.
            if (!envio.nfeProc.isEmpty())
                if (const QString erro = salvarXml(l.arquivo, envio.nfeProc); !erro.isEmpty())
                    prompts_.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
            const QString dataHora = envio.protocolo->dhRecbto;
            QSqlQuery u(local_.handle());
            // The protocol number goes into both protocol columns. The reception time is stored
            // only when it parses, and the XML column only when a nfeProc came back; otherwise
            // each gets a typed null.
            const bool ok = executar(u,
                                     QStringLiteral("update NFCE set NFE_XML = ?, PROTOCOLO_NFCE = ?, NFE_PROTOCOLO = ?, "
                                                    "PROTOCOLO_DATAHORA_NFCE = ?, XML = ?, NFE_SITUACAO = 6 where CODIGO = ?"),
                                     {l.arquivo, envio.protocolo->numero, envio.protocolo->numero,
                                      lerDataHora(dataHora).isValid() ? QVariant(dataHora) : QVariant(QMetaType::fromType<QString>()),
                                      envio.nfeProc.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                              : QVariant(QString::fromUtf8(envio.nfeProc)),
                                      l.codigo});
            // A failed update counts as a failure and leaves the row in situation 3. The next run
            // queries it again and reaches this update by the recovery path.
            if (ok)
                ++r.autorizadas;
            else
                ++r.falhas;
        } else {
            ++r.falhas;
        }
        avisar(QStringLiteral("C A I X A    L I V R E"));
    }
    // Documents in doubt are resolved after each run and their stamp is renewed, so the closing
    // passo does not resolve them again straight away.
    if (duvidas && sefaz) {
        ultimaResolucao_ = agora();
        r.duvidas = duvidas->resolver();
    }
    // The closing passo refreshes the status with the new pending count.
    passo();
    return r;
}

// ---- Cancellation -----------------------------------------------------------------------

CancelamentoNFCe::CancelamentoNFCe(data::Database& local, Prompts& prompts, const SefazNFCe* sefaz)
    : local_(local), prompts_(prompts), sefaz_(sefaz)
{
}

bool CancelamentoNFCe::justificativaValida(const QString& texto)
{
    // The length is counted after trimming and must be from 15 to 255 characters inclusive.
    const qsizetype n = texto.trimmed().size();
    return n >= 15 && n <= 255;
}

QDateTime CancelamentoNFCe::momentoEvento(const QDateTime& agora, const QDateTime& autorizacao)
{
    // The event is never dated before the authorisation. With the clock at 10:00 and the
    // authorisation at 10:05, the event is dated 10:05.
    return autorizacao.isValid() && agora < autorizacao ? autorizacao : agora;
}

QString CancelamentoNFCe::Cancela_Documento_Fiscal(const QString& codigoCupom)
{
    // Every path that does not reach a confirmed cancellation returns NAO CANCELADO.
    QString resultado = NaoCancelado;
    QSqlQuery q(local_.handle());
    // A failed query returns not cancelled without showing a message.
    if (!executar(q, QStringLiteral("select CODIGO from NFCE where CODIGO_CUPOM = ?"), {codigoCupom}))
        return resultado;
    if (!q.next()) {
        // A control coupon has no fiscal document to cancel. A fiscal one whose document is not
        // recorded here may still hold one at the authority (recorded under another coupon, or
        // lost with the database): saying it is cancelled would leave a valid NFC-e for a sale
        // that no longer exists.
        if (codigoCupom.endsWith(QLatin1Char('N')))
            return Cancelado;
        prompts_.message(QStringLiteral("Não foi encontrada a NFC-e deste cupom (") + codigoCupom
                             + QStringLiteral(").\r\rO cupom fiscal só pode ser cancelado junto com a sua NFC-e na SEFAZ. "
                                              "Consulte a NFC-e da venda no gerenciamento de NFC-e e cancele-a por lá "
                                              "antes de cancelar o cupom."),
                         QStringLiteral("Cancelamento de NFC-e"), PromptIcon::Warning);
        return resultado;
    }
    // Cancela_NFCe sets resultado itself. It becomes CANCELADO only when the authority registers
    // the event or the row is already cancelled.
    Cancela_NFCe(codigoCupom, resultado);
    return resultado;
}

std::optional<QString> CancelamentoNFCe::perguntarJustificativa()
{
    for (;;) {
        // The loop runs until the text is valid or the user gives up; the prompt starts filled
        // with a default justification.
        const auto texto = prompts_.input(QStringLiteral("Evento de Cancelamento de NFC-e"),
                                          QStringLiteral("Informe a Justificativa (Mínimo 15 caracteres)"),
                                          QStringLiteral("Informações divergentes da realidade"));
        if (!texto)
            return std::nullopt;
        if (justificativaValida(*texto))
            return texto->trimmed();
        // The question names the limit that was broken: over 255 characters, otherwise too short.
        const QString pergunta = texto->trimmed().size() > 255
            ? QStringLiteral("A justificativa deve ter no máximo 255 caracteres! Deseja continuar?")
            : QStringLiteral("Você deve informar uma justificativa com no mínimo 15 caracteres! Deseja continuar?");
        if (!prompts_.question(pergunta, QStringLiteral("Cancelamento de NFC-e"), PromptIcon::Question))
            return std::nullopt;
    }
}

void CancelamentoNFCe::Cancela_NFCe(const QString& codigoCupom, QString& resultado)
{
    // The result is reset first so that every early return below reports not cancelled.
    resultado = NaoCancelado;
    QSqlQuery q(local_.handle());
    if (!executar(q,
                  QStringLiteral("select NUMERO, NFE_SITUACAO, NFE_XML, PROTOCOLO_NFCE, NFE_PROTOCOLO, "
                                 "PROTOCOLO_DATAHORA_NFCE, XML from NFCE where CODIGO_CUPOM = ?"),
                  {codigoCupom})
        || !q.next())
        return;
    const QString numero = q.value(0).toString().trimmed();
    const int situacao = q.value(1).toInt();
    const QString arquivo = q.value(2).toString().trimmed();
    QString protocolo = q.value(3).toString().trimmed();
    // PROTOCOLO_NFCE is preferred, and NFE_PROTOCOLO fills in when it is empty.
    if (protocolo.isEmpty())
        protocolo = q.value(4).toString().trimmed();
    const QDateTime autorizacao = lerDataHora(q.value(5).toString());
    const QByteArray xmlGravado = q.value(6).toString().toUtf8();
    // finish releases the select before the update at the end runs on the same connection.
    q.finish();

    // A document that is still waiting, or in situation 4, is left alone and reported as not
    // cancelled. One that is already cancelled reports success without sending a new event.
    if (situacao == SituacaoAguardando || situacao == 4)
        return;
    if (situacao == SituacaoCancelada) {
        resultado = Cancelado;
        return;
    }

    // As when sending, the file on disk wins and the stored XML is the fallback.
    QByteArray xml;
    QFile f(arquivo);
    if (f.open(QIODevice::ReadOnly))
        xml = f.readAll();
    else
        xml = xmlGravado;
    // The key, the CNPJ and the environment for the event all come from this parsed document;
    // without it there is nothing to send.
    const auto dados = dadosNFe(xml);
    if (!dados) {
        prompts_.message(QStringLiteral("Não será possível cancelar esta NFC-e.\r\n")
                             + (f.errorString().isEmpty() ? QStringLiteral("XML inválido.") : f.errorString()),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    if (protocolo.isEmpty()) {
        prompts_.message(QStringLiteral("Não será possível cancelar esta NFC-e.\r\nNFC-e sem protocolo de autorização."),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }

    // The justification is asked for only after the checks pass, so the user is never prompted for
    // an event that cannot be sent.
    const auto justificativa = perguntarJustificativa();
    if (!justificativa)
        return;

    DadosCancelamento c;
    c.chave = dados->chave;
    c.cnpj = dados->cnpj;
    c.protocolo = protocolo;
    c.justificativa = *justificativa;
    c.quando = momentoEvento(agora(), autorizacao);
    c.uf = uf;
    c.ambiente = dados->ambiente;

    QString erro;
    QByteArray procEvento;
    // Without a SEFAZ client, the call is skipped and treated as no answer.
    const auto retorno = sefaz_ ? sefaz_->cancelar(c, &procEvento, &erro) : std::nullopt;
    if (!retorno) {
        prompts_.message(QStringLiteral("Ocorreram falhas ao tentar efetuar o cancelamento da NFC-e:\r\nLote: 1\r\n")
                             + QStringLiteral("Ambiente: ") + QString::number(int(c.ambiente)) + QStringLiteral("\r\n")
                             + QStringLiteral("Status: 0\r\n") + QStringLiteral("Motivo: ")
                             + (erro.isEmpty() ? QStringLiteral("sem resposta da SEFAZ") : erro),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    if (!retorno->registrado()) {
        // The event's own status and reason are shown, falling back to the batch's when the event
        // carries none.
        const int status = retorno->cStat != 0 ? retorno->cStat : retorno->cStatLote;
        const QString motivo = !retorno->xMotivo.isEmpty() ? retorno->xMotivo : retorno->xMotivoLote;
        prompts_.message(QStringLiteral("Ocorreu a seguinte falha ao cancelar o cupom eletrônico:\r\nCódigo:%1\r\nMotivo: %2")
                             .arg(status)
                             .arg(motivo),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }

    // The authority registered the cancellation: from here on the coupon is cancelled whatever
    // happens to the local records.
    resultado = Cancelado;
    // The event file is written only when a folder is configured and event XML came back. It goes
    // into the folder for the event date, named after the key.
    if (!pastaXml.isEmpty() && !procEvento.isEmpty())
        if (const QString erro = salvarXml(pastaXmlEventos(pastaXml, c.quando.date()) + QLatin1Char('/') + c.chave
                                               + QStringLiteral("-110111-procEventoNFe.xml"),
                                           procEvento);
            !erro.isEmpty())
            prompts_.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
    QSqlQuery u(local_.handle());
    // The date-time and the protocol are cut to 30 and 20 characters before storing. A failed
    // update is only reported, since the cancellation already stands at the authority.
    const bool gravado = executar(
        u,
        QStringLiteral("update NFCE set FORMA_EMISSAO = ?, EX = ?, NFE_SITUACAO = 8, XML_CANC = ?, NFE_CANC_XML = ?, "
                       "NFE_CANC_DATAHORA = ?, NFE_CANC_PROTOCOLO = ? where CODIGO_CUPOM = ?"),
        {QStringLiteral("C"), 0, QString::fromUtf8(retorno->xmlRetEvento), QString::fromUtf8(procEvento),
         retorno->dhRegEvento.left(30), retorno->protocolo.left(20), codigoCupom});
    if (!gravado)
        prompts_.message(QStringLiteral("Cancelamento de NFC-e efetuado com sucesso.\r\nOcorreram falhas ao gravar o evento "
                                        "no banco de dados\r\n")
                             + u.lastError().text(),
                         QStringLiteral("Erro"), PromptIcon::Error);
    if (mensagem)
        mensagem(QStringLiteral("NFC-e ") + numero + QStringLiteral(" cancelada com sucesso... "));
    // The receipt is printed even when the database update failed.
    imprimirRecibo(numero);
}

void CancelamentoNFCe::imprimirRecibo(const QString& numero)
{
    // Without an ECF or company data, no receipt is printed and no error is shown.
    if (!recibo.ecf || !recibo.empresa)
        return;
    constexpr int Largura = 35;
    fiscal::Ecf& ecf = *recibo.ecf;
    const int modelo = EcfModelo;
    auto centro = [](const QString& t) { return alinharTexto(t, Largura, QStringLiteral(" "), Alinhamento::Centro); };
    auto linha = [&](const QString& t) { ecf.EcfImprimirLinha(modelo, t); };
    const QString tracos(Largura, QLatin1Char('-'));
    const data::TEmpresa& e = *recibo.empresa;
    ecf.EcfAbrirGerencial(modelo, centro(QStringLiteral("CANCELAMENTO DE NFC-e")));
    linha(centro(e.NOME));
    linha(centro(e.ENDERECO));
    linha(centro(e.CIDADE + QStringLiteral(" - CEP ") + e.CEP));
    linha(centro(QStringLiteral(" Telefone: ") + e.TELEFONE));
    linha(tracos);
    linha(QStringLiteral("Caixa.....: ") + zerosEsquerda(QString::number(recibo.operadorCodigo), 2) + QLatin1Char(' ')
          + alinharTexto(recibo.operadorNome, 22, QStringLiteral(" "), Alinhamento::Esquerda));
    linha(QStringLiteral("Data......: ") + formatarDataHora(agora()));
    linha(tracos);
    linha(centro(QStringLiteral("COMPROVANTE DE CANCELAMENTO DE NFC-e")));
    linha(tracos);
    // The stored number has nine digits, one more than the line has room for after its label, and
    // the fitting to 35 columns cut the last one. The number is printed whole: without its
    // leading zeros on the label's line, or on a line of its own when even that does not fit.
    const QString rotulo = QStringLiteral("Numero da NFC-e cancelada: ");
    // Leading zeros are dropped, but one digit always stays, so "000000000" prints as "0".
    QString semZeros = numero.trimmed();
    while (semZeros.size() > 1 && semZeros.startsWith(QLatin1Char('0')))
        semZeros.remove(0, 1);
    // The label takes 27 columns. "000001234" becomes "1234" and fits in 31 columns; a nine-digit
    // number without leading zeros needs 36, so it goes on its own line, right-aligned.
    if (rotulo.size() + semZeros.size() <= Largura) {
        linha(rotulo + semZeros);
    } else {
        linha(rotulo.trimmed());
        linha(alinharTexto(numero.trimmed(), Largura, QStringLiteral(" "), Alinhamento::Direita));
    }
    linha(tracos);
    linha(QString());
    linha(QString());
    if (recibo.estadoEcf)
        recibo.estadoEcf->tituloDocumento = QStringLiteral("CANCELAMENTO DE NFC-e");
    ecf.EcfFecharGerencial(modelo);
}

} // namespace valdoria::fiscal::nfce
