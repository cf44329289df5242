/*
 * Turns an exception that escaped event handling into an operator message and a log entry.
 * AplicacaoPDV::notify catches anything thrown while an event is delivered and, when a handler is
 * set, passes it to encaminharExcecao. That function rethrows it to read its text and thrown
 * class, and adds the receiving object's class and the active window's caption.
 * TratadorExcecoes::tratar shows the translated text with the original in parentheses, then
 * appends the details to its log file.
 */
#include "excecoes.h"

#include "platform/prompts.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <QWidget>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

namespace valdoria::app {

namespace {

// Text between the first pair of single quotes: "'abc' is not a valid float" gives "abc". With no
// closing quote it is everything after the first quote; with no quote at all it is empty.
QString entreAspas(const QString& mensagem)
{
    const qsizetype inicio = mensagem.indexOf(QLatin1Char('\''));
    if (inicio < 0)
        return {};
    const qsizetype fim = mensagem.indexOf(QLatin1Char('\''), inicio + 1);
    return fim < 0 ? mensagem.mid(inicio + 1) : mensagem.mid(inicio + 1, fim - inicio - 1);
}

// What follows "column " (any case) up to the next comma: "Field value required: column NOME,
// table X" gives "NOME"; with no comma it is the rest of the text.
QString colunaDe(const QString& mensagem)
{
    const QString chave = QStringLiteral("column ");
    const qsizetype i = mensagem.indexOf(chave, 0, Qt::CaseInsensitive);
    if (i < 0)
        return {};
    const qsizetype inicio = i + chave.size();
    const qsizetype fim = mensagem.indexOf(QLatin1Char(','), inicio);
    return fim < 0 ? mensagem.mid(inicio) : mensagem.mid(inicio, fim - inicio);
}

QString nomeDoTipo(const std::type_info& tipo)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> nome(abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &status), std::free);
    // When demangling fails (non-zero status or null buffer), the compiler's raw type name is used
    // instead.
    return QString::fromLatin1(status == 0 && nome ? nome.get() : tipo.name());
}

} // namespace

QString textoOperadorExcecao(const QString& mensagem)
{
    const QString maiuscula = mensagem.toUpper();
    // Both sides are upper-cased, so case never matters; the checks below run in order and the
    // first hit wins.
    const auto contem = [&](const char* frase) { return maiuscula.contains(QString::fromLatin1(frase).toUpper()); };

    if (contem("is not a valid date"))
        return QStringLiteral("Data inválida, proceda a correção.");
    if (contem("must have a value"))
        return QStringLiteral("é obrigatório o preenchimento do campo ") + entreAspas(mensagem) + QStringLiteral(".");
    if (contem("key violation"))
        return QStringLiteral("Houve violação de Chave. Registro já incluido.");
    if (contem("is not a valid time"))
        return QStringLiteral("Hora inválida, proceda a correção.");
    if (contem("is not a valid float"))
        return QStringLiteral("O valor ") + entreAspas(mensagem) + QStringLiteral(" não é válido.");
    if (contem("field value required"))
        return QStringLiteral("Campo ") + colunaDe(mensagem) + QStringLiteral(" deve ser preenchido.");
    if (contem("ATTEMPT TO STORE DUPLICATE VALUE"))
        return QStringLiteral("Não é permitido valor duplicado. ");
    if (contem("FOREIGN KEY"))
        return QStringLiteral("Operação não permitida, registro vinculado em outra tabela está faltando.");
    const QString duplicado = QStringLiteral("VIOLATION OF PRIMARY OR UNIQUE KEY CONSTRAINT");
    // The constraint name is cut from the upper-cased copy, so it comes back in capitals, at most
    // 100 characters.
    if (const qsizetype i = maiuscula.indexOf(duplicado); i >= 0) {
        // The constraint's name follows the phrase after a blank.
        return QStringLiteral("Registro Duplicado\r\n") + maiuscula.mid(i + duplicado.size() + 1, 100);
    }
    if (contem("MUST APPLY UPDATES BEFORE REFRESHING DATA"))
        return QStringLiteral("é necessário aplicar as alterações antes de atualizar os dados.");
    if (contem("INVALID INPUT VALUE"))
        return QStringLiteral("Valor digitado não é valido conforme a máscara.");
    return QStringLiteral("O sistema operacional gerou uma mensagem.");
}

void TratadorExcecoes::tratar(const DadosExcecao& dados)
{
    // The operator sees the message before the file is touched, so a log that cannot be opened
    // still leaves the error on screen.
    prompts_.message(textoOperadorExcecao(dados.mensagem) + QStringLiteral("\r\r") + QStringLiteral("(")
                         + dados.mensagem + QStringLiteral(")"),
                     {}, PromptIcon::Error);

    QFile arquivo(arquivoLog_);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;  // nowhere to write; the operator has seen the error
    QTextStream saida(&arquivo);
    // Each entry is five labelled lines followed by a 70-dash separator.
    saida << "Data..........: " << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) << '\n'
          << "Mensagem......: " << dados.mensagem << '\n'
          << "Tipo Erro.....: " << dados.tipo << '\n'
          << "Objeto........: " << dados.objeto << '\n'
          << "Janela Ativa..: " << dados.janela << '\n'
          << QString(70, QLatin1Char('-')) << '\n';
}

void encaminharExcecao(TratadorExcecoes& tratador, const QObject* receptor, std::exception_ptr excecao)
{
    DadosExcecao dados;
    dados.objeto = receptor ? QString::fromLatin1(receptor->metaObject()->className()) : QString();
    if (const QWidget* ativa = QApplication::activeWindow())
        dados.janela = ativa->windowTitle();
    try {
        // Rethrowing is the only way to reach the object inside an exception_ptr; typeid on the
        // caught reference then names the thrown class, not std::exception.
        std::rethrow_exception(excecao);
    } catch (const std::exception& e) {
        dados.mensagem = QString::fromUtf8(e.what());
        dados.tipo = nomeDoTipo(typeid(e));
    } catch (...) {
        dados.mensagem = QStringLiteral("Erro desconhecido");
        dados.tipo = QStringLiteral("desconhecido");
    }
    tratador.tratar(dados);
}

bool AplicacaoPDV::notify(QObject* receptor, QEvent* evento)
{
    try {
        return QApplication::notify(receptor, evento);
    } catch (...) {
        // Without a handler the exception propagates as if notify were not overridden.
        if (!tratador_)
            throw;
        encaminharExcecao(*tratador_, receptor, std::current_exception());
        // The event is reported as not handled and the event loop carries on.
        return false;
    }
}

} // namespace valdoria::app
