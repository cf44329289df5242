/*
 * Lists the NFC-e rows of the local database in a grid and runs the fiscal actions on the selected
 * row. `listar` fills `linhas_` and the grid row by row in the same order, so a grid row index is
 * also an index into `linhas_`; `filtro_` keeps the last filter that listed successfully, and most
 * actions end by calling `listar(filtro_, codigo)` to refresh and reselect the same note.
 * `atualizarBotoes` enables buttons from `botoesPorSituacao` of the selected row, finding each
 * button by its caption. Sending, querying and voiding go through `operacoes_` or
 * `InutilizacaoNumeros`; email, URL opening, coupon viewing and supervisor approval are callbacks
 * in `s_`. The settings tab builds its fields only after a supervisor approves, and
 * `gravarConfiguracoes` writes them back by position.
 */
#include "tfrmgerencianfce.h"

#include "data/database.h"
#include "fiscal/gestao/tfrmnotafiscal.h"
#include "fiscal/nfce/gravacao.h"
#include "fiscal/numeracao.h"
#include "platform/inifile.h"
#include "platform/prompts.h"

#include <QDateEdit>
#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace valdoria::fiscal::gestao {

namespace {

// Title shared by most prompts; `mostrarResultado` uses the upper-case "ATENÇÃO" for alerts
// instead.
const QString Atencao = QStringLiteral("Atenção");

// Column titles and the sort each header click asks for (nothing: not sortable).
struct Coluna {
    // Header caption, stored as UTF-8 and converted with `fromUtf8`.
    const char* titulo;
    // Name handed to `ordemDaColuna`; null leaves the header click without effect.
    const char* ordem;
};
// The order here must match the cell order built in `listar`, because the header click index is
// used directly as an index into this array.
constexpr Coluna Colunas[] = {
    {"Número", "numero"}, {"Data", "data"}, {"Saída", "data_saida"}, {"Modelo", "modelo"}, {"Série", "serie"},
    {"CFOP", "cfop"}, {"Total Nota", "total_nota"}, {"Base ICMS", "base_calculo"}, {"Valor ICMS", "valor_icms"},
    {"Situação", nullptr},
};

// Background of the situation cell and of the legend labels; any situation other than the three
// listed falls to white, e.g. situation 0 gives a white cell.
QColor corSituacao(int s)
{
    switch (s) {
    case 3: return QColor(255, 220, 120);
    case 6: return QColor(170, 230, 170);
    case 8: return QColor(240, 150, 150);
    default: return QColor(Qt::white);
    }
}

// "Número inicial" etc. of the voiding dialog.
class TfrmInutilizacao : public QDialog {
public:
    // The dialog holds references to `inutilizacao` and `prompts`, so both must outlive it;
    // `inutilizacao()` meets this by running it modally while both are alive. The year starts as
    // the two-digit year of `hoje`, the model as "65" and the series as given, all still editable.
    TfrmInutilizacao(InutilizacaoNumeros& inutilizacao, Prompts& prompts, const QString& serie, const QDate& hoje,
                     std::function<void(const ResultadoInutilizacao&)> aoResponder, QWidget* pai)
        : QDialog(pai), inutilizacao_(inutilizacao), prompts_(prompts), hoje_(hoje), aoResponder_(std::move(aoResponder))
    {
        setWindowTitle(QStringLiteral("NFC-e Inutilização de Numeração"));
        auto* f = new QFormLayout(this);
        ano_ = new QLineEdit(hoje.toString(QStringLiteral("yy")), this);
        modelo_ = new QLineEdit(QStringLiteral("65"), this);
        serie_ = new QLineEdit(serie, this);
        inicial_ = new QLineEdit(this);
        final_ = new QLineEdit(this);
        justificativa_ = new QLineEdit(QStringLiteral("Numeração não utilizada para manter a sequência"), this);
        // Justification is capped at 255 characters.
        justificativa_->setMaxLength(255);
        f->addRow(QStringLiteral("Ano"), ano_);
        f->addRow(QStringLiteral("Modelo"), modelo_);
        f->addRow(QStringLiteral("Série"), serie_);
        f->addRow(QStringLiteral("Número inicial"), inicial_);
        f->addRow(QStringLiteral("Número final"), final_);
        f->addRow(QStringLiteral("Justificativa"), justificativa_);
        auto* enviar = new QPushButton(QStringLiteral("Enviar Pedido de Inutilização"), this);
        // Without auto-default, pressing Enter in a field does not fire the request.
        enviar->setAutoDefault(false);
        f->addRow(enviar);
        connect(enviar, &QPushButton::clicked, this, [this] { enviarPedido(); });
    }

private:
    // Validation comes first: a non-empty string from `conferir` is the refusal, shown as a
    // warning, and nothing is sent.
    void enviarPedido()
    {
        const PedidoInutilizacao p{ano_->text(), modelo_->text(), serie_->text(), inicial_->text(), final_->text(),
                                   justificativa_->text()};
        if (const QString recusa = inutilizacao_.conferir(p); !recusa.isEmpty()) {
            prompts_.message(recusa, QStringLiteral("Aviso"), PromptIcon::Warning);
            return;
        }
        const ResultadoInutilizacao r = inutilizacao_.inutilizar(p, hoje_);
        // The callback runs before the message box, so the form's panels are filled whether or not
        // the numbers were voided.
        aoResponder_(r);
        prompts_.message(r.mensagem, r.inutilizada ? QStringLiteral("Inutilização") : QStringLiteral("Aviso"),
                         r.inutilizada ? PromptIcon::Information : PromptIcon::Warning);
        // The dialog closes only on success; after a refusal it stays open so the fields can be
        // corrected and sent again.
        if (r.inutilizada)
            accept();
    }

    // Not owned; supplied by the caller.
    InutilizacaoNumeros& inutilizacao_;
    Prompts& prompts_;
    QDate hoje_;
    // Receives every answer of `inutilizar`, successful or not.
    std::function<void(const ResultadoInutilizacao&)> aoResponder_;
    QLineEdit *ano_, *modelo_, *serie_, *inicial_, *final_, *justificativa_;
};

// The date dialog of "DANFE".
std::optional<QDate> perguntarData(const QDate& inicial, Prompts& prompts, QWidget* pai)
{
    // The dialog lives on the stack and the lambda captures it and `data` by reference, which
    // holds because `exec` returns before they go out of scope. An invalid `inicial` falls back to
    // the current date; closing without confirming gives nothing.
    QDialog d(pai);
    d.setWindowTitle(QStringLiteral("Informe a data para visualizar as NFC-e"));
    auto* f = new QVBoxLayout(&d);
    auto* data = new QDateEdit(inicial.isValid() ? inicial : QDate::currentDate(), &d);
    data->setCalendarPopup(true);
    data->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    auto* confirmar = new QPushButton(QStringLiteral("Confirmar"), &d);
    f->addWidget(data);
    f->addWidget(confirmar);
    QObject::connect(confirmar, &QPushButton::clicked, &d, [&] {
        if (!data->date().isValid()) {
            prompts.message(QStringLiteral("Informe a Data!"), QStringLiteral("Atenção"), PromptIcon::Warning);
            return;
        }
        d.accept();
    });
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return data->date();
}

// The consultation address printed in the document's QR code.
QUrl urlDoXml(const QString& arquivo)
{
    // An empty name or a file that cannot be opened gives an empty URL, which `abrirNaSefaz`
    // treats as "not found".
    QFile f(arquivo);
    if (arquivo.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    // Parsed with namespace processing on, which `elementsByTagNameNS` needs to match the NFe
    // namespace.
    QDomDocument doc;
    if (!doc.setContent(f.readAll(), true))
        return {};
    const QDomNodeList qr = doc.elementsByTagNameNS(QStringLiteral("http://www.portalfiscal.inf.br/nfe"), QStringLiteral("qrCode"));
    if (qr.isEmpty())
        return {};
    // Only the first qrCode element is used, with surrounding whitespace trimmed.
    const QUrl url(qr.at(0).toElement().text().trimmed());
    // Only a web address is handed to the system; anything else in the file is not opened.
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) ? url : QUrl();
}

} // namespace

// Builds the widgets, sets both dates and the stored filter to today, lists that day and selects
// its last row.
TfrmGerenciaNFCe::TfrmGerenciaNFCe(ServicosGerencia servicos, bool enviarAoAbrir, QWidget* pai)
    : QDialog(pai), s_(std::move(servicos)), operacoes_(s_.local, s_.sefaz, s_.pastaXml)
{
    // Every later use of these four callbacks calls them without checking, so all must be set.
    Q_ASSERT(s_.autorizarSupervisor && s_.enviarEmail && s_.abrirUrl && s_.abrirCupons);
    setWindowTitle(QStringLiteral("Notas Fiscais Eletrônicas - NFC-e | Relação"));
    setObjectName(QStringLiteral("frmGerenciaNFCe"));
    montar();
    // Set before `listar` so that, if that listing fails, `filtro_` still holds today's range for
    // later refreshes and header sorts.
    filtro_.inicio = filtro_.fim = hoje();
    dataInicial_->setDate(hoje());
    dataFinal_->setDate(hoje());
    listar(filtro_);
    if (!linhas_.empty())
        grade_->selectRow(grade_->rowCount() - 1);
    // Deferred with a zero timer so the pending-send questions appear only after the constructor
    // returns and the event loop runs.
    if (enviarAoAbrir)
        QTimer::singleShot(0, this, [this] { enviarPendentes(); });
}

// Creates every widget the other methods use; it must run before anything touches `grade_`, the
// buttons or the panel.
void TfrmGerenciaNFCe::montar()
{
    auto* layout = new QVBoxLayout(this);

    auto* filtros = new QHBoxLayout;
    dataInicial_ = new QDateEdit(this);
    dataFinal_ = new QDateEdit(this);
    for (QDateEdit* d : {dataInicial_, dataFinal_}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    cliente_ = new QLineEdit(this);
    cliente_->setPlaceholderText(QStringLiteral("código ou nome + Enter"));
    numero_ = new QLineEdit(this);
    // Nine characters, the width the padding below fills to.
    numero_->setMaxLength(9);
    numero_->setValidator(nullptr);
    auto* filtrar = new QPushButton(QStringLiteral("Filtrar"), this);
    filtrar->setAutoDefault(false);
    filtros->addWidget(new QLabel(QStringLiteral("De"), this));
    filtros->addWidget(dataInicial_);
    filtros->addWidget(new QLabel(QStringLiteral("até"), this));
    filtros->addWidget(dataFinal_);
    filtros->addWidget(new QLabel(QStringLiteral("Cliente"), this));
    filtros->addWidget(cliente_, 1);
    filtros->addWidget(new QLabel(QStringLiteral("Número"), this));
    filtros->addWidget(numero_);
    filtros->addWidget(filtrar);
    layout->addLayout(filtros);
    connect(filtrar, &QPushButton::clicked, this, &TfrmGerenciaNFCe::filtrar);
    connect(cliente_, &QLineEdit::returnPressed, this, [this] { resolverCliente(); });
    // Pads a positive number to nine digits, e.g. "123" becomes "000000123"; text that is not a
    // positive number, or already nine characters, is left as typed.
    connect(numero_, &QLineEdit::editingFinished, this, [this] {
        const QString t = numero_->text().trimmed();
        if (!t.isEmpty() && t.size() < 9 && t.toLongLong() > 0)
            numero_->setText(t.rightJustified(9, QLatin1Char('0')));
    });
    connect(numero_, &QLineEdit::returnPressed, this, &TfrmGerenciaNFCe::filtrar);

    // Column count comes from `Colunas`, keeping headers and cells in step.
    grade_ = new QTableWidget(0, int(std::size(Colunas)), this);
    QStringList titulos;
    for (const Coluna& c : Colunas)
        titulos << QString::fromUtf8(c.titulo);
    grade_->setHorizontalHeaderLabels(titulos);
    grade_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grade_->setSelectionMode(QAbstractItemView::SingleSelection);
    grade_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grade_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(grade_, 1);
    // `ordemDaColuna` may not know the name, and then the click does nothing; otherwise
    // `ordenarPor` relists with the last listed filter in the new order.
    connect(grade_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int coluna) {
        if (coluna >= 0 && coluna < int(std::size(Colunas)) && Colunas[coluna].ordem)
            if (const auto o = ordemDaColuna(QString::fromLatin1(Colunas[coluna].ordem)))
                ordenarPor(*o);
    });
    // Each selection change refreshes the enabled buttons; a double click opens the detail form.
    connect(grade_, &QTableWidget::itemSelectionChanged, this, &TfrmGerenciaNFCe::atualizarBotoes);
    connect(grade_, &QTableWidget::cellDoubleClicked, this, [this] { detalhes(); });

    auto* legenda = new QHBoxLayout;
    // The legend shows the same three situations that `corSituacao` colours.
    for (int s : {3, 6, 8}) {
        auto* l = new QLabel(legendaSituacao(s), this);
        l->setStyleSheet(QStringLiteral("background: %1; padding: 2px 8px;").arg(corSituacao(s).name()));
        legenda->addWidget(l);
    }
    legenda->addStretch();
    totais_ = new QLabel(this);
    legenda->addWidget(totais_);
    layout->addLayout(legenda);

    auto* botoes = new QGridLayout;
    // The caption also becomes the object name that `botao` searches by, so changing a caption
    // here also requires changing every `botao` lookup of it. Entries with no member get no action
    // from this table.
    const std::pair<const char*, void (TfrmGerenciaNFCe::*)()> acoes[] = {
        {"F3 | Detalhes", &TfrmGerenciaNFCe::detalhes},
        {"Enviar Selecionada", &TfrmGerenciaNFCe::enviarSelecionada},
        {"Transmitir", &TfrmGerenciaNFCe::transmitir},
        {"Consultar", &TfrmGerenciaNFCe::consultar},
        {"Email", &TfrmGerenciaNFCe::email},
        {"Status Servidor", &TfrmGerenciaNFCe::statusServidor},
        {"Log/Config.", &TfrmGerenciaNFCe::mostrarPainel},
        {"DANFE", &TfrmGerenciaNFCe::danfe},
        {"Enviar Pendentes", &TfrmGerenciaNFCe::enviarPendentes},
        {"Abrir na SEFAZ", &TfrmGerenciaNFCe::abrirNaSefaz},
        {"Carta Correção", &TfrmGerenciaNFCe::cartaCorrecao},
        {"Inutilização de Numeração", &TfrmGerenciaNFCe::inutilizacao},
        {"Eventos", nullptr},
        {"ESC | Sair", nullptr},
    };
    // Seven buttons per grid row: index `i` goes to row `i / 7`, column `i % 7`, so the fourteen
    // entries fill two rows and "DANFE" (index 7) starts the second row.
    int i = 0;
    for (const auto& [texto, acao] : acoes) {
        auto* b = new QPushButton(QString::fromUtf8(texto), this);
        b->setAutoDefault(false);
        b->setObjectName(QString::fromUtf8(texto));
        if (acao)
            connect(b, &QPushButton::clicked, this, acao);
        // Keys for the buttons used most, so that the screen works from the keyboard alone.
        static const std::pair<const char*, Qt::Key> teclas[] = {
            {"Enviar Selecionada", Qt::Key_F4}, {"Consultar", Qt::Key_F5}, {"Enviar Pendentes", Qt::Key_F6},
            {"Status Servidor", Qt::Key_F7}, {"Email", Qt::Key_F8}, {"Inutilização de Numeração", Qt::Key_F9},
        };
        // A caption found in `teclas` gets that key as shortcut and as tooltip; F3 is not here
        // because `keyPressEvent` handles it.
        for (const auto& [t, tecla] : teclas)
            if (QString::fromUtf8(t) == QString::fromUtf8(texto)) {
                b->setShortcut(QKeySequence(tecla));
                b->setToolTip(QKeySequence(tecla).toString());
            }
        else if (QString::fromUtf8(texto) == QStringLiteral("ESC | Sair"))
            connect(b, &QPushButton::clicked, this, &QDialog::reject);
        botoes->addWidget(b, i / 7, i % 7);
        ++i;
    }
    layout->addLayout(botoes);

    // Hidden tabbed panel: answers, raw XML answer, log, the NFC-e setup and the protected
    // settings.
    painel_ = new QTabWidget(this);
    respostas_ = new QPlainTextEdit(this);
    xmlResposta_ = new QPlainTextEdit(this);
    log_ = new QPlainTextEdit(this);
    for (QPlainTextEdit* e : {respostas_, xmlResposta_, log_})
        e->setReadOnly(true);
    painel_->addTab(respostas_, QStringLiteral("Respostas"));
    painel_->addTab(xmlResposta_, QStringLiteral("XML Resposta"));
    painel_->addTab(log_, QStringLiteral("Log"));
    // Text fixed when the form is built; later setting changes do not update it.
    auto* nfce = new QLabel(QStringLiteral("UF: %1\nAmbiente: %2\nPasta dos arquivos XML: %3")
                                .arg(s_.uf, s_.ambiente == nfce::Ambiente::Producao ? QStringLiteral("Produção")
                                                                                     : QStringLiteral("Homologação"),
                                     s_.pastaXml),
                            this);
    nfce->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    painel_->addTab(nfce, QStringLiteral("NFCe"));
    // Starts with only the Gravar button; the fields are inserted on the first approved visit.
    configuracoes_ = new QWidget(this);
    auto* fc = new QFormLayout(configuracoes_);
    auto* gravar = new QPushButton(QStringLiteral("Gravar"), configuracoes_);
    gravar->setAutoDefault(false);
    fc->addRow(gravar);
    connect(gravar, &QPushButton::clicked, this, &TfrmGerenciaNFCe::gravarConfiguracoes);
    painel_->addTab(configuracoes_, QStringLiteral("Configurações"));
    auto* fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setAutoDefault(false);
    painel_->setCornerWidget(fechar);
    // Only hides the panel; `mostrarPainel` shows it again.
    connect(fechar, &QPushButton::clicked, painel_, &QWidget::hide);
    // The settings show certificate and account data: a supervisor opens them.
    connect(painel_, &QTabWidget::currentChanged, this, [this](int indice) {
        // Any other tab, or the settings once unlocked, needs no approval.
        if (painel_->widget(indice) != configuracoes_ || configuracoesLiberadas_)
            return;
        // A refusal sends the panel back to the first tab and leaves the settings empty.
        if (!s_.autorizarSupervisor()) {
            painel_->setCurrentIndex(0);
            return;
        }
        // Set before the fields are built so later visits neither ask again nor add duplicate
        // rows.
        configuracoesLiberadas_ = true;
        auto* f = static_cast<QFormLayout*>(configuracoes_->layout());
        // `valoresConfiguracao_` and `camposConfiguracao_` are filled in the same order;
        // `gravarConfiguracoes` pairs them by index.
        valoresConfiguracao_ = lerConfiguracoes(s_.ini);
        int linha = 0;
        for (const CampoConfiguracao& c : valoresConfiguracao_) {
            auto* e = new QLineEdit(c.valor, configuracoes_);
            e->setObjectName(c.secao + QLatin1Char('/') + c.chave);
            // Secret values are shown masked.
            if (c.segredo) {
                e->setEchoMode(QLineEdit::Password);
                e->setPlaceholderText(QStringLiteral("(não alterada)"));
            }
            // Inserting at `linha` keeps the Gravar button below all fields.
            f->insertRow(linha, c.rotulo, e);
            camposConfiguracao_.emplace_back(e, linha);
            ++linha;
        }
    });
    // Stays hidden until Log/Config. is pressed.
    painel_->hide();
    layout->addWidget(painel_, 1);
    resize(1100, 700);
}

// Finds a child button by object name, which `montar` sets to the caption; several helpers call
// this and use the result at once.
QPushButton* TfrmGerenciaNFCe::botao(const QString& texto) const
{
    return findChild<QPushButton*>(texto);
}

// Current text of the Respostas tab.
QString TfrmGerenciaNFCe::respostas() const { return respostas_->toPlainText(); }

// F3 opens the details here; every other key goes to `QDialog`, which also turns Escape into
// `reject`.
void TfrmGerenciaNFCe::keyPressEvent(QKeyEvent* evento)
{
    if (evento->key() == Qt::Key_F3) {
        detalhes();
        return;
    }
    QDialog::keyPressEvent(evento);
}

// Leading digits (one to six) are read as a customer code, so "000123 - NAME" written by an
// earlier lookup resolves again to code 123; any other text is an upper-case name prefix, and the
// alphabetically first match wins. Empty text clears the customer and counts as success; no match
// warns and returns false.
bool TfrmGerenciaNFCe::resolverCliente()
{
    const QString texto = cliente_->text().trimmed();
    // Reset first so a failed lookup never leaves the previous customer in force.
    codigoCliente_.reset();
    if (texto.isEmpty())
        return true;
    QSqlQuery q(s_.local.handle());
    q.setForwardOnly(true);
    static const QRegularExpression codigo(QStringLiteral("^[0-9]{1,6}"));
    if (const auto m = codigo.match(texto); m.hasMatch()) {
        q.prepare(QStringLiteral("select CODIGO, NOME from CLIENTE where CODIGO = ?"));
        q.addBindValue(m.captured(0).toInt());
    } else {
        q.prepare(QStringLiteral("select first 1 CODIGO, NOME from CLIENTE where upper(NOME) like ? order by NOME"));
        q.addBindValue(texto.toUpper() + QLatin1Char('%'));
    }
    if (!q.exec() || !q.next()) {
        s_.prompts.message(QStringLiteral("Cliente não encontrado! Favor verificar!"), Atencao, PromptIcon::Warning);
        return false;
    }
    codigoCliente_ = q.value(0).toInt();
    cliente_->setText(QString::number(*codigoCliente_).rightJustified(6, QLatin1Char('0')) + QStringLiteral(" - ")
                      + q.value(1).toString().trimmed());
    return true;
}

// Built from the filter widgets; the order is always by number, so filtering again discards a
// header sort.
FiltroNFCe TfrmGerenciaNFCe::filtroAtual() const
{
    FiltroNFCe f;
    f.inicio = dataInicial_->date();
    f.fim = dataFinal_->date();
    f.cliente = codigoCliente_;
    f.numero = numero_->text().trimmed();
    f.ordem = Ordem::Numero;
    return f;
}

// An emptied customer field drops the code; typed text with no resolved code is resolved first,
// and a failed resolution stops the listing.
void TfrmGerenciaNFCe::filtrar()
{
    if (cliente_->text().trimmed().isEmpty())
        codigoCliente_.reset();
    else if (!codigoCliente_ && !resolverCliente())
        return;
    listar(filtroAtual());
}

// Reuses the last listed filter, not what the filter fields show now.
void TfrmGerenciaNFCe::ordenarPor(Ordem ordem)
{
    FiltroNFCe f = filtro_;
    f.ordem = ordem;
    listar(f);
}

// On a database error the message is shown and `filtro_`, `linhas_` and the grid stay as they
// were. On success every cell carries the row's `codigo` in `Qt::UserRole`, and the row to select
// is `manterCodigo` if still listed, else the last row.
void TfrmGerenciaNFCe::listar(const FiltroNFCe& filtro, const QString& manterCodigo)
{
    auto r = ListaNFCe(s_.local).listar(filtro);
    if (!r) {
        s_.prompts.message(r.erro, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    filtro_ = filtro;
    linhas_ = std::move(*r);
    // Resizes the grid to the new list before each cell is replaced.
    grade_->setRowCount(int(linhas_.size()));
    for (int i = 0; i < int(linhas_.size()); ++i) {
        const LinhaNFCe& l = linhas_[size_t(i)];
        const QStringList celulas = {
            l.numero,
            l.data.toString(QStringLiteral("dd/MM/yyyy hh:mm")),
            l.dataSaida.toString(QStringLiteral("dd/MM/yyyy")),
            l.modelo,
            l.serie,
            l.cfop,
            l.totalNota.toBrazilian(2),
            l.baseCalculo.toBrazilian(2),
            l.valorIcms.toBrazilian(2),
            legendaSituacao(l.situacao).isEmpty() ? QString::number(l.situacao) : legendaSituacao(l.situacao),
        };
        for (int c = 0; c < celulas.size(); ++c) {
            auto* item = new QTableWidgetItem(celulas[c]);
            item->setData(Qt::UserRole, l.codigo);
            if (c == celulas.size() - 1)
                item->setBackground(corSituacao(l.situacao));
            grade_->setItem(i, c, item);
        }
    }
    // Totals of the rows just listed, shown beside the legend.
    const TotaisNFCe t = totais(linhas_);
    totais_->setText(QStringLiteral("Emitidos: %1 - R$ %2    Cancelados: %3 - R$ %4    Listados: %5")
                         .arg(t.emitidos)
                         .arg(t.valorEmitidos.toBrazilian(2))
                         .arg(t.cancelados)
                         .arg(t.valorCancelados.toBrazilian(2))
                         .arg(t.listados));
    // `selecionar` already refreshed the buttons, so it returns here.
    if (!manterCodigo.isEmpty() && selecionar(manterCodigo))
        return;
    if (!linhas_.empty())
        grade_->selectRow(int(linhas_.size()) - 1);
    atualizarBotoes();
}

// Linear search by `codigo`; false when the note is no longer among the listed rows.
bool TfrmGerenciaNFCe::selecionar(const QString& codigo)
{
    for (int i = 0; i < int(linhas_.size()); ++i)
        if (linhas_[size_t(i)].codigo == codigo) {
            grade_->selectRow(i);
            atualizarBotoes();
            return true;
        }
    return false;
}

// Prefers the selected row and falls back to the current row; anything outside `linhas_` gives
// nothing. The row is returned by value, so it stays usable after a later `listar` replaces
// `linhas_`.
std::optional<LinhaNFCe> TfrmGerenciaNFCe::selecionada() const
{
    const int r = grade_->currentRow();
    const auto sel = grade_->selectionModel() ? grade_->selectionModel()->selectedRows() : QModelIndexList();
    const int linha = sel.isEmpty() ? r : sel.first().row();
    if (linha < 0 || linha >= int(linhas_.size()))
        return std::nullopt;
    return linhas_[size_t(linha)];
}

// With no selection the buttons follow situation 0. When `abrirSefaz` is empty the "Abrir na
// SEFAZ" button keeps its previous state.
void TfrmGerenciaNFCe::atualizarBotoes()
{
    const auto l = selecionada();
    const BotoesSituacao b = botoesPorSituacao(l ? l->situacao : 0);
    botao(QStringLiteral("Enviar Selecionada"))->setEnabled(b.enviarSelecionada);
    botao(QStringLiteral("Transmitir"))->setEnabled(b.transmitir);
    botao(QStringLiteral("DANFE"))->setEnabled(b.danfe);
    botao(QStringLiteral("Eventos"))->setEnabled(b.eventos);
    botao(QStringLiteral("Email"))->setEnabled(b.email);
    if (b.abrirSefaz)
        botao(QStringLiteral("Abrir na SEFAZ"))->setEnabled(*b.abrirSefaz);
    // These three only need some row to be selected.
    for (const char* t : {"F3 | Detalhes", "Consultar", "Carta Correção"})
        botao(QString::fromUtf8(t))->setEnabled(l.has_value());
}

// Timestamped log line; carriage returns become spaces so a multi-part message stays on one line.
void TfrmGerenciaNFCe::registrar(const QString& texto)
{
    log_->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" - ")
                          + QString(texto).replace(QLatin1Char('\r'), QLatin1Char(' ')));
}

// Carriage returns become line breaks in Respostas. An alert gets the upper-case title with a
// warning icon; otherwise success shows information and failure a warning.
void TfrmGerenciaNFCe::mostrarResultado(const ResultadoOperacao& r)
{
    respostas_->setPlainText(QString(r.mensagem).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    registrar(r.mensagem);
    s_.prompts.message(r.mensagem, r.alerta ? QStringLiteral("ATENÇÃO") : Atencao,
                       r.alerta ? PromptIcon::Warning : r.ok ? PromptIcon::Information : PromptIcon::Warning);
}

// A cancelled note is refused outright; situations 4 to 7 each ask for confirmation first; any
// other situation goes straight to `transmitir`, which reads the selection again.
void TfrmGerenciaNFCe::enviarSelecionada()
{
    const auto l = selecionada();
    if (!l)
        return;
    static const std::pair<int, const char*> perguntas[] = {
        {4, "Esta nota já foi validada! Deseja prosseguir?"},
        {5, "Esta nota já foi validada e transmitida! Deseja prosseguir?"},
        {6, "Esta nota já foi validada/aceita pela receita! Deseja prosseguir?"},
        {7, "Esta nota já foi validada e rejeitada! Deseja prosseguir?"},
    };
    if (l->situacao == nfce::SituacaoCancelada) {
        s_.prompts.message(QStringLiteral("Esta nota já foi cancelada!"), Atencao, PromptIcon::Warning);
        return;
    }
    for (const auto& [s, texto] : perguntas)
        if (l->situacao == s && !s_.prompts.question(QString::fromUtf8(texto), Atencao))
            return;
    transmitir();
}

// A failure with cStat 204 is only logged and turned into a question; a yes runs `consultar`,
// which does the refresh, and this path does not relist itself. Every other result is shown and
// the list is refreshed keeping the same note.
void TfrmGerenciaNFCe::transmitir()
{
    const auto l = selecionada();
    if (!l)
        return;
    const ResultadoOperacao r = operacoes_.transmitir(l->codigo);
    if (!r.ok && r.cStat == 204) {
        registrar(r.mensagem);
        if (s_.prompts.question(r.mensagem, Atencao))
            consultar();
        return;
    }
    mostrarResultado(r);
    listar(filtro_, l->codigo);
}

void TfrmGerenciaNFCe::consultar()
{
    const auto l = selecionada();
    if (!l)
        return;
    mostrarResultado(operacoes_.consultar(l->codigo));
    listar(filtro_, l->codigo);
}

// Asks twice: once before looking and once with the count found. When nothing is pending the list
// is refreshed from the filter fields, not from `filtro_`.
void TfrmGerenciaNFCe::enviarPendentes()
{
    if (!s_.prompts.question(QStringLiteral("Esta rotina tem a função de fazer o envio de todas as NFC-e emitidas em "
                                            "contingência nas últimas horas. Deseja realmente efetuar este procedimento?"),
                             Atencao))
        return;
    const auto pendentes = operacoes_.pendentes(hoje());
    if (pendentes.empty()) {
        s_.prompts.message(QStringLiteral("Não foram encontradas NFC-e emitidas em contingência nas últimas 24 horas para "
                                          "serem enviadas!"),
                           QStringLiteral("Atenção (NFC-e)"), PromptIcon::Warning);
        listar(filtroAtual());
        return;
    }
    if (!s_.prompts.question(QStringLiteral("Foram encontradas ") + QString::number(pendentes.size())
                                 + QStringLiteral(" NFC-e para serem enviadas. Confirma o envio neste momento?"),
                             Atencao))
        return;
    // The send is asked again for `hoje()`, not for the list counted above; any failure turns the
    // final message into a warning.
    const ResumoPendentes r = operacoes_.enviarPendentes(hoje());
    respostas_->setPlainText(QString(r.texto()).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    registrar(r.texto());
    s_.prompts.message(r.texto(), Atencao, r.falhas > 0 ? PromptIcon::Warning : PromptIcon::Information);
    listar(filtro_);
}

// Without a SEFAZ client, or when `status` returns nothing, an error naming the certificate is
// logged and shown. Otherwise the status is shown, as information only when cStat is 107.
void TfrmGerenciaNFCe::statusServidor()
{
    QString erro;
    const auto st = s_.sefaz ? s_.sefaz->status(&erro) : std::nullopt;
    if (!st) {
        const QString texto = QStringLiteral("Erro ao consultar Status NFCe!\r\rVerifique se o \"certificado digital\" está "
                                             "instalado e conectado corretamente!\r\rMensagem: ")
            + (s_.sefaz ? erro : QStringLiteral("certificado digital não configurado."));
        registrar(texto);
        s_.prompts.message(texto, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    const QString texto = QStringLiteral("Status do serviço: %1 - %2\rData/hora: %3").arg(st->cStat).arg(st->xMotivo, st->dhRecbto);
    respostas_->setPlainText(QString(texto).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    registrar(texto);
    s_.prompts.message(texto, QStringLiteral("Status Servidor"),
                       st->cStat == 107 ? PromptIcon::Information : PromptIcon::Warning);
}

// A cancelled input and a blank address stop with different messages; the address is only trimmed,
// not checked further, before the callback and the refresh.
void TfrmGerenciaNFCe::email()
{
    const auto l = selecionada();
    if (!l)
        return;
    const auto endereco = s_.prompts.input(QStringLiteral("Email"), QStringLiteral("Email do Cliente"));
    if (!endereco) {
        s_.prompts.message(QStringLiteral("Operação cancelada. Email não será enviado!"), Atencao);
        return;
    }
    if (endereco->trimmed().isEmpty()) {
        s_.prompts.message(QStringLiteral("Email inválido. Não será possível efetuar o envio!"), Atencao, PromptIcon::Warning);
        return;
    }
    s_.enviarEmail(endereco->trimmed(), l->codigo);
    listar(filtro_, l->codigo);
}

// No selection, or no usable http(s) address in the note's XML, gives the same warning.
void TfrmGerenciaNFCe::abrirNaSefaz()
{
    const auto l = selecionada();
    const QUrl url = l ? urlDoXml(l->arquivoXml) : QUrl();
    if (!url.isValid() || url.isEmpty()) {
        s_.prompts.message(QStringLiteral("Arquivo XML não localizado ou NFC-e não selecionada!"), Atencao, PromptIcon::Warning);
        return;
    }
    s_.abrirUrl(url);
}

// Works without a selection: the date starts at the selected note's day or today, and cancelling
// the date opens nothing.
void TfrmGerenciaNFCe::danfe()
{
    const auto l = selecionada();
    if (const auto data = perguntarData(l ? l->data.date() : hoje(), s_.prompts, this))
        s_.abrirCupons(*data);
}

// Only informs the user; no event is built or sent.
void TfrmGerenciaNFCe::cartaCorrecao()
{
    const auto l = selecionada();
    if (!l)
        return;
    // The correction letter is an NF-e (model 55) event; the authority refuses it for the NFC-e.
    s_.prompts.message(QStringLiteral("A Carta de Correção Eletrônica não se aplica à NFC-e (modelo 65).\r\r"
                                      "Para corrigir uma NFC-e, cancele-a e emita outra."),
                       Atencao, PromptIcon::Warning);
}

// The voiding service lives on the stack for the modal dialog's whole run; each answer fills
// Respostas, the raw XML answer (read as UTF-8) and the log. The list is not refreshed afterwards.
void TfrmGerenciaNFCe::inutilizacao()
{
    InutilizacaoNumeros inutilizacao(s_.local, s_.sefaz, s_.numeracao, s_.pastaXml, s_.cnpj, s_.uf, s_.ambiente);
    TfrmInutilizacao janela(inutilizacao, s_.prompts, s_.numeracao.lerSerie(), hoje(),
                            [this](const ResultadoInutilizacao& r) {
                                respostas_->setPlainText(QString(r.mensagem).replace(QLatin1Char('\r'), QLatin1Char('\n')));
                                xmlResposta_->setPlainText(QString::fromUtf8(r.resposta));
                                registrar(r.mensagem);
                            },
                            this);
    janela.exec();
}

// A failed load shows `carregarDetalhe`'s reason; otherwise the read-only form opens modally and
// the list is refreshed around the same note when it closes.
void TfrmGerenciaNFCe::detalhes()
{
    const auto l = selecionada();
    if (!l)
        return;
    QString erro;
    const auto nota = carregarDetalhe(s_.local, l->codigo, &erro);
    if (!nota) {
        s_.prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    Tfrmnotafiscal janela(*nota, this);
    janela.exec();
    listar(filtro_, l->codigo);
}

// Always opens on the Respostas tab, which is never the settings tab, so no approval is asked
// here.
void TfrmGerenciaNFCe::mostrarPainel()
{
    painel_->setCurrentIndex(0);
    painel_->show();
}

// Does nothing until a supervisor unlocked the settings. Edited texts replace the loaded values by
// position, up to the shorter list. On success the masked fields are emptied so the secrets do not
// stay in the form; on error the fields keep their edits.
void TfrmGerenciaNFCe::gravarConfiguracoes()
{
    if (!configuracoesLiberadas_)
        return;
    std::vector<CampoConfiguracao> campos = valoresConfiguracao_;
    for (size_t i = 0; i < campos.size() && i < camposConfiguracao_.size(); ++i)
        campos[i].valor = camposConfiguracao_[i].first->text();
    const QString erro = gestao::gravarConfiguracoes(s_.ini, campos);
    if (!erro.isEmpty()) {
        s_.prompts.message(erro, QStringLiteral("Erro"), PromptIcon::Error);
        return;
    }
    for (const auto& [campo, _] : camposConfiguracao_)
        if (campo->echoMode() == QLineEdit::Password)
            campo->clear();
    s_.prompts.message(QStringLiteral("Configurações gravadas. Elas valem a partir da próxima abertura da tela de vendas."),
                       Atencao);
}

} // namespace valdoria::fiscal::gestao
