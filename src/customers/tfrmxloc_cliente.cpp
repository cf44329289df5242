/*
 * Searches the back-office customers on the server and hands the chosen one back through the
 * located record. F3 and F4 cycle the field and the match mode, and Enter in the search field runs
 * pesquisar, which builds a statement from the two combo indexes and reloads the grid through
 * carregar. linhas_ keeps the fetched rows in grid order, so the footer and the choice both read
 * linhas_ by the grid's current row. Enter or a double click copies that row into the record and
 * accepts; Esc in the grid goes back to the search field, and Esc in the search field clears code
 * and name and rejects.
 */
#include "tfrmxloc_cliente.h"

#include "fiscal/texto.h"
#include "platform/prompts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::customers {

namespace {
// Both the main Return key and the keypad Enter count as Enter.
bool ehEnter(int tecla) { return tecla == Qt::Key_Return || tecla == Qt::Key_Enter; }
// Wraps past the last entry: cb_campo has four items, so from index 3 the next is (3 + 1) % 4 = 0,
// back to NOME.
void proximoItem(QComboBox* cb) { cb->setCurrentIndex((cb->currentIndex() + 1) % cb->count()); }
}

Tfrmxloc_cliente::Tfrmxloc_cliente(ClientesServidor& clientes, RegistroLocalizado& registro, Prompts& prompts,
                                   std::optional<ConsultaSql> consulta, QWidget* parent)
    : QDialog(parent), clientes_(clientes), registro_(registro), prompts_(prompts), consultaInicial_(std::move(consulta))
{
    setObjectName(QStringLiteral("frmxloc_cliente"));
    setWindowTitle(QStringLiteral(" CLIENTE | Localizar"));
    cb_campo = new QComboBox(this);
    cb_campo->addItems({QStringLiteral("NOME"), QStringLiteral("CODIGO"), QStringLiteral("CPF/CNPJ"), QStringLiteral("RG/IE")});
    cb_referencia = new QComboBox(this);
    cb_referencia->addItems({QStringLiteral("INÍCIO"), QStringLiteral("PARTE")});
    ed_pesquisa = new QLineEdit(this);
    // textEdited fires only for user typing and not for setText, so this uppercasing does not call
    // itself again; the cursor is put back because setText moves it to the end.
    connect(ed_pesquisa, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = ed_pesquisa->cursorPosition();
        ed_pesquisa->setText(t.toUpper());
        ed_pesquisa->setCursorPosition(pos);
    });
    grid = new QTableWidget(0, 5, this);
    grid->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome / Razão Social"),
                                     QStringLiteral("Nome Fantasia"), QStringLiteral("Endereço"), QStringLiteral("CPF/CNPJ")});
    // Widths are in characters and are turned into pixels from the font: with an average character
    // width of 7, Código gets 7 * 7 + 8 = 57.
    const int larguras[] = {7, 40, 29, 30, 15};
    for (int i = 0; i < 5; ++i)
        grid->setColumnWidth(i, larguras[i] * fontMetrics().averageCharWidth() + 8);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ed_limite = new QLineEdit(this);
    ed_limite->setReadOnly(true);
    ed_telefones = new QLineEdit(this);
    ed_telefones->setReadOnly(true);
    lb_esc = new QLabel(QStringLiteral("FECHAR"), this);

    auto* topo = new QHBoxLayout;
    topo->addWidget(cb_campo);
    topo->addWidget(cb_referencia);
    topo->addWidget(ed_pesquisa, 1);
    auto* rodape = new QFormLayout;
    rodape->addRow(QStringLiteral("Limite de Crédito:"), ed_limite);
    rodape->addRow(QStringLiteral("Telefones:"), ed_telefones);
    auto* legenda = new QHBoxLayout;
    for (const QString& t : {QStringLiteral("F3 | LOCALIZAR POR"), QStringLiteral("F4 | REFERÊNCIA"),
                             QStringLiteral("F5 | INFORME OS PARÂMETROS DA PESQUISA"), QStringLiteral("ESC")})
        legenda->addWidget(new QLabel(t, this));
    legenda->addWidget(lb_esc);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addWidget(grid, 1);
    layout->addLayout(rodape);
    layout->addLayout(legenda);
    resize(900, 560);

    connect(grid, &QTableWidget::currentCellChanged, this, [this] { mostrarRodape(); });
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this] { escolher(); });
    // Keys reach eventFilter before either widget handles them, which is how F3 to F5, Esc, Enter
    // and Down are intercepted.
    for (QObject* o : {static_cast<QObject*>(ed_pesquisa), static_cast<QObject*>(grid)})
        o->installEventFilter(this);
    // With the combos out of the focus chain, focus moves only between the search field and the
    // grid, the two cases eventFilter tells apart.
    cb_campo->setFocusPolicy(Qt::NoFocus);
    cb_referencia->setFocusPolicy(Qt::NoFocus);
}

void Tfrmxloc_cliente::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    // Without a caller's statement, a fixed lookup by code is loaded instead, so the grid and the
    // footer are always filled through carregar.
    carregar(consultaInicial_ ? *consultaInicial_ : ConsultaSql{QStringLiteral("select * from c000007 where codigo = 'XXXXXX'"), {}});
    // The grid gets focus only when the caller's statement found rows, so Enter can pick one at
    // once; otherwise typing starts in the search field.
    if (consultaInicial_ && grid->rowCount() > 0)
        grid->setFocus();
    else
        ed_pesquisa->setFocus();
    // Cleared after the first show, so showing the window again runs the fixed lookup instead of
    // the caller's statement.
    consultaInicial_.reset();
}

void Tfrmxloc_cliente::carregar(const ConsultaSql& consulta)
{
    // The whole list is replaced on each load; grid row i always shows linhas_[i], which
    // mostrarRodape and escolher rely on.
    linhas_ = clientes_.listar(consulta);
    grid->setRowCount(0);
    for (const ClienteServidor& c : linhas_) {
        const int linha = grid->rowCount();
        grid->insertRow(linha);
        const QStringList celulas{c.codigo, c.nome, c.apelido, c.endereco, c.cpf};
        for (int col = 0; col < celulas.size(); ++col)
            grid->setItem(linha, col, new QTableWidgetItem(celulas[col]));
    }
    // The footer is refreshed directly as well, so it matches the new rows even when the current
    // cell does not change.
    if (!linhas_.empty())
        grid->selectRow(0);
    mostrarRodape();
}

void Tfrmxloc_cliente::mostrarRodape()
{
    const int linha = grid->currentRow();
    // currentRow is -1 when the grid is empty or nothing is current; the footer is then blanked
    // instead of indexing linhas_.
    if (linha < 0 || linha >= int(linhas_.size())) {
        ed_limite->clear();
        ed_telefones->clear();
        return;
    }
    ed_limite->setText(fiscal::formatarValor(linhas_[linha].limite));
    ed_telefones->setText(linhas_[linha].telefone1 + QLatin1Char(' ') + linhas_[linha].telefone2);
}

void Tfrmxloc_cliente::pesquisar()
{
    // The combo index is cast straight to Campo, so the order of the cb_campo items must match
    // that enum; cb_referencia index 1 (PARTE) passes true.
    const auto campo = static_cast<ClientesServidor::Campo>(cb_campo->currentIndex());
    carregar(ClientesServidor::pesquisa(campo, cb_referencia->currentIndex() == 1, ed_pesquisa->text()));
    // On no result the focus stays in the search field so the text can be corrected.
    if (linhas_.empty()) {
        prompts_.message(QStringLiteral("Cliente não encontrado!"), QStringLiteral("Atenção"), PromptIcon::Error);
        return;
    }
    grid->setFocus();
}

void Tfrmxloc_cliente::escolher()
{
    const int linha = grid->currentRow();
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    const ClienteServidor& c = linhas_[linha];
    // Reset first so that fields not copied below keep nothing from an earlier choice; the address
    // joins street and bairro with two blanks.
    registro_ = {};
    registro_.codigo = c.codigo;
    registro_.nome = c.nome;
    registro_.endereco = c.endereco + QStringLiteral("  ") + c.bairro;
    registro_.cidade = c.cidade;
    registro_.uf = c.uf;
    registro_.cpf = c.cpf;
    registro_.codconvenio = c.codconvenio;
    registro_.codregiao = c.codregiao;
    accept();
}

bool Tfrmxloc_cliente::eventFilter(QObject* objeto, QEvent* evento)
{
    // The Esc legend follows focus: from the grid Esc returns to the search, from the search it
    // closes the window.
    if (evento->type() == QEvent::FocusIn && objeto == grid)
        lb_esc->setText(QStringLiteral("VOLTAR"));
    else if (evento->type() == QEvent::FocusIn && objeto == ed_pesquisa)
        lb_esc->setText(QStringLiteral("FECHAR"));
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    switch (tecla) {
    // F3 to F5 are handled the same way whichever of the two watched widgets has focus.
    case Qt::Key_F3: proximoItem(cb_campo); return true;
    case Qt::Key_F4: proximoItem(cb_referencia); return true;
    case Qt::Key_F5: ed_pesquisa->setFocus(); return true;
    case Qt::Key_Escape:
        if (objeto == grid) {
            ed_pesquisa->setFocus();
        } else {
            // Only code and name are cleared; the caller tells a cancelled lookup by the empty
            // code.
            registro_.codigo.clear();
            registro_.nome.clear();
            reject();
        }
        return true;
    default:
        break;
    }
    if (objeto == ed_pesquisa && ehEnter(tecla)) {
        pesquisar();
        return true;
    }
    // Down arrow leaves the search field for the grid, keeping the current row.
    if (objeto == ed_pesquisa && tecla == Qt::Key_Down) {
        grid->setFocus();
        return true;
    }
    if (objeto == grid && ehEnter(tecla)) {
        escolher();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

} // namespace valdoria::customers
