#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

namespace valdoria {
class IniFile;
class Prompts;
namespace data { class Database; }
}

namespace valdoria::fiscal {

class MemoCupom;

// Where receipts go. "Impressora" of [Geral] names an installed printer, "PADRÃO" (the system's
// default printer) or a file ending in ".pdf" (each print job then becomes a PDF file: the name
// itself, then name-2.pdf, name-3.pdf, ...). The cash drawer hangs on the receipt printer: when
// "GavetaDispositivo" names the printer's raw device, every print job ends with the ESC/POS drawer
// pulse of "GavetaPulso" (hexadecimal); without a device nothing is sent.
struct ConfiguracaoImpressora {
    static inline const QString Padrao = QStringLiteral("PADRÃO");

    QString impressora = Padrao;
    QString dispositivoGaveta;
    QByteArray pulsoGaveta = QByteArray::fromHex("1B700019FA");   // ESC p 0, 50 ms on, 500 ms off

    static ConfiguracaoImpressora ler(const IniFile& ini);
    bool destinoPdf() const;
};

// Sends the drawer pulse to the printer device; false when it could not be written.
bool abrirGaveta(const ConfiguracaoImpressora& configuracao);

enum class ModoImpressao { Normal, Cupom };

// The receipt printer of the main window, with the pictures it prints (logo, NFC-e QR code) and the
// print mode. Lines are drawn on an 80 mm roll in the memo's font; distances are printer dots of a
// 203 dpi receipt printer, scaled to the device.
class ImpressoraRecibo {
public:
    explicit ImpressoraRecibo(ConfiguracaoImpressora configuracao);

    const ConfiguracaoImpressora& configuracao() const { return configuracao_; }

    void setLogo(const QImage& logo) { logo_ = logo; }
    void setQrCode(const QImage& qr) { qr_ = qr; }
    const QImage& qrCode() const { return qr_; }
    void setModo(ModoImpressao modo) { modo_ = modo; }
    ModoImpressao modo() const { return modo_; }
    // The current NFC-e number, shown in the print job's title.
    void setNumeroNFCe(const QString& numero) { numeroNFCe_ = numero; }

    // Prints the memo's lines, then the QR code in mode Cupom and the paper feed before the cut.
    // Afterwards the QR code is cleared and the mode returns to Normal. Empty text on success,
    // the reason otherwise (for a PDF file that could not be written, one naming the file).
    QString Imprime_Memo(const MemoCupom& memo);

    // PDF files written so far, in order.
    const QStringList& arquivosPdf() const { return arquivosPdf_; }

private:
    enum class Desenho { NaoIniciou, FalhaPagina, Feito };

    QString proximoArquivoPdf() const;
    Desenho desenhar(QPagedPaintDevice& folha, int resolucao, const MemoCupom& memo);

    ConfiguracaoImpressora configuracao_;
    QImage logo_;
    QImage qr_;
    ModoImpressao modo_ = ModoImpressao::Normal;
    QString numeroNFCe_;
    QStringList arquivosPdf_;
};

// Prints the receipt buffer as many times as CONFIG.VIAS_IMPRESSAO says (at least once).
// A cancelled NFC-e's receipt is printed only when the operator says so; any other document only
// while a management report is being printed. `aposVia` runs after each copy. A printing error
// is shown to the operator. True when every copy was printed.
bool Imprime_Memo_Cupom(ImpressoraRecibo& impressora, const MemoCupom& memo, data::Database& db,
                        Prompts& prompts, const QString& tituloDocumento, bool imprimindoGerencial,
                        const std::function<void()>& aposVia = {});

} // namespace valdoria::fiscal
