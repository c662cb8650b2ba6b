/*
 * Picks the process-wide prompter: the installed one, else the default, else it aborts. Once
 * endQuestions has set the ended flag, every caller gets the closing prompter instead, which
 * answers each question with closingAnswer and logs it unshown. askAtTheEnd and tellAtTheEnd skip
 * the flag and reach the installed or default prompter directly. reopenQuestions clears the flag
 * for a new run.
 */
#include "ui/prompter.h"

#include "pf/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace ui {
namespace prompter_detail {
namespace {
std::atomic<Prompter*> g_prompter{nullptr};
std::atomic<Prompter*> g_default{nullptr};
// Set by endQuestions and cleared only by reopenQuestions; while set, prompter() returns
// g_closing.
std::atomic<bool> g_ended{false};

// The prompter of the program's end: nobody sees a question any more, each
// gets the answer its box's close would give, and the log keeps what was
// not asked.
class ClosingPrompter final : public Prompter {
public:
    int ask(const Ask& ask) override
    {
        const int answer = closingAnswer(ask);
        // The log keeps at most 160 characters of the question: a 200-character text logs its
        // first 160 followed by "...".
        constexpr size_t kShown = 160;
        pf::logLine(0, "Not asked at the program's end (answered " + std::to_string(answer) + "): "
                           + ask.text.substr(0, kShown) + (ask.text.size() > kShown ? "..." : ""));
        return answer;
    }
    std::optional<std::string> pickSavePath(const FilePrompt&) override { return std::nullopt; }
    std::optional<std::string> pickOpenPath(const FilePrompt&) override { return std::nullopt; }
    std::optional<Rgb> pickColour(Rgb) override { return std::nullopt; }
    std::optional<std::pair<std::string, int>> pickFont(const std::string&, int) override { return std::nullopt; }
    int pickMenuCommand(const MenuSpec&, int, int) override { return 0; }
};

// Lives at namespace scope, so the reference prompter() hands out stays valid to the program's
// end.
ClosingPrompter g_closing;
} // namespace
} // namespace prompter_detail

int closingAnswer(const Ask& ask)
{
    switch (ask.buttons) {
    case Buttons::Ok:
        return Ok;
    case Buttons::AbortRetryIgnore:
        return Abort;
    case Buttons::YesNo:
        return No;
    case Buttons::OkCancel:
    case Buttons::YesNoCancel:
    case Buttons::RetryCancel:
        return Cancel;
    case Buttons::Custom:
        break;
    }
    // A custom set with no buttons is shown as a lone Ok button.
    if (ask.custom.empty())
        return Ok; // shown as a lone Ok button
    // The first button whose result is Cancel wins. For example, {{"Retry",4},{"Close",2}} gives
    // 2; {{"Login Again",1000},{"Exit",1001}} has no Cancel and gives the last, 1001.
    for (const auto& button : ask.custom)
        if (button.second == Cancel)
            return Cancel;
    return ask.custom.back().second;
}

Prompter& prompter()
{
    using namespace prompter_detail;
    // Checked before the installed prompter, so after the end even a test's scripted prompter is
    // bypassed.
    if (g_ended.load(std::memory_order_acquire))
        return g_closing;
    Prompter* p = g_prompter.load(std::memory_order_acquire);
    if (!p)
        p = g_default.load(std::memory_order_acquire);
    // The Qt prompter is installed by the UI layer's start-up; until then a
    // question has nobody to answer it, which is a programming error.
    if (!p) {
        pf::logLine(0, "ui::prompter: no prompter installed");
        std::fputs("ui::prompter: no prompter installed\n", stderr);
        std::abort();
    }
    return *p;
}

void setDefaultPrompter(Prompter* p)
{
    prompter_detail::g_default.store(p, std::memory_order_release);
}

void setPrompter(Prompter* p)
{
    prompter_detail::g_prompter.store(p, std::memory_order_release);
}

void endQuestions()
{
    // exchange returns the old value, so only the first call logs.
    if (!prompter_detail::g_ended.exchange(true))
        pf::logLine(0, "The program's end has begun: no question is asked from here");
}

bool questionsEnded()
{
    return prompter_detail::g_ended.load(std::memory_order_acquire);
}

void reopenQuestions()
{
    prompter_detail::g_ended.store(false, std::memory_order_release);
}

void tellAtTheEnd(const std::string& text, const std::string& caption)
{
    pf::logLine(0, "Told at the program's end: " + text);
    Ask ask;
    ask.text = text;
    ask.caption = caption;
    ask.icon = Icon::Warning;
    ask.buttons = Buttons::Ok;
    askAtTheEnd(ask);
}

int askAtTheEnd(const Ask& ask)
{
    // Reads the pointers itself rather than calling prompter(), so the ended flag does not turn
    // this question into a closing answer.
    Prompter* p = prompter_detail::g_prompter.load(std::memory_order_acquire);
    if (!p)
        p = prompter_detail::g_default.load(std::memory_order_acquire);
    if (!p)
        return closingAnswer(ask);
    return p->ask(ask);
}

} // namespace ui
