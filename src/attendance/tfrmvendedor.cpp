/*
 * Two dialogs for picking the seller of a sale. TfrmVendedor takes a name or code and asks
 * Vendedores for matches. When several sellers match, it hands the text to an
 * AbrirConsultaVendedor, usually the TfrmVendedorConsulta list from consultaVendedorPadrao, and
 * then checks the chosen code again. Both dialogs work through event filters on their child
 * widgets, which catch Enter and Escape per widget and rewrite the hint line on focus changes; the
 * choice is read through escolhido() or vendedor() after exec returns.
 */
#include "tfrmvendedor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace valdoria::attendance {

namespace {
bool ehEnter(int tecla) { return tecla == Qt::Key_Return || tecla == Qt::Key_Enter; }
const QString TituloConsulta = QStringLiteral("Consulta de Vendedor");
constexpr int IconeErro = 2;
constexpr int IconeCliente = 10;
}

TfrmVendedorConsulta::TfrmVendedorConsulta(Vendedores& vendedores, const QString& pesquisa, bool telaCheia, QWidget* parent)
    : QDialog(parent), vendedores_(vendedores)
{
    setObjectName(QStringLiteral("frmVendedorConsulta"));
    setWindowTitle(TituloConsulta);
    lb_titulo = new QLabel(TituloConsulta, this);
    lb_titulo->setStyleSheet(QStringLiteral("color: white; background: rgb(0, 70, 140); font-size: 16pt;"));
    ed_nome = new QLineEdit(pesquisa, this);
    grid = new QTableWidget(0, 2, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    lb_status = new QLabel(this);
    auto* linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Nome:"), this));
    linha->addWidget(ed_nome, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_titulo);
    layout->addLayout(linha);
    layout->addWidget(grid, 1);
    layout->addWidget(lb_status);
    // Full screen only removes the frame and pins the dialog to the top-left corner; otherwise it
    // is sized to 1024x768.
    if (telaCheia) {
        setWindowFlag(Qt::FramelessWindowHint);
        move(0, 0);
    } else {
        resize(1024, 768);
    }
    ed_nome->installEventFilter(this);
    grid->installEventFilter(this);
}

void TfrmVendedorConsulta::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    ed_nome->setFocus();
    if (!ed_nome->text().isEmpty())
        QTimer::singleShot(0, this, &TfrmVendedorConsulta::pesquisar);
}

void TfrmVendedorConsulta::pesquisar()
{
    if (ed_nome->text().isEmpty())
        return;
    grid->setRowCount(0);
    const auto lista = vendedores_.consultar(ed_nome->text());
    // With no match, the title turns red for 1.5 s until the lambda restores its normal text and
    // style, and the field is cleared for a new try.
    if (lista.empty()) {
        lb_titulo->setText(QStringLiteral("Nenhum vendedor encontrado!"));
        lb_titulo->setStyleSheet(QStringLiteral("color: red; background: rgb(0, 70, 140); font-size: 16pt;"));
        QTimer::singleShot(1500, this, [this] {
            lb_titulo->setText(TituloConsulta);
            lb_titulo->setStyleSheet(QStringLiteral("color: white; background: rgb(0, 70, 140); font-size: 16pt;"));
        });
        ed_nome->clear();
        return;
    }
    for (const Vendedor& v : lista) {
        const int l = grid->rowCount();
        grid->insertRow(l);
        grid->setItem(l, 0, new QTableWidgetItem(QString::number(v.codigoInteiro())));
        grid->setItem(l, 1, new QTableWidgetItem(v.nome));
    }
    // Rows follow the name order of consultar; the first row is selected and the grid takes the
    // focus, so Enter picks it at once.
    grid->selectRow(0);
    grid->setFocus();
}

void TfrmVendedorConsulta::escolher()
{
    const int l = grid->currentRow();
    if (l < 0)
        return;
    // The seller is fetched again by the number shown in column 0; a cell that is not a positive
    // number gives 0 or less and is ignored.
    const int codigo = grid->item(l, 0)->text().toInt();
    if (codigo <= 0)
        return;
    escolhido_ = vendedores_.porCodigo(codigo);
    if (escolhido_)
        accept();
}

bool TfrmVendedorConsulta::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::FocusIn) {
        if (objeto == ed_nome)
            lb_status->setText(QStringLiteral("Informe o Código ou Nome do Vendedor..."));
        else if (objeto == grid)
            lb_status->setText(QStringLiteral("Escolha o vendedor e pressione [ENTER] para selecionar..."));
    }
    // A FocusIn event only updates the hint and then falls through to the base class, like every
    // other event that is not a key press.
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    if (objeto == ed_nome && ehEnter(tecla)) {
        pesquisar();
        return true;
    }
    // Escape in the field closes the list with no choice, while Escape in the grid only returns to
    // the field with its text selected.
    if (objeto == ed_nome && tecla == Qt::Key_Escape) {
        reject();
        return true;
    }
    if (objeto == grid && ehEnter(tecla)) {
        escolher();
        return true;
    }
    if (objeto == grid && tecla == Qt::Key_Escape) {
        ed_nome->setFocus();
        ed_nome->selectAll();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

AbrirConsultaVendedor consultaVendedorPadrao(Vendedores& vendedores, bool telaCheia, QWidget* pai)
{
    // Captures vendedores by reference, so it must outlive the returned function; each call builds
    // a fresh modal list and returns its choice, or nothing when the list was closed any other
    // way.
    return [&vendedores, telaCheia, pai](const QString& pesquisa) -> std::optional<Vendedor> {
        TfrmVendedorConsulta consulta(vendedores, pesquisa, telaCheia, pai);
        if (consulta.exec() != QDialog::Accepted)
            return std::nullopt;
        return consulta.escolhido();
    };
}

TfrmVendedor::TfrmVendedor(Vendedores& vendedores, const QString& codigoConsumidor, AbrirConsultaVendedor abrirConsulta,
                           MensagemBreve mensagem, bool ajustarResolucao, QWidget* parent)
    : QDialog(parent), vendedores_(vendedores), codigoConsumidor_(codigoConsumidor),
      abrirConsulta_(std::move(abrirConsulta)), mensagem_(std::move(mensagem))
{
    setObjectName(QStringLiteral("frmVendedor"));
    setWindowTitle(QStringLiteral("VENDEDOR"));
    edtVendedor = new QLineEdit(this);
    bt_confirmar = new QPushButton(QStringLiteral("Confirmar"), this);
    bt_cancelar = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    // Auto-default is off so that Enter is not turned into a click on a default button; the filter
    // decides what Enter does on each button.
    for (QPushButton* b : {bt_confirmar, bt_cancelar}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    connect(bt_confirmar, &QPushButton::clicked, this, &TfrmVendedor::confirmar);
    connect(bt_cancelar, &QPushButton::clicked, this, &QDialog::reject);
    auto* linha = new QHBoxLayout;
    linha->addWidget(new QLabel(QStringLiteral("Nome"), this));
    linha->addWidget(edtVendedor, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(bt_confirmar);
    botoes->addWidget(bt_cancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(linha);
    layout->addLayout(botoes);
    edtVendedor->installEventFilter(this);
    // With ajustarResolucao the point is a screen position; otherwise it is relative to the
    // parent, and without a parent the position is left to Qt.
    if (ajustarResolucao)
        move(35, 132);
    else if (parent)
        move(parent->mapToGlobal(QPoint(35, 132)));
}

void TfrmVendedor::avisar(const QString& texto, const QColor& cor, int icone, int ms)
{
    if (mensagem_)
        mensagem_(texto, cor, icone, ms);
}

void TfrmVendedor::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    edtVendedor->setFocus();
    // For an identified consumer, the usual seller's code goes into the field and is searched at
    // once, as if it had been typed.
    if (!codigoConsumidor_.isEmpty()) {
        const QString codigo = vendedores_.vendedorDoCliente(codigoConsumidor_);
        if (!codigo.isEmpty()) {
            edtVendedor->setText(codigo);
            confirmarCampo(true);
        }
    }
}

int TfrmVendedor::LocalizarVendedor()
{
    const ResultadoVendedor r = vendedores_.LocalizarVendedor(edtVendedor->text());
    // Only a single match is kept; the field then shows the name instead of the typed text, and
    // setText also clears the field's modified flag.
    if (r.resultado == 1) {
        vendedor_ = r.vendedores.front();
        edtVendedor->setText(vendedor_->nome);
    }
    return r.resultado;
}

bool TfrmVendedor::confirmarCampo(bool alterado)
{
    if (edtVendedor->text().isEmpty()) {
        avisar(QStringLiteral("Informe o Vendedor!"), Qt::red, IconeErro, 250);
        edtVendedor->setFocus();
        return false;
    }
    // Unchanged text was already resolved, so a second Enter just moves on to Confirmar.
    if (!alterado) {
        bt_confirmar->setFocus();
        return true;
    }
    edtVendedor->setModified(false);
    // The old seller is dropped first, so a failed search leaves none and confirmar cannot accept
    // a stale one.
    vendedor_.reset();
    switch (LocalizarVendedor()) {
    case 0:
        avisar(QStringLiteral("Vendedor não encontrado!"), Qt::red, IconeErro, 1000);
        edtVendedor->setFocus();
        return false;
    case 1:
        bt_confirmar->setFocus();
        return true;
    default: {
        // Several matches, or any result other than 0 and 1: the list opens with the text in
        // capitals; with no list function this counts as a cancel.
        const auto escolhido = abrirConsulta_ ? abrirConsulta_(edtVendedor->text().toUpper()) : std::nullopt;
        if (!escolhido) {
            edtVendedor->setFocus();
            return false;
        }
        edtVendedor->setText(escolhido->codigo);
        // The chosen code is searched again through the normal path, which also puts the seller's
        // name in the field.
        if (LocalizarVendedor() != 1) {
            edtVendedor->setFocus();
            return false;
        }
        // The list window gives the focus back to the field when it goes; move on after that.
        bt_confirmar->setFocus();
        QTimer::singleShot(0, bt_confirmar, [b = bt_confirmar] { b->setFocus(); });
        return true;
    }
    }
}

void TfrmVendedor::confirmar()
{
    // This always searches again with whatever the field shows, which after a match is the
    // seller's name; only a search that ends with exactly one seller accepts.
    if (confirmarCampo(true) && vendedor_)
        accept();
}

bool TfrmVendedor::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::FocusIn) {
        if (objeto == edtVendedor)
            avisar(QStringLiteral("Informe o vendedor (Codigo/Nome)"), Qt::white, IconeCliente, 0);
        else if (objeto == bt_confirmar)
            avisar(QStringLiteral("ENTER para confirmar o vendedor"), Qt::white, IconeCliente, 0);
        else if (objeto == bt_cancelar)
            avisar(QStringLiteral("ENTER para cancelar o vendedor"), Qt::white, IconeCliente, 0);
    }
    if (evento->type() != QEvent::KeyPress || !ehEnter(static_cast<QKeyEvent*>(evento)->key()))
        return QDialog::eventFilter(objeto, evento);
    if (objeto == edtVendedor)
        confirmarCampo(edtVendedor->isModified());
    else if (objeto == bt_confirmar)
        confirmar();
    else if (objeto == bt_cancelar)
        reject();
    // Every Enter on the filtered widgets is consumed here, so none of them reaches the dialog's
    // own Enter handling.
    return true;
}

} // namespace valdoria::attendance
