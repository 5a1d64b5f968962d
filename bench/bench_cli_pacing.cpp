// Pacing of tavrin-program on a line: the program is started as a user
// starts it, programming all 16 entries into IO 1 of a pseudo-terminal with
// the real 600 ms pause. A reader on the other side notes when each frame
// arrives; each gap is compared with its ideal, 600 ms (a pseudo-terminal
// hands a frame over at once, so the frame's arrival is when its write ended),
// and the time from starting the process to the first frame is shown.
//
// Usage: bench_cli_pacing [--locked-record] [runs]   (default 1; about 10 s per run)
// --locked-record: another process holds the lock of the program's runs.log
// for the first 4 s of each run.

#include "bench_line.h"
#include "line_arrivals.h"
#include "record_lock_holder.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace tavrin::bench;

constexpr int kEntries = 16;
constexpr int kDelay = 600;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Each default entry's frame: 9 bytes of head, then 11 bytes of data for
// entries 1 to 9 and 12 for entries 10 to 16.
std::size_t frameBytes(int entry) { return 9 + (entry <= 9 ? 11 : 12); }

}  // namespace

int main(int argc, char** argv)
{
    bool lockedRecord = false;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--locked-record")
            lockedRecord = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    BenchLine line;
    if (!openBenchLine(line)) return 1;
    const int master = line.master;
    const std::string& name = line.name;
    const std::string folder = makeBenchFolder();
    if (folder.empty()) return 1;
    const std::string ini = folder + "/Save.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        out << "[IO-1]\r\n";
        for (int n = 1; n <= kEntries; ++n) out << "DataCHK" << n << "=1\r\n";
    }

    std::vector<double> deviations;
    std::vector<double> startups;
    for (int run = 1; run <= runs; ++run) {
        std::atomic<bool> stop{false};
        std::vector<Arrival> arrivals;
        bool realTime = false;
        std::thread reader(readUntilStopped, master, std::cref(stop), std::ref(arrivals), std::ref(realTime));
        std::vector<std::string> args{TAVRIN_PROGRAM_BINARY, "--io", "1", "--ini", ini, "--port", name};
        std::vector<char*> argv2;
        for (std::string& a : args) argv2.push_back(a.data());
        argv2.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        pid_t holder = -1;
        if (lockedRecord) {
            holder = holdRecordLock(std::filesystem::path(folder) / "tavrin/runs.log", std::chrono::seconds(4));
            if (holder < 0) std::perror("lock holder");
        }
        const Clock::time_point started = Clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, argv2[0], &files, nullptr, argv2.data(), environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        posix_spawn_file_actions_destroy(&files);
        int status = 0;
        waitpid(pid, &status, 0);
        if (holder > 0) waitpid(holder, nullptr, 0);
        stop = true;
        reader.join();

        std::vector<Clock::time_point> firstByte;
        std::size_t offset = 0;
        for (int n = 1; n <= kEntries; ++n) {
            firstByte.push_back(arrivalOf(arrivals, offset));
            offset += frameBytes(n);
        }
        std::size_t received = 0;
        for (const Arrival& a : arrivals) received += a.bytes;
        const double startup = msBetween(started, firstByte[0]);
        startups.push_back(startup);
        std::printf("== run %d of %d on %s: exit %d, bytes %zu of %zu, start to first frame %.3f ms%s; reader at %s "
                    "priority\n",
                    run, runs, name.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1, received, offset, startup,
                    lockedRecord ? " (runs.log locked by another process for 4 s)" : "",
                    realTime ? "real-time" : "normal");
        for (std::size_t i = 1; i < firstByte.size(); ++i) {
            const double gap = msBetween(firstByte[i - 1], firstByte[i]);
            deviations.push_back(gap - kDelay);
            std::printf("%2zu-%-2zu %10.3f ms %+8.3f ms\n", i, i + 1, gap, gap - kDelay);
        }
    }
    std::filesystem::remove_all(folder);
    std::sort(deviations.begin(), deviations.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    std::sort(startups.begin(), startups.end());
    const auto within =
        std::count_if(deviations.begin(), deviations.end(), [](double d) { return std::abs(d) <= 2.0; });
    std::printf("== %d run(s), %zu gaps: %ld within 2 ms of ideal; |deviation| median %.3f ms, worst %.3f ms; "
                "start to first frame median %.3f ms\n",
                runs, deviations.size(), static_cast<long>(within), std::abs(deviations[deviations.size() / 2]),
                std::abs(deviations.back()), startups[startups.size() / 2]);
    close(line.master);
    close(line.slave);
    return 0;
}
