#include "ui/program_end.h"

#include "ui/prompter.h"
#include "ui/ui_thread.h"

#include "pf/log.h"

#include <QApplication>
#include <QDockWidget>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace ui {
namespace program_end_detail {
namespace {
bool g_loopRunning = false; // UI thread only
} // namespace
} // namespace program_end_detail

int runProgramLoop()
{
    if (!UiThread::requireCurrent("ui::runProgramLoop"))
        return 1;
    // The close path ends the program; a last window closing says nothing.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    program_end_detail::g_loopRunning = true;
    const int code = QApplication::exec();
    program_end_detail::g_loopRunning = false;
    return code;
}

void closeWindows(const QWidget* keep)
{
    endQuestions();
    if (!UiThread::requireCurrent("ui::closeWindows"))
        return;
    // Hiding one window may hide or delete another (a box's parent): each is
    // looked at through a guard.
    std::vector<QPointer<QWidget>> windows;
    // A floating pane belongs to its frame and goes with it; hiding it here
    // would record it as closed in the frame's saved layout.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != keep && !qobject_cast<QDockWidget*>(w))
            windows.emplace_back(w);
    for (const QPointer<QWidget>& w : windows)
        if (w && w->isVisible()) {
            pf::logLine(3, "Closed at the program's end: " + w->windowTitle().toStdString());
            w->hide();
        }
}

int closeOpenQuestions(const std::string& why)
{
    if (!UiThread::requireCurrent("ui::closeOpenQuestions"))
        return 0;
    std::vector<QPointer<QMessageBox>> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes.emplace_back(box);
    int closed = 0;
    for (const QPointer<QMessageBox>& box : boxes)
        if (box && box->isVisible()) {
            // Hidden, its loop ends with no button clicked: its closing answer.
            pf::logLine(0, "Closed unanswered (" + why + "): " + box->text().toStdString());
            box->hide();
            ++closed;
        }
    return closed;
}

void endProgramLoop()
{
    if (!UiThread::requireCurrent("ui::endProgramLoop") || !program_end_detail::g_loopRunning)
        return;
    pf::logLine(0, "Ending the program's event loop");
    QCoreApplication::exit(0);
}

} // namespace ui
