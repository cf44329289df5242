#pragma once

class QWidget;

namespace valdoria::fiscal {
class NumeracaoFiscal;
}

namespace valdoria::app {

class NFCeVenda;
class Tfrmprincipal;

// Opens the NFC-e management screen over `pai` with this checkout's database, authority client,
// settings file and e-mail; `enviarPendentes` runs "Enviar Pendentes" as soon as it shows.
void abrirGerenciaNFCe(Tfrmprincipal& principal, NFCeVenda& nfce, const fiscal::NumeracaoFiscal& numeracao,
                       bool enviarPendentes, QWidget* pai);

} // namespace valdoria::app
