#pragma once

// The settings tab of the management screen: the NF-e keys of the settings file, shown and saved
// field by field. Secrets (certificate, CSC, proxy and e-mail passwords) are never shown: their
// field starts empty and a secret is written only when something was typed in it.

#include <QString>
#include <vector>

namespace valdoria {
class IniFile;
}

namespace valdoria::fiscal::gestao {

struct CampoConfiguracao {
    QString secao, chave, rotulo;
    bool segredo = false;
    QString valor;     // what the field shows: empty for a secret
};

// The fields with their current values.
std::vector<CampoConfiguracao> lerConfiguracoes(const IniFile& ini);
// Writes the edited fields: every plain one, and a secret only when its field is not empty.
// Empty text on success, the reason otherwise.
QString gravarConfiguracoes(IniFile& ini, const std::vector<CampoConfiguracao>& campos);

} // namespace valdoria::fiscal::gestao
