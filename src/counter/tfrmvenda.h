#pragma once

#include "counter/entradaproduto.h"
#include "counter/sessaovenda.h"
#include "lookups/catalogo.h"

#include <QDialog>
#include <QTimer>
#include <array>
#include <memory>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QTableView;

namespace valdoria::fiscal::nfce {
class EmissorNFCe;
}

namespace valdoria::counter {

class BarraContingencia;
class TelaCancelamento;

// The cashier's working surface: product field, coupon, message line, totals and the keyboard
// map of the counter. It wires keys and widgets to the sale session and the product entry; the
// rules live there.
class TFrmVenda : public QDialog {
    Q_OBJECT
public:
    TFrmVenda(ServicosVenda servicos, GanchosVenda ganchos, QWidget* parent = nullptr);
    ~TFrmVenda() override;

    SessaoVenda& sessao() { return *sessao_; }
    EntradaProduto& entrada() { return *entrada_; }
    TelaCancelamento& cancelamento() { return *cancelamento_; }
    BarraContingencia& contingencia() { return *contingencia_; }

    // Every message is on the screen when this returns, so that one shown before a long wait
    // (a transmission, a query) is what the operator reads during it.
    void Imprime_display(const QString& texto, const QColor& cor, int icone);
    void Imprime_display_anterior();
    void Limpa_controles();
    // The NFC-e issuer reports its steps on this screen's message line.
    void ligarEmissor(fiscal::nfce::EmissorNFCe& emissor);
    // What the screen shows of the devices and the certificate, as the assembler finds them.
    void mostrarBalanca(bool ativa);
    void mostrarValidadeCertificado(const QString& texto);
    void listarImpressoras(const QStringList& impressoras, const QString& configurada);

    // A menu item of a feature this version does not have: choosing it says so on the message line.
    static inline const QString TextoNaoDisponivel = QStringLiteral("Função não disponível nesta versão");
    static bool naoDisponivel(const QAction* acao);
    // The operator label, from the context (after a change of operator).
    void mostrarOperador();

    // Widgets the tests drive.
    QLineEdit* ed_produto() const { return ed_produto_; }
    QLineEdit* ed_qtde() const { return ed_qtde_; }
    QLineEdit* ed_unitario() const { return ed_unitario_; }
    QLineEdit* ed_total_item() const { return ed_total_item_; }
    QLabel* lb_produto() const { return lb_produto_; }
    QLabel* lb_total() const { return lb_total_; }
    QLabel* lb_itens() const { return lb_itens_; }
    QLabel* lb_variacao() const { return lb_variacao_; }
    QLabel* lb_operador() const { return lb_operador_; }
    QTableView* grid() const { return grid_; }
    QMenu* pop_principal() const { return pop_principal_; }
    QLabel* lb_balanca() const { return lb_balanca_; }
    QLabel* lb_certificado() const { return lb_certificado_; }
    QLabel* lb_teclas() const { return lb_teclas_; }
    QComboBox* cb_impressora() const { return cb_impressora_; }
    // The warning of coupons the back office could not take (Ctrl+M), hidden until told.
    QLabel* lb_travados() const { return lb_travados_; }
    void mostrarCuponsTravados(bool existem);
    // F6: "Consulta de Preço" with the counter's own product lookup.
    void ConsultadePreos1Click();
    int iconeVisivel() const;
    // Closes after "Sair" was confirmed (no second question).
    bool sair();

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;
    void reject() override;
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void montarTela();
    void montarMenu();
    QAction* acao(const QString& texto, const QKeySequence& tecla, std::function<void()> fazer = {});
    QAction* atalho(const QString& texto, const QKeySequence& tecla, std::function<void()> fazer);
    QAction* naoDisponivel(const QString& texto, const QKeySequence& tecla);
    void montarLegendaTeclas();
    void mostrarMensagem(const Mensagem& m);
    void atualizarTotais();
    // Smaller type until the text fits the label's width, never more than `pixelsMaximo`.
    void caberNaLargura(QLabel* rotulo, int pixelsMaximo);
    void atualizarTopo();
    void produtoEnter();
    void editorEnter(QLineEdit* editor);
    void sairDoEditor();
    void confirmarItem();
    void aplicarEditores();
    void retornar();
    void timerCarga();
    void carregarLogo();
    void selecionarLogo();
    void descontoUnitario();
    void descontoPercentual();
    void trocarPrecoUnitario();
    void acionarBalanca();
    std::optional<Decimal> lerEditor(QLineEdit* editor) const;

    std::unique_ptr<SessaoVenda> sessao_;
    std::unique_ptr<lookups::CatalogoProdutos> catalogo_;
    std::unique_ptr<EntradaProduto> entrada_;
    TelaCancelamento* cancelamento_ = nullptr;   // child of the screen
    BarraContingencia* contingencia_ = nullptr;  // child of the status bar
    bool mostrado_ = false;
    bool saidaConfirmada_ = false;

    QLabel* lb_logo_ = nullptr;
    QLabel* lb_ambiente_ = nullptr;
    QLabel* lb_operador_ = nullptr;
    QLabel* lb_carga_ = nullptr;
    QLabel* lb_balanca_ = nullptr;
    QLabel* lb_tef_ = nullptr;
    QLabel* lb_travados_ = nullptr;
    QLabel* img_travados_ = nullptr;
    QLabel* lb_certificado_ = nullptr;
    QLabel* lb_teclas_ = nullptr;
    QComboBox* cb_impressora_ = nullptr;
    std::array<QLabel*, 11> icones_{};
    QLabel* lb_produto_ = nullptr;
    QLabel* grid_topo_ = nullptr;
    QTableView* grid_ = nullptr;
    QLineEdit* ed_produto_ = nullptr;
    QLineEdit* ed_qtde_ = nullptr;
    QLineEdit* ed_unitario_ = nullptr;
    QLineEdit* ed_total_item_ = nullptr;
    QLabel* lb_itens_ = nullptr;
    QLabel* lb_total_ = nullptr;
    QLabel* lb_variacao_ = nullptr;
    QLabel* lb_troca_ = nullptr;
    QComboBox* cb_unitario_alterado_ = nullptr;
    QLabel* lb_unitario_alterado_ = nullptr;
    QFrame* pn_desconto_ = nullptr;
    QLineEdit* ed_desc_percentual_ = nullptr;
    QLineEdit* ed_desc_valor_ = nullptr;
    QLabel* lb_desc_preco_ = nullptr;
    QMenu* pop_principal_ = nullptr;
    QTimer timer_carga_;
};

} // namespace valdoria::counter
