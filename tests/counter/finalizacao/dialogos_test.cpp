// The finish choice and the DANFE choice by their keys.
#include "counter/finalizacao/dialogos.h"
#include "platform/prompts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace valdoria::counter {
namespace {

// One case of the finish dialog: the certificate flag it is built with, the key pressed, and the
// mode it must report afterwards, where an empty optional means no mode was chosen, as Escape
// gives.
struct CasoFinaliza {
    const char* nome;
    bool certificado;
    Qt::Key tecla;
    std::optional<ModoFinalizacao> escolha;
};

class FinalizaVenda : public ::testing::TestWithParam<CasoFinaliza> {};

TEST_P(FinalizaVenda, TeclaEscolhe)
{
    // The certificate flag also decides the NFC-e button's visibility, which is checked below to
    // be shown exactly when a certificate is present.
    TfrmFinalizaVenda dlg(GetParam().certificado);
    dlg.show();
    // Return depends on the certificate: it picks NFC-e with one and the printed receipt without
    // one, while F1 and F2 choose the same modes either way.
    QTest::keyClick(&dlg, GetParam().tecla);
    EXPECT_EQ(dlg.escolha(), GetParam().escolha);
    EXPECT_EQ(!dlg.btnNFCe()->isHidden(), GetParam().certificado);
}

INSTANTIATE_TEST_SUITE_P(
    Teclas, FinalizaVenda,
    ::testing::Values(CasoFinaliza{"enter_nfce", true, Qt::Key_Return, ModoFinalizacao::EnviarNFCe},
                      CasoFinaliza{"enter_sem_certificado_recibo", false, Qt::Key_Return, ModoFinalizacao::ImprimirRecibo},
                      CasoFinaliza{"f2_recibo", true, Qt::Key_F2, ModoFinalizacao::ImprimirRecibo},
                      CasoFinaliza{"f1_nova_venda", true, Qt::Key_F1, ModoFinalizacao::NovaVenda},
                      CasoFinaliza{"esc_nada", true, Qt::Key_Escape, std::nullopt}),
    [](const auto& i) { return std::string(i.param.nome); });

// One case of the DANFE dialog: contingency mode, the consumer's email, the key, the yes/no
// answers fed to its questions, the print mode and email it must end with, and whether it closes
// accepted.
struct CasoDanfe {
    const char* nome;
    bool contingencia;
    const char* email;
    Qt::Key tecla;
    std::vector<bool> respostas;   // to the questions, in order
    const char* impressao;
    const char* emailEscolhido;
    bool aceito;
};

class ImpressaoDanfe : public ::testing::TestWithParam<CasoDanfe> {};

TEST_P(ImpressaoDanfe, TeclaEscolhe)
{
    ScriptedPrompts prompts;
    // The answers are queued before the dialog exists, so every question it asks while handling
    // the key finds its reply ready.
    for (bool r : GetParam().respostas)
        r ? prompts.answerYes() : prompts.answerNo();
    TFrmImpressaoDANFE dlg(QString::fromLatin1(GetParam().email), GetParam().contingencia, prompts);
    dlg.show();
    QTest::keyClick(&dlg, GetParam().tecla);
    // Accepted with an empty print mode means nothing is printed, as Escape gives outside
    // contingency; a rejected result means the dialog stayed open.
    EXPECT_EQ(dlg.result() == QDialog::Accepted, GetParam().aceito);
    EXPECT_EQ(dlg.escolha().impressao, QString::fromLatin1(GetParam().impressao));
    EXPECT_EQ(dlg.escolha().email, QString::fromLatin1(GetParam().emailEscolhido));
}

INSTANTIATE_TEST_SUITE_P(
    Teclas, ImpressaoDanfe,
    ::testing::Values(CasoDanfe{"f2_detalhado", false, "", Qt::Key_F2, {}, "DETALHADO", "", true},
                      CasoDanfe{"f2_detalhado_e_email", false, "Cliente@Exemplo.com ", Qt::Key_F2, {true}, "DETALHADO",
                                "cliente@exemplo.com", true},
                      CasoDanfe{"f3_resumido", false, "", Qt::Key_F3, {}, "RESUMIDO", "", true},
                      CasoDanfe{"f4_email", false, "a@b.com", Qt::Key_F4, {}, "EMAIL", "a@b.com", true},
                      CasoDanfe{"f4_sem_email_fica", false, "", Qt::Key_F4, {true}, "", "", false},
                      CasoDanfe{"esc_nao_imprime", false, "", Qt::Key_Escape, {}, "", "", true},
                      CasoDanfe{"contingencia_sem_resumido", true, "", Qt::Key_F3, {}, "", "", false},
                      CasoDanfe{"contingencia_esc_confirmado", true, "", Qt::Key_Escape, {true}, "", "", true},
                      CasoDanfe{"contingencia_esc_volta", true, "", Qt::Key_Escape, {false}, "", "", false}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
} // namespace valdoria::counter
