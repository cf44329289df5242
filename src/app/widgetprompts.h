#pragma once

#include "platform/prompts.h"

namespace valdoria::app {

// The real dialogs behind the prompts interface. The program's texts use "\r" for line breaks.
class WidgetPrompts final : public Prompts {
public:
    void message(const QString& text, const QString& caption, PromptIcon icon) override;
    bool question(const QString& text, const QString& caption, PromptIcon icon) override;
    std::optional<QString> input(const QString& caption, const QString& label,
                                 const QString& initial, bool masked) override;
};

} // namespace valdoria::app
