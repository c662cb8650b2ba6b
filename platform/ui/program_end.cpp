#include "ui/program_end.h"

#include "ui/prompter.h"
#include "ui/ui_thread.h"

#include "pf/log.h"

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QWidget>

#include <memory>
#include <vector>

namespace ui {
namespace program_end_detail {
namespace {
bool g_loopRunning = false; // UI thread only

// What the lock's cover did to one window, to undo it.
struct CoveredWindow {
    QPointer<QWidget> window;
    bool hidden = false;
    bool wasEnabled = true;
};

class CoverWatch;

// UI thread only.
struct Cover {
    bool on = false;
    QPointer<QWidget> frame;
    QPointer<QWidget> keep;
    std::vector<CoveredWindow> windows;
    std::unique_ptr<CoverWatch> watch;
};

Cover& cover()
{
    static Cover c;
    return c;
}

bool within(const QWidget* w, const QWidget* owner)
{
    for (const QWidget* p = w; p && owner; p = p->parentWidget())
        if (p == owner)
            return true;
    return false;
}

// The windows the cover leaves alone: the frame, the unlock window and what
// it opens, tooltips.
bool leftShown(const QWidget* w)
{
    const Cover& c = cover();
    return !w->isWindow() || w->windowType() == Qt::ToolTip || w == c.frame.data() || within(w, c.keep.data());
}

void coverOne(QWidget* w)
{
    Cover& c = cover();
    for (const CoveredWindow& e : c.windows)
        if (e.window == w)
            return;
    if (w->windowType() == Qt::Popup) {
        // A menu open when the lock comes is not the locked terminal's to choose from.
        w->close();
        return;
    }
    CoveredWindow e{w, false, w->isEnabled()};
    w->setEnabled(false);
    if (!qobject_cast<QDockWidget*>(w)) {
        // QWidget's own hide: a dialog's hide would end the loop it waits
        // in, and the trader's dialog would be cancelled instead of kept.
        w->QWidget::setVisible(false);
        e.hidden = true;
    }
    pf::logLine(3, "Covered while locked: " + w->windowTitle().toStdString());
    c.windows.push_back(e);
}

// Covers a window that opens while the cover is on. A box (a question or a
// notice) is left to the lock's own rules: the unlock window's own boxes
// must show, and a question up when the lock came was closed then.
class CoverWatch final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow() || leftShown(w) || qobject_cast<QMessageBox*>(w) || questionsEnded())
            return false;
        // After its show has run: hiding a window inside its own show would
        // leave the toolkit's state half changed.
        QPointer<QWidget> guard(w);
        QMetaObject::invokeMethod(
            this,
            [guard] {
                if (guard && cover().on && !questionsEnded() && guard->isVisible() && !leftShown(guard))
                    coverOne(guard);
            },
            Qt::QueuedConnection);
        return false;
    }
};

// At the program's end a covered dialog still waits in its loop, hidden:
// that loop ends as a hide ends it, without the dialog coming on screen.
void endCoveredLoops()
{
    Cover& c = cover();
    for (const CoveredWindow& e : c.windows) {
        auto* dialog = qobject_cast<QDialog*>(e.window.data());
        if (!dialog || !e.hidden || dialog->isVisible())
            continue;
        dialog->setAttribute(Qt::WA_DontShowOnScreen, true);
        dialog->QWidget::setVisible(true);
        dialog->hide();
    }
    c.windows.clear();
    c.on = false;
    if (c.watch) {
        qApp->removeEventFilter(c.watch.get());
        c.watch.reset();
    }
}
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
    program_end_detail::endCoveredLoops();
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
            // The log takes its words, not the markup of a box the program
            // laid out (the order confirmation's table).
            const bool rich = box->textFormat() == Qt::RichText
                || (box->textFormat() == Qt::AutoText && Qt::mightBeRichText(box->text()));
            const QString words = rich ? QTextDocumentFragment::fromHtml(box->text()).toPlainText().simplified()
                                       : box->text();
            pf::logLine(0, "Closed unanswered (" + why + "): " + words.toStdString());
            box->hide();
            ++closed;
        }
    return closed;
}

void coverWindows(const QWidget* frame, const QWidget* keep)
{
    if (!UiThread::requireCurrent("ui::coverWindows"))
        return;
    using namespace program_end_detail;
    Cover& c = cover();
    c.frame = const_cast<QWidget*>(frame);
    c.keep = const_cast<QWidget*>(keep);
    if (!c.on) {
        c.on = true;
        c.watch = std::make_unique<CoverWatch>();
        qApp->installEventFilter(c.watch.get());
    }
    std::vector<QPointer<QWidget>> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !leftShown(w))
            shown.emplace_back(w);
    for (const QPointer<QWidget>& w : shown)
        if (w && w->isVisible())
            coverOne(w);
    if (QWidget* k = c.keep.data(); k && k->isVisible()) {
        k->raise();
        k->activateWindow();
    }
}

void uncoverWindows()
{
    if (!UiThread::requireCurrent("ui::uncoverWindows"))
        return;
    using namespace program_end_detail;
    Cover& c = cover();
    if (c.watch) {
        qApp->removeEventFilter(c.watch.get());
        c.watch.reset();
    }
    c.on = false;
    const std::vector<CoveredWindow> windows = std::move(c.windows);
    c.windows.clear();
    for (const CoveredWindow& e : windows) {
        if (!e.window)
            continue;
        if (e.hidden)
            e.window->show();
        e.window->setEnabled(e.wasEnabled);
    }
}

bool windowsCovered()
{
    return program_end_detail::cover().on;
}

void endProgramLoop()
{
    if (!UiThread::requireCurrent("ui::endProgramLoop") || !program_end_detail::g_loopRunning)
        return;
    pf::logLine(0, "Ending the program's event loop");
    QCoreApplication::exit(0);
}

} // namespace ui
