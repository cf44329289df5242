/*
 * Dialogs for stored coupons. TfrmCupons lists either one day's coupons or the coupons the back
 * office could not take, both through ListaCupons, and can view, cancel or open a coupon on the
 * SEFAZ site. TfrmCupomVisualizacao shows the text lines of a VisualizacaoCupom and reprints them.
 * TfrmVendasPendentes lists today's sales without a fiscal document and issues them through
 * EnvioPendentes. TfrmNFG passes a date range and a folder to an injected generator. In both list
 * dialogs the vector cupons_ and the grid rows are rebuilt together in carregar, so grid row l is
 * always cupons_[l], and each action reloads after it changes the data.
 */
#include "fiscal/cupons/telas.h"

#include "data/consulta.h"
#include "data/database.h"
#include "fiscal/nfce/urls.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace valdoria::fiscal::cupons {

namespace {

// Frameless only in full-screen mode; the size is 1024x600 either way.
void posicionar(QDialog& d, bool telaCheia)
{
    if (telaCheia)
        d.setWindowFlag(Qt::FramelessWindowHint);
    d.resize(1024, 600);
}

// Cells are never editable; direita right-aligns them, which is used for money columns.
QTableWidgetItem* celula(const QString& t, bool direita = false)
{
    auto* i = new QTableWidgetItem(t);
    i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    if (direita)
        i->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return i;
}

// One whole row selectable at a time, no editing, no row numbers; it starts with zero rows and
// carregar fills it.
QTableWidget* novaGrade(const QStringList& colunas, QWidget* pai)
{
    auto* g = new QTableWidget(0, int(colunas.size()), pai);
    g->setHorizontalHeaderLabels(colunas);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// The button never takes focus, so clicking it leaves focus where it was. Because pai is the
// connection context, the slot is dropped when pai is destroyed.
QPushButton* botao(const QString& texto, QWidget* pai, QLayout* l, std::function<void()> fazer)
{
    auto* b = new QPushButton(texto, pai);
    b->setFocusPolicy(Qt::NoFocus);
    QObject::connect(b, &QPushButton::clicked, pai, std::move(fazer));
    l->addWidget(b);
    return b;
}

// The calling thread is blocked for ms after a single pass over pending events; events that arrive
// during the sleep wait until later.
void pausa(int ms)
{
    // The operator sees each step; nothing typed meanwhile is taken.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

// Only the NFCE row issued with forma_emissao 'N' counts. A failed query or no such row gives an
// empty QUrl, which abrirSefaz reports as a coupon without NFC-e.
QUrl urlSefazDoCupom(data::Database& local, const QString& codigoCupom, const QString& uf, nfce::Ambiente ambiente)
{
    QSqlQuery q(local.handle());
    if (!data::executar(q, QStringLiteral("select CHAVE from NFCE where\ncodigo_cupom = ? and\nforma_emissao = 'N'"), {codigoCupom})
        || !q.next())
        return {};
    const QString chave = q.value(0).toString().trimmed();
    // If urlConsultaChave has no address for this uf and ambiente, a fixed address is used
    // instead.
    QString base = nfce::urlConsultaChave(uf, ambiente);
    if (base.isEmpty())
        base = QStringLiteral("https://www.sefaz.rs.gov.br/NFCE/NFCE-COM.aspx");
    QUrl url(base);
    // An existing query string is kept and the key is appended after it: a base query "a=1"
    // becomes "a=1&chNFe=" followed by the key.
    QString consulta = url.query();
    if (!consulta.isEmpty())
        consulta += QLatin1Char('&');
    url.setQuery(consulta + QStringLiteral("chNFe=") + chave);
    return url;
}

// ---------------------------------------------------------------- Cupons Fiscais / Travados

TfrmCupons::TfrmCupons(ServicosCupons s, ModoLista modo, const QDate& dia, QWidget* parent)
    : QDialog(parent), s_(std::move(s)), modo_(modo)
{
    // cancelar calls these three callbacks unconditionally; the other optional services are tested
    // before each use.
    Q_ASSERT(s_.cancelarDocumentoFiscal && s_.autorizarCancelamento && s_.cupomAberto);
    setWindowTitle(modo == ModoLista::Fiscais ? QStringLiteral("Cupons Fiscais") : QStringLiteral("Cupons Travados"));
    posicionar(*this, s_.telaCheia);
    auto* raiz = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    // The date editor exists only in this mode, and carregar reads it only in this mode.
    if (modo == ModoLista::Fiscais) {
        topo->addWidget(new QLabel(QStringLiteral("ECF:"), this));
        auto* ecf = new QLineEdit(s_.documentoEcf, this);
        ecf->setReadOnly(true);
        ecf->setFocusPolicy(Qt::NoFocus);
        topo->addWidget(ecf);
        topo->addWidget(new QLabel(QStringLiteral("Data:"), this));
        ed_data_ = new QDateEdit(dia, this);
        ed_data_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        ed_data_->setCalendarPopup(true);
        // Every date change reloads the list at once.
        connect(ed_data_, &QDateEdit::dateChanged, this, [this] { carregar(); });
        topo->addWidget(ed_data_);
    } else {
        auto* texto = new QLabel(QStringLiteral("Estes cupons não puderam ser sincronizados com o retaguarda e não aparecem "
                                                "lá. Entre em contato com o suporte ou cancele o cupom e faça a venda "
                                                "novamente."),
                                 this);
        texto->setWordWrap(true);
        topo->addWidget(texto);
    }
    raiz->addLayout(topo);
    // selecionado tests the item in column 0, so that column must always be filled.
    grid_ = novaGrade({QStringLiteral("Número"), QStringLiteral("Hora"), QStringLiteral("Consumidor"), QStringLiteral("Valor-R$"),
                       QStringLiteral("Código"), QStringLiteral("Cancelado"), QStringLiteral("NFC-e/SAT"),
                       QStringLiteral("Núm Fiscal")},
                      this);
    raiz->addWidget(grid_);
    auto* botoes = new QHBoxLayout;
    if (modo == ModoLista::Fiscais) {
        botao(QStringLiteral("F2 &Visualizar"), this, botoes, [this] { visualizar(); });
        botao(QStringLiteral("F4 &Cancelar"), this, botoes, [this] { cancelar(); });
        botao(QStringLiteral("F5 &Abrir no site da SEFAZ"), this, botoes, [this] { abrirSefaz(); });
    } else {
        botao(QStringLiteral("F4 &Cancelar cupom"), this, botoes, [this] { cancelar(); });
    }
    botao(QStringLiteral("&Fechar"), this, botoes, [this] { reject(); });
    raiz->addLayout(botoes);
    carregar();
}

// On a query error the operator is told and the list becomes empty. The grid is then rebuilt from
// scratch, so row indices keep matching cupons_.
void TfrmCupons::carregar()
{
    ListaCupons lista(s_.local);
    auto r = modo_ == ModoLista::Fiscais ? lista.doDia(ed_data_->date(), s_.documentoEcf) : lista.travados();
    if (!r) {
        s_.prompts.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
        cupons_.clear();
    } else {
        cupons_ = std::move(*r);
    }
    grid_->setRowCount(0);
    for (const CupomListado& c : cupons_) {
        const int l = grid_->rowCount();
        grid_->insertRow(l);
        grid_->setItem(l, 0, celula(c.numero));
        grid_->setItem(l, 1, celula(c.hora.toString(QStringLiteral("hh:mm:ss"))));
        grid_->setItem(l, 2, celula(c.consumidor));
        grid_->setItem(l, 3, celula(formatarValor(c.valorTotal, 2), true));
        grid_->setItem(l, 4, celula(c.codigo));
        grid_->setItem(l, 5, celula(c.cancelado ? QStringLiteral("S") : QStringLiteral("N")));
        grid_->setItem(l, 6, celula(c.ecf));
        grid_->setItem(l, 7, celula(c.numeroFiscal));
        // Cancelled coupons are drawn in red across all columns; item(l, k) is never null here
        // because every column was set just above.
        if (c.cancelado)
            for (int k = 0; k < grid_->columnCount(); ++k)
                grid_->item(l, k)->setForeground(Qt::red);
    }
    // The first row is selected so F2, F4 and F5 work without a click; an empty list leaves
    // nothing selected and selecionado returns null.
    if (!cupons_.empty())
        grid_->selectRow(0);
    grid_->setFocus();
}

// The current row can remain after its selection is cleared, so the coupon is also required to
// have its first cell selected. The pointer aims into cupons_ and is valid only until the next
// carregar.
const CupomListado* TfrmCupons::selecionado() const
{
    const int l = grid_->currentRow();
    return l >= 0 && l < int(cupons_.size()) && grid_->item(l, 0) && grid_->item(l, 0)->isSelected() ? &cupons_[std::size_t(l)]
                                                                                                     : nullptr;
}

void TfrmCupons::visualizar()
{
    const CupomListado* c = selecionado();
    if (!c) {
        s_.prompts.message(TituloSelecione, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    // The server is asked only if that callback exists, and the IBPT key is requested only when
    // the server is online; otherwise it stays empty.
    const bool online = s_.servidorOnline && s_.servidorOnline();
    FonteVisualizacao f{s_.local, s_.empresa, s_.uf, s_.ambiente, online && s_.chaveIbpt ? s_.chaveIbpt() : QString(), online};
    VisualizacaoCupom v = visualizarCupom(f, c->codigo);
    // The view still opens after an error, with whatever lines v holds.
    if (!v.erro.isEmpty()) {
        s_.prompts.message(v.erro, QStringLiteral("Erro"), PromptIcon::Error);
        s_.prompts.message(QStringLiteral("Erro ao imprimir NFC-e!\rMensagem: ") + v.erro, QStringLiteral("Erro"),
                           PromptIcon::Error);
    }
    // The list steps aside while the view is up. Hiding a dialog would end its own modal loop,
    // so it is minimised instead and brought back afterwards.
    TfrmCupomVisualizacao janela(s_, std::move(v), this);
    showMinimized();
    janela.exec();
    showNormal();
    activateWindow();
    grid_->setFocus();
}

// A null selection goes to CancelamentoCupomListado, and this method then returns without
// reloading. Otherwise the list reloads whatever the outcome. After a cancellation there is a 300
// ms pause, then caixaLivre when it is set.
void TfrmCupons::cancelar()
{
    // hoje keeps its default, the current system date.
    CancelamentoCupomListado cancelamento({s_.local, s_.prompts, s_.cancelarDocumentoFiscal, s_.autorizarCancelamento,
                                           s_.cupomAberto});
    const CupomListado* c = selecionado();
    const bool feito = cancelamento.cancelar(c);
    if (!c)
        return;
    // carregar replaces cupons_, so c must not be read after this point.
    carregar();
    if (feito) {
        pausa(300);
        if (s_.caixaLivre)
            s_.caixaLivre();
    }
}

void TfrmCupons::abrirSefaz()
{
    const CupomListado* c = selecionado();
    if (!c) {
        s_.prompts.message(TituloSelecione, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    const QUrl url = urlSefazDoCupom(s_.local, c->codigo, s_.uf, s_.ambiente);
    if (url.isEmpty()) {
        s_.prompts.message(QStringLiteral("Este cupom não tem NFC-e."), QStringLiteral("Aviso"), PromptIcon::Warning);
        return;
    }
    if (s_.abrirUrl)
        s_.abrirUrl(url);
}

// F2 and F5 do nothing in Travados mode, which has no such buttons. F4 works in both modes, and
// other keys such as Escape go to QDialog.
void TfrmCupons::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F2:
        if (modo_ == ModoLista::Fiscais)
            visualizar();
        return;
    case Qt::Key_F4:
        cancelar();
        return;
    case Qt::Key_F5:
        if (modo_ == ModoLista::Fiscais)
            abrirSefaz();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- view

TfrmCupomVisualizacao::TfrmCupomVisualizacao(ServicosCupons& s, VisualizacaoCupom v, QWidget* parent)
    : QDialog(parent), s_(s), v_(std::move(v))
{
    setWindowTitle(QStringLiteral("Cupom Fiscal - Visualização"));
    resize(420, 700);
    auto* raiz = new QVBoxLayout(this);
    linhas_ = new QListWidget(this);
    // A fixed-width font keeps the columns of the coupon text aligned.
    QFont fixa(QStringLiteral("Monospace"));
    fixa.setStyleHint(QFont::TypeWriter);
    linhas_->setFont(fixa);
    linhas_->addItems(v_.linhas);
    raiz->addWidget(linhas_);
    auto* botoes = new QHBoxLayout;
    botao(QStringLiteral("F2 &Reimprimir"), this, botoes, [this] { reimprimir(); });
    botao(QStringLiteral("&Fechar"), this, botoes, [this] { reject(); });
    raiz->addLayout(botoes);
}

void TfrmCupomVisualizacao::reimprimir()
{
    // s_ is a reference to the list dialog's services; that dialog outlives this one because it
    // calls exec() on it inside visualizar.
    reimprimirCupom(v_, s_.ecf, s_.estadoEcf, s_.impressora, s_.prompts);
}

void TfrmCupomVisualizacao::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F2) {
        reimprimir();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- pending sales

TfrmVendasPendentes::TfrmVendasPendentes(data::Database& local, Prompts& prompts, EnvioPendentes envio, QWidget* parent)
    : QDialog(parent), local_(local), prompts_(prompts), envio_(std::move(envio))
{
    setWindowTitle(QStringLiteral("Vendas pendentes de envio"));
    resize(800, 500);
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(QStringLiteral("Vendas pendentes de envio para receita. Para fazer o envio, selecionar e enviar."),
                               this));
    grid_ = novaGrade({QStringLiteral("Código"), QStringLiteral("Número"), QStringLiteral("Valor Total"), QStringLiteral("Consumidor"),
                       QStringLiteral("Data")},
                      this);
    // A double click sends the current row, the same as F2.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { enviar(); });
    raiz->addWidget(grid_);
    auto* botoes = new QHBoxLayout;
    botao(QStringLiteral("ENVIAR | F2"), this, botoes, [this] { enviar(); });
    botao(QStringLiteral("ENVIAR TODAS | F4"), this, botoes, [this] { enviarTodas(); });
    botao(QStringLiteral("&Fechar"), this, botoes, [this] { reject(); });
    raiz->addLayout(botoes);
    carregar();
}

// Only today's pending sales are listed, from the system clock, with the same day as start and
// end.
void TfrmVendasPendentes::carregar()
{
    const QDate hoje = QDate::currentDate();
    auto r = ListaCupons(local_).pendentes(hoje, hoje);
    if (!r)
        prompts_.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
    cupons_ = r ? std::move(*r) : std::vector<CupomListado>{};
    grid_->setRowCount(0);
    for (const CupomListado& c : cupons_) {
        const int l = grid_->rowCount();
        grid_->insertRow(l);
        grid_->setItem(l, 0, celula(c.codigo));
        grid_->setItem(l, 1, celula(c.numero));
        grid_->setItem(l, 2, celula(formatarValor(c.valorTotal, 2), true));
        grid_->setItem(l, 3, celula(c.consumidor));
        grid_->setItem(l, 4, celula(formatarData(c.data)));
    }
    if (!cupons_.empty())
        grid_->selectRow(0);
    grid_->setFocus();
}

void TfrmVendasPendentes::enviar()
{
    const int l = grid_->currentRow();
    // An out-of-range current row gets the same message as an empty list.
    if (cupons_.empty() || l < 0 || l >= int(cupons_.size())) {
        prompts_.message(QStringLiteral("Não existe vendas para enviar!"), QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    // EnvioPendentes reports the result itself; reloading drops a sale that now has its fiscal
    // document.
    envio_.enviar(cupons_[std::size_t(l)]);
    carregar();
}

void TfrmVendasPendentes::enviarTodas()
{
    if (cupons_.empty()) {
        prompts_.message(QStringLiteral("Não existe vendas para enviar!"), QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    // The count it returns is not used; the reload shows what is still pending.
    envio_.enviarTodas(cupons_);
    carregar();
}

void TfrmVendasPendentes::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F2) {
        enviar();
        return;
    }
    if (e->key() == Qt::Key_F4) {
        enviarTodas();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- NFG

TfrmNFG::TfrmNFG(Prompts& prompts, const QString& pastaPrograma,
                 std::function<QString(const QDate&, const QDate&, const QString&)> gerar, const QDate& hoje, QWidget* parent)
    : QDialog(parent), prompts_(prompts), gerar_(std::move(gerar))
{
    Q_ASSERT(gerar_);
    setWindowTitle(QStringLiteral("Geração de Arquivo para Nota Fiscal Gaúcha"));
    auto* raiz = new QVBoxLayout(this);
    // The default range is the whole previous month: for today 15/03, inicio is 01/02 and the end
    // is 01/02 plus 28 − 1 days, 28/02 in a non-leap year.
    const QDate inicio = QDate(hoje.year(), hoje.month(), 1).addMonths(-1);
    auto* datas = new QHBoxLayout;
    datas->addWidget(new QLabel(QStringLiteral("Data Inicial:"), this));
    ed_inicio_ = new QDateEdit(inicio, this);
    ed_inicio_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    datas->addWidget(ed_inicio_);
    datas->addWidget(new QLabel(QStringLiteral("Data Final:"), this));
    ed_fim_ = new QDateEdit(inicio.addDays(inicio.daysInMonth() - 1), this);
    ed_fim_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    datas->addWidget(ed_fim_);
    raiz->addLayout(datas);
    raiz->addWidget(new QLabel(QStringLiteral("Pasta:"), this));
    // The default output folder is TXT inside the program folder.
    ed_pasta_ = new QLineEdit(QDir(pastaPrograma).filePath(QStringLiteral("TXT")), this);
    raiz->addWidget(ed_pasta_);
    lb_status_ = new QLabel(this);
    raiz->addWidget(lb_status_);
    auto* botoes = new QHBoxLayout;
    botao(QStringLiteral("&Gerar"), this, botoes, [this] { Gerar(); });
    botao(QStringLiteral("&Fechar"), this, botoes, [this] { reject(); });
    raiz->addLayout(botoes);
}

// The status text is painted, without taking user input, before the blocking generator call. The
// generator returns either a file path or text starting with "ERRO".
void TfrmNFG::Gerar()
{
    lb_status_->setText(QStringLiteral("Aguarde! Gerando arquivos para Nota Fiscal Gaúcha..."));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QString arquivo = gerar_(ed_inicio_->date(), ed_fim_->date(), ed_pasta_->text());
    lb_status_->clear();
    if (arquivo.startsWith(QLatin1String("ERRO"))) {
        prompts_.message(QStringLiteral("Erro ao gerar arquivo da NFG!\rMensagem: ") + arquivo, QStringLiteral("Erro"),
                         PromptIcon::Error);
        return;
    }
    // Success requires the returned file to exist; the dialog then closes as accepted. Any other
    // result, including an empty one, is shown as not found.
    if (!arquivo.isEmpty() && QFileInfo::exists(arquivo)) {
        prompts_.message(QStringLiteral("Arquivos para Nota Fiscal Gaúcha criados com sucesso!"), QStringLiteral("Informação"),
                         PromptIcon::Information);
        accept();
        return;
    }
    prompts_.message(QStringLiteral("Arquivo não encontrado!\r") + arquivo, QStringLiteral("Erro"), PromptIcon::Error);
}

} // namespace valdoria::fiscal::cupons
