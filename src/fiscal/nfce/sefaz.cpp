/*
 * Carries the NFC-e services over a ClienteWebService. Each public method builds its request and
 * hands it to chamar, which checks the request with the ValidadorMensagens, reports progress
 * through aoMudarStatus and sends it; the answer is then read into the matching return type.
 * Authorisation results come back as Envio, and julgar accepts an authorising protocol only after
 * conferirProtocolo has compared it with the document's own key and digest. transmitir chains
 * autorizar and consultar, so a lost, unusable or duplicate answer is settled by asking about the
 * key before the document is sent again. The client and validator are held by reference, so they
 * must outlive the object.
 */
#include "fiscal/nfce/sefaz.h"

#include <QFile>
#include <QThread>

namespace valdoria::fiscal::nfce {

namespace {

// Status texts of the data module (textoStatusNFCe).
enum StatusNFCe { Encerrada = 0, VerificandoStatus = 1, Enviando = 2, Recebendo = 3, Consultando = 4,
                  EnviandoCancelamento = 5, EnviandoInutilizacao = 6, ConsultandoRecibo = 7 };

// A call that got an HTTP status but an uncertain situation counts as an unusable answer; every
// other failure counts as no connection. In both cases talvezRecebida is set only for the
// uncertain situation, and that flag is what lets transmitir go on to consult the key.
Envio falhaDe(const RespostaSoap& r)
{
    Envio e;
    e.resultado = r.situacao == RespostaSoap::Situacao::Incerta && r.http != 0
        ? Envio::Resultado::RespostaInvalida
        : Envio::Resultado::SemConexao;
    e.erro = r.erro;
    e.talvezRecebida = r.situacao == RespostaSoap::Situacao::Incerta;
    return e;
}

// An answer did arrive, so the authority may hold the document. talvezRecebida is always true
// here, and RespostaInvalida counts as incerta, which sends transmitir to the consultation.
Envio invalida(const QString& motivo)
{
    Envio e;
    e.resultado = Envio::Resultado::RespostaInvalida;
    e.erro = QStringLiteral("Resposta da SEFAZ recusada: ") + motivo;
    e.talvezRecebida = true;
    return e;
}

// Judges an authorisation answer for this document.
Envio julgar(const RetornoAutorizacao& r, const QByteArray& nfe, const DadosNFe& dados)
{
    Envio e;
    e.cStat = r.cStat;
    e.xMotivo = r.xMotivo;
    if (r.protocolo) {
        // The document's own status is in its protocol; the lot's status says only how the lot went.
        e.cStat = r.protocolo->cStat;
        e.xMotivo = r.protocolo->xMotivo;
        // Only an authorising protocol is compared with the document. A mismatch becomes an
        // invalid answer rather than a rejection, so transmitir still asks about the key.
        if (r.protocolo->cStat == 100 || r.protocolo->cStat == 150) {
            const QString motivo = conferirProtocolo(*r.protocolo, dados.chave, dados.digestValue);
            if (!motivo.isEmpty())
                return invalida(motivo);
            e.resultado = Envio::Resultado::Autorizada;
            e.protocolo = r.protocolo;
            e.nfeProc = montarNfeProc(nfe, r.protocolo->xml);
            return e;
        }
        // A rejection addressed to another key is not this document's answer.
        if (r.protocolo->chave != dados.chave)
            return invalida(QStringLiteral("a resposta se refere a outra chave de acesso."));
    } else if (r.cStat == 100 || r.cStat == 104 || r.cStat == 150) {
        // A lot code that claims authorisation but carries no protocol cannot be checked against
        // this document.
        return invalida(QStringLiteral("autorização sem protocolo do documento."));
    }
    // Only rejections reach this point. The code is the protocol's when one came and the lot's
    // otherwise; zero means the answer carried no code at all.
    if (e.cStat == 0)
        return invalida(QStringLiteral("código de situação ausente."));
    e.resultado = Envio::Resultado::Rejeitada;
    return e;
}

} // namespace

SefazNFCe::SefazNFCe(const ClienteWebService& cliente, const ValidadorMensagens& validador)
    : cliente_(cliente), validador_(validador)
{
}

RespostaSoap SefazNFCe::chamar(Servico s, const QByteArray& pedido, QString* erroValidacao) const
{
    const QStringList erros = validador_.validar(pedido);
    // The validation message goes out only through erroValidacao. With a null pointer the caller
    // sees just a default-constructed RespostaSoap, and no status is reported because nothing is
    // sent.
    if (!erros.isEmpty()) {
        if (erroValidacao)
            *erroValidacao = QStringLiteral("Falha na validação dos dados: ") + erros.join(QLatin1Char('\n'));
        return {};
    }
    // The status follows the service, and Autorizacao or any service not listed shows Enviando.
    // Encerrada follows the send whatever it returned.
    status_(s == Servico::ConsultaProtocolo ? Consultando
            : s == Servico::RetAutorizacao  ? ConsultandoRecibo
            : s == Servico::StatusServico   ? VerificandoStatus
            : s == Servico::RecepcaoEvento  ? EnviandoCancelamento
            : s == Servico::Inutilizacao    ? EnviandoInutilizacao
                                            : Enviando);
    RespostaSoap r = cliente_.enviar(s, pedido);
    status_(Encerrada);
    return r;
}

Envio SefazNFCe::autorizar(const QByteArray& nfe) const
{
    const auto dados = dadosNFe(nfe);
    // A document that cannot be read is Rejeitada and not incerta, so transmitir returns it
    // without consulting.
    if (!dados) {
        Envio e;
        e.resultado = Envio::Resultado::Rejeitada;
        e.erro = QStringLiteral("O XML não é uma NFC-e.");
        return e;
    }
    QString erroValidacao;
    // The document goes alone, as lot "1".
    const RespostaSoap r = chamar(Servico::Autorizacao, pedidoAutorizacao(nfe, QStringLiteral("1")), &erroValidacao);
    // A schema failure is also Rejeitada with cStat 0. Nothing was sent, so nothing is retried.
    if (!erroValidacao.isEmpty()) {
        Envio e;
        e.resultado = Envio::Resultado::Rejeitada;
        e.erro = erroValidacao;
        return e;
    }
    if (!r.respondida())
        return falhaDe(r);
    auto retorno = lerRetornoAutorizacao(r.retorno);
    if (!retorno)
        return invalida(QStringLiteral("não é um retorno de autorização."));

    // An asynchronous lot: ask for its answer by the receipt.
    const ConfiguracaoWebService& cfg = cliente_.configuracao();
    // cStat 103 with a receipt number means the answer comes later and is asked for by that
    // receipt.
    if (retorno->cStat == 103 && !retorno->nRec.isEmpty()) {
        const QString nRec = retorno->nRec;
        // The default sleeps the calling thread.
        auto dormir = esperar ? esperar : [](int ms) { QThread::msleep(ulong(ms)); };
        dormir(cfg.aguardarRetornoMs);
        // There is one wait of aguardarRetornoMs, then up to tentativasRetorno questions with
        // intervaloRetornoMs between them. With 2000, 3 and 1000 it sleeps 2000, asks, sleeps
        // 1000, asks, sleeps 1000 and asks, stopping early at the first code other than 105.
        for (int i = 0; i < cfg.tentativasRetorno; ++i) {
            if (i > 0)
                dormir(cfg.intervaloRetornoMs);
            const RespostaSoap rr = chamar(Servico::RetAutorizacao, pedidoRetAutorizacao(dados->ambiente, nRec), nullptr);
            if (!rr.respondida())
                return falhaDe(rr);
            retorno = lerRetornoAutorizacao(rr.retorno);
            if (!retorno)
                return invalida(QStringLiteral("não é um retorno de lote."));
            if (retorno->cStat != 105)   // 105: lot still being processed
                break;
        }
        // If the lot is still in processing after every question, it is reported as no connection
        // but maybe received, so transmitir consults the key rather than sending again.
        if (retorno->cStat == 105) {
            Envio e;
            e.resultado = Envio::Resultado::SemConexao;
            e.talvezRecebida = true;
            e.erro = QStringLiteral("Lote em processamento na SEFAZ (recibo ") + nRec + QStringLiteral(").");
            return e;
        }
    }
    return julgar(*retorno, nfe, *dados);
}

Envio SefazNFCe::consultar(const QByteArray& nfe) const
{
    const auto dados = dadosNFe(nfe);
    // There is no key to ask about. Going through invalida keeps talvezRecebida set.
    if (!dados)
        return invalida(QStringLiteral("documento sem chave."));
    QString erro;
    const auto c = consultarChave(dados->chave, &erro);
    if (!c) {
        // consultarChave writes a text starting with "Resposta" only when the answer could not be
        // read, so that case is RespostaInvalida, while transport or validation failures are
        // SemConexao. erro is then replaced to drop the prefix that invalida added.
        Envio e = invalida(erro);
        e.resultado = erro.startsWith(QStringLiteral("Resposta")) ? Envio::Resultado::RespostaInvalida
                                                                 : Envio::Resultado::SemConexao;
        e.erro = erro;
        return e;
    }
    // An answer without a key is accepted; only a different key is refused.
    if (c->chave != dados->chave && !c->chave.isEmpty())
        return invalida(QStringLiteral("a consulta se refere a outra chave de acesso."));
    if (c->protocolo && (c->cStat == 100 || c->cStat == 150 || c->cStat == 101)) {
        // A cancelled document (101) was authorised too; its authorisation protocol is kept.
        RetornoAutorizacao comoAutorizacao;
        // The consultation is passed through julgar as if it were an authorisation answer, so the
        // same key and digest check decides it.
        comoAutorizacao.cStat = c->cStat;
        comoAutorizacao.xMotivo = c->xMotivo;
        comoAutorizacao.protocolo = c->protocolo;
        Envio e = julgar(comoAutorizacao, nfe, *dados);
        e.recuperadaPorConsulta = true;
        e.cancelada = c->cStat == 101;
        return e;
    }
    // Any other situation, 217 included, is a rejection carrying the consultation's code.
    Envio e;
    e.resultado = Envio::Resultado::Rejeitada;
    e.cStat = c->cStat;
    e.xMotivo = c->xMotivo;
    return e;
}

Envio SefazNFCe::transmitir(const QByteArray& nfe) const
{
    Envio primeiro = autorizar(nfe);
    // 204 and 539 are the duplicate answers, and the consultation tells whether the document held
    // is this one.
    const bool duplicidade = primeiro.resultado == Envio::Resultado::Rejeitada
        && (primeiro.cStat == 204 || primeiro.cStat == 539);
    // A certain result returns at once. So does an uncertain one with talvezRecebida false, since
    // the authority cannot hold what never reached it.
    if ((!primeiro.incerta() || !primeiro.talvezRecebida) && !duplicidade)
        return primeiro;

    // The authority may hold this document already: ask before anything else is done with it.
    const Envio consulta = consultar(nfe);
    if (consulta.autorizada())
        return consulta;
    if (duplicidade)
        return primeiro;   // the number belongs to another document
    // There is at most one resend, and only when the authority answered that it does not know the
    // key.
    if (consulta.resultado == Envio::Resultado::Rejeitada && consulta.cStat == 217) {
        // Known not to have arrived: sending it again cannot make a second document.
        Envio segundo = autorizar(nfe);
        // A second uncertain answer gets one more consultation but no third send.
        if (segundo.incerta()) {
            const Envio outra = consultar(nfe);
            if (outra.autorizada())
                return outra;
        }
        return segundo;
    }
    // A consultation that failed or found any other situation keeps the first uncertain result for
    // the operator.
    return primeiro;
}

std::optional<RetornoStatus> SefazNFCe::status(QString* erro) const
{
    // erro is filled in this order: the validation message from chamar, then the transport error
    // only when erro is still empty, then a fixed text when the answer cannot be read.
    // consultarChave, cancelar and inutilizar follow the same order.
    const RespostaSoap r = chamar(Servico::StatusServico,
        pedidoStatus(cliente_.configuracao().ambiente, cliente_.configuracao().uf), erro);
    if (!r.respondida()) {
        if (erro && erro->isEmpty())
            *erro = r.erro;
        return std::nullopt;
    }
    auto s = lerRetornoStatus(r.retorno);
    if (!s && erro)
        *erro = QStringLiteral("Resposta da SEFAZ inválida.");
    return s;
}

std::optional<RetornoConsulta> SefazNFCe::consultarChave(const QString& chave, QString* erro) const
{
    const RespostaSoap r = chamar(Servico::ConsultaProtocolo,
        pedidoConsulta(cliente_.configuracao().ambiente, chave), erro);
    if (!r.respondida()) {
        if (erro && erro->isEmpty())
            *erro = r.erro;
        return std::nullopt;
    }
    auto c = lerRetornoConsulta(r.retorno);
    if (!c && erro)
        *erro = QStringLiteral("Resposta da SEFAZ inválida.");
    return c;
}

std::optional<RetornoEvento> SefazNFCe::cancelar(const DadosCancelamento& dados, QByteArray* procEvento,
                                                 QString* erro) const
{
    QByteArray evento;
    // pedidoCancelamento also hands back the signed event in evento, which is kept so it can be
    // wrapped with the authority's return afterwards.
    auto pedido = pedidoCancelamento(dados, cliente_.certificado(), &evento);
    if (!pedido) {
        if (erro)
            *erro = pedido.erro;
        return std::nullopt;
    }
    const RespostaSoap r = chamar(Servico::RecepcaoEvento, *pedido, erro);
    if (!r.respondida()) {
        if (erro && erro->isEmpty())
            *erro = r.erro;
        return std::nullopt;
    }
    auto e = lerRetornoEvento(r.retorno);
    if (!e) {
        if (erro)
            *erro = QStringLiteral("Resposta da SEFAZ inválida.");
        return std::nullopt;
    }
    // procEvento is written only for a registered event whose return XML came back; otherwise it
    // is left untouched.
    if (procEvento && e->registrado() && !e->xmlRetEvento.isEmpty())
        *procEvento = montarProcEvento(evento, e->xmlRetEvento);
    return e;
}

std::optional<RetornoInutilizacao> SefazNFCe::inutilizar(const DadosInutilizacao& dados, QString* erro) const
{
    auto pedido = pedidoInutilizacao(dados, cliente_.certificado());
    if (!pedido) {
        if (erro)
            *erro = pedido.erro;
        return std::nullopt;
    }
    const RespostaSoap r = chamar(Servico::Inutilizacao, *pedido, erro);
    if (!r.respondida()) {
        if (erro && erro->isEmpty())
            *erro = r.erro;
        return std::nullopt;
    }
    auto i = lerRetornoInutilizacao(r.retorno);
    // The request that was sent is kept on the result.
    if (i)
        i->pedido = *pedido;
    if (!i && erro)
        *erro = QStringLiteral("Resposta da SEFAZ inválida.");
    return i;
}

QString EnviarNFCe(const SefazNFCe& sefaz, const QString& arquivoXml, Envio* envio)
{
    QFile f(arquivoXml);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("Arquivo da NFC-e não encontrado: ") + arquivoXml;
    // extrairNFe takes the NFe out of the stored file; an empty result means the file holds none.
    const QByteArray nfe = extrairNFe(f.readAll());
    if (nfe.isEmpty())
        return QStringLiteral("O arquivo não contém uma NFC-e: ") + arquivoXml;
    Envio e = sefaz.transmitir(nfe);
    if (envio)
        *envio = e;
    // The result is "OK", else the authority's reason when it is not blank, else the error, else a
    // fixed text. envio is written whatever the outcome.
    if (e.autorizada())
        return QStringLiteral("OK");
    if (!e.xMotivo.trimmed().isEmpty())
        return e.xMotivo;
    return e.erro.isEmpty() ? QStringLiteral("Falha ao enviar a NFC-e.") : e.erro;
}

} // namespace valdoria::fiscal::nfce
