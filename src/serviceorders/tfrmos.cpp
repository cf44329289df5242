/*
 * A dialog that lists the open service orders, reloaded from the server every five seconds, where
 * the operator picks one to conclude (F2), cancel (F4) or print its DAV (F5). Concluding and
 * cancelling only store acao_ and ordem_ and accept the dialog, leaving the work to whoever opened
 * it. Printing the DAV happens here: drawing a number, printing the management report, and
 * recording the DAV locally and on the server. The timer is stopped while the operator answers
 * prompts, so a reload does not replace lista_ under a pending choice, and it is started again
 * when control returns to the list.
 */
#include "tfrmos.h"

#include "counter/telalista.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::serviceorders {

TfrmOS::TfrmOS(OrdensServico& ordens, Prompts& prompts, std::function<bool()> autorizarSupervisor, ServicosDav dav,
               bool telaCheia, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), ordens_(ordens), prompts_(prompts),
      autorizarSupervisor_(std::move(autorizarSupervisor)), dav_(std::move(dav))
{
    // All four callbacks are required. Q_ASSERT checks them only in debug builds.
    Q_ASSERT(autorizarSupervisor_ && dav_.imprimirGerencial && dav_.proximoContadorDav && dav_.registrarDavLocal);
    setWindowTitle(QStringLiteral("Ordens de Serviço"));
    setObjectName(QStringLiteral("TfrmOS"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Relação de Ordens de Serviço"), this));
    // Six columns, filled by atualizar in the order of these headers.
    grid_ = new QTableWidget(0, 6, this);
    grid_->setObjectName(QStringLiteral("grid_venda"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("DAV"), QStringLiteral("Data"),
                                      QStringLiteral("Cliente"), QStringLiteral("Valor"), QStringLiteral("Atendente")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid_);
    auto* rodape = new QHBoxLayout;
    for (const char* t : {"F2 - Concluir", "F4 - Cancelar", "F5 - Imprimir DAV", "ESC - Retornar"})
        rodape->addWidget(new QLabel(QString::fromUtf8(t), this));
    layout->addLayout(rodape);

    counter::teclaJanela(*this, QStringLiteral("Concluir"), Qt::Key_F2, [this] { concluir(); });
    counter::teclaJanela(*this, QStringLiteral("Cancelar"), Qt::Key_F4, [this] { cancelar(); });
    counter::teclaJanela(*this, QStringLiteral("Imprimir"), Qt::Key_F5, [this] { imprimirDav(); });

    // In full screen the window is placed at the origin; otherwise only its size is set.
    if (telaCheia)
        setGeometry(0, 0, 1024, 768);
    else
        resize(1024, 768);
    // atualizar stops the timer on entry and starts it again on exit, so each five-second wait
    // counts from the end of the previous reload.
    connect(&timer_, &QTimer::timeout, this, &TfrmOS::atualizar);
    atualizar();
}

std::optional<OrdemServico> TfrmOS::selecionada() const
{
    const int linha = grid_->currentRow();
    // Grid rows follow lista_ in the order atualizar filled them. A row index outside lista_, or
    // no selected cells, counts as no selection. A copy is returned so a later reload cannot
    // change it.
    if (linha < 0 || linha >= int(lista_.size()) || grid_->selectedItems().isEmpty())
        return std::nullopt;
    return lista_[std::size_t(linha)];
}

void TfrmOS::atualizar()
{
    timer_.stop();
    auto r = ordens_.listar();
    // On a failed read, lista_ and the grid keep their previous contents and the read is retried
    // in five seconds.
    if (!r) {
        prompts_.message(QStringLiteral("Não foi possível ler as ordens de serviço do servidor!\r") + r.erro,
                         QStringLiteral("Erro"), PromptIcon::Error);
        timer_.start(5'000);
        return;
    }
    lista_ = std::move(*r);
    std::vector<QStringList> linhas;
    for (const OrdemServico& o : lista_)
        linhas.push_back({o.codigo, o.davAtual, fiscal::formatarData(o.data), o.cliente, fiscal::formatarValor(o.total, 2),
                          o.atendente});
    counter::preencherGrade(*grid_, linhas);
    timer_.start(5'000);
}

void TfrmOS::concluir()
{
    if (lista_.empty())
        return;
    const auto os = selecionada();
    if (!os) {
        prompts_.message(QStringLiteral("Favor selecionar uma ordem de serviço!"), QStringLiteral("Atenção"),
                         PromptIcon::Warning);
        return;
    }
    // Only an order whose DAV was printed (davAtual set) may be concluded.
    if (os->davAtual.isEmpty()) {
        prompts_.message(QStringLiteral("O DAV desta OS não foi impresso!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    auto servicos = ordens_.servicos(os->codigo);
    auto mercadorias = ordens_.mercadorias(os->codigo);
    // Both lists are read again from the server before concluding. The first failure's text is
    // shown, and the timer is still running here.
    if (!servicos || !mercadorias) {
        prompts_.message(QStringLiteral("Não foi possível ler a O.S. no servidor!\r") + (!servicos ? servicos.erro : mercadorias.erro),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    timer_.stop();
    // An order with neither services nor goods can only be cancelled. Going through cancelar still
    // requires supervisor authorization and a second confirmation.
    if (servicos->empty() && mercadorias->empty()) {
        if (prompts_.question(QStringLiteral("Não itens ou serviços lançados para esta O.S.! Deseja fazer o cancelamento?"),
                              QStringLiteral("Atenção!"), PromptIcon::Warning))
            cancelar();
        else
            timer_.start(5'000);
        return;
    }
    if (!prompts_.question(QStringLiteral("Confirma a impressão do cupom para esta O.s.?"), QStringLiteral("Atenção"),
                           PromptIcon::Question)) {
        timer_.start(5'000);
        return;
    }
    // The dialog only records the choice and closes; it imports nothing itself.
    acao_ = Acao::Concluir;
    ordem_ = os->codigo;
    accept();
}

void TfrmOS::cancelar()
{
    if (lista_.empty())
        return;
    const auto os = selecionada();
    if (!os) {
        prompts_.message(QStringLiteral("Favor selecionar uma o.s.!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    timer_.stop();
    // Supervisor authorization is asked before the confirmation. Refusing either one keeps the
    // order and resumes the refresh.
    if (!autorizarSupervisor_()
        || !prompts_.question(QStringLiteral("Confirma o cancelamento desta o.s.?"), QStringLiteral("Atenção"),
                              PromptIcon::Warning)) {
        timer_.start(5'000);
        return;
    }
    acao_ = Acao::Cancelar;
    ordem_ = os->codigo;
    accept();
}

bool TfrmOS::imprimirDav()
{
    if (lista_.empty())
        return false;
    const auto selecao = selecionada();
    if (!selecao) {
        prompts_.message(QStringLiteral("Favor selecionar uma O.S.!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return false;
    }
    timer_.stop();
    auto falhou = [this](const QString& erro) {
        prompts_.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        atualizar();
        return false;
    };
    // The order as it stands now, with the services and its own goods.
    auto ordem = ordens_.listar(selecao->codigo);
    auto servicos = ordens_.servicos(selecao->codigo);
    auto mercadorias = ordens_.mercadorias(selecao->codigo);
    if (!ordem || !servicos || !mercadorias)
        return falhou(QStringLiteral("Não foi possível ler a O.S. no servidor!\r")
                      + (!ordem ? ordem.erro : !servicos ? servicos.erro : mercadorias.erro));
    // listar with a code returns an empty list once the order has left ABERTA, for example after
    // another checkout cancelled it.
    if (ordem->empty())
        return falhou(QStringLiteral("O.S. ") + selecao->codigo + QStringLiteral(" não está mais em aberto!"));
    const OrdemServico os = ordem->front();

    // With davImpresso at 1 a new number is drawn from this checkout's counter. Otherwise the
    // order's current number is printed again as it is.
    QString numero = os.davAtual;
    if (os.davImpresso == 1) {
        const auto contador = dav_.proximoContadorDav();
        if (!contador)
            return falhou(QStringLiteral("Não foi possível obter o número do DAV!"));
        numero = numeroDavDoCaixa(dav_.caixa, *contador);
    }
    // When the report fails to print, nothing is recorded and the list is reloaded.
    if (!dav_.imprimirGerencial(QStringLiteral("DOCUMENTO AUXILIAR DE VENDA - ORDEM DE SERVIÇO"),
                                linhasDav(os, numero, *servicos, *mercadorias, dav_.veiculo))) {
        atualizar();
        return false;
    }
    prompts_.message(QStringLiteral("Número do DAV: ") + numero, QStringLiteral("Atenção"), PromptIcon::Information);
    // Both recordings happen only after a successful print. A failure in either is shown but does
    // not undo the print, and the method still returns true.
    if (const QString erro = dav_.registrarDavLocal(numero, os.total); !erro.isEmpty())
        prompts_.message(QStringLiteral("Não foi possível registrar o DAV neste caixa!\r") + erro, QStringLiteral("Erro"),
                         PromptIcon::Error);
    // registrarDav merges with a DAV printed at the same time by another checkout instead of
    // overwriting it.
    if (const auto r = ordens_.registrarDav(os.codigo, numero); !r.ok())
        prompts_.message(QStringLiteral("Não foi possível registrar o DAV no servidor!\r") + r.erro, QStringLiteral("Erro"),
                         PromptIcon::Error);
    atualizar();
    return true;
}

} // namespace valdoria::serviceorders
