/*
 * Builds the cash dialogs: opening the day, withdrawal and supply, the idle screen, the period
 * report and the closing. Each dialog holds the shared ServicosCaixa and hands the fiscal and
 * database work to the free functions declared with MovimentoCaixa, keeping only its widgets and
 * the lists it shows. Opening and closing also take a VendaPurga, through which the sales screen
 * turns pending pre-sales and fuellings into cancelled or registered coupons before the day is
 * opened or closed. Opening writes the open day only after the X reading printed. Both dialogs set
 * ctx.CaixaAberto from the outcome, and closing clears it only once the local close was written.
 */
#include "telas.h"

#include "data/consulta.h"
#include "data/contexto.h"
#include "data/database.h"
#include "fiscal/ecf.h"
#include "fiscal/memocupom.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"
#include "platform/valordigitado.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace valdoria::cash {

// Strips what the amount field may show besides the number: " R$ 12,50 " becomes "12,50" before
// lerValorDigitado reads it with two decimals.
std::optional<Decimal> lerValor(const QString& texto)
{
    QString t = texto.trimmed();
    t.remove(QStringLiteral("R$")).remove(QLatin1Char(' '));
    return lerValorDigitado(t, 2);
}

namespace {

// A read-only grid selected by whole rows, with no row numbers and the last column stretched. It
// starts with no rows and grows through adicionarLinha.
QTableWidget* novaGrade(const QStringList& colunas, QWidget* pai)
{
    auto* g = new QTableWidget(0, int(colunas.size()), pai);
    g->setHorizontalHeaderLabels(colunas);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// Values beyond the grid's column count are dropped. Fewer values leave the remaining cells of the
// new row empty.
void adicionarLinha(QTableWidget* g, const QStringList& valores)
{
    const int linha = g->rowCount();
    g->insertRow(linha);
    for (int c = 0; c < valores.size() && c < g->columnCount(); ++c)
        g->setItem(linha, c, new QTableWidgetItem(valores.at(c)));
}

QLineEdit* somenteLeitura(const QString& texto, QWidget* pai)
{
    auto* e = new QLineEdit(texto, pai);
    e->setReadOnly(true);
    return e;
}

// Fills the grid in ColunasPreVendas order. Columns 5 to 8 are hidden by the dialogs, but still
// carry the client and seller codes and the discount and surcharge.
void preencherPreVendas(QTableWidget* g, const std::vector<PreVendaPendente>& lista)
{
    g->setRowCount(0);
    for (const PreVendaPendente& p : lista)
        adicionarLinha(g, {p.codigo, fiscal::formatarData(p.data), p.cliente, fiscal::formatarValor(p.total),
                           p.vendedor, p.codCliente, p.codVendedor, fiscal::formatarValor(p.desconto),
                           fiscal::formatarValor(p.acrescimo)});
}

// The fuelling code fills both the visible "Nº" column and the hidden "Codigo" column. Quantity
// and unit price are shown with three decimals, the other amounts with the default.
void preencherAbastecimentos(QTableWidget* g, const std::vector<AbastecimentoPendente>& lista)
{
    g->setRowCount(0);
    for (const AbastecimentoPendente& a : lista)
        adicionarLinha(g, {fiscal::formatarData(a.data), a.hora, QString::number(a.codigo), a.bico, a.produto,
                           fiscal::formatarValor(a.qtde, 3), fiscal::formatarValor(a.unitario, 3),
                           fiscal::formatarValor(a.total), fiscal::formatarValor(a.ei), fiscal::formatarValor(a.ef),
                           QString::number(a.codigo), a.tanque});
}

const QStringList ColunasPreVendas{QStringLiteral("Código"), QStringLiteral("Data"), QStringLiteral("Cliente"),
                                   QStringLiteral("Valor"), QStringLiteral("Vendedor"), QStringLiteral("cod_cliente"),
                                   QStringLiteral("cod_vendedor"), QStringLiteral("desconto"),
                                   QStringLiteral("acrescimo")};
const QStringList ColunasAbastecimentos{QStringLiteral("Data"), QStringLiteral("Hora"), QStringLiteral("Nº"),
                                        QStringLiteral("Bico"), QStringLiteral("Produto"), QStringLiteral("Qtde."),
                                        QStringLiteral("Unitário"), QStringLiteral("Total-R$"), QStringLiteral("E.I."),
                                        QStringLiteral("E.F."), QStringLiteral("Codigo"), QStringLiteral("Tanque")};

void esconderColunas(QTableWidget* g, std::initializer_list<int> colunas)
{
    for (int c : colunas)
        g->setColumnHidden(c, true);
}

// Enter in an input moves on to the next control, as the cashiers are used to.
class EnterAvanca : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true consumes the key, so the dialog's default button is not pressed. A widget
    // with nothing next in its focus chain lets Enter through to the dialog.
    bool eventFilter(QObject* objeto, QEvent* evento) override
    {
        if (evento->type() == QEvent::KeyPress) {
            const int tecla = static_cast<QKeyEvent*>(evento)->key();
            if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter)
                if (auto* w = qobject_cast<QWidget*>(objeto); w && w->nextInFocusChain()) {
                    w->nextInFocusChain()->setFocus(Qt::TabFocusReason);
                    return true;
                }
        }
        return QObject::eventFilter(objeto, evento);
    }
};

void enterAvanca(QObject* dono, std::initializer_list<QWidget*> campos)
{
    // One filter serves all the given fields. It is parented to dono, which deletes it with
    // itself.
    auto* filtro = new EnterAvanca(dono);
    for (QWidget* w : campos)
        w->installEventFilter(filtro);
}

bool postoCombustivel(const ServicosCaixa& s) { return s.ctx.ConfigPDV.RAMO_ATIVIDADE == 4; }

// "Cancelar" (Esc) and "Menu Fiscal" (F8, nothing to do on this terminal) of the cash dialogs.
void menuPadrao(QDialog* d)
{
    auto* menu = new QMenu(d);
    QAction* fiscal = menu->addAction(QStringLiteral("Menu Fiscal"));
    fiscal->setShortcut(Qt::Key_F8);
    QAction* cancelar = menu->addAction(QStringLiteral("Cancelar"));
    cancelar->setShortcut(Qt::Key_Escape);
    QObject::connect(cancelar, &QAction::triggered, d, &QDialog::reject);
    // The actions are added to the dialog itself so their shortcuts work wherever focus is inside
    // it. F8 is connected to nothing, so it does nothing.
    d->addActions(menu->actions());
    d->setContextMenuPolicy(Qt::ActionsContextMenu);
}

} // namespace

// ---- Opening ----------------------------------------------------------------------------------

TfrmCaixa_Abertura::TfrmCaixa_Abertura(ServicosCaixa& servicos, VendaPurga purga, std::function<void()> suprimento,
                                       QWidget* parent)
    : QDialog(parent), s_(servicos), purga_(std::move(purga)), suprimento_(std::move(suprimento))
{
    setWindowTitle(QStringLiteral("Abertura de Caixa"));
    setObjectName(QStringLiteral("frmCaixa_Abertura"));
    // The movement date is fixed when the dialog is built. The pre-sale limit and the open-day
    // record both use this value, not a later reading of the clock.
    dataMovimento_ = s_.agora().date();

    auto* abas = new QTabWidget(this);
    auto* abertura = new QWidget(abas);
    auto* form = new QFormLayout(abertura);
    form->addRow(QStringLiteral("Data do Movimento:"), somenteLeitura(fiscal::formatarData(dataMovimento_), abertura));
    form->addRow(QStringLiteral("Operador:"), somenteLeitura(s_.ctx.OperadorNome, abertura));
    form->addRow(QStringLiteral("Número do ECF:"), somenteLeitura(s_.ctx.DocumentoECF, abertura));
    abas->addTab(abertura, QStringLiteral("Abertura"));
    gridPreVendas_ = novaGrade(ColunasPreVendas, abas);
    // Only code, date, client, value and seller stay visible. The hidden columns are still filled.
    esconderColunas(gridPreVendas_, {5, 6, 7, 8});
    abas->addTab(gridPreVendas_, QStringLiteral("Pré-Vendas Pendentes"));
    gridAbastecimentos_ = novaGrade(ColunasAbastecimentos, abas);
    esconderColunas(gridAbastecimentos_, {10, 11});
    abas->addTab(gridAbastecimentos_, QStringLiteral("Abastecimentos Pendentes"));

    auto* botoes = new QDialogButtonBox(this);
    QPushButton* ok = botoes->addButton(QStringLiteral("C&onfirmar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("bt_ok"));
    ok->setDefault(true);
    QPushButton* fechar = botoes->addButton(QStringLiteral("&Fechar"), QDialogButtonBox::RejectRole);
    fechar->setObjectName(QStringLiteral("bt_cancelar"));
    // The confirm button runs confirmar, which accepts or rejects the dialog by itself.
    connect(ok, &QPushButton::clicked, this, [this] { confirmar(); });
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    menuPadrao(this);

    auto* barra = new QStatusBar(this);
    barra->showMessage(QStringLiteral("F8 - Menu Fiscal"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(abas);
    layout->addWidget(botoes);
    layout->addWidget(barra);
}

void TfrmCaixa_Abertura::showEvent(QShowEvent* evento)
{
    // Pending work runs on the first show, not in the constructor, so its prompts and grids appear
    // over a visible dialog. processado_ keeps a second show from purging again.
    QDialog::showEvent(evento);
    if (!processado_) {
        processado_ = true;
        processarPendencias();
    }
}

void TfrmCaixa_Abertura::processarPendencias()
{
    processado_ = true;
    if (s_.ctx.ServidorOnline) {
        // Pre-sales of yesterday still belong to yesterday's closing.
        if (auto lista = preVendasPendentes(s_.servidor, dataMovimento_.addDays(-2), s_.prompts)) {
            preVendas_ = std::move(*lista);
            preencherPreVendas(gridPreVendas_, preVendas_);
            // The list and grid are cleared only when the purge reports success. Otherwise the
            // grid keeps showing the pre-sales as they were read.
            if (purgarPreVendas(preVendas_, s_.servidor, purga_, s_.prompts, false, s_.ctx.SerieECF)) {
                preVendas_.clear();
                gridPreVendas_->setRowCount(0);
            }
        }
    }
    // Everything below concerns fuellings and pump meters, which only the RAMO_ATIVIDADE 4
    // terminal has.
    if (!postoCombustivel(s_))
        return;
    if (auto lista = abastecimentosPendentes(s_.local, s_.prompts)) {
        abastecimentos_ = std::move(*lista);
        preencherAbastecimentos(gridAbastecimentos_, abastecimentos_);
    }
    // With no pending fuellings, the reconciliation coupon and the pump-meter report run at once.
    // Both are dated by the clock rather than by dataMovimento_, and their results are not
    // checked.
    if (abastecimentos_.empty()) {
        cupomEncerrante(s_, purga_, s_.agora().date());
        relatorioEncerrantes(s_, s_.agora().date(), false);
        return;
    }
    const QString atencao = QStringLiteral("Atenção");
    // Both warnings must be answered Yes. Declining either one leaves the fuellings pending and
    // skips the coupon and report as well.
    if (!s_.prompts.question(QStringLiteral("Atenção! Existem abastecimentos pendentes.\r\rDeseja cancelar todos "
                                            "abastecimentos pendentes e prosseguir com a abertura do caixa?"),
                             atencao, PromptIcon::Warning)
        || !s_.prompts.question(QStringLiteral("Atenção! Se você cancelar os abastecimentos pendentes não poderá mais "
                                               "recuperá-los.\r\rDeseja realmente cancelar os abastecimentos e "
                                               "prosseguir?"),
                                atencao, PromptIcon::Warning))
        return;
    // The purge result is ignored: the list and grid are cleared either way before the coupon and
    // report.
    purgarAbastecimentos(abastecimentos_, s_.local, purga_, s_.prompts, false);
    abastecimentos_.clear();
    gridAbastecimentos_->setRowCount(0);
    cupomEncerrante(s_, purga_, s_.agora().date());
    relatorioEncerrantes(s_, s_.agora().date(), false);
}

bool TfrmCaixa_Abertura::confirmar()
{
    purga_.aguarde(QStringLiteral("Aguarde... Emitindo Leitura X..."));
    // The order is: X reading, then the open-day record with the printer's current coupon number
    // as the first COO, then the optional supply, and only then ctx.CaixaAberto. The X reading is
    // retried while the operator asks.
    const bool lida = repetirAteOk(
        s_.prompts, [this] { return s_.ecf.EcfLeituraX(fiscal::EcfModelo); }, QStringLiteral("Erro ao emtir leitura X!"),
        QStringLiteral("Aviso"));
    purga_.aguarde({});
    // A failed X reading or a failed local write rejects the dialog with the register marked
    // closed, and the day is not recorded as open.
    if (!lida) {
        s_.ctx.CaixaAberto = false;
        reject();
        return false;
    }
    if (!abrirCaixaLocal(s_.local, dataMovimento_, s_.ecf.EcfNumeroCupom(fiscal::EcfModelo), s_.prompts)) {
        s_.ctx.CaixaAberto = false;
        reject();
        return false;
    }
    // The supply runs before accept, so its dialog opens while this one is still up. Without a
    // callback the question is still asked, and a Yes does nothing.
    if (s_.prompts.question(QStringLiteral("Deseja lançar algum suprimento?"), QStringLiteral("Aviso"),
                            PromptIcon::Question)
        && suprimento_)
        suprimento_();
    s_.ctx.CaixaAberto = true;
    accept();
    return true;
}

// ---- Withdrawal and supply --------------------------------------------------------------------

TfrmMovimentoCaixa::TfrmMovimentoCaixa(ServicosCaixa& servicos, Movimento tipo, QWidget* parent)
    : QDialog(parent), s_(servicos), tipo_(tipo)
{
    const bool sangria = tipo == Movimento::Sangria;
    setWindowTitle(sangria ? QStringLiteral("Retirada") : QStringLiteral("Suprimento"));
    setObjectName(sangria ? QStringLiteral("frmSangria") : QStringLiteral("frmSuprimento"));
    auto* cabecalho = new QLabel(sangria ? QStringLiteral("Sangria de Caixa") : QStringLiteral("Suprimento de Caixa"), this);
    QFont fonte = cabecalho->font();
    fonte.setBold(true);
    fonte.setPointSize(fonte.pointSize() + 4);
    cabecalho->setFont(fonte);

    auto* form = new QFormLayout;
    if (!sangria) {
        // Forms come from the local FORMAS_PAGAMENTO table, trimmed. With nothing selected (index
        // -1), confirmar sends an empty text, which MovimentoCaixa reports as SemForma.
        cb_forma_ = new QComboBox(this);
        QSqlQuery q(s_.local.handle());
        if (q.exec(QStringLiteral("SELECT FORMA FROM FORMAS_PAGAMENTO")))
            while (q.next())
                cb_forma_->addItem(q.value(0).toString().trimmed());
        cb_forma_->setCurrentIndex(-1);
        form->addRow(QStringLiteral("Forma:"), cb_forma_);
        // Enter on the form list moves straight to the amount field.
        enterAvanca(this, {cb_forma_});
    }
    ed_valor_ = new QLineEdit(this);
    ed_valor_->setPlaceholderText(QStringLiteral("R$ 0,00"));
    ed_valor_->setAlignment(Qt::AlignRight);
    // An amount of money and nothing else: no letters, no signs, two decimals.
    ed_valor_->setValidator(new ValidadorValor(2, ed_valor_));
    form->addRow(QStringLiteral("Valor:"), ed_valor_);
    if (sangria) {
        ed_descricao_ = new QLineEdit(this);
        // A withdrawal's description is limited to 120 characters at input.
        ed_descricao_->setMaxLength(120);
        form->addRow(QStringLiteral("Descrição"), ed_descricao_);
    }
    auto* botoes = new QDialogButtonBox(this);
    QPushButton* ok = botoes->addButton(QStringLiteral("&Confirmar"), QDialogButtonBox::AcceptRole);
    QPushButton* cancelar = botoes->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { confirmar(); });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    menuPadrao(this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(cabecalho);
    layout->addLayout(form);
    layout->addWidget(botoes);
}

ResultadoMovimento TfrmMovimentoCaixa::confirmar()
{
    // Text that does not read as an amount becomes zero, which MovimentoCaixa treats as not
    // positive and reports as ValorInvalido.
    const Decimal valor = lerValor(ed_valor_->text()).value_or(Decimal());
    // Only the widget of the current type exists: ed_descricao_ for a withdrawal, cb_forma_ for a
    // supply.
    const QString texto = tipo_ == Movimento::Sangria ? ed_descricao_->text() : cb_forma_->currentText();
    const ResultadoMovimento r = MovimentoCaixa(s_).confirmar(tipo_, valor, texto);
    // Input errors keep the dialog open with focus on the field to correct, and CaixaFechado
    // leaves it open too. Giving up rejects the dialog. Both outcomes after printing accept it,
    // even when the local record failed, because the voucher is already out.
    switch (r) {
    case ResultadoMovimento::ValorInvalido: ed_valor_->setFocus(); break;
    case ResultadoMovimento::SemForma: cb_forma_->setFocus(); break;
    case ResultadoMovimento::CaixaFechado: break;
    case ResultadoMovimento::SemServidor: reject(); break;
    case ResultadoMovimento::Desistiu: reject(); break;
    case ResultadoMovimento::Registrado: accept(); break;
    case ResultadoMovimento::NaoRegistrado: accept(); break;
    }
    return r;
}

TfrmProtetor_tela::TfrmProtetor_tela(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint)
{
    // A black, frameless, maximised screen with a single centred message. Any key closes it
    // through keyPressEvent.
    setStyleSheet(QStringLiteral("background: black;"));
    auto* texto = new QLabel(QStringLiteral("Caixa Indisponível"), this);
    texto->setAlignment(Qt::AlignCenter);
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setPixelSize(64);
    fonte.setBold(true);
    texto->setFont(fonte);
    texto->setStyleSheet(QStringLiteral("color: white;"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(texto);
    setWindowState(Qt::WindowMaximized);
}

void TfrmProtetor_tela::keyPressEvent(QKeyEvent*) { accept(); }

// ---- Period report ----------------------------------------------------------------------------

TfrmCaixaImpressao2::TfrmCaixaImpressao2(ServicosCaixa& servicos, const QDate& inicio, const QDate& fim,
                                         QWidget* parent)
    : QDialog(parent), s_(servicos)
{
    setWindowTitle(QStringLiteral("Caixa - Impressão"));
    auto* intervalo = new QGroupBox(QStringLiteral("Intervalo"), this);
    auto* fi = new QFormLayout(intervalo);
    ed_inicio_ = new QDateEdit(inicio, intervalo);
    ed_fim_ = new QDateEdit(fim, intervalo);
    ed_inicio_->setCalendarPopup(true);
    ed_fim_->setCalendarPopup(true);
    fi->addRow(QStringLiteral("Data Inicial"), ed_inicio_);
    fi->addRow(QStringLiteral("Data Final"), ed_fim_);
    cb_tipo_ = new QComboBox(this);
    // The list order must follow TipoRelatorio, because parametros casts the index: 0, 1 and 2
    // become Completo, Resumo and PorConvenio.
    cb_tipo_->addItems({QStringLiteral("01 - Completo"), QStringLiteral("02 - Resumo"), QStringLiteral("03 - Por Convênio")});
    auto* operador = new QGroupBox(QStringLiteral("Operador de Caixa"), this);
    auto* fo = new QVBoxLayout(operador);
    auto* atual = new QRadioButton(QStringLiteral("&Atual"), operador);
    rb_todos_ = new QRadioButton(QStringLiteral("&Todos"), operador);
    // "Atual" starts checked, so by default the report covers only the current operator.
    atual->setChecked(true);
    fo->addWidget(atual);
    fo->addWidget(rb_todos_);
    auto* botoes = new QDialogButtonBox(this);
    QPushButton* imprimirBt = botoes->addButton(QStringLiteral("Imprimir "), QDialogButtonBox::AcceptRole);
    imprimirBt->setDefault(true);
    QPushButton* cancelar = botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    connect(imprimirBt, &QPushButton::clicked, this, [this] { imprimir(); });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    enterAvanca(this, {ed_inicio_, ed_fim_, cb_tipo_});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intervalo);
    auto* tipo = new QFormLayout;
    tipo->addRow(QStringLiteral("Tipo:"), cb_tipo_);
    layout->addLayout(tipo);
    layout->addWidget(operador);
    layout->addWidget(botoes);
}

ParametrosRelatorio TfrmCaixaImpressao2::parametros() const
{
    return {ed_inicio_->date(), ed_fim_->date(), TipoRelatorio(cb_tipo_->currentIndex()), !rb_todos_->isChecked()};
}

bool TfrmCaixaImpressao2::imprimir()
{
    const std::optional<QStringList> linhas = textoRelatorio(s_, parametros());
    // Nothing prints when the report text cannot be built. The dialog stays open either way, so
    // the operator can change the range and print again.
    return linhas && imprimirLinhas(s_, *linhas);
}

// ---- Closing ----------------------------------------------------------------------------------

TfrmCaixa_Fechamento::TfrmCaixa_Fechamento(ServicosCaixa& servicos, VendaPurga purga, std::function<bool()> supervisor,
                                           QWidget* parent)
    : QDialog(parent), s_(servicos), purga_(std::move(purga)), supervisor_(std::move(supervisor))
{
    setWindowTitle(QStringLiteral("Caixa - Fechamento"));
    setObjectName(QStringLiteral("frmCaixa_Fechamento"));
    // The movement date is the open day's own date, which may be earlier than today. Today is used
    // only when the read failed or no valid date is stored.
    if (const auto situacao = lerSituacaoCaixa(s_.local, s_.prompts))
        dataMovimento_ = situacao->dataMovimento;
    if (!dataMovimento_.isValid())
        dataMovimento_ = s_.agora().date();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Data do Movimento:"), somenteLeitura(fiscal::formatarData(dataMovimento_), this));
    form->addRow(QStringLiteral("Operador:"), somenteLeitura(s_.ctx.OperadorNome, this));
    form->addRow(QStringLiteral("Número do ECF:"), somenteLeitura(s_.ctx.DocumentoECF, this));

    abas_ = new QTabWidget(this);
    const QStringList resumo{QStringLiteral("ID"), QStringLiteral("Descrição"), QStringLiteral("Valor-R$")};
    // This order fixes the grid indexes: 0 summary, 1 forms, 2 rates, 3 others, 4 pre-sales, 5
    // fuellings, 6 open tables. preencher, finalizarTodos and fecharCaixa address grids_ by these
    // numbers, and abas_ has the same tab order.
    for (const QString& titulo : {QStringLiteral("Resumo"), QStringLiteral("Formas Pagto."), QStringLiteral("Alíquotas"),
                                  QStringLiteral("Outros")}) {
        grids_.push_back(novaGrade(resumo, abas_));
        abas_->addTab(grids_.back(), titulo);
    }
    grids_.push_back(novaGrade(ColunasPreVendas, abas_));
    esconderColunas(grids_.back(), {5, 6, 7, 8});
    abas_->addTab(grids_.back(), QStringLiteral("Pré-vendas"));
    grids_.push_back(novaGrade(ColunasAbastecimentos, abas_));
    esconderColunas(grids_.back(), {10, 11});
    abas_->addTab(grids_.back(), QStringLiteral("Abast.Pendentes"));
    grids_.push_back(novaGrade({QStringLiteral("Número"), QStringLiteral("Data"), QStringLiteral("Hora"),
                                QStringLiteral("Consumo")},
                               abas_));
    abas_->addTab(grids_.back(), QStringLiteral("Mesas Abert."));

    auto* botoes = new QDialogButtonBox(this);
    QPushButton* imprimirBt = botoes->addButton(QStringLiteral("&Imprimir"), QDialogButtonBox::ActionRole);
    QPushButton* fecharBt = botoes->addButton(QStringLiteral("&Fechar Caixa"), QDialogButtonBox::ActionRole);
    QPushButton* relatorioBt = botoes->addButton(QStringLiteral("&Relatório"), QDialogButtonBox::ActionRole);
    QPushButton* sairBt = botoes->addButton(QStringLiteral("&Sair"), QDialogButtonBox::RejectRole);
    connect(imprimirBt, &QPushButton::clicked, this, [this] { imprimir(); });
    connect(fecharBt, &QPushButton::clicked, this, [this] { fecharCaixa(); });
    connect(relatorioBt, &QPushButton::clicked, this, [this] {
        // The period report opens with both dates set to the movement date, and it runs modally
        // over the closing dialog.
        TfrmCaixaImpressao2 relatorio(s_, dataMovimento_, dataMovimento_, this);
        relatorio.exec();
    });
    connect(sairBt, &QPushButton::clicked, this, &QDialog::reject);
    if (postoCombustivel(s_)) {
        QPushButton* finalizarBt = botoes->addButton(QStringLiteral("Finalizar Todos"), QDialogButtonBox::ActionRole);
        connect(finalizarBt, &QPushButton::clicked, this, [this] { finalizarTodos(); });
    }

    auto* menu = new QMenu(this);
    QMenu* info = menu->addMenu(QStringLiteral("Informações do ECF"));
    // These entries show the printer's answer as it comes back, with no title.
    connect(info->addAction(QStringLiteral("Venda Bruta ")), &QAction::triggered, this, [this] {
        s_.prompts.message(s_.ecf.EcfVendaBrutaReducao(fiscal::EcfModelo), {}, PromptIcon::None);
    });
    connect(info->addAction(QStringLiteral("Totalizador Geral")), &QAction::triggered, this, [this] {
        s_.prompts.message(s_.ecf.EcfTotalizadorGeralReducao(fiscal::EcfModelo), {}, PromptIcon::None);
    });
    addActions(menu->actions());
    menuPadrao(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(abas_);
    layout->addWidget(botoes);
    // Everything is read and shown while the dialog is being built. Nothing refreshes it later
    // except finalizarTodos for the fuelling grid.
    preencher();
}

QTableWidget* TfrmCaixa_Fechamento::grid(int aba) const
{
    // Returns nullptr for any index outside the seven grids.
    return aba >= 0 && aba < int(grids_.size()) ? grids_[std::size_t(aba)] : nullptr;
}

void TfrmCaixa_Fechamento::preencher()
{
    if (s_.ctx.ServidorOnline) {
        // Closing takes pre-sales dated up to the day before the movement date. When the server is
        // offline, the pre-sale and open-table lists stay empty.
        if (auto lista = preVendasPendentes(s_.servidor, dataMovimento_.addDays(-1), s_.prompts))
            preVendas_ = std::move(*lista);
        // Open tables are informative only: a failure leaves the list empty.
        QSqlQuery q(s_.servidor.handle());
        if (q.exec(QStringLiteral("select sum(r000002.total) soma, r000001.codigo, r000001.data, r000001.hora "
                                  "from r000001, r000002 where r000001.codigo = r000002.cod_mesa "
                                  "group by r000001.codigo, r000001.data, r000001.hora order by r000001.codigo")))
            while (q.next())
                mesas_.push_back({q.value(1).toInt(), q.value(2).toDate(), q.value(3).toTime().toString(QStringLiteral("hh:mm:ss")),
                                  data::decimalDe(q.value(0))});
    }
    preencherPreVendas(grids_[4], preVendas_);
    if (postoCombustivel(s_))
        if (auto lista = abastecimentosPendentes(s_.local, s_.prompts))
            abastecimentos_ = std::move(*lista);
    preencherAbastecimentos(grids_[5], abastecimentos_);
    for (const Mesa& m : mesas_)
        adicionarLinha(grids_[6], {QString::number(m.codigo), fiscal::formatarData(m.data), m.hora,
                                   fiscal::formatarValor(m.total)});

    // When the summary cannot be computed, resumo_ keeps its default value and the grids show what
    // resumo() returns for it.
    if (auto r = calcularResumo(s_.local, dataMovimento_, s_.prompts))
        resumo_ = std::move(*r);
    auto mostrar = [](QTableWidget* g, const std::vector<LinhaResumo>& linhas) {
        for (const LinhaResumo& l : linhas)
            adicionarLinha(g, {l.id, l.descricao, fiscal::formatarValor(l.valor)});
    };
    mostrar(grids_[0], resumo_.resumo());
    // The first summary row is shown bold in all three columns.
    for (int c = 0; c < 3; ++c) {
        QFont f = grids_[0]->item(0, c)->font();
        f.setBold(true);
        grids_[0]->item(0, c)->setFont(f);
    }
    mostrar(grids_[1], resumo_.formas);
    mostrar(grids_[2], resumo_.aliquotas);
    mostrar(grids_[3], resumo_.outros);
}

bool TfrmCaixa_Fechamento::imprimir()
{
    // Prints the summary as it was computed when the dialog was built. Nothing computes it again.
    return imprimirLinhas(s_, textoResumo(resumo_, s_, dataMovimento_));
}

bool TfrmCaixa_Fechamento::relatorioMesas()
{
    const int m = fiscal::EcfModelo;
    auto& ecf = s_.ecf;
    // The open, print and close steps of the management report are each retried on their own while
    // the operator agrees. A step the operator gives up on ends the report without its NAO_FISCAL
    // row.
    if (!repetirAteOk(
            s_.prompts,
            [&] {
                const QString r = ecf.EcfAbrirGerencial(m, QStringLiteral("MESAS ABERTAS"));
                ecf.EcfNumeroCupom(m);
                return r;
            },
            QStringLiteral("Erro ao abrir relatório gerencial!")))
        return false;
    // Rows are laid out for 48 columns and broken to MemoCupom::Colunas when printed. Table 5, for
    // example, starts "0000005", then three spaces, date, a space, time, six spaces, and the total
    // right-aligned in 13.
    QStringList linhas{QString(48, QLatin1Char('-')), QStringLiteral("No.Mesa   Abertura (Data/Hora)     Total Consumo"),
                       QString(48, QLatin1Char('-'))};
    for (const Mesa& mesa : mesas_)
        linhas << fiscal::zerosEsquerda(QString::number(mesa.codigo), 7) + QStringLiteral("   ")
                      + fiscal::formatarData(mesa.data) + QLatin1Char(' ') + mesa.hora + QStringLiteral("      ")
                      + fiscal::alinharTexto(fiscal::formatarValor(mesa.total), 13, QStringLiteral(" "),
                                             fiscal::Alinhamento::Direita);
    if (!repetirAteOk(
            s_.prompts,
            [&] {
                QString r;
                for (const QString& l : linhas)
                    for (const QString& parte : quebrarLinha(l, fiscal::MemoCupom::Colunas))
                        r = ecf.EcfImprimirLinha(m, parte);
                return r;
            },
            QStringLiteral("Erro na impressão do relatório gerencial!")))
        return false;
    if (!repetirAteOk(s_.prompts, [&] { return ecf.EcfFecharGerencial(m); },
                      QStringLiteral("Erro ao fechar relatório gerencial!")))
        return false;
    // The row is written as a closing report with a zero amount.
    return registrarNaoFiscal(s_, TipoNaoFiscal::RelatorioFechamento, Decimal());
}

// Registers every pending fuelling in coupons, then reads the list again from the local database,
// so the grid shows what is still pending. Returns true only when the purge succeeded and nothing
// is left.
bool TfrmCaixa_Fechamento::finalizarTodos()
{
    // With nothing pending, nothing is asked and the result is success.
    if (abastecimentos_.empty())
        return true;
    if (!s_.prompts.question(QStringLiteral("Atenção! Todos os abastecimentos pendentes serão registrados em "
                                            "cupons.\r\rDeseja finalizar todos os abastecimentos pendentes?"),
                             QStringLiteral("Atenção"), PromptIcon::Warning))
        return false;
    const bool ok = purgarAbastecimentos(abastecimentos_, s_.local, purga_, s_.prompts, true);
    purga_.aguarde(QString());
    if (auto lista = abastecimentosPendentes(s_.local, s_.prompts))
        abastecimentos_ = std::move(*lista);
    preencherAbastecimentos(grids_[5], abastecimentos_);
    return ok && abastecimentos_.empty();
}

bool TfrmCaixa_Fechamento::fecharCaixa()
{
    // Supervisor approval comes first. With no callback set, the closing cannot go ahead.
    if (!supervisor_ || !supervisor_())
        return false;
    const QString atencao = QStringLiteral("Atenção");
    bool falhaAbastecimentos = false;
    if (!abastecimentos_.empty()) {
        if (s_.prompts.question(QStringLiteral("Atenção! Existem abastecimentos pendentes.\r\rDeseja finalizar os "
                                               "abastecimentos antes de fechar o caixa?"),
                                atencao, PromptIcon::Warning)) {
            abas_->setCurrentIndex(5);
            return false;
        }
        if (!s_.prompts.question(QStringLiteral("Atenção! Existem abastecimentos pendentes.\r\rDeseja cancelar todos "
                                                "abastecimentos pendentes e prosseguir com o fechamento do caixa?"),
                                 atencao, PromptIcon::Warning))
            return false;
        // A failed purge does not stop the closing. It is remembered and tried once more after the
        // other steps.
        falhaAbastecimentos = !purgarAbastecimentos(abastecimentos_, s_.local, purga_, s_.prompts, true);
        if (!falhaAbastecimentos) {
            abastecimentos_.clear();
            grids_[5]->setRowCount(0);
        }
    }
    bool falhaPreVendas = false;
    if (!preVendas_.empty()) {
        // The wording follows the count: one pre-sale gets the singular message, two or more get
        // the number in the plural one.
        const QString pergunta =
            preVendas_.size() == 1
                ? QStringLiteral("Existe uma pré-venda em aberto!\rPara efetivar a impressão da redução Z, a mesma terá "
                                 "que ser cancelada!\rDeseja prosseguir?")
                : QStringLiteral("Existem ") + QString::number(preVendas_.size())
                      + QStringLiteral(" pré-vendas em aberto!\rPara efetivar a impressão da redução Z, todas terão que "
                                       "ser canceladas!\rDeseja prosseguir?");
        if (!s_.prompts.question(pergunta, atencao, PromptIcon::Warning))
            return false;
        // Like the fuellings, a failed pre-sale purge only marks the list for a second try further
        // on.
        falhaPreVendas = !purgarPreVendas(preVendas_, s_.servidor, purga_, s_.prompts, true, s_.ctx.SerieECF);
        if (!falhaPreVendas) {
            preVendas_.clear();
            grids_[4]->setRowCount(0);
        }
    }
    // Open tables get their management report before the day closes. Its result does not stop the
    // closing.
    if (!mesas_.empty())
        relatorioMesas();
    // The pump-meter report is dated by the clock, not by dataMovimento_. A failure is remembered
    // and the report is printed once more below.
    const bool falhaEncerrantes = postoCombustivel(s_) && !relatorioEncerrantes(s_, s_.agora().date(), true);
    purga_.aguarde(QStringLiteral("Aguarde! Salvando informações da redução Z..."));
    purga_.aguarde(QStringLiteral("Aguarde! Lendo os totalizadores Parciais..."));
    if (falhaPreVendas) {
        QThread::msleep(1000);
        // One more try per pre-sale; a coupon that still cannot be opened is asked about.
        for (const PreVendaPendente& pv : preVendas_) {
            // Each retry works on a copy of the purge whose abreVenda keeps asking the operator
            // until a coupon opens or the operator declines. The list and grid are cleared
            // afterwards, whatever each retry returned.
            VendaPurga repetir = purga_;
            repetir.abreVenda = [this](bool abastecimento) {
                for (;;) {
                    if (purga_.abreVenda(abastecimento))
                        return true;
                    if (!s_.prompts.question(QStringLiteral("Erro ao abrir o cupom fiscal para fazer o cancelamento "
                                                            "da pré-venda!\rDeseja tentar outra vez?"),
                                             QStringLiteral("Erro"), PromptIcon::Error))
                        return false;
                }
            };
            Prompts& prompts = s_.prompts;
            purgarPreVendas({pv}, s_.servidor, repetir, prompts, true, s_.ctx.SerieECF);
        }
        preVendas_.clear();
        grids_[4]->setRowCount(0);
    }
    if (falhaAbastecimentos) {
        s_.prompts.message(QStringLiteral("Existem abastecimentos pendentes e eles serão cancelados neste momento."),
                           QStringLiteral("Atenção!"), PromptIcon::Warning);
        QThread::msleep(1000);
        // The second purge's result is not checked, and abastecimentos_ keeps its entries.
        purgarAbastecimentos(abastecimentos_, s_.local, purga_, s_.prompts, true);
    }
    if (falhaEncerrantes)
        relatorioEncerrantes(s_, s_.agora().date(), true);
    purga_.aguarde({});
    // Only a failed local close keeps the dialog open. The earlier failures were each tried once
    // more and then passed over.
    if (!fecharCaixaLocal(s_.local, dataMovimento_, s_.prompts))
        return false;
    s_.ctx.CaixaAberto = false;
    // fechado_ is set only here, after the day was written as closed.
    fechado_ = true;
    s_.prompts.message(QStringLiteral("Procedimento de fechamento concluído com sucesso!\r\rO sistema será encerrado "
                                      "neste momento."),
                       QStringLiteral("Aviso"), PromptIcon::Information);
    accept();
    return true;
}

} // namespace valdoria::cash
