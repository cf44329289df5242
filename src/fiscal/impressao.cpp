#include "impressao.h"

#include "data/database.h"
#include "fiscal/memocupom.h"
#include "platform/gravacaoarquivo.h"
#include "platform/inifile.h"
#include "platform/prompts.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSqlQuery>
#include <algorithm>

namespace valdoria::fiscal {

namespace {

constexpr double PontosPorPolegada = 203.0;   // the usual thermal receipt printer
constexpr double LarguraBobinaMm = 80.0;
// Past this a receipt goes on over more pages (a PDF page cannot be longer than 5080 mm).
constexpr double ComprimentoMaximoMm = 5000.0;

} // namespace

ConfiguracaoImpressora ConfiguracaoImpressora::ler(const IniFile& ini)
{
    const QString geral = QStringLiteral("Geral");
    ConfiguracaoImpressora c;
    c.impressora = ini.readString(geral, QStringLiteral("Impressora"), Padrao).trimmed();
    if (c.impressora.isEmpty())
        c.impressora = Padrao;
    c.dispositivoGaveta = ini.readString(geral, QStringLiteral("GavetaDispositivo")).trimmed();
    const QByteArray pulso = ini.readBinary(geral, QStringLiteral("GavetaPulso"));
    if (!pulso.isEmpty())
        c.pulsoGaveta = pulso;
    return c;
}

bool ConfiguracaoImpressora::destinoPdf() const
{
    return impressora.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

bool abrirGaveta(const ConfiguracaoImpressora& configuracao)
{
    if (configuracao.dispositivoGaveta.isEmpty())
        return true;
    QFile dispositivo(configuracao.dispositivoGaveta);
    if (!dispositivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    return dispositivo.write(configuracao.pulsoGaveta) == configuracao.pulsoGaveta.size();
}

ImpressoraRecibo::ImpressoraRecibo(ConfiguracaoImpressora configuracao)
    : configuracao_(std::move(configuracao))
{
}

QString ImpressoraRecibo::proximoArquivoPdf() const
{
    const QString nome = configuracao_.impressora;
    if (!QFileInfo::exists(nome))
        return nome;
    const QString base = nome.left(nome.size() - 4);
    for (int n = 2;; ++n)
        if (const QString candidato = base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".pdf");
            !QFileInfo::exists(candidato))
            return candidato;
}

ImpressoraRecibo::Desenho ImpressoraRecibo::desenhar(QPagedPaintDevice& folha, int resolucao, const MemoCupom& memo)
{
    if (modo_ == ModoImpressao::Normal)
        qr_ = QImage();
    const QFont fonte(memo.fonte(), &folha);
    const QFontMetrics fm(fonte, &folha);
    const double escala = resolucao / PontosPorPolegada;
    const auto pontos = [escala](int v) { return int(v * escala + 0.5); };
    const int alturaLinha = fm.height();
    const int x = pontos(1);
    bool erroPagina = false;

    // One pass lays the receipt out; without a painter it only measures. A new page starts only
    // when the receipt is longer than the longest page the roll is given.
    const auto percorrer = [&](QPainter* p, int alturaPagina) {
        int y = 0;
        const auto garantir = [&](int altura) {
            if (p && y + altura > alturaPagina && y > 0) {
                erroPagina |= !folha.newPage();
                y = 0;
            }
        };
        const auto linha = [&](const QString& texto) {
            garantir(alturaLinha);
            if (p)
                p->drawText(x, y + fm.ascent(), texto);
            y += alturaLinha + 1;
        };
        // Pictures are drawn stretched into a 300-dot square starting 150 dots from the left.
        const auto figura = [&](const QImage& imagem) {
            garantir(pontos(300));
            if (p)
                p->drawImage(QRect(pontos(150), y, pontos(300), pontos(300)), imagem);
            y += pontos(301) + alturaLinha;
        };

        if (!logo_.isNull())
            figura(logo_);
        for (const QString& texto : memo.linhas())
            linha(texto);
        if (modo_ == ModoImpressao::Cupom && !qr_.isNull())
            figura(qr_);
        // Paper feed before the cut.
        for (int i = 0; i < 6; ++i)
            linha(QString(40, QLatin1Char(' ')));
        linha(QLatin1Char('-') + QString(39, QLatin1Char(' ')));
        return y;
    };

    // A roll has no sheets: the page is as long as the receipt, so a long DANFE comes out in one
    // piece instead of leaving its QR code alone on a second page.
    const double comprimento = percorrer(nullptr, 0) * 25.4 / resolucao + 1.0;
    folha.setPageLayout(QPageLayout(QPageSize(QSizeF(LarguraBobinaMm, std::min(comprimento, ComprimentoMaximoMm)),
                                              QPageSize::Millimeter, QStringLiteral("Bobina 80 mm"),
                                              QPageSize::ExactMatch),
                                    QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));

    QPainter p;
    if (!p.begin(&folha))
        return Desenho::NaoIniciou;
    p.setFont(fonte);
    percorrer(&p, folha.height());
    p.end();
    return erroPagina ? Desenho::FalhaPagina : Desenho::Feito;
}

QString ImpressoraRecibo::Imprime_Memo(const MemoCupom& memo)
{
    const QString titulo = modo_ == ModoImpressao::Normal ? QStringLiteral("NFCE - RELATORIO")
                                                          : QStringLiteral("NFCE - ") + numeroNFCe_;
    const QString criador = QStringLiteral("ValdoriaPDV");

    QString arquivoPdf;
    QByteArray pdf;
    Desenho desenho = Desenho::NaoIniciou;
    bool falhaImpressora = false;
    if (configuracao_.destinoPdf()) {
        // The PDF is made in memory and written whole: a full disk must leave neither a truncated
        // receipt nor one reported as printed.
        arquivoPdf = proximoArquivoPdf();
        QBuffer saida(&pdf);
        saida.open(QIODevice::WriteOnly);
        QPdfWriter folha(&saida);
        folha.setTitle(titulo);
        folha.setCreator(criador);
        desenho = desenhar(folha, folha.resolution(), memo);
    } else {
        const QPrinterInfo info = configuracao_.impressora == ConfiguracaoImpressora::Padrao
            ? QPrinterInfo::defaultPrinter()
            : QPrinterInfo::printerInfo(configuracao_.impressora);
        if (info.isNull())
            return configuracao_.impressora == ConfiguracaoImpressora::Padrao
                ? QStringLiteral("Nenhuma impressora padrão instalada.")
                : QStringLiteral("Impressora não encontrada: ") + configuracao_.impressora;
        QPrinter printer(QPrinter::HighResolution);
        printer.setPrinterName(info.printerName());
        printer.setDocName(titulo);
        printer.setCreator(criador);
        printer.setFullPage(true);
        desenho = desenhar(printer, printer.resolution(), memo);
        falhaImpressora = printer.printerState() == QPrinter::Error;
    }
    if (desenho == Desenho::NaoIniciou)
        return QStringLiteral("Não foi possível iniciar a impressão em ") + configuracao_.impressora;

    qr_ = QImage();
    modo_ = ModoImpressao::Normal;
    if (desenho == Desenho::FalhaPagina || falhaImpressora)
        return QStringLiteral("Falha ao imprimir em ") + configuracao_.impressora;
    if (!arquivoPdf.isEmpty()) {
        if (const QString erro = gravarArquivo(arquivoPdf, pdf); !erro.isEmpty())
            return erro;
        arquivosPdf_.append(arquivoPdf);
    }
    // The drawer opens with the printer; a drawer that does not answer must not fail the receipt.
    abrirGaveta(configuracao_);
    return {};
}

bool Imprime_Memo_Cupom(ImpressoraRecibo& impressora, const MemoCupom& memo, data::Database& db,
                        Prompts& prompts, const QString& tituloDocumento, bool imprimindoGerencial,
                        const std::function<void()>& aposVia)
{
    if (tituloDocumento == QLatin1String("CANCELAMENTO DE NFC-e")) {
        if (!prompts.question(QStringLiteral("NFC-e cancelada com sucesso!\r\rDeseja imprimir o documento \"")
                                  + tituloDocumento + QStringLiteral("\"?"),
                              QStringLiteral("Impressão")))
            return false;
    } else if (!imprimindoGerencial) {
        return false;
    }

    int vias = 1;
    QSqlQuery q(db.handle());
    if (q.exec(QStringLiteral("SELECT VIAS_IMPRESSAO FROM CONFIG")) && q.next() && !q.value(0).isNull())
        vias = std::max(1, q.value(0).toInt());

    // Every copy is the same document: the QR code and the mode of the first one are kept for the
    // others, since printing a copy clears them.
    const ModoImpressao modo = impressora.modo();
    const QImage qr = impressora.qrCode();
    for (int i = 0; i < vias; ++i) {
        impressora.setModo(modo);
        impressora.setQrCode(qr);
        if (const QString erro = impressora.Imprime_Memo(memo); !erro.isEmpty()) {
            prompts.message(QStringLiteral("Não foi possivel imprimir o cupom!\r\n\r\n") + erro,
                            QStringLiteral("Erro"), PromptIcon::Error);
            return false;
        }
        if (aposVia)
            aposVia();
    }
    return true;
}

} // namespace valdoria::fiscal
