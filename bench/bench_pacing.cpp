// Pacing of a programming run on a real line: all 16 entries sent to IO 1
// through the serial link into a pseudo-terminal, with a real 600 ms pause
// after each frame. A reader on the other side notes when each frame arrives;
// each gap is compared with its ideal, 600 ms after the previous frame was
// handed over in full, and the whole run with 16 x 600 ms.
//
// Usage: bench_pacing [--window] [--locked-record] [runs]   (default 1; about 10 s per run)
// --window pauses as the program's window does (an event loop that holds the
// user's input back, then the exact tail), instead of a plain sleep.
// --locked-record records the run as the window does, in a runs.log whose
// lock another process holds for the first 4 s, and shows the time from the
// click (the run's first record line) to the first frame.

#include "core/entry_table.h"
#include "core/programming.h"
#include "line_arrivals.h"
#include "link/serial_link.h"
#include "record/run_record.h"
#include "record_lock_holder.h"
#include "ui/window_run_host.h"

#include <QApplication>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tavrin;
using namespace tavrin::bench;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The pause a window would use: an absolute deadline on the monotonic clock,
// so that an interrupted sleep resumes towards the same instant.
struct PreciseHost : RunHost {
    void Pause(int milliseconds) override
    {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
    }
    void ShowMessage(const std::string& text) override { std::printf("message: %s\n", text.c_str()); }
};

// Notes when each write began and when the frame was handed over in full
// (WriteBytes returned).
struct TimedSink : ByteSink {
    explicit TimedSink(SerialLink& l) : link(l) {}
    bool Connected() const override { return link.Connected(); }
    std::size_t WriteBytes(const Bytes& bytes) override
    {
        began.push_back(Clock::now());
        const std::size_t n = link.WriteBytes(bytes);
        handedOver.push_back(Clock::now());
        sizes.push_back(bytes.size());
        return n;
    }
    SerialLink& link;
    std::vector<Clock::time_point> began;
    std::vector<Clock::time_point> handedOver;
    std::vector<std::size_t> sizes;
};

// Runs once, prints its figures and returns each gap's deviation in ms.
// recordFile: where the run is recorded, its lock held by another process
// for the first 4 s; empty for no record.
std::vector<double> runOnce(const std::string& slavePath, int master, const std::string& lockDirectory, RunHost& host,
                            const std::filesystem::path& recordFile)
{
    EntryTable table;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        table.entry(n).setDataText(EntryTable::DefaultDataText(n));
        table.entry(n).setBaudChoice(kDefaultBaudChoice);
        table.entry(n).setIncludeMark(true);
        table.setCurrentEntryNumber(n);
        table.UpdateDataLength();
    }
    SerialLink link(lockDirectory);
    link.SetPort(slavePath);
    link.SetConnected(true);
    TimedSink sink(link);

    std::atomic<bool> stop{false};
    std::vector<Arrival> arrivals;
    bool realTime = false;
    std::thread reader(readUntilStopped, master, std::cref(stop), std::ref(arrivals), std::ref(realTime));

    pid_t holder = -1;
    if (!recordFile.empty()) {
        std::filesystem::remove(recordFile);
        holder = holdRecordLock(recordFile, std::chrono::seconds(4));
        if (holder < 0) std::perror("lock holder");
    }
    const Clock::time_point start = Clock::now();
    if (recordFile.empty()) {
        ProgrammingRun(table, "01", kDefaultInterFrameDelay, sink, host);
    } else {
        RunRecord record(recordFile, RunRecord::kWindowProgram, slavePath, "01", std::cerr, "bench_pacing");
        record.runStarted("IO-1", "Save.ini");
        ProgrammingRun(table, "01", kDefaultInterFrameDelay, sink, host, &record);
    }
    const Clock::time_point end = Clock::now();
    if (holder > 0) waitpid(holder, nullptr, 0);
    stop = true;
    reader.join();
    link.SetConnected(false);

    std::vector<Clock::time_point> firstByte;
    std::size_t offset = 0;
    for (std::size_t size : sink.sizes) {
        firstByte.push_back(arrivalOf(arrivals, offset));
        offset += size;
    }
    std::size_t received = 0;
    for (const Arrival& a : arrivals) received += a.bytes;
    std::printf("frames %zu, bytes sent %zu, received %zu; reader at %s priority\n", sink.sizes.size(), offset,
                received, realTime ? "real-time" : "normal");
    if (!firstByte.empty())
        std::printf("click to first frame %.3f ms%s\n", msBetween(start, firstByte[0]),
                    recordFile.empty() ? "" : " (runs.log locked by another process for 4 s)");

    // deviation = pause overshoot + write call to arrival on the other side.
    std::printf("%-5s %13s %11s %16s %11s\n", "gap", "arrival gap", "deviation", "pause overshoot", "to arrival");
    std::vector<double> deviations;
    for (std::size_t i = 1; i < firstByte.size(); ++i) {
        const Clock::time_point ideal = sink.handedOver[i - 1] + std::chrono::milliseconds(kDefaultInterFrameDelay);
        const double deviation = msBetween(ideal, firstByte[i]);
        deviations.push_back(deviation);
        std::printf("%2zu-%-2zu %10.3f ms %+8.3f ms %+13.3f ms %8.3f ms\n", i, i + 1,
                    msBetween(firstByte[i - 1], firstByte[i]), deviation, msBetween(ideal, sink.began[i]),
                    msBetween(sink.began[i], firstByte[i]));
    }
    const double total = msBetween(start, end);
    const double idealTotal = EntryTable::kEntryCount * kDefaultInterFrameDelay;
    std::printf("run total %.3f ms, ideal %.0f ms, over by %+.3f ms\n", total, idealTotal, total - idealTotal);
    return deviations;
}

}  // namespace

int main(int argc, char** argv)
{
    bool windowPause = false;
    bool lockedRecord = false;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window")
            windowPause = true;
        else if (arg == "--locked-record")
            lockedRecord = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    // The window's pause needs an application; no window is shown.
    if (windowPause && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    std::unique_ptr<QApplication> app;
    if (windowPause) app = std::make_unique<QApplication>(qtArgc, argv);
    PreciseHost preciseHost;
    WindowRunHost windowHost([](const QString& text) { std::printf("message: %s\n", qPrintable(text)); });
    RunHost& host = windowPause ? static_cast<RunHost&>(windowHost) : preciseHost;
    std::printf("pause: %s\n", windowPause ? "the window's (event loop, input held back)" : "clock_nanosleep");
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Never the system's lock folder: a folder of the benchmark's own.
    std::string lockDirectory = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    if (!mkdtemp(lockDirectory.data())) {
        std::perror("mkdtemp");
        return 1;
    }

    std::vector<double> deviations;
    for (int run = 1; run <= runs; ++run) {
        std::printf("== run %d of %d on %s\n", run, runs, name);
        const std::filesystem::path recordFile =
            lockedRecord ? std::filesystem::path(lockDirectory) / "state/tavrin/runs.log" : std::filesystem::path();
        const std::vector<double> d = runOnce(name, master, lockDirectory, host, recordFile);
        deviations.insert(deviations.end(), d.begin(), d.end());
    }
    if (deviations.empty()) return 1;
    std::sort(deviations.begin(), deviations.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    const auto within =
        std::count_if(deviations.begin(), deviations.end(), [](double d) { return std::abs(d) <= 2.0; });
    std::printf("== %d run(s), %zu gaps: %ld within 2 ms of ideal; |deviation| median %.3f ms, worst %.3f ms\n", runs,
                deviations.size(), static_cast<long>(within), std::abs(deviations[deviations.size() / 2]),
                std::abs(deviations.back()));

    std::filesystem::remove_all(lockDirectory);
    close(master);
    close(slave);
    return 0;
}
