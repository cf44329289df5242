#pragma once

#include "auth/controleacesso.h"
#include "counter/cancelamento.h"

#include <QObject>
#include <functional>
#include <memory>

class QLineEdit;
class QTableView;
class QWidget;

namespace valdoria::counter {

class PainelCancelaItem;
class PainelSenhaCancelamento;

// The cancellation keys of the sales screen: F5 opens the cancel-item panel, F4 the password
// panel for the coupon; the accepted password runs the cancellation. The screen's menu is off
// while a panel is open.
class TelaCancelamento : public QObject {
    Q_OBJECT
public:
    TelaCancelamento(SessaoVenda& sessao, QWidget* tela, QTableView* grid, QLineEdit* produto,
                     std::function<void()> atualizar);
    ~TelaCancelamento() override;

    CancelamentoVenda& cancelamento() { return cancelamento_; }
    PainelCancelaItem* painelItem() const { return item_; }
    PainelSenhaCancelamento* painelSenha() const { return senha_; }

    void cancelarItem();   // F5
    void cancelarCupom();  // F4

private:
    void menuLigado(bool ligado);
    void posicionar(QWidget* painel);
    void voltar();

    SessaoVenda& sessao_;
    CancelamentoVenda cancelamento_;
    auth::ControleAcesso acesso_;
    QWidget* tela_;
    QTableView* grid_;
    QLineEdit* produto_;
    std::function<void()> atualizar_;
    PainelCancelaItem* item_ = nullptr;
    PainelSenhaCancelamento* senha_ = nullptr;
    QString numeroItem_;
};

} // namespace valdoria::counter
