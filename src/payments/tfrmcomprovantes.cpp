/*
 * Runs the dialog that lists a period's PIX or card payments, prints their receipts, reverses
 * approved TEF charges and deletes POS charges still waiting. The filter widgets feed filtro().
 * buscar() turns that filter into a TabelaComprovantes, taken from ConsultaComprovantes or, for
 * pending card charges, from CobrancasPOS, and keeps it in tabela_ beside the grid it fills. Every
 * action reads the selected row back through linhaAtual(), which relies on the grid rows staying
 * in the order of tabela_. A reversal is handed to EstornosTEF and then polled by tmEstorno_ every
 * 750 ms until verificarEstorno sees a final answer, which prints the receipts and reloads the
 * list.
 */
#include "payments/tfrmcomprovantes.h"

#include "data/database.h"
#include "platform/prompts.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace valdoria::payments {

namespace {

const QString Atencao = QStringLiteral("Atenção");

// Puts a caption and its editor in one widget, so ajustarVisibilidade can hide or show the pair
// together; the editor takes the spare width.
QWidget* campo(const QString& rotulo, QWidget* editor, QWidget* pai)
{
    auto* w = new QWidget(pai);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(rotulo, w));
    h->addWidget(editor, 1);
    return w;
}

// One row read by its key, column names in upper case.
QVariantMap lerLinha(data::Database& db, const QString& sql, int id)
{
    QVariantMap m;
    // Only the first row is read. A failed query or a missing key leaves the map empty, and the
    // caller passes it on as it is.
    QSqlQuery q(db.handle());
    q.prepare(sql);
    q.addBindValue(id);
    if (q.exec() && q.next()) {
        const QSqlRecord r = q.record();
        // Keys are upper-cased, so callers can look up COMPROVANTE_ESTAB whatever case the driver
        // reports for comprovante_estab.
        for (int i = 0; i < r.count(); ++i)
            m.insert(r.fieldName(i).toUpper(), q.value(i));
    }
    return m;
}

} // namespace

// s_ is declared before estornos_, so the moved services are already in place when estornos_ is
// built from s_.local and s_.agora; keep that member order.
TfrmComprovanteTransacoes::TfrmComprovanteTransacoes(ServicosComprovantes servicos, QWidget* parent)
    : QDialog(parent), s_(std::move(servicos)), estornos_(s_.local, ProgramaTEF(s_.pastaPrograma), s_.agora)
{
    setObjectName(QStringLiteral("TfrmComprovanteTransacoes"));
    setWindowTitle(QStringLiteral("Comprovante de transações PIX e TEF/POS"));
    resize(1000, 560);
    // Without a POS client cobrancasPos_ stays null: the pending list is then empty and
    // excluirCobranca does nothing.
    if (s_.pos)
        cobrancasPos_ = std::make_unique<CobrancasPOS>(s_.local, *s_.pos, s_.emitente, s_.agora);

    auto* raiz = new QHBoxLayout(this);
    auto* esquerda = new QVBoxLayout;
    // Both dates start at the clock supplied in the services, so the first search covers today
    // only.
    const QDate hoje = s_.agora().date();
    de_ = new QDateEdit(hoje, this);
    ate_ = new QDateEdit(hoje, this);
    for (QDateEdit* d : {de_, ate_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    de_->setObjectName(QStringLiteral("edDe"));
    ate_->setObjectName(QStringLiteral("edAte"));
    tipo_ = new QComboBox(this);
    tipo_->setObjectName(QStringLiteral("cbTipo"));
    tipo_->addItems({QStringLiteral("PIX"), QStringLiteral("CARTÃO")});
    tipoCartao_ = new QComboBox(this);
    tipoCartao_->setObjectName(QStringLiteral("cbTipoCartao"));
    tipoCartao_->addItems({QStringLiteral("TODOS"), QStringLiteral("DEBITO"), QStringLiteral("CREDITO"), QStringLiteral("VALE")});
    status_ = new QComboBox(this);
    status_->setObjectName(QStringLiteral("cbStatus"));
    status_->addItems({QStringLiteral("TODOS"), QStringLiteral("APROVADA"), QStringLiteral("ESTORNADA"),
                       QStringLiteral("PENDENTES"), QStringLiteral("CANCELADO"), QStringLiteral("RECEBIMENTO")});
    rede_ = new QLineEdit(this);
    cupom_ = new QLineEdit(this);
    ref_ = new QLineEdit(this);
    rede_->setObjectName(QStringLiteral("edRede"));
    cupom_->setObjectName(QStringLiteral("edCupom"));
    ref_->setObjectName(QStringLiteral("edRef"));

    QWidget* wDe = campo(QStringLiteral("De:"), de_, this);
    QWidget* wAte = campo(QStringLiteral("Até:"), ate_, this);
    QWidget* wTipoCartao = campo(QStringLiteral("Tipo:"), tipoCartao_, this);
    QWidget* wStatus = campo(QStringLiteral("Status:"), status_, this);
    QWidget* wRede = campo(QStringLiteral("Rede:"), rede_, this);
    QWidget* wCupom = campo(QStringLiteral("Nº Cupom:"), cupom_, this);
    QWidget* wRef = campo(QStringLiteral("Ref:"), ref_, this);
    rotulosCartao_ = {wDe, wAte};   // the dates
    // The order of filtrosCartao_ matters: index 1 is the status field, which ajustarVisibilidade
    // treats apart from the others.
    filtrosCartao_ = {wTipoCartao, wStatus, wRede, wCupom, wRef};
    esquerda->addWidget(wDe);
    esquerda->addWidget(wAte);
    // The PIX/card choice is in neither list, so it is never hidden.
    esquerda->addWidget(campo(QStringLiteral("Tipo"), tipo_, this));
    for (QWidget* w : filtrosCartao_)
        esquerda->addWidget(w);
    auto* btBuscar = new QPushButton(QStringLiteral("Buscar"), this);
    btBuscar->setObjectName(QStringLiteral("btnBuscar"));
    imprimir_ = new QPushButton(QStringLiteral("Imprimir selecionado"), this);
    imprimir_->setToolTip(QStringLiteral("F6"));
    imprimir_->setObjectName(QStringLiteral("btnImprimir"));
    estornar_ = new QPushButton(QStringLiteral("Estornar selecionado"), this);
    estornar_->setObjectName(QStringLiteral("btnEstornar"));
    excluir_ = new QPushButton(QStringLiteral("Excluir Cobrança"), this);
    excluir_->setObjectName(QStringLiteral("btnExcluirCobranca"));
    for (QPushButton* b : {btBuscar, imprimir_, estornar_, excluir_}) {
        // Without auto-default, a button would take an Enter pressed in a filter field.
        b->setAutoDefault(false);
        esquerda->addWidget(b);
    }
    esquerda->addStretch();
    raiz->addLayout(esquerda);

    auto* direita = new QVBoxLayout;
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    direita->addWidget(grid_, 1);
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("lbTotal"));
    direita->addWidget(total_);
    raiz->addLayout(direita, 1);

    connect(btBuscar, &QPushButton::clicked, this, &TfrmComprovanteTransacoes::buscar);
    connect(imprimir_, &QPushButton::clicked, this, &TfrmComprovanteTransacoes::imprimirSelecionado);
    connect(estornar_, &QPushButton::clicked, this, &TfrmComprovanteTransacoes::estornarSelecionado);
    connect(excluir_, &QPushButton::clicked, this, &TfrmComprovanteTransacoes::excluirCobranca);
    connect(tipo_, &QComboBox::currentIndexChanged, this, &TfrmComprovanteTransacoes::ajustarVisibilidade);
    connect(status_, &QComboBox::currentIndexChanged, this, &TfrmComprovanteTransacoes::ajustarVisibilidade);
    connect(grid_, &QTableWidget::itemSelectionChanged, this, &TfrmComprovanteTransacoes::linhaEscolhida);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Imprimir Selecionado"), this, &TfrmComprovanteTransacoes::imprimirSelecionado);
        // The reversal entry follows the same visible-and-enabled rule as F7.
        if (estornar_->isVisible() && estornar_->isEnabled())
            menu.addAction(QStringLiteral("Estornar Transação"), this, &TfrmComprovanteTransacoes::estornarSelecionado);
        menu.exec(grid_->viewport()->mapToGlobal(p));
    });
    tmEstorno_ = new QTimer(this);
    tmEstorno_->setObjectName(QStringLiteral("tmEstorno"));
    // Started only after a reversal request; verificarEstorno stops it on each tick and decides
    // whether it runs again.
    tmEstorno_->setInterval(750);
    connect(tmEstorno_, &QTimer::timeout, this, &TfrmComprovanteTransacoes::verificarEstorno);

    setTabOrder(tipo_, status_);
    setTabOrder(status_, tipoCartao_);
    tipo_->setFocus();
    // Filling the combos fires no index change before the connections matter, so the widgets are
    // arranged once by hand.
    ajustarVisibilidade();
    // An answer left by a run that stopped before taking it is taken now; a reversal still
    // waiting goes on being watched.
    if (estornos_.pendente())
        verificarEstorno();
    // The first search uses the defaults: PIX, today to today.
    buscar();
}

TfrmComprovanteTransacoes::~TfrmComprovanteTransacoes() = default;

// The buttons from the keyboard: F5 "Buscar", F6 print, F7 reverse, F8 delete a waiting charge.
void TfrmComprovanteTransacoes::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F5: buscar(); return;
    // Each key checks the same visibility as its button, and F7 also checks enabled, so a hidden
    // action cannot be reached from the keyboard.
    case Qt::Key_F6: if (imprimir_->isVisible()) imprimirSelecionado(); return;
    case Qt::Key_F7: if (estornar_->isVisible() && estornar_->isEnabled()) estornarSelecionado(); return;
    case Qt::Key_F8: if (excluir_->isVisible()) excluirCobranca(); return;
    // Other keys, such as Esc, keep the dialog's own handling.
    default: QDialog::keyPressEvent(e);
    }
}

bool TfrmComprovanteTransacoes::aguardandoEstorno() const
{
    return tmEstorno_->isActive();
}

void TfrmComprovanteTransacoes::ajustarVisibilidade()
{
    // Index 1 of tipo_ is CARTÃO, index 0 is PIX.
    const bool cartao = tipo_->currentIndex() == 1;
    const QString status = status_->currentText();
    const bool pendentes = cartao && status == QLatin1String("PENDENTES");
    const bool cancelado = cartao && status == QLatin1String("CANCELADO");
    for (QWidget* w : rotulosCartao_)
        w->setVisible(!pendentes);
    for (QWidget* w : filtrosCartao_)
        w->setVisible(cartao && !pendentes && !(cancelado && w != filtrosCartao_[1]));
    // The status combo is shown again for any card choice; otherwise choosing PENDENTES would hide
    // the only way back.
    filtrosCartao_[1]->setVisible(cartao);   // the status
    // PENDENTES is the only case with the delete button. Print and reverse are hidden with it and
    // with CANCELADO, and PIX keeps print but never gets reverse.
    imprimir_->setVisible(!pendentes && !cancelado);
    estornar_->setVisible(cartao && !pendentes && !cancelado);
    excluir_->setVisible(pendentes);
}

FiltroComprovantes TfrmComprovanteTransacoes::filtro() const
{
    FiltroComprovantes f;
    f.de = de_->date();
    f.ate = ate_->date();
    f.pix = tipo_->currentIndex() == 0;
    // The card filters and the status are passed whatever tipo_ says.
    f.tipo = tipoCartao_->currentText();
    f.status = status_->currentText();
    f.rede = rede_->text();
    f.cupom = cupom_->text();
    f.ref = ref_->text();
    return f;
}

void TfrmComprovanteTransacoes::buscar()
{
    const FiltroComprovantes f = filtro();
    Resultado<TabelaComprovantes> r;
    // Pending card charges come from the POS client, not from the local tables.
    if (!f.pix && f.status == QLatin1String("PENDENTES")) {
        if (!cobrancasPos_) {
            r = Resultado<TabelaComprovantes>::ok({});
        } else {
            r = cobrancasPosPendentes(*cobrancasPos_);
            // A failed query leaves an empty grid after the prompt; the local search below does
            // the same.
            if (!r) {
                s_.prompts.question(QStringLiteral("Não é possível consultar o retorno da transação! Verifique sua conexão "
                                                   "com a internet.\r\rDeseja continuar tentando consultar?"),
                                    QStringLiteral("Aviso"));
                r = Resultado<TabelaComprovantes>::ok({});
            }
        }
    } else {
        r = ConsultaComprovantes(s_.local).buscar(f);
        if (!r) {
            s_.prompts.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
            r = Resultado<TabelaComprovantes>::ok({});
        }
    }
    // By here every branch has left r holding a table.
    tabela_ = *r;
    // clear() drops the old items and headers before the size is set again.
    grid_->clear();
    grid_->setColumnCount(int(tabela_.colunas.size()));
    grid_->setHorizontalHeaderLabels(tabela_.colunas);
    grid_->setRowCount(int(tabela_.linhas.size()));
    for (int l = 0; l < int(tabela_.linhas.size()); ++l)
        for (int c = 0; c < tabela_.colunas.size(); ++c) {
            const QVariant v = tabela_.linhas[std::size_t(l)].value(c);
            // Timestamps are shown as day/month/year with seconds; other values are trimmed text.
            const QString texto = v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
                                                                    : v.toString().trimmed();
            grid_->setItem(l, c, new QTableWidgetItem(texto));
        }
    // Selecting the first row fires linhaEscolhida, which sets the reversal button for that row.
    if (!tabela_.linhas.empty())
        grid_->selectRow(0);
    total_->setText(tabela_.rodape);
}

QVariantMap TfrmComprovanteTransacoes::linhaAtual() const
{
    QVariantMap m;
    // Grid rows and tabela_.linhas share their order, so the current row indexes the table
    // directly. No row, or one out of range, gives an empty map, which callers read as nothing
    // selected.
    const int l = grid_->currentRow();
    if (l < 0 || l >= int(tabela_.linhas.size()))
        return m;
    for (int c = 0; c < tabela_.colunas.size(); ++c)
        m.insert(tabela_.colunas[c], tabela_.linhas[std::size_t(l)].value(c));
    return m;
}

void TfrmComprovanteTransacoes::linhaEscolhida()
{
    // A POS payment is reversed on its terminal, not through the TEF program.
    estornar_->setEnabled(linhaAtual().value(QStringLiteral("TIPO_MAQUININHA")).toString().trimmed() != QLatin1String("POS"));
}

void TfrmComprovanteTransacoes::imprimirSelecionado()
{
    const bool pix = tipo_->currentIndex() == 0;
    const QVariantMap linha = linhaAtual();
    if (linha.isEmpty()) {
        s_.prompts.message(pix ? QStringLiteral("Nenhum comprovante PIX informado para impressão!")
                               : QStringLiteral("Nenhum comprovante TEF informado para impressão!"),
                           Atencao, PromptIcon::Warning);
        return;
    }
    // ID is the key of the row in cupom_numarix for PIX and in cupom_tef for cards.
    const int id = linha.value(QStringLiteral("ID")).toInt();
    QString erro;
    if (pix) {
        erro = s_.imprimir(comprovantePix(lerLinha(s_.local,
                                                   QStringLiteral("select cp.*, cupom.numero_fiscal from cupom_numarix cp "
                                                                  "left outer join cupom on cupom.numero = cp.numero_cupom "
                                                                  "where (cp.id = ?)"),
                                                   id)));
    } else {
        const QVariantMap vias =
            lerLinha(s_.local, QStringLiteral("select comprovante_estab, comprovante_cli from cupom_tef where (id = ?)"), id);
        const QString estab = vias.value(QStringLiteral("COMPROVANTE_ESTAB")).toString();
        const QString cli = vias.value(QStringLiteral("COMPROVANTE_CLI")).toString();
        // With no stored receipt copies, a summary built from the whole row is printed instead.
        if (estab.trimmed().isEmpty() && cli.trimmed().isEmpty()) {
            erro = s_.imprimir(resumoCartao(lerLinha(s_.local,
                                                     QStringLiteral("select ct.*, cupom.numero_fiscal from cupom_tef ct "
                                                                    "left outer join cupom on cupom.numero = ct.numero_cupom "
                                                                    "where (ct.id = ?)"),
                                                     id)));
        } else {
            // The establishment copy goes first, then the customer's. Blank copies are skipped,
            // and the first printer error stops the rest.
            for (const QString& via : {estab, cli})
                if (!via.trimmed().isEmpty() && erro.isEmpty())
                    erro = s_.imprimir(QString(via).remove(QLatin1Char('\r')).split(QLatin1Char('\n')));
        }
    }
    if (!erro.isEmpty())
        s_.prompts.message(erro, Atencao, PromptIcon::Error);
}

void TfrmComprovanteTransacoes::estornarSelecionado()
{
    const QVariantMap linha = linhaAtual();
    if (linha.isEmpty()) {
        s_.prompts.message(QStringLiteral("Nenhuma transação selecionada!"), Atencao);
        return;
    }
    // STATUS is compared after trimming.
    if (linha.value(QStringLiteral("STATUS")).toString().trimmed() == StatusTEF::Estornada) {
        s_.prompts.message(QStringLiteral("Essa transação já foi cancelada!"), Atencao);
        return;
    }
    // POS rows return quietly. The button and menu already refuse them, so this guard covers
    // direct calls of this public method.
    if (linha.value(QStringLiteral("TIPO_MAQUININHA")).toString().trimmed() == QLatin1String("POS"))
        return;
    if (!s_.prompts.question(QStringLiteral("Deseja realmente cancelar a transação do cartão?\r\nPara realizar o "
                                            "cancelamento sera necessário o cartão do pagador."),
                             Atencao))
        return;
    const ProgramaTEF programa(s_.pastaPrograma);
    // Only whether the file exists is checked here.
    if (!QFile::exists(programa.arquivo(ArquivosTEF::Programa))) {
        s_.prompts.message(QStringLiteral("Desculpe, executável do TEF não foi encontrado. Não será possível cancelar "
                                          "transação TEF"),
                           Atencao, PromptIcon::Error);
        return;
    }
    // With tefPaygo off, the reversal ends silently after the checks above.
    if (!s_.tefPaygo)
        return;
    TabelaCupomTef tabela(s_.local);
    // The charge is read again from CUPOM_TEF by its key, so the request gets the stored fields. A
    // row that cannot be read ends here without a message.
    const auto cobranca = tabela.porId(linha.value(QStringLiteral("ID")).toInt());
    if (!cobranca)
        return;
    const auto r = estornos_.solicitar(*cobranca);
    if (!r) {
        s_.prompts.message(QStringLiteral("Não foi possível cancelar a transação!\r\n\r\n") + r.erro, Atencao,
                           PromptIcon::Error);
        return;
    }
    // The request is only left for the TEF program; verificarEstorno collects the answer on the
    // timer.
    tmEstorno_->start();
}

void TfrmComprovanteTransacoes::verificarEstorno()
{
    // Stopped first: the prompts below run their own event loop, and a running timer would call
    // this again while one is open.
    tmEstorno_->stop();
    const EstornosTEF::Resposta r = estornos_.verificar();
    switch (r.situacao) {
    case EstornosTEF::Situacao::Aguardando:
        // Polling resumes only while estornos_ still has a reversal waiting.
        if (estornos_.pendente())
            tmEstorno_->start();
        return;
    // A refusal ends the polling.
    case EstornosTEF::Situacao::Recusada:
        s_.prompts.message(QStringLiteral("Não foi possível cancelar a transação!"), Atencao);
        return;
    case EstornosTEF::Situacao::Outra:
        // Other answers are shown, and polling continues if the reversal is still pending.
        s_.prompts.message(r.erro, Atencao, PromptIcon::Warning);
        if (estornos_.pendente())
            tmEstorno_->start();
        return;
    case EstornosTEF::Situacao::Estornada:
        break;
    }
    // The receipt printing gets callbacks for asking the operator, for printing CR-stripped lines
    // and for reporting errors.
    if (s_.tefPaygo)
        imprimirComprovantesTEF(
            {{r.comprovanteCliente, r.comprovanteEstabelecimento}}, s_.opcoes,
            [this](const QString& pergunta) { return s_.prompts.question(pergunta, Atencao); },
            [this](const QString& texto) { return s_.imprimir(QString(texto).remove(QLatin1Char('\r')).split(QLatin1Char('\n'))); },
            [this](const QString& erro) { s_.prompts.message(erro, QString(), PromptIcon::Error); });
    s_.prompts.message(QStringLiteral("Transação estornada com sucesso!"), Atencao, PromptIcon::Information);
    // The list is reloaded to show the row as it now stands.
    buscar();
}

void TfrmComprovanteTransacoes::excluirCobranca()
{
    const QVariantMap linha = linhaAtual();
    // Needs a selected row and a POS client; otherwise nothing happens.
    if (linha.isEmpty() || !cobrancasPos_)
        return;
    if (!s_.prompts.question(QStringLiteral("Deseja realmente excluir a cobrança?"), Atencao))
        return;
    // The charge is identified by its ID_DOCUMENTO column.
    const RespostaCobranca r = cobrancasPos_->excluirPendente(linha.value(QStringLiteral("ID_DOCUMENTO")).toString());
    switch (r.situacao) {
    // The service could not settle the deletion: the row stays and the grid is not reloaded.
    case SituacaoCobranca::Aguardando:
        s_.prompts.message(QStringLiteral("Não é possível excluir a cobrança! Verifique sua conexão com a internet.\r\r"
                                          "Tente excluir novamente!"),
                           QStringLiteral("Aviso"), PromptIcon::Warning);
        return;
    case SituacaoCobranca::Aprovada:
    case SituacaoCobranca::Divergente:
        // Paid after all: kept, and said so.
        s_.prompts.message(QStringLiteral("A cobrança %1 já foi paga (NSU %2, R$ %3) e não foi excluída. "
                                          "O pagamento fica registrado para estorno.")
                               .arg(r.cobranca.descricao, r.cobranca.nsu, r.cobranca.valor.toBrazilian(2)),
                           Atencao, PromptIcon::Warning);
        break;
    default:
        break;
    }
    // Every other outcome, including a charge found paid, drops the row and reloads the pending
    // list.
    grid_->removeRow(grid_->currentRow());
    buscar();
}

} // namespace valdoria::payments
