/*
 * Dialog for typing in a fuelling by hand or correcting one. The constructor builds one line edit
 * per field, filled from the fuelling being altered or with the current date and time. valores
 * reads and checks the fields, and gravar passes the result to the caller's callback and shows its
 * answer. The event filter on every edit turns F2 into gravar and Enter into a move to the next
 * field.
 */
#include "fuel/tfrmabastecimentoinclusao.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace valdoria::fuel {

namespace {

// Uses Brazilian format, where dots separate thousands and the comma is the decimal point:
// "1.234,5" reads as 1234.5, and "1.5" reads as 15.
std::optional<Decimal> decimalDigitado(const QString& texto, int casas)
{
    QString t = texto.trimmed();
    t.remove(QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto d = Decimal::parse(t);
    // Negative values are refused, and so are values with more decimals than casas: "1,2345" fails
    // for three decimals because rounding changes it.
    if (!d || d->isNegative() || d->roundHalfUp(casas) != *d)
        return std::nullopt;
    return d;
}

} // namespace

TfrmAbastecimentoInclusao::TfrmAbastecimentoInclusao(std::optional<Abastecimento> alterar,
                                                     std::function<QString(const AbastecimentoManual&)> gravar,
                                                     QWidget* parent)
    : QDialog(parent), alteracao_(alterar.has_value()), gravar_(std::move(gravar))
{
    setWindowTitle(QStringLiteral("ABASTECIMENTO - Inclusão/Alteração Manual"));
    auto* layout = new QVBoxLayout(this);
    auto* titulo = new QLabel(alteracao_ ? QStringLiteral("Alteração") : QStringLiteral("Inclusão"), this);
    if (alteracao_)
        titulo->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    layout->addWidget(titulo);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // When including, bomba and bico still come from a default-constructed fuelling.
    const Abastecimento a = alterar.value_or(Abastecimento{});
    const QDateTime agora = QDateTime::currentDateTime();
    // This order sets the order of the rows and of campos_. The names are also the keys campo
    // looks them up by, so renaming one here breaks valores.
    const std::pair<const char*, QString> iniciais[] = {
        {"Data", (alteracao_ ? a.data : agora.date()).toString(QStringLiteral("dd/MM/yyyy"))},
        {"Hora", alteracao_ ? a.hora : agora.time().toString(QStringLiteral("HH:mm"))},
        {"Bomba", a.bomba},
        {"Bico", a.bico},
        {"Produto", alteracao_ ? QString::number(a.codProduto) : QString()},
        {"Quantidade", alteracao_ ? a.qtde.toBrazilian(3) : QString()},
        {"Unitário", alteracao_ ? a.unitario.toBrazilian(3) : QString()},
        {"Total", alteracao_ ? a.total.toBrazilian(2) : QString()},
    };
    for (const auto& [nome, valor] : iniciais) {
        auto* ed = new QLineEdit(valor, this);
        ed->setObjectName(QString::fromUtf8(nome));
        // Each edit gets the filter so that F2 and Enter work from any field.
        ed->installEventFilter(this);
        form->addRow(QString::fromUtf8(nome), ed);
        campos_.emplace_back(QString::fromUtf8(nome), ed);
    }
    lbMensagem_ = new QLabel(this);
    layout->addWidget(lbMensagem_);
    layout->addWidget(new QLabel(QStringLiteral("F2 | Gravar     ESC | Cancelar"), this));
}

// Linear search over the fields built in the constructor; any other name gives nullptr.
QLineEdit* TfrmAbastecimentoInclusao::campo(const QString& nome) const
{
    for (const auto& [n, ed] : campos_)
        if (n == nome)
            return ed;
    return nullptr;
}

std::optional<AbastecimentoManual> TfrmAbastecimentoInclusao::valores(QString* erro) const
{
    AbastecimentoManual m;
    // campo's result is dereferenced directly, relying on the names created in the constructor.
    m.data = QDate::fromString(campo(QStringLiteral("Data"))->text().trimmed(), QStringLiteral("dd/MM/yyyy"));
    // The time is parsed as HH:mm and written back in that form. An unreadable time becomes an
    // empty text in m.hora, but the check below rejects it through hora.isValid().
    const QTime hora = QTime::fromString(campo(QStringLiteral("Hora"))->text().trimmed(), QStringLiteral("HH:mm"));
    m.hora = hora.toString(QStringLiteral("HH:mm"));
    m.bomba = campo(QStringLiteral("Bomba"))->text().trimmed();
    m.bico = campo(QStringLiteral("Bico"))->text().trimmed();
    bool ok = false;
    m.codProduto = campo(QStringLiteral("Produto"))->text().trimmed().toInt(&ok);
    const auto qtde = decimalDigitado(campo(QStringLiteral("Quantidade"))->text(), 3);
    const auto unitario = decimalDigitado(campo(QStringLiteral("Unitário"))->text(), 3);
    const auto total = decimalDigitado(campo(QStringLiteral("Total"))->text(), 2);
    // The product code must parse and be positive. Among the amounts only a zero quantity is
    // rejected; a zero unit price or total passes.
    if (!m.data.isValid() || !hora.isValid() || m.bomba.isEmpty() || m.bico.isEmpty() || !ok || m.codProduto <= 0
        || !qtde || !unitario || !total || qtde->isZero()) {
        *erro = QStringLiteral("Preencha data, hora, bomba, bico, produto, quantidade, unitário e total.");
        return std::nullopt;
    }
    m.qtde = *qtde;
    m.unitario = *unitario;
    m.total = *total;
    return m;
}

void TfrmAbastecimentoInclusao::gravar()
{
    QString erro;
    const auto m = valores(&erro);
    // The callback runs only when the fields are valid; otherwise erro already holds the message
    // from valores.
    if (m)
        erro = gravar_(*m);
    if (!erro.isEmpty()) {
        lbMensagem_->setStyleSheet(QStringLiteral("color: red;"));
        lbMensagem_->setText(erro);
        return;
    }
    // An alteration closes the dialog with accept once it is stored.
    if (alteracao_) {
        accept();
        return;
    }
    // An inclusion stays open: the red style left by an earlier error is cleared, and Data and
    // Hora are kept for the next fuelling.
    lbMensagem_->setStyleSheet(QString());
    lbMensagem_->setText(QStringLiteral("Abastecimento gravado."));
    for (const auto& [nome, ed] : campos_)
        if (nome != QLatin1String("Data") && nome != QLatin1String("Hora"))
            ed->clear();
    campo(QStringLiteral("Bomba"))->setFocus();
}

bool TfrmAbastecimentoInclusao::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(evento);
        // F2 is consumed here, so it saves from whichever field has focus.
        if (k->key() == Qt::Key_F2) {
            gravar();
            return true;
        }
        // Enter and Return are consumed after moving focus, so they never reach the dialog.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    // All other events take the normal route.
    return QDialog::eventFilter(objeto, evento);
}

} // namespace valdoria::fuel
