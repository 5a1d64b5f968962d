// Writers of one Save.ini taking turns on Windows, as the cross build runs
// it under wine (or on Windows itself): one writer holds the turn, a few
// others come to wait for it one after the other, then the turn is let go.
// Measured for the two ways a wait can be kept, and for the wait that Win32
// offers but wine does not keep:
// - polled: asked again without waiting every 2 ms (the way before);
// - queued: a LockFileEx that waits, on a thread of its own
//   (file_lock_windows.h, the way Save.ini and runs.log take turns now);
// - overlapped: a LockFileEx on an overlapped handle, its event waited for
//   up to 2 s after the turn was let go.
// Prints, per way, the time from the release to the first and to the last
// grant (median and worst over the rounds) and in how many rounds the
// writers were granted their turns in the order they came.
//
// usage (inside with-virtual-com1, WINEPREFIX as make windows-test leaves it):
//   tests/windows/run_under_wine build-windows-test/tests/windows/bench_wine_save_turns.exe [ROUNDS]

#include "platform/file_lock_windows.h"
#include "platform/windows_call.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tavrin;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWaiters = 4;
// Between the arrivals of two waiters: long enough for each to be waiting
// before the next comes, on a busy machine too.
constexpr std::chrono::milliseconds kArrivalGap{30};
// How long a writer keeps its turn: a small Save.ini written and moved.
constexpr std::chrono::milliseconds kTurnLength{5};
constexpr std::chrono::seconds kDeadline{10};

double msSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

win::Handle openLockFile(const fs::path& path, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return win::Handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, win::kShareAll, nullptr, OPEN_ALWAYS,
                                     flags, nullptr));
}

bool lockNow(HANDLE file)
{
    OVERLAPPED at{};
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

struct Round {
    std::vector<int> order;              // the waiters, in the order they were granted
    std::vector<double> grantedAfterMs;  // the same, from the release
};

// One round: the holder takes the turn, the waiters come kArrivalGap apart,
// the holder lets go once all wait. wait(path, n) waits for the turn and
// returns once it has had and let go of it.
template <typename Wait>
Round oneRound(const fs::path& path, Wait wait)
{
    const win::Handle holder = openLockFile(path);
    if (!holder.isOpen() || !lockNow(holder.get())) {
        std::fprintf(stderr, "cannot take the turn first: %lu\n", ::GetLastError());
        std::exit(1);
    }
    Round round;
    std::mutex mutex;
    Clock::time_point released{};
    std::vector<std::thread> waiters;
    for (int n = 0; n < kWaiters; ++n) {
        waiters.emplace_back([&, n] {
            wait(path, [&] {
                const auto granted = Clock::now();
                const std::lock_guard lock(mutex);
                round.order.push_back(n);
                round.grantedAfterMs.push_back(msSince(released, granted));
            });
        });
        std::this_thread::sleep_for(kArrivalGap);
    }
    std::this_thread::sleep_for(kArrivalGap);
    {
        const std::lock_guard lock(mutex);
        released = Clock::now();
    }
    win::unlockByte(holder.get(), 0);
    for (std::thread& waiter : waiters) waiter.join();
    return round;
}

template <typename Granted>
void waitPolled(const fs::path& path, Granted granted)
{
    const win::Handle file = openLockFile(path);
    if (!win::lockByteWithin(file.get(), 0, Clock::now() + kDeadline)) return;
    granted();
    std::this_thread::sleep_for(kTurnLength);
    win::unlockByte(file.get(), 0);
}

template <typename Granted>
void waitQueued(const fs::path& path, Granted granted)
{
    win::QueuedFileLock lock(0);
    win::QueuedFileLock::Turn turn = lock.take(
        path, [&] { return openLockFile(path); }, Clock::now() + kDeadline);
    if (turn.outcome != win::QueuedFileLock::Outcome::held) return;
    granted();
    std::this_thread::sleep_for(kTurnLength);
    lock.release(turn.file.get());
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Wait>
void measure(const char* way, const fs::path& path, int rounds, Wait wait)
{
    std::vector<double> first, last;
    int inOrder = 0, complete = 0;
    for (int r = 0; r < rounds; ++r) {
        const Round round = oneRound(path, wait);
        if (round.order.size() != kWaiters) continue;
        ++complete;
        first.push_back(*std::min_element(round.grantedAfterMs.begin(), round.grantedAfterMs.end()));
        last.push_back(*std::max_element(round.grantedAfterMs.begin(), round.grantedAfterMs.end()));
        inOrder += std::is_sorted(round.order.begin(), round.order.end());
    }
    std::printf("%-10s first grant %6.2f ms (worst %6.2f), last %6.2f ms (worst %6.2f), in order %d of %d rounds"
                " (%d of %d complete)\n",
                way, median(first), first.empty() ? 0 : *std::max_element(first.begin(), first.end()), median(last),
                last.empty() ? 0 : *std::max_element(last.begin(), last.end()), inOrder, complete, complete, rounds);
}

// The wait that Win32 offers: its request pending on an overlapped handle,
// its event set when the lock is granted.
void measureOverlapped(const fs::path& path, int rounds)
{
    int pending = 0, granted = 0;
    std::vector<double> after;
    for (int r = 0; r < rounds; ++r) {
        const win::Handle holder = openLockFile(path);
        if (!lockNow(holder.get())) std::exit(1);
        const win::Handle file = openLockFile(path, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
        const win::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED at{};
        at.hEvent = event.get();
        if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
            std::printf("overlapped granted at once while held: no wait to measure\n");
            return;
        }
        if (::GetLastError() != ERROR_IO_PENDING) {
            std::printf("overlapped refused with %lu\n", ::GetLastError());
            return;
        }
        ++pending;
        const auto released = Clock::now();
        win::unlockByte(holder.get(), 0);
        if (::WaitForSingleObject(event.get(), 2000) == WAIT_OBJECT_0) {
            ++granted;
            after.push_back(msSince(released, Clock::now()));
            win::unlockByte(file.get(), 0);
        } else {
            ::CancelIoEx(file.get(), &at);
        }
    }
    std::printf("%-10s pending %d of %d requests, granted within 2 s of the release %d (median %.2f ms)\n",
                "overlapped", pending, rounds, granted, median(after));
}

}  // namespace

int main(int argc, char* argv[])
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::error_code error;
    const fs::path folder = fs::temp_directory_path() / ("bench-save-turns-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(folder);
    const fs::path lock = folder / "Save.ini.lock";
    std::printf("%d waiters %lld ms apart, each turn %lld ms, %d rounds\n", kWaiters,
                static_cast<long long>(kArrivalGap.count()), static_cast<long long>(kTurnLength.count()), rounds);
    measure("polled", lock, rounds, [](const fs::path& path, auto granted) { waitPolled(path, granted); });
    measure("queued", lock, rounds, [](const fs::path& path, auto granted) { waitQueued(path, granted); });
    measureOverlapped(lock, std::min(rounds, 5));
    fs::remove_all(folder, error);
    return 0;
}
