/*
 * Keeps the last activity time, the lock flag, the session-ended flag and the broker-session state
 * as atomics that any thread may read or write, next to a count of acting requests guarded by a
 * mutex. EndSession, ReopenSession and the SessionSend constructor all take that one mutex, so a
 * request checks the ended flag and raises the count in a single step with respect to the end. A
 * request admitted before EndSession stays counted until its SessionSend is destroyed, and any
 * request built after it is refused.
 */
#include "app/base/ActivityStamp.h"

#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"

#include "pf/clock.h"

#include <atomic>
#include <mutex>

namespace {

// Written by the UI thread and by every request thread.
std::atomic<int64_t> g_lastAccess{0};
std::atomic<bool> g_locked{false};
std::atomic<bool> g_sessionEnded{false};
std::atomic<BrokerSession> g_brokerSession{BrokerSession::None};
// The gate's state: the end and the count change together under the lock.
std::mutex g_sendMutex;
int g_sendsInFlight = 0; // guarded by g_sendMutex

} // namespace

int64_t SetAccessTime()
{
    const int64_t now = pf::clock().nowSeconds();
    g_lastAccess.store(now);
    return now;
}

int64_t GetAccessTime()
{
    return g_lastAccess.load();
}

bool IsTerminalLocked()
{
    return g_locked.load();
}

void SetTerminalLocked(bool locked)
{
    g_locked.store(locked);
}

std::string TerminalLockedText(std::string_view action)
{
    return "Terminal is Locked. Pls Unlock to " + std::string(action);
}

void EndSession()
{
    // Holding the gate's mutex means no SessionSend is between its check and its count while the
    // flag flips, so once this returns SessionSendsInFlight covers every acting request that can
    // still go out.
    std::lock_guard lock(g_sendMutex);
    g_sessionEnded.store(true);
}

bool SessionEnded()
{
    return g_sessionEnded.load();
}

void SetBrokerSession(BrokerSession state)
{
    g_brokerSession.store(state);
}

bool BrokerSessionMayBeOpen()
{
    return g_brokerSession.load() != BrokerSession::None;
}

void ReopenSession()
{
    std::lock_guard lock(g_sendMutex);
    g_sessionEnded.store(false);
}

SessionSend::SessionSend(bool acts)
{
    std::lock_guard lock(g_sendMutex);
    if (g_sessionEnded.load())
        return;
    // An admitted request that does not act is let through but never counted, so the exit does not
    // wait for it.
    m_admitted = true;
    m_counted = acts;
    if (acts)
        ++g_sendsInFlight;
}

SessionSend::~SessionSend()
{
    // A refused or non-acting request never raised the count, so it must not lower it.
    if (!m_counted)
        return;
    std::lock_guard lock(g_sendMutex);
    --g_sendsInFlight;
}

int SessionSendsInFlight()
{
    std::lock_guard lock(g_sendMutex);
    return g_sendsInFlight;
}

std::string SessionEndedText(std::string_view action)
{
    return "The session has ended. Pls Login again to " + std::string(action);
}

bool RefuseWhileLocked(std::string_view action)
{
    // The ended check comes first, so an ended session shows its own message and writes a log line
    // even while the terminal is also locked.
    if (SessionEnded()) {
        WriteLog(0, SessionEndedText(action));
        MsgBoxOk(SessionEndedText(action));
        return true;
    }
    if (!IsTerminalLocked())
        return false;
    MsgBoxOk(TerminalLockedText(action));
    return true;
}
