/*
 * Turns a DadosRecibo into the ordered lines of a sale's receipt, each tagged as fitted or direct.
 * Composicao appends to one vector in a fixed order: a fiscal or non-fiscal header, the items
 * unless the DANFE is summarized, totals and payments, the footer for that kind of receipt, and a
 * paper feed set by the final line count. comporRecibo runs a fresh composer on each call.
 * usarValoresDaNFCe rewrites items, totals and payments from the NFC-e's amounts, so it changes a
 * receipt only when called before comporRecibo.
 */
#include "counter/finalizacao/recibo.h"

#include "fiscal/texto.h"

namespace valdoria::counter {

namespace {

using fiscal::Alinhamento;

// Separator at the 35-column receipt width used throughout.
const QString Tracos = QString(35, QLatin1Char('-'));

// Reorders the arguments for fiscal::alinharTexto. It pads with spaces unless another fill is
// given, such as the '=' of the contingency banner.
QString alinhar(const QString& t, int largura, Alinhamento modo, const QString& fill = QStringLiteral(" "))
{
    return fiscal::alinharTexto(t, largura, fill, modo);
}
QString esq(const QString& t, int n) { return alinhar(t, n, Alinhamento::Esquerda); }
QString dir(const QString& t, int n) { return alinhar(t, n, Alinhamento::Direita); }
// Centering defaults to the full 35-column width.
QString cen(const QString& t, int n = 35) { return alinhar(t, n, Alinhamento::Centro); }
// Money is always formatted with 2 decimals. Quantities and unit prices call formatarValor
// directly with 3.
QString valor(Decimal v) { return fiscal::formatarValor(v, 2); }
QString zeros(int n, int largura) { return fiscal::zerosEsquerda(QString::number(n), largura); }

// Composes one receipt. It keeps a reference to the data, which must outlive it, and appends every
// line to linhas_. A second compor on the same object would append the whole receipt again.
class Composicao {
public:
    explicit Composicao(const DadosRecibo& d) : d_(d) {}

    // The fiscal footer appears only when a DANFE print mode is set. A fiscal sale with empty
    // impressaoDanfe gets header, items and totals but no footer.
    std::vector<LinhaRecibo> compor()
    {
        if (d_.fiscal)
            cabecalhoFiscal();
        else
            cabecalhoNaoFiscal();
        if (!resumido())
            itens();
        totais();
        if (!d_.fiscal)
            rodapeNaoFiscal();
        else if (!d_.impressaoDanfe.isEmpty())
            rodapeFiscal();
        avancoPapel();
        return linhas_;
    }

private:
    // Summarized only for a fiscal sale; a non-fiscal sale marked RESUMIDO still lists its items.
    bool resumido() const { return d_.fiscal && d_.impressaoDanfe == QLatin1String("RESUMIDO"); }
    // l queues a line for the fitting, and direta keeps a line as written. Banners, footers and
    // vehicle lines go direct.
    void l(const QString& t) { linhas_.push_back({t, false}); }
    void direta(const QString& t) { linhas_.push_back({t, true}); }
    // Name, CNPJ, IE, address, city and CEP lines print even when empty; phone and mobile lines
    // print only when filled.
    void empresa()
    {
        const auto& e = d_.empresa;
        l(cen(e.NOME));
        l(cen(QStringLiteral("CNPJ:") + e.CNPJ));
        l(cen(QStringLiteral("IE:") + e.IE));
        l(cen(e.ENDERECO + QStringLiteral(", Nº") + e.NUMERO));
        l(cen(e.CIDADE + QLatin1Char('/') + e.UF));
        l(cen(QStringLiteral("CEP: ") + e.CEP));
        if (!e.TELEFONE.isEmpty())
            l(cen(QStringLiteral("Telefone: ") + e.TELEFONE));
        if (!e.CELULAR.isEmpty())
            l(cen(QStringLiteral("Celular: ") + e.CELULAR));
    }

    QString vendedorEscolhido() const
    {
        // The chosen seller's code and name, fitted together to 21 columns.
        return esq(zeros(d_.vendedorCodigo, 2) + QLatin1Char(' ') + d_.vendedorNome, 21);
    }

    void cabecalhoFiscal()
    {
        empresa();
        l(Tracos);
        l(QStringLiteral("CAIXA.....: ") + zeros(d_.operadorCodigo, 2) + QLatin1Char(' ') + esq(d_.operadorNome, 22));
        // Both seller lines can print: the consumer's seller and, when a code above zero was
        // chosen, the chosen seller.
        if (!d_.consumidor.vendedor.isEmpty())
            l(QStringLiteral("VENDEDOR..: ") + esq(d_.consumidor.vendedor, 21));
        if (d_.vendedorCodigo > 0)
            l(QStringLiteral("VENDEDOR..: ") + vendedorEscolhido());
        l(Tracos);
        l(cen(resumido() ? QStringLiteral("DANFE NFC-e - Formato Resumido")
                         : QStringLiteral("DANFE NFC-e - Documento Auxiliar")));
        l(cen(QStringLiteral("Nota Fiscal de Consumidor Eletronica")));
        l(cen(QStringLiteral("Nao permite aproveitamento credit ICMS")));
        // The contingency banner goes in the header and again in the fiscal footer.
        if (d_.nfce.contingencia) {
            direta(Tracos);
            direta(alinhar(QStringLiteral("EMITIDA EM CONTINGENCIA"), 35, Alinhamento::Centro, QStringLiteral("=")));
            direta(alinhar(QStringLiteral("Pendente de autorizacao"), 35, Alinhamento::Centro, QStringLiteral("=")));
            direta(Tracos);
        }
        // The detail heading is left out along with the items in the summarized format.
        if (!resumido()) {
            l(Tracos);
            l(cen(QStringLiteral("DETALHE DA VENDA")));
        }
    }

    void veiculo()
    {
        // Prints only when the business is flagged for vehicle data. The lines are direct, so the
        // fitting does not cut the 40-column driver field.
        if (!d_.dadosVeiculo)
            return;
        direta(QStringLiteral("Placa..: ") + esq(d_.consumidor.placa, 10) + QStringLiteral("KM: ") + esq(d_.consumidor.km, 10));
        direta(QStringLiteral("Motorista: ") + esq(d_.consumidor.motorista, 40));
    }

    void cabecalhoNaoFiscal()
    {
        empresa();
        l(Tracos);
        l(QStringLiteral("Caixa.....: ") + zeros(d_.operadorCodigo, 2) + QLatin1Char(' ') + esq(d_.operadorNome, 22));
        l(QStringLiteral("Data......: ") + fiscal::formatarDataHora(d_.agora));
        if (!d_.consumidor.vendedor.isEmpty())
            l(QStringLiteral("Vendedor..: ") + esq(d_.consumidor.vendedor, 21));
        if (d_.vendedorCodigo > 0)
            l(QStringLiteral("Vendedor..: ") + vendedorEscolhido());
        l(Tracos);
        l(cen(QStringLiteral("CONTROLE PARA FINS DE CONFERENCIA")));
        l(cen(QStringLiteral("NAO SUBSTITUI DOCUMENTO FISCAL")));
        l(Tracos);
        const auto& c = d_.consumidor;
        // With an identification name, a consumer without a registered name prints just that name,
        // while one with a name prints the full record. The operator line follows only when a
        // seller was chosen. With no identification name but a consumer name, a short block prints
        // instead. With neither, no consumer lines print.
        if (!d_.identificacao.nome.isEmpty()) {
            if (c.nome.isEmpty()) {
                l(QStringLiteral("Cliente...: ") + esq(d_.identificacao.nome, 20));
            } else {
                l(QStringLiteral("Cliente: ") + c.nome);
                l(QStringLiteral("CPF/CNPJ: ") + c.cpf);
                l(QStringLiteral("Endereco: ") + c.endereco);
                l(QStringLiteral("Numero: ") + c.numero);
                l(QStringLiteral("Bairro: ") + c.bairro);
                l(QStringLiteral("Fone: ") + c.telefone);
                l(QStringLiteral("Cidade: ") + esq(c.cidade, 18) + QStringLiteral(" UF: ") + c.uf);
                if (!c.vendedor.isEmpty())
                    l(QStringLiteral("Vendedor: ") + esq(c.vendedor, 21));
            }
            veiculo();
            if (d_.vendedorCodigo > 0)
                l(QStringLiteral("Operador..: ") + esq(d_.operadorNome, 20));
        } else if (!c.nome.isEmpty()) {
            l(QStringLiteral("Cliente...:") + esq(c.nome, 20));
            l(QStringLiteral("CPF/CNPJ..:") + esq(c.cpf, 20));
            l(QStringLiteral("Fone......:") + esq(c.telefone, 20));
            l(QStringLiteral("Endereco..:") + esq(c.endereco, 20));
            l(QStringLiteral("Cidade....:") + esq(c.cidade, 18) + QStringLiteral("UF: ") + c.uf);
            veiculo();
        }
        if (!d_.observacao.isEmpty())
            l(QStringLiteral("Obs.:") + esq(d_.observacao, 20));
    }

    void itens()
    {
        // Each item prints its number, code and description, an optional barcode line, the
        // quantity line, and discount or surcharge lines only when positive.
        l(QStringLiteral("PRODUTO  QTDE X UNITARIO = TOTAL"));
        l(Tracos);
        for (const ItemRecibo& i : d_.itens) {
            l(zeros(i.item, 3) + QLatin1Char(' ') + zeros(i.codigoProduto, 6) + QLatin1Char(' ') + esq(i.descricao, 23));
            if (d_.imprimirCodigoBarras)
                l(QStringLiteral("COD-BARRAS = ") + esq(i.codigoDigitado, 20));
            // Quantity is left-aligned in 10 with 3 decimals and unit in 2. Unit price is centered
            // in 10 with 3 decimals, and the total is right-aligned in 11.
            l(QLatin1Char(' ') + esq(fiscal::formatarValor(i.quantidade, 3), 10) + esq(i.unidade, 2) + QLatin1Char(' ')
              + cen(fiscal::formatarValor(i.unitario, 3), 10) + dir(valor(i.total), 11));
            if (i.desconto > Decimal())
                l(QStringLiteral("              Desconto:  -") + dir(valor(i.desconto), 8));
            if (i.acrescimo > Decimal())
                l(QStringLiteral("              Acrescimo: +") + dir(valor(i.acrescimo), 8));
        }
    }

    void totais()
    {
        l(Tracos);
        // Discount and surcharge lines print even when zero.
        l(QStringLiteral("     Subtotal do Cupom:") + dir(valor(d_.totalCupom), 11));
        l(QStringLiteral("              Desconto:") + dir(valor(d_.desconto), 11));
        l(QStringLiteral("             Acrescimo:") + dir(valor(d_.acrescimo), 11));
        l(QStringLiteral("        Total do Cupom:") + dir(valor(d_.totalPagar), 11));
        l(Tracos);
        // Each payment row is the name centered in 27 plus the amount centered in 11, in the order
        // held in pagamentos. Change prints only when positive.
        for (const auto& [forma, v] : d_.pagamentos)
            l(cen(forma + QLatin1Char(':'), 27) + cen(valor(v), 11));
        if (d_.troco > Decimal())
            l(QStringLiteral("                     Troco:") + cen(valor(d_.troco), 11));
    }

    void rodapeNaoFiscal()
    {
        direta(Tracos);
        direta(QStringLiteral("             Assinatura                         "));
        // Blank 48-character lines leave room for the signature.
        direta(QString(48, QLatin1Char(' ')));
        direta(QString(48, QLatin1Char(' ')));
        direta(QStringLiteral("      Obrigado pela Preferencia                 "));
    }

    void rodapeFiscal()
    {
        const QString branco(40, QLatin1Char(' '));
        if (d_.nfce.homologacao) {
            direta(Tracos);
            direta(cen(QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGACAO")));
            direta(cen(QStringLiteral("SEM VALOR FISCAL")));
        }
        if (d_.nfce.contingencia) {
            direta(Tracos);
            direta(branco);
            direta(alinhar(QStringLiteral("EMITIDA EM CONTINGENCIA"), 35, Alinhamento::Centro, QStringLiteral("=")));
            direta(alinhar(QStringLiteral("Pendente de autorizacao"), 35, Alinhamento::Centro, QStringLiteral("=")));
            direta(branco);
        }
        direta(Tracos);
        // The tax text is cut into three 35-character lines. Text past 105 characters is not
        // printed, and a shorter text leaves empty lines.
        direta(d_.textoTributos.mid(0, 35));
        direta(d_.textoTributos.mid(35, 35));
        direta(d_.textoTributos.mid(70, 35));
        direta(Tracos);
        direta(QStringLiteral("NFC-e numero: ") + fiscal::zerosEsquerda(d_.nfce.numero, 9) + QStringLiteral(" Serie: ")
               + d_.nfce.serie);
        direta(QStringLiteral("Emissao em ") + d_.nfce.emissao.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        direta(branco);
        direta(cen(QStringLiteral("Via do Consumidor")));
        direta(branco);
        direta(cen(QStringLiteral("Consulte pela Chave de Acesso em:")));
        cortadaDireta(d_.nfce.urlConsulta);
        direta(cen(QStringLiteral("CHAVE DE ACESSO")));
        cortadaDireta(d_.nfce.chave);
        direta(Tracos);
        direta(cen(QStringLiteral("CONSUMIDOR")));
        const auto& c = d_.consumidor;
        // A document text that already holds CPF prints as is in 25 columns. Any other gets the
        // CNPJ/CPF/ID label and the given width.
        auto documento = [&](int largura) {
            return c.cpf.contains(QLatin1String("CPF")) ? esq(c.cpf, 25)
                                                         : QStringLiteral("CNPJ/CPF/ID: ") + esq(c.cpf, largura);
        };
        // A named consumer whose name does not start with CONSU gets the full block. Otherwise, a
        // document under 11 characters counts as unidentified, and one of 11 or more prints alone
        // at width 25.
        if (!c.nome.isEmpty() && !c.nome.startsWith(QLatin1String("CONSU"))) {
            direta(documento(20));
            direta(QStringLiteral("Nome....: ") + esq(c.nome, 27));
            direta(QStringLiteral("Endereco: ") + esq(c.endereco, 27));
            direta(QStringLiteral("Bairro..: ") + esq(c.bairro, 17) + QStringLiteral(" Nr:") + esq(c.numero, 6));
            direta(QStringLiteral("Cidade..: ") + esq(c.cidade, 18) + QStringLiteral(" UF:") + c.uf);
        } else if (c.cpf.size() < 11) {
            direta(cen(QStringLiteral("CONSUMIDOR NAO IDENTIFICADO")));
        } else {
            direta(documento(25));
        }
        veiculo();
        direta(Tracos);
        // A contingency document has no authorization protocol to print.
        if (!d_.nfce.contingencia) {
            direta(cen(QStringLiteral("Protocolo de Autorizacao:")));
            direta(d_.nfce.protocolo + QLatin1Char(' ') + d_.nfce.protocoloDataHora);
        }
        direta(cen(QStringLiteral("Consulta via leitor de QR Code")));
    }

    // A 44-digit key prints as 35 digits, then the remaining 9. The second piece is not cut
    // further, so a URL over 70 characters stays on one long second line.
    void cortadaDireta(const QString& t)
    {
        direta(t.left(35));
        if (t.size() > 35)
            direta(t.mid(35));
    }

    void avancoPapel()
    {
        // Long receipts get blank direct lines at the end. Up to 63 lines get none, 64 to 71 get
        // 6, exactly 72 gets 4 (since 72 plus 4 exceeds 75), and 73 or more get 2.
        const auto n = linhas_.size();
        if (n <= 63)
            return;
        const QString branco = cen(QString(), 35);
        const int extra = n > 72 ? 2 : (n + 4 <= 75 ? 6 : 4);
        for (int i = 0; i < extra; ++i)
            direta(branco);
    }

    const DadosRecibo& d_;
    std::vector<LinhaRecibo> linhas_;
};

} // namespace

// A temporary composer per call, so lines never carry over between receipts.
std::vector<LinhaRecibo> comporRecibo(const DadosRecibo& d)
{
    return Composicao(d).compor();
}

void usarValoresDaNFCe(DadosRecibo& d, const fiscal::nfce::ValoresNFCe& v)
{
    // Items follow the XML's order and count. Sale items past that count are dropped. XML items
    // past the sale's count take the XML description and no typed code.
    std::vector<ItemRecibo> itens;
    for (std::size_t k = 0; k < v.itens.size(); ++k) {
        const auto& x = v.itens[k];
        ItemRecibo it;
        if (k < d.itens.size()) {
            it.descricao = d.itens[k].descricao;
            it.codigoDigitado = d.itens[k].codigoDigitado;
        } else {
            it.descricao = x.descricao;
        }
        it.item = x.numero;
        // QString::toInt gives 0 for a code that is not a plain integer.
        it.codigoProduto = x.codigo.toInt();
        it.unidade = x.unidade;
        it.quantidade = x.quantidade;
        it.unitario = x.unitario;
        it.total = x.total;
        it.desconto = x.desconto;
        it.acrescimo = x.acrescimo;
        itens.push_back(it);
    }
    d.itens = std::move(itens);
    // Subtotal, discount, surcharge and total to pay map to vProd, vDesc, vOutro and vNF.
    d.totalCupom = v.vProd;
    d.desconto = v.vDesc;
    d.acrescimo = v.vOutro;
    d.totalPagar = v.vNF;
    // Payments are rebuilt from scratch, each named from its tPag code and xPag text.
    d.pagamentos.clear();
    for (const auto& p : v.pagamentos)
        d.pagamentos.emplace_back(fiscal::nfce::nomeFormaPagamento(p.tPag, p.xPag), p.valor);
    d.troco = v.troco;
}

} // namespace valdoria::counter
