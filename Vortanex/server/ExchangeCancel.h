#pragma once
// Lets one thread end the HTTP exchanges that another thread makes for one
// task: the exchange attaches the way it is ended, cancel() ends every
// attached exchange and refuses those that would start after it. A feed stop
// uses it so that a subscription stuck on a silent server does not hold up
// the exit.
#include <functional>
#include <map>
#include <mutex>

class ExchangeCancel {
public:
    // Any thread: ends the attached exchanges; later attach() calls refuse.
    void cancel();
    bool cancelled() const;
    // The exchange's way to end itself early; `end` is called from cancel()
    // on the cancelling thread and must return at once. The id for detach(),
    // or 0 when the task is already cancelled (the exchange must not start).
    int attach(std::function<void()> end);
    // Before the exchange's objects go: cancel() no longer reaches them.
    void detach(int id);

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false;                    // guarded by m_mutex
    int m_nextId = 1;                            // guarded by m_mutex
    std::map<int, std::function<void()>> m_ends; // guarded by m_mutex
};

// The task a thread works for, for the exchanges it makes without a cancel
// of their own (the start-up's downloads and look-ups): while the scope
// lasts, the request function and the file downloads on this thread attach
// to `cancel`, so ending the task ends the exchange it waits on.
class ThreadExchangeCancel {
public:
    explicit ThreadExchangeCancel(ExchangeCancel& cancel);
    ~ThreadExchangeCancel();
    ThreadExchangeCancel(const ThreadExchangeCancel&) = delete;
    ThreadExchangeCancel& operator=(const ThreadExchangeCancel&) = delete;
    // The thread's task, or null.
    static ExchangeCancel* current();

private:
    ExchangeCancel* m_previous;
};

// While it lives, the exchange `end` ends is attached to the thread's task
// (none: nothing is attached). attached() is false when the task was ended
// already: the exchange must not start.
class AttachToThreadTask {
public:
    explicit AttachToThreadTask(std::function<void()> end);
    ~AttachToThreadTask();
    AttachToThreadTask(const AttachToThreadTask&) = delete;
    AttachToThreadTask& operator=(const AttachToThreadTask&) = delete;
    bool refused() const { return m_task && m_id == 0; }

private:
    ExchangeCancel* m_task;
    int m_id = 0;
};
