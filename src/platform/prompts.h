#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <variant>

namespace valdoria {

enum class PromptIcon { None, Information, Warning, Error, Question };

// Every message box, question and input box of the program goes through this interface: screens
// get the real dialogs, tests a scripted implementation that answers from a queue.
class Prompts {
public:
    virtual ~Prompts() = default;
    virtual void message(const QString& text, const QString& caption = {},
                         PromptIcon icon = PromptIcon::Information) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(const QString& text, const QString& caption = {},
                          PromptIcon icon = PromptIcon::Question) = 0;
    // Text input; nullopt when the operator cancels.
    virtual std::optional<QString> input(const QString& caption, const QString& label,
                                         const QString& initial = {}, bool masked = false) = 0;
};

// Records every text shown and answers questions and inputs from queues (default: No / cancel).
class ScriptedPrompts final : public Prompts {
public:
    struct Shown {
        QString kind;      // "message", "question" or "input"
        QString caption;
        QString text;
        PromptIcon icon = PromptIcon::None;
    };

    void answerYes() { answers_.push_back(true); }
    void answerNo() { answers_.push_back(false); }
    void answerInput(std::optional<QString> value) { inputs_.push_back(std::move(value)); }

    void message(const QString& text, const QString& caption, PromptIcon icon) override;
    bool question(const QString& text, const QString& caption, PromptIcon icon) override;
    std::optional<QString> input(const QString& caption, const QString& label,
                                 const QString& initial, bool masked) override;

    const std::deque<Shown>& shown() const { return shown_; }
    QStringList texts() const;
    QString lastText() const { return shown_.empty() ? QString() : shown_.back().text; }
    void clear() { shown_.clear(); }

private:
    std::deque<Shown> shown_;
    std::deque<bool> answers_;
    std::deque<std::optional<QString>> inputs_;
};

} // namespace valdoria
