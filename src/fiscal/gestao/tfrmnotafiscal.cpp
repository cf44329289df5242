/*
 * Builds a read-only dialog for one recorded NFC-e from a DetalheNota, filled once in the
 * constructor and never refreshed. Header fields and totals go into two form layouts. The items go
 * into a table on the first tab, and the authorisation and cancellation data go onto a second tab.
 * Every text field is a read-only line edit whose object name is its label, which is how valor()
 * finds it later. The status is a coloured label instead and has no line edit.
 */
#include "tfrmnotafiscal.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace valdoria::fiscal::gestao {

namespace {

// An invalid date-time yields an empty field; a valid one becomes day/month/year hours:minutes.
QString dataHora(const QDateTime& d) { return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy hh:mm")) : QString(); }
// Money shows two decimals in Brazilian notation; item quantities below use three.
QString valor2(const Decimal& d) { return d.toBrazilian(2); }

} // namespace

Tfrmnotafiscal::Tfrmnotafiscal(const DetalheNota& n, QWidget* pai) : QDialog(pai)
{
    setWindowTitle(QStringLiteral("Nota Fiscal Eletrônica do Comércio - NFC-e"));
    setObjectName(QStringLiteral("frmnotafiscal"));
    auto* layout = new QVBoxLayout(this);

    // The label doubles as the object name, so the exact label text, colon or not, is the key
    // valor() searches by; "Número" has no colon while "Cliente:" has one.
    auto campo = [this](QFormLayout* f, const QString& rotulo, const QString& texto) {
        auto* e = new QLineEdit(texto, this);
        e->setReadOnly(true);
        e->setObjectName(rotulo);
        f->addRow(rotulo, e);
    };
    auto* dados = new QFormLayout;
    campo(dados, QStringLiteral("Empresa:"), n.codFilial);
    campo(dados, QStringLiteral("CFOP:"), n.cfop);
    campo(dados, QStringLiteral("Tipo:"), n.movimento);
    // A positive client code is zero-padded to six digits before the name, e.g. code 42 gives
    // "000042 - " followed by the name; zero or a negative code leaves the field empty.
    campo(dados, QStringLiteral("Cliente:"), n.codCliente > 0 ? QString::number(n.codCliente).rightJustified(6, QLatin1Char('0')) + QStringLiteral(" - ") + n.cliente : QString());
    campo(dados, QStringLiteral("CPF/CNPJ:"), n.cpf);
    campo(dados, QStringLiteral("RG/IE:"), n.rg);
    campo(dados, QStringLiteral("Endereço:"), n.endereco);
    campo(dados, QStringLiteral("Emissão:"), dataHora(n.data));
    campo(dados, QStringLiteral("Saída:"), dataHora(n.dataSaida));
    campo(dados, QStringLiteral("Número"), n.numero);
    campo(dados, QStringLiteral("Modelo/Espécie"), n.modelo);
    campo(dados, QStringLiteral("Série"), n.serie);
    // The status is a QLabel, not a line edit, so valor() never finds it; it is read through
    // lbSituacao().
    situacao_ = new QLabel(n.cancelada ? QStringLiteral("CANCELADA") : QStringLiteral("ATIVA"), this);
    situacao_->setStyleSheet(n.cancelada ? QStringLiteral("color: red; font-weight: bold;")
                                         : QStringLiteral("color: blue; font-weight: bold;"));
    dados->addRow(QStringLiteral("Situação"), situacao_);
    layout->addLayout(dados);

    auto* totais = new QFormLayout;
    campo(totais, QStringLiteral("Total dos Produtos:"), valor2(n.valorProdutos));
    campo(totais, QStringLiteral("Desconto:"), valor2(n.desconto));
    campo(totais, QStringLiteral("Total da Nota:"), valor2(n.totalNota));
    campo(totais, QStringLiteral("Base C. ICMS"), valor2(n.baseCalculo));
    campo(totais, QStringLiteral("Valor ICMS"), valor2(n.valorIcms));
    campo(totais, QStringLiteral("Base C. Subst."), valor2(n.baseSub));
    campo(totais, QStringLiteral("Valor Subst."), valor2(n.icmsSub));
    campo(totais, QStringLiteral("Frete"), valor2(n.frete));
    campo(totais, QStringLiteral("Seguro"), valor2(n.seguro));
    campo(totais, QStringLiteral("Outras Desp."), valor2(n.outrasDespesas));
    campo(totais, QStringLiteral("Valor IPI"), valor2(n.valorIpi));
    campo(totais, QStringLiteral("PIS:"), valor2(n.pis));
    campo(totais, QStringLiteral("COFINS:"), valor2(n.cofins));
    // The item count comes from the item vector, not from a stored total.
    campo(totais, QStringLiteral("Qtde. Itens"), QString::number(n.itensNota.size()));
    layout->addLayout(totais);

    abas_ = new QTabWidget(this);
    // One row per item and eight columns matching the header labels; rows follow vector order, not
    // the ItemNota::item number.
    itens_ = new QTableWidget(int(n.itensNota.size()), 8, this);
    itens_->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Código"), QStringLiteral("Descrição"),
                                       QStringLiteral("Un."), QStringLiteral("Qtde."), QStringLiteral("Unitário"),
                                       QStringLiteral("Desconto"), QStringLiteral("Total")});
    itens_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 2, the description, takes any spare width.
    itens_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    for (int r = 0; r < int(n.itensNota.size()); ++r) {
        const ItemNota& i = n.itensNota[size_t(r)];
        // The cell order must match the header order above, or values land under the wrong titles.
        const QStringList celulas = {QString::number(i.item), i.codProduto, i.descricao, i.unidade, i.qtde.toBrazilian(3),
                                     valor2(i.unitario), valor2(i.desconto), valor2(i.total)};
        for (int c = 0; c < celulas.size(); ++c)
            itens_->setItem(r, c, new QTableWidgetItem(celulas[c]));
    }
    abas_->addTab(itens_, QStringLiteral("Itens da Nota"));

    // These line edits are created with the dialog as parent and moved into this tab by the
    // layout, so they stay descendants that valor() can reach.
    auto* protocolos = new QWidget(this);
    auto* fp = new QFormLayout(protocolos);
    campo(fp, QStringLiteral("XML:"), n.arquivoXml);
    campo(fp, QStringLiteral("Protocolo:"), n.protocolo);
    campo(fp, QStringLiteral("Protocolo Data/Hora:"), n.protocoloDataHora);
    campo(fp, QStringLiteral("Protocolo Cancelamento:"), n.protocoloCancelamento);
    campo(fp, QStringLiteral("Data/Hora Cancelamento:"), n.dataHoraCancelamento);
    campo(fp, QStringLiteral("Chave NFC-e:"), n.chave);
    abas_->addTab(protocolos, QStringLiteral("Protocolos"));
    abas_->setCurrentIndex(0);
    layout->addWidget(abas_, 1);

    auto* fechar = new QPushButton(QStringLiteral("ESC | Fechar"), this);
    // The button rejects the dialog, as Esc does in QDialog; nothing here accepts it.
    connect(fechar, &QPushButton::clicked, this, &QDialog::reject);
    auto* rodape = new QHBoxLayout;
    rodape->addStretch();
    rodape->addWidget(fechar);
    layout->addLayout(rodape);
    resize(900, 700);
}

QString Tfrmnotafiscal::valor(const QString& rotulo) const
{
    // findChild searches all descendants recursively, so the protocol tab's fields are found too;
    // an unknown label gives an empty string.
    const auto* e = findChild<QLineEdit*>(rotulo);
    return e ? e->text() : QString();
}

} // namespace valdoria::fiscal::gestao
