#include "telavenda.h"

#include "tfrmprincipal.h"

#include <QLabel>
#include <QVBoxLayout>

namespace valdoria::app {

std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal)
{
    return std::make_unique<TelaVendaProvisoria>(principal);
}

TelaVendaProvisoria::TelaVendaProvisoria(Tfrmprincipal& principal) : QDialog(&principal)
{
    setObjectName(QStringLiteral("FrmVenda"));
    setWindowTitle(QStringLiteral("Valdoria - PDV"));
    const auto& ctx = principal.contexto();
    auto* operador = new QLabel(QStringLiteral("Operador: %1 - %2").arg(ctx.OperadorCodigo).arg(ctx.OperadorNome), this);
    operador->setObjectName(QStringLiteral("lb_operador"));
    auto* caixa = new QLabel(ctx.CaixaAberto ? QStringLiteral("C A I X A    L I V R E") : QStringLiteral("C A I X A   F E C H A D O"), this);
    QFont fonte = caixa->font();
    fonte.setPointSize(fonte.pointSize() + 12);
    fonte.setBold(true);
    caixa->setFont(fonte);
    caixa->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caixa, 1);
    layout->addWidget(operador);
    resize(900, 600);
}

} // namespace valdoria::app
