/*
 * Runs the sale's closing panel as state without widgets: a discount-or-surcharge field, up to
 * three payment rows each with a form and an amount, an observation field, and confirm and cancel
 * buttons. The key handlers first run the focused field's leave handler through sair, which may
 * keep the focus or set redirecionamento_. They then move the focus with mover, whose entrar
 * writes the prompt through the SaidaPainel callbacks. The amounts totalPagar_, totalizador_ and
 * troco_ are shared and recomputed as fields are left. ValidarFechamento checks them and splits
 * the amounts into valores_ by payment kind. abrir must come first, because enter, tab, focar,
 * f11, ctrlD and esc do nothing while the panel is hidden.
 */
#include "painelfechamento.h"

#include "data/funcoes.h"
#include "fiscal/texto.h"
#include "platform/prompts.h"

namespace valdoria::fechamento {

namespace {

const QColor Azul{0, 105, 210};
const QColor Vermelho{Qt::red};
const QColor Amarelo{Qt::yellow};
constexpr int IconeLivre = 1;
constexpr int IconeErro = 2;
constexpr int IconeAviso = 4;
constexpr int IconePagamento = 9;
// Duration passed as the ms argument of breve for refusals.
constexpr int TempoRecusa = 300;

// Handed out through formato_: the percentage format for percentage types, the amount format for
// the rest.
const QString FormatoPercentual = QStringLiteral("##0.00%");
const QString FormatoValor = QStringLiteral("###,###,##0.00");

Decimal cem() { return Decimal::fromInt(100); }
// Comparisons between amounts are made at cents, halves to even.
Decimal centavos(Decimal v) { return v.roundHalfEven(2); }

bool contem(const QStringList& lista, const QString& nome)
{
    return lista.contains(nome, Qt::CaseInsensitive);
}

// Returns the payment row (1 to 3) a field belongs to, or 0 for fields outside the rows.
int linhaDe(Campo c)
{
    switch (c) {
    case Campo::Forma1: case Campo::Valor1: return 1;
    case Campo::Forma2: case Campo::Valor2: return 2;
    case Campo::Forma3: case Campo::Valor3: return 3;
    default: return 0;
    }
}

// Any row other than 1 or 2 maps to Valor3.
Campo campoValor(int linha) { return linha == 1 ? Campo::Valor1 : linha == 2 ? Campo::Valor2 : Campo::Valor3; }

// The tab order. proximo wraps around it and skips fields that are not tab stops; anterior walks
// it backwards.
constexpr std::array OrdemCampos{Campo::DescAcre, Campo::Forma1, Campo::Valor1, Campo::Forma2, Campo::Valor2,
                                 Campo::Forma3, Campo::Valor3, Campo::Observacao, Campo::Confirmar, Campo::Cancelar};

} // namespace

// Offline, the three electronic means are switched off in the given configuration but remembered
// in the copies. Online, every remembered one is switched back on. The copies are only ever set,
// never cleared, so a mean seen once is restored on every later online call.
void MeiosEletronicos::aplicar(bool onlineNFCe, data::TConfigPDV& config, data::TConfigNumarixConta& numarix)
{
    if (!onlineNFCe) {
        // Remember what is configured, then offer no electronic payment while offline.
        copiaTef_ = copiaTef_ || config.TEF_PAYGO;
        copiaPos_ = copiaPos_ || config.POS_PAGBANK;
        copiaPix_ = copiaPix_ || numarix.configurada;
        config.TEF_PAYGO = false;
        config.POS_PAGBANK = false;
        numarix.configurada = false;
        return;
    }
    if (copiaTef_)
        config.TEF_PAYGO = true;
    if (copiaPos_)
        config.POS_PAGBANK = true;
    if (copiaPix_)
        numarix.configurada = true;
}

PainelFechamento::PainelFechamento(Configuracao config, Prompts& prompts, SaidaPainel saida)
    : config_(std::move(config)), prompts_(prompts), saida_(std::move(saida))
{
}

void PainelFechamento::mensagem(const QString& texto, const QColor& cor, int icone) const
{
    if (saida_.mensagem)
        saida_.mensagem(texto, cor, icone);
}

void PainelFechamento::breve(const QString& texto, const QColor& cor, int icone, int ms) const
{
    if (saida_.breve)
        saida_.breve(texto, cor, icone, ms);
}

QString PainelFechamento::nomeForma(int linha) const
{
    // Rows are numbered from 1. A position out of range, including -1 for no form, gives an empty
    // name.
    const int pos = linhas_[linha - 1].forma;
    return pos >= 0 && pos < config_.formas.size() ? config_.formas.at(pos) : QString();
}

bool PainelFechamento::formaCartao(const QString& nome)
{
    // Example: "Cartão de Débito" becomes "CARTAO DE DEBITO", which contains "DEB".
    const QString texto = data::removerAcentos(nome).toUpper();
    return texto.contains(QLatin1String("CREDIT")) || texto.contains(QLatin1String("DEB"))
        || texto.contains(QLatin1String("VALE"));
}

QString PainelFechamento::textoTipo(TipoDescAcre tipo)
{
    switch (tipo) {
    case TipoDescAcre::DescontoPercentual: return QStringLiteral("Desconto - %:");
    case TipoDescAcre::DescontoValor: return QStringLiteral("Desconto - R$:");
    case TipoDescAcre::AcrescimoPercentual: return QStringLiteral("Acréscimo - %:");
    case TipoDescAcre::AcrescimoValor: return QStringLiteral("Acréscimo - R$:");
    }
    return {};
}

bool PainelFechamento::abrir(bool cupomAberto, Decimal totalCupom, AcrescimoFixo fixo,
                             std::optional<ValoresPreVenda> preVenda)
{
    // Both refusals leave all panel state untouched.
    if (!cupomAberto) {
        breve(QStringLiteral("Não há cupom aberto!"), Amarelo, IconeAviso, TempoRecusa);
        return false;
    }
    if (totalCupom <= Decimal()) {
        breve(QStringLiteral("CUPOM ESTÁ ZERADO!"), Vermelho, IconeErro, TempoRecusa);
        return false;
    }
    totalCupom_ = totalCupom;
    const int padrao = config_.descontoPadrao;
    // A default type outside 0–3 falls back to 0, DescontoPercentual.
    tipo_ = static_cast<TipoDescAcre>(padrao >= 0 && padrao <= 3 ? padrao : 0);
    mudarTipo();
    valorDescAcre_ = Decimal();
    desconto_ = Decimal();
    acrescimo_ = Decimal();
    // Before any discount, the whole coupon total is what is due, and it is proposed in row 1.
    totalPagar_ = totalizador_ = totalCupom;
    troco_ = Decimal();
    // Resets all three rows, so only row 1 is made visible.
    linhas_ = {};
    linhas_[0].visivel = true;
    linhas_[0].valor = totalCupom;

    if (fixo.ativo) {
        // A non-zero tipo means an amount and zero means a percentage. formato_ is set directly
        // because mudarTipo is not called again. totalPagar_ takes this surcharge only when
        // DescAcre is left.
        tipo_ = fixo.tipo != 0 ? TipoDescAcre::AcrescimoValor : TipoDescAcre::AcrescimoPercentual;
        formato_ = FormatoValor;
        valorDescAcre_ = fixo.valor;
    }
    // A pre-sale discount wins over a pre-sale surcharge. Either one is applied to totalPagar_ at
    // once and proposed in row 1.
    if (preVenda) {
        bool aplicado = false;
        if (preVenda->desconto > Decimal()) {
            tipo_ = TipoDescAcre::DescontoValor;
            valorDescAcre_ = preVenda->desconto;
            totalPagar_ = totalCupom - valorDescAcre_;
            aplicado = true;
        } else if (preVenda->acrescimo > Decimal()) {
            tipo_ = TipoDescAcre::AcrescimoValor;
            valorDescAcre_ = preVenda->acrescimo;
            totalPagar_ = totalCupom + valorDescAcre_;
            aplicado = true;
        }
        if (aplicado) {
            totalizador_ = totalPagar_;
            troco_ = Decimal();
            linhas_[0].valor = totalPagar_;
        }
    }

    linhas_[0].forma = config_.formas.isEmpty() ? -1 : 0;
    valores_ = {};
    valores_.FormaPagamento1 = nomeForma(1);
    // Clears the electronic transactions of any earlier opening through the callback.
    if (saida_.limparTransacoes)
        saida_.limparTransacoes();
    confirmarHabilitado_ = true;
    visivel_ = true;
    foco_ = Campo::Nenhum;
    // Moving from Nenhum runs no leave handler, only the DescAcre prompt.
    mover(Campo::DescAcre);
    return true;
}

void PainelFechamento::mudarTipo()
{
    static const std::array<QString, 4> textos{
        QStringLiteral("Informe o valor do Desconto em %... (F3 Altera)"),
        QStringLiteral("Informe o valor do Desconto em R$... (F3 Altera)"),
        QStringLiteral("Informe o valor do Acréscimo em %... (F3 Altera)"),
        QStringLiteral("Informe o valor do Acréscimo em R$... (F3 Altera)")};
    const int i = static_cast<int>(tipo_);
    // Types 0 and 2 are the percentage ones, matching the prompt order above.
    formato_ = (i == 0 || i == 2) ? FormatoPercentual : FormatoValor;
    mensagem(textos[i], Azul, IconePagamento);
}

void PainelFechamento::definirTipo(TipoDescAcre tipo)
{
    tipo_ = tipo;
    mudarTipo();
}

void PainelFechamento::ctrlD()
{
    if (!visivel_ || !ctrlD_ || foco_ != Campo::DescAcre)
        return;
    // Cycles 0, 1, 2, 3 and back to 0. It works only while DescAcre has the focus and ctrlD_ is
    // set; entering DescAcre sets ctrlD_ and leaving it clears it.
    tipo_ = tipo_ == TipoDescAcre::AcrescimoValor ? TipoDescAcre::DescontoPercentual
                                                  : static_cast<TipoDescAcre>(static_cast<int>(tipo_) + 1);
    mudarTipo();
}

void PainelFechamento::entrar(Campo campo)
{
    switch (campo) {
    case Campo::DescAcre:
        ctrlD_ = true;
        mensagem(QStringLiteral("Informe o Desconto em %... (F3 Altera)"), Azul, IconePagamento);
        break;
    case Campo::Forma1:
        mensagem(QStringLiteral("Escolha a Forma de Pagamento...(F11 Retorna)"), Azul, IconePagamento);
        break;
    case Campo::Forma2:
        mensagem(QStringLiteral("Escolha a 2a. Forma de Pgto...(F11 Retorna)"), Azul, IconePagamento);
        break;
    case Campo::Forma3:
        mensagem(QStringLiteral("Escolha a 3a. Forma de Pgto...(F11 Retorna)"), Azul, IconePagamento);
        break;
    case Campo::Valor1: case Campo::Valor2: case Campo::Valor3:
        mensagem(QStringLiteral("Informe o valor para ") + nomeForma(linhaDe(campo)) + QStringLiteral("...(F11 Retorna)"),
                 Azul, IconePagamento);
        break;
    case Campo::Confirmar:
        if (troco_ > Decimal())
            mensagem(QStringLiteral("Troco: R$ ") + fiscal::formatarValor(troco_) + QStringLiteral("  - [ENTER] Confirmar"),
                     Azul, IconePagamento);
        else
            mensagem(QStringLiteral("[ENTER] Confirma o fechamento..."), Azul, IconePagamento);
        break;
    case Campo::Cancelar:
        mensagem(QStringLiteral("[ENTER] Cancela o fechamento..."), Azul, IconeErro);
        break;
    default:
        break;
    }
}

Campo PainelFechamento::mover(Campo destino)
{
    foco_ = destino;
    entrar(destino);
    return foco_;
}

bool PainelFechamento::tabStop(Campo campo) const
{
    switch (campo) {
    // The form lists have no tab stop, so tab goes from DescAcre straight to Valor1. Forms are
    // reached by enter or f11.
    case Campo::DescAcre: case Campo::Valor1: case Campo::Observacao: case Campo::Cancelar: return true;
    case Campo::Valor2: return linhas_[1].visivel;
    case Campo::Valor3: return linhas_[2].visivel;
    case Campo::Confirmar: return confirmarHabilitado_;
    default: return false;   // the form lists have no tab stop
    }
}

Campo PainelFechamento::proximo(Campo campo) const
{
    // A field not in the order, such as Nenhum, starts the search at DescAcre. At most one full
    // lap is made; if no field is a stop, the field itself is returned.
    auto it = std::find(OrdemCampos.begin(), OrdemCampos.end(), campo);
    for (std::size_t n = 0; n < OrdemCampos.size(); ++n) {
        if (it == OrdemCampos.end() || ++it == OrdemCampos.end())
            it = OrdemCampos.begin();
        if (tabStop(*it))
            return *it;
    }
    return campo;
}

Campo PainelFechamento::anterior(Campo campo) const
{
    auto it = std::find(OrdemCampos.begin(), OrdemCampos.end(), campo);
    if (it == OrdemCampos.end())
        return campo;
    // Does not wrap and ignores tabStop, so it can land on a form field. A row field counts only
    // if its row is visible, and Confirmar only if it is enabled.
    while (it != OrdemCampos.begin()) {
        --it;
        const int l = linhaDe(*it);
        const bool visivelAqui = l == 0 ? (*it != Campo::Confirmar || confirmarHabilitado_) : linhas_[l - 1].visivel;
        if (visivelAqui)
            return *it;
    }
    return campo;
}

// Leave handlers: rules that run when a field loses the focus. They may keep the focus (false) or
// send it somewhere else (`redirecionamento_`).
bool PainelFechamento::sair(Campo campo)
{
    // Cleared first, so any redirect comes only from this leave.
    redirecionamento_.reset();
    switch (campo) {
    case Campo::DescAcre: return sairDescAcre();
    case Campo::Forma1: return sairForma(1);
    case Campo::Forma2: return sairForma(2);
    case Campo::Forma3: return sairForma(3);
    // The amount leave handlers never keep the focus.
    case Campo::Valor1: sairValor1(); return true;
    case Campo::Valor2: sairValor2(); return true;
    case Campo::Valor3: sairValor3(); return true;
    default: return true;
    }
}

Campo PainelFechamento::enter()
{
    if (!visivel_)
        return foco_;
    switch (foco_) {
    case Campo::DescAcre:
        return sair(foco_) ? mover(Campo::Forma1) : foco_;
    case Campo::Forma1: case Campo::Forma2: case Campo::Forma3: {
        const int l = linhaDe(foco_);
        return sair(foco_) ? mover(campoValor(l)) : foco_;
    }
    case Campo::Valor1: case Campo::Valor2: case Campo::Valor3: {
        const int l = linhaDe(foco_);
        const QString nome = nomeForma(l);
        LinhaPagamento& linha = linhas_[l - 1];
        // A button already received is disabled: Enter must not start a second charge.
        if (nome.toUpper() == QLatin1String("PIX") && (config_.pixGateway || config_.posPagbank)) {
            if (linha.pix.habilitado && saida_.gerarPix)
                saida_.gerarPix(l);
        } else if (formaCartao(nome) && (config_.tefPaygo || config_.posPagbank)) {
            if (linha.tef.habilitado && saida_.gerarTef)
                saida_.gerarTef(l);
        }
        const Campo deixado = foco_;
        sair(deixado);
        if (redirecionamento_)
            return mover(*redirecionamento_);
        // sairValor1 and sairValor2 always set a redirect, so this line is reached from Valor3,
        // which goes to Confirmar.
        return mover(deixado == Campo::Valor3 ? Campo::Confirmar : proximo(deixado));
    }
    case Campo::Cancelar:
        // The focus stays where it is. If the cancel succeeds, fechar hides the panel.
        cancelarPeloBotao();
        return foco_;
    case Campo::Observacao:
        return mover(proximo(foco_));
    default:
        return foco_;
    }
}

Campo PainelFechamento::tab()
{
    if (!visivel_)
        return foco_;
    const Campo deixado = foco_;
    // A leave handler that refuses keeps the focus, and nothing moves.
    if (!sair(deixado))
        return foco_;
    if (redirecionamento_)
        return mover(*redirecionamento_);
    return mover(proximo(deixado));
}

Campo PainelFechamento::focar(Campo campo)
{
    if (!visivel_ || campo == foco_)
        return foco_;
    if (!sair(foco_))
        return foco_;
    if (redirecionamento_)
        return mover(*redirecionamento_);
    return mover(campo);
}

Campo PainelFechamento::f11()
{
    if (!visivel_)
        return foco_;
    Campo destino;
    switch (foco_) {
    // Valor1 and Valor2 go back to Forma1, Forma2 to Valor1, Forma3 to Valor2. Every other field,
    // Valor3 included, goes to anterior.
    case Campo::Valor1: case Campo::Valor2: destino = Campo::Forma1; break;
    case Campo::Forma2: destino = Campo::Valor1; break;
    case Campo::Forma3: destino = Campo::Valor2; break;
    default: destino = anterior(foco_); break;
    }
    if (!sair(foco_))
        return foco_;
    // f11 ignores any redirect the leave handler set.
    return mover(destino);
}

bool PainelFechamento::sairDescAcre()
{
    // When configured, any positive value needs the supervisor. A refusal zeroes the value and
    // keeps the focus.
    if (valorDescAcre_ > Decimal() && config_.pedirSenhaDesconto) {
        if (!saida_.autorizarSupervisor || !saida_.autorizarSupervisor()) {
            valorDescAcre_ = Decimal();
            return false;
        }
    }
    ctrlD_ = false;
    desconto_ = Decimal();
    acrescimo_ = Decimal();
    // While hidden, the discount and surcharge are reset but the totals are left as they are.
    if (!visivel_)
        return true;
    if (valorDescAcre_.isNegative()) {
        breve(QStringLiteral("Valor não pode ser negativo!"), Vermelho, IconeErro, TempoRecusa);
        return false;
    }
    const Decimal t = totalCupom_;
    const Decimal v = valorDescAcre_;
    // Example on a total of 123.45. A 10% discount is 12.345, rounded half up to 12.35, leaving
    // 111.10 to pay. A 10% surcharge gives 135.80.
    if (v.isZero()) {
        totalPagar_ = t;
    } else {
        switch (tipo_) {
        case TipoDescAcre::DescontoPercentual:
            desconto_ = (t * v / cem()).roundHalfUp(2);
            totalPagar_ = t - desconto_;
            break;
        case TipoDescAcre::DescontoValor:
            desconto_ = v;
            totalPagar_ = t - v;
            break;
        case TipoDescAcre::AcrescimoPercentual:
            acrescimo_ = (t * v / cem()).roundHalfUp(2);
            totalPagar_ = (t + acrescimo_).roundHalfUp(2);
            break;
        case TipoDescAcre::AcrescimoValor:
            acrescimo_ = v.roundHalfUp(2);
            totalPagar_ = (t + acrescimo_).roundHalfUp(2);
            break;
        }
        // Every non-zero case ends truncated to cents.
        totalPagar_ = totalPagar_.truncate(2);
    }
    // Rows 2 and 3 are hidden but keep their forms, and rows locked by a charge are left alone.
    ocultarLinha(2, false);
    ocultarLinha(3, false);
    // A free row 1 takes the new amount due in full, and the change goes back to zero.
    if (linhas_[0].habilitada) {
        totalizador_ = totalPagar_;
        linhas_[0].valor = totalPagar_;
        troco_ = Decimal();
    } else {
        // Row 1 holds an electronic charge: its amount is what was charged, whatever the discount.
        somarLinhas();
    }
    return true;
}

void PainelFechamento::escolherForma(int linha, int posicao)
{
    // posicao is an index into config_.formas.
    linhas_[linha - 1].forma = posicao;
    mudarForma(linha);
}

void PainelFechamento::mudarForma(int linha)
{
    const QString nome = nomeForma(linha);
    (linha == 1 ? valores_.FormaPagamento1 : linha == 2 ? valores_.FormaPagamento2 : valores_.FormaPagamento3) = nome;
    LinhaPagamento& l = linhas_[linha - 1];
    // Buttons follow the form name: PIX shows the pix and consult buttons, a card form shows the
    // TEF and consult buttons, and any other form hides all three.
    if (nome.toUpper() == QLatin1String("PIX") && (config_.pixGateway || config_.posPagbank)) {
        l.pix.visivel = true;
        l.consultar.visivel = true;
        l.tef.visivel = false;
    } else if ((config_.tefPaygo || config_.posPagbank) && formaCartao(nome)) {
        l.tef.visivel = true;
        l.consultar.visivel = true;
        l.pix.visivel = false;
    } else {
        l.pix.visivel = l.tef.visivel = l.consultar.visivel = false;
    }
}

void PainelFechamento::ocultarLinha(int linha, bool limparSelecao)
{
    LinhaPagamento& l = linhas_[linha - 1];
    // A row locked by its electronic charge (pending or received) keeps its form and amount.
    if (!l.habilitada)
        return;
    l.visivel = false;
    l.valor = Decimal();
    if (limparSelecao)
        l.forma = -1;
}

void PainelFechamento::mostrarLinha(int linha, int formaAnterior)
{
    LinhaPagamento& l = linhas_[linha - 1];
    l.visivel = true;
    const int n = config_.formas.size();
    // Picks the form after the previous row's form, wrapping to the first. Example with 4 forms:
    // after 3 comes 0, after 1 comes 2.
    l.forma = n == 0 ? -1 : (formaAnterior + 1 >= n || formaAnterior < 0 ? 0 : formaAnterior + 1);
    // Proposes the part of the amount due that totalizador_ does not yet cover.
    l.valor = totalPagar_ - totalizador_;
}

bool PainelFechamento::sairForma(int linha)
{
    LinhaPagamento& l = linhas_[linha - 1];
    // No form chosen: the first form is selected and the focus stays.
    if (nomeForma(linha).isEmpty()) {
        l.forma = config_.formas.isEmpty() ? -1 : 0;
        mudarForma(linha);
        return false;
    }
    // Row 1, card forms and PIX may repeat. Any other form must not appear on another visible row.
    if (linha == 1)
        return true;
    const QString nome = nomeForma(linha);
    if (formaCartao(nome) || nome.toUpper() == QLatin1String("PIX"))
        return true;
    for (int outra = 1; outra <= 3; ++outra) {
        if (outra != linha && linhas_[outra - 1].visivel && linhas_[outra - 1].forma == l.forma) {
            breve(QStringLiteral("Meio de Pagamento já utilizado!"), Vermelho, IconeErro, TempoRecusa);
            return false;
        }
    }
    return true;
}

void PainelFechamento::sairValor1()
{
    const Decimal a1 = linhas_[0].valor;
    // Example: with 50.00 due and 60.00 in row 1, rows 2 and 3 are cleared, the change is 10.00,
    // and the focus goes to Confirmar.
    if (a1 >= totalPagar_) {
        totalizador_ = a1;
        ocultarLinha(2, true);
        ocultarLinha(3, true);
        troco_ = totalizador_ - totalPagar_;
        redirecionamento_ = Campo::Confirmar;
        return;
    }
    // Row 1 falls short: row 2 is shown, with a form and the remaining amount, and the focus goes
    // to its form.
    totalizador_ = a1 + linhas_[1].valor + linhas_[2].valor;
    if (!linhas_[1].visivel) {
        ocultarLinha(3, false);
        mostrarLinha(2, linhas_[0].forma);
    }
    troco_ = totalizador_ - totalPagar_;
    mudarForma(2);
    redirecionamento_ = Campo::Forma2;
}

void PainelFechamento::sairValor2()
{
    const Decimal a1 = linhas_[0].valor;
    const Decimal a2 = linhas_[1].valor;
    // Compared at cents, rounded half to even, so sub-cent differences in the sum do not open row
    // 3.
    if (centavos(totalPagar_) > centavos(a1 + a2)) {
        totalizador_ = a1 + a2 + linhas_[2].valor;
        if (!linhas_[2].visivel)
            mostrarLinha(3, linhas_[1].forma);
        troco_ = totalizador_ - totalPagar_;
        mudarForma(3);
        redirecionamento_ = Campo::Forma3;
        return;
    }
    totalizador_ = a1 + a2;
    ocultarLinha(3, true);
    troco_ = totalizador_ - totalPagar_;
    redirecionamento_ = Campo::Confirmar;
}

void PainelFechamento::sairValor3()
{
    // Row 3 only sums. enter then sends the focus to Confirmar.
    totalizador_ = linhas_[0].valor + linhas_[1].valor + linhas_[2].valor;
    troco_ = totalizador_ - totalPagar_;
}

void PainelFechamento::recusarFechamento(const QString& texto)
{
    breve(texto, Vermelho, IconeErro, TempoRecusa);
    // Each refusal enables Confirmar again and gives it the focus.
    confirmarHabilitado_ = true;
    mover(Campo::Confirmar);
}

bool PainelFechamento::ValidarFechamento()
{
    valores_.FormaPagamento1 = nomeForma(1);
    valores_.FormaPagamento2 = nomeForma(2);
    valores_.FormaPagamento3 = nomeForma(3);
    if (troco_.isNegative()) {
        recusarFechamento(QStringLiteral("Troco não pode ser negativo!"));
        return false;
    }
    for (const auto& l : linhas_) {
        if (l.valor.isNegative()) {
            recusarFechamento(QStringLiteral("Pagamento não pode ser negativo!"));
            return false;
        }
    }
    if (valorDescAcre_.isNegative() || totalPagar_.isNegative() || totalizador_.isNegative()) {
        recusarFechamento(QStringLiteral("Existe valor negativo!"));
        return false;
    }
    // Disabled once the sign checks pass. A later refusal enables it again through
    // recusarFechamento, and success leaves it disabled.
    confirmarHabilitado_ = false;
    if (centavos(totalPagar_) > centavos(totalizador_)) {
        recusarFechamento(QStringLiteral("Valor lançado é inferior ao total do cupom!"));
        return false;
    }
    SomarCartoes();
    // Card amounts may exceed the amount due by at most this raw tolerance.
    if (totalPagar_ + Decimal::fromRaw(100) < valores_.ValorCartao) {   // 0.0001 of tolerance
        recusarFechamento(QStringLiteral("Valor em Cartão maior que o cupom!"));
        return false;
    }
    const data::FormasPagamento& f = config_.listas;
    // The totals per kind are rebuilt on each validation. Names match case-insensitively, and a
    // form listed in several lists counts in each of them. FormaCrediario keeps the last credit
    // form found.
    valores_.ValorCheque = valores_.ValorCrediario = valores_.ValorConvenio = valores_.ValorPix = Decimal();
    valores_.FormaCrediario.clear();
    for (int n = 1; n <= 3; ++n) {
        const Decimal valor = linhas_[n - 1].valor;
        if (valor <= Decimal())
            continue;
        const QString nome = nomeForma(n);
        if (contem(f.FormasCheque, nome))
            valores_.ValorCheque += valor;
        if (contem(f.FormasCrediario, nome)) {
            valores_.ValorCrediario += valor;
            valores_.FormaCrediario = nome;
        }
        if (contem(f.FormasConvenio, nome))
            valores_.ValorConvenio += valor;
        if (contem(f.FormasPix, nome))
            valores_.ValorPix += valor;
    }
    return true;
}

void PainelFechamento::SomarCartoes()
{
    const data::FormasPagamento& f = config_.listas;
    valores_.ValorCartao = Decimal();
    valores_.QuantidadeCartoes = 0;
    // Each row with a positive amount whose form is in the credit, debit or food-voucher list
    // counts once toward the card total and the card count.
    for (int n = 1; n <= 3; ++n) {
        const Decimal valor = linhas_[n - 1].valor;
        const QString nome = nomeForma(n);
        if (valor > Decimal()
            && (contem(f.FormasCartaoCredito, nome) || contem(f.FormasCartaoDebito, nome)
                || contem(f.FormasValeAlimentacao, nome))) {
            valores_.ValorCartao += valor;
            ++valores_.QuantidadeCartoes;
        }
    }
}

QStringList PainelFechamento::LinhasTotais() const
{
    // Without a discount or surcharge, no total lines are added.
    if (valorDescAcre_ <= Decimal())
        return {};
    const auto coluna = [](Decimal v) {
        return fiscal::alinharTexto(fiscal::formatarValor(v), 10, QStringLiteral(" "), fiscal::Alinhamento::Direita);
    };
    const Decimal v = valorDescAcre_;
    // Used as the amount for the percentage types: the value divided by 100, times the product
    // total.
    const Decimal percentual = v / cem() * totalCupom_;
    QStringList linhas;
    // The blank runs are fixed, and each figure is right-aligned in 10 characters, so the figures
    // line up under the dashes.
    linhas << QStringLiteral("</i><b>TOTAL DOS PRODUTOS R$") + QString(35, QLatin1Char(' ')) + coluna(totalCupom_)
                  + QStringLiteral("</b>");
    switch (tipo_) {
    case TipoDescAcre::DescontoPercentual:
    case TipoDescAcre::DescontoValor: {
        const Decimal d = tipo_ == TipoDescAcre::DescontoPercentual ? percentual : v;
        linhas << QStringLiteral("</b></i><FONT color=\"#FF0000\">DESCONTO R$") + QString(45, QLatin1Char(' '))
                      + coluna(-d) + QStringLiteral("</FONT></b></i>");
        break;
    }
    case TipoDescAcre::AcrescimoPercentual:
    case TipoDescAcre::AcrescimoValor: {
        const Decimal a = tipo_ == TipoDescAcre::AcrescimoPercentual ? percentual : v;
        linhas << QStringLiteral("</b></i>ACRÉSCIMO R$") + QString(44, QLatin1Char(' ')) + coluna(a)
                      + QStringLiteral("</b></i>");
        break;
    }
    }
    linhas << QString(51, QLatin1Char(' ')) + QStringLiteral("----------------");
    return linhas;
}

bool PainelFechamento::recebido(const BotaoPagamento& b, const QString& textoRecebido, bool exigirTexto) const
{
    // A button counts as received if it is shown and disabled. With exigirTexto, its text must
    // also equal the received text.
    return b.visivel && !b.habilitado && (!exigirTexto || b.texto == textoRecebido);
}

bool PainelFechamento::sairDoPainel(bool exigirTexto)
{
    // PIX is checked before TEF. The first received button found shows its message and blocks
    // leaving.
    for (const auto& l : linhas_) {
        if (recebido(l.pix, TextoPixRecebido, exigirTexto)) {
            prompts_.message(QStringLiteral("Desculpe, este cupom já possui um recebimento via PIX e não pode mais ser cancelado."),
                             QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
    }
    for (const auto& l : linhas_) {
        if (recebido(l.tef, TextoTefRecebido, exigirTexto)) {
            prompts_.message(QStringLiteral("Desculpe, este cupom já possui um recebimento via TEF e não pode mais ser cancelado."),
                             QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
    }
    return true;
}

bool PainelFechamento::esc(bool cupomTotalizado)
{
    // Esc matches received buttons on their state alone; the cancel button also requires the
    // received text.
    if (!visivel_ || !sairDoPainel(false))
        return false;
    fechar(cupomTotalizado);
    return true;
}

void PainelFechamento::fechar(bool cupomTotalizado)
{
    // Leaving abandons the discount typed on this opening; the next opening starts afresh.
    visivel_ = false;
    ctrlD_ = false;
    desconto_ = acrescimo_ = Decimal();
    foco_ = Campo::Nenhum;
    // The product prompt is written back only while the coupon is not totalised.
    if (!cupomTotalizado)
        mensagem(QStringLiteral("INFORME O PRODUTO..."), Azul, IconeLivre);
}

bool PainelFechamento::cancelarPeloBotao(bool cupomTotalizado)
{
    if (!visivel_ || !sairDoPainel(true))
        return false;
    // If TEF is pending, the operator confirms first. The cancel callback returns error text, and
    // an empty text means the charge was cancelled.
    if (saida_.aguardandoTef && saida_.aguardandoTef()) {
        if (!prompts_.question(QStringLiteral("O PDV está aguardando o retorno do TEF! Deseja cancelar o processo?"),
                               QStringLiteral("ATENÇÃO")))
            return false;
        const QString erro = saida_.cancelarTefPendente ? saida_.cancelarTefPendente() : QString();
        if (!erro.isEmpty()) {
            // The charge may still go through: the panel stays, with its poll running.
            prompts_.message(QStringLiteral("Não foi possível cancelar, tente novamente!\r\n\r\n") + erro,
                             QStringLiteral("ATENÇÃO"), PromptIcon::Error);
            return false;
        }
        // An approval that came before the cancel is a payment of this coupon.
        if (!sairDoPainel(true))
            return false;
    }
    fechar(cupomTotalizado);
    return true;
}

void PainelFechamento::restaurarLinha(int n, int forma, Decimal valor)
{
    // Rebuilds a row locked by an electronic charge: visible, locked, with the TEF button shown as
    // received.
    LinhaPagamento& l = linhas_[n - 1];
    l.visivel = true;
    l.forma = forma;
    l.valor = valor;
    l.habilitada = false;
    l.tef.visivel = true;
    l.tef.habilitado = false;
    // A free first row proposes what the locked rows leave to pay.
    if (n != 1 && linhas_[0].habilitada) {
        // Example: with 100.00 due and a locked row of 30.00, row 1 proposes 70.00. If the locked
        // rows cover the amount due, row 1 proposes 0.
        Decimal travado;
        for (const auto& x : linhas_)
            if (x.visivel && !x.habilitada)
                travado = travado + x.valor;
        linhas_[0].valor = travado < totalPagar_ ? totalPagar_ - travado : Decimal();
    }
    somarLinhas();
}

void PainelFechamento::somarLinhas()
{
    // Only visible rows count. A negative change means part of the amount is still due.
    totalizador_ = Decimal();
    for (const auto& x : linhas_)
        if (x.visivel)
            totalizador_ = totalizador_ + x.valor;
    troco_ = totalizador_ - totalPagar_;
}

bool AbrirGaveta(bool pedirSenha, const std::function<bool()>& autorizarSupervisor,
                 const std::function<void()>& imprimirMemoGaveta)
{
    // When pedirSenha is set, a missing or refusing supervisor hook returns false before the memo
    // is printed.
    if (pedirSenha && (!autorizarSupervisor || !autorizarSupervisor()))
        return false;
    if (imprimirMemoGaveta)
        imprimirMemoGaveta();
    return true;
}

} // namespace valdoria::fechamento
