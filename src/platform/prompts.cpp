/*
 * Records every prompt ScriptedPrompts is asked to show and answers from queued replies, in order.
 */
#include "prompts.h"

namespace valdoria {

void ScriptedPrompts::message(const QString& text, const QString& caption, PromptIcon icon)
{
    shown_.push_back({QStringLiteral("message"), caption, text, icon});
}

bool ScriptedPrompts::question(const QString& text, const QString& caption, PromptIcon icon)
{
    shown_.push_back({QStringLiteral("question"), caption, text, icon});
    // With no queued answer, a question reads as declined.
    if (answers_.empty())
        return false;
    const bool a = answers_.front();
    answers_.pop_front();
    return a;
}

std::optional<QString> ScriptedPrompts::input(const QString& caption, const QString& label,
                                              const QString& initial, bool)
{
    shown_.push_back({QStringLiteral("input"), caption, label, PromptIcon::None});
    // With no queued input, the prompt reads as cancelled; a queued null text returns the initial
    // value.
    if (inputs_.empty())
        return std::nullopt;
    std::optional<QString> v = std::move(inputs_.front());
    inputs_.pop_front();
    if (v && v->isNull())
        return initial;
    return v;
}

// Returns only the texts, in the order shown, for checking what the operator saw.
QStringList ScriptedPrompts::texts() const
{
    QStringList out;
    for (const auto& s : shown_)
        out << s.text;
    return out;
}

} // namespace valdoria
