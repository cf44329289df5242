/*
 * Builds and runs the counter sale screen: a header, a message line of icon plus text, the coupon
 * table bound to the session's grid model, and the item editors, discount panel, totals and status
 * bar. The constructor fills any picker hooks the caller left empty, then creates SessaoVenda,
 * which holds the sale, and EntradaProduto, which turns typed codes into items; the screen hands
 * operator input to them and redraws from their results. Keys are window-wide actions on the
 * options menu, and eventFilter makes them win over the line edits and routes Enter through
 * produtoEnter, editorEnter and confirmarItem.
 */
#include "tfrmvenda.h"

#include "counter/barracontingencia.h"
#include "counter/cancelamentotela.h"
#include "counter/tfrmgrade.h"
#include "counter/valores.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "fiscal/nfce/emitenfce.h"
#include "fiscal/texto.h"
#include "lookups/tfrmpequisatabela.h"
#include "lookups/tfrmproduto_consulta.h"
#include "platform/inifile.h"
#include "payments/programatef.h"
#include "platform/prompts.h"
#include "platform/valordigitado.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

namespace valdoria::counter {

namespace {

// Monospace family used for the coupon table font.
const QString Mono = QStringLiteral("DejaVu Sans Mono");
// Pixel width reserved for the message label and also the limit mostrarMensagem fits the font to.
constexpr int LarguraMensagem = 678;

// The eleven message-line icons, drawn so the screen needs no picture files.
QPixmap desenharIcone(int numero)
{
    // Each icon is a coloured disc with a white sign; numero runs 1 to 11 and picks
    // desenhos[numero - 1].
    struct Desenho { QColor fundo; QString sinal; };
    static const Desenho desenhos[] = {
        {QColor(0x2E, 0x7D, 0x32), QStringLiteral("✓")},   // 1 free
        {QColor(0xC6, 0x28, 0x28), QStringLiteral("✕")},   // 2 error
        {QColor(0x2E, 0x7D, 0x32), QStringLiteral("✔")},   // 3 OK
        {QColor(0xF9, 0xA8, 0x25), QStringLiteral("!")},   // 4 warning
        {QColor(0x15, 0x65, 0xC0), QStringLiteral("i")},   // 5 information
        {QColor(0x54, 0x6E, 0x7A), QStringLiteral("■")},   // 6 closed
        {QColor(0xC6, 0x28, 0x28), QStringLiteral("−")},   // 7 delete
        {QColor(0x6A, 0x1B, 0x9A), QStringLiteral("?")},   // 8 question
        {QColor(0x00, 0x83, 0x8F), QStringLiteral("$")},   // 9 payment
        {QColor(0x45, 0x5A, 0x64), QStringLiteral("☺")},   // 10 customer
        {QColor(0x5D, 0x40, 0x37), QStringLiteral("kg")},  // 11 weight
    };
    // The 50 px disc sits 3 px inside the 56 px canvas, which leaves room for the 3 px white
    // outline within the 56 px icon label.
    QPixmap p(56, 56);
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    const Desenho& d = desenhos[numero - 1];
    pintor.setBrush(d.fundo);
    pintor.setPen(QPen(Qt::white, 3));
    pintor.drawEllipse(3, 3, 50, 50);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    // Two-character signs such as "kg" use 20 px so they fit inside the disc; single signs use 30
    // px.
    f.setPixelSize(d.sinal.size() > 1 ? 20 : 30);
    pintor.setFont(f);
    pintor.drawText(QRect(3, 3, 50, 50), Qt::AlignCenter, d.sinal);
    return p;
}

QLabel* rotulo(const QString& texto, const QString& estilo, QWidget* pai)
{
    auto* l = new QLabel(texto, pai);
    l->setStyleSheet(estilo);
    return l;
}

QString htmlTopo(const QStringList& linhas)
{
    // All header lines go into one monospace preformatted block. A line starting with '<' is kept
    // as markup, with size="12" turned into size="4"; any other line is escaped, so a character
    // such as & or < shows literally.
    QString html = QStringLiteral("<pre style=\"font-family:'DejaVu Sans Mono'; font-size:13px; margin:0\">");
    for (const QString& l : linhas) {
        QString linha = l.startsWith(QLatin1Char('<')) ? QString(l).replace(QStringLiteral("size=\"12\""), QStringLiteral("size=\"4\""))
                                                       : l.toHtmlEscaped();
        html += linha + QLatin1Char('\n');
    }
    return html + QStringLiteral("</pre>");
}

} // namespace

TFrmVenda::TFrmVenda(ServicosVenda servicos, GanchosVenda ganchos, QWidget* parent)
    : QDialog(parent)
{
    // The real pickers, unless the caller brings its own.
    catalogo_ = std::make_unique<lookups::CatalogoProdutos>(servicos.modulo.conexao());
    // Defaults are built only for hooks the caller left empty. Each one opens a modal picker over
    // this window and returns the picker's choice.
    const data::TConfigPDV& cfg = servicos.ctx.ConfigPDV;
    if (!ganchos.pesquisarProduto) {
        ganchos.pesquisarProduto = [this, &cfg, tamanho = servicos.BalancaTamanhoCodigo](const QString& texto) {
            lookups::TfrmProduto_consulta janela(*catalogo_,
                                                 {cfg.COLUNA_CONSULTA_PRODUTOS, cfg.PESQUISAR_PROD_PESAVEIS, tamanho,
                                                  cfg.AJUSTAR_RESOLUCAO},
                                                 texto, this);
            janela.exec();
            return janela.codigoProduto();
        };
    }
    if (!ganchos.escolherTabela) {
        ganchos.escolherTabela = [this](int produto) {
            lookups::TfrmPequisaTabela janela(*catalogo_, produto, this);
            janela.exec();
            return janela.tabelaEscolhida();
        };
    }
    if (!ganchos.escolherGrade) {
        // Returns the index of the chosen row in the list gradeDoProduto gave the dialog, or
        // nullopt when no row was current.
        ganchos.escolherGrade = [this, &prompts = servicos.prompts](int produto) -> std::optional<int> {
            TfrmGrade janela(catalogo_->gradeDoProduto(produto), prompts, this);
            janela.exec();
            const int linha = janela.linhaEscolhida();
            return linha >= 0 ? std::optional<int>(linha) : std::nullopt;
        };
    }
    if (!ganchos.cancelarCupom)
        ganchos.cancelarCupom = [this] { cancelamento_->cancelamento().Cancela_cupom_aberto(); };
    // The hooks are moved into the session here, so every default above must be set before this
    // point; EntradaProduto needs both the session and the catalogue.
    sessao_ = std::make_unique<SessaoVenda>(servicos, std::move(ganchos));
    entrada_ = std::make_unique<EntradaProduto>(*sessao_, *catalogo_);

    setObjectName(QStringLiteral("TFrmVenda"));
    setWindowTitle(QStringLiteral("ValdoriaPDV - Vendas"));
    // montarTela uses sessao_ for the grid model and company name, so it runs after the session
    // exists. montarLegendaTeclas reads the actions montarMenu created. TelaCancelamento receives
    // grid_ and ed_produto_, so it comes after both.
    montarTela();
    montarMenu();
    montarLegendaTeclas();
    // After a cancellation, this callback refreshes the totals and returns focus to the code
    // field.
    cancelamento_ = new TelaCancelamento(*sessao_, this, grid_, ed_produto_, [this] {
        atualizarTotais();
        ed_produto_->setFocus();
    });

    // Session messages are drawn by mostrarMensagem. esperar repaints the message line and then
    // blocks the GUI thread for ms milliseconds, so a brief message stays on screen for the pause.
    sessao_->display().aoMudar = [this](const Mensagem& m) { mostrarMensagem(m); };
    sessao_->display().esperar = [this](int ms) {
        lb_produto_->repaint();
        QThread::msleep(ulong(ms));
    };

    // With AJUSTAR_RESOLUCAO the window is frameless and maximised. Otherwise it is a 1024×768
    // window centred in the primary screen's available area.
    if (cfg.AJUSTAR_RESOLUCAO) {
        setWindowFlag(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1024, 768);
        setWindowState(Qt::WindowMaximized);
    } else {
        resize(1024, 768);
        if (const QScreen* tela = QApplication::primaryScreen())
            move(tela->availableGeometry().center() - rect().center());
    }

    lb_carga_->setText(QStringLiteral("Carga: ") + sessao_->textoCarga());
    // Ambiente 2 is labelled as homologation in yellow; any other value is labelled as production
    // in green.
    const bool homologacao = servicos.modulo.configuracaoNFCe().Ambiente == 2;
    lb_ambiente_->setText(homologacao ? QStringLiteral("NFCE HOMOLOGAÇÃO") : QStringLiteral("NFCE PRODUÇÃO"));
    lb_ambiente_->setStyleSheet(homologacao ? QStringLiteral("color: #FFD600; font-weight: bold; font-size: 14px;")
                                            : QStringLiteral("color: #B9F6CA; font-weight: bold; font-size: 14px;"));
    lb_balanca_->setVisible(servicos.BalancaModelo != 0);
    // The TEF label shows only when StatusTEF is exactly "ATIVO" or "INATIVO"; any other text
    // hides it.
    lb_tef_->setVisible(servicos.ctx.StatusTEF == QLatin1String("ATIVO") || servicos.ctx.StatusTEF == QLatin1String("INATIVO"));
    lb_tef_->setText(servicos.ctx.StatusTEF == QLatin1String("ATIVO") ? QStringLiteral("TEF: Ativo") : QStringLiteral("TEF: Inativo"));
    mostrarOperador();

    // Every 65 seconds timerCarga lets the main window reconnect and refreshes the load text.
    timer_carga_.setInterval(65000);
    connect(&timer_carga_, &QTimer::timeout, this, &TFrmVenda::timerCarga);
    timer_carga_.start();

    // The screen opens with the session reset, the editors empty and the totals redrawn.
    Limpa_controles();
}

TFrmVenda::~TFrmVenda() = default;

void TFrmVenda::montarTela()
{
    setStyleSheet(QStringLiteral("QDialog#TFrmVenda { background: #E8EEF3; }"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // Top bar: logo, company, environment, operator, catalogue load, scale, TEF.
    auto* topo = new QFrame(this);
    topo->setStyleSheet(QStringLiteral("QFrame { background: #0D2B4E; } QLabel { color: white; }"));
    topo->setFixedHeight(64);
    auto* lt = new QHBoxLayout(topo);
    lt->setContentsMargins(12, 4, 12, 4);
    lb_logo_ = rotulo(QString(), QStringLiteral("font-size: 22px; font-weight: bold;"), topo);
    lb_logo_->setFixedSize(180, 56);
    lb_logo_->setAlignment(Qt::AlignCenter);
    // Right-clicking the logo offers an image choice, which selecionarLogo saves and reloads.
    lb_logo_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lb_logo_, &QLabel::customContextMenuRequested, this, [this](const QPoint& onde) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Seleciona Imagem..."), this, &TFrmVenda::selecionarLogo);
        menu.exec(lb_logo_->mapToGlobal(onde));
    });
    lt->addWidget(lb_logo_);
    // The trade name is shown when present; an empty FANTASIA falls back to NOME.
    auto* empresa = rotulo(sessao_->servicos().ctx.Empresa.FANTASIA.isEmpty() ? sessao_->servicos().ctx.Empresa.NOME
                                                                              : sessao_->servicos().ctx.Empresa.FANTASIA,
                           QStringLiteral("font-size: 20px; font-weight: bold;"), topo);
    lt->addWidget(empresa, 1);
    auto* infos = new QVBoxLayout;
    lb_ambiente_ = rotulo(QString(), QString(), topo);
    lb_operador_ = rotulo(QString(), QStringLiteral("font-size: 13px;"), topo);
    infos->addWidget(lb_ambiente_, 0, Qt::AlignRight);
    infos->addWidget(lb_operador_, 0, Qt::AlignRight);
    lt->addLayout(infos);
    raiz->addWidget(topo);

    // Message line.
    auto* mensagem = new QFrame(this);
    mensagem->setObjectName(QStringLiteral("pn_mensagem"));
    mensagem->setStyleSheet(QStringLiteral("QFrame#pn_mensagem { background: white; border-bottom: 3px solid #0069D2; }"));
    mensagem->setFixedHeight(84);
    auto* lm = new QHBoxLayout(mensagem);
    lm->setContentsMargins(16, 6, 16, 6);
    // The eleven icons are created hidden, slot i holding icon i + 1; mostrarMensagem shows at
    // most one of them.
    for (int i = 0; i < 11; ++i) {
        icones_[std::size_t(i)] = new QLabel(mensagem);
        icones_[std::size_t(i)]->setPixmap(desenharIcone(i + 1));
        icones_[std::size_t(i)]->setFixedSize(56, 56);
        icones_[std::size_t(i)]->hide();
        lm->addWidget(icones_[std::size_t(i)]);
    }
    lb_produto_ = new QLabel(mensagem);
    lb_produto_->setObjectName(QStringLiteral("lb_produto"));
    lb_produto_->setMinimumWidth(LarguraMensagem);
    // The Ignored horizontal policy keeps long messages from widening the window. The minimum
    // width keeps the 678 px that the font is fitted to.
    lb_produto_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lb_produto_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lm->addWidget(lb_produto_, 1);
    raiz->addWidget(mensagem);

    // Body: the coupon on the left, entry and totals on the right.
    auto* corpo = new QHBoxLayout;
    corpo->setContentsMargins(12, 10, 12, 10);
    corpo->setSpacing(12);

    auto* cupom = new QFrame(this);
    cupom->setObjectName(QStringLiteral("pn_cupom"));
    cupom->setStyleSheet(QStringLiteral("QFrame#pn_cupom { background: #FFFDF5; border: 1px solid #B0BEC5; }"));
    auto* lc = new QVBoxLayout(cupom);
    lc->setContentsMargins(6, 6, 6, 6);
    lc->setSpacing(0);
    grid_topo_ = new QLabel(cupom);
    grid_topo_->setObjectName(QStringLiteral("grid_topo"));
    grid_topo_->setTextFormat(Qt::RichText);
    grid_topo_->setStyleSheet(QStringLiteral("color: #263238; background: transparent;"));
    lc->addWidget(grid_topo_);
    grid_ = new QTableView(cupom);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setModel(&sessao_->grid());
    // Only column 0 is shown; the hidden columns still hold data, such as column 4, which a click
    // reads.
    for (int c = 1; c < CupomGrid::Colunas; ++c)
        grid_->setColumnHidden(c, true);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->setShowGrid(false);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With ClickFocus, Tab and typing stay on the entry fields; the table takes focus only when
    // clicked.
    grid_->setFocusPolicy(Qt::ClickFocus);
    QFont fonteGrid(Mono);
    fonteGrid.setPixelSize(13);
    grid_->setFont(fonteGrid);
    grid_->setStyleSheet(QStringLiteral("QTableView { background: #FFFDF5; border: none; color: #1B2631;"
                                        " selection-background-color: #CFE3F7; selection-color: #0D2B4E; }"));
    grid_->setMouseTracking(true);
    // Each new coupon line scrolls into view as the model inserts it.
    connect(&sessao_->grid(), &QAbstractItemModel::rowsInserted, grid_, [this] { grid_->scrollToBottom(); });
    // A click on a line while the coupon is open shows that line's column 4 text in a message box.
    // With the coupon closed, clicks do nothing.
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& indice) {
        if (sessao_->estado().CupomAberto && indice.isValid())
            sessao_->servicos().prompts.message(sessao_->grid().celula(indice.row(), 4));
    });
    lc->addWidget(grid_, 1);
    // The coupon takes 62 parts of the body's width and the side column 38.
    corpo->addWidget(cupom, 62);

    auto* lateral = new QVBoxLayout;
    lateral->setSpacing(8);
    const QString estiloTitulo = QStringLiteral("color: #37474F; font-size: 13px; font-weight: bold;");
    const QString estiloEditor = QStringLiteral(
        "QLineEdit { font-family: 'DejaVu Sans Mono'; font-size: 22px; padding: 4px; border: 2px solid #90A4AE;"
        " border-radius: 4px; background: white; color: #0D2B4E; }"
        "QLineEdit:read-only { background: #ECEFF1; color: #455A64; }"
        "QLineEdit:focus { border-color: #0069D2; background: #FFFDE7; }");

    auto* linhaProduto = new QHBoxLayout;
    linhaProduto->addWidget(rotulo(QStringLiteral("CÓDIGO / PRODUTO"), estiloTitulo, this));
    lb_troca_ = rotulo(QStringLiteral("*"), QStringLiteral("color: #C62828; font-size: 22px; font-weight: bold;"), this);
    lb_troca_->hide();
    linhaProduto->addStretch();
    linhaProduto->addWidget(lb_troca_);
    lateral->addLayout(linhaProduto);
    ed_produto_ = new QLineEdit(this);
    ed_produto_->setObjectName(QStringLiteral("ed_produto"));
    ed_produto_->setStyleSheet(estiloEditor + QStringLiteral("QLineEdit { font-size: 26px; }"));
    // The filter lets eventFilter handle Enter, restrict the characters typed, and give the
    // screen's keys priority in this field.
    ed_produto_->installEventFilter(this);
    lateral->addWidget(ed_produto_);

    auto* editores = new QGridLayout;
    editores->setHorizontalSpacing(8);
    editores->addWidget(rotulo(QStringLiteral("QUANTIDADE"), estiloTitulo, this), 0, 0);
    editores->addWidget(rotulo(QStringLiteral("PREÇO UNITÁRIO"), estiloTitulo, this), 0, 1);
    ed_qtde_ = new QLineEdit(this);
    ed_qtde_->setObjectName(QStringLiteral("ed_qtde"));
    ed_unitario_ = new QLineEdit(this);
    ed_unitario_->setObjectName(QStringLiteral("ed_unitario"));
    editores->addWidget(ed_qtde_, 1, 0);
    editores->addWidget(ed_unitario_, 1, 1);
    editores->addWidget(rotulo(QStringLiteral("TOTAL DO ITEM"), estiloTitulo, this), 2, 0, 1, 2);
    ed_total_item_ = new QLineEdit(this);
    ed_total_item_->setObjectName(QStringLiteral("ed_total_item"));
    editores->addWidget(ed_total_item_, 3, 0, 1, 2);
    // Only figures get into the item editors; a letter or a sign is not a quantity or a price.
    ed_qtde_->setValidator(new ValidadorValor(3, ed_qtde_));
    ed_unitario_->setValidator(new ValidadorValor(3, ed_unitario_));
    ed_total_item_->setValidator(new ValidadorValor(2, ed_total_item_));
    for (QLineEdit* e : {ed_qtde_, ed_unitario_, ed_total_item_}) {
        e->setStyleSheet(estiloEditor);
        e->setAlignment(Qt::AlignRight);
        // These editors start locked and reachable only by click. produtoEnter unlocks them per
        // item, and retornar and confirmarItem lock them again.
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);
        e->installEventFilter(this);
    }
    lateral->addLayout(editores);

    lb_unitario_alterado_ = rotulo(QStringLiteral("Unitário (Alterado)"), estiloTitulo, this);
    cb_unitario_alterado_ = new QComboBox(this);
    cb_unitario_alterado_->addItems({QStringLiteral("Desconto/Acrésc"), QStringLiteral("Valor Fixo")});
    cb_unitario_alterado_->setFocusPolicy(Qt::NoFocus);
    auto* linhaEscolha = new QHBoxLayout;
    linhaEscolha->addWidget(lb_unitario_alterado_);
    linhaEscolha->addWidget(cb_unitario_alterado_, 1);
    lateral->addLayout(linhaEscolha);
    lb_unitario_alterado_->hide();
    cb_unitario_alterado_->hide();

    lb_variacao_ = rotulo(QString(), QStringLiteral("color: #6A1B9A; font-size: 13px; font-weight: bold;"), this);
    lb_variacao_->setObjectName(QStringLiteral("lb_variacao"));
    lb_variacao_->setWordWrap(true);
    lb_variacao_->hide();
    lateral->addWidget(lb_variacao_);

    // Percentage discount panel (Delete).
    pn_desconto_ = new QFrame(this);
    pn_desconto_->setStyleSheet(QStringLiteral("QFrame { background: #FFF8E1; border: 1px solid #FFB300; }"));
    auto* ld = new QGridLayout(pn_desconto_);
    lb_desc_preco_ = rotulo(QString(), QStringLiteral("font-weight: bold; border: none;"), pn_desconto_);
    ld->addWidget(lb_desc_preco_, 0, 0, 1, 2);
    ld->addWidget(rotulo(QStringLiteral("Desconto %"), QStringLiteral("border: none;"), pn_desconto_), 1, 0);
    ld->addWidget(rotulo(QStringLiteral("Desconto R$"), QStringLiteral("border: none;"), pn_desconto_), 1, 1);
    ed_desc_percentual_ = new QLineEdit(pn_desconto_);
    ed_desc_valor_ = new QLineEdit(pn_desconto_);
    ed_desc_percentual_->setValidator(new ValidadorValor(2, ed_desc_percentual_, 3));
    ed_desc_valor_->setValidator(new ValidadorValor(2, ed_desc_valor_));
    ed_desc_percentual_->installEventFilter(this);
    ed_desc_valor_->installEventFilter(this);
    ld->addWidget(ed_desc_percentual_, 2, 0);
    ld->addWidget(ed_desc_valor_, 2, 1);
    // Hidden until descontoPercentual finds a non-zero unit price.
    pn_desconto_->hide();
    lateral->addWidget(pn_desconto_);

    lateral->addStretch();

    auto* totais = new QFrame(this);
    totais->setObjectName(QStringLiteral("pn_totais"));
    totais->setStyleSheet(QStringLiteral("QFrame#pn_totais { background: #0D2B4E; border-radius: 6px; } QLabel { color: white; }"));
    auto* lto = new QGridLayout(totais);
    lto->setContentsMargins(10, 6, 10, 6);
    lto->addWidget(rotulo(QStringLiteral("ITENS"), QStringLiteral("font-size: 13px; color: #90CAF9;"), totais), 0, 0);
    lto->addWidget(rotulo(QStringLiteral("TOTAL DO CUPOM"), QStringLiteral("font-size: 13px; color: #90CAF9;"), totais), 0, 1,
                   Qt::AlignRight);
    // The 30 px and 40 px here are the maxima atualizarTotais passes to caberNaLargura, which
    // rewrites these font-size entries.
    lb_itens_ = rotulo(QStringLiteral("000"), QStringLiteral("font-family: 'DejaVu Sans Mono'; font-size: 30px; font-weight: bold;"), totais);
    lb_itens_->setObjectName(QStringLiteral("lb_itens"));
    lb_itens_->setMinimumWidth(90);
    lb_total_ = rotulo(QStringLiteral("R$ 0,00"),
                       QStringLiteral("font-family: 'DejaVu Sans Mono'; font-size: 40px; font-weight: bold; color: #FFEB3B;"),
                       totais);
    lb_total_->setObjectName(QStringLiteral("lb_total"));
    lb_total_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // However long a figure gets, it shrinks into its place instead of widening the screen.
    for (QLabel* l : {lb_itens_, lb_total_})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lto->addWidget(lb_itens_, 1, 0);
    lto->addWidget(lb_total_, 1, 1);
    lto->setColumnStretch(1, 1);
    lateral->addWidget(totais);

    lb_teclas_ = rotulo(QString(), QStringLiteral("font-family: 'DejaVu Sans Mono'; font-size: 11px; color: #37474F;"), this);
    lb_teclas_->setObjectName(QStringLiteral("lb_teclas"));
    lateral->addWidget(lb_teclas_);
    corpo->addLayout(lateral, 38);
    raiz->addLayout(corpo, 1);

    // Status bar.
    auto* rodape = new QFrame(this);
    rodape->setStyleSheet(QStringLiteral("QFrame { background: #263238; } QLabel { color: #ECEFF1; font-size: 12px; }"));
    rodape->setFixedHeight(26);
    auto* lr = new QHBoxLayout(rodape);
    lr->setContentsMargins(12, 0, 12, 0);
    lb_carga_ = rotulo(QStringLiteral("Carga:"), QString(), rodape);
    lb_balanca_ = rotulo(QString(), QString(), rodape);
    lb_tef_ = rotulo(QString(), QString(), rodape);
    lb_certificado_ = rotulo(QString(), QStringLiteral("color: #FFD600; font-weight: bold;"), rodape);
    lb_certificado_->setObjectName(QStringLiteral("lb_certificado"));
    lb_certificado_->hide();
    cb_impressora_ = new QComboBox(rodape);
    cb_impressora_->setObjectName(QStringLiteral("cb_impressora"));
    cb_impressora_->setFocusPolicy(Qt::NoFocus);
    cb_impressora_->setStyleSheet(QStringLiteral("font-size: 11px;"));
    lr->addWidget(lb_carga_);
    lr->addSpacing(20);
    lr->addWidget(lb_certificado_);
    lr->addStretch();
    lr->addWidget(cb_impressora_);
    lr->addSpacing(20);
    lr->addWidget(lb_balanca_);
    lr->addSpacing(20);
    lr->addWidget(lb_tef_);
    // The contingency bar sits at the far right of the status bar and gets its own connection,
    // context and prompts.
    contingencia_ = new BarraContingencia(sessao_->servicos().modulo.conexao(), sessao_->servicos().ctx,
                                          sessao_->servicos().prompts, rodape);
    lr->addSpacing(20);
    lr->addWidget(contingencia_);
    raiz->addWidget(rodape);
}

QAction* TFrmVenda::acao(const QString& texto, const QKeySequence& tecla, std::function<void()> fazer)
{
    // The action goes into the options menu and also onto the window, so its key works while the
    // menu is closed. An empty key leaves the action reachable only from the menu, and no handler
    // leaves triggered unconnected for other code to connect.
    auto* a = pop_principal_->addAction(texto);
    if (!tecla.isEmpty())
        a->setShortcut(tecla);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    if (fazer)
        connect(a, &QAction::triggered, this, std::move(fazer));
    return a;
}

namespace {
// Dynamic property name that marks placeholder actions.
const char* const MarcaNaoDisponivel = "naoDisponivel";
}

QAction* TFrmVenda::naoDisponivel(const QString& texto, const QKeySequence& tecla)
{
    // A placeholder keeps its menu entry and key but only shows the "not available" text in yellow
    // with the warning icon; the property lets the legend leave it out.
    QAction* a = acao(texto, tecla, [this] { Imprime_display(TextoNaoDisponivel, Cor::Amarelo, IconeAviso); });
    a->setProperty(MarcaNaoDisponivel, true);
    return a;
}

bool TFrmVenda::naoDisponivel(const QAction* acao)
{
    return acao->property(MarcaNaoDisponivel).toBool();
}

void TFrmVenda::montarLegendaTeclas()
{
    // Only keys that do something are offered to the operator.
    struct Tecla { const char* legenda; const char* acao; };
    // A legend entry appears only when a menu action has exactly the paired text and is not a
    // placeholder.
    static const Tecla teclas[] = {
        {"F1 Opções", "Opções"}, {"F2 Pesquisa", "Pesquisa de Produtos"}, {"F3 Fechar Cupom", "Fechar Cupom"},
        {"F4 Cancelar Cupom", "Cancelar Cupom"}, {"F5 Cancelar Item", "Cancelar Item"}, {"F6 Preços", "Consulta de Preços"},
        {"F8 Gaveta", "Abrir Gaveta"}, {"F9 Pré-vendas", "Pré-vendas"}, {"F10 Balança", "Aciona Balança"}, {"F11 Sair", "Sair"},
    };
    QStringList linha1, linha2;
    for (const Tecla& t : teclas)
        for (const QAction* a : pop_principal_->actions())
            if (a->text() == QString::fromUtf8(t.acao) && !naoDisponivel(a))
                (linha1.size() < 4 ? linha1 : linha2).append(QString::fromUtf8(t.legenda));
    // Two blanks between keys: the second line, with the pre-sale key, still fits the screen.
    lb_teclas_->setText(linha1.join(QStringLiteral("  ")) + QLatin1Char('\n') + linha2.join(QStringLiteral("  ")));
}

QAction* TFrmVenda::atalho(const QString& texto, const QKeySequence& tecla, std::function<void()> fazer)
{
    // A key without a menu entry: an action hidden in the menu would have its key switched off
    // as well, so this one belongs to the window alone.
    auto* a = new QAction(texto, this);
    a->setShortcut(tecla);
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    connect(a, &QAction::triggered, this, std::move(fazer));
    return a;
}

void TFrmVenda::montarMenu()
{
    // Every action in this menu is also a window action, and eventFilter and montarLegendaTeclas
    // scan those actions.
    pop_principal_ = new QMenu(QStringLiteral("Opções"), this);
    pop_principal_->setObjectName(QStringLiteral("pop_principal"));
    // Items of features this version does not have stay in the menu and say so when chosen. Items
    // without a handler here are wired by whoever assembles the screen.
    acao(QStringLiteral("Opções"), Qt::Key_F1, [this] { pop_principal_->popup(mapToGlobal(QPoint(0, 0))); });
    // The search opens with empty text. A chosen code is put in the product field but not entered,
    // so the operator still presses Enter; an empty choice leaves the field as it was.
    acao(QStringLiteral("Pesquisa de Produtos"), Qt::Key_F2, [this] {
        lookups::TfrmProduto_consulta janela(*catalogo_,
                                             {sessao_->servicos().ctx.ConfigPDV.COLUNA_CONSULTA_PRODUTOS,
                                              sessao_->servicos().ctx.ConfigPDV.PESQUISAR_PROD_PESAVEIS,
                                              sessao_->servicos().BalancaTamanhoCodigo,
                                              sessao_->servicos().ctx.ConfigPDV.AJUSTAR_RESOLUCAO},
                                             {}, this);
        janela.exec();
        if (!janela.codigoEscolhido().isEmpty())
            ed_produto_->setText(janela.codigoEscolhido());
        ed_produto_->setFocus();
    });
    acao(QStringLiteral("Fechar Cupom"), Qt::Key_F3);
    acao(QStringLiteral("Cancelar Cupom"), Qt::Key_F4, [this] { cancelamento_->cancelarCupom(); });
    acao(QStringLiteral("Cancelar Item"), Qt::Key_F5, [this] { cancelamento_->cancelarItem(); });
    naoDisponivel(QStringLiteral("Consulta de Preços"), Qt::Key_F6);
    acao(QStringLiteral("Consulta de Clientes"), Qt::Key_F7);
    acao(QStringLiteral("Abrir Gaveta"), Qt::Key_F8);
    acao(QStringLiteral("Pré-vendas"), Qt::Key_F9);
    acao(QStringLiteral("Aciona Balança"), Qt::Key_F10, [this] { acionarBalanca(); });
    // The backtick key arms the price swap; eventFilter does the same for the apostrophe typed in
    // the product field.
    acao(QStringLiteral("Trocar Preço Unitário"), Qt::Key_QuoteLeft, [this] { trocarPrecoUnitario(); });
    // Whether Delete opens this panel or edits text is decided in eventFilter.
    atalho(QStringLiteral("Desconto %"), Qt::Key_Delete, [this] { descontoPercentual(); });
    acao(QStringLiteral("Retornar"), Qt::Key_Escape, [this] { retornar(); });
    acao(QStringLiteral("Sair"), Qt::Key_F11, [this] { sair(); });
    acao(QStringLiteral("Minimizar"), Qt::Key_F12, [this] { showMinimized(); });
    pop_principal_->addSeparator();
    acao(QStringLiteral("Abastecimento"), QKeySequence(Qt::CTRL | Qt::Key_A));
    acao(QStringLiteral("Recebimento"), QKeySequence(Qt::CTRL | Qt::Key_B));
    // The checked state is passed to the contingency bar each time it changes.
    QAction* fixa = acao(QStringLiteral("NFC-e: Emissão em Contingência Fixa"), QKeySequence(Qt::CTRL | Qt::Key_C));
    fixa->setCheckable(true);
    connect(fixa, &QAction::toggled, this, [this](bool marcado) { contingencia_->alternarContingenciaFixa(marcado); });
    acao(QStringLiteral("Desconto Unitário"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] { descontoUnitario(); });
    // Ctrl+E has a window key but no menu entry.
    atalho(QStringLiteral("Enviar NFC-e Pendentes"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] { contingencia_->enviarPendentes(); });
    acao(QStringLiteral("Mesas/Comandas"), {});
    acao(QStringLiteral("Fechamento"), QKeySequence(Qt::CTRL | Qt::Key_F));
    acao(QStringLiteral("Caixa Indisponível"), QKeySequence(Qt::CTRL | Qt::Key_I));
    naoDisponivel(QStringLiteral("Cupons Travados"), QKeySequence(Qt::CTRL | Qt::Key_M));
    naoDisponivel(QStringLiteral("Cupons"), QKeySequence(Qt::CTRL | Qt::Key_N));
    acao(QStringLiteral("Trocar Operador"), QKeySequence(Qt::CTRL | Qt::Key_O));
    acao(QStringLiteral("Sangria"), QKeySequence(Qt::CTRL | Qt::Key_R));
    acao(QStringLiteral("Ordem de Serviço"), QKeySequence(Qt::CTRL | Qt::Key_S));
    acao(QStringLiteral("Suprimento"), {});
    naoDisponivel(QStringLiteral("Vendas pendentes de envio"), QKeySequence(Qt::CTRL | Qt::Key_V));
    naoDisponivel(QStringLiteral("Comprovantes PIX e TEF"), QKeySequence(Qt::CTRL | Qt::Key_X));
    naoDisponivel(QStringLiteral("Gerar Arquivo para NFG"), QKeySequence(Qt::CTRL | Qt::Key_F1));
    acao(QStringLiteral("NFC-e: Gerenciamento"), QKeySequence(Qt::CTRL | Qt::Key_F2));
    acao(QStringLiteral("Fabricação"), QKeySequence(Qt::CTRL | Qt::Key_F3));
    acao(QStringLiteral("Abastecimentos Pendentes"), {});
    // Starts the TEF program of the program folder; a missing program is simply not started.
    acao(QStringLiteral("Abrir TEF"), {}, [this] { payments::ProgramaTEF(sessao_->servicos().ctx.PastaSistema).iniciar(); });
    acao(QStringLiteral("Assinar Arquivo"), {});
    naoDisponivel(QStringLiteral("Vídeos"), {});
}

void TFrmVenda::Imprime_display(const QString& texto, const QColor& cor, int icone)
{
    // The session's display keeps the message and passes it back through aoMudar to
    // mostrarMensagem.
    sessao_->display().Imprime_display(texto, cor, icone);
}

void TFrmVenda::Imprime_display_anterior()
{
    sessao_->display().Imprime_display_anterior();
}

int TFrmVenda::iconeVisivel() const
{
    // Returns the 1-based number of the first visible icon, the same numbering mostrarMensagem
    // receives, or 0 when none is shown.
    for (int i = 0; i < 11; ++i)
        if (!icones_[std::size_t(i)]->isHidden())
            return i + 1;
    return 0;
}

void TFrmVenda::mostrarMensagem(const Mensagem& m)
{
    // An icone outside 1 to 11, such as 0, hides every icon.
    for (int i = 0; i < 11; ++i)
        icones_[std::size_t(i)]->setVisible(i + 1 == m.icone);
    // Brief messages are painted before the event loop runs again: lay the line out now.
    if (QLayout* l = lb_produto_->parentWidget()->layout())
        l->activate();
    // Long messages shrink until they fit the line.
    QFont fonte(QStringLiteral("DejaVu Sans"));
    fonte.setBold(true);
    // The font starts at 28 pt and drops one point at a time. Example: a text about 900 px wide at
    // 28 pt ends near 21 pt, where it fits 678 px. If it still does not fit at 1 pt, 28 pt is
    // restored and the text is shown at that size.
    int tamanho = 28;
    fonte.setPointSize(tamanho);
    while (tamanho > 1 && QFontMetrics(fonte).horizontalAdvance(m.texto) > LarguraMensagem)
        fonte.setPointSize(--tamanho);
    if (QFontMetrics(fonte).horizontalAdvance(m.texto) > LarguraMensagem)
        fonte.setPointSize(28);
    lb_produto_->setFont(fonte);
    // Yellow and white need a dark line to be read; the other colours sit on white.
    const bool claro = m.cor == Cor::Amarelo || m.cor == Cor::Branco;
    // The colour goes in as QColor::name, a #rrggbb string; the background is dark only for the
    // light colours.
    lb_produto_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; padding: 2px 8px; border-radius: 4px; }")
                                   .arg(m.cor.name(), claro ? QStringLiteral("#37474F") : QStringLiteral("transparent")));
    lb_produto_->setText(m.texto);
    // Painted now, not when the event loop next runs: the caller may be about to block (a
    // transmission to the tax authority) and a stale message would stay up for the whole wait.
    if (QWidget* linha = lb_produto_->parentWidget(); linha->isVisible())
        linha->repaint();
}

void TFrmVenda::ligarEmissor(fiscal::nfce::EmissorNFCe& emissor)
{
    // The emitter's three colours map to display colour and icon: red to error, yellow to warning,
    // blue to information.
    emissor.mensagem = [this](const QString& texto, fiscal::nfce::CorMensagem cor) {
        switch (cor) {
        case fiscal::nfce::CorMensagem::Vermelho: Imprime_display(texto, Cor::Vermelho, IconeErro); break;
        case fiscal::nfce::CorMensagem::Amarelo: Imprime_display(texto, Cor::Amarelo, IconeAviso); break;
        case fiscal::nfce::CorMensagem::Azul: Imprime_display(texto, Cor::Azul, IconeInformacao); break;
        }
    };
}

void TFrmVenda::mostrarBalanca(bool ativa)
{
    lb_balanca_->setText(ativa ? QStringLiteral("Balança: Ativa") : QStringLiteral("Balança: Inativa"));
}

void TFrmVenda::mostrarValidadeCertificado(const QString& texto)
{
    // Empty text hides the certificate label, so nothing is shown when there is nothing to warn
    // about.
    lb_certificado_->setText(texto);
    lb_certificado_->setVisible(!texto.isEmpty());
}

void TFrmVenda::listarImpressoras(const QStringList& impressoras, const QString& configurada)
{
    // Refilling the emptied combo makes the first printer current; the configured one replaces it
    // only on an exact text match.
    cb_impressora_->clear();
    cb_impressora_->addItems(impressoras);
    if (const int i = cb_impressora_->findText(configurada); i >= 0)
        cb_impressora_->setCurrentIndex(i);
}

void TFrmVenda::mostrarOperador()
{
    const data::Contexto& ctx = sessao_->servicos().ctx;
    // The label reads as "Operador: <code> - <name>".
    lb_operador_->setText(QStringLiteral("Operador: ") + QString::number(ctx.OperadorCodigo) + QStringLiteral(" - ")
                          + ctx.OperadorNome);
}

void TFrmVenda::atualizarTopo()
{
    // The header block is hidden whenever the session has no header lines.
    grid_topo_->setText(htmlTopo(sessao_->grid_topo()));
    grid_topo_->setVisible(!sessao_->grid_topo().isEmpty());
}

void TFrmVenda::atualizarTotais()
{
    lb_itens_->setText(sessao_->textoItens());
    lb_total_->setText(sessao_->textoTotal());
    // Each maximum equals the size in that label's style sheet, so a short figure goes back to
    // full size.
    caberNaLargura(lb_itens_, 30);
    caberNaLargura(lb_total_, 40);
    atualizarTopo();
}

void TFrmVenda::caberNaLargura(QLabel* rotulo, int pixelsMaximo)
{
    // The whole window layout is activated first so that contentsRect gives the label's current
    // width before measuring.
    if (QLayout* l = layout())
        l->activate();
    rotulo->ensurePolished();
    const int largura = rotulo->contentsRect().width();
    QFont fonte = rotulo->font();
    int pixels = pixelsMaximo;
    fonte.setPixelSize(pixels);
    // The size shrinks by 1 px until the text fits, but not below 8 px. A width of 0 (not laid out
    // yet) keeps the maximum. Example: text 320 px wide at 40 px in a 250 px label ends at about
    // 31 px.
    while (largura > 0 && pixels > 8 && QFontMetrics(fonte).horizontalAdvance(rotulo->text()) > largura)
        fonte.setPixelSize(--pixels);
    // The style sheet fixes the size it was built with; the fitted size must win over it.
    rotulo->setStyleSheet(rotulo->styleSheet().replace(QRegularExpression(QStringLiteral("font-size: *\\d+px")),
                                                       QStringLiteral("font-size: %1px").arg(pixels)));
}

void TFrmVenda::Limpa_controles()
{
    // The session is reset first, so atualizarTotais reads an empty sale.
    sessao_->Limpa_controles();
    ed_produto_->clear();
    ed_qtde_->clear();
    ed_unitario_->clear();
    ed_total_item_->clear();
    atualizarTotais();
    // Replaces the item count atualizarTotais just wrote with "0".
    lb_itens_->setText(QStringLiteral("0"));
    ed_produto_->setFocus();
}

void TFrmVenda::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Setup runs only on the first show; later shows, such as restoring after F12 minimises, only
    // repaint.
    if (mostrado_)
        return;
    mostrado_ = true;
    lb_carga_->setText(QStringLiteral("Carga: ") + sessao_->textoCarga());
    // Each start of the screen clears the pre-sale and service-order flags.
    sessao_->estado().VendaPreVenda = sessao_->estado().VendaOrdemServico = false;
    // When the cash-register check fails, a queued call sets saidaConfirmada_ and finishes the
    // dialog as Rejected once the show has completed; logo and recovery are skipped.
    if (sessao_->ganchos().verificarCaixa && !sessao_->ganchos().verificarCaixa()) {
        QTimer::singleShot(0, this, [this] {
            saidaConfirmada_ = true;
            done(QDialog::Rejected);
        });
        return;
    }
    carregarLogo();
    // Recovery runs once the screen is on display, so the operator sees the rebuilt coupon.
    QTimer::singleShot(0, this, [this] {
        sessao_->recuperarCupomAberto();
        atualizarTotais();
        ed_produto_->setFocus();
    });
}

bool TFrmVenda::sair()
{
    // Asks once, then sets saidaConfirmada_ so closeEvent does not ask again. If the close is
    // refused, for example because podeFechar says the sale is still open, the flag is cleared so
    // a later close asks again. Returns whether the window closed.
    if (!sessao_->servicos().prompts.question(QStringLiteral("Confirma o encerramento do sistema?"),
                                             QStringLiteral("Aviso"), PromptIcon::Warning))
        return false;
    saidaConfirmada_ = true;
    const bool fechou = close();
    if (!fechou)
        saidaConfirmada_ = false;
    return fechou;
}

void TFrmVenda::closeEvent(QCloseEvent* evento)
{
    // The question is skipped only after sair or showEvent confirmed. Past this point the flag is
    // cleared, so each close attempt stands on its own.
    if (!saidaConfirmada_
        && !sessao_->servicos().prompts.question(QStringLiteral("Confirma o encerramento do sistema?"),
                                                QStringLiteral("Aviso"), PromptIcon::Warning)) {
        evento->ignore();
        return;
    }
    saidaConfirmada_ = false;
    // The session can veto closing; the window stays and focus returns to the code field.
    if (!sessao_->podeFechar()) {
        ed_produto_->setFocus();
        evento->ignore();
        return;
    }
    // The load timer stops only once closing is certain, and any reminder about NFC-e still
    // pending is shown before the window goes.
    timer_carga_.stop();
    if (const QString lembrete = contingencia_->lembretePendentes(); !lembrete.isEmpty())
        sessao_->servicos().prompts.message(lembrete, QStringLiteral("NFC-e pendentes de envio"), PromptIcon::Warning);
    evento->accept();
    QDialog::closeEvent(evento);
}

// reject completes only when exit was already confirmed or close() succeeded; close() runs
// closeEvent, which asks and checks podeFechar.
void TFrmVenda::reject()
{
    // Esc is "Retornar"; every other way of leaving goes through the close question.
    if (saidaConfirmada_ || close())
        QDialog::reject();
}

void TFrmVenda::retornar()
{
    // Item values stay in the editors; only the discount panel closes and the editors are locked
    // again.
    pn_desconto_->hide();
    for (QLineEdit* e : {ed_qtde_, ed_unitario_, ed_total_item_})
        e->setReadOnly(true);
    ed_produto_->setFocus();
}

bool TFrmVenda::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(objeto)) {
        // A line edit claims Ctrl+A, Ctrl+D, Ctrl+E and the Delete key for its own editing; the
        // screen's keys come first, so that they work from any field.
        auto* tecla = static_cast<QKeyEvent*>(evento);
        // Example: with the unit price empty or zero, Delete in any line edit is left to the edit.
        // With a price of 12,500, Delete is claimed for the percentage discount, except inside the
        // two discount fields.
        const QKeySequence sequencia(tecla->keyCombination());
        // Delete opens the percentage discount only over a unit price; elsewhere it edits text.
        if (tecla->key() == Qt::Key_Delete && tecla->modifiers() == Qt::NoModifier
            && (objeto == ed_desc_percentual_ || objeto == ed_desc_valor_
                || lerEditor(ed_unitario_).value_or(Decimal()).isZero()))
            return QDialog::eventFilter(objeto, evento);
        // When an enabled window action has the same key sequence, ignoring the override tells the
        // line edit not to keep the key, so the shortcut fires; disabled actions leave the key to
        // the edit.
        for (QAction* a : actions())
            if (a->isEnabled() && a->shortcut() == sequencia) {
                evento->ignore();
                return true;
            }
        return QDialog::eventFilter(objeto, evento);
    }
    // From here on only key presses are handled; other events get the default handling.
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    auto* tecla = static_cast<QKeyEvent*>(evento);
    const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
    // In the code field, Enter runs product entry. Ctrl and Alt combinations and non-printing keys
    // such as Backspace or the arrows pass through untouched.
    if (objeto == ed_produto_) {
        if (enter) {
            produtoEnter();
            return true;
        }
        const QString texto = tecla->text();
        if (tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            return false;
        // Example: "2*7891000" and "0,5" can be typed; "+" or "." is swallowed. The apostrophe is
        // swallowed too, but arms the price swap.
        if (texto.size() == 1 && texto.at(0).isPrint()) {
            const QChar c = texto.at(0);
            const bool aceito = c.isLetterOrNumber() || QStringLiteral("*%,-/ ").contains(c);
            if (!aceito) {
                if (c == QLatin1Char('\''))
                    trocarPrecoUnitario();   // the same key on Brazilian keyboards
                return true;
            }
        }
        return false;
    }
    if (objeto == ed_qtde_ || objeto == ed_unitario_ || objeto == ed_total_item_) {
        if (enter) {
            editorEnter(static_cast<QLineEdit*>(objeto));
            return true;
        }
        // A digit typed into an unlocked unit price is swallowed when recusarDigitoUnitario
        // refuses it.
        if (objeto == ed_unitario_ && !ed_unitario_->isReadOnly() && tecla->text().size() == 1
            && tecla->text().at(0).isDigit() && entrada_->recusarDigitoUnitario())
            return true;
        return false;
    }
    if (objeto == ed_desc_percentual_ || objeto == ed_desc_valor_) {
        // Without a readable unit price the discount fields get their keys normally.
        const std::optional<Decimal> preco = lerEditor(ed_unitario_);
        if (!preco)
            return false;
        if (enter && objeto == ed_desc_percentual_) {
            // Enter in the percentage computes the R$ amount from it and the unit price, then
            // moves to the amount field for review.
            const Decimal valor = valorDoPercentual(lerEditor(ed_desc_percentual_).value_or(Decimal()), *preco);
            ed_desc_valor_->setText(formatoValor(valor));
            ed_desc_valor_->setFocus();
            return true;
        }
        if (enter && objeto == ed_desc_valor_) {
            const Decimal valor = lerEditor(ed_desc_valor_).value_or(Decimal());
            // Example: price 10 and amount 1.5 give a unit price of 8.5 with three decimals, and
            // the percentage field is recomputed from the amount. The panel closes and the unit
            // price takes focus, so Enter continues the item.
            ed_desc_percentual_->setText(formatoValor(percentualDoValor(valor, *preco)));
            ed_unitario_->setText(fiscal::formatarValor(*preco - valor, 3));
            pn_desconto_->hide();
            ed_unitario_->setFocus();
            return true;
        }
        if (tecla->key() == Qt::Key_Escape) {
            pn_desconto_->hide();
            ed_produto_->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

void TFrmVenda::produtoEnter()
{
    const QString texto = ed_produto_->text();
    const EntradaProduto::Resultado r = entrada_->produtoEnter(texto);
    // The "*" marker follows whether a price swap is still armed after each code.
    lb_troca_->setVisible(entrada_->trocaPrecoArmada());
    atualizarTotais();
    switch (r) {
    case EntradaProduto::Resultado::Ignorado:
        return;
    case EntradaProduto::Resultado::Vazio:
        ed_produto_->setFocus();
        return;
    case EntradaProduto::Resultado::Recusado:
        ed_produto_->setFocus();
        ed_produto_->selectAll();
        return;
    // The item went straight into the coupon: its values stay on show and the field is cleared for
    // the next code.
    case EntradaProduto::Resultado::Registrado:
        aplicarEditores();
        ed_produto_->clear();
        ed_produto_->setFocus();
        return;
    case EntradaProduto::Resultado::Editando:
        break;
    }
    // Editing: the item's values are loaded and each editor is unlocked per EditoresItem. The
    // allowed-variation text shows when there are limits, and the editor entrada chose takes focus
    // with its text selected, so typing replaces it.
    aplicarEditores();
    const EditoresItem& e = entrada_->editores();
    ed_qtde_->setReadOnly(!e.quantidadeEditavel);
    ed_unitario_->setReadOnly(!e.unitarioEditavel);
    ed_total_item_->setReadOnly(!e.totalEditavel);
    if (entrada_->limites()) {
        lb_variacao_->setText(entrada_->limites()->texto);
        lb_variacao_->show();
    }
    QLineEdit* foco = e.foco == FocoEntrada::Quantidade ? ed_qtde_
        : e.foco == FocoEntrada::Unitario               ? ed_unitario_
                                                        : ed_total_item_;
    foco->setFocus();
    foco->selectAll();
}

void TFrmVenda::aplicarEditores()
{
    const EditoresItem& e = entrada_->editores();
    // Quantity uses formatoQuantidade, the unit price three decimals and the total formatoValor.
    ed_qtde_->setText(formatoQuantidade(e.quantidade));
    ed_unitario_->setText(fiscal::formatarValor(e.unitario, 3));
    ed_total_item_->setText(formatoValor(e.total));
}

std::optional<Decimal> TFrmVenda::lerEditor(QLineEdit* editor) const
{
    // Example: "R$ 12,50" becomes "12,50" and is read with up to three decimals; callers that need
    // a number use value_or(Decimal()).
    QString texto = editor->text();
    texto.remove(QStringLiteral("R$")).remove(QLatin1Char(' '));
    return lerValorDigitado(texto, 3);
}

void TFrmVenda::sairDoEditor()
{
    // entrada works out the unit price and total from the quantity and unit price now shown, and
    // the two editors are rewritten with its results.
    const SaidaEditor s = entrada_->sairEditor(lerEditor(ed_qtde_).value_or(Decimal()),
                                              lerEditor(ed_unitario_).value_or(Decimal()));
    ed_unitario_->setText(fiscal::formatarValor(s.unitario, 3));
    ed_total_item_->setText(formatoValor(s.total));
    // The choice is offered only when entrada asks for it. "Valor Fixo" is preselected when
    // VALOR_UNITARIO is 1, otherwise "Desconto/Acrésc".
    if (s.mostrarEscolha)
        cb_unitario_alterado_->setCurrentIndex(sessao_->servicos().ctx.ConfigPDV.VALOR_UNITARIO == 1 ? 1 : 0);
    lb_unitario_alterado_->setVisible(s.mostrarEscolha);
    cb_unitario_alterado_->setVisible(s.mostrarEscolha);
}

void TFrmVenda::editorEnter(QLineEdit* editor)
{
    const data::TConfigPDV& cfg = sessao_->servicos().ctx.ConfigPDV;
    const EditoresItem& e = entrada_->editores();
    // Enter moves quantity, then unit price (when entrada allows changing it and it is editable),
    // then total (with ALTERAR_TOTAL and an editable total), and confirms at the first step that
    // is not offered.
    if (editor == ed_qtde_) {
        sairDoEditor();
        if (entrada_->alterarUnitario() && e.unitarioEditavel) {
            ed_unitario_->setFocus();
            ed_unitario_->selectAll();
        } else if (cfg.ALTERAR_TOTAL && e.totalEditavel) {
            ed_total_item_->setFocus();
            ed_total_item_->selectAll();
        } else {
            confirmarItem();
        }
    } else if (editor == ed_unitario_) {
        sairDoEditor();
        if (cfg.ALTERAR_TOTAL && e.totalEditavel) {
            ed_total_item_->setFocus();
            ed_total_item_->selectAll();
        } else {
            confirmarItem();
        }
    } else {
        confirmarItem();
    }
}

void TFrmVenda::confirmarItem()
{
    // The combo index becomes EscolhaUnitario: 0 for "Desconto/Acrésc", 1 for "Valor Fixo".
    const bool ok = entrada_->confirmar(lerEditor(ed_qtde_).value_or(Decimal()), lerEditor(ed_unitario_).value_or(Decimal()),
                                        lerEditor(ed_total_item_).value_or(Decimal()),
                                        EscolhaUnitario(cb_unitario_alterado_->currentIndex()));
    // A refused item with the coupon open and no typed code only returns focus to the code field,
    // leaving the editors as they are.
    if (!ok && sessao_->estado().CupomAberto && entrada_->item().codigoDigitado.isEmpty()) {
        ed_produto_->setFocus();
        return;
    }
    // Any other outcome resets the entry: editors reloaded from entrada and locked, variation and
    // choice hidden, field cleared, totals redrawn.
    aplicarEditores();
    lb_variacao_->hide();
    lb_unitario_alterado_->hide();
    cb_unitario_alterado_->hide();
    for (QLineEdit* ed : {ed_qtde_, ed_unitario_, ed_total_item_})
        ed->setReadOnly(true);
    ed_produto_->clear();
    atualizarTotais();
    ed_produto_->setFocus();
}

void TFrmVenda::trocarPrecoUnitario()
{
    // The marker shows only when entrada accepted arming the swap.
    if (entrada_->armarTrocaPreco())
        lb_troca_->show();
}

void TFrmVenda::descontoPercentual()
{
    const std::optional<Decimal> preco = lerEditor(ed_unitario_);
    // An unreadable or zero unit price leaves nothing to discount, so the panel stays closed.
    if (!preco || preco->isZero())
        return;
    lb_desc_preco_->setText(QStringLiteral("Preço: R$ ") + fiscal::formatarValor(*preco, 3));
    ed_desc_percentual_->clear();
    ed_desc_valor_->clear();
    pn_desconto_->show();
    ed_desc_percentual_->setFocus();
}

void TFrmVenda::descontoUnitario()
{
    const std::optional<Decimal> unitario = lerEditor(ed_unitario_);
    if (!unitario || !entrada_->podeDescontoUnitario(*unitario))
        return;
    // The percentage applies to unitarioPadrao, not to the edited unit price. Example: 20,00 with
    // "10" gives 18,00; aplicarDescontoUnitario receives base, percentage and result and returns
    // the value shown.
    const Decimal preco = entrada_->item().unitarioPadrao;
    const auto percentual = sessao_->servicos().prompts.input(
        QStringLiteral("Desconto Item"),
        QStringLiteral("Preço: R$ ") + formatoValor(preco) + QStringLiteral("\rDesconto em %:"));
    // A cancelled input leaves the unit price untouched.
    if (!percentual)
        return;
    // Unparsable text counts as 0, so the new price equals the base price.
    const Decimal p = Decimal::parse(*percentual).value_or(Decimal());
    const Decimal novo = preco - p / Decimal::fromInt(100) * preco;
    ed_unitario_->setText(fiscal::formatarValor(entrada_->aplicarDescontoUnitario(preco, p, novo), 3));
    ed_unitario_->setFocus();
}

void TFrmVenda::acionarBalanca()
{
    // The scale needs both a configured model and a hook; otherwise the operator gets an error
    // message.
    if (sessao_->servicos().BalancaModelo == 0 || !sessao_->ganchos().acionarBalanca) {
        sessao_->servicos().prompts.message(QStringLiteral("Nenhuma balança configurada no PDV!"),
                                            QStringLiteral("Atenção!"), PromptIcon::Error);
        return;
    }
    sessao_->ganchos().acionarBalanca();
}

void TFrmVenda::timerCarga()
{
    // The main window decides whether the server connection needs it (dropped since the start).
    if (sessao_->ganchos().reconectarServidor)
        sessao_->ganchos().reconectarServidor();
    // Refreshed after each reconnection attempt.
    lb_carga_->setText(QStringLiteral("Carga: ") + sessao_->textoCarga());
}

void TFrmVenda::carregarLogo()
{
    // The logo path comes from the LOGO/Logo entry of cfg/s7.ini under the system folder. An empty
    // entry or an image that fails to load shows the text "PDV" instead.
    const IniFile ini(QDir(sessao_->servicos().ctx.PastaSistema).filePath(QStringLiteral("cfg/s7.ini")));
    const QString arquivo = ini.readString(QStringLiteral("LOGO"), QStringLiteral("Logo"));
    QPixmap imagem;
    if (!arquivo.isEmpty() && imagem.load(arquivo)) {
        // The image is scaled to the label's 180×56 with its aspect ratio kept.
        lb_logo_->setPixmap(imagem.scaled(lb_logo_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        lb_logo_->setText(QStringLiteral("PDV"));
    }
}

void TFrmVenda::selecionarLogo()
{
    const QString arquivo = QFileDialog::getOpenFileName(this, QStringLiteral("Seleciona Imagem..."), {},
                                                         QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp)"));
    if (arquivo.isEmpty())
        return;
    const QString pasta = QDir(sessao_->servicos().ctx.PastaSistema).filePath(QStringLiteral("cfg"));
    // The cfg folder is created so the first choice can be saved.
    QDir().mkpath(pasta);
    IniFile ini(QDir(pasta).filePath(QStringLiteral("s7.ini")));
    ini.writeString(QStringLiteral("LOGO"), QStringLiteral("Logo"), arquivo);
    // A failed save shows the error and keeps the current logo.
    if (QString erro; !ini.save(&erro)) {
        sessao_->servicos().prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    // Reloading through carregarLogo shows the image exactly as it will appear at the next start.
    carregarLogo();
}

} // namespace valdoria::counter
