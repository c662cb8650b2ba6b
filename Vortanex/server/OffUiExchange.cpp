#include "server/OffUiExchange.h"

#include "pf/log.h"
#include "pf/threads.h"
#include "pf/ui_guard.h"

#include <atomic>
#include <map>
#include <mutex>

namespace off_ui_exchange_detail {
namespace {

struct Running {
    OffUiKind kind;
    std::shared_ptr<ExchangeCancel> cancel;
    bool taken = false; // named as of unknown outcome already
};

std::mutex g_mutex;
std::map<unsigned long, Running> g_running; // guarded by g_mutex
unsigned long g_nextId = 1;                 // guarded by g_mutex
std::atomic<bool> g_endedByTheProgram{false};

} // namespace
} // namespace off_ui_exchange_detail

const char* OffUiKindName(OffUiKind kind)
{
    switch (kind) {
    case OffUiKind::ListSave: return "a watch list's save";
    case OffUiKind::ListAdd: return "a new watch list";
    case OffUiKind::ListRename: return "a watch list's rename";
    case OffUiKind::ListRemove: return "a watch list's removal";
    case OffUiKind::ListRows: return "a list's rows";
    case OffUiKind::Pledge: return "a pledge";
    case OffUiKind::Conversion: return "a position's conversion";
    case OffUiKind::StartupStep: return "a start-up step";
    case OffUiKind::Dialog: return "a dialog's exchange";
    case OffUiKind::PasswordChange: return "a password change";
    case OffUiKind::Acceptance: return "an acceptance";
    case OffUiKind::Download: return "a window's download";
    case OffUiKind::Logout: return "the logout";
    }
    return "an exchange";
}

// The cancel is the thread's task from the start, also for a worker that
// hands it to none of its requests.
OffUiExchange::OffUiExchange(OffUiKind kind, std::shared_ptr<ExchangeCancel> cancel)
    : m_cancel(cancel ? std::move(cancel) : std::make_shared<ExchangeCancel>()), m_task(*m_cancel)
{
    using namespace off_ui_exchange_detail;
    std::lock_guard lock(g_mutex);
    m_id = g_nextId++;
    g_running.emplace(m_id, Running{kind, m_cancel, false});
}

OffUiExchange::~OffUiExchange()
{
    using namespace off_ui_exchange_detail;
    std::lock_guard lock(g_mutex);
    g_running.erase(m_id);
}

bool StartOffUiExchange(OffUiKind kind, std::string name, std::function<void()> body,
                        std::shared_ptr<ExchangeCancel> cancel)
{
    return pf::Worker::start(std::move(name), [kind, cancel = std::move(cancel), body = std::move(body)] {
        const OffUiExchange exchange(kind, cancel);
        body();
    });
}

OffUiThread& OffUiThread::operator=(OffUiThread&& other) noexcept
{
    collect();
    m_thread = std::move(other.m_thread);
    m_cancel = std::move(other.m_cancel);
    m_ended = std::move(other.m_ended);
    return *this;
}

OffUiThread::~OffUiThread()
{
    collect();
}

void OffUiThread::collect()
{
    if (!m_thread.joinable())
        return;
    // Told to stop first, so that a body on the network returns at once;
    // the wait serves the UI thread's events, as the body may be waiting
    // for the UI thread (a box). Joined even past the bound: the body may
    // refer to the owner that goes after this.
    if (m_cancel)
        m_cancel->cancel();
    const std::shared_ptr<std::atomic<bool>> ended = m_ended;
    if (!pf::uiguard::waitForWorker("an exchange's thread at its owner's end",
                                    [ended] { return !ended || ended->load(); }, kOwnerEndWaitMs))
        pf::logLine(0, "An exchange's thread did not return at its owner's end: joined all the same");
    pf::uiguard::join(m_thread, "an exchange's thread at its owner's end");
}

void OffUiThread::start(OffUiKind kind, std::function<void(ExchangeCancel&)> body, std::shared_ptr<ExchangeCancel> cancel)
{
    collect();
    m_cancel = cancel ? std::move(cancel) : std::make_shared<ExchangeCancel>();
    m_ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([kind, cancel = m_cancel, ended = m_ended, body = std::move(body)] {
        struct Ended {
            std::atomic<bool>& flag;
            ~Ended() { flag.store(true); }
        } mark{*ended};
        OffUiExchange exchange(kind, cancel);
        body(exchange.cancel());
    });
}

bool OffUiThread::joinable() const { return m_thread.joinable(); }

bool OffUiKindActs(OffUiKind kind)
{
    switch (kind) {
    case OffUiKind::ListSave:
    case OffUiKind::ListAdd:
    case OffUiKind::ListRename:
    case OffUiKind::ListRemove:
    case OffUiKind::Pledge:
    case OffUiKind::Conversion:
    case OffUiKind::PasswordChange:
    case OffUiKind::Acceptance:
        return true;
    default:
        return false;
    }
}

std::vector<OffUiKind> TakeActingOffUiExchanges()
{
    using namespace off_ui_exchange_detail;
    std::lock_guard lock(g_mutex);
    std::vector<OffUiKind> out;
    for (auto& [id, r] : g_running)
        if (OffUiKindActs(r.kind) && !r.taken) {
            r.taken = true;
            out.push_back(r.kind);
        }
    return out;
}

std::vector<OffUiKind> EndOffUiExchanges()
{
    using namespace off_ui_exchange_detail;
    // Before any cancel: a reply path that sees its exchange fail sees why.
    g_endedByTheProgram.store(true, std::memory_order_release);
    std::vector<Running> running;
    {
        std::lock_guard lock(g_mutex);
        for (const auto& [id, r] : g_running)
            if (r.kind != OffUiKind::Logout)
                running.push_back(r);
    }
    // Outside the registry's lock: a cancel ends the exchange's connection.
    std::vector<OffUiKind> kinds;
    for (const Running& r : running) {
        pf::logLine(0, std::string("Ended at the program's end: ") + OffUiKindName(r.kind));
        r.cancel->cancel();
        kinds.push_back(r.kind);
    }
    return kinds;
}

std::vector<OffUiKind> RunningOffUiExchanges()
{
    using namespace off_ui_exchange_detail;
    std::lock_guard lock(g_mutex);
    std::vector<OffUiKind> out;
    for (const auto& [id, r] : g_running)
        out.push_back(r.kind);
    return out;
}

bool ExchangeEndedByTheProgram()
{
    return off_ui_exchange_detail::g_endedByTheProgram.load(std::memory_order_acquire);
}

void ReopenOffUiExchanges()
{
    off_ui_exchange_detail::g_endedByTheProgram.store(false, std::memory_order_release);
}
