/*
 * Provides the threading pieces: a watchdog that ends the process after a bound, an affinity-based
 * processor count, the start hook each thread of the layer runs, the exception guard, detached
 * workers, the keyed HandlerPool and StartGate. HandlerPool keeps one Lane per thread, each a
 * mutex-guarded queue with its own condition variable; enqueue picks the lane by key, the lane's
 * thread runs its tasks in order, and finished() lowers the pending count under m_countMutex that
 * idle() and drain read. stop() refuses posts first, then drains, then flags and joins the lanes,
 * in that order.
 */
#include "pf/threads.h"

#include "pf/log.h"
#include "pf/ui_guard.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>

namespace pf {

void endProcessWithin(std::chrono::milliseconds bound, int code)
{
    try {
        // The detached thread sleeps the whole bound; if the process ends sooner it goes with it,
        // otherwise it writes the notice and calls _exit, which skips static destructors and
        // atexit handlers.
        std::thread([bound, code] {
            std::this_thread::sleep_for(bound);
            static const char text[] = "The program's end overran its bound after the exit sequence: it ends now\n";
            // sizeof text - 1 leaves the terminating null out of what is written.
            const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
            (void)written;
            ::_exit(code);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the end goes on unbounded, as it would have.
    }
}
namespace {
std::atomic<void (*)()> g_threadStartHook{nullptr};
} // namespace

unsigned usableCpus()
{
    // A mask big enough for any machine this runs on; the call fails (and the
    // machine's count is taken) only where the mask would not fit.
    constexpr int kMaxCpus = 4096;
    cpu_set_t* set = CPU_ALLOC(kMaxCpus);
    if (set) {
        const size_t size = CPU_ALLOC_SIZE(kMaxCpus);
        CPU_ZERO_S(size, set);
        // A failing call counts 0, which sends it to the machine's count below.
        const int count = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // hardware_concurrency may return 0 when it cannot tell; max keeps the result at one or more.
    return std::max(1u, std::thread::hardware_concurrency());
}

void setThreadStartHook(void (*hook)())
{
    g_threadStartHook.store(hook);
}

void threadStartHook()
{
    if (auto hook = g_threadStartHook.load())
        hook();
}

bool runGuarded(std::string_view name, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        logLine(0, "SException in " + std::string(name) + " : [" + e.what() + "]");
    } catch (...) {
        logLine(0, "Exception in " + std::string(name));
    }
    return false;
}

bool Worker::start(std::string name, std::function<void()> body)
{
    try {
        // Name and body are moved into the thread; the guard's result is dropped and the thread
        // just ends.
        std::thread([name = std::move(name), body = std::move(body)] {
            threadStartHook();
            runGuarded(name, body);
        }).detach();
        return true;
    } catch (const std::system_error& e) {
        logLine(0, "Worker: cannot start a thread: " + std::string(e.what()));
        return false;
    }
}

HandlerPool::HandlerPool(int threads, bool inlineForTests, std::string name)
    : m_name(std::move(name)), m_inline(inlineForTests)
{
    if (m_inline)
        return;
    // A count below one becomes one, so key % m_lanes.size() never divides by zero.
    const int count = threads < 1 ? 1 : threads;
    for (int i = 0; i < count; ++i)
        m_lanes.push_back(std::make_unique<Lane>());
    for (auto& lane : m_lanes) {
        Lane* l = lane.get();
        // Each Lane sits behind a unique_ptr, so the address the thread captures stays fixed
        // whatever the vector does.
        l->thread = std::thread([this, l] {
            threadStartHook();
            runLane(*l);
        });
    }
}

HandlerPool::~HandlerPool()
{
    stop();
}

bool HandlerPool::post(uint64_t key, std::function<void()> task, const char* name)
{
    return enqueue(key, Task{std::move(task), name, false});
}

bool HandlerPool::postBatched(uint64_t key, std::function<void()> task, const char* name)
{
    return enqueue(key, Task{std::move(task), name, true});
}

bool HandlerPool::enqueue(uint64_t key, Task t)
{
    // The first caller becomes the runner and drains the inline queue, unlocking around each task
    // so it may post; a post from inside a task only queues and returns, and its task runs after
    // the current one.
    if (m_inline) {
        std::unique_lock lock(m_countMutex);
        if (m_stopped)
            return false;
        // Counted before the task is queued, so a drain cannot see zero while the task is on its
        // way to a lane.
        ++m_pending;
        m_inlineQueue.push_back(std::move(t));
        if (m_inlineRunning)
            return true; // the running caller picks it up after its task
        m_inlineRunning = true;
        while (!m_inlineQueue.empty()) {
            Task next = std::move(m_inlineQueue.front());
            m_inlineQueue.pop_front();
            lock.unlock();
            runTask(next);
            finished();
            lock.lock();
        }
        m_inlineRunning = false;
        return true;
    }

    {
        std::lock_guard lock(m_countMutex);
        if (m_stopped)
            return false;
        ++m_pending;
    }
    // Example: with 4 lanes, keys 5 and 9 both go to lane 1 and run one after another; keys 5 and
    // 6 may run at once.
    Lane& lane = *m_lanes[key % m_lanes.size()];
    bool wake = true;
    {
        std::lock_guard lock(lane.mutex);
        // A lingering lane looks at its queue within kBatchWait anyway.
        wake = !(t.batched && lane.lingering);
        lane.queue.push_back(std::move(t));
    }
    if (wake)
        lane.wake.notify_one();
    return true;
}

void HandlerPool::runLane(Lane& lane)
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(lane.mutex);
            const auto ready = [&] { return lane.stopping || !lane.queue.empty(); };
            // A lingering lane waits at most kBatchWait; when nothing came it stops lingering and
            // the unbounded wait below follows, and when something came that wait returns at once.
            if (lane.lingering && !lane.wake.wait_for(lock, kBatchWait, ready))
                lane.lingering = false; // from here a batched task wakes it
            lane.wake.wait(lock, ready);
            if (lane.queue.empty())
                return; // stopping, and nothing left to run
            task = std::move(lane.queue.front());
            lane.queue.pop_front();
            // Taking a batched task opens the linger window for this lane's next wait.
            if (task.batched)
                lane.lingering = true;
        }
        runTask(task);
        finished();
    }
}

void HandlerPool::runTask(const Task& task)
{
    // The task's own name when given, otherwise the pool's.
    runGuarded(task.name ? std::string_view(task.name) : std::string_view(m_name), task.fn);
}

void HandlerPool::finished()
{
    std::lock_guard lock(m_countMutex);
    // Notified only on reaching zero; waiters test the count themselves.
    if (--m_pending == 0)
        m_idle.notify_all();
}

bool HandlerPool::idle() const
{
    std::lock_guard lock(m_countMutex);
    return m_pending == 0;
}

void HandlerPool::drain()
{
    drainAs(m_name + " drained");
}

void HandlerPool::drainAs(const std::string& what)
{
    // The UI thread waiting here does not serve events: the guard hears of
    // a lane that is, or goes, on the network meanwhile.
    std::deque<uiguard::WaitFor> waits;
    // One WaitFor per lane thread, held for the length of the wait; off the UI thread, or in
    // inline mode with no lanes, none is made.
    if (uiguard::onUiThread())
        for (auto& lane : m_lanes)
            waits.emplace_back(lane->thread.get_id(), what, std::source_location::current());
    std::unique_lock lock(m_countMutex);
    // Tasks posted by running tasks are counted before their poster finishes, so the count cannot
    // reach zero while work remains.
    m_idle.wait(lock, [&] { return m_pending == 0; });
}

void HandlerPool::stop()
{
    // A second caller waits here until the first has drained and joined.
    std::lock_guard stopLock(m_stopMutex);
    {
        std::lock_guard lock(m_countMutex);
        m_stopped = true;
    }
    // From here posts are refused (from running tasks too); what is queued
    // still runs before the lanes end.
    drainAs(m_name + " stopped");
    for (auto& lane : m_lanes) {
        {
            std::lock_guard lock(lane->mutex);
            // Set under the lane's mutex so the wait predicate cannot miss it between its test and
            // its sleep.
            lane->stopping = true;
        }
        lane->wake.notify_one();
    }
    // Joined only after every lane is signalled, so the lanes wind down together rather than one
    // by one.
    for (auto& lane : m_lanes)
        uiguard::join(lane->thread, m_name + " stopped");
}

void StartGate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    // m_open is set under the lock, which is what waiters test; the notify comes after unlocking.
    m_opened.notify_all();
}

bool StartGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_open;
}

bool StartGate::wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate forms also return at once for a gate opened before the wait and ride out
    // spurious wakes; wait_for returns false when the timeout passes with the gate still closed.
    if (timeoutMs < 0) {
        m_opened.wait(lock, [&] { return m_open; });
        return true;
    }
    return m_opened.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_open; });
}

} // namespace pf
