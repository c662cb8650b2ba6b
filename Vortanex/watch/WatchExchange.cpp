#include "watch/WatchExchange.h"

#include "server/ExchangeCancel.h"
#include "server/RequestServerAccess.h"

#include "app/base/LogWriter.h"
#include "frame/CMainFrame.h"
#include "watch/CVortanexView.h"

#include "pf/ui_guard.h"
#include "ui/ui_thread.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace watch_exchange_detail {
namespace {

std::mutex g_mutex;
std::vector<std::shared_ptr<ExchangeCancel>> g_running; // guarded by g_mutex

} // namespace
} // namespace watch_exchange_detail

void RunWatchExchange(QWidget* busy, const std::function<void()>& work)
{
    RunWatchExchange(busy, [&work](ExchangeCancel&) { work(); });
}

void RunWatchExchange(QWidget* busy, const std::function<void(ExchangeCancel&)>& work)
{
    using namespace watch_exchange_detail;
    QPointer<QWidget> window(busy);
    const bool wasEnabled = window && window->isEnabled();
    if (window)
        window->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    auto cancel = std::make_shared<ExchangeCancel>();
    {
        std::lock_guard lock(g_mutex);
        g_running.push_back(cancel);
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([&work, cancel, done] {
        try {
            work(*cancel);
        } catch (const std::exception& e) {
            WriteLog(0, std::string("Exception in a watch-list exchange: ") + e.what());
        } catch (...) {
            WriteLog(0, "Exception in a watch-list exchange");
        }
        done->store(true);
    });
    // Events are handled, but deferred deletions are not forced here: the
    // window that asked may have been closed meanwhile and must outlive
    // this call (its caller checks a guard afterwards).
    while (!done->load()) {
        if (!ui::UiThread::isCurrent()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done->load())
            QThread::msleep(1);
    }
    pf::uiguard::join(worker, "a watch-list exchange");
    {
        std::lock_guard lock(g_mutex);
        std::erase(g_running, cancel);
    }
    QApplication::restoreOverrideCursor();
    if (window && wasEnabled)
        window->setEnabled(true);
}

void EndWatchExchanges()
{
    using namespace watch_exchange_detail;
    std::vector<std::shared_ptr<ExchangeCancel>> running;
    {
        std::lock_guard lock(g_mutex);
        running = g_running;
    }
    for (const auto& cancel : running)
        cancel->cancel();
    if (!running.empty())
        WriteLog(0, "Watch-list exchanges ended: " + std::to_string(running.size()));
}

ServerAccess& WatchServerAccess()
{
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
