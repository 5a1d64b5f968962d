#pragma once
// The other side of a pseudo-terminal as a benchmark's reader sees it: when
// each piece of the bytes arrived, and so when each frame began to arrive.

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the pause

struct Arrival {
    Clock::time_point when;
    std::size_t bytes;
};

// The reader stands in for the controller, which has no scheduler: where the
// system allows it, it runs at real-time priority so that the figures show the
// link's timing rather than the reader's own wake-up delay.
inline bool raiseReaderPriority()
{
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// Notes each piece of bytes that arrives on master until stop is set;
// realTime tells whether the reader got its priority.
inline void readUntilStopped(int master, const std::atomic<bool>& stop, std::vector<Arrival>& arrivals, bool& realTime)
{
    realTime = raiseReaderPriority();
    pollfd p{master, POLLIN, 0};
    while (!stop.load()) {
        if (poll(&p, 1, 50) <= 0) continue;
        const Clock::time_point when = Clock::now();
        std::uint8_t buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) arrivals.push_back({when, static_cast<std::size_t>(n)});
    }
}

// The time at which the byte at offset arrived.
inline Clock::time_point arrivalOf(const std::vector<Arrival>& arrivals, std::size_t offset)
{
    std::size_t end = 0;
    for (const Arrival& a : arrivals) {
        end += a.bytes;
        if (offset < end) return a.when;
    }
    return {};
}

}  // namespace tavrin::bench
