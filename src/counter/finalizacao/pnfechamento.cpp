/*
 * Builds and runs the closing panel of a sale. The widgets only show the state kept by
 * fechamento::PainelFechamento (regras_): each key, click or combo change is first sent into
 * regras_ and then painted back by mostrar. The panel runs the card charges itself, through the
 * TEF program polled by tmTef_ or the POS terminal, and creates the PixFechamento that handles PIX
 * rows; both paths allow one pending charge at a time. abrir restores charges recorded for the
 * open coupon and swaps the screen's menu for the panel's. confirmar checks that every electronic
 * row was received before handing the values to FinalizacaoVenda, and sairDoPainel gives the
 * screen back.
 */
#include "counter/finalizacao/pnfechamento.h"

#include "attendance/tfrmvendedor.h"
#include "counter/finalizacao/dialogos.h"
#include "counter/finalizacao/pixfechamento.h"
#include "crediario/tfrmvenda_crediario.h"
#include "customers/tfrmconsumidor.h"
#include "customers/tfrmidentifica.h"
#include "counter/barracontingencia.h"
#include "counter/tfrmvenda.h"
#include "data/contexto.h"
#include "data/modulo.h"
#include "fiscal/impressao.h"
#include "fiscal/memocupom.h"
#include "fiscal/texto.h"
#include "lookups/catalogo.h"
#include "platform/memoria.h"
#include "platform/prompts.h"
#include "platform/valordigitado.h"

#include <QAction>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>

namespace valdoria::counter {

using fechamento::Campo;

namespace {

QString textoValor(Decimal v) { return fiscal::formatarValor(v, 2); }

// "1.234,56", "50,00" or "50.00"; the fields' validators let nothing else in, and a field left
// empty is zero.
Decimal lerValor(const QString& texto)
{
    // Spaces and the percent sign that mostrar appends are dropped before parsing, and text that
    // does not parse also reads as zero.
    QString t = texto.trimmed();
    t.remove(QLatin1Char('%'));
    return lerValorDigitado(t, 2).value_or(Decimal());
}

} // namespace

PnFechamento::PnFechamento(TFrmVenda& tela, ServicosPainelFechamento servicos)
    : QFrame(&tela), tela_(tela), s_(std::move(servicos)), vendedores_(tela.sessao().servicos().modulo.conexao()),
      clientes_(tela.sessao().servicos().modulo.conexao())
{
    setObjectName(QStringLiteral("pn_fechamento"));
    SessaoVenda& sessao = tela_.sessao();
    auto& ctx = sessao.servicos().ctx;

    // The forms are read in IDPK order, and a combo index is a position in this list; when the
    // query fails, the list stays empty.
    QSqlQuery q(sessao.servicos().modulo.conexao().handle());
    if (q.exec(QStringLiteral("select FORMA from FORMAS_PAGAMENTO order by IDPK")))
        while (q.next())
            formas_ << q.value(0).toString().trimmed();

    fechamento::PainelFechamento::Configuracao cfg;
    cfg.formas = formas_;
    cfg.listas = ctx.Formas;
    cfg.descontoPadrao = ctx.ConfigPDV.DESCONTO_PADRAO;
    cfg.pedirSenhaDesconto = ctx.ConfigPDV.PEDIR_SENHA_DESCONTO;
    cfg.tefPaygo = ctx.ConfigPDV.TEF_PAYGO;
    cfg.posPagbank = ctx.ConfigPDV.POS_PAGBANK;
    cfg.pixGateway = ctx.ConfigNumarixConta.configurada;
    fechamento::SaidaPainel saida;
    // SaidaPainel is how regras_ reaches the screen: messages, the supervisor check, and the TEF
    // and PIX buttons.
    saida.mensagem = [this](const QString& t, const QColor& c, int i) { tela_.Imprime_display(t, c, i); };
    saida.breve = [this](const QString& t, const QColor& c, int i, int ms) { tela_.sessao().display().breve(t, c, i, ms); };
    saida.autorizarSupervisor = [this] {
        auto& g = tela_.sessao().ganchos();
        return g.supervisorAutorizou && g.supervisorAutorizou();
    };
    saida.gerarTef = [this](int linha) { gerarTef(linha); };
    saida.gerarPix = [this](int linha) { pix_->gerar(linha); };
    // For regras_, a charge is pending whether it runs on the TEF program or on the POS terminal.
    saida.aguardandoTef = [this] { return cobrancaPendente_.has_value() || aguardandoPos(); };
    // Cancelling from the rules tries the POS first. An empty text means the charge is closed; any
    // other text is the reason it still stands.
    saida.cancelarTefPendente = [this] {
        if (aguardandoPos()) {
            cancelarPos();
            return aguardandoPos() ? QStringLiteral("a cobrança continua pendente") : QString();
        }
        return cancelarTef();
    };
    regras_ = std::make_unique<fechamento::PainelFechamento>(cfg, sessao.servicos().prompts, saida);
    tef_ = std::make_unique<payments::CobrancasTEF>(sessao.servicos().modulo.conexao(),
                                                    payments::ProgramaTEF(ctx.PastaSistema),
                                                    [this] { return tela_.sessao().ganchos().agora(); });
    // tmTef_ repeats, but verificarTef stops it on each tick and the answer handling starts it
    // again, so polls come one second apart and never pile up.
    tmTef_ = new QTimer(this);
    tmTef_->setObjectName(QStringLiteral("tmTef"));
    tmTef_->setInterval(1000);
    connect(tmTef_, &QTimer::timeout, this, &PnFechamento::verificarTef);
    prepararPos();

    // The finishing dialogs supplied by the services are kept; only the ones left empty get the
    // panel's defaults below.
    DialogosFinalizacao d = s_.dialogos;
    if (!d.informarVendedor)
        d.informarVendedor = [this](attendance::VendedorVenda& venda) {
            auto& sv = tela_.sessao().servicos();
            return attendance::InformarVendedor(sv.ctx.ConfigPDV.INFORMAR_VENDEDOR_FIM, venda, [this] {
                attendance::TfrmVendedor dlg(vendedores_, tela_.sessao().estado().Consumidor.codigo,
                                 attendance::consultaVendedorPadrao(vendedores_, false, &tela_),
                                 [this](const QString& t, const QColor& c, int i, int ms) {
                                     tela_.sessao().display().breve(t, c, i, ms);
                                 },
                                 false, &tela_);
                dlg.exec();
                return dlg.vendedor();
            });
        };
    if (!d.informarConsumidor)
        d.informarConsumidor = [this](customers::ConsumidorVenda& consumidor, Decimal troco) {
            auto& sv = tela_.sessao().servicos();
            const IdentificacaoConsumidor& i = tela_.sessao().estado().Consumidor;
            customers::IdentificacaoConsumidor identificacao{i.codigo, i.cpf, i.rg, i.nome, i.endereco, i.bairro,
                                                             i.cidade, i.uf, i.cep, i.email, i.cod_municipio_ibge};
            customers::OpcoesConsumidor opcoes{sv.ctx.ConfigPDV.RAMO_ATIVIDADE, sv.ctx.OperadorNome, troco, false};
            customers::TfrmConsumidor dlg(clientes_, estadoClientes_, consumidor, identificacao, sv.prompts, opcoes,
                                          customers::consultaClientePadrao(clientes_, estadoClientes_, false, &tela_),
                                          customers::pesquisaVeiculoPadrao(clientes_, &tela_),
                                          [this](const QString& t, const QColor& c, int icone) {
                                              tela_.Imprime_display(t, c, icone);
                                          },
                                          &tela_);
            dlg.exec();
            return dlg.confirmado();
        };
    if (!d.informarCrediario)
        d.informarCrediario = [this](Decimal valor, const QString& cliente) { return informarCrediario(valor, cliente); };
    if (!d.escolherFinalizacao)
        d.escolherFinalizacao = [this](bool certificado) -> std::optional<ModoFinalizacao> {
            TfrmFinalizaVenda dlg(certificado, &tela_);
            dlg.move(tela_.mapToGlobal(QPoint(34, 131)));
            dlg.exec();
            return dlg.escolha();
        };
    if (!d.escolherDanfe)
        d.escolherDanfe = [this](const QString& email, bool contingencia) {
            TFrmImpressaoDANFE dlg(email, contingencia, tela_.sessao().servicos().prompts, &tela_);
            dlg.move(tela_.mapToGlobal(QPoint(34, 131)));
            dlg.exec();
            return dlg.escolha();
        };
    if (!d.danfeAutomatico)
        d.danfeAutomatico = [this](const QString& email, bool contingencia) {
            // "DANFE DETALHADO [F2]" pressed at once; the window shows only when the operator
            // wants to correct an invalid address.
            TFrmImpressaoDANFE dlg(email, contingencia, tela_.sessao().servicos().prompts, &tela_);
            dlg.detalhado();
            // When the automatic choice was not accepted, the dialog is shown for the operator to
            // answer.
            if (dlg.result() != QDialog::Accepted) {
                dlg.move(tela_.mapToGlobal(QPoint(34, 131)));
                dlg.exec();
            }
            return dlg.escolha();
        };
    finalizacao_ = std::make_unique<FinalizacaoVenda>(
        ServicosFinalizacao{sessao, s_.memo, s_.impressora, s_.emitirNFCe, s_.parametrosNFCe, s_.certificadoConfigurado,
                            [this] { return tela_.contingencia().supervisao().onlineNFCe(); }, s_.enviarEmailNFCe, {}},
        std::move(d));

    // The widgets must exist before PixFechamento adds its frames and logo on top of them; the
    // panel starts hidden.
    montar();
    pix_ = new PixFechamento(*this, tela_, s_.impressora);
    ligarTela();
    hide();
}

PnFechamento::~PnFechamento() = default;

void PnFechamento::montar()
{
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("QFrame#pn_fechamento { background: #F5F7FA; border: 2px solid #00304F; }"));
    setFixedSize(640, 340);
    auto* g = new QGridLayout(this);
    auto* titulo = new QLabel(QStringLiteral("FECHAMENTO DO CUPOM "), this);
    titulo->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; color: #00304F;"));
    g->addWidget(titulo, 0, 0, 1, 5);

    // Every editable field gets the panel as its event filter, which is how Enter and Tab are
    // routed through regras_.
    auto editor = [this](const char* nome, bool leitura) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(nome));
        e->setReadOnly(leitura);
        e->setAlignment(Qt::AlignRight);
        e->installEventFilter(this);
        return e;
    };
    cb_desc_acre_ = new QComboBox(this);
    cb_desc_acre_->setObjectName(QStringLiteral("cb_desc_acre"));
    cb_desc_acre_->addItems({QStringLiteral("Desconto - %:"), QStringLiteral("Desconto - R$:"),
                             QStringLiteral("Acréscimo - %:"), QStringLiteral("Acréscimo - R$:")});
    cb_desc_acre_->setFocusPolicy(Qt::ClickFocus);
    ed_desc_acre_ = editor("ED_DESC_ACRE", false);
    ed_desc_acre_->setValidator(new ValidadorValor(2, ed_desc_acre_, 9, true));
    g->addWidget(cb_desc_acre_, 1, 0, 1, 2);
    g->addWidget(ed_desc_acre_, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Total a Pagar:"), this), 2, 0, 1, 2);
    ed_total_pagar_ = editor("ed_total_pagar", true);
    ed_total_pagar_->setFocusPolicy(Qt::NoFocus);
    g->addWidget(ed_total_pagar_, 2, 2);
    for (int l = 0; l < 3; ++l) {
        auto* cb = new QComboBox(this);
        cb->setObjectName(QStringLiteral("cb_forma%1").arg(l + 1));
        cb->addItems(formas_);
        cb->installEventFilter(this);
        // sincronizando_ blocks this handler while mostrar sets the combos, so painting never
        // feeds back into regras_; rows are passed as 1-based numbers.
        connect(cb, &QComboBox::currentIndexChanged, this, [this, l](int i) {
            if (!sincronizando_ && i >= 0) {
                regras_->escolherForma(l + 1, i);
                mostrar();
            }
        });
        cb_forma_[std::size_t(l)] = cb;
        ed_forma_[std::size_t(l)] = editor(QStringLiteral("ed_forma%1").arg(l + 1).toLatin1().constData(), false);
        // A payment row holds an amount: no letters, no signs, two decimals.
        ed_forma_[std::size_t(l)]->setValidator(new ValidadorValor(2, ed_forma_[std::size_t(l)]));
        g->addWidget(cb, 3 + l, 0, 1, 2);
        g->addWidget(ed_forma_[std::size_t(l)], 3 + l, 2);
        // Button b is 0 for Gerar PIX, 1 for Consultar and 2 for Gerar TEF, the same order in
        // which mostrar reads pix, consultar and tef.
        const char* nomes[] = {"btnGerarPix%1", "btnConsultar%1", "btnGerarTef%1"};
        for (int b = 0; b < 3; ++b) {
            auto* bt = new QPushButton(this);
            bt->setObjectName(QString::fromLatin1(nomes[b]).arg(l + 1));
            bt->setFocusPolicy(Qt::NoFocus);
            bt->hide();
            botoes_[std::size_t(l)][std::size_t(b)] = bt;
            // The TEF and PIX buttons first push the field being typed into regras_, so the charge
            // uses the amount on screen.
            if (b == 2)
                connect(bt, &QPushButton::clicked, this, [this, l] {
                    enviarCampo();
                    gerarTef(l + 1);
                });
            else if (b == 0)
                connect(bt, &QPushButton::clicked, this, [this, l] {
                    enviarCampo();
                    pix_->gerar(l + 1);
                });
            else if (b == 1)
                connect(bt, &QPushButton::clicked, this, [this, l] { consultar(l + 1); });
            // Gerar PIX and Gerar TEF share column 3, and Consultar sits in column 4.
            g->addWidget(bt, 3 + l, 3 + (b == 1 ? 1 : 0));
        }
    }
    g->addWidget(new QLabel(QStringLiteral("Totalizador - R$:"), this), 6, 0, 1, 2);
    ed_totalizador_ = editor("ed_totalizador", true);
    ed_totalizador_->setFocusPolicy(Qt::NoFocus);
    g->addWidget(ed_totalizador_, 6, 2);
    g->addWidget(new QLabel(QStringLiteral("Troco - R$:"), this), 7, 0, 1, 2);
    ed_troco_ = editor("ed_troco", true);
    ed_troco_->setFocusPolicy(Qt::NoFocus);
    g->addWidget(ed_troco_, 7, 2);
    g->addWidget(new QLabel(QStringLiteral("Obs. Temporária"), this), 8, 0, 1, 2);
    ed_obs_ = editor("edtObsTemporaria", false);
    ed_obs_->setAlignment(Qt::AlignLeft);
    g->addWidget(ed_obs_, 8, 2, 1, 3);
    bt_confirmar_ = new QPushButton(QStringLiteral("Confirmar"), this);
    bt_confirmar_->setObjectName(QStringLiteral("bt_confirmar_fechamento"));
    bt_cancelar_ = new QPushButton(QStringLiteral("ESC Cancelar"), this);
    bt_cancelar_->setObjectName(QStringLiteral("bt_cancelar_fechamento"));
    for (auto* b : {bt_confirmar_, bt_cancelar_}) {
        b->setAutoDefault(false);
        b->installEventFilter(this);
        b->setMinimumHeight(40);
    }
    g->addWidget(bt_confirmar_, 9, 0, 1, 2);
    g->addWidget(bt_cancelar_, 9, 2, 1, 2);
    g->setRowStretch(10, 1);
    g->setColumnStretch(2, 1);
    connect(bt_confirmar_, &QPushButton::clicked, this, &PnFechamento::confirmar);
    // cancelarPeloBotao decides whether the panel may close, given whether the sale is totalled.
    connect(bt_cancelar_, &QPushButton::clicked, this, [this] {
        if (regras_->cancelarPeloBotao(tela_.sessao().estado().Totalizado))
            sairDoPainel();
    });
    connect(cb_desc_acre_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!sincronizando_ && i >= 0) {
            regras_->definirTipo(fechamento::TipoDescAcre(i));
            mostrar();
        }
    });

    // The panel's menu: it replaces the screen's while the panel shows.
    auto acao = [this](const QString& texto, const QKeySequence& tecla, std::function<void()> fazer) {
        // Each action is added to the screen, not to the panel, with window scope and disabled;
        // trocarMenu enables them only while the panel shows.
        auto* a = new QAction(texto, this);
        a->setShortcut(tecla);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, std::move(fazer));
        tela_.addAction(a);
        menuPainel_ << a;
    };
    acao(QStringLiteral("Desconto ou Acréscimo"), QKeySequence(Qt::CTRL | Qt::Key_D), [this] {
        enviarCampo();
        regras_->ctrlD();
        mostrar();
        ed_desc_acre_->selectAll();
    });
    acao(QStringLiteral("Voltar"), Qt::Key_F11, [this] {
        enviarCampo();
        aplicar(regras_->f11());
    });
    // Escape first cancels a waiting PIX, then a pending TEF charge through the cancel button;
    // only with neither does it ask regras_ whether to leave.
    acao(QStringLiteral("Cancelar"), Qt::Key_Escape, [this] {
        if (pix_->aguardando()) {
            pix_->cancelar();
            return;
        }
        if (cobrancaPendente_) {
            bt_cancelar_->click();
            return;
        }
        if (regras_->esc(tela_.sessao().estado().Totalizado))
            sairDoPainel();
    });
}

void PnFechamento::ligarTela()
{
    // The main menu's actions are matched by their text, so only actions with exactly these texts
    // open the panel or the drawer.
    for (QAction* a : tela_.pop_principal()->actions()) {
        if (a->text() == QLatin1String("Fechar Cupom"))
            connect(a, &QAction::triggered, this, [this] { abrir(); });
        else if (a->text() == QLatin1String("Abrir Gaveta"))
            connect(a, &QAction::triggered, this, [this] { abrirGaveta(); });
    }
}

void PnFechamento::trocarMenu(bool painel)
{
    // On opening, each screen action's enabled state is recorded and the action disabled, skipping
    // the panel's own. On closing, those states are restored, so an action that was disabled
    // before opening stays disabled.
    if (painel) {
        menuTela_.clear();
        for (QAction* a : tela_.actions())
            if (!menuPainel_.contains(a)) {
                menuTela_.emplace_back(a, a->isEnabled());
                a->setEnabled(false);
            }
    } else {
        for (auto& [a, habilitada] : menuTela_)
            a->setEnabled(habilitada);
        menuTela_.clear();
    }
    for (QAction* a : menuPainel_)
        a->setEnabled(painel);
}

bool PnFechamento::abrir()
{
    // Returns false when the panel is already open, so a second Fechar Cupom does nothing.
    if (isVisible())
        return false;
    SessaoVenda& sessao = tela_.sessao();
    fechamento::AcrescimoFixo fixo;
    QSqlQuery q(sessao.servicos().modulo.conexao().handle());
    // Without a config_pdv row, the fixed surcharge keeps its default values.
    if (q.exec(QStringLiteral("select acrescimo_fixo, acrescimo_fixo_valor, acrescimo_fixo_tipo from config_pdv")) && q.next()) {
        fixo.ativo = q.value(0).toInt() == 1;
        fixo.valor = lookups::decimalDe(q.value(1));
        fixo.tipo = q.value(2).toInt();
    }
    // Card, POS and PIX are offered only while the NFC-e service is online; what is configured
    // comes back at the first opening made online.
    auto& ctx = sessao.servicos().ctx;
    meios_.aplicar(tela_.contingencia().supervisao().onlineNFCe(), ctx.ConfigPDV, ctx.ConfigNumarixConta);
    regras_->definirMeiosEletronicos(ctx.ConfigPDV.TEF_PAYGO, ctx.ConfigPDV.POS_PAGBANK, ctx.ConfigNumarixConta.configurada);
    // When regras_ refuses to open, nothing is shown and the screen keeps its menu.
    if (!regras_->abrir(sessao.estado().CupomAberto, sessao.estado().TotalCupom, fixo, valoresDaOrigem()))
        return false;
    // Charges of the open coupon are restored before the first paint, so recorded rows come up
    // locked or received.
    restaurarCobrancas();
    move(34, 131);
    show();
    raise();
    // The grid and the product field stay disabled while the panel shows, and sairDoPainel enables
    // them again.
    tela_.grid()->setEnabled(false);
    tela_.ed_produto()->setEnabled(false);
    trocarMenu(true);
    ed_obs_->clear();
    aplicar(regras_->foco());
    mostrarEsperaPos();
    LiberarMemoria();
    return true;
}

std::optional<crediario::VendaCrediario> PnFechamento::informarCrediario(Decimal valor, const QString& cliente)
{
    auto& sv = tela_.sessao().servicos();
    // The print choices come from the configuration on the first call; after that, they are
    // remembered from the operator's last confirmed dialog.
    if (!imprimirCarne_) {
        imprimirCarne_ = sv.ctx.ConfigPDV.IMPRIMIR_CARNE;
        imprimirComprovante_ = sv.ctx.ConfigPDV.IMPRIMIR_COMPROVANTE_CREDI;
    }
    crediario::TfrmVenda_Crediario::Servicos servicos{
        sv.modulo.conexao(), sv.prompts,
        [&sv](const QString& codigo) -> Resultado<bool> {
            data::Database& servidor = sv.modulo.Conexao_Servidor();
            // Without a server connection the check fails with a message instead of answering
            // false.
            if (!servidor.isOpen())
                return Resultado<bool>::falha(QStringLiteral("Servidor não conectado"));
            QSqlQuery q(servidor.handle());
            q.prepare(QStringLiteral("select first 1 1 from c000049 where situacao = 1 and data_vencimento <= CURRENT_DATE "
                                     "and codcliente = ?"));
            // The code is trimmed and zero-padded on the left to six characters, so 42 becomes
            // 000042. The query only asks whether any row with situacao 1 and a due date up to
            // today exists.
            q.addBindValue(codigo.trimmed().rightJustified(6, QLatin1Char('0')));
            if (!q.exec())
                return Resultado<bool>::falha(q.lastError().text());
            return Resultado<bool>::ok(q.next());
        },
        [this] {
            auto& g = tela_.sessao().ganchos();
            return g.supervisorAutorizou && g.supervisorAutorizou();
        },
        [this] { return tela_.sessao().ganchos().agora().date(); },
        consultaDoCrediario(), sv.ctx.ConfigPDV.RAMO_ATIVIDADE == 2 || sv.ctx.ConfigPDV.RAMO_ATIVIDADE == 4};
    crediario::TfrmVenda_Crediario dlg(std::move(servicos), valor, cliente, *imprimirCarne_, imprimirComprovante_, &tela_);
    dlg.move(tela_.mapToGlobal(QPoint(511, 132)));
    dlg.exec();
    // A cancelled dialog returns no result, and the remembered choices are kept.
    if (dlg.resultado()) {
        imprimirCarne_ = dlg.resultado()->imprimirCarne;
        imprimirComprovante_ = dlg.resultado()->imprimirComprovante;
    }
    return dlg.resultado();
}

customers::AbrirConsultaCliente PnFechamento::consultaDoCrediario()
{
    // The instalment dialog wants the chosen customer back at once: the lookup closes on the
    // first choice from now on.
    auto consulta = customers::consultaClientePadrao(clientes_, estadoClientes_, false, &tela_);
    return [this, consulta](const QString& pesquisa) {
        // The flag is set on every lookup, just before it runs.
        estadoClientes_.SelecaoDiretaCliente = true;
        return consulta(pesquisa);
    };
}

std::optional<fechamento::ValoresPreVenda> PnFechamento::valoresDaOrigem() const
{
    // An imported pre-sale brings the discount or surcharge the seller agreed.
    const auto& origem = tela_.sessao().estado().Origem;
    if (!origem)
        return std::nullopt;
    return fechamento::ValoresPreVenda{origem->desconto, origem->acrescimo};
}

void PnFechamento::abrirGaveta()
{
    auto& sv = tela_.sessao().servicos();
    // Without a memo printer, an empty function is passed, so AbrirGaveta receives something
    // callable either way.
    fechamento::AbrirGaveta(sv.ctx.ConfigPDV.PEDIR_SENHA_ABRIR_GAVETA,
                            [this] {
                                auto& g = tela_.sessao().ganchos();
                                return g.supervisorAutorizou && g.supervisorAutorizou();
                            },
                            s_.imprimirMemoGaveta ? s_.imprimirMemoGaveta : std::function<void()>([] {}));
}

QWidget* PnFechamento::widgetDe(Campo campo) const
{
    switch (campo) {
    case Campo::DescAcre: return ed_desc_acre_;
    case Campo::Forma1: return cb_forma_[0];
    case Campo::Valor1: return ed_forma_[0];
    case Campo::Forma2: return cb_forma_[1];
    case Campo::Valor2: return ed_forma_[1];
    case Campo::Forma3: return cb_forma_[2];
    case Campo::Valor3: return ed_forma_[2];
    case Campo::Observacao: return ed_obs_;
    case Campo::Confirmar: return bt_confirmar_;
    case Campo::Cancelar: return bt_cancelar_;
    // Fields without a widget, Nenhum included, give nullptr, which aplicar treats as no focus
    // change.
    default: return nullptr;
    }
}

Campo PnFechamento::campoDe(QObject* o) const
{
    // The reverse of widgetDe, found by a linear search over the ten fields; any other object
    // gives Nenhum.
    for (Campo c : {Campo::DescAcre, Campo::Forma1, Campo::Valor1, Campo::Forma2, Campo::Valor2, Campo::Forma3,
                    Campo::Valor3, Campo::Observacao, Campo::Confirmar, Campo::Cancelar})
        if (widgetDe(c) == o)
            return c;
    return Campo::Nenhum;
}

void PnFechamento::enviarCampo()
{
    // Only the field regras_ holds as focused is read, so the typed text must be sent before focus
    // moves; combos and buttons have nothing to send.
    switch (regras_->foco()) {
    case Campo::DescAcre: regras_->definirValorDescAcre(lerValor(ed_desc_acre_->text())); break;
    case Campo::Valor1: regras_->definirValor(1, lerValor(ed_forma_[0]->text())); break;
    case Campo::Valor2: regras_->definirValor(2, lerValor(ed_forma_[1]->text())); break;
    case Campo::Valor3: regras_->definirValor(3, lerValor(ed_forma_[2]->text())); break;
    default: break;
    }
}

void PnFechamento::aplicar(Campo foco)
{
    // Repaints first and then focuses, selecting the whole text of a line edit so that typing
    // replaces the value.
    mostrar();
    if (QWidget* w = widgetDe(foco)) {
        w->setFocus(Qt::OtherFocusReason);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
    }
}

void PnFechamento::mostrar()
{
    // The flag stops the combo handlers from sending these programmatic changes back into regras_.
    sincronizando_ = true;
    const auto& r = *regras_;
    cb_desc_acre_->setCurrentIndex(int(r.tipo()));
    const bool percentual = r.tipo() == fechamento::TipoDescAcre::DescontoPercentual
                         || r.tipo() == fechamento::TipoDescAcre::AcrescimoPercentual;
    // A percentage value gets a trailing % unless formatoDescAcre contains a comma; lerValor
    // strips it again when the field is read.
    ed_desc_acre_->setText(textoValor(r.valorDescAcre()) + (percentual && !r.formatoDescAcre().contains(QLatin1Char(','))
                                                                ? QStringLiteral("%") : QString()));
    ed_total_pagar_->setText(textoValor(r.totalPagar()));
    for (int l = 1; l <= 3; ++l) {
        const auto& linha = r.linha(l);
        // Row 1 always shows; rows 2 and 3 show only when regras_ marks them visible.
        const bool visivel = l == 1 || linha.visivel;
        cb_forma(l)->setVisible(visivel);
        ed_forma(l)->setVisible(visivel);
        cb_forma(l)->setCurrentIndex(linha.forma);
        ed_forma(l)->setText(textoValor(linha.valor));
        cb_forma(l)->setEnabled(linha.habilitada);
        ed_forma(l)->setEnabled(linha.habilitada);
        const fechamento::BotaoPagamento* estados[] = {&linha.pix, &linha.consultar, &linha.tef};
        for (int b = 0; b < 3; ++b) {
            QPushButton* bt = botoes_[std::size_t(l - 1)][std::size_t(b)];
            // A button shows only when its row shows and regras_ marks it visible.
            bt->setVisible(visivel && estados[b]->visivel);
            bt->setEnabled(estados[b]->habilitado);
            bt->setText(estados[b]->texto);
            // A received TEF or PIX button turns green, an unpaid PIX button gets red text, and
            // the Consultar button keeps the default style.
            if (b == 2)
                bt->setStyleSheet(estados[b]->texto == fechamento::TextoTefRecebido
                                      ? QStringLiteral("background: #008000; color: white; font-size: 8pt;")
                                      : QString());
            else if (b == 0)
                bt->setStyleSheet(estados[b]->texto == fechamento::TextoPixRecebido
                                      ? QStringLiteral("background: #008000; color: white; font-size: 8pt;")
                                      : QStringLiteral("color: red;"));
        }
    }
    ed_totalizador_->setText(textoValor(r.totalizador()));
    ed_troco_->setText(textoValor(r.troco()));
    ed_troco_->setStyleSheet(r.trocoEmVermelho() ? QStringLiteral("background: #FF0000; color: white;")
                                                 : QStringLiteral("background: white;"));
    sincronizando_ = false;
}

bool PnFechamento::eventFilter(QObject* objeto, QEvent* evento)
{
    // While the panel is hidden, the filter changes nothing.
    if (!isVisible())
        return QFrame::eventFilter(objeto, evento);
    if (evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        // Enter sends the field and then acts on the focus regras_ holds: Confirmar confirms,
        // Cancelar clicks the cancel button, and anything else moves to wherever enter() says.
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            enviarCampo();
            if (regras_->foco() == Campo::Confirmar)
                confirmar();
            else if (regras_->foco() == Campo::Cancelar)
                bt_cancelar_->click();
            else
                aplicar(regras_->enter());
            return true;
        }
        // Tab is taken over as well, so Qt's own focus chain never moves past regras_.
        if (tecla == Qt::Key_Tab) {
            enviarCampo();
            aplicar(regras_->tab());
            return true;
        }
    } else if (evento->type() == QEvent::FocusIn
               && static_cast<QFocusEvent*>(evento)->reason() == Qt::MouseFocusReason) {
        // A mouse click into another field is reported to regras_, which may redirect it. When
        // regras_ picks another field, the focus change is queued so it happens after the click
        // has finished.
        const Campo c = campoDe(objeto);
        if (c != Campo::Nenhum && c != regras_->foco()) {
            enviarCampo();
            const Campo destino = regras_->focar(c);
            if (destino != c)
                QMetaObject::invokeMethod(this, [this, destino] { aplicar(destino); }, Qt::QueuedConnection);
            else
                mostrar();
        }
    }
    return QFrame::eventFilter(objeto, evento);
}

FechamentoVenda valoresDoFechamento(const fechamento::PainelFechamento& r, const QStringList& formas)
{
    FechamentoVenda f;
    f.tipo = r.tipo();
    f.valorDescAcre = r.valorDescAcre();
    f.totalPagar = r.totalPagar();
    f.totalizador = r.totalizador();
    f.troco = r.troco();
    f.desconto = r.DescontoCupom();
    f.acrescimo = r.AcrescimoCupom();
    for (int l = 1; l <= 3; ++l) {
        const auto& linha = r.linha(l);
        // Only shown rows whose form index lies inside the list are copied; the other entries of
        // f.linhas keep their defaults.
        if ((l == 1 || linha.visivel) && linha.forma >= 0 && linha.forma < formas.size())
            f.linhas[std::size_t(l - 1)] = {formas[linha.forma], linha.forma, linha.valor};
    }
    f.valores = r.valores();
    f.linhasTotais = r.LinhasTotais();
    return f;
}

FechamentoVenda PnFechamento::valores() const
{
    // Adds the observation, which regras_ does not keep.
    FechamentoVenda f = valoresDoFechamento(*regras_, formas_);
    f.observacao = ed_obs_->text();
    return f;
}

void PnFechamento::confirmar()
{
    // Ignores Enter while the panel is hidden, or while a confirmation is already running with the
    // button disabled.
    if (!isVisible() || !bt_confirmar_->isEnabled())
        return;
    enviarCampo();
    auto& sv = tela_.sessao().servicos();
    const auto& cfg = sv.ctx.ConfigPDV;
    for (int l = 1; l <= 3; ++l) {
        const auto& linha = regras_->linha(l);
        if (!(l == 1 || linha.visivel))
            continue;
        // With PIX configured, a shown PIX button not marked received blocks the finish; card rows
        // are checked the same way when TEF or POS is configured.
        if ((cfg.POS_PAGBANK || sv.ctx.ConfigNumarixConta.configurada) && linha.pix.visivel
            && linha.pix.texto != fechamento::TextoPixRecebido) {
            sv.prompts.message(QStringLiteral("Não é permitido finalizar sem gerar o PIX "), QString(), PromptIcon::Error);
            return;
        }
        if ((cfg.TEF_PAYGO || cfg.POS_PAGBANK) && linha.tef.visivel && linha.tef.texto != fechamento::TextoTefRecebido) {
            sv.prompts.message(QStringLiteral("Não é permitido finalizar sem gerar o TEF/POS"), QString(), PromptIcon::Error);
            return;
        }
    }
    if (!regras_->ValidarFechamento()) {
        mostrar();
        bt_confirmar_->setFocus();
        return;
    }
    // The button is disabled while finalizacao_->confirmar runs and enabled again afterwards,
    // whatever the result.
    bt_confirmar_->setEnabled(false);
    // Read before the sale is finished and the screen is cleared.
    const bool mesa = tela_.sessao().estado().VendaMesa;
    const ResultadoFinalizacao r = finalizacao_->confirmar(valores());
    bt_confirmar_->setEnabled(true);
    if (r == ResultadoFinalizacao::Concluida) {
        sairDoPainel();
        tela_.Limpa_controles();
        // The table hook is optional.
        if (mesa && tela_.sessao().ganchos().mesaVendida)
            tela_.sessao().ganchos().mesaVendida();
        return;
    }
    bt_confirmar_->setFocus();
}

void PnFechamento::sairDoPainel()
{
    hide();
    trocarMenu(false);
    tela_.grid()->setEnabled(true);
    tela_.ed_produto()->setEnabled(true);
    // The finish dialogs have just closed; without a window manager nobody hands the activation
    // back, and the screen's keys (F1, F4, ...) would stay dead.
    tela_.activateWindow();
    tela_.ed_produto()->setFocus();
    // The product prompt shows only when a coupon is open and not yet totalled.
    if (!tela_.sessao().estado().Totalizado && tela_.sessao().estado().CupomAberto)
        tela_.Imprime_display(QStringLiteral("INFORME O PRODUTO..."), Cor::Azul, IconeLivre);
}

namespace {

Campo campoValor(int linha)
{
    // Rows 1 and 2 map to their amount fields, and any other row maps to Valor3.
    return linha == 1 ? Campo::Valor1 : linha == 2 ? Campo::Valor2 : Campo::Valor3;
}

} // namespace

void PnFechamento::gerarTef(int l)
{
    auto& sv = tela_.sessao().servicos();
    fechamento::LinhaPagamento& linha = regras_->linha(l);
    const QString nome = regras_->nomeForma(l);
    // Only a card form with an amount above zero and an enabled TEF button may start a charge.
    if (!fechamento::PainelFechamento::formaCartao(nome) || linha.valor <= Decimal() || !linha.tef.habilitado)
        return;
    // One charge at a time, whatever its channel: the button and Enter both refuse meanwhile.
    if (cobrancaPendente_ || aguardandoPos() || !tef_->diario().livre()) {
        tela_.sessao().display().breve(QStringLiteral("AGUARDE O RETORNO DA COBRANÇA PENDENTE"), Cor::Amarelo,
                                       IconeAviso, 3000);
        return;
    }
    bool porPos = false;
    // escolherCanalCartao sets porPos, and a false result means the operator gave up.
    if (!escolherCanalCartao(porPos))
        return;
    if (porPos) {
        gerarPos(l);
        return;
    }
    const auto r = tef_->iniciar(tela_.sessao().numeroCupomAberto(), l, nome, linha.valor);
    if (!r) {
        sv.prompts.message(r.erro, QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        return;
    }
    cobrancaPendente_ = *r;
    // The row's form and amount are what the TEF program charges: locked until the answer.
    linha.tef.habilitado = false;
    linha.habilitada = false;
    mostrar();
    tela_.Imprime_display(QStringLiteral("AGUARDANDO O RETORNO DO TEF..."), Cor::Amarelo, IconePagamento);
    // The first poll runs one second later.
    tmTef_->start();
}

void PnFechamento::verificarTef()
{
    // The timer is stopped at once, so a slow answer cannot overlap the next tick; it starts again
    // only while the charge is still waiting.
    tmTef_->stop();
    if (!cobrancaPendente_)
        return;
    tratarRespostaTef(tef_->verificar(*cobrancaPendente_));
}

void PnFechamento::tratarRespostaTef(const payments::RespostaCobranca& r)
{
    using payments::SituacaoCobranca;
    if (!cobrancaPendente_)
        return;
    auto& sv = tela_.sessao().servicos();
    // Row and requested amount are read before any reset, because the divergence message quotes
    // the amount charged.
    const int l = cobrancaPendente_->linha;
    const Decimal pedido = cobrancaPendente_->valor;
    fechamento::LinhaPagamento& linha = regras_->linha(l);
    switch (r.situacao) {
    case SituacaoCobranca::Aguardando:
        tmTef_->start();
        return;
    case SituacaoCobranca::Aprovada:
        // Approved: the charge ends before the row is marked, and only this charge's receipt is
        // printed, when that is configured.
        cobrancaPendente_.reset();
        receberLinhaTef(l);
        if (sv.ctx.ConfigPDV.IMPRIME_AUT_APOS_RECEB_TEF)
            imprimirComprovantesTef({r.cobranca});
        return;
    case SituacaoCobranca::Recusada:
    case SituacaoCobranca::Cancelada:
    case SituacaoCobranca::Divergente:
        break;
    }
    // Refused, cancelled and divergent answers all unlock the row and its TEF button, then return
    // focus to the row's amount.
    cobrancaPendente_.reset();
    linha.habilitada = true;
    linha.tef.habilitado = true;
    tela_.activateWindow();
    if (r.situacao == SituacaoCobranca::Recusada) {
        const QString motivo = r.cobranca.motivoErro.trimmed();
        tela_.Imprime_display(QStringLiteral("TEF NÃO APROVADO: ")
                                  + (motivo.isEmpty() ? QStringLiteral("SEM MOTIVO INFORMADO") : motivo),
                              Cor::Vermelho, IconeErro);
    } else if (r.situacao == SituacaoCobranca::Divergente) {
        // The approved value, the requested value and the NSU are all quoted so the operator can
        // find the transaction to reverse.
        sv.prompts.message(QStringLiteral("O TEF aprovou R$ %1, mas a cobrança foi de R$ %2.\r\n"
                                          "A transação NSU %3 não foi recebida nesta venda e deve ser estornada.")
                               .arg(r.cobranca.valor.toBrazilian(2), pedido.toBrazilian(2), r.cobranca.nsu),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
    }
    aplicar(regras_->focar(campoValor(l)));
}

void PnFechamento::receberLinhaTef(int l)
{
    fechamento::LinhaPagamento& linha = regras_->linha(l);
    linha.habilitada = false;
    linha.tef.habilitado = false;
    linha.tef.texto = fechamento::TextoTefRecebido;
    linha.consultar.visivel = false;
    tela_.activateWindow();
    setEnabled(true);
    aplicar(regras_->focar(Campo::Confirmar));
}

QString PnFechamento::cancelarTef()
{
    // Returns an empty text when the charge is closed or there was none. While it is still
    // waiting, the poll resumes and the error, or a fixed text, explains why.
    if (!cobrancaPendente_)
        return {};
    tmTef_->stop();
    const payments::RespostaCobranca r = tef_->cancelar(*cobrancaPendente_);
    if (r.situacao == payments::SituacaoCobranca::Aguardando) {
        tmTef_->start();
        return r.erro.isEmpty() ? QStringLiteral("a cobrança continua pendente") : r.erro;
    }
    tratarRespostaTef(r);
    return {};
}

void PnFechamento::consultar(int l)
{
    auto& sv = tela_.sessao().servicos();
    const auto& cfg = sv.ctx.ConfigPDV;
    const QString nome = regras_->nomeForma(l);
    auto& g = tela_.sessao().ganchos();
    // PIX rows go to PixFechamento, which makes its own checks.
    if (nome.toUpper() == QLatin1String("PIX")) {
        pix_->consultar(l);
        return;
    }
    // Card rows need TEF or POS configured and a supervisor's approval; an unset hook counts as a
    // refusal.
    if (!fechamento::PainelFechamento::formaCartao(nome) || !(cfg.TEF_PAYGO || cfg.POS_PAGBANK))
        return;
    if (!(g.supervisorAutorizou && g.supervisorAutorizou()))
        return;
    // A charge of this row still pending is settled first: a manual receipt must never stand
    // beside a charge the TEF program may still approve.
    if (cobrancaPendente_ && cobrancaPendente_->linha == l) {
        const QString erro = cancelarTef();
        if (!erro.isEmpty()) {
            sv.prompts.message(QStringLiteral("Não foi possível cancelar, tente novamente!\r\n\r\n") + erro,
                               QStringLiteral("ATENÇÃO"), PromptIcon::Error);
            return;
        }
        // The cancel answer may itself have approved the row, and then no question is asked.
        if (regras_->linha(l).tef.texto == fechamento::TextoTefRecebido)
            return;
    }
    // A charge still pending on another row blocks the manual receipt.
    if (cobrancaPendente_)
        return;
    // The question names the configured channels: both, TEF alone, or otherwise POS.
    const QString pergunta = cfg.TEF_PAYGO && cfg.POS_PAGBANK ? QStringLiteral("O TEF/POS foi recebido?")
                             : cfg.TEF_PAYGO                  ? QStringLiteral("O TEF foi recebido?")
                                                              : QStringLiteral("A cobrança POS foi recebida?");
    if (!sv.prompts.question(pergunta, QStringLiteral("ATENÇÃO")))
        return;
    // Kept in the journal so that the receipt survives a restart with the open coupon.
    payments::PagamentoDiario p;
    p.codCupom = tela_.sessao().numeroCupomAberto();
    p.linha = l;
    p.canal = QStringLiteral("TEF");
    // The reference is MANUAL followed by a new reference built from the current time.
    p.referencia = QStringLiteral("MANUAL") + payments::CobrancasTEF::novaReferencia(tela_.sessao().ganchos().agora());
    p.forma = nome;
    p.valor = regras_->linha(l).valor;
    p.estado = payments::EstadoPagamento::Recebido;
    p.dataHora = tela_.sessao().ganchos().agora();
    // When the journal write fails, the row stays unpaid and the journal's last error is shown.
    if (!tef_->diario().registrar(p)) {
        sv.prompts.message(QStringLiteral("Não foi possivel gerar a cobrança!\r\n\r\n") + tef_->diario().ultimoErro(),
                           QStringLiteral("ATENÇÃO"), PromptIcon::Error);
        return;
    }
    receberLinhaTef(l);
}

void PnFechamento::restaurarCobrancas()
{
    const QString cupom = tela_.sessao().numeroCupomAberto();
    // Orphan charges are gathered first and reported last, after every row has been restored.
    const auto orfas = tef_->reconciliar(cupom);
    // PIX rows are restored before the card rows.
    pix_->restaurar(cupom);
    for (const payments::PagamentoDiario& p : tef_->diario().doCupom(cupom)) {
        // PIX rows are restored by the PIX part above; card rows (TEF and POS) here.
        if (p.canal == QLatin1String("PIX") || p.canal == payments::CanalPosPix || p.estado == payments::EstadoPagamento::Divergente || p.linha < 1
            || p.linha > 3)
            continue;
        // indexOf gives -1 for a form that is no longer in the list.
        regras_->restaurarLinha(p.linha, int(formas_.indexOf(p.forma)), p.valor);
        if (p.estado == payments::EstadoPagamento::Recebido) {
            fechamento::LinhaPagamento& linha = regras_->linha(p.linha);
            linha.tef.texto = fechamento::TextoTefRecebido;
            linha.consultar.visivel = false;
        } else if (p.canal == QLatin1String("POS")) {
            restaurarCobrancaPos(p);
        } else {
            // A pending TEF entry becomes the pending charge again, and polling restarts.
            cobrancaPendente_ = p;
            tmTef_->start();
        }
    }
    reconciliarPos();
    // Paid in full by what came back: on to "Confirmar".
    if (!regras_->linha(1).habilitada && regras_->totalizador() >= regras_->totalPagar())
        regras_->focar(Campo::Confirmar);
    avisarCobrancasSemVenda(orfas);
}

void PnFechamento::avisarCobrancasSemVenda(const std::vector<payments::CobrancaTEF>& orfas)
{
    // An empty text shows nothing.
    const QString texto = payments::textoCobrancasSemVenda(orfas);
    if (!texto.isEmpty())
        tela_.sessao().servicos().prompts.message(texto, QStringLiteral("ATENÇÃO"), PromptIcon::Warning);
}

void PnFechamento::imprimirComprovantesTef(const std::vector<payments::CobrancaTEF>& cobrancas)
{
    auto& sv = tela_.sessao().servicos();
    const auto& cfg = sv.ctx.ConfigPDV;
    std::vector<payments::ViasComprovante> vias;
    for (const auto& c : cobrancas)
        vias.push_back({c.comprovanteCliente, c.comprovanteEstabelecimento});
    payments::imprimirComprovantesTEF(
        vias, {cfg.IMPRIME_APENAS_VIA_CLIENTE_TEF, cfg.IMPRIME_APENAS_VIA_ESTAB_TEF, cfg.PERGUNTA_IMPRESSAO_COMPROV_TEF},
        [&](const QString& pergunta) { return sv.prompts.question(pergunta, QStringLiteral("Atenção")); },
        [&](const QString& texto) {
            fiscal::MemoCupom memo;
            // Each receipt line becomes a memo line with carriage returns removed, and a blank
            // line becomes a single space: "A\r\n\r\nB" splits into "A\r", "\r" and "B", which
            // print as A, a space line and B.
            for (const QString& l : texto.split(QLatin1Char('\n')))
                memo.adicionar(l.trimmed().isEmpty() ? QStringLiteral(" ") : QString(l).remove(QLatin1Char('\r')));
            return s_.impressora.Imprime_Memo(memo);
        },
        [&](const QString& erro) { sv.prompts.message(erro, QString(), PromptIcon::Error); });
}

} // namespace valdoria::counter
