/*
 * Passes user-facing order lines to one installed sink and keeps a list of outcomes that remain
 * unknown. OrderUserMessage copies the sink while holding its mutex and calls it after releasing
 * the lock, so a sink that calls SetOrderMessageSink does not block on itself. With no sink, the
 * line only goes to the log. NoteUnknownOutcome adds to the list until TakeUnknownOutcomes swaps
 * it out.
 */
#include "orders/OrderMessages.h"

#include "app/base/LogWriter.h"

#include <mutex>
#include <utility>

namespace order_messages_detail {
namespace {
std::mutex g_sinkMutex;
OrderMessageSink g_sink; // guarded by g_sinkMutex
std::mutex g_unknownMutex;
std::vector<std::string> g_unknown; // guarded by g_unknownMutex
} // namespace
} // namespace order_messages_detail

void SetOrderMessageSink(OrderMessageSink sink)
{
    std::lock_guard lock(order_messages_detail::g_sinkMutex);
    order_messages_detail::g_sink = std::move(sink);
}

void OrderUserMessage(int kind, char side, const std::string& text)
{
    OrderMessageSink sink;
    {
        std::lock_guard lock(order_messages_detail::g_sinkMutex);
        sink = order_messages_detail::g_sink;
    }
    if (sink)
        sink(kind, side, text);
    else
        WriteLog(3, "Message bar not available : " + text);
}

void NoteUnknownOutcome(const std::string& text)
{
    WriteLog(0, text);
    OrderUserMessage(1, ' ', text);
    std::lock_guard lock(order_messages_detail::g_unknownMutex);
    order_messages_detail::g_unknown.push_back(text);
}

std::vector<std::string> TakeUnknownOutcomes()
{
    std::lock_guard lock(order_messages_detail::g_unknownMutex);
    return std::exchange(order_messages_detail::g_unknown, {});
}
