#pragma once

#include "controleacesso.h"
#include "tentativassenha.h"

#include <QDialog>
#include <functional>

class QLineEdit;

namespace valdoria {
class Prompts;
}

namespace valdoria::auth {

// The operator login: code and password. The caller reads LoginAceito of the context afterwards.
// Wrong passwords are counted in `tentativas`, which may hold the next try back for a while.
class Tfrmsenha : public QDialog {
    Q_OBJECT
public:
    Tfrmsenha(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas, QString marcador,
              QWidget* parent = nullptr);

    QLineEdit* ed_codigo = nullptr;
    QLineEdit* ed_senha = nullptr;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    bool teclaCodigo(QKeyEvent* tecla);
    bool teclaSenha(QKeyEvent* tecla);

    ControleAcesso& acesso_;
    Prompts& prompts_;
    TentativasSenha& tentativas_;
    QString marcador_;
};

// "Trocar Operador" of the sales screen: a new login that stores the operator. When it succeeds,
// `mostrarOperador` puts the new operator on the screen and the operator is told; when the login
// is left, the previous operator stays. Returns whether the operator changed.
bool trocarOperador(ControleAcesso& acesso, Prompts& prompts, TentativasSenha& tentativas, QWidget* parent,
                    const std::function<void()>& mostrarOperador);

} // namespace valdoria::auth
