// The stops of the three programs: each of SIGINT, SIGTERM and SIGHUP marks a
// stop, wakes a waiter and leaves its number on a descriptor to watch instead
// of ending the process; what was there before comes back afterwards; and a
// hard end, past its grace or at a second stop, gives back what the program
// holds, says why and ends the process with its status, or with the status
// the program finished with.

#include "platform/stops.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing_support::startChild;
using testing_support::waitForChild;

// Whether fd becomes readable within a generous bound: the watcher is a
// thread of its own.
bool readableSoon(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 10000) == 1 && (p.revents & POLLIN);
}

bool readableNow(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

void noteSignal(int) {}

TEST(Stops, EachSignalIsAStopToTakeInsteadOfAnEnd)
{
    Stops stops;
    EXPECT_FALSE(stops.requested());
    EXPECT_FALSE(stops.waitUntil(Stops::Clock::now()));
    EXPECT_FALSE(readableNow(stops.descriptor()));
    EXPECT_EQ(stops.take(), 0);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(::kill(::getpid(), number), 0);
        ASSERT_TRUE(readableSoon(stops.descriptor()));
        EXPECT_EQ(stops.take(), number);
        EXPECT_FALSE(readableNow(stops.descriptor()));
        EXPECT_EQ(stops.take(), 0);
    }
    EXPECT_TRUE(stops.requested());
    EXPECT_TRUE(stops.waitUntil(Stops::Clock::now()));
    EXPECT_TRUE(stops.sinceRequest().has_value());
}

TEST(Stops, AStopWakesTheThreadThatWaitsForOne)
{
    Stops stops;
    bool stopped = false;
    std::thread waiter([&] { stopped = stops.waitUntil(Stops::Clock::now() + 60s); });
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    waiter.join();
    EXPECT_TRUE(stopped);
}

// The stops are taken by the watcher: the thread that made the object, and
// the threads it starts, never see them, so that no call of theirs is
// interrupted or held up; afterwards the thread's own mask is back.
TEST(Stops, SigpipeIsIgnoredAndWhatWasThereBeforeComesBack)
{
    struct sigaction own {};
    own.sa_handler = noteSignal;
    sigemptyset(&own.sa_mask);
    struct sigaction saved[2]{};
    ::sigaction(SIGTERM, &own, &saved[0]);
    ::sigaction(SIGPIPE, &own, &saved[1]);
    {
        Stops stops;
        struct sigaction now {};
        ::sigaction(SIGPIPE, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, noteSignal);
        sigset_t mask;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        for (const int number : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(sigismember(&mask, number)) << number;
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, noteSignal);
    ::sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, noteSignal);
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) EXPECT_FALSE(sigismember(&mask, number)) << number;
    ::sigaction(SIGTERM, &saved[0], nullptr);
    ::sigaction(SIGPIPE, &saved[1], nullptr);
}

// A program with a hard end, in a child that waits for ever after its stops
// are ready: what it says on standard error, and how it ends.
struct HardEndCase {
    const char* name;
    int stops;           // sent one after the other
    bool finishesFirst;  // the program has given everything back itself
    int status;
    std::string said;
    bool givenBack;
};

void PrintTo(const HardEndCase& c, std::ostream* os) { *os << c.name; }

class HardEnd : public ::testing::TestWithParam<HardEndCase> {};

TEST_P(HardEnd, GivesBackSaysWhyAndEnds)
{
    const HardEndCase& c = GetParam();
    int ready[2], err[2], givenBack[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(err), 0);
    ASSERT_EQ(::pipe2(givenBack, O_NONBLOCK), 0);
    const pid_t child = startChild([&] {
        ::dup2(err[1], STDERR_FILENO);
        auto* stops = new Stops(Stops::HardEnd{300ms, 130, "program: at once\n", "program: not within the grace\n"});
        stops->setGiveBack([&] { [[maybe_unused]] const ssize_t n = ::write(givenBack[1], "g", 1); });
        if (c.finishesFirst) stops->finished(7);
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        for (;;) ::pause();
        return 0;
    });
    ::close(ready[1]);
    ::close(err[1]);
    ::close(givenBack[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    for (int i = 0; i < c.stops; ++i) {
        ASSERT_EQ(::kill(child, SIGTERM), 0);
        // Each its own: a second signal sent before the first is taken would
        // be merged with it.
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(waitForChild(child), c.status);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(n));
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(::read(givenBack[0], &byte, 1) == 1, c.givenBack);
    for (const int fd : {ready[0], err[0], givenBack[0]}) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, HardEnd,
                         ::testing::Values(HardEndCase{"GraceOver", 1, false, 130, "program: not within the grace\n",
                                                       true},
                                           HardEndCase{"SecondStop", 2, false, 130, "program: at once\n", true},
                                           HardEndCase{"AfterTheProgramsOwnEnd", 1, true, 7, "", false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrin
