#include "app/base/ActivityStamp.h"

#include "app/base/LogWriter.h"
#include "app/base/MessageBox.h"

#include "pf/clock.h"

#include <atomic>

namespace {

// Written by the UI thread and by every request thread.
std::atomic<int64_t> g_lastAccess{0};
std::atomic<bool> g_locked{false};
std::atomic<bool> g_sessionEnded{false};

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
    g_sessionEnded.store(true);
}

bool SessionEnded()
{
    return g_sessionEnded.load();
}

void ReopenSession()
{
    g_sessionEnded.store(false);
}

std::string SessionEndedText(std::string_view action)
{
    return "The session has ended. Pls Login again to " + std::string(action);
}

bool RefuseWhileLocked(std::string_view action)
{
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
