#pragma once

#include "payments/cobrancapos.h"
#include "payments/comprovantes.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace valdoria {
class Prompts;
}

namespace valdoria::payments {

// What the receipts screen works with.
struct ServicosComprovantes {
    data::Database& local;
    Prompts& prompts;
    QString pastaPrograma;        // where TEF.exe and its files are
    bool tefPaygo = false;
    OpcoesComprovanteTEF opcoes;
    // Prints the lines on the receipt printer; an error text or empty.
    std::function<QString(const QStringList& linhas)> imprimir;
    std::function<QDateTime()> agora;
    ClientePos* pos = nullptr;     // none when POS_PAGBANK is off
    EmitenteComprovante emitente;
};

// "Comprovante de transações PIX e TEF/POS" (Ctrl+X on the sales screen): the electronic payments
// of a period, their receipts, TEF reversals and this checkout's POS charges still waiting.
class TfrmComprovanteTransacoes : public QDialog {
    Q_OBJECT
public:
    TfrmComprovanteTransacoes(ServicosComprovantes servicos, QWidget* parent = nullptr);
    ~TfrmComprovanteTransacoes() override;

    void buscar();
    void imprimirSelecionado();
    void estornarSelecionado();
    void excluirCobranca();
    void verificarEstorno();

    QComboBox* cbTipo() const { return tipo_; }
    QComboBox* cbTipoCartao() const { return tipoCartao_; }
    QComboBox* cbStatus() const { return status_; }
    QLineEdit* edRede() const { return rede_; }
    QLineEdit* edCupom() const { return cupom_; }
    QLineEdit* edRef() const { return ref_; }
    QDateEdit* edDe() const { return de_; }
    QDateEdit* edAte() const { return ate_; }
    QTableWidget* grid() const { return grid_; }
    QLabel* lbTotal() const { return total_; }
    QPushButton* btnEstornar() const { return estornar_; }
    QPushButton* btnExcluir() const { return excluir_; }
    const TabelaComprovantes& tabela() const { return tabela_; }
    bool aguardandoEstorno() const;

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void ajustarVisibilidade();
    void linhaEscolhida();
    QVariantMap linhaAtual() const;
    FiltroComprovantes filtro() const;

    ServicosComprovantes s_;
    std::unique_ptr<CobrancasPOS> cobrancasPos_;
    EstornosTEF estornos_;
    TabelaComprovantes tabela_;
    QDateEdit* de_ = nullptr;
    QDateEdit* ate_ = nullptr;
    QComboBox* tipo_ = nullptr;
    QComboBox* tipoCartao_ = nullptr;
    QComboBox* status_ = nullptr;
    QLineEdit* rede_ = nullptr;
    QLineEdit* cupom_ = nullptr;
    QLineEdit* ref_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* imprimir_ = nullptr;
    QPushButton* estornar_ = nullptr;
    QPushButton* excluir_ = nullptr;
    QTimer* tmEstorno_ = nullptr;
    std::vector<QWidget*> filtrosCartao_, rotulosCartao_;
};

} // namespace valdoria::payments
