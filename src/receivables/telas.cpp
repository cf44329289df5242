/*
 * Builds the receivables screens: a list dialog that finds a customer by code, name or boleto
 * number, shows its receivables with what each owes today and lets the operator mark rows, and a
 * payment dialog opened for the marked open rows. The list keeps linhas_ parallel to the grid's
 * rows and keeps totais_ in step with the marks. preencher rebuilds both from the server read,
 * applying calcular with the configuration read when the list opened. receber checks the cash
 * register, hands over the selected rows, their totals and the register's date, and reloads the
 * list when the payment dialog closes. In that dialog each field exit reads every field into v_,
 * runs that field's arithmetic and writes every value back; gravar passes the write to
 * recebimento_, whose outcome closes the dialog or sends focus back to a field.
 */
#include "telas.h"

#include "customers/tfrmxloc_cliente.h"
#include "platform/prompts.h"
#include "recibo.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::receivables {

namespace {

// Text that does not parse as a decimal reads as zero, so a cleared or mistyped field counts as
// 0,00 in the arithmetic.
Decimal lerValor(const QLineEdit* e)
{
    return Decimal::parse(e->text()).value_or(Decimal());
}

void escreverValor(QLineEdit* e, Decimal v)
{
    e->setText(v.toBrazilian(2));
}

// A null timestamp, such as the payment date of a receivable never paid, shows as an empty cell
// rather than an invalid date.
QString dia(const QDateTime& d)
{
    return d.isNull() ? QString() : d.date().toString(QStringLiteral("dd/MM/yyyy"));
}

// A read-only grid that selects one whole row at a time. Rows are sized later with setRowCount and
// filled cell by cell with celula.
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

void celula(QTableWidget* g, int linha, int coluna, const QString& texto, bool direita = false)
{
    auto* item = new QTableWidgetItem(texto);
    if (direita)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->setItem(linha, coluna, item);
}

// Indexed by Calculo::situacao2, which runs from 1 to 5. Entry 0 is empty so the index needs no
// shift.
const char* const Legendas[] = {"", "A vencer", "Pagas", "Vencidas", "Vencendo Hoje", "Crédito do Cliente"};
// The payment dialog keeps these codes so the NFC-e emitted after a successful write names the
// receivables that were paid.
QStringList codigosDe(const std::vector<LinhaConta>& linhas)
{
    QStringList codigos;
    for (const LinhaConta& l : linhas)
        codigos << l.conta.codigo;
    return codigos;
}

// Labels indexed by Meio, in the enum's order from Dinheiro to Vale. The receipts grid of the list
// uses the same order for its columns 2 to 9.
const char* const NomesMeios[] = {"Dinheiro/Outros:", "Cheque à Vista:", "Cheque à Prazo:", "Cartão Crédito:",
                                  "Cartão Débito:",   "Boleto/Depósito:", "Pix:",           "Vale:"};

} // namespace

// ---- Payment --------------------------------------------------------------------------------------

Tfrmcontasreceber_pgto::Tfrmcontasreceber_pgto(ServicosReceber& s, const ConfiguracaoReceber& cfg,
                                               const ClienteReceber& cliente, std::vector<LinhaConta> selecionadas,
                                               const TotaisSelecao& totais, QDate dataCaixa, QWidget* parent)
    : QDialog(parent), s_(s), cfg_(cfg), codCliente_(cliente.codigo), codigos_(codigosDe(selecionadas)),
      recebimento_(s, cfg, cliente, std::move(selecionadas),
                   [this](const QDate& d, const QString& h) { return pedirBanco(d, h); }),
      v_(ValoresPagamento::abrir(totais.atual, totais.juros, totais.restante)), dataCaixa_(dataCaixa)
{
    // v_ opens from the list's selection totals: the current values as net, their interest, and
    // the amount to pay as total. recebimento_ asks for bank details through pedirBanco when a
    // payment goes to the bank.
    setWindowTitle(QStringLiteral("CONTAS A RECEBER | Recebimento"));
    auto* form = new QFormLayout;
    // Each input gets its label as object name and this dialog as event filter. Enter is therefore
    // handled by eventFilter, which fires editingFinished and moves the focus.
    auto campo = [&](const QString& rotulo) {
        auto* e = new QLineEdit(this);
        e->setObjectName(rotulo);
        e->installEventFilter(this);
        form->addRow(rotulo, e);
        return e;
    };
    lb_liquido = new QLabel(this);
    form->addRow(QStringLiteral("Líquido:"), lb_liquido);
    ed_desconto_pct = campo(QStringLiteral("Desconto %:"));
    ed_desconto_valor = campo(QStringLiteral("Desconto:"));
    ed_juros = campo(QStringLiteral("Juros:"));
    // Interest stays locked until a supervisor authorizes the change through alterarJuros, reached
    // by the F7 button or the F7 shortcut.
    ed_juros->setEnabled(false);
    lb_total = new QLabel(this);
    form->addRow(QStringLiteral("Total:"), lb_total);
    ed_dias = campo(QStringLiteral("Dias a mais:"));
    // The payment date starts at the cash register's date, passed in from the list.
    ed_data = new QDateEdit(dataCaixa, this);
    ed_data->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    form->addRow(QStringLiteral("Pagamento:"), ed_data);
    rb_caixa = new QRadioButton(QStringLiteral("Caixa"), this);
    rb_banco = new QRadioButton(QStringLiteral("Banco"), this);
    // Cash is the default destination. The radios get the filter so that Enter on either one
    // checks it.
    rb_caixa->setChecked(true);
    rb_caixa->installEventFilter(this);
    rb_banco->installEventFilter(this);
    auto* destino = new QHBoxLayout;
    destino->addWidget(rb_caixa);
    destino->addWidget(rb_banco);
    form->addRow(QStringLiteral("Para crédito no:"), destino);
    for (int m = 0; m < QuantidadeMeios; ++m) {
        const QString rotulo = QString::fromUtf8(NomesMeios[m]);
        if (!meioEletronico(m)) {
            ed_meios[m] = campo(rotulo);
            continue;
        }
        // The electronic means carry their charge's buttons beside the amount.
        auto* e = new QLineEdit(this);
        e->setObjectName(rotulo);
        e->installEventFilter(this);
        // Pix gets a PIX charge button; every other electronic means gets a TEF one. The buttons
        // are stored by means index, which eventFilter uses to send the focus from an amount to
        // its button.
        bt_gerar[m] = new QPushButton(m == Pix ? QStringLiteral("Gerar PIX") : QStringLiteral("Gerar TEF"), this);
        bt_consultar[m] = new QPushButton(QStringLiteral("Consultar"), this);
        bt_gerar[m]->setObjectName(QStringLiteral("bt_gerar_%1").arg(m));
        bt_consultar[m]->setObjectName(QStringLiteral("bt_consultar_%1").arg(m));
        auto* linha = new QHBoxLayout;
        linha->addWidget(e);
        linha->addWidget(bt_gerar[m]);
        linha->addWidget(bt_consultar[m]);
        form->addRow(rotulo, linha);
        ed_meios[m] = e;
        connect(bt_gerar[m], &QPushButton::clicked, this, [this, m] { gerar(m); });
        connect(bt_consultar[m], &QPushButton::clicked, this, [this, m] { consultar(m); });
    }
    lb_soma = new QLabel(this);
    lb_restante = new QLabel(this);
    form->addRow(QStringLiteral("SOMATÓRIO:"), lb_soma);
    form->addRow(QStringLiteral("RESTANTE:"), lb_restante);

    bt_gravar = new QPushButton(QStringLiteral("&Gravar"), this);
    bt_gravar->installEventFilter(this);
    auto* alterar = new QPushButton(QStringLiteral("F7 | Alterar"), this);
    auto* cancelar = new QPushButton(QStringLiteral("ESC | Cancelar"), this);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(bt_gravar);
    botoes->addWidget(alterar);
    botoes->addWidget(cancelar);
    auto* raiz = new QVBoxLayout(this);
    raiz->addLayout(form);
    raiz->addLayout(botoes);

    connect(bt_gravar, &QPushButton::clicked, this, &Tfrmcontasreceber_pgto::gravar);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(alterar, &QPushButton::clicked, this, &Tfrmcontasreceber_pgto::alterarJuros);
    // The F7 shortcut runs the same supervisor check as the Alterar button.
    auto* f7 = new QAction(QStringLiteral("Zerar Juros"), this);
    f7->setShortcut(Qt::Key_F7);
    addAction(f7);
    connect(f7, &QAction::triggered, this, &Tfrmcontasreceber_pgto::alterarJuros);

    // Every field exit first reads all fields into v_, so the recalculation also sees the latest
    // typed values of the others. mostrar then writes the resulting values back.
    connect(ed_desconto_pct, &QLineEdit::editingFinished, this, [this] {
        lerCampos();
        v_.aoSairDescontoPct();
        mostrar();
    });
    connect(ed_desconto_valor, &QLineEdit::editingFinished, this, [this] {
        lerCampos();
        v_.aoSairDescontoValor();
        mostrar();
    });
    // jurosAoEntrar_ holds the interest as last settled, and aoSairJuros compares the new value
    // with it. Updating it after the call makes the next exit compare with this one.
    connect(ed_juros, &QLineEdit::editingFinished, this, [this] {
        lerCampos();
        v_.aoSairJuros(jurosAoEntrar_);
        jurosAoEntrar_ = v_.juros;
        mostrar();
    });
    connect(ed_dias, &QLineEdit::editingFinished, this, [this] {
        lerCampos();
        v_.aoSairDiasAMais(cfg_);
        mostrar();
    });
    // A means amount has no arithmetic of its own: leaving it only refreshes the sum and the
    // remaining amount.
    for (QLineEdit* e : ed_meios)
        connect(e, &QLineEdit::editingFinished, this, [this] {
            lerCampos();
            mostrar();
        });
    // In bank mode the means fields are hidden, pago() becomes the whole total and restante()
    // becomes zero, whatever amounts were typed.
    connect(rb_banco, &QRadioButton::toggled, this, [this](bool banco) {
        v_.banco = banco;
        for (QLineEdit* e : ed_meios)
            e->setVisible(!banco);
        mostrar();
    });
    // Electronic amounts refresh their charge buttons on every keystroke, not only when the field
    // is left.
    for (int m = 0; m < QuantidadeMeios; ++m)
        if (meioEletronico(m))
            connect(ed_meios[m], &QLineEdit::textChanged, this, [this] { atualizarEletronicos(); });
    // Set before the first display so that the first interest exit compares with the opening
    // interest.
    jurosAoEntrar_ = v_.juros;
    montarEletronicos();
    mostrar();
    ed_desconto_pct->setFocus();
}

// Reads every field, not only the one just left. A non-numeric number of extra days reads as 0
// through toInt.
void Tfrmcontasreceber_pgto::lerCampos()
{
    v_.descontoPct = lerValor(ed_desconto_pct);
    v_.descontoValor = lerValor(ed_desconto_valor);
    v_.juros = lerValor(ed_juros);
    v_.diasAMais = ed_dias->text().trimmed().toInt();
    for (int m = 0; m < QuantidadeMeios; ++m)
        v_.meios[m] = lerValor(ed_meios[m]);
}

// Rewrites the editable fields as well as the labels, so a typed "10" shows again as "10,00" and a
// value changed by the arithmetic appears in its field.
void Tfrmcontasreceber_pgto::mostrar()
{
    atualizarEletronicos();
    lb_liquido->setText(v_.liquido.toBrazilian(2));
    escreverValor(ed_desconto_pct, v_.descontoPct);
    escreverValor(ed_desconto_valor, v_.descontoValor);
    escreverValor(ed_juros, v_.juros);
    lb_total->setText(v_.total.toBrazilian(2));
    lb_soma->setText(v_.soma().toBrazilian(2));
    lb_restante->setText(v_.restante().toBrazilian(2));
}

// Without the authorization, interest stays locked and the focus goes to the cash amount.
void Tfrmcontasreceber_pgto::alterarJuros()
{
    if (s_.autorizarSupervisor()) {
        ed_juros->setEnabled(true);
        ed_juros->setFocus();
        ed_juros->selectAll();
    } else {
        ed_meios[Dinheiro]->setFocus();
    }
}

// Enter on a field fires its editingFinished and moves the focus along a fixed route: discount %,
// discount value, extra days, Caixa, then the means in order. Every Enter is consumed, even when
// no next widget is chosen.
bool Tfrmcontasreceber_pgto::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    if (tecla != Qt::Key_Return && tecla != Qt::Key_Enter)
        return QDialog::eventFilter(objeto, evento);
    // Enter on Gravar writes at once instead of going through the button's click.
    if (objeto == bt_gravar) {
        gravar();
        return true;
    }
    if (auto* e = qobject_cast<QLineEdit*>(objeto))
        emit e->editingFinished();
    QWidget* proximo = nullptr;
    if (objeto == ed_desconto_pct)
        proximo = ed_desconto_valor;
    else if (objeto == ed_desconto_valor)
        proximo = ed_dias;
    else if (objeto == ed_juros || objeto == ed_dias)
        proximo = rb_caixa;
    else if (objeto == rb_caixa) {
        // Enter on Caixa checks it and goes to the cash amount. Enter on Banco goes straight to
        // Gravar, because the means fields are hidden in bank mode.
        rb_caixa->setChecked(true);
        proximo = ed_meios[Dinheiro];
    } else if (objeto == rb_banco) {
        rb_banco->setChecked(true);
        proximo = bt_gravar;
    } else if (const int m = int(std::find(ed_meios.begin(), ed_meios.end(), objeto) - ed_meios.begin());
               m < QuantidadeMeios && bt_gerar[m] && bt_gerar[m]->isVisible() && bt_gerar[m]->isEnabled()) {
        // An amount to charge: its "Gerar" button is next.
        proximo = bt_gerar[m];
    } else if (objeto == ed_meios[Boleto] && !s_.canais.pixLigado()) {
        proximo = bt_gravar;
    } else if (objeto == ed_meios[Vale]) {
        proximo = bt_gravar;
    } else {
        // Otherwise the focus goes to the next means in enum order; for example, Dinheiro (0)
        // leads to Cheque à Vista (1).
        for (int m = 0; m + 1 < QuantidadeMeios; ++m)
            if (objeto == ed_meios[m])
                proximo = ed_meios[m + 1];
    }
    if (proximo)
        proximo->setFocus();
    return true;
}

// Asks for the account, document, history and date of a bank payment. Returns nullopt when the
// operator cancels or no account was chosen.
std::optional<DadosBanco> Tfrmcontasreceber_pgto::pedirBanco(const QDate& dataPagamento, const QString& historico)
{
    QDialog d(this);
    d.setWindowTitle(QStringLiteral("CONTAS A RECEBER | Banco"));
    auto* form = new QFormLayout(&d);
    auto* edData = new QDateEdit(dataPagamento, &d);
    auto* edConta = new QLineEdit(&d);
    auto* edDoc = new QLineEdit(&d);
    auto* edHist = new QLineEdit(historico, &d);
    form->addRow(QStringLiteral("Data:"), edData);
    form->addRow(QStringLiteral("Conta:"), edConta);
    form->addRow(QStringLiteral("Documento:"), edDoc);
    form->addRow(QStringLiteral("Histórico:"), edHist);
    auto* botoes = new QDialogButtonBox(&d);
    botoes->addButton(QStringLiteral("Gravar"), QDialogButtonBox::AcceptRole);
    botoes->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    form->addRow(botoes);
    connect(botoes, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    ContasServidor contas(s_.servidor);
    QString codigo;
    // Gravar looks up the typed account. Only when nothing matches does it open a locator over all
    // accounts, and the dialog closes only once an account code is known.
    connect(botoes, &QDialogButtonBox::accepted, &d, [&] {
        auto achadas = contas.contasCorrentes(edConta->text());
        if (!achadas || achadas->empty()) {
            // The account locator over every account, filtered as the operator types.
            const auto todas = contas.contasCorrentes();
            // If there are no accounts at all, Gravar does nothing and the dialog stays open until
            // Cancelar.
            if (!todas || todas->empty())
                return;
            QDialog loc(&d);
            loc.setWindowTitle(QStringLiteral("CONTA CORRENTE | Localizar"));
            auto* filtro = new QLineEdit(&loc);
            auto* lista = new QListWidget(&loc);
            auto* l = new QVBoxLayout(&loc);
            l->addWidget(filtro);
            l->addWidget(lista);
            for (const ContaCorrente& c : *todas) {
                auto* item = new QListWidgetItem(c.conta + QStringLiteral(" - ") + c.banco, lista);
                item->setData(Qt::UserRole, c.codigo);
            }
            lista->setCurrentRow(0);
            // Typing hides the rows that do not contain the text, ignoring case. The current row
            // is not moved by the filter.
            connect(filtro, &QLineEdit::textChanged, &loc, [lista](const QString& t) {
                for (int i = 0; i < lista->count(); ++i)
                    lista->item(i)->setHidden(!lista->item(i)->text().contains(t, Qt::CaseInsensitive));
            });
            connect(filtro, &QLineEdit::returnPressed, &loc, &QDialog::accept);
            connect(lista, &QListWidget::itemActivated, &loc, &QDialog::accept);
            if (loc.exec() != QDialog::Accepted || !lista->currentItem())
                return;
            codigo = lista->currentItem()->data(Qt::UserRole).toString();
        } else {
            // When several accounts match the typed text, the first one is taken.
            codigo = achadas->front().codigo;
        }
        d.accept();
    });
    // Closing the dialog with no account chosen counts as cancelling.
    if (d.exec() != QDialog::Accepted || codigo.isEmpty())
        return std::nullopt;
    // The document and history are trimmed. The date is the one in the field, which may differ
    // from the payment date passed in.
    return DadosBanco{codigo, edDoc->text().trimmed(), edHist->text().trimmed(), edData->date()};
}

void Tfrmcontasreceber_pgto::gravar()
{
    // Reads the fields first, so the write uses the values as typed even when the last field was
    // never left.
    lerCampos();
    // Nothing is written while a charge still waits for its answer.
    if (pendente_)
        return;
    // The charges leave the journal with the write: the receipt's NFC-e takes them from it first.
    std::optional<RecebimentoEletronico> eletronico;
    if (s_.nfceRecebimento && cobrancas_)
        eletronico = lerRecebimentoEletronico(s_.canais.local, cobrancas_->chave(), cobrado_);
    // The outcome carries how the attempt ended and, when the dialog should stay open, which field
    // gets the focus.
    const auto saida = recebimento_.gravar(v_, ed_data->date(), dataCaixa_, cobrado_, cobrancas_.get());
    switch (saida.fim) {
    case Recebimento::Fim::Gravado:
        gravado_ = true;
        // The NFC-e is emitted only after a successful write, with the customer code as a number
        // and the codes of the paid receivables.
        if (eletronico)
            s_.nfceRecebimento->emitir(*eletronico, codCliente_.toInt(), codigos_);
        accept();
        return;
    case Recebimento::Fim::Abandonado:
        // The operator was told; what was charged stays recorded for the next payment.
        abandonado_ = true;
        reject();
        return;
    case Recebimento::Fim::Voltar:
        // Voltar keeps the dialog open; the switch below puts the focus on the field named in the
        // outcome.
        break;
    }
    switch (saida.campo) {
    case Recebimento::Campo::DescontoPct: ed_desconto_pct->setFocus(); break;
    case Recebimento::Campo::DescontoValor: ed_desconto_valor->setFocus(); break;
    case Recebimento::Campo::Dinheiro: ed_meios[Dinheiro]->setFocus(); break;
    case Recebimento::Campo::Nenhum: break;
    }
}

// ---- List -----------------------------------------------------------------------------------------

Tfrmcontasreceber::Tfrmcontasreceber(ServicosReceber& s, customers::ClientesServidor& clientesServidor, QWidget* parent)
    : QDialog(parent), s_(s), clientesServidor_(clientesServidor), contas_(s.servidor)
{
    // The widgets are built first, so the dialog still opens when the checks below fail; only a
    // read configuration sets abriu_.
    setWindowTitle(QStringLiteral("CONTAS A RECEBER | Módulo de Consulta e Baixa"));
    montar();
    // With no terminal number configured, the configuration is never read and abriu_ is not set.
    if (s_.codCaixa.trimmed().isEmpty()) {
        s_.prompts.message(QStringLiteral("Não foi configurado o número do terminal! Esta venda será finalizada!"), {},
                           PromptIcon::Error);
        return;
    }
    const auto cfg = contas_.configuracao();
    if (!cfg) {
        s_.prompts.message(QStringLiteral("Ocorreram problemas na abertura da tabela de contas a receber!\r\rMensagem original: ")
                               + cfg.erro,
                           QStringLiteral("Atenção"), PromptIcon::Error);
        return;
    }
    // Read once per opening. Every calcular in preencher uses this copy.
    cfg_ = *cfg;
    abriu_ = true;
    ed_nome->setFocus();
}

void Tfrmcontasreceber::montar()
{
    ed_codigo = new QLineEdit(this);
    ed_nome = new QLineEdit(this);
    ed_boleto = new QLineEdit(this);
    ed_codigo->setObjectName(QStringLiteral("ed_codigo"));
    ed_nome->setObjectName(QStringLiteral("ed_nome"));
    ed_boleto->setObjectName(QStringLiteral("ed_boleto"));
    cb_situacao = new QComboBox(this);
    // filtro() casts the index of this combo to Filtro, so the order of these four items must
    // match that enum.
    cb_situacao->addItems({QStringLiteral("Abertas"), QStringLiteral("Vencidas"), QStringLiteral("Recebidas"),
                           QStringLiteral("Todas")});
    auto* topo = new QGridLayout;
    topo->addWidget(new QLabel(QStringLiteral("Código:"), this), 0, 0);
    topo->addWidget(ed_codigo, 0, 1);
    topo->addWidget(new QLabel(QStringLiteral("Nome:"), this), 0, 2);
    topo->addWidget(ed_nome, 0, 3);
    topo->addWidget(new QLabel(QStringLiteral("Boleto:"), this), 0, 4);
    topo->addWidget(ed_boleto, 0, 5);
    topo->addWidget(new QLabel(QStringLiteral("F10 | Situação:"), this), 0, 6);
    topo->addWidget(cb_situacao, 0, 7);
    lb_cliente = new QLabel(this);
    lb_nosso_numero = new QLabel(this);
    // Clicking the label goes through eventFilter to alterarNossoNumero.
    lb_nosso_numero->setCursor(Qt::PointingHandCursor);
    lb_nosso_numero->installEventFilter(this);

    // Column 1 holds the "X" that mostrarTotais writes from the marks. Column 12 is rewritten by
    // alterarNossoNumero. Clicking the header of column 0 shows the legend.
    grid = novaGrade({QStringLiteral("?"), QStringLiteral("X"), QStringLiteral("Código"), QStringLiteral("Documento"),
                      QStringLiteral("Emissão"), QStringLiteral("Vencimento"), QStringLiteral("Valor Original"),
                      QStringLiteral("Valor Pago"), QStringLiteral("Valor Atual"), QStringLiteral("Dias"),
                      QStringLiteral("Juros"), QStringLiteral("Restante"), QStringLiteral("Nosso Número")},
                     this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->installEventFilter(this);
    // Columns 2 to 9 are the eight means in Meio order, which mostrarRecebimentos fills with 2 +
    // m.
    grid_recebimentos = novaGrade({QStringLiteral("Data"), QStringLiteral("Valor Pago"), QStringLiteral("Dinheiro"),
                                   QStringLiteral("Cheque AV"), QStringLiteral("Cheque AP"), QStringLiteral("Cartão Créd."),
                                   QStringLiteral("Cartão Déb."), QStringLiteral("Boleto"), QStringLiteral("Pix"),
                                   QStringLiteral("Vale"), QStringLiteral("Troco"), QStringLiteral("Crédito"),
                                   QStringLiteral("Destino")},
                                  this);
    grid_produtos = novaGrade({QStringLiteral("Produto"), QStringLiteral("Qtde"), QStringLiteral("Unitário"),
                               QStringLiteral("Total")},
                              this);
    lb_aviso_recebimentos = new QLabel(this);
    lb_aviso_produtos = new QLabel(this);
    abas = new QTabWidget(this);
    abas->addTab(grid, QStringLiteral("F1 | Relação de Contas"));
    // Each secondary tab puts a warning label above its grid. The label shows why the grid is
    // empty.
    auto aba = [&](QTableWidget* g, QLabel* aviso, const QString& titulo) {
        auto* w = new QWidget(this);
        auto* l = new QVBoxLayout(w);
        l->addWidget(aviso);
        l->addWidget(g);
        abas->addTab(w, titulo);
    };
    aba(grid_recebimentos, lb_aviso_recebimentos, QStringLiteral("F7 | Recebimentos"));
    aba(grid_produtos, lb_aviso_produtos, QStringLiteral("F9 | Produtos"));
    lb_totais = new QLabel(this);
    lb_selecionado = new QLabel(this);
    // The selection total shows only while it is not zero. The credit label shows only after
    // mostrarCredito reads a value.
    lb_selecionado->hide();
    lb_credito = new QLabel(this);
    lb_credito->hide();

    auto* btReceber = new QPushButton(QStringLiteral("F2 | Receber"), this);
    auto* liquidarBt = new QPushButton(QStringLiteral("F3 | Liquidar"), this);
    auto* recibo = new QPushButton(QStringLiteral("F6 | Recibo"), this);
    auto* carne = new QPushButton(QStringLiteral("F8 | Carnê"), this);
    auto* fechar = new QPushButton(QStringLiteral("ESC | Fechar"), this);
    // No button becomes the dialog's default, so Enter in the search fields reaches their
    // returnPressed instead of pressing a button.
    for (QPushButton* b : {btReceber, liquidarBt, recibo, carne, fechar})
        b->setAutoDefault(false);
    connect(recibo, &QPushButton::clicked, this, &Tfrmcontasreceber::reimprimirRecibo);
    connect(btReceber, &QPushButton::clicked, this, &Tfrmcontasreceber::receber);
    connect(liquidarBt, &QPushButton::clicked, this, &Tfrmcontasreceber::liquidar);
    connect(carne, &QPushButton::clicked, this, &Tfrmcontasreceber::reimprimirCarne);
    // The button first takes the focus back from the list; only from elsewhere does it close the
    // dialog.
    connect(fechar, &QPushButton::clicked, this, [this] {
        if (grid->hasFocus())
            ed_nome->setFocus();
        else
            reject();
    });
    // While the list has the focus, Esc and the button return to the name field.
    connect(qApp, &QApplication::focusChanged, fechar, [this, fechar](QWidget*, QWidget* agora) {
        // The connection's context is the button, so it is dropped together with the button.
        fechar->setText(agora == grid ? QStringLiteral("ESC | Retornar") : QStringLiteral("ESC | Fechar"));
    });
    auto* botoes = new QHBoxLayout;
    for (QPushButton* b : {btReceber, liquidarBt, recibo, carne, fechar})
        botoes->addWidget(b);

    auto* raiz = new QVBoxLayout(this);
    raiz->addLayout(topo);
    raiz->addWidget(lb_cliente);
    raiz->addWidget(lb_nosso_numero);
    raiz->addWidget(abas);
    raiz->addWidget(lb_totais);
    raiz->addWidget(lb_selecionado);
    raiz->addWidget(lb_credito);
    raiz->addLayout(botoes);

    // The popup menu carries the keys.
    auto* menu = new QMenu(this);
    // Actions added to the dialog with window context fire their keys even when the menu is
    // closed. An action without fazer only shows in the menu.
    auto acao = [&](const QString& texto, const QKeySequence& tecla, std::function<void()> fazer) {
        auto* a = menu->addAction(texto);
        a->setShortcut(tecla);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        if (fazer)
            connect(a, &QAction::triggered, this, std::move(fazer));
    };
    acao(QStringLiteral("Relação de Contas"), Qt::Key_F1, [this] { abas->setCurrentIndex(0); grid->setFocus(); });
    acao(QStringLiteral("Receber"), Qt::Key_F2, [this] { receber(); });
    acao(QStringLiteral("Liquidar"), Qt::Key_F3, [this] { liquidar(); });
    acao(QStringLiteral("Recibo"), Qt::Key_F6, [this] { reimprimirRecibo(); });
    acao(QStringLiteral("Recebimentos"), Qt::Key_F7, [this] { mostrarRecebimentos(); });
    acao(QStringLiteral("F8 | Carnê"), Qt::Key_F8, [this] { reimprimirCarne(); });
    acao(QStringLiteral("Produtos"), Qt::Key_F9, [this] { mostrarProdutos(); });
    acao(QStringLiteral("Localizar"), Qt::Key_F10, [this] { proximaSituacao(); });
    // These entries appear in the menu with no key and no handler.
    for (const char* nada : {"Incluir", "Alterar", "Excluir", "Extornar", "Renegociar", "Gerar Boletos", "Imprimir Cheque"})
        acao(QString::fromUtf8(nada), {}, {});
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this, menu](const QPoint& p) { menu->popup(mapToGlobal(p)); });
    auto* localizar = new QAction(this);
    // Ctrl+L opens the customer locator with no preset search.
    localizar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    addAction(localizar);
    connect(localizar, &QAction::triggered, this, [this] {
        customers::RegistroLocalizado r;
        customers::Tfrmxloc_cliente loc(clientesServidor_, r, s_.prompts, {}, this);
        loc.exec();
        // An empty code means the locator was closed without a choice.
        if (r.codigo.isEmpty())
            return;
        ed_codigo->setText(r.codigo);
        pesquisarCliente();
    });

    connect(ed_codigo, &QLineEdit::returnPressed, this, [this] { pesquisarCliente(); });
    // Enter on the name clears the code, so pesquisarCliente searches by name.
    connect(ed_nome, &QLineEdit::returnPressed, this, [this] {
        ed_codigo->clear();
        pesquisarCliente();
    });
    connect(ed_boleto, &QLineEdit::returnPressed, this, [this] { pesquisarBoleto(); });
    ed_boleto->installEventFilter(this);
    // Changing the filter reloads the customer's receivables, replacing any result of a boleto
    // search. Nothing is reloaded while no customer is shown.
    connect(cb_situacao, &QComboBox::currentIndexChanged, this, [this] {
        if (cliente_)
            carregar();
    });
    // Double-clicking a row toggles its mark. This is the same toggle as Space in eventFilter.
    connect(grid, &QTableWidget::cellDoubleClicked, this, [this](int linha, int) { alternar(linha); });
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int coluna) {
        if (coluna == 0)
            legenda();
    });
    // The first argument of the signal is the new current row. It stays in range before linhas_ is
    // indexed.
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int linha) {
        if (linha >= 0 && linha < int(linhas_.size()))
            lb_nosso_numero->setText(QStringLiteral("Nosso Número: ") + linhas_[std::size_t(linha)].conta.nossoNumero);
    });
    resize(1000, 600);
}

Filtro Tfrmcontasreceber::filtro() const
{
    // Relies on the combo's items being in the order of Filtro's values.
    return static_cast<Filtro>(cb_situacao->currentIndex());
}

void Tfrmcontasreceber::proximaSituacao()
{
    // F10 cycles the filter. From Todas (3) it goes to (3 + 1) % 4 = 0, Abertas, and the index
    // change reloads the list.
    cb_situacao->setCurrentIndex((cb_situacao->currentIndex() + 1) % cb_situacao->count());
}

void Tfrmcontasreceber::mostrarCliente(const ClienteReceber& c)
{
    cliente_ = c;
    // The credit shown belonged to the previous customer. It stays hidden until mostrarCredito
    // reads it again.
    lb_credito->hide();
    ed_codigo->setText(c.codigo);
    ed_nome->setText(c.nome);
    lb_cliente->setText(c.linhaEndereco() + QStringLiteral("   CPF/CNPJ: ") + c.cpf + QStringLiteral("   Limite: ")
                        + c.limite.toBrazilian(2));
}

void Tfrmcontasreceber::pesquisarCliente()
{
    // A filled code takes precedence; with an empty code the name is searched.
    const QString texto = ed_codigo->text().trimmed().isEmpty() ? ed_nome->text() : ed_codigo->text();
    const auto achados = contas_.clientes(texto);
    if (!achados || achados->empty()) {
        s_.prompts.message(QStringLiteral("Cliente não encontrado!"), QStringLiteral("Atenção"), PromptIcon::Warning);
        ed_nome->setFocus();
        return;
    }
    // A single match loads directly. Several open the customer locator, preset to search the name
    // with the typed text.
    if (achados->size() == 1) {
        mostrarCliente(achados->front());
        carregar();
        return;
    }
    customers::RegistroLocalizado r;
    customers::Tfrmxloc_cliente loc(clientesServidor_, r, s_.prompts,
                                    customers::ClientesServidor::pesquisa(customers::ClientesServidor::Campo::Nome, true,
                                                                          texto.trimmed()),
                                    this);
    loc.exec();
    if (r.codigo.isEmpty())
        return;
    // The locator gives back only a code, so the customer is read again before it is shown.
    if (const auto c = contas_.cliente(r.codigo)) {
        mostrarCliente(*c);
        carregar();
    }
}

void Tfrmcontasreceber::pesquisarBoleto()
{
    QString texto = ed_boleto->text().trimmed();
    if (texto.isEmpty()) {
        ed_nome->setFocus();
        return;
    }
    // Every ';' becomes '/': for example, "123;1" is searched as "123/1", and the field shows the
    // changed text.
    if (texto.contains(QLatin1Char(';'))) {
        texto.replace(QLatin1Char(';'), QLatin1Char('/'));
        ed_boleto->setText(texto);
    }
    linhas_.clear();
    auto achadas = contas_.porBoleto(texto, filtro(), s_.hoje);
    if (!achadas || achadas->empty()) {
        s_.prompts.message(QStringLiteral("Boleto não encontrado!"), QStringLiteral("Aviso"));
        // On no match the grid and the selection totals are emptied, while the customer shown
        // stays as it was.
        preencher({}, true);
        ed_boleto->setFocus();
        return;
    }
    // Several receivables found: the operator picks one. The search then runs again with that
    // nosso número, keeping only the rows whose number equals it exactly.
    if (achadas->size() > 1) {
        QDialog d(this);
        d.setWindowTitle(QStringLiteral("Boletos Encontrados"));
        auto* lista = new QListWidget(&d);
        (new QVBoxLayout(&d))->addWidget(lista);
        for (const ContaReceber& c : *achadas)
            lista->addItem(c.nossoNumero + QStringLiteral("  ") + c.codigo + QStringLiteral("  ") + dia(c.dataVencimento));
        lista->setCurrentRow(0);
        connect(lista, &QListWidget::itemActivated, &d, &QDialog::accept);
        // Closing the choice leaves linhas_ empty while the grid still shows the previous rows.
        if (d.exec() != QDialog::Accepted || lista->currentRow() < 0)
            return;
        const QString numero = (*achadas)[std::size_t(lista->currentRow())].nossoNumero;
        auto exatas = contas_.porBoleto(numero, filtro(), s_.hoje);
        if (!exatas)
            return;
        std::vector<ContaReceber> mesmas;
        for (const ContaReceber& c : *exatas)
            if (c.nossoNumero == numero)
                mesmas.push_back(c);
        achadas = Resultado<std::vector<ContaReceber>>::ok(mesmas);
    }
    // The owner of the first row found is shown. If that read fails, the previous customer stays
    // in cliente_.
    if (const auto c = contas_.cliente(achadas->front().codCliente))
        mostrarCliente(*c);
    preencher(*achadas, true);
}

void Tfrmcontasreceber::carregar()
{
    if (!cliente_)
        return;
    const auto lidas = contas_.doCliente(cliente_->codigo, filtro(), s_.hoje);
    if (!lidas) {
        s_.prompts.message(QStringLiteral("Ocorreram problemas na abertura da tabela de contas a receber!\r\rMensagem original: ")
                               + lidas.erro,
                           QStringLiteral("Atenção"), PromptIcon::Error);
        return;
    }
    // When the customer's situacao is 3 and desbloquearSemAbertas reports true, the local copy
    // becomes 1 to match.
    if (cliente_->situacao == 3)
        if (const auto r = contas_.desbloquearSemAbertas(cliente_->codigo); r && *r)
            cliente_->situacao = 1;
    preencher(*lidas, false);
}

void Tfrmcontasreceber::preencher(const std::vector<ContaReceber>& contas, bool porBoleto)
{
    // Rebuilding the rows drops every mark, so the selection totals start again from zero.
    linhas_.clear();
    for (const ContaReceber& c : contas)
        linhas_.push_back({c, calcular(c, cfg_, s_.hoje), false});
    totais_ = {};
    grid->setRowCount(int(linhas_.size()));
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const LinhaConta& l = linhas_[std::size_t(i)];
        celula(grid, i, 0, QString::fromUtf8(Legendas[l.calculo.situacao2]));
        celula(grid, i, 1, QString());
        celula(grid, i, 2, l.conta.codigo);
        celula(grid, i, 3, l.conta.documento);
        celula(grid, i, 4, dia(l.conta.dataEmissao));
        celula(grid, i, 5, dia(l.conta.dataVencimento));
        celula(grid, i, 6, l.conta.valorOriginal.toBrazilian(2), true);
        celula(grid, i, 7, l.conta.valorPago.toBrazilian(2), true);
        celula(grid, i, 8, l.conta.valorAtual.toBrazilian(2), true);
        celula(grid, i, 9, QString::number(l.calculo.dias), true);
        celula(grid, i, 10, l.calculo.juros.toBrazilian(2), true);
        celula(grid, i, 11, l.calculo.restante.toBrazilian(2), true);
        celula(grid, i, 12, l.conta.nossoNumero);
    }
    const TotaisLista t = totaisLista(linhas_);
    // For a boleto search the original amount is derived as total minus interest minus credit. For
    // example, a total of 150,00 with 10,00 of interest and no credit gives 140,00.
    const Decimal original = porBoleto ? t.total - t.juros - t.credito : t.original;
    lb_totais->setText(QStringLiteral("Juros: ") + t.juros.toBrazilian(2) + QStringLiteral("   Crédito: ")
                       + t.credito.toBrazilian(2) + QStringLiteral("   Valor Total: ") + t.total.toBrazilian(2)
                       + QStringLiteral("   Valor Original: ") + original.toBrazilian(2) + QStringLiteral("   Valor Pago: ")
                       + t.pago.toBrazilian(2) + QStringLiteral("   Subtotal: ") + (original - t.pago).toBrazilian(2));
    mostrarTotais();
    abas->setCurrentIndex(0);
    // With rows present, the first row's code cell becomes current and the grid takes the focus,
    // ready for Space or Enter.
    if (!linhas_.empty()) {
        grid->setCurrentCell(0, 2);
        grid->setFocus();
    }
}

void Tfrmcontasreceber::mostrarTotais()
{
    // The "X" column is rewritten from linhas_ after every change of marks.
    for (int i = 0; i < int(linhas_.size()); ++i)
        if (QTableWidgetItem* item = grid->item(i, 1))
            item->setText(linhas_[std::size_t(i)].marcada ? QStringLiteral("X") : QString());
    lb_selecionado->setText(QStringLiteral("Total das Prestações Selecionadas: ") + totais_.restante.toBrazilian(2));
    lb_selecionado->setVisible(!totais_.restante.isZero());
}

void Tfrmcontasreceber::alternar(int linha)
{
    // Guards against a current row of -1 on an empty grid.
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    alternarMarca(linhas_[std::size_t(linha)], totais_);
    mostrarTotais();
}

void Tfrmcontasreceber::liquidar()
{
    // Marks every open row and recomputes the totals, then opens the payment at once.
    totais_ = receivables::liquidar(linhas_);
    mostrarTotais();
    receber();
}

void Tfrmcontasreceber::receber()
{
    if (linhas_.empty() || !cliente_) {
        s_.prompts.message(QStringLiteral("Este cliente não possui nenhuma conta para ser paga"));
        return;
    }
    // With nothing marked, the current row is marked. A current row of -1 becomes 0 through max.
    if (totais_.quantidade == 0) {
        const int atual = std::max(0, grid->currentRow());
        if (!linhas_[std::size_t(atual)].marcada)
            alternar(atual);
    }
    std::vector<LinhaConta> selecionadas;
    // Only open rows (situacao 1) are paid, even when a paid row carries a mark.
    for (const LinhaConta& l : linhas_)
        if (l.marcada && l.conta.situacao == 1)
            selecionadas.push_back(l);
    if (selecionadas.empty()) {
        s_.prompts.message(QStringLiteral("Este cliente não possui nenhuma conta para ser paga"));
        return;
    }
    // A payment needs the terminal's cash register open (situacao 1). If reading the register
    // fails, the server's error text is shown instead.
    const auto caixa = contas_.caixa(s_.codCaixa);
    if (!caixa || caixa->situacao != 1) {
        // toInt drops leading zeros, so a register code "007" shows as 7.
        s_.prompts.message(caixa ? QStringLiteral("O caixa ") + QString::number(s_.codCaixa.toInt())
                                       + QStringLiteral(" está fechado! Favor verificar...")
                                 : caixa.erro,
                           QStringLiteral("Atenção"), PromptIcon::Warning);
        return;
    }
    mostrarCredito();
    // The payment date starts at the cash register's date, not at today's date.
    Tfrmcontasreceber_pgto pgto(s_, cfg_, *cliente_, std::move(selecionadas), totais_, caixa->data, this);
    pgto.exec();
    // Reloads after the dialog closes, whatever its outcome, so paid rows change situation and
    // every mark is cleared.
    carregar();
    mostrarCredito();
}

// The customer's credit as the server holds it, whatever the filter shows.
void Tfrmcontasreceber::mostrarCredito()
{
    if (!cliente_)
        return;
    const auto credito = contas_.credito(cliente_->codigo);
    if (!credito) {
        lb_credito->hide();
        return;
    }
    lb_credito->setText(QStringLiteral("Crédito do Cliente: ") + credito->toBrazilian(2));
    lb_credito->show();
}

void Tfrmcontasreceber::mostrarRecebimentos()
{
    abas->setCurrentIndex(1);
    grid_recebimentos->setRowCount(0);
    // The receipts shown belong to the current row, whether or not it is marked.
    const int atual = grid->currentRow();
    if (linhas_.empty() || atual < 0 || !cliente_) {
        lb_aviso_recebimentos->setText(QStringLiteral("Não tem nenhuma conta selecionada!"));
        return;
    }
    const auto r = contas_.recebimentos(linhas_[std::size_t(atual)].conta.codigo, cliente_->codigo);
    if (!r || r->empty()) {
        lb_aviso_recebimentos->setText(QStringLiteral("Esta conta não possue nenhum recebimento!"));
        return;
    }
    lb_aviso_recebimentos->clear();
    grid_recebimentos->setRowCount(int(r->size()));
    for (int i = 0; i < int(r->size()); ++i) {
        const RecebimentoAnterior& x = (*r)[std::size_t(i)];
        celula(grid_recebimentos, i, 0, x.data.toString(QStringLiteral("dd/MM/yyyy")));
        celula(grid_recebimentos, i, 1, x.pago.toBrazilian(2), true);
        for (int m = 0; m < QuantidadeMeios; ++m)
            celula(grid_recebimentos, i, 2 + m, x.meios[m].toBrazilian(2), true);
        celula(grid_recebimentos, i, 10, x.troco.toBrazilian(2), true);
        celula(grid_recebimentos, i, 11, x.credito.toBrazilian(2), true);
        // Destination 2 shows as Banco; any other value shows as Caixa.
        celula(grid_recebimentos, i, 12, x.caixaBanco == 2 ? QStringLiteral("Banco") : QStringLiteral("Caixa"));
    }
}

void Tfrmcontasreceber::mostrarProdutos()
{
    abas->setCurrentIndex(2);
    grid_produtos->setRowCount(0);
    const int atual = grid->currentRow();
    if (linhas_.empty() || atual < 0 || !cliente_) {
        lb_aviso_produtos->setText(QStringLiteral("Nenhuma conta selecionada"));
        return;
    }
    // The products come from the sale the current receivable belongs to.
    const auto r = contas_.produtos(linhas_[std::size_t(atual)].conta.codVenda, cliente_->codigo);
    if (!r) {
        lb_aviso_produtos->setText(QStringLiteral("Houve erro no filtro! Verifique os Dados!"));
        return;
    }
    lb_aviso_produtos->clear();
    grid_produtos->setRowCount(int(r->size()));
    for (int i = 0; i < int(r->size()); ++i) {
        const ProdutoDaVenda& p = (*r)[std::size_t(i)];
        celula(grid_produtos, i, 0, p.produto);
        celula(grid_produtos, i, 1, p.qtde.toBrazilian(3), true);
        celula(grid_produtos, i, 2, p.unitario.toBrazilian(2), true);
        celula(grid_produtos, i, 3, p.total.toBrazilian(2), true);
    }
}

void Tfrmcontasreceber::reimprimirCarne()
{
    if (linhas_.empty() || !cliente_)
        return;
    // The progress message is optional. When present it is set before printing and cleared with an
    // empty text afterwards.
    if (s_.mensagem)
        s_.mensagem(QStringLiteral("Aguarde! Imprimindo Comprovante..."));
    // The booklet covers every row listed, marked or not.
    s_.impressora.imprimir(QStringLiteral("CARNE"), linhasCarne(*cliente_, linhas_));
    if (s_.mensagem)
        s_.mensagem({});
}

// The receipt of the receivables already paid, once more: the marked rows, or the current one when
// none is marked, each with the last receipt written for it.
void Tfrmcontasreceber::reimprimirRecibo()
{
    if (linhas_.empty() || !cliente_) {
        s_.prompts.message(QStringLiteral("Não tem nenhuma conta selecionada!"));
        return;
    }
    std::vector<const LinhaConta*> escolhidas;
    for (const LinhaConta& l : linhas_)
        if (l.marcada)
            escolhidas.push_back(&l);
    if (escolhidas.empty())
        escolhidas.push_back(&linhas_[std::size_t(std::clamp(grid->currentRow(), 0, int(linhas_.size()) - 1))]);
    std::vector<ContaPaga> pagas;
    QStringList vistos;   // receivables sharing a receipt code prefix share its rows: each row once
    for (const LinhaConta* l : escolhidas) {
        const auto r = contas_.recebimentos(l->conta.codigo, cliente_->codigo);
        if (!r) {
            // One failed read stops the whole reprint and nothing is printed.
            s_.prompts.message(r.erro, QStringLiteral("Atenção"), PromptIcon::Error);
            return;
        }
        // Only the latest receipt of each receivable is reprinted. Receivables with no receipt are
        // skipped.
        if (r->empty() || vistos.contains(r->back().codigo))
            continue;
        vistos << r->back().codigo;
        pagas.push_back({l->conta, r->back()});
    }
    if (pagas.empty()) {
        s_.prompts.message(QStringLiteral("Esta conta não possue nenhum recebimento!"));
        return;
    }
    if (s_.mensagem)
        s_.mensagem(QStringLiteral("Aguarde! Imprimindo Comprovante..."));
    imprimirRecibo(s_, cfg_, *cliente_, reciboAnterior(pagas));
    if (s_.mensagem)
        s_.mensagem({});
}

void Tfrmcontasreceber::alterarNossoNumero()
{
    const int atual = grid->currentRow();
    if (atual < 0 || atual >= int(linhas_.size()))
        return;
    // Once a supervisor authorizes, further changes of nosso número in this dialog ask no more.
    if (!supervisorBoleto_) {
        if (!s_.autorizarSupervisor())
            return;
        supervisorBoleto_ = true;
    }
    LinhaConta& l = linhas_[std::size_t(atual)];
    const auto novo = s_.prompts.input(QStringLiteral("Alterar Boleto"), QStringLiteral("Informe o \"Nosso Número\":"),
                                       l.conta.nossoNumero);
    if (!novo)
        return;
    // The trimmed number is saved. The row, the grid cell and the label change only after the
    // server accepts it.
    if (const auto r = contas_.alterarNossoNumero(l.conta.codigo, novo->trimmed()); !r) {
        s_.prompts.message(r.erro, QStringLiteral("Atenção"), PromptIcon::Error);
        return;
    }
    l.conta.nossoNumero = novo->trimmed();
    celula(grid, atual, 12, l.conta.nossoNumero);
    lb_nosso_numero->setText(QStringLiteral("Nosso Número: ") + l.conta.nossoNumero);
}

void Tfrmcontasreceber::legenda()
{
    // The daily interest shows as money or as a percentage according to jurosDinheiro: for example
    // "R$ 0,50" or "0,50%".
    const QString juros = cfg_.jurosDinheiro ? QStringLiteral("R$ ") + cfg_.valorJuros.toBrazilian(2)
                                             : cfg_.valorJuros.toBrazilian(2) + QStringLiteral("%");
    QString texto;
    // Runs from 1 to 5, skipping the empty entry 0.
    for (int i = 1; i <= 5; ++i)
        texto += QString::number(i) + QStringLiteral(" - ") + QString::fromUtf8(Legendas[i]) + QLatin1Char('\r');
    texto += QStringLiteral("\rJuros diários: ") + juros + QStringLiteral("\rMulta: ") + cfg_.multa.toBrazilian(2)
             + QStringLiteral("%\rCarência: ") + QString::number(cfg_.carencia) + QStringLiteral(" dia(s)");
    s_.prompts.message(texto, QStringLiteral("Legenda"));
}

bool Tfrmcontasreceber::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == lb_nosso_numero && evento->type() == QEvent::MouseButtonRelease) {
        alterarNossoNumero();
        return true;
    }
    // Entering the boleto field clears the name. The event is not consumed, so the field still
    // takes the focus.
    if (objeto == ed_boleto && evento->type() == QEvent::FocusIn)
        ed_nome->clear();
    if (evento->type() != QEvent::KeyPress)
        return QDialog::eventFilter(objeto, evento);
    const int tecla = static_cast<QKeyEvent*>(evento)->key();
    // On the list, Space toggles the current row and Enter opens the payment. Esc returns to the
    // name field and is consumed, so the dialog does not close.
    if (objeto == grid) {
        if (tecla == Qt::Key_Space) {
            alternar(grid->currentRow());
            return true;
        }
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            receber();
            return true;
        }
        if (tecla == Qt::Key_Escape) {
            ed_nome->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

} // namespace valdoria::receivables
