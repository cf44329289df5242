#pragma once

#include "fiscal/gestao/configuracoes.h"
#include "fiscal/gestao/gestaonfce.h"
#include "fiscal/gestao/inutilizacao.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace valdoria {
class IniFile;
class Prompts;
}

namespace valdoria::fiscal::gestao {

// What the management screen works with; every member is needed (the program passes them all).
struct ServicosGerencia {
    data::Database& local;
    Prompts& prompts;
    const nfce::SefazNFCe* sefaz;          // none: no usable certificate (each action says so)
    const NumeracaoFiscal& numeracao;
    IniFile& ini;                          // the settings tab
    QString pastaXml;
    QString cnpj;
    QString uf;
    nfce::Ambiente ambiente;
    std::function<bool()> autorizarSupervisor;
    // EnviarEmailNFCe for one NFCE row (its CODIGO): the authorised XML of that very key.
    std::function<bool(const QString& email, const QString& codigoNFCe)> enviarEmail;
    std::function<void(const QUrl&)> abrirUrl;
    // The coupon list of a date, for reprinting.
    std::function<void(const QDate&)> abrirCupons;
    std::function<QDate()> hoje;
};

// "Notas Fiscais Eletrônicas - NFC-e | Relação".
class TfrmGerenciaNFCe : public QDialog {
    Q_OBJECT
public:
    // `enviarAoAbrir`: opened from the status label, "Enviar Pendentes" runs once the screen shows.
    TfrmGerenciaNFCe(ServicosGerencia servicos, bool enviarAoAbrir, QWidget* pai = nullptr);

    void filtrar();
    void ordenarPor(Ordem ordem);
    void enviarSelecionada();
    void transmitir();
    void consultar();
    void enviarPendentes();
    void statusServidor();
    void email();
    void abrirNaSefaz();
    void danfe();
    void cartaCorrecao();
    void inutilizacao();
    void detalhes();
    void mostrarPainel();
    void gravarConfiguracoes();

    // For the tests and the operator's eyes alike.
    QTableWidget* grade() const { return grade_; }
    QDateEdit* dataInicial() const { return dataInicial_; }
    QDateEdit* dataFinal() const { return dataFinal_; }
    QLineEdit* edNumero() const { return numero_; }
    QLineEdit* edCliente() const { return cliente_; }
    QPushButton* botao(const QString& texto) const;
    QLabel* lbTotais() const { return totais_; }
    QTabWidget* painel() const { return painel_; }
    QString respostas() const;
    const std::vector<LinhaNFCe>& linhas() const { return linhas_; }
    // Selects the row of this NFCE code (false when it is not listed).
    bool selecionar(const QString& codigo);

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    void montar();
    void listar(const FiltroNFCe& filtro, const QString& manterCodigo = {});
    void atualizarBotoes();
    std::optional<LinhaNFCe> selecionada() const;
    void registrar(const QString& texto);
    void mostrarResultado(const ResultadoOperacao& r);
    FiltroNFCe filtroAtual() const;
    bool resolverCliente();
    QDate hoje() const { return s_.hoje ? s_.hoje() : QDate::currentDate(); }

    ServicosGerencia s_;
    OperacoesNFCe operacoes_;
    FiltroNFCe filtro_;
    std::vector<LinhaNFCe> linhas_;
    std::optional<int> codigoCliente_;
    QDateEdit* dataInicial_ = nullptr;
    QDateEdit* dataFinal_ = nullptr;
    QLineEdit* cliente_ = nullptr;
    QLineEdit* numero_ = nullptr;
    QTableWidget* grade_ = nullptr;
    QLabel* totais_ = nullptr;
    QTabWidget* painel_ = nullptr;
    QPlainTextEdit* respostas_ = nullptr;
    QPlainTextEdit* xmlResposta_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QWidget* configuracoes_ = nullptr;
    std::vector<std::pair<QLineEdit*, int>> camposConfiguracao_;
    std::vector<CampoConfiguracao> valoresConfiguracao_;
    bool configuracoesLiberadas_ = false;
};

} // namespace valdoria::fiscal::gestao
