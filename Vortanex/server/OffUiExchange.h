#pragma once
// The one way an exchange runs off the UI thread: the worker that makes it
// holds an OffUiExchange for the exchange's whole run. Its cancel is then
// registered for the program's end and is the thread's task, so every
// request and download the thread makes (RequestServer, the file downloads)
// is ended at once by EndOffUiExchanges, which a forced end calls: a signal,
// the desktop session's end, three refused passwords, the idle logout. Each
// kind of such exchange is named here, and the program's end is tested
// against every one of them.
#include "server/ExchangeCancel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

enum class OffUiKind {
    ListSave,        // a watch list saved to the broker
    ListAdd,         // a new list
    ListRename,      // a list renamed
    ListRemove,      // a list deleted
    ListRows,        // a list's rows, the lists of positions and holdings, a derivative chain
    Pledge,          // a pledge or unpledge
    Conversion,      // a position converted, or the query of what it allows
    StartupStep,     // a download or look-up of the start-up
    Dialog,          // a dialog's exchange (login and its help, unlock, feedback, the crash report)
    PasswordChange,  // the password changed
    Acceptance,      // an offer's or a day event's acceptance
    Download,        // a window's download: the books, reports, market windows, a quote, the rates
    Logout,          // the end's own logout: nothing the end does cancels it, it keeps its own bound
};
// The kinds the program's end cancels: every kind but the end's own logout.
inline constexpr OffUiKind kOffUiKinds[] = {
    OffUiKind::ListSave, OffUiKind::ListAdd,         OffUiKind::ListRename, OffUiKind::ListRemove,
    OffUiKind::ListRows, OffUiKind::Pledge,          OffUiKind::Conversion, OffUiKind::StartupStep,
    OffUiKind::Dialog,   OffUiKind::PasswordChange, OffUiKind::Acceptance, OffUiKind::Download,
};
const char* OffUiKindName(OffUiKind kind);

class OffUiExchange {
public:
    // On the worker thread, first thing. With no cancel of its own the
    // exchange gets one.
    explicit OffUiExchange(OffUiKind kind, std::shared_ptr<ExchangeCancel> cancel = {});
    ~OffUiExchange();
    OffUiExchange(const OffUiExchange&) = delete;
    OffUiExchange& operator=(const OffUiExchange&) = delete;

    ExchangeCancel& cancel() { return *m_cancel; }

private:
    std::shared_ptr<ExchangeCancel> m_cancel;
    ThreadExchangeCancel m_task;
    unsigned long m_id = 0;
};

// Starts body on a new detached thread named name, holding an OffUiExchange
// of the kind (with the given cancel, or one of its own) for its whole run;
// false, with a log line, when no thread could be made. A thread its owner
// joins is an OffUiThread. These two are the only ways the program's code
// makes a thread that talks to the broker: the build's check fails on any
// other thread-making name outside this file and its listed sites.
bool StartOffUiExchange(OffUiKind kind, std::string name, std::function<void()> body,
                        std::shared_ptr<ExchangeCancel> cancel = {});

// A thread its owner joins, running one exchange off the UI thread: it holds
// an OffUiExchange of its kind (with the given cancel, or one of its own)
// for its whole run, so the program's end can end it. Joined (or detached)
// through the UI thread's bounded waits, which take the thread itself.
class OffUiThread {
public:
    OffUiThread() = default;
    OffUiThread(OffUiThread&&) noexcept = default;
    OffUiThread& operator=(OffUiThread&&) noexcept;
    OffUiThread(const OffUiThread&) = delete;
    OffUiThread& operator=(const OffUiThread&) = delete;
    // A thread still running is stopped (its exchange cancelled), waited
    // for with the UI thread's events served, and joined: its body may
    // refer to its owner, which goes after this.
    ~OffUiThread();

    // Starts body with the exchange's cancel; throws std::system_error when
    // no thread can be made, as a thread does. An earlier thread still
    // running is stopped and joined first.
    void start(OffUiKind kind, std::function<void(ExchangeCancel&)> body, std::shared_ptr<ExchangeCancel> cancel = {});
    bool joinable() const;
    // The thread, for the UI thread's waits (ui::UiThread::joinWorker,
    // pf::uiguard::join) and a detach.
    std::thread& thread() { return m_thread; }

    // How long the owner's end serves events for a stopped thread to return
    // before it joins it.
    static constexpr int kOwnerEndWaitMs = 30000;

private:
    void collect();

    std::thread m_thread;
    std::shared_ptr<ExchangeCancel> m_cancel;
    std::shared_ptr<std::atomic<bool>> m_ended;
};

// Any thread: ends every exchange running off the UI thread now (each
// returns at once as failed; its caller ends its step without a box); the
// kinds ended. The end's own logout is not one of them: it runs to its
// answer or its own bound, whenever the end comes.
std::vector<OffUiKind> EndOffUiExchanges();
// Whether the program's end (a forced end, the idle logout, the exit's
// bounded wait) has ended the exchanges off the UI thread. An exchange the
// program ended is not a failure: every reply path asks this before it shows
// a failure or asks anything, and then shows nothing and asks nothing (the
// end names what could have acted as of unknown outcome). Any thread.
bool ExchangeEndedByTheProgram();
// A new run in the same process (a login again, a test) starts with its
// exchanges its own again.
void ReopenOffUiExchanges();
// The kinds that act at the broker (a list's change, a pledge, a
// conversion, a password change, an acceptance): one cut short leaves its
// outcome unknown.
bool OffUiKindActs(OffUiKind kind);
// The running exchanges that act and were not taken before: each is taken
// once, to be named as of unknown outcome when the program ends before its
// reply.
std::vector<OffUiKind> TakeActingOffUiExchanges();
// The kinds running now, oldest first.
std::vector<OffUiKind> RunningOffUiExchanges();
