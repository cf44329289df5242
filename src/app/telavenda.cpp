#include "telavenda.h"

#include "auth/tfrmsenha_supervisor.h"
#include "counter/tfrmvenda.h"
#include "fiscal/ecf.h"
#include "fiscal/impressao.h"
#include "fiscal/numeracao.h"
#include "tfrmprincipal.h"

#include <QDir>

namespace valdoria::app {

namespace {

// What the sales screen works with that lives exactly as long as the screen: the sale state the
// fiscal layer reads, the numbering, the receipt printer and the fiscal layer itself. Kept in a
// base class so that it is built before the screen and destroyed after it.
struct RecursosVenda {
    explicit RecursosVenda(Tfrmprincipal& principal)
        : numeracao(QDir(principal.contexto().PastaSistema).filePath(QStringLiteral("ValdoriaPDV.ini"))),
          impressora(fiscal::ConfiguracaoImpressora::ler(principal.ini())),
          ecf(fiscal::ContextoEcf{principal.MemoCupom, impressora, numeracao, principal.modulo().conexao(),
                                  principal.prompts(), estadoEcf, principal.contexto().Empresa,
                                  principal.contexto().OperadorCodigo, principal.contexto().OperadorNome})
    {
    }

    fiscal::EstadoVendaEcf estadoEcf;
    fiscal::NumeracaoFiscal numeracao;
    fiscal::ImpressoraRecibo impressora;
    fiscal::Ecf ecf;
};

class TelaVenda : private RecursosVenda, public counter::TFrmVenda {
public:
    explicit TelaVenda(Tfrmprincipal& principal)
        : RecursosVenda(principal),
          counter::TFrmVenda(
              counter::ServicosVenda{principal.contexto(), principal.modulo(), principal.prompts(), ecf, estadoEcf,
                                     numeracao, principal.BalancaTamanhoCodigo, principal.BalancaModelo},
              ganchos(principal), &principal),
          principal_(principal)
    {
        principal_.setLinhaMensagem([this](const QString& texto, const QColor& cor, int icone) {
            Imprime_display(texto, cor, icone);
        });
    }

    ~TelaVenda() override { principal_.setLinhaMensagem({}); }

private:
    counter::GanchosVenda ganchos(Tfrmprincipal& principal)
    {
        counter::GanchosVenda g;
        g.supervisorAutorizou = [&principal, this] {
            return auth::autorizarSupervisor(principal.acesso(), principal.prompts(), principal.Supervisor,
                                             [this](const QString& t, const QColor& c, int i) { Imprime_display(t, c, i); },
                                             this);
        };
        g.janelaMensagem = [&principal](const QString& texto) {
            if (texto.isEmpty())
                principal.frmMsg_Operador().esconder();
            else
                principal.frmMsg_Operador().mostrar(texto);
        };
        g.acionarBalanca = [&principal, this] {
            principal.lerBalanca();
            sessao().estado().BalancaPeso = principal.BalancaPeso;
        };
        g.reconectarServidor = [&principal] { principal.ConectarServidor(); };
        return g;
    }

    Tfrmprincipal& principal_;
};

} // namespace

std::unique_ptr<QDialog> criarTelaVenda(Tfrmprincipal& principal)
{
    return std::make_unique<TelaVenda>(principal);
}

} // namespace valdoria::app
