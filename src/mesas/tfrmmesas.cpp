/*
 * A dialog that lists the back office's open tables, refilled from Mesas every 5 seconds. F2
 * checks the highlighted table against the server, asks for confirmation, and stores its number in
 * concluida_ before accepting. F5 reads that table's lines and passes a check to the injected
 * printing callback. The selected grid row is used as an index into lista_, so the grid and lista_
 * must always be filled from the same list in the same order.
 */
#include "tfrmmesas.h"

#include "counter/telalista.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::mesas {

TfrmMesas::TfrmMesas(Mesas& mesas, Prompts& prompts, ImpressaoGerencial imprimirGerencial, bool telaCheia,
                     QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint), mesas_(mesas), prompts_(prompts),
      imprimirGerencial_(std::move(imprimirGerencial))
{
    // The printing callback is required: imprimir calls it without checking it.
    Q_ASSERT(imprimirGerencial_);
    setWindowTitle(QStringLiteral("Mesas/Comandas"));
    setObjectName(QStringLiteral("TfrmMesas"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Mesas/Comandas Abertas"), this));
    grid_ = new QTableWidget(0, 4, this);
    grid_->setObjectName(QStringLiteral("grid_venda"));
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("Número"), QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Consumo")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid_);
    auto* rodape = new QHBoxLayout;
    rodape->addWidget(new QLabel(QStringLiteral("F2 - Concluir"), this));
    rodape->addWidget(new QLabel(QStringLiteral("F5 - Conferência de Mesa/Comanda"), this));
    layout->addLayout(rodape);

    counter::teclaJanela(*this, QStringLiteral("Concluir"), Qt::Key_F2, [this] { concluir(); });
    // F4 is bound to a disabled action, so the key does nothing while this dialog is open.
    counter::teclaJanela(*this, QStringLiteral("Cancelar"), Qt::Key_F4)->setEnabled(false);
    counter::teclaJanela(*this, QStringLiteral("Imprimir"), Qt::Key_F5, [this] { imprimir(); });
    counter::teclaJanela(*this, QStringLiteral("Menu Fiscal"), Qt::Key_F8);

    // In full screen the dialog is pinned to the top-left corner; otherwise it is only resized.
    if (telaCheia)
        setGeometry(0, 0, 1024, 768);
    else
        resize(1024, 768);
    // The first refresh runs inside the constructor, and that refresh also starts the timer.
    connect(&timer_, &QTimer::timeout, this, &TfrmMesas::atualizar);
    atualizar();
}

std::optional<Mesa> TfrmMesas::selecionada() const
{
    const int linha = grid_->currentRow();
    // A current row alone is not enough; the row must also be selected, and it must fall within
    // lista_.
    if (linha < 0 || linha >= int(lista_.size()) || grid_->selectedItems().isEmpty())
        return std::nullopt;
    return lista_[std::size_t(linha)];
}

void TfrmMesas::atualizar()
{
    // The timer is stopped during the server read and restarted afterwards, whether the read
    // succeeded or failed. A failed read is therefore retried 5 seconds later.
    timer_.stop();
    auto r = mesas_.listar();
    if (!r) {
        prompts_.message(QStringLiteral("Não foi possível ler as mesas do servidor!\r") + r.erro, QStringLiteral("Erro"),
                         PromptIcon::Error);
        timer_.start(5'000);
        return;
    }
    lista_ = std::move(*r);
    std::vector<QStringList> linhas;
    for (const Mesa& m : lista_)
        linhas.push_back({QString::number(m.numero), fiscal::formatarData(m.data), m.hora.toString(QStringLiteral("hh:mm:ss")),
                          fiscal::formatarValor(m.consumo, 2)});
    counter::preencherGrade(*grid_, linhas, {0, 3});
    timer_.start(5'000);
}

void TfrmMesas::concluir()
{
    // With an empty list, F2 does nothing and shows no message.
    if (lista_.empty())
        return;
    const auto mesa = selecionada();
    if (!mesa) {
        prompts_.message(QStringLiteral("Favor selecionar uma mesa"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    // Lines and header are read again from the server, because the list row may be up to 5 seconds
    // old.
    auto linhas = mesas_.linhas(mesa->numero);
    auto cabecalho = mesas_.cabecalho(mesa->numero);
    if (!linhas || !cabecalho) {
        prompts_.message(QStringLiteral("Não foi possível ler a mesa no servidor!\r") + (!linhas ? linhas.erro : cabecalho.erro),
                         QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    // The table is refused only when it has neither lines nor a header; having one of the two is
    // enough.
    if (linhas->empty() && !*cabecalho) {
        prompts_.message(QStringLiteral("Não itens lançados para esta Mesa!"), QStringLiteral("Atenção!"), PromptIcon::Error);
        return;
    }
    // The timer stays stopped while the question is open, so the grid is not refilled under the
    // operator. It is restarted only on refusal; on confirmation the dialog closes with the timer
    // stopped.
    timer_.stop();
    if (!prompts_.question(QStringLiteral("Confirma a impressão do cupom para esta mesa?"), QStringLiteral("Atenção"),
                           PromptIcon::Question)) {
        timer_.start(5'000);
        return;
    }
    // The number is set before accept(), so the caller can read it through concluida() once the
    // dialog has closed.
    concluida_ = mesa->numero;
    accept();
}

void TfrmMesas::imprimir()
{
    if (lista_.empty())
        return;
    const auto mesa = selecionada();
    if (!mesa) {
        prompts_.message(QStringLiteral("Favor selecionar uma Mesa!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    auto linhas = mesas_.linhas(mesa->numero);
    if (!linhas) {
        prompts_.message(QStringLiteral("Não foi possível ler a mesa no servidor!\r") + linhas.erro, QStringLiteral("Erro"),
                         PromptIcon::Error);
        return;
    }
    timer_.stop();
    // The header comes from the list row; ecf, cer and coo stay empty because linhasConferencia
    // only prints the number, date and time.
    CabecalhoMesa c{mesa->numero, mesa->data, mesa->hora, {}, {}, {}};
    // The callback's result is ignored: the list is refreshed, and the timer restarted, either
    // way.
    imprimirGerencial_(QStringLiteral("CONFERÊNCIA DE MESA"), linhasConferencia(c, *linhas));
    atualizar();
}

} // namespace valdoria::mesas
