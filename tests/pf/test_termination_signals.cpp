#include "pf/termination_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

// A program started ignoring a hang-up (nohup) keeps ignoring it; the other
// termination signals still reach the program's pipe.
TEST(TerminationSignals, AnInheritedIgnoreStaysAndTheOtherSignalsReachThePipe)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    ASSERT_GE(pf::TerminationSignals::install(), 0);
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_EQ(pf::TerminationSignals::take(), std::vector<int>{SIGTERM});
    pf::TerminationSignals::uninstall();
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}

} // namespace
