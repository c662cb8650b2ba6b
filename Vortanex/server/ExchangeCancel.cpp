/*
 * Lets one thread end exchanges that other threads run, using a mutex-guarded map of end functions
 * with ids counting up from 1. cancel() sets a flag and calls every end function; once it has,
 * attach() returns 0. ThreadExchangeCancel sets a thread-local current task for a scope.
 * AttachToThreadTask attaches to that task while it lives.
 */
#include "server/ExchangeCancel.h"

void ExchangeCancel::cancel()
{
    // Under the lock: an exchange cannot detach and free itself while its
    // end function runs.
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    for (auto& [id, end] : m_ends)
        end();
}

bool ExchangeCancel::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

int ExchangeCancel::attach(std::function<void()> end)
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return 0;
    // Ids start at 1, so 0 can mean refused: the first attach returns 1, the next 2.
    const int id = m_nextId++;
    m_ends.emplace(id, std::move(end));
    return id;
}

void ExchangeCancel::detach(int id)
{
    std::lock_guard lock(m_mutex);
    m_ends.erase(id);
}

namespace exchange_cancel_detail {
namespace {
thread_local ExchangeCancel* t_task = nullptr;
} // namespace
} // namespace exchange_cancel_detail

ThreadExchangeCancel::ThreadExchangeCancel(ExchangeCancel& cancel) : m_previous(exchange_cancel_detail::t_task)
{
    exchange_cancel_detail::t_task = &cancel;
}

ThreadExchangeCancel::~ThreadExchangeCancel()
{
    exchange_cancel_detail::t_task = m_previous;
}

ExchangeCancel* ThreadExchangeCancel::current()
{
    return exchange_cancel_detail::t_task;
}

AttachToThreadTask::AttachToThreadTask(std::function<void()> end) : m_task(ThreadExchangeCancel::current())
{
    if (m_task)
        m_id = m_task->attach(std::move(end));
}

AttachToThreadTask::~AttachToThreadTask()
{
    // m_id stays 0 when attach refused, so there is nothing to detach.
    if (m_task && m_id)
        m_task->detach(m_id);
}
