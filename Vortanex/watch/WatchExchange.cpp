/*
 * Helpers the market-watch code shares: a server exchange run off the UI thread while the UI
 * thread keeps pumping events, the choice of server object, and a user message. RunWatchExchange
 * disables the window, shows the busy cursor, polls a shared done flag until the worker finishes,
 * joins it, then restores both.
 */
#include "watch/WatchExchange.h"

#include "server/RequestServerAccess.h"

#include "app/base/LogWriter.h"
#include "frame/CMainFrame.h"
#include "watch/CVortanexView.h"

#include "pf/ui_guard.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

void RunWatchExchange(QWidget* busy, OffUiKind kind, const std::function<void(ExchangeCancel&)>& work)
{
    // QPointer turns null if the window is destroyed while events are pumped, so it is never
    // touched then; a window that was already disabled stays disabled.
    QPointer<QWidget> window(busy);
    const bool wasEnabled = window && window->isEnabled();
    if (window)
        window->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    auto done = std::make_shared<std::atomic<bool>>(false);
    OffUiThread worker;
    worker.start(kind, [&work, done](ExchangeCancel& cancel) {
        try {
            work(cancel);
        } catch (const std::exception& e) {
            WriteLog(0, std::string("Exception in a watch-list exchange: ") + e.what());
        } catch (...) {
            WriteLog(0, "Exception in a watch-list exchange");
        }
        // Also set after an exception, so a throwing exchange still ends the loop.
        done->store(true);
    });
    // Events are handled, but deferred deletions are not forced here: the
    // window that asked may have been closed meanwhile and must outlive
    // this call (its caller checks a guard afterwards).
    while (!done->load()) {
        // Off the UI thread no events are pumped; the call only waits.
        if (!ui::UiThread::isCurrent()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pf::uiguard::join(worker.thread(), "a watch-list exchange");
    QApplication::restoreOverrideCursor();
    if (window && wasEnabled)
        window->setEnabled(true);
}

ServerAccess& WatchServerAccess()
{
    // Built on first use and kept for the program's life.
    static RequestServerAccess program;
    ServerAccess* s = CVortanexView::services().server;
    return s ? *s : program;
}

void WatchUserMessage(const std::string& text)
{
    if (CMainFrame* frame = g_pMainFrame.load())
        frame->SetUserMessage(3, ' ', text);
    else
        WriteLog(3, text);
}
