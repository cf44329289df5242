#pragma once

// The coupon screens of the sales screen's menu: "Cupons Fiscais" and "Cupons Travados", the view
// of one coupon, "Vendas pendentes de envio" and the state programme file dialog.

#include "fiscal/cupons/cupons.h"
#include "fiscal/cupons/visualizacao.h"

#include <QDialog>
#include <QUrl>
#include <functional>
#include <vector>

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace valdoria::fiscal::cupons {

struct ServicosCupons {
    data::Database& local;
    Prompts& prompts;
    Ecf& ecf;
    EstadoVendaEcf& estadoEcf;
    ImpressoraRecibo& impressora;
    const data::TEmpresa& empresa;
    QString documentoEcf;                          // "NFCE"
    QString uf;
    nfce::Ambiente ambiente = nfce::Ambiente::Producao;
    std::function<QString()> chaveIbpt;            // empty when the server is offline
    std::function<bool()> servidorOnline;
    std::function<QString(const QString&)> cancelarDocumentoFiscal;
    std::function<bool()> autorizarCancelamento;   // the cancellation password
    std::function<bool()> cupomAberto;
    std::function<void(const QUrl&)> abrirUrl;
    std::function<void()> caixaLivre;              // "C A I X A    L I V R E" on the message line
    bool telaCheia = false;
};

enum class ModoLista { Fiscais, Travados };

// The URL of the authority's page for a coupon's NFC-e (normal issue); empty when none.
QUrl urlSefazDoCupom(data::Database& local, const QString& codigoCupom, const QString& uf, nfce::Ambiente ambiente);

class TfrmCupons : public QDialog {
public:
    TfrmCupons(ServicosCupons s, ModoLista modo, const QDate& dia, QWidget* parent = nullptr);

    void carregar();
    QTableWidget* grid() const { return grid_; }
    QDateEdit* ed_data() const { return ed_data_; }
    const CupomListado* selecionado() const;
    void visualizar();
    void cancelar();
    void abrirSefaz();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    ServicosCupons s_;
    ModoLista modo_;
    QDateEdit* ed_data_ = nullptr;
    QTableWidget* grid_ = nullptr;
    std::vector<CupomListado> cupons_;
};

class TfrmCupomVisualizacao : public QDialog {
public:
    TfrmCupomVisualizacao(ServicosCupons& s, VisualizacaoCupom v, QWidget* parent = nullptr);
    QListWidget* linhas() const { return linhas_; }
    void reimprimir();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    ServicosCupons& s_;
    VisualizacaoCupom v_;
    QListWidget* linhas_ = nullptr;
};

class TfrmVendasPendentes : public QDialog {
public:
    TfrmVendasPendentes(data::Database& local, Prompts& prompts, EnvioPendentes envio, QWidget* parent = nullptr);
    void carregar();
    void enviar();
    void enviarTodas();
    QTableWidget* grid() const { return grid_; }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    data::Database& local_;
    Prompts& prompts_;
    EnvioPendentes envio_;
    QTableWidget* grid_ = nullptr;
    std::vector<CupomListado> cupons_;
};

// "Geração de Arquivo para Nota Fiscal Gaúcha". The fiscal layer of this checkout keeps no fiscal
// memory, so no file is ever produced and the dialog ends telling the operator so.
class TfrmNFG : public QDialog {
public:
    // `gerar` asks the fiscal layer for the period's files: "ERRO..." or the file name it wrote.
    TfrmNFG(Prompts& prompts, const QString& pastaPrograma, std::function<QString(const QDate&, const QDate&, const QString&)> gerar,
            const QDate& hoje, QWidget* parent = nullptr);
    void Gerar();
    QDateEdit* ed_inicio() const { return ed_inicio_; }
    QDateEdit* ed_fim() const { return ed_fim_; }
    QLineEdit* ed_pasta() const { return ed_pasta_; }

private:
    Prompts& prompts_;
    std::function<QString(const QDate&, const QDate&, const QString&)> gerar_;
    QDateEdit* ed_inicio_ = nullptr;
    QDateEdit* ed_fim_ = nullptr;
    QLineEdit* ed_pasta_ = nullptr;
    QLabel* lb_status_ = nullptr;
};

} // namespace valdoria::fiscal::cupons
