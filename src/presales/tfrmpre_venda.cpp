/*
 * A modal list of the server's open pre-sales, read through PreVendas::listar when it opens and
 * every 10 seconds after, from which the cashier concludes, cancels or joins them. lista_ holds
 * the last list and the grid's rows follow it by index, so selecionada reads the highlighted row
 * from lista_, while marcas_ keeps the marked codes across refreshes for marcar, marcadas and
 * conciliar. Each action stops the timer and restarts it through a scope guard on the way out, but
 * only while the dialog is still visible. Concluding stores concluida_ and accepts, and a
 * reconciliation concludes the new pre-sale without asking again.
 */
#include "tfrmpre_venda.h"

#include "counter/telalista.h"
#include "presales/tfrmprevenda_conciliar.h"

#include "platform/prompts.h"

#include <QAction>
#include <QScopeGuard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::presales {

TfrmPre_Venda::TfrmPre_Venda(PreVendas& preVendas, Prompts& prompts, std::function<bool()> autorizarSupervisor,
                             Opcoes opcoes, QWidget* parent)
    : QDialog(parent), preVendas_(preVendas), prompts_(prompts), autorizarSupervisor_(std::move(autorizarSupervisor)),
      opcoes_(opcoes)
{
    // autorizarSupervisor_ is called unchecked by concluir and cancelar, so an empty function is
    // caught here in debug builds.
    Q_ASSERT(autorizarSupervisor_);
    setWindowTitle(QStringLiteral("Atendimento de Pré-Venda"));
    setObjectName(QStringLiteral("TfrmPre_Venda"));
    auto* layout = new QVBoxLayout(this);
    grid_ = new QTableWidget(0, 7, this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Cód. Orçamento"), QStringLiteral("Data"),
                                      QStringLiteral("Cliente"), QStringLiteral("Valor"), QStringLiteral("Vendedor"),
                                      QStringLiteral("S")});
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    // Space reaches eventFilter first, which takes it for marking instead of letting the table
    // handle it.
    grid_->installEventFilter(this);
    // A click in column ColunaMarca toggles the mark just as Space does, while other columns only
    // move the highlight.
    connect(grid_, &QTableWidget::cellClicked, this, [this](int, int coluna) {
        if (coluna == ColunaMarca)
            marcar();
    });
    layout->addWidget(grid_);
    layout->addWidget(new QLabel(
        QStringLiteral("F2 Concluir   F4 Cancelar   F5 Atualizar   F6 Conciliar   Espaço Marcar   Esc Retornar"), this));

    counter::teclaJanela(*this, QStringLiteral("Concluir"), Qt::Key_F2, [this] { concluir(); });
    counter::teclaJanela(*this, QStringLiteral("Cancelar"), Qt::Key_F4, [this] { cancelar(); });
    counter::teclaJanela(*this, QStringLiteral("Atualizar"), Qt::Key_F5, [this] { atualizar(); });
    counter::teclaJanela(*this, QStringLiteral("Conciliar"), Qt::Key_F6, [this] { conciliar(); });

    if (opcoes_.telaCheia)
        setWindowState(Qt::WindowFullScreen);
    else
        resize(1024, 768);
    // The refresh also runs once straight away, so the grid is filled when the dialog first shows.
    connect(&timer_, &QTimer::timeout, this, &TfrmPre_Venda::atualizar);
    timer_.start(10'000);
    atualizar();
}

void TfrmPre_Venda::atualizar()
{
    // The highlighted code is kept from before the list is replaced, so the same pre-sale stays
    // highlighted after a refresh even when rows move; if it left the list, the first row is
    // highlighted.
    const QString atual = selecionada() ? selecionada()->codigo : QString();
    auto r = preVendas_.listar();
    if (!r) {
        // The timer stops while the modal error is up, so further ticks do not stack more
        // messages; it starts again after.
        timer_.stop();
        prompts_.message(QStringLiteral("Não foi possível ler as pré-vendas do servidor!\r") + r.erro,
                         QStringLiteral("Erro"), PromptIcon::Error);
        timer_.start(10'000);
        return;
    }
    lista_ = std::move(*r);
    // A mark on a pre-sale that left the list goes with it.
    QStringList ainda;
    for (const PreVenda& p : lista_)
        if (marcas_.contains(p.codigo))
            ainda << p.codigo;
    marcas_ = ainda;
    grid_->setRowCount(int(lista_.size()));
    // The value stays -1 only for an empty list, so selectRow is never called on an empty grid.
    int linhaAtual = lista_.empty() ? -1 : 0;
    for (int i = 0; i < int(lista_.size()); ++i) {
        const PreVenda& p = lista_[std::size_t(i)];
        // These six cells fill columns 0 to 5, and column ColunaMarca is set apart from them.
        const QStringList celulas{p.codigo, p.orcamento, p.data.toString(QStringLiteral("dd/MM/yyyy")), p.cliente,
                                  p.total.toBrazilian(2), p.vendedor};
        for (int c = 0; c < celulas.size(); ++c)
            grid_->setItem(i, c, new QTableWidgetItem(celulas[c]));
        auto* s = new QTableWidgetItem(marcas_.contains(p.codigo) ? QStringLiteral("X") : QString());
        s->setTextAlignment(Qt::AlignCenter);
        grid_->setItem(i, ColunaMarca, s);
        if (p.codigo == atual)
            linhaAtual = i;
    }
    if (linhaAtual >= 0)
        grid_->selectRow(linhaAtual);
    grid_->setFocus();
}

std::optional<PreVenda> TfrmPre_Venda::selecionada() const
{
    // currentRow can index lista_ because each refresh rebuilds the rows in list order; a row
    // outside it means no selection.
    const int linha = grid_ ? grid_->currentRow() : -1;
    if (linha < 0 || linha >= int(lista_.size()))
        return std::nullopt;
    // This returns a copy, so it stays valid after a later refresh replaces lista_.
    return lista_[std::size_t(linha)];
}

void TfrmPre_Venda::concluir()
{
    const auto pv = selecionada();
    if (!pv) {
        prompts_.message(QStringLiteral("Favor selecionar uma pré-venda!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    concluir(*pv, true);
}

void TfrmPre_Venda::concluir(const PreVenda& pv, bool perguntar)
{
    // After accept() hides the dialog, the guard does not restart the timer, so no refresh runs
    // behind the sales screen.
    timer_.stop();
    auto retomar = qScopeGuard([this] { if (isVisible()) timer_.start(10'000); });
    // A failed instalment query counts as none; only a successful true asks the cashier.
    const auto vencidas = preVendas_.prestacoesVencidas(pv.codCliente);
    if (vencidas && *vencidas
        && !prompts_.question(QStringLiteral("Esse cliente possui prestações vencidas! Deseja continuar?"),
                              QStringLiteral("Atenção"), PromptIcon::Warning))
        return;
    auto itens = preVendas_.itens(pv.codigo);
    if (!itens) {
        prompts_.message(itens.erro, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    // cancelar() works on the highlighted row and asks for the supervisor and a confirmation
    // again; conciliar makes the new pre-sale current before calling this, so that row is this
    // pre-sale.
    if (itens->empty()) {
        if (prompts_.question(QStringLiteral("Não há itens lançados para esta pré-venda! Deseja fazer o cancelamento?"),
                              QStringLiteral("Atenção!"), PromptIcon::Question))
            cancelar();
        return;
    }
    // itemSemNcm gives an empty string only when every line's product has an NCM.
    if (opcoes_.exigirNcm && !preVendas_.itemSemNcm(*itens).isEmpty()) {
        prompts_.message(QStringLiteral("Código NCM não cadastrado para produtos desta pré-venda.  Não será possivel "
                                        "registrar esta pré-venda.\rPor favor, informe o código NCM no cadastro de "
                                        "produtos do módulo retaguarda."),
                         QStringLiteral("Erro (Código NCM)"), PromptIcon::Error);
        return;
    }
    // Somebody else may be selling it already: say so before asking anything more.
    const QString dono = preVendas_.reservas().dono(PreVendas::Tabela, pv.codigo);
    // An empty owner means nobody holds the claim, and this checkout's own claim lets it go on.
    if (!dono.isEmpty() && dono != preVendas_.reservas().caixa()) {
        // A checkout that stopped for good keeps its claim until it starts again: a supervisor
        // may release it here.
        if (prompts_.question(QStringLiteral("Pré-venda ") + pv.codigo + QLatin1Char(' ')
                                  + backoffice::Reservas::textoEmAtendimento(dono)
                                  + QStringLiteral("!\rSe aquele caixa parou, a reserva pode ser liberada pelo "
                                                   "supervisor.\rDeseja liberar a reserva?"),
                              QStringLiteral("Atenção"), PromptIcon::Warning)
            && autorizarSupervisor_()) {
            QString erro;
            // Whether the release works or not, the pre-sale is not concluded here; the cashier
            // presses F2 again on the refreshed list.
            if (!preVendas_.reservas().liberarQualquer(PreVendas::Tabela, pv.codigo, &erro))
                prompts_.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        }
        atualizar();
        return;
    }
    // perguntar is false only from conciliar, where the reconciliation dialog has already
    // confirmed the new pre-sale.
    if (perguntar
        && !prompts_.question(QStringLiteral("Confirma a conclusão desta Pré-Venda e emissão do cupom?"),
                              QStringLiteral("Atenção"), PromptIcon::Question))
        return;
    // The lines are moved into concluida_, which the caller reads through concluida() once the
    // dialog is accepted.
    concluida_ = PreVendaConcluida{pv, std::move(*itens)};
    accept();
}

void TfrmPre_Venda::cancelar()
{
    const auto pv = selecionada();
    if (!pv) {
        prompts_.message(QStringLiteral("Favor selecionar uma pré-venda!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    timer_.stop();
    auto retomar = qScopeGuard([this] { if (isVisible()) timer_.start(10'000); });
    // The supervisor is asked before the confirmation, and a refusal leaves without a refresh.
    if (!autorizarSupervisor_())
        return;
    if (!prompts_.question(QStringLiteral("Confirma o cancelamento desta pré-venda?"), QStringLiteral("Atenção"),
                           PromptIcon::Question))
        return;
    // The error from PreVendas::cancelar tells why the pre-sale was not cancelled; the list is
    // refreshed either way, so a pre-sale that went elsewhere disappears.
    const auto r = preVendas_.cancelar(pv->codigo);
    if (!r)
        prompts_.message(r.erro, QStringLiteral("Atenção"), PromptIcon::Warning);
    atualizar();
}

bool TfrmPre_Venda::eventFilter(QObject* objeto, QEvent* evento)
{
    // Space on the grid is consumed (true is returned), so the table never sees it.
    if (objeto == grid_ && evento->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(evento)->key() == Qt::Key_Space) {
        marcar();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

void TfrmPre_Venda::marcar()
{
    const auto pv = selecionada();
    if (!pv)
        return;
    if (marcas_.contains(pv->codigo))
        marcas_.removeAll(pv->codigo);
    else
        marcas_ << pv->codigo;
    // Only the current row's "S" cell is rewritten, which keeps the highlight and the rest of the
    // grid as they are.
    if (auto* s = grid_->item(grid_->currentRow(), ColunaMarca))
        s->setText(marcas_.contains(pv->codigo) ? QStringLiteral("X") : QString());
}

std::vector<PreVenda> TfrmPre_Venda::marcadas() const
{
    std::vector<PreVenda> r;
    // The result follows list order, not marking order.
    for (const PreVenda& p : lista_)
        if (marcas_.contains(p.codigo))
            r.push_back(p);
    return r;
}

// This is virtual so the modal dialog can be replaced; an empty string means nothing was recorded.
QString TfrmPre_Venda::executarConciliacao(Conciliacao conciliacao)
{
    TfrmPrevenda_conciliar dlg(std::move(conciliacao), preVendas_, prompts_, this);
    dlg.exec();
    return dlg.result() == QDialog::Accepted ? dlg.novaPreVenda() : QString();
}

void TfrmPre_Venda::conciliar()
{
    const std::vector<PreVenda> pvs = marcadas();
    // A reconciliation needs at least two marked pre-sales.
    if (pvs.size() < 2) {
        prompts_.message(QStringLiteral("Favor selecionar mais de uma pré-venda!"), QStringLiteral("Atenção"),
                         PromptIcon::Warning);
        return;
    }
    timer_.stop();
    // Whatever the outcome, every mark is cleared; the timer restarts only when nothing was
    // concluded, because a conclusion accepts and closes the dialog.
    auto fim = qScopeGuard([this] {
        marcas_.clear();
        for (int i = 0; i < grid_->rowCount(); ++i)
            if (auto* s = grid_->item(i, ColunaMarca))
                s->setText(QString());
        if (isVisible() && !concluida_)
            timer_.start(10'000);
    });
    std::vector<ItemConciliacao> itens;
    for (const PreVenda& p : pvs) {
        // A failure reading the lines of any marked pre-sale stops the whole reconciliation before
        // the dialog opens.
        auto r = preVendas_.itens(p.codigo);
        if (!r) {
            prompts_.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
            return;
        }
        // Each line carries the code of its pre-sale and starts ticked.
        for (ItemPreVenda& it : *r)
            itens.push_back({p.codigo, std::move(it), true});
    }
    const QString nova = executarConciliacao(Conciliacao(pvs, std::move(itens)));
    if (nova.isEmpty())
        return;
    // The old pre-sales went with the new one's recording; the new one is concluded at once.
    atualizar();
    for (int i = 0; i < int(lista_.size()); ++i)
        if (lista_[std::size_t(i)].codigo == nova) {
            grid_->selectRow(i);
            // setCurrentCell makes selecionada() return the new pre-sale, which the empty-items
            // branch of concluir relies on.
            grid_->setCurrentCell(i, 0);
            concluir(lista_[std::size_t(i)], false);
            return;
        }
}

} // namespace valdoria::presales
