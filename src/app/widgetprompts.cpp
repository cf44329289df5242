/*
 * Turns the prompts interface into modal Qt dialogs parented to whatever window is active. Each
 * call first normalises line breaks and fills in the default caption through the helpers, then
 * blocks until the operator answers.
 */
#include "widgetprompts.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace valdoria::app {

namespace {

QString linhas(QString text)
{
    // Pairs go first, because replacing lone "\r" first would turn each "\r\n" into two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QMessageBox::Icon icone(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Error: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::None: break;
    }
    // PromptIcon::None and any value outside the enum both end up with no icon.
    return QMessageBox::NoIcon;
}

QString titulo(const QString& caption)
{
    return caption.isEmpty() ? QStringLiteral("Valdoria - PDV") : caption;
}

} // namespace

void WidgetPrompts::message(const QString& text, const QString& caption, PromptIcon icon)
{
    QMessageBox box(icone(icon), titulo(caption), linhas(text), QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

bool WidgetPrompts::question(const QString& text, const QString& caption, PromptIcon icon)
{
    QMessageBox box(icone(icon), titulo(caption), linhas(text), QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    // Any way of closing the box other than Sim counts as no.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> WidgetPrompts::input(const QString& caption, const QString& label,
                                            const QString& initial, bool masked)
{
    bool ok = false;
    const QString value = QInputDialog::getText(QApplication::activeWindow(), titulo(caption), linhas(label),
                                                masked ? QLineEdit::Password : QLineEdit::Normal, initial, &ok);
    // Cancel gives nothing, while an accepted empty text comes back as an empty string.
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace valdoria::app
