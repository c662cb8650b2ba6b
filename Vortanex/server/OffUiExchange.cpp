#include "server/OffUiExchange.h"

#include "pf/log.h"
#include "pf/threads.h"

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
    if (m_thread.joinable())
        m_thread.detach();
    m_thread = std::move(other.m_thread);
    return *this;
}

OffUiThread::~OffUiThread()
{
    if (m_thread.joinable())
        m_thread.detach();
}

void OffUiThread::start(OffUiKind kind, std::function<void(ExchangeCancel&)> body, std::shared_ptr<ExchangeCancel> cancel)
{
    if (m_thread.joinable())
        m_thread.detach();
    m_thread = std::thread([kind, cancel = std::move(cancel), body = std::move(body)] {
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
