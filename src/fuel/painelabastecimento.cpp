/*
 * Builds the fuelling panel: a status line, a grid of pending fuellings and a grid of nozzles,
 * plus buttons for calibration, price reading and changing, and manual fuellings. iniciar opens
 * the day's meter rows, fills both grids and tries to open the controller; whether it connects
 * decides which buttons show. Controller signals repaint nozzle states, prices and the status
 * light, and a stored fuelling reloads the pending grid. pendentes_ and bicos_ hold the rows in
 * grid order, so a grid row index is used directly as an index into them.
 */
#include "fuel/painelabastecimento.h"

#include "data/database.h"
#include "fuel/tfrmabastecimentoinclusao.h"
#include "platform/prompts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::fuel {

namespace {

// The header order must match ColunaBico below, whose values are used as column indexes.
const QStringList ColunasBicos{QStringLiteral("Tq."), QStringLiteral("Bomba"), QStringLiteral("Bico"),
                               QStringLiteral("Status"), QStringLiteral("Codigo"), QStringLiteral("posicao"),
                               QStringLiteral("Produto"), QStringLiteral("Preço Sistema"),
                               QStringLiteral("Preço no Bico")};
enum ColunaBico { BTanque, BBomba, BBico, BStatus, BCodigo, BPosicao, BProduto, BPrecoSistema, BPrecoBico };

// The order must match the valores list built in carregarPendentes.
const QStringList ColunasPendentes{QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Bb"),
                                   QStringLiteral("Bico"), QStringLiteral("Produto"), QStringLiteral("Qtde."),
                                   QStringLiteral("Unitário"), QStringLiteral("Total-R$"), QStringLiteral("E.I."),
                                   QStringLiteral("E.F."), QStringLiteral("Cód."), QStringLiteral("Tanque")};

// Creates a read-only grid with whole-row, single selection and no row header, starting with zero
// rows.
QTableWidget* novaGrade(const QStringList& colunas, QWidget* pai)
{
    auto* g = new QTableWidget(0, int(colunas.size()), pai);
    g->setHorizontalHeaderLabels(colunas);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

// Replaces whatever item was already in the cell.
void celula(QTableWidget* g, int linha, int coluna, const QString& texto)
{
    g->setItem(linha, coluna, new QTableWidgetItem(texto));
}

} // namespace

// Only the first row by code is read; when the table is empty or the query fails, the defaults of
// ConfiguracaoPosto are returned. USACONCENTRADOR counts as on only when it is exactly "S" after
// trimming.
ConfiguracaoPosto lerConfiguracaoPosto(data::Database& local)
{
    ConfiguracaoPosto c;
    QSqlQuery q(local.handle());
    if (q.exec(QStringLiteral("select USACONCENTRADOR, PORTA, CONCENTRADOR from posto_config order by codigo")) && q.next()) {
        c.usaConcentrador = q.value(0).toString().trimmed() == QLatin1String("S");
        c.porta = q.value(1).toString().trimmed();
        c.nome = q.value(2).toString().trimmed();
    }
    return c;
}

PainelAbastecimento::PainelAbastecimento(ServicosPainel servicos, std::unique_ptr<Concentrador> concentrador,
                                         QWidget* parent)
    : QFrame(parent), s_(std::move(servicos)), concentrador_(std::move(concentrador))
{
    setObjectName(QStringLiteral("pn_abastecimento"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    // montar must run before the connections below, which reference ckLog_ and the grids. The
    // panel starts hidden until mostrar.
    montar();
    hide();
    // Without a controller none of these connections are made, and the panel works with manual
    // entries only.
    if (concentrador_) {
        connect(concentrador_.get(), &Concentrador::status, this, &PainelAbastecimento::status);
        connect(concentrador_.get(), &Concentrador::estadoBico, this, &PainelAbastecimento::estadoBico);
        connect(concentrador_.get(), &Concentrador::todosEmFalha, this, &PainelAbastecimento::todosEmFalha);
        // A stored fuelling reloads the pending grid, and the reload keeps the current selection.
        connect(concentrador_.get(), &Concentrador::abastecimentoGravado, this, [this] { carregarPendentes(); });
        // Failures paint the indicator yellow, distinct from the red of a lost link and the lime
        // of a working one.
        connect(concentrador_.get(), &Concentrador::falha, this, [this](const QString& t) {
            lbStatus_->setText(t);
            lbIndicador_->setStyleSheet(QStringLiteral("background: yellow;"));
        });
        // Every row showing that nozzle gets the price read from the pump, with three decimals.
        connect(concentrador_.get(), &Concentrador::precoLido, this, [this](const QString& bico, Decimal preco) {
            for (int i = 0; i < gridBicos_->rowCount(); ++i)
                if (gridBicos_->item(i, BBico)->text() == bico)
                    celula(gridBicos_, i, BPrecoBico, preco.toBrazilian(3));
        });
        // A confirmed change means the pump now holds the system price, so that value is copied
        // into the pump price column.
        connect(concentrador_.get(), &Concentrador::precoTrocado, this, [this](const QString& bico) {
            for (int i = 0; i < gridBicos_->rowCount(); ++i)
                if (gridBicos_->item(i, BBico)->text() == bico)
                    celula(gridBicos_, i, BPrecoBico, gridBicos_->item(i, BPrecoSistema)->text());
            s_.prompts.message(QStringLiteral("Preço alterado com sucesso!"), QStringLiteral("Troca Preço (Venda)"),
                               PromptIcon::Information);
        });
        connect(ckLog_, &QCheckBox::toggled, concentrador_.get(), &Concentrador::habilitarLog);
    }
}

PainelAbastecimento::~PainelAbastecimento() = default;

void PainelAbastecimento::montar()
{
    auto* layout = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    lbIndicador_ = new QLabel(this);
    lbIndicador_->setFixedSize(16, 16);
    lbIndicador_->setStyleSheet(QStringLiteral("background: red;"));
    lbStatus_ = new QLabel(this);
    lbStatus_->setObjectName(QStringLiteral("lb_status_concentrador"));
    topo->addWidget(lbIndicador_);
    topo->addWidget(lbStatus_, 1);
    ckLog_ = new QCheckBox(QStringLiteral("Habilitar Log"), this);
    topo->addWidget(ckLog_);
    layout->addLayout(topo);

    lbTituloPendentes_ = new QLabel(QStringLiteral("ABASTECIMENTOS PENDENTES"), this);
    layout->addWidget(lbTituloPendentes_);
    gridPendentes_ = novaGrade(ColunasPendentes, this);
    gridPendentes_->setObjectName(QStringLiteral("grid_pendentes"));
    gridPendentes_->installEventFilter(this);
    connect(gridPendentes_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (auto a = selecionado(); a && a->numero == QLatin1String("MANUAL"))
            incluirManual(a);
    });
    layout->addWidget(gridPendentes_, 2);

    lbTituloBicos_ = new QLabel(QStringLiteral("BOMBAS/BICOS"), this);
    layout->addWidget(lbTituloBicos_);
    gridBicos_ = novaGrade(ColunasBicos, this);
    gridBicos_->setObjectName(QStringLiteral("grid_bicos"));
    // Code, position and both price columns stay hidden outside price mode; modoPrecos shows only
    // the two price columns.
    gridBicos_->setColumnHidden(BCodigo, true);
    gridBicos_->setColumnHidden(BPosicao, true);
    gridBicos_->setColumnHidden(BPrecoSistema, true);
    gridBicos_->setColumnHidden(BPrecoBico, true);
    // Event filters on both grids let eventFilter catch Enter and F11.
    gridBicos_->installEventFilter(this);
    layout->addWidget(gridBicos_, 1);

    auto* botoes = new QHBoxLayout;
    // Creates a button in the bottom row wired to the given action and returns it.
    auto botao = [&](const QString& texto, auto fazer) {
        auto* b = new QPushButton(texto, this);
        connect(b, &QPushButton::clicked, this, fazer);
        botoes->addWidget(b);
        return b;
    };
    btAfericao_ = botao(QStringLiteral("Aferição"), [this] { afericao(); });
    btPrecos_ = botao(QStringLiteral("Trocar Preços"), [this] { modoPrecos(true); });
    btLerPreco_ = botao(QStringLiteral("Ler Preço Bico"), [this] { lerPrecoBico(); });
    btTrocarPreco_ = botao(QStringLiteral("Trocar Preço Bico"), [this] { trocarPrecoBico(); });
    btFecharPrecos_ = botao(QStringLiteral("Fechar"), [this] { modoPrecos(false); });
    btInserir_ = botao(QStringLiteral("&Inserir Abastecimento"), [this] { incluirManual(std::nullopt); });
    btExcluir_ = botao(QStringLiteral("&Excluir Abastecimento"), [this] { excluirSelecionado(); });
    btFechar_ = botao(QStringLiteral("&Fechar [F11]"), [this] {
        hide();
        if (s_.fechar)
            s_.fechar();
    });
    // The price-mode buttons start hidden; modoPrecos toggles them.
    btLerPreco_->hide();
    btTrocarPreco_->hide();
    btFecharPrecos_->hide();
    layout->addLayout(botoes);
}

void PainelAbastecimento::iniciar()
{
    QString erro;
    // A failure to open the day's meter rows does not stop the panel from loading.
    if (!s_.abastecimentos.abrirDia(QDate::currentDate(), &erro))
        lbStatus_->setText(QStringLiteral("Encerrantes do dia não gravados: ") + erro);
    carregarBicos();
    carregarPendentes();
    // abrir is attempted only when a controller object was given. Manual insert and delete appear
    // only without a connected controller, and price changing appears only with one.
    const bool conectado = concentrador_ && concentrador_->abrir();
    btInserir_->setVisible(!conectado);
    btExcluir_->setVisible(!conectado);
    btPrecos_->setVisible(conectado);
    ckLog_->setVisible(conectado);
    if (conectado) {
        concentrador_->iniciar();
    } else {
        lbStatus_->setText(QStringLiteral("Automação de leitura de abastecimento desabilitada"));
        lbIndicador_->setStyleSheet(QStringLiteral("background: red;"));
    }
}

void PainelAbastecimento::mostrar()
{
    carregarPendentes();
    if (auto* p = parentWidget())
        setGeometry(20, 100, std::max(700, p->width() - 40), std::max(400, p->height() - 200));
    show();
    raise();
    gridPendentes_->setFocus();
    // A row is selected only if none is, so reopening keeps the row the user was on.
    if (gridPendentes_->rowCount() > 0 && gridPendentes_->currentRow() < 0)
        gridPendentes_->selectRow(0);
}

void PainelAbastecimento::carregarBicos()
{
    // bicos_ is replaced wholesale. Every status cell is reset to PRONTA and the pump price
    // cleared, so earlier states are lost until the next state reply.
    bicos_ = s_.abastecimentos.bicos();
    gridBicos_->setRowCount(int(bicos_.size()));
    for (int i = 0; i < int(bicos_.size()); ++i) {
        const Bico& b = bicos_[std::size_t(i)];
        celula(gridBicos_, i, BTanque, b.tanque);
        celula(gridBicos_, i, BBomba, b.bomba);
        celula(gridBicos_, i, BBico, b.bico);
        celula(gridBicos_, i, BStatus, QStringLiteral("PRONTA"));
        celula(gridBicos_, i, BCodigo, QString::number(b.codigo));
        celula(gridBicos_, i, BPosicao, QString::number(b.posicao));
        celula(gridBicos_, i, BProduto, b.produto);
        celula(gridBicos_, i, BPrecoSistema, b.precoSistema.toBrazilian(3));
        celula(gridBicos_, i, BPrecoBico, QString());
    }
}

void PainelAbastecimento::carregarPendentes()
{
    // The selected code is captured before pendentes_ is replaced, because selecionado reads the
    // old list.
    const int codigoAtual = selecionado() ? selecionado()->codigo : 0;
    pendentes_ = s_.abastecimentos.pendentes();
    gridPendentes_->setRowCount(int(pendentes_.size()));
    // When the previously selected fuelling is gone, the first row is selected instead; an empty
    // list selects nothing. Example: with codes 5, 8 and 9 and code 8 selected, a reload in which
    // 5 has left the list keeps 8 selected, now at row 0.
    int linhaAtual = pendentes_.empty() ? -1 : 0;
    for (int i = 0; i < int(pendentes_.size()); ++i) {
        const Abastecimento& a = pendentes_[std::size_t(i)];
        const QStringList valores{a.data.toString(QStringLiteral("dd/MM/yyyy")), a.hora, a.bomba, a.bico, a.produto,
                                  a.qtde.toBrazilian(3), a.unitario.toBrazilian(3), a.total.toBrazilian(2),
                                  a.ei.toBrazilian(2), a.ef.toBrazilian(2), QString::number(a.codigo), a.tanque};
        for (int c = 0; c < valores.size(); ++c)
            celula(gridPendentes_, i, c, valores[c]);
        if (a.codigo == codigoAtual)
            linhaAtual = i;
    }
    if (linhaAtual >= 0)
        gridPendentes_->selectRow(linhaAtual);
}

std::optional<Abastecimento> PainelAbastecimento::selecionado() const
{
    const int linha = gridPendentes_ ? gridPendentes_->currentRow() : -1;
    // This check also guards against a grid row left over from before the last reload.
    if (linha < 0 || linha >= int(pendentes_.size()))
        return std::nullopt;
    return pendentes_[std::size_t(linha)];
}

void PainelAbastecimento::status(const QString& texto, bool comunicando)
{
    lbStatus_->setText(texto);
    lbIndicador_->setStyleSheet(comunicando ? QStringLiteral("background: lime;") : QStringLiteral("background: red;"));
}

void PainelAbastecimento::estadoBico(int posicao, const QString& estado)
{
    // Matches by the controller's position, not by grid row, so one signal can update several rows
    // sharing a position.
    for (int i = 0; i < int(bicos_.size()); ++i)
        if (bicos_[std::size_t(i)].posicao == posicao)
            celula(gridBicos_, i, BStatus, estado);
}

void PainelAbastecimento::todosEmFalha()
{
    // Marks every row failed, whatever its previous state.
    for (int i = 0; i < gridBicos_->rowCount(); ++i)
        celula(gridBicos_, i, BStatus, QStringLiteral("FALHA"));
}

void PainelAbastecimento::venderSelecionado()
{
    const auto a = selecionado();
    // Without a selection or a sale hook nothing happens; otherwise the panel hides before handing
    // over the code.
    if (!a || !s_.vender)
        return;
    hide();
    s_.vender(a->codigo);
}

void PainelAbastecimento::afericao()
{
    const auto a = selecionado();
    if (!a) {
        s_.prompts.message(QStringLiteral("Por favor, selecione um abastecimento para registrar a aferição ."),
                           QStringLiteral("Aferição"), PromptIcon::Information);
        return;
    }
    if (!s_.prompts.question(QStringLiteral("Atenção: Este procedimento irá marcar o registro de abastecimento atual "
                                            "como \"AFERIÇÃO\"!\r\rTem certeza de que deseja realizar este procedimento?"),
                             QStringLiteral("Aferição")))
        return;
    // Volumes outside 19 to 21 need a second confirmation: 20,000 passes straight through, while
    // 25,000 asks again.
    if ((a->qtde < Decimal::fromInt(19) || a->qtde > Decimal::fromInt(21))
        && !s_.prompts.question(QStringLiteral("O volume desta abastecida aparentemente não condiz com uma aferição.\r\r"
                                               "Deseja marcar como aferição mesmo assim?"),
                                QStringLiteral("Aferição")))
        return;
    QString erro;
    // A false result with an empty error means the row was no longer pending. Nothing is shown
    // then, and the reload drops it from the grid.
    if (!s_.abastecimentos.marcarAfericao(a->codigo, &erro) && !erro.isEmpty())
        s_.prompts.message(erro, QStringLiteral("Aferição"), PromptIcon::Error);
    carregarPendentes();
}

void PainelAbastecimento::modoPrecos(bool precos)
{
    // Price mode shows the price columns and hides the pending grid and its title.
    gridBicos_->setColumnHidden(BPrecoSistema, !precos);
    gridBicos_->setColumnHidden(BPrecoBico, !precos);
    gridPendentes_->setVisible(!precos);
    lbTituloPendentes_->setVisible(!precos);
    lbTituloBicos_->setText(precos ? QStringLiteral("PREÇOS BICOS") : QStringLiteral("BOMBAS/BICOS"));
    lbTituloPendentes_->setText(QStringLiteral("ABASTECIMENTOS PENDENTES"));
    btLerPreco_->setVisible(precos);
    btTrocarPreco_->setVisible(precos);
    btFecharPrecos_->setVisible(precos);
    btPrecos_->setVisible(!precos);
    // Fuelling polling is paused during price mode, so price commands compete only with the state
    // poll for the single outstanding command.
    if (concentrador_)
        concentrador_->pausarAbastecimentos(precos);
    if (precos) {
        carregarBicos();
        gridBicos_->setFocus();
    }
}

void PainelAbastecimento::lerPrecoBico()
{
    // A value of -1 means no nozzle row is selected.
    const int linha = gridBicos_->currentRow();
    if (linha < 0) {
        s_.prompts.message(QStringLiteral("Por favor, selecione um bico para fazer a leitura."), QString(),
                           PromptIcon::Information);
        return;
    }
    if (concentrador_)
        concentrador_->lerPreco(gridBicos_->item(linha, BBico)->text());
}

void PainelAbastecimento::trocarPrecoBico()
{
    const int linha = gridBicos_->currentRow();
    if (linha < 0) {
        s_.prompts.message(QStringLiteral("Por favor, selecione um bico para trocar o preço na bomba."), QString(),
                           PromptIcon::Information);
        return;
    }
    // The grid row is used as an index into bicos_ because carregarBicos fills rows in list order.
    // The format message is shown whenever trocarPreco returns false.
    if (concentrador_
        && !concentrador_->trocarPreco(gridBicos_->item(linha, BBico)->text(),
                                       bicos_[std::size_t(linha)].precoSistema))
        s_.prompts.message(QStringLiteral("Preço fora do formato da bomba (0,001 a 9,999): ")
                               + bicos_[std::size_t(linha)].precoSistema.toBrazilian(3),
                           QStringLiteral("Troca Preço (Venda)"), PromptIcon::Warning);
}

void PainelAbastecimento::incluirManual(std::optional<Abastecimento> alterar)
{
    // Code 0 means a new manual fuelling; a positive code means the selected row is changed in
    // place.
    const int codigo = alterar ? alterar->codigo : 0;
    // The callback returns an empty string on success and the error text otherwise, falling back
    // to a generic text when the store layer gave none.
    TfrmAbastecimentoInclusao tela(alterar, [this, codigo](const AbastecimentoManual& m) {
        QString erro;
        const bool ok = codigo > 0 ? s_.abastecimentos.alterarManual(codigo, m, &erro)
                                   : s_.abastecimentos.incluirManual(m, &erro).has_value();
        if (ok)
            carregarPendentes();
        return ok ? QString() : (erro.isEmpty() ? QStringLiteral("Abastecimento não gravado.") : erro);
    }, this);
    // The dialog is modal; the grid is reloaded again afterwards, whether or not anything was
    // saved.
    tela.exec();
    carregarPendentes();
}

void PainelAbastecimento::excluirSelecionado()
{
    const auto a = selecionado();
    if (!a)
        return;
    QString erro;
    // An empty error means no pending manual row matched, which is the case for fuellings handed
    // over by the controller.
    if (!s_.abastecimentos.excluirManual(a->codigo, &erro))
        s_.prompts.message(erro.isEmpty() ? QStringLiteral("Só um abastecimento incluído manualmente pode ser excluído.")
                                          : erro,
                           QString(), PromptIcon::Warning);
    carregarPendentes();
}

bool PainelAbastecimento::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(evento);
        // Enter starts a sale only on the pending grid, and the event is consumed so the grid does
        // not also act on it.
        if (objeto == gridPendentes_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            venderSelecionado();
            return true;
        }
        // F11 on either grid goes through the close button, so the close hook runs exactly as it
        // does on a click.
        if (k->key() == Qt::Key_F11) {
            btFechar_->click();
            return true;
        }
    }
    return QFrame::eventFilter(objeto, evento);
}

} // namespace valdoria::fuel
