#include "fiscal/nfce/emitenfce.h"

#include "fiscal/nfce/duvidas.h"

#include "data/database.h"
#include "platform/inifile.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QWindow>
#include <exception>
#include <typeinfo>

namespace valdoria::fiscal::nfce {

namespace {

// A document is noted on disk, beside the saved XML, from before it is sent until it is recorded
// here: a crash in the middle of the transmission or of the recording must not make the restarted
// checkout issue a second document for a sale the authority may already have authorised. The note
// is named after the open coupon, which keeps its identity across a restart (the coupon code does
// not: it follows the document number), and names the document by key and number.
QString pastaEmEnvio(const QString& pastaXml) { return QDir(pastaXml).filePath(QStringLiteral("em_envio")); }

QString identidadeVenda(const PedidoNFCe& pedido)
{
    return pedido.codigoVenda.isEmpty() ? pedido.codigoCupom : pedido.codigoVenda;
}

QString arquivoEmEnvio(const QString& pastaXml, const QString& venda)
{
    QString nome = venda;
    nome.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QDir(pastaEmEnvio(pastaXml)).filePath(nome + QStringLiteral(".ini"));
}

const QString SecaoEnvio = QStringLiteral("Envio");

QString anotarEmEnvio(const QString& pastaXml, const PedidoNFCe& pedido, const QString& numero, int serie,
                      const NFCeGerada& gerada, const QString& arquivoXml)
{
    const QString arquivo = arquivoEmEnvio(pastaXml, identidadeVenda(pedido));
    if (!QDir().mkpath(QFileInfo(arquivo).absolutePath()))
        return QStringLiteral("Não foi possível criar a pasta ") + QFileInfo(arquivo).absolutePath();
    IniFile nota(arquivo);
    nota.writeString(SecaoEnvio, QStringLiteral("Numero"), numero);
    nota.writeString(SecaoEnvio, QStringLiteral("Serie"), QString::number(serie));
    nota.writeString(SecaoEnvio, QStringLiteral("Chave"), gerada.documento.chave);
    nota.writeString(SecaoEnvio, QStringLiteral("CodigoNumerico"), gerada.documento.chave.mid(35, 8));
    nota.writeString(SecaoEnvio, QStringLiteral("Emissao"), gerada.documento.emissao.toString(Qt::ISODateWithMs));
    nota.writeString(SecaoEnvio, QStringLiteral("Xml"), arquivoXml);
    nota.writeString(SecaoEnvio, QStringLiteral("Cupom"), pedido.codigoCupom);
    QString erro;
    if (!nota.save(&erro))
        return QStringLiteral("Não foi possível gravar ") + arquivo + QStringLiteral(": ") + erro;
    return {};
}

// The authority answered that it holds this very document (204): it must be recorded from a
// consultation, never replaced by another document of the sale.
void marcarAutorizada(const QString& pastaXml, const QString& venda)
{
    IniFile nota(arquivoEmEnvio(pastaXml, venda));
    nota.writeString(SecaoEnvio, QStringLiteral("Autorizada"), QStringLiteral("S"));
    nota.save();
}

void esquecerEmEnvio(const QString& pastaXml, const QString& venda)
{
    QFile::remove(arquivoEmEnvio(pastaXml, venda));
}

// Numbers held by documents noted as in flight, of this sale or of any other.
QSet<qint64> numerosEmEnvio(const QString& pastaXml)
{
    QSet<qint64> numeros;
    const QDir pasta(pastaEmEnvio(pastaXml));
    for (const QString& nome : pasta.entryList({QStringLiteral("*.ini")}, QDir::Files))
        numeros.insert(IniFile(pasta.filePath(nome)).readString(SecaoEnvio, QStringLiteral("Numero")).toLongLong());
    return numeros;
}

const QString TituloEnvio = QStringLiteral("Envio NFC-e");
const QString NaoGerada = QStringLiteral("NFCE não gerada, tente novamente!");

QString textoDuplicidade(const QString& numero, int serie, qint64 proximo, const QString& pergunta)
{
    return QStringLiteral("Retorno: Numeração da NFC-e em duplicidade.\r\rNúmero já utilizado: ") + numero
        + QStringLiteral("\r") + QStringLiteral("Série: ") + QString::number(serie) + QStringLiteral("\r\r")
        + QStringLiteral("Sequencial da NFC-e atualizado para: ") + QString::number(proximo)
        + QStringLiteral("\r\r") + pergunta;
}

QString textoAutorizadaSemProtocolo(const QString& numero, const QString& chave)
{
    return QStringLiteral("A SEFAZ informou que a NFC-e ") + numero
        + QStringLiteral(" desta venda já está autorizada, mas a consulta do protocolo não respondeu.\r\r"
                         "A NFC-e fica pendente: finalize a venda novamente quando a SEFAZ responder, para registrá-la. "
                         "Nenhuma outra NFC-e será emitida para esta venda.\r\rChave de acesso: ")
        + chave;
}

} // namespace

EmissorNFCe::EmissorNFCe(Colaboradores colaboradores) : amb_(std::move(colaboradores)) {}

void EmissorNFCe::avisar(const QString& texto, CorMensagem cor)
{
    if (mensagem)
        mensagem(texto, cor);
}

void EmissorNFCe::falhou()
{
    avisar(NaoGerada, CorMensagem::Vermelho);
}

void EmissorNFCe::registrarLog(const QStringList& linhas)
{
    if (amb_.arquivoLog.isEmpty())
        return;
    QFile f(amb_.arquivoLog);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream s(&f);
    for (const QString& l : linhas)
        s << l << '\n';
}

void EmissorNFCe::logExcecao(const QString& texto, const QString& tipo)
{
    const QWindow* janela = QGuiApplication::focusWindow();
    registrarLog({QStringLiteral("Data..........: ") + agora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                  QStringLiteral("Mensagem......: ") + texto,
                  QStringLiteral("Tipo Erro.....: ") + tipo,
                  QStringLiteral("Janela Ativa..: ") + (janela ? janela->title() : QString()),
                  QStringLiteral("=== Erro ao enviar NFC-e (verificar se enviou 2 vezes o mesmo cupom para a receita) ==="),
                  QStringLiteral("Mensagem exibida ao usuário: \"NFC-e não gerada, verifique e envie novamente...\""),
                  QString(70, QLatin1Char('-'))});
}

void EmissorNFCe::descartarNotasRegistradas()
{
    // A note whose document is stored was left by a stop between the recording and its removal.
    // A document kept in doubt (replaced, its fate unknown) still belongs to its note: the sale it
    // was replaced in may not be recorded yet.
    const QDir pasta(pastaEmEnvio(amb_.pastaXml));
    QSqlQuery q(amb_.local.handle());
    for (const QString& nome : pasta.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
        const QString chave = IniFile(pasta.filePath(nome)).readString(SecaoEnvio, QStringLiteral("Chave"));
        if (chave.size() != 44 || !q.prepare(QStringLiteral("select count(*) from NFCE where CHAVE = ? and NFE_SITUACAO <> ?")))
            continue;
        q.addBindValue(chave);
        q.addBindValue(SituacaoEmDuvida);
        if (q.exec() && q.next() && q.value(0).toInt() > 0)
            QFile::remove(pasta.filePath(nome));
        q.finish();
    }
}

bool EmissorNFCe::Emite_NFCe(PedidoNFCe& pedido, EstadoContingencia& estado)
{
    descartarNotasRegistradas();
    ultimaFalha_.clear();
    try {
        for (;;) {
            switch (emitir(pedido, estado)) {
            case Passo::Concluido:
                return true;
            case Passo::Falhou:
                return false;
            case Passo::Repetir:
                continue;
            }
        }
    } catch (const std::exception& e) {
        logExcecao(QString::fromLocal8Bit(e.what()), QString::fromLatin1(typeid(e).name()));
    } catch (...) {
        logExcecao(QStringLiteral("erro desconhecido"), QStringLiteral("desconhecido"));
    }
    avisar(QStringLiteral("NFC-e não gerada, verifique e envie novamente... "), CorMensagem::Vermelho);
    return false;
}

std::optional<QString> EmissorNFCe::perguntarNcm()
{
    for (;;) {
        auto ncm = amb_.prompts.input(QStringLiteral("Existem produtos sem NCM"),
                                      QStringLiteral("Informe o código NCM (8 caracteres)"),
                                      QStringLiteral("00000000"));
        if (!ncm)
            return std::nullopt;
        if (ncm->trimmed().size() >= 8)
            return ncm->trimmed();
        if (!amb_.prompts.question(QStringLiteral("Você deve informar um NCM com 8 caracteres! Deseja continuar?")))
            return std::nullopt;
    }
}

EmissorNFCe::Passo EmissorNFCe::emitir(PedidoNFCe& pedido, EstadoContingencia& estado)
{
    const QString venda = identidadeVenda(pedido);
    QString erroSerie;
    const auto serie = amb_.numeracao.serie(&erroSerie);
    if (!serie) {
        amb_.prompts.message(erroSerie, TituloEnvio, PromptIcon::Error);
        falhou();
        return Passo::Falhou;
    }

    // The authority refuses what such a certificate signs (213 and the like): nothing is signed.
    if (const QString problema = problemaCertificado(amb_.certificado, pedido.venda.empresa.CNPJ, agora());
        !problema.isEmpty()) {
        amb_.prompts.message(QStringLiteral("Não é possível emitir a NFC-e: certificado digital ") + problema
                                 + QStringLiteral(".\rA SEFAZ recusaria os documentos assinados com ele. Configure o "
                                                  "certificado digital da empresa e tente novamente."),
                             TituloEnvio, PromptIcon::Error);
        falhou();
        return Passo::Falhou;
    }

    // 1. Mode of this issue.
    estado.modoContingencia = estado.emitirEmContingencia || estado.contingenciaFixa
        || (internetConectada && !internetConectada());
    const bool offline = estado.modoContingencia || !amb_.sefaz;

    // An earlier document of this very sale may have been authorised without our learning it:
    // find out before a second document is made for the sale.
    if (!incerto_ || incerto_->venda != venda)
        restaurarEmEnvio(pedido);
    if (!offline && incerto_ && incerto_->venda == venda) {
        avisar(QStringLiteral("Consultando NFC-e enviada anteriormente..."));
        avisar(AguardeConsulta, CorMensagem::Amarelo);
        const Envio c = amb_.sefaz->consultar(incerto_->nfce.xml);
        if (c.autorizada()) {
            const Incerto doc = *incerto_;
            incerto_.reset();
            PedidoNFCe anterior = pedido;
            anterior.codigoCupom = doc.codigoCupom;
            if (registrar(anterior, doc.nfce, doc.numero, false, &c))
                esquecerEmEnvio(amb_.pastaXml, venda);
            avisar(QStringLiteral("NFC-e gerada com sucesso... "));
            estado.emitirEmContingencia = false;
            return Passo::Concluido;
        }
        if (c.resultado == Envio::Resultado::Rejeitada && c.cStat == 217) {
            incerto_.reset();
            esquecerEmEnvio(amb_.pastaXml, venda);
        }
    }
    if (incerto_ && incerto_->venda == venda && incerto_->confirmada) {
        // The authority holds this very document: the sale has its NFC-e, only its protocol is
        // missing. A second document would be a second NFC-e for one sale.
        amb_.prompts.message(textoAutorizadaSemProtocolo(incerto_->numero, incerto_->nfce.documento.chave),
                             TituloEnvio, PromptIcon::Warning);
        falhou();
        return Passo::Falhou;
    }

    // 2-3. Number and document. A number already held by a stored document or by one in flight
    // is never drawn again, whatever the ini says after a crash.
    QString erroNumero;
    const auto livre = numeroLivre(*serie, &erroNumero);
    if (!livre) {
        amb_.prompts.message(erroNumero, TituloEnvio, PromptIcon::Error);
        falhou();
        return Passo::Falhou;
    }
    const QString numero = *livre;
    Venda dados = pedido.venda;
    dados.numero = QString::number(numero.toLongLong());
    dados.serie = *serie;
    dados.contingencia = offline;
    dados.emissao = agora();
    ConsultasNFCe consultas = amb_.consultas;
    consultas.perguntarNcm = [this] { return perguntarNcm(); };
    if (offline)
        avisar(QStringLiteral("Gerando NFC-e em modo Contingência..."));
    auto gerada = gerarNFCe(dados, amb_.certificado, amb_.validador, consultas);
    if (!gerada) {
        ultimaFalha_ = gerada.erro;
        amb_.prompts.message(gerada.erro, QStringLiteral("NFC-e"), PromptIcon::Warning);
        falhou();
        return Passo::Falhou;
    }
    // The earlier, unanswered document of this sale is replaced by this one: it keeps its number
    // and is settled at the authority once this one is recorded.
    if (incerto_ && incerto_->venda == venda) {
        if (const QString erro = substituir(*incerto_, pedido, gerada->documento.chave); !erro.isEmpty()) {
            amb_.prompts.message(QStringLiteral("A NFC-e não foi emitida: não foi possível guardar a NFC-e anterior, "
                                                "enviada sem resposta.\r\r") + erro,
                                 TituloEnvio, PromptIcon::Error);
            falhou();
            return Passo::Falhou;
        }
        incerto_.reset();
    }

    // 4. Offline contingency.
    if (offline) {
        avisar(QStringLiteral("Gerando QRCode de Contingência..."));
        if (registrar(pedido, *gerada, numero, true, nullptr))
            esquecerEmEnvio(amb_.pastaXml, venda);   // a document of the sale left in flight is now in doubt
        avisar(QStringLiteral("NFC-e em \"Contingência\" gerada com sucesso... "));
        return Passo::Concluido;
    }

    // 5. Transmission. The signed document and its note are on disk before it leaves, so that
    // whatever the authority does with it, the checkout keeps it; without them it does not leave.
    avisar(QStringLiteral("Iniciando envio da NFC-e... "));
    const QString arquivo = arquivoXmlVenda(amb_.pastaXml, gerada->documento.chave, gerada->documento.emissao.date());
    QString erroNota = salvarXml(arquivo, gerada->xml);
    if (erroNota.isEmpty())
        erroNota = anotarEmEnvio(amb_.pastaXml, pedido, numero, *serie, *gerada, arquivo);
    if (!erroNota.isEmpty()) {
        registrarLog({QStringLiteral("Data..........: ") + agora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                      QStringLiteral("Mensagem......: ") + erroNota, QString(70, QLatin1Char('-'))});
        amb_.prompts.message(QStringLiteral("A NFC-e não foi enviada: não foi possível guardar o documento antes do envio.\r\r")
                                 + erroNota,
                             TituloEnvio, PromptIcon::Error);
        falhou();
        return Passo::Falhou;
    }
    avisar(AguardeTransmissao, CorMensagem::Amarelo);
    const Envio envio = amb_.sefaz->transmitir(gerada->xml);
    const bool jaAutorizada = envio.resultado == Envio::Resultado::Rejeitada && envio.cStat == 204;
    if (!(envio.incerta() && envio.talvezRecebida) && !envio.autorizada() && !jaAutorizada)
        esquecerEmEnvio(amb_.pastaXml, venda);

    // 6. Authorised. The note goes only once the document's row is stored.
    if (envio.autorizada()) {
        if (incerto_ && incerto_->venda == venda)
            incerto_.reset();
        if (registrar(pedido, *gerada, numero, false, &envio))
            esquecerEmEnvio(amb_.pastaXml, venda);
        avisar(QStringLiteral("NFC-e gerada com sucesso... "));
        estado.emitirEmContingencia = false;
        return Passo::Concluido;
    }

    // 7. Failures.
    if (envio.incerta() && envio.talvezRecebida) {
        incerto_ = Incerto{*gerada, numero, pedido.codigoCupom, venda};
        registrarLog({QStringLiteral("Data..........: ") + agora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                      QStringLiteral("Mensagem......: NFC-e ") + numero + QStringLiteral(" enviada sem resposta conclusiva (chave ")
                          + gerada->documento.chave + QStringLiteral("): ") + envio.erro,
                      QString(70, QLatin1Char('-'))});
    }
    if (!envio.autorizada())
        ultimaFalha_ = envio.xMotivo.trimmed().isEmpty()
            ? envio.erro
            : QString::number(envio.cStat) + QStringLiteral(" - ") + envio.xMotivo.trimmed();
    if (envio.resultado == Envio::Resultado::SemConexao) {
        const bool contingencia = amb_.prompts.question(
            QStringLiteral("Houveram falhas ao enviar NFC-e para a receita.\r\rMensagem original: ") + envio.erro
            + QStringLiteral("\r\r") + QStringLiteral("Deseja finalizar a NFC-e em modo contingência?"));
        if (contingencia) {
            avisar(QStringLiteral("Finalizando NFC-e em contingência..."));
            estado.emitirEmContingencia = true;
            return Passo::Repetir;
        }
        falhou();
        return Passo::Falhou;
    }
    if (envio.resultado == Envio::Resultado::RespostaInvalida) {
        amb_.prompts.message(QStringLiteral("Houve um problema ao enviar a NFC-e!\rPor favor, verifique e tente enviar novamente!\r\r")
                                 + envio.erro, TituloEnvio, PromptIcon::Error);
        falhou();
        return Passo::Falhou;
    }
    return aposRejeicao(pedido, envio, *gerada, numero);
}

std::optional<QString> EmissorNFCe::numeroLivre(int serie, QString* erro)
{
    qint64 numero = amb_.numeracao.lerNumeroFiscal().toLongLong();
    if (numero < 1)
        numero = 1;
    const QSet<qint64> emEnvio = numerosEmEnvio(amb_.pastaXml);
    QSqlQuery q(amb_.local.handle());
    for (;;) {
        if (!q.prepare(QStringLiteral("select count(*) from NFCE where NUMERO = ? and SERIE_NF = ?"))) {
            *erro = q.lastError().text();
            return std::nullopt;
        }
        q.addBindValue(QString::number(numero).rightJustified(9, QLatin1Char('0')));
        q.addBindValue(QString::number(serie));
        if (!q.exec() || !q.next()) {
            *erro = QStringLiteral("Não foi possível conferir a numeração da NFC-e: ") + q.lastError().text();
            return std::nullopt;
        }
        const bool usado = q.value(0).toInt() > 0 || emEnvio.contains(numero);
        q.finish();
        if (!usado)
            break;
        ++numero;
    }
    // Bring the ini up to the number drawn, so that the count it shows is the real one.
    if (numero > amb_.numeracao.lerNumeroFiscal().toLongLong() && !amb_.numeracao.avancarNumeroFiscalApos(numero - 1, erro))
        return std::nullopt;
    return QString::number(numero).rightJustified(9, QLatin1Char('0'));
}

EmissorNFCe::Passo EmissorNFCe::aposRejeicao(PedidoNFCe& pedido, const Envio& envio, const NFCeGerada& gerada,
                                              const QString& numero)
{

    // Date and time out of the authority's range.
    if (envio.cStat == 703 || envio.cStat == 704) {
        amb_.prompts.message(QStringLiteral("Por favor, ajuste a data e hora do Windows para que fique em sincronia com os servidores da receita.\rEm seguida repita o procedimento de envio da NFC-e."),
                             TituloEnvio, PromptIcon::Warning);
        // Where the program offers the clock dialog, that is the way; otherwise the operator is
        // told where to do it.
        if (abrirConfiguracaoDataHora)
            abrirConfiguracaoDataHora();
        else
            amb_.prompts.message(QStringLiteral("Abra as configurações de data e hora do sistema e ajuste a data, a hora "
                                                "e o fuso horário (ou ative a sincronização automática de horário).\r\r"
                                                "Data e hora deste computador: ")
                                     + agora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                                 QStringLiteral("Configure a data e hora do sistema"), PromptIcon::Information);
        falhou();
        return Passo::Falhou;
    }

    // This very document is already authorised (the consultation that followed did not answer):
    // the number is spent by the sale's own NFC-e. It stays pending, to be recorded from the next
    // consultation; the number does not move and no other document is made.
    if (envio.cStat == 204) {
        incerto_ = Incerto{gerada, numero, pedido.codigoCupom, identidadeVenda(pedido), true};
        marcarAutorizada(amb_.pastaXml, identidadeVenda(pedido));
        registrarLog({QStringLiteral("Data..........: ") + agora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                      QStringLiteral("Mensagem......: NFC-e ") + numero + QStringLiteral(" já autorizada (204) sem protocolo (chave ")
                          + gerada.documento.chave + QStringLiteral("): ") + envio.xMotivo,
                      QString(70, QLatin1Char('-'))});
        amb_.prompts.message(textoAutorizadaSemProtocolo(numero, gerada.documento.chave), TituloEnvio, PromptIcon::Warning);
        falhou();
        return Passo::Falhou;
    }

    // Number voided at the authority (by this checkout or another one of the same series): it can
    // never be used, so the numbering moves past it and the document is made again at once.
    if (envio.cStat == 206) {
        QString erro;
        if (!amb_.numeracao.avancarNumeroFiscalApos(numero.toLongLong(), &erro)) {
            amb_.prompts.message(erro, TituloEnvio, PromptIcon::Error);
            falhou();
            return Passo::Falhou;
        }
        registrarLog({QStringLiteral("Data..........: ") + agora().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                      QStringLiteral("Mensagem......: NFC-e ") + numero + QStringLiteral(" inutilizada (206): número saltado"),
                      QString(70, QLatin1Char('-'))});
        return Passo::Repetir;
    }

    // Number already used by another document (the consultation found that it is not this one).
    if (envio.cStat == 539) {
        // The other document may be an earlier, unanswered one of this same sale.
        const QString outra = chaveDoMotivo(envio.xMotivo);
        if (incerto_ && incerto_->venda == identidadeVenda(pedido) && !outra.isEmpty()
            && incerto_->nfce.documento.chave == outra) {
            avisar(AguardeConsulta, CorMensagem::Amarelo);
            const Envio c = amb_.sefaz->consultar(incerto_->nfce.xml);
            if (c.autorizada()) {
                const Incerto doc = *incerto_;
                incerto_.reset();
                PedidoNFCe anterior = pedido;
                anterior.codigoCupom = doc.codigoCupom;
                if (registrar(anterior, doc.nfce, doc.numero, false, &c))
                    esquecerEmEnvio(amb_.pastaXml, doc.venda);
                avisar(QStringLiteral("NFC-e gerada com sucesso... "));
                return Passo::Concluido;
            }
        }
        QString erro;
        if (!amb_.numeracao.avancarNumeroFiscalApos(numero.toLongLong(), &erro)) {
            amb_.prompts.message(erro, TituloEnvio, PromptIcon::Error);
            falhou();
            return Passo::Falhou;
        }
        if (duplicidadeAutomatica_)
            return Passo::Repetir;
        const qint64 proximo = numero.toLongLong() + 1;
        const int serie = amb_.numeracao.serie().value_or(0);
        if (!amb_.prompts.question(textoDuplicidade(numero, serie, proximo,
                                                    QStringLiteral("Deseja enviar novamente a NFC-e?")))) {
            falhou();
            return Passo::Falhou;
        }
        duplicidadeAutomatica_ = amb_.prompts.question(textoDuplicidade(
            numero, serie, proximo,
            QStringLiteral("Deseja que o sistema faça envios em sequência até encontrar uma numeração válida?")));
        return Passo::Repetir;
    }

    // An NCM the authority does not know: forget it and let the operator type it.
    if (envio.xMotivo.contains(QStringLiteral("NCM inexistente"), Qt::CaseInsensitive)) {
        const QString digitos = QString(envio.xMotivo).remove(QRegularExpression(QStringLiteral("[^0-9]")));
        const int nItem = digitos.rightJustified(3, QLatin1Char('0')).toInt();
        auto& itens = pedido.venda.itens;
        const auto doc = std::find_if(gerada.documento.itens.begin(), gerada.documento.itens.end(),
                                      [&](const ItemNFCe& i) { return i.numero == nItem; });
        if (doc != gerada.documento.itens.end() && nItem >= 1 && nItem <= int(itens.size())) {
            ItemVenda& item = itens[size_t(nItem - 1)];
            QSqlQuery q(amb_.local.handle());
            q.prepare(QStringLiteral("update estoque set ncm = '00000000' where codigo = ?"));
            q.addBindValue(item.codigo.toLongLong());
            if (!q.exec())
                amb_.prompts.message(q.lastError().text(), TituloEnvio, PromptIcon::Error);
            item.ncm.clear();
            return Passo::Repetir;
        }
    }

    if (envio.xMotivo.trimmed().isEmpty())
        amb_.prompts.message(QStringLiteral("Houve um problema ao enviar a NFC-e!\rPor favor, verifique e tente enviar novamente!\r\r")
                                 + envio.erro, TituloEnvio, PromptIcon::Error);
    else
        amb_.prompts.message(QStringLiteral("Houve um problema ao enviar a NFC-e!\rPor favor, verifique e tente novamente!\rMensagem: ")
                                 + envio.erro + QStringLiteral("\r") + QStringLiteral("Motivo: ") + envio.xMotivo
                                 + QStringLiteral("\r") + QStringLiteral("Código: ") + QString::number(envio.cStat),
                             TituloEnvio, PromptIcon::Error);
    falhou();
    return Passo::Falhou;
}

void EmissorNFCe::restaurarEmEnvio(const PedidoNFCe& pedido)
{
    const QString venda = identidadeVenda(pedido);
    const QString arquivo = arquivoEmEnvio(amb_.pastaXml, venda);
    if (!QFile::exists(arquivo))
        return;
    const IniFile nota(arquivo);
    const QString& secao = SecaoEnvio;
    const QString numero = nota.readString(secao, QStringLiteral("Numero"));
    const QString chave = nota.readString(secao, QStringLiteral("Chave"));
    QFile xml(nota.readString(secao, QStringLiteral("Xml")));
    if (numero.isEmpty() || chave.size() != 44 || !xml.open(QIODevice::ReadOnly))
        return;
    // The same sale, number, numeric code and instant build the same document; the bytes sent are
    // the ones saved before the transmission.
    Venda dados = pedido.venda;
    dados.numero = QString::number(numero.toLongLong());
    bool ok = false;
    const int serie = nota.readString(secao, QStringLiteral("Serie")).toInt(&ok);
    dados.serie = ok ? serie : amb_.numeracao.serie().value_or(1);
    dados.contingencia = false;
    dados.codigoNumerico = nota.readString(secao, QStringLiteral("CodigoNumerico"));
    dados.emissao = QDateTime::fromString(nota.readString(secao, QStringLiteral("Emissao")), Qt::ISODateWithMs);
    ConsultasNFCe consultas = amb_.consultas;
    consultas.perguntarNcm = [] { return std::optional<QString>(); };
    auto gerada = gerarNFCe(dados, amb_.certificado, amb_.validador, consultas);
    if (!gerada || gerada->documento.chave != chave)
        return;
    // After a stop between keeping the authorised document and recording it, the file already
    // holds the nfeProc: what was sent is the NFe inside it.
    const QByteArray enviado = extrairNFe(xml.readAll());
    const auto digest = QRegularExpression(QStringLiteral("<DigestValue>([^<]+)</DigestValue>"))
                            .match(QString::fromUtf8(enviado));
    if (enviado.isEmpty() || !digest.hasMatch())
        return;
    gerada->xml = enviado;
    gerada->digestValue = digest.captured(1);
    QString cupom = nota.readString(secao, QStringLiteral("Cupom"));
    incerto_ = Incerto{*gerada, numero, cupom.isEmpty() ? pedido.codigoCupom : cupom, venda,
                       nota.readString(secao, QStringLiteral("Autorizada")) == QLatin1String("S")};
}

QString EmissorNFCe::substituir(const Incerto& doc, const PedidoNFCe& pedido, const QString& chaveSubstituta)
{
    NotaEmDuvida nota;
    nota.chave = doc.nfce.documento.chave;
    nota.numero = doc.numero;
    nota.serie = nota.chave.mid(22, 3).toInt();
    nota.arquivoXml = arquivoXmlVenda(amb_.pastaXml, nota.chave, doc.nfce.documento.emissao.date());
    nota.substituta = chaveSubstituta;
    if (const QString erro = salvarXml(nota.arquivoXml, doc.nfce.xml); !erro.isEmpty())
        return erro;
    if (const QString erro = anotarEmDuvida(amb_.pastaXml, nota); !erro.isEmpty())
        return erro;
    // Its row keeps the document (items and totals) for the day it is found authorised.
    RegistroNFCe r;
    r.nfce = &doc.nfce;
    r.numero = doc.numero;
    r.serie = nota.serie;
    r.emDuvida = true;
    r.xml = doc.nfce.xml;
    r.arquivoXml = nota.arquivoXml;
    r.codigoCliente = pedido.codigoCliente;
    r.codigoVenda = pedido.codigoVenda;
    r.codigoCupom = doc.codigoCupom;
    const auto codigo = gravarNFCe(amb_.local, r);
    return codigo ? QString() : QStringLiteral("Banco de dados: ") + codigo.erro;
}

bool EmissorNFCe::registrar(const PedidoNFCe& pedido, const NFCeGerada& gerada, const QString& numero,
                            bool contingencia, const Envio* envio)
{
    RegistroNFCe r;
    r.nfce = &gerada;
    r.numero = numero;
    r.serie = gerada.documento.chave.mid(22, 3).toInt();
    r.autorizada = !contingencia;
    if (envio)
        r.protocolo = envio->protocolo;
    r.xml = envio && !envio->nfeProc.isEmpty() ? envio->nfeProc : gerada.xml;
    r.arquivoXml = arquivoXmlVenda(amb_.pastaXml, gerada.documento.chave, gerada.documento.emissao.date());
    r.codigoCliente = pedido.codigoCliente;
    r.codigoVenda = pedido.codigoVenda;
    r.codigoCupom = pedido.codigoCupom;

    QStringList problemas;
    if (const QString erro = salvarXml(r.arquivoXml, r.xml); !erro.isEmpty())
        problemas << erro;
    // The number is spent at the authority (or on paper, offline) whatever the database does.
    QString erroNumero;
    if (!amb_.numeracao.avancarNumeroFiscalApos(numero.toLongLong(), &erroNumero))
        problemas << erroNumero;
    const auto codigo = gravarNFCe(amb_.local, r);
    if (!codigo)
        problemas << QStringLiteral("Banco de dados: ") + codigo.erro;

    // A stored sale issued later: its own row (by code, since numbers repeat) gets the document,
    // offline as well, so that it is never offered for issue again.
    if (pedido.reemissao) {
        QSqlQuery q(amb_.local.handle());
        q.prepare(QStringLiteral("UPDATE CUPOM SET NUMERO_FISCAL = ?,\nFISCAL = ?, EX = ?\nWHERE (CANCELADO = 0) AND (CODIGO = ?)"));
        q.addBindValue(numero);
        q.addBindValue(1);
        q.addBindValue(3);
        q.addBindValue(pedido.codigoCupom);
        if (!q.exec())
            problemas << QStringLiteral("Cupom: ") + q.lastError().text();
    }

    NFCeEmitida e;
    e.nfce = gerada;
    e.numero = numero;
    e.serie = r.serie;
    e.contingencia = contingencia;
    e.protocolo = r.protocolo;
    e.arquivoXml = r.arquivoXml;
    e.codigoNFCe = codigo ? *codigo : QString();
    ultima_ = std::move(e);

    if (!codigo && !contingencia)
        problemas << QStringLiteral("A nota de envio fica guardada: a NFC-e será registrada na próxima tentativa, sem nova emissão.");
    if (!problemas.isEmpty()) {
        // The document exists; the sale must not issue another one. Say what is missing.
        logExcecao(problemas.join(QStringLiteral(" | ")), QStringLiteral("Grava_NFCe"));
        amb_.prompts.message(QStringLiteral("A NFC-e ") + numero + QStringLiteral(" foi ")
                                 + (contingencia ? QStringLiteral("emitida em contingência") : QStringLiteral("autorizada"))
                                 + QStringLiteral(", mas não foi possível registrá-la por completo:\r")
                                 + problemas.join(QStringLiteral("\r")) + QStringLiteral("\r\rChave de acesso: ")
                                 + gerada.documento.chave,
                             TituloEnvio, PromptIcon::Error);
    }
    return bool(codigo);
}

} // namespace valdoria::fiscal::nfce
