#pragma once

#include <QApplication>
#include <QString>

namespace valdoria {
class Prompts;
}

namespace valdoria::app {

// The operator's reading of an error text that nobody caught: the first known phrase it
// contains, compared without regard to case, picks the explanation.
QString textoOperadorExcecao(const QString& mensagem);

struct DadosExcecao {
    QString mensagem;   // the exception's own text
    QString tipo;       // the exception's class
    QString objeto;     // class of the object whose event raised it
    QString janela;     // caption of the active window
};

// Shows an uncaught error to the operator and appends it to the program's log file.
class TratadorExcecoes {
public:
    TratadorExcecoes(Prompts& prompts, QString arquivoLog) : prompts_(prompts), arquivoLog_(std::move(arquivoLog)) {}

    void tratar(const DadosExcecao& dados);
    const QString& arquivoLog() const { return arquivoLog_; }

private:
    Prompts& prompts_;
    QString arquivoLog_;
};

// Qt does not carry exceptions through its event loop: every event is delivered here, so an
// exception escaping a handler is caught, handed to the handler and the operation ends there.
class AplicacaoPDV : public QApplication {
    Q_OBJECT
public:
    AplicacaoPDV(int& argc, char** argv) : QApplication(argc, argv) {}

    void setTratador(TratadorExcecoes* tratador) { tratador_ = tratador; }
    bool notify(QObject* receptor, QEvent* evento) override;

private:
    TratadorExcecoes* tratador_ = nullptr;
};

// Routes an exception that escaped `receptor`'s event handling (the current exception) to
// `tratador`. Used by AplicacaoPDV and by tests that deliver events themselves.
void encaminharExcecao(TratadorExcecoes& tratador, const QObject* receptor, std::exception_ptr excecao);

} // namespace valdoria::app
