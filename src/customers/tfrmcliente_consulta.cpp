/*
 * Dialog that searches the local customer table and returns one row. Enter in the search field
 * runs ClientesLocais::consultar and fills the grid. Enter on a row reloads that customer by code.
 * The dialog then accepts at once when EstadoClientes::SelecaoDiretaCliente is set; otherwise it
 * shows the credit panel, where a second Enter accepts. While the panel is up, a hidden edit holds
 * focus, and its key and focus events decide between accepting and going back to the grid.
 */
#include "tfrmcliente_consulta.h"

#include "fiscal/texto.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace valdoria::customers {

namespace {
const QString TituloPadrao = QStringLiteral("Consulta de Cliente");
bool ehEnter(int tecla) { return tecla == Qt::Key_Return || tecla == Qt::Key_Enter; }
}

TfrmCliente_consulta::TfrmCliente_consulta(ClientesLocais& clientes, EstadoClientes& estado, const QString& pesquisa,
                                           bool telaCheia, QWidget* parent)
    : QDialog(parent), clientes_(clientes), estado_(estado)
{
    setObjectName(QStringLiteral("frmCliente_consulta"));
    setWindowTitle(TituloPadrao);
    lb_titulo = new QLabel(TituloPadrao, this);
    lb_titulo->setStyleSheet(QStringLiteral("color: white; background: rgb(0, 70, 140); font-size: 16pt;"));
    ed_pesquisa = new QLineEdit(pesquisa, this);
    ed_pesquisa->setObjectName(QStringLiteral("ed_pesquisa"));
    grid = new QTableWidget(0, 6, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome"), QStringLiteral("CPF/CNPJ"),
                                     QStringLiteral("Endereço"), QStringLiteral("Cidade"), QStringLiteral("Telefone")});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);

    pn_informacoes = new QFrame(this);
    pn_informacoes->setFrameShape(QFrame::Box);
    auto* info = new QGridLayout(pn_informacoes);
    const QStringList rotulos{QStringLiteral("Nome......:"), QStringLiteral("CPF/CNPJ..:"), QStringLiteral("Endereço..:"),
                              QStringLiteral("Bairro....:"), QStringLiteral("Complement:"), QStringLiteral("Cidade/UF.:"),
                              QStringLiteral("Cadastro..:"), QStringLiteral("Limite....:"), QStringLiteral("Utilizado.:"),
                              QStringLiteral("Disponível:"), QStringLiteral("Atualizado em :")};
    // Builds eleven caption/value rows. valores_ keeps each value label in caption order, which
    // mostrarInformacoes relies on, and rows 7 to 9 (limit, used, available) are right-aligned
    // money.
    for (int i = 0; i < rotulos.size(); ++i) {
        info->addWidget(new QLabel(rotulos[i], pn_informacoes), i, 0);
        auto* valor = new QLabel(pn_informacoes);
        valor->setObjectName(QStringLiteral("lb_info%1").arg(i));
        if (i >= 7 && i <= 9)
            valor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        info->addWidget(valor, i, 1);
        valores_.emplace_back(valor, rotulos[i]);
    }
    // Index 6 is the registration status and index 9 the available credit, the two labels whose
    // colour depends on the customer.
    lb_situacao = valores_[6].first;
    lb_disponivel = valores_[9].first;
    // This edit takes focus while the panel shows. At 1x1 it is practically invisible, yet Enter,
    // Esc and losing focus on it drive the panel.
    ed_oculto_ = new QLineEdit(pn_informacoes);
    ed_oculto_->setFixedSize(1, 1);
    info->addWidget(ed_oculto_, rotulos.size(), 0);
    pn_informacoes->hide();

    lb_status = new QLabel(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_titulo);
    layout->addWidget(ed_pesquisa);
    layout->addWidget(grid, 1);
    layout->addWidget(pn_informacoes);
    layout->addWidget(lb_status);

    if (telaCheia) {
        setWindowFlag(Qt::FramelessWindowHint);
        move(0, 0);
    } else {
        resize(1024, 768);
    }
    // One filter handles keys for the search field, the grid and the hidden edit, so Enter and Esc
    // act per widget rather than through QDialog's own accept and reject.
    for (QObject* o : {static_cast<QObject*>(ed_pesquisa), static_cast<QObject*>(grid), static_cast<QObject*>(ed_oculto_)})
        o->installEventFilter(this);
}

// A preset search runs through a zero-delay timer, after the show and the focus set here have been
// processed; pesquisar then moves focus to the grid.
void TfrmCliente_consulta::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    ed_pesquisa->setFocus();
    if (!ed_pesquisa->text().isEmpty())
        QTimer::singleShot(0, this, &TfrmCliente_consulta::pesquisar);
}

bool TfrmCliente_consulta::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::FocusIn) {
        if (objeto == ed_pesquisa)
            lb_status->setText(QStringLiteral("Informe o Código, CPF ou Nome do Cliente..."));
        else if (objeto == grid)
            lb_status->setText(QStringLiteral("Escolha o cliente e pressione [ENTER] para selecionar..."));
    } else if (evento->type() == QEvent::FocusOut && objeto == ed_oculto_ && pn_informacoes->isVisible()) {
        // Leaving the hidden edit by any means closes the panel, so the panel never stays visible
        // without the focus that lets Enter accept.
        esconderInformacoes();
    } else if (evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (objeto == ed_oculto_ && pn_informacoes->isVisible()) {
            if (ehEnter(tecla)) {
                accept();
                return true;
            }
            if (tecla == Qt::Key_Escape) {
                esconderInformacoes();
                grid->setFocus();
                return true;
            }
        } else if (objeto == ed_pesquisa) {
            if (ehEnter(tecla)) {
                pesquisar();
                return true;
            }
            if (tecla == Qt::Key_Escape) {
                reject();
                return true;
            }
        } else if (objeto == grid) {
            if (ehEnter(tecla)) {
                escolherLinha();
                return true;
            }
            // Esc on the grid returns to the search text, selected so that typing replaces it.
            if (tecla == Qt::Key_Escape) {
                ed_pesquisa->setFocus();
                ed_pesquisa->selectAll();
                return true;
            }
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

void TfrmCliente_consulta::pesquisar()
{
    // The grid is emptied before the empty-text check, so an empty search also clears old results.
    grid->setRowCount(0);
    const QString texto = ed_pesquisa->text();
    if (texto.isEmpty())
        return;
    const ConsultaClientes r = clientes_.consultar(texto);
    // The field shows the text the query reports back in r.textoCampo rather than what was typed.
    ed_pesquisa->setText(r.textoCampo);
    if (r.clientes.empty()) {
        lb_titulo->setText(QStringLiteral("Nenhum cliente encontrado!"));
        lb_titulo->setStyleSheet(QStringLiteral("color: red; background: rgb(0, 70, 140); font-size: 16pt;"));
        lb_titulo->repaint();
        // The red "not found" title reverts after 550 ms. repaint makes it appear before control
        // returns, and the field is cleared for a new attempt.
        QTimer::singleShot(550, this, [this] {
            lb_titulo->setText(TituloPadrao);
            lb_titulo->setStyleSheet(QStringLiteral("color: white; background: rgb(0, 70, 140); font-size: 16pt;"));
        });
        ed_pesquisa->clear();
        return;
    }
    for (const ClienteLocal& c : r.clientes) {
        const int linha = grid->rowCount();
        grid->insertRow(linha);
        const QStringList celulas{QString::number(c.codigo), c.nome, c.cpf, c.endereco, c.cidade, c.telefone1};
        for (int col = 0; col < celulas.size(); ++col)
            grid->setItem(linha, col, new QTableWidgetItem(celulas[col]));
    }
    grid->selectRow(0);
    grid->setFocus();
}

void TfrmCliente_consulta::escolherLinha()
{
    const int linha = grid->currentRow();
    if (grid->rowCount() == 0 || linha < 0)
        return;
    // A code cell that does not parse to a positive number gives no choice. Otherwise the row is
    // re-read by code, so the result carries the full record rather than the six grid columns.
    const int codigo = grid->item(linha, 0)->text().toInt();
    if (codigo <= 0)
        return;
    escolhido_ = clientes_.porCodigo(codigo);
    if (!escolhido_)
        return;
    // Once a consumer dialog has used the lookup, the credit panel is skipped.
    if (estado_.SelecaoDiretaCliente) {
        accept();
        return;
    }
    mostrarInformacoes(*escolhido_);
}

void TfrmCliente_consulta::mostrarInformacoes(const ClienteLocal& c)
{
    const auto valor = [](Decimal v) { return fiscal::formatarValor(v); };
    // The eleven texts follow the caption order of valores_, with city and UF joined as "city/UF".
    const QStringList textos{c.nome, c.cpf, c.endereco, c.bairro, c.complemento, c.cidade + QLatin1Char('/') + c.uf,
                             c.situacao, valor(c.limite), valor(c.utilizado), valor(c.disponivel), c.atualizado};
    for (std::size_t i = 0; i < valores_.size(); ++i)
        valores_[i].first->setText(textos[int(i)]);
    // Status 1 is blue, 2 black and 3 red; any other value keeps the colour left by an earlier
    // customer.
    if (c.situacao == QLatin1String("1"))
        lb_situacao->setStyleSheet(QStringLiteral("color: blue;"));
    else if (c.situacao == QLatin1String("2"))
        lb_situacao->setStyleSheet(QStringLiteral("color: black;"));
    else if (c.situacao == QLatin1String("3"))
        lb_situacao->setStyleSheet(QStringLiteral("color: red;"));
    // Zero or negative available credit shows red; only a positive balance is green.
    lb_disponivel->setStyleSheet(c.disponivel > Decimal() ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
    lb_titulo->setText(c.nome);
    lb_status->setText(QStringLiteral("[ENTER] Selecionar [ESC] Retornar a Pesquisa"));
    pn_informacoes->show();
    ed_oculto_->setFocus();
}

// Only the view is reset. escolhido_ keeps the last row read, and Esc from the search field still
// rejects the dialog.
void TfrmCliente_consulta::esconderInformacoes()
{
    pn_informacoes->hide();
    lb_titulo->setText(TituloPadrao);
}

} // namespace valdoria::customers
