
namespace {

TEST(DialogosPos, ParcelasEEscolhaDoCanal)
{
    valdoria::ScriptedPrompts prompts;
    const struct {
        const char* digitado;
        const char* rotulo;
        int parcelas;       // after "Confirmar"
        bool aviso;
    } casos[] = {
        {"3", "Valor: 100,00 em 3X de 33,33", 3, false},
        {"", "Valor: 100,00", 1, true},
        {"0", "Valor: 100,00", 1, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.digitado);
        prompts.clear();
        TfrmParcelasPos d(*Decimal::parse(QStringLiteral("100")), prompts);
        d.edParcelas()->setText(QLatin1String(c.digitado));
        EXPECT_EQ(d.lbValor()->text(), QLatin1String(c.rotulo));
        d.confirmar();
        EXPECT_EQ(d.parcelas(), c.parcelas);
        EXPECT_EQ(prompts.texts().contains(QStringLiteral("Digite um número válido.")), c.aviso);
    }
    TfrmParcelasPos esc(*Decimal::parse(QStringLiteral("100")), prompts);
    QTest::keyClick(&esc, Qt::Key_Escape);
    EXPECT_EQ(esc.parcelas(), 0) << "a credit charge given up here creates nothing";

    const std::pair<Qt::Key, CanalCobranca> teclas[] = {
        {Qt::Key_F1, CanalCobranca::TEF}, {Qt::Key_F2, CanalCobranca::POS}, {Qt::Key_Escape, CanalCobranca::Nenhum}};
    for (const auto& [tecla, canal] : teclas) {
        TfrmSelecionaPosTef d(false);
        QTest::keyClick(&d, tecla);
        EXPECT_EQ(d.escolha(), canal);
    }
    EXPECT_EQ(TfrmSelecionaPosTef(true).btnTef()->text(), QStringLiteral("F1 | NUMARIX"));
}

} // namespace
