#pragma once

#include <QDate>
#include <functional>

class QWidget;

namespace valdoria::fiscal {
class NumeracaoFiscal;
}

namespace valdoria::app {

class NFCeVenda;
class Tfrmprincipal;

// Opens the NFC-e management screen over `pai` with this checkout's database, authority client,
// settings file and e-mail; `enviarPendentes` runs "Enviar Pendentes" as soon as it shows.
// `abrirCupons` opens "Cupons Fiscais" of a day (the screen's "DANFE" button).
void abrirGerenciaNFCe(Tfrmprincipal& principal, NFCeVenda& nfce, const fiscal::NumeracaoFiscal& numeracao,
                       bool enviarPendentes, std::function<void(const QDate&)> abrirCupons, QWidget* pai);

} // namespace valdoria::app
