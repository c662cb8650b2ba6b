// A thread its owner joins (OffUiThread) that is still running when its
// owner goes, or when the owner starts its next exchange, is stopped (its
// exchange cancelled) and waited for: its body, which may refer to its
// owner, never runs on after the owner is gone.
#include "server/OffUiExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace test_off_ui_thread {

using namespace std::chrono_literals;

TEST(OffUiThread, AThreadStillRunningAtItsOwnersEndIsStoppedAndJoined)
{
    struct Owner {
        std::atomic<int> touched{0};
        OffUiThread thread; // last: it goes first, while the rest of the owner is there
    };
    std::atomic<bool> started{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<int> ran{0};
    const auto body = [&](Owner* self) {
        return [self, &started, &sawCancel, &ran](ExchangeCancel& cancel) {
            started = true;
            while (!cancel.cancelled())
                std::this_thread::sleep_for(1ms);
            sawCancel = true;
            std::this_thread::sleep_for(50ms); // still at work after its cancel
            ++self->touched;
            ++ran;
        };
    };
    for (const bool next : {false, true}) {
        SCOPED_TRACE(next ? "the owner's next exchange" : "the owner's end");
        started = false;
        sawCancel = false;
        ran = 0;
        auto owner = std::make_unique<Owner>();
        owner->thread.start(OffUiKind::Download, body(owner.get()));
        while (!started)
            std::this_thread::sleep_for(1ms);
        if (next) {
            owner->thread.start(OffUiKind::Download, [](ExchangeCancel&) {});
            EXPECT_EQ(ran, 1) << "the earlier exchange runs on beside the next";
        }
        owner.reset();
        EXPECT_TRUE(sawCancel);
        EXPECT_EQ(ran, 1) << "the thread was left running past its owner";
        EXPECT_TRUE(RunningOffUiExchanges().empty());
    }
}

} // namespace test_off_ui_thread
