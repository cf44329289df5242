/*
 * The operator login dialog, with a code field and a password field. eventFilter sends key presses
 * to teclaCodigo, which takes only ASCII digits and spaces and moves to the password on Enter, and
 * to teclaSenha. On Enter, teclaSenha checks the wait of tentativas, then validarAcesso, and
 * records the outcome. LoginAceito in the context is cleared when the dialog is built and set only
 * on acceptance. trocarOperador reads LoginAceito after exec.
 */
#include "tfrmsenha.h"

#include "data/contexto.h"
#include "platform/prompts.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace valdoria::auth {

namespace {

bool ehEnter(const QKeyEvent* tecla)
{
    return tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
}

} // namespace

Tfrmsenha::Tfrmsenha(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas, QString marcador,
                     QWidget* parent)
    : QDialog(parent), acesso_(acesso), prompts_(prompts), tentativas_(tentativas), marcador_(std::move(marcador))
{
    // Clearing it here means leaving by Esc never passes off a value from an earlier login as this
    // one's result.
    acesso_.contexto().LoginAceito = false;
    setObjectName(QStringLiteral("frmsenha"));
    setWindowTitle(QStringLiteral("Valdoria - PDV"));
    setAttribute(Qt::WA_DeleteOnClose, false);  // the caller owns the window

    ed_codigo = new QLineEdit(this);
    ed_codigo->setObjectName(QStringLiteral("ed_codigo"));
    // Typing is filtered key by key; the validator also keeps pasted letters out.
    ed_codigo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), ed_codigo));
    ed_senha = new QLineEdit(this);
    ed_senha->setObjectName(QStringLiteral("ed_senha"));
    ed_senha->setEchoMode(QLineEdit::Password);

    auto* titulo = new QLabel(QStringLiteral("Identificação do Operador"), this);
    QFont fonte = titulo->font();
    fonte.setPointSize(fonte.pointSize() + 4);
    fonte.setBold(true);
    titulo->setFont(fonte);
    auto* campos = new QFormLayout;
    campos->addRow(QStringLiteral("Operador:"), ed_codigo);
    campos->addRow(QStringLiteral("Senha:"), ed_senha);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(titulo);
    layout->addLayout(campos);
    setMinimumWidth(360);

    ed_codigo->installEventFilter(this);
    ed_senha->installEventFilter(this);
    ed_codigo->setFocus();
}

bool Tfrmsenha::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        if (objeto == ed_codigo)
            return teclaCodigo(tecla);
        if (objeto == ed_senha)
            return teclaSenha(tecla);
    }
    return QDialog::eventFilter(objeto, evento);
}

bool Tfrmsenha::teclaCodigo(QKeyEvent* tecla)
{
    if (ehEnter(tecla)) {
        // Enter with an empty code stays in the code field and is swallowed.
        if (!ed_codigo->text().isEmpty())
            ed_senha->setFocus();
        return true;
    }
    if (tecla->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    const QString texto = tecla->text();
    // Keys without text, such as arrows and Home, and Backspace reach the field. Returning true
    // from the filter discards a key.
    if (texto.isEmpty() || tecla->key() == Qt::Key_Backspace)
        return false;  // navigation and editing keys behave as usual
    // isDigit also accepts non-ASCII digits, so the < 128 test keeps only '0' to '9' and space.
    // Text longer than one character is refused.
    const bool aceito = texto.size() == 1 && (texto.at(0).isDigit() || texto.at(0) == QLatin1Char(' '))
                        && texto.at(0).unicode() < 128;
    return !aceito;
}

bool Tfrmsenha::teclaSenha(QKeyEvent* tecla)
{
    if (tecla->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (!ehEnter(tecla))
        return false;
    // An incomplete form does nothing, and no failure is counted.
    if (ed_codigo->text().isEmpty() || ed_senha->text().isEmpty())
        return true;
    // While the wait runs, nothing is checked or counted, so pressing Enter again does not
    // lengthen the wait.
    if (const int espera = tentativas_.segundosParaNovaTentativa(); espera > 0) {
        prompts_.message(TentativasSenha::textoAguarde(espera), QStringLiteral("Aviso"), PromptIcon::Warning);
        return true;
    }
    if (acesso_.validarAcesso(ed_codigo->text(), ed_senha->text(), marcador_)) {
        tentativas_.acertou();
        acesso_.contexto().LoginAceito = true;
        accept();
    } else {
        // The trimmed typed code is logged as who tried. The fields keep their text for another
        // try.
        tentativas_.falhou(ed_codigo->text().trimmed());
        prompts_.message(QStringLiteral("Acesso não autorizado!"), QStringLiteral("Erro"), PromptIcon::Error);
    }
    return true;
}

bool trocarOperador(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas, QWidget* parent,
                    const std::function<void()>& mostrarOperador)
{
    // The dialog lives on the stack. WA_DeleteOnClose is off, so closing it does not delete it
    // while exec runs.
    Tfrmsenha login(acesso, prompts, tentativas, MarcadorOperador, parent);
    login.exec();
    // Esc leaves LoginAceito false from the constructor, so the previous operator stays and no
    // message is shown.
    if (!acesso.contexto().LoginAceito)
        return false;
    if (mostrarOperador)
        mostrarOperador();
    prompts.message(QStringLiteral("Troca efetuada com sucesso!"), QStringLiteral("Aviso"), PromptIcon::Information);
    return true;
}

} // namespace valdoria::auth
