#pragma once

#include "platform/escolhaarquivo.h"

#include <QDateTime>
#include <QDialog>
#include <memory>

namespace valdoria::app {

class Tfrmprincipal;

// Creates the sales screen shown modally after the login. The single place where the main window
// learns which screen that is. Files the operator picks come from the system's file dialog.
std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal);
// The same screen with the operator's file choices answered by `escolha`.
std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal, std::unique_ptr<EscolhaArquivo> escolha);

// "Validade do certificado digital: dd/mm/yyyy" when the certificate ends within 30 days of
// `hoje` (or has ended); empty otherwise.
QString textoValidadeCertificado(const QDateTime& validade, const QDate& hoje);

} // namespace valdoria::app
