// A whole controller in one run of tavrin-program: all 32 IOs, each from its
// own section, against the physical limit of the run, the sum of the pauses
// and the frames' line time at 9600 bit/s (10 bits a byte).
//
// - The dry run's reported total time against the limit computed here.
// - The run on a pseudo-terminal, started as a user starts it: the time from
//   starting the process to the first frame, and from the first frame to the
//   program's end against the limit. A pseudo-terminal takes each frame at
//   once, so there the run's floor is the pauses alone; on a serial port each
//   write waits for the frame's line time before its pause begins.
//
// Usage: bench_cli_controller [runs]   (default 3; about 25 s per run)

#include "bench_line.h"
#include "line_arrivals.h"
#include "whole_controller.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace tavrin::bench;

constexpr int kDelay = 500;  // the shortest pause: the largest share for the program's own time

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The limit: every frame's line time and every pause, in ms.
double limitMs()
{
    double total = 0;
    for (int io = 1; io <= kIos; ++io) total += entriesOf(io) * ((9 + dataBytesOf(io)) * 10 / 9.6 + kDelay);
    return total;
}

double pausesMs()
{
    double total = 0;
    for (int io = 1; io <= kIos; ++io) total += entriesOf(io) * kDelay;
    return total;
}

// Starts tavrin-program with arguments, its standard output into outFile.
pid_t start(const std::vector<std::string>& arguments, const std::string& outFile)
{
    std::vector<std::string> args{TAVRIN_PROGRAM_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

int exitStatus(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contentOf(const std::string& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BenchLine line;
    if (!openBenchLine(line)) return 1;
    const int master = line.master;
    const std::string& name = line.name;
    const std::string folder = makeBenchFolder();
    if (folder.empty()) return 1;
    const std::string ini = folder + "/Save.ini";
    const std::string out = folder + "/out";
    writeWholeController(ini);
    const std::vector<std::string> common{"--io", "1-32",    "--section-per-io",    "--ini", ini, "--port",
                                          name,   "--delay", std::to_string(kDelay)};
    const double limit = limitMs();
    const double pauses = pausesMs();
    std::printf("== 32 IOs, 48 frames: limit %.3f ms (pauses %.0f ms + line time %.3f ms)\n", limit, pauses,
                limit - pauses);

    std::vector<double> dryDeviation, startups, runTimes;
    for (int run = 1; run <= runs; ++run) {
        std::vector<std::string> dry = common;
        dry.push_back("--dry-run");
        const int dryStatus = exitStatus(start(dry, out));
        const std::string printed = contentOf(out);
        const std::size_t at = printed.find("total time: ");
        const double reported = at == std::string::npos ? 0 : std::atof(printed.c_str() + at + 12) * 1000;
        dryDeviation.push_back((reported - limit) / limit * 100);

        std::atomic<bool> stop{false};
        std::vector<Arrival> arrivals;
        bool realTime = false;
        std::thread reader(readUntilStopped, master, std::cref(stop), std::ref(arrivals), std::ref(realTime));
        const Clock::time_point started = Clock::now();
        const int status = exitStatus(start(common, out));
        const Clock::time_point ended = Clock::now();
        stop = true;
        reader.join();
        std::size_t received = 0;
        for (const Arrival& a : arrivals) received += a.bytes;
        const Clock::time_point first = arrivals.empty() ? ended : arrivals.front().when;
        // Each frame's arrival after the one before: the pause and whatever
        // the program spends between two frames, the change of IO included.
        std::vector<Clock::time_point> frameStarts;
        std::vector<bool> firstOfIo;
        std::size_t offset = 0;
        for (int io = 1; io <= kIos; ++io)
            for (int entry = 1; entry <= entriesOf(io); ++entry) {
                frameStarts.push_back(arrivalOf(arrivals, offset));
                firstOfIo.push_back(entry == 1);
                offset += 9 + dataBytesOf(io);
            }
        std::vector<double> withinIo, ioChange;
        for (std::size_t i = 1; i < frameStarts.size(); ++i)
            (firstOfIo[i] ? ioChange : withinIo).push_back(msBetween(frameStarts[i - 1], frameStarts[i]) - kDelay);
        const double worstGap = std::max(*std::max_element(withinIo.begin(), withinIo.end()),
                                         *std::max_element(ioChange.begin(), ioChange.end()));
        const double lastToEnd = msBetween(frameStarts.back(), ended) - kDelay;
        startups.push_back(msBetween(started, first));
        runTimes.push_back(msBetween(first, ended));
        std::printf("== run %d of %d: dry run exit %d, reported %.3f ms (%+.4f %% of the limit); pty run exit %d, "
                    "%zu bytes, start to first frame %.3f ms, first frame to end %.3f ms (%+.3f %% of the limit, "
                    "%+.3f %% of the pauses alone; gap beyond the pause: median %+.3f ms within an IO, %+.3f ms at a "
                    "change of IO, worst %+.3f ms; end %+.3f ms after the last pause); reader at %s priority\n",
                    run, runs, dryStatus, reported, dryDeviation.back(), status, received, startups.back(),
                    runTimes.back(), (runTimes.back() - limit) / limit * 100, (runTimes.back() - pauses) / pauses * 100,
                    median(withinIo), median(ioChange), worstGap, lastToEnd, realTime ? "real-time" : "normal");
    }
    std::filesystem::remove_all(folder);
    const double run = median(runTimes);
    std::printf("== %d run(s), medians: dry run %+.4f %% of the limit; start to first frame %.3f ms; first frame "
                "to end %.3f ms: %+.3f %% of the limit, %+.3f %% of the pauses alone\n",
                runs, median(dryDeviation), median(startups), run, (run - limit) / limit * 100,
                (run - pauses) / pauses * 100);
    close(line.master);
    close(line.slave);
    return 0;
}
