/*
 * Answers the program's questions and pickers in tests from queues and rules that a test fills
 * beforehand, and records each question, file prompt, menu and starting colour for later checks.
 * Every member takes m_mutex, so askers on any thread and the test's own checks see one consistent
 * state. ask tries, in order, a one-shot showWhen entry (which shows a real box), the answer
 * queue, the text rules, and finally the box's first button. Pickers take the front of their
 * queue, and an empty queue means cancel; readers return copies taken under the lock.
 */
#include "testkit/scripted_prompter.h"

#include "ui/qt_prompter.h"
#include "ui/ui_thread.h"

#include <gtest/gtest.h>

namespace testkit {

void ScriptedPrompter::queueAnswer(int outcome)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(outcome);
}

void ScriptedPrompter::answerWhen(std::string textPart, int outcome)
{
    std::lock_guard lock(m_mutex);
    m_rules.emplace_back(std::move(textPart), outcome);
}

void ScriptedPrompter::setStrict(bool strict)
{
    std::lock_guard lock(m_mutex);
    m_strict = strict;
}

// The default answer for an unscripted question. A custom box with no buttons falls back to Ok, as
// does any buttons value the switch does not handle.
int ScriptedPrompter::firstButton(const ui::Ask& ask)
{
    switch (ask.buttons) {
    case ui::Buttons::Ok:
    case ui::Buttons::OkCancel: return ui::Ok;
    case ui::Buttons::AbortRetryIgnore: return ui::Abort;
    case ui::Buttons::YesNoCancel:
    case ui::Buttons::YesNo: return ui::Yes;
    case ui::Buttons::RetryCancel: return ui::Retry;
    case ui::Buttons::Custom: return ask.custom.empty() ? ui::Ok : ask.custom.front().second;
    }
    return ui::Ok;
}

std::vector<AskRecord> ScriptedPrompter::asks() const
{
    std::lock_guard lock(m_mutex);
    return m_asks;
}

std::size_t ScriptedPrompter::askCount() const
{
    std::lock_guard lock(m_mutex);
    return m_asks.size();
}

void ScriptedPrompter::showWhen(std::string textPart, std::function<void()> whileShown)
{
    std::lock_guard lock(m_mutex);
    m_shows.emplace_back(std::move(textPart), std::move(whileShown));
}

int ScriptedPrompter::ask(const ui::Ask& ask)
{
    // The answer starts at 0; whichever path answers the question fills it in before the record is
    // stored.
    AskRecord record{ask.caption, ask.text, ask.icon, ask.buttons, ask.custom, std::this_thread::get_id(), 0, ask.richText};
    std::function<void()> whileShown;
    {
        std::lock_guard lock(m_mutex);
        // Matches text or caption, and only the first matching entry is used and then erased. A
        // second question with the same text therefore falls through to the queue or the rules.
        for (auto it = m_shows.begin(); it != m_shows.end(); ++it)
            if (ask.text.find(it->first) != std::string::npos || ask.caption.find(it->first) != std::string::npos) {
                whileShown = std::move(it->second);
                m_shows.erase(it);
                break;
            }
    }
    if (whileShown) {
        // Queued before the box's loop starts, so it runs inside that loop.
        ui::UiThread::post(std::move(whileShown));
        // The lock was released above, so code run inside the box's loop may ask or pick again
        // without blocking on the non-recursive mutex.
        ui::QtPrompter real;
        record.answer = real.ask(ask);
        std::lock_guard lock(m_mutex);
        // Stored only after the box closes, so a question asked from inside its loop appears in
        // asks() before this one.
        m_asks.push_back(record);
        return record.answer;
    }
    bool scripted = true;
    bool strict = false;
    {
        std::lock_guard lock(m_mutex);
        strict = m_strict;
        if (!m_answers.empty()) {
            record.answer = m_answers.front();
            m_answers.pop_front();
        } else {
            scripted = false;
            // Rules look at the text only, not the caption, and the earliest added rule wins. With
            // rules "Save" then "Save changes", the text "Save changes?" gets the first rule's
            // outcome.
            for (const auto& [part, outcome] : m_rules) {
                if (ask.text.find(part) != std::string::npos) {
                    record.answer = outcome;
                    scripted = true;
                    break;
                }
            }
            // The fallback answer is recorded and returned even in strict mode; strictness only
            // adds a test failure.
            if (!scripted)
                record.answer = firstButton(ask);
        }
        // Each question is recorded, whether it was scripted or not.
        m_asks.push_back(record);
    }
    // Outside the lock: the failure report must not block other askers.
    if (strict && !scripted)
        ADD_FAILURE() << "Unexpected message box [" << ask.caption << "]: " << ask.text;
    return record.answer;
}

// The caller must hold m_mutex. An empty queue and a queued nullopt both return nullopt, which the
// pickers treat as cancelled.
template <class T>
std::optional<T> ScriptedPrompter::takeFront(std::deque<std::optional<T>>& queue)
{
    if (queue.empty())
        return std::nullopt;
    std::optional<T> front = std::move(queue.front());
    queue.pop_front();
    return front;
}

void ScriptedPrompter::queueSavePath(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_savePaths.push_back(std::move(path));
}

void ScriptedPrompter::queueOpenPath(std::optional<std::string> path)
{
    std::lock_guard lock(m_mutex);
    m_openPaths.push_back(std::move(path));
}

void ScriptedPrompter::queueColour(std::optional<ui::Rgb> colour)
{
    std::lock_guard lock(m_mutex);
    m_colours.push_back(colour);
}

void ScriptedPrompter::queueFont(std::optional<std::pair<std::string, int>> font)
{
    std::lock_guard lock(m_mutex);
    m_fonts.push_back(std::move(font));
}

void ScriptedPrompter::queueMenuCommand(int id)
{
    std::lock_guard lock(m_mutex);
    m_menuCommands.push_back(id);
}

void ScriptedPrompter::queuePageSetup(std::optional<ui::PageSetup> setup)
{
    std::lock_guard lock(m_mutex);
    m_pageSetups.push_back(std::move(setup));
}

std::optional<ui::PageSetup> ScriptedPrompter::pickPageSetup(const ui::PageSetup&)
{
    std::lock_guard lock(m_mutex);
    return takeFront(m_pageSetups);
}

void ScriptedPrompter::queuePrint(std::optional<ui::PrintChoice> choice)
{
    std::lock_guard lock(m_mutex);
    m_prints.push_back(std::move(choice));
}

std::optional<ui::PrintChoice> ScriptedPrompter::pickPrint(const ui::PrintChoice&)
{
    std::lock_guard lock(m_mutex);
    // Counts every print question, including those answered as cancelled because nothing was
    // queued.
    ++m_printQuestions;
    return takeFront(m_prints);
}

int ScriptedPrompter::printQuestions() const
{
    std::lock_guard lock(m_mutex);
    return m_printQuestions;
}

std::vector<ui::FilePrompt> ScriptedPrompter::filePrompts() const
{
    std::lock_guard lock(m_mutex);
    return m_filePrompts;
}

std::vector<ui::MenuSpec> ScriptedPrompter::menus() const
{
    std::lock_guard lock(m_mutex);
    return m_menus;
}

std::vector<std::pair<int, int>> ScriptedPrompter::menuPoints() const
{
    std::lock_guard lock(m_mutex);
    return m_menuPoints;
}

std::optional<std::string> ScriptedPrompter::pickSavePath(const ui::FilePrompt& prompt)
{
    std::lock_guard lock(m_mutex);
    // Save and open prompts share one list in call order, and the prompt is recorded even when no
    // path is queued.
    m_filePrompts.push_back(prompt);
    return takeFront(m_savePaths);
}

std::optional<std::string> ScriptedPrompter::pickOpenPath(const ui::FilePrompt& prompt)
{
    std::lock_guard lock(m_mutex);
    m_filePrompts.push_back(prompt);
    return takeFront(m_openPaths);
}

std::optional<ui::Rgb> ScriptedPrompter::pickColour(ui::Rgb initial)
{
    std::lock_guard lock(m_mutex);
    m_colourInitials.push_back(initial);
    return takeFront(m_colours);
}

std::vector<ui::Rgb> ScriptedPrompter::colourInitials() const
{
    std::lock_guard lock(m_mutex);
    return m_colourInitials;
}

std::optional<std::pair<std::string, int>> ScriptedPrompter::pickFont(const std::string&, int)
{
    std::lock_guard lock(m_mutex);
    return takeFront(m_fonts);
}

int ScriptedPrompter::pickMenuCommand(const ui::MenuSpec& menu, int x, int y)
{
    std::lock_guard lock(m_mutex);
    m_menus.push_back(menu);
    m_menuPoints.emplace_back(x, y);
    // With no queued command the menu yields 0, yet it is still recorded along with its point.
    if (m_menuCommands.empty())
        return 0;
    const int id = m_menuCommands.front();
    m_menuCommands.pop_front();
    return id;
}

} // namespace testkit
