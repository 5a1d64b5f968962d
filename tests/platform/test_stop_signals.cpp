// The stop signals as a descriptor to watch: each of SIGINT, SIGTERM and
// SIGHUP leaves its number there instead of ending the process, and the
// handlers that were there before come back afterwards.

#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>

namespace tavrin {
namespace {

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void noteSignal(int) {}

TEST(StopSignals, EachSignalIsAByteToTakeInsteadOfAnEnd)
{
    StopSignals signals;
    EXPECT_FALSE(readable(signals.descriptor()));
    EXPECT_EQ(signals.take(), 0);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(::raise(number), 0);
        EXPECT_TRUE(readable(signals.descriptor()));
        EXPECT_EQ(signals.take(), number);
        EXPECT_FALSE(readable(signals.descriptor()));
        EXPECT_EQ(signals.take(), 0);
    }
    // Several before anyone looks: the first is the one taken, with the rest.
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_EQ(signals.take(), SIGHUP);
    EXPECT_EQ(signals.take(), 0);
}

TEST(StopSignals, SigpipeIsIgnoredAndTheEarlierHandlersComeBack)
{
    struct sigaction own {};
    own.sa_handler = noteSignal;
    sigemptyset(&own.sa_mask);
    struct sigaction saved[2] {};
    ::sigaction(SIGTERM, &own, &saved[0]);
    ::sigaction(SIGPIPE, &own, &saved[1]);
    {
        StopSignals signals;
        struct sigaction now {};
        ::sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, noteSignal);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, noteSignal);
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, noteSignal);
    ::sigaction(SIGTERM, &saved[0], nullptr);
    ::sigaction(SIGPIPE, &saved[1], nullptr);
}

}  // namespace
}  // namespace tavrin
