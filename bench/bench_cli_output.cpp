// What tavrin-program's output costs the line: the whole controller (all 32
// IOs, 48 frames, 500 ms pauses) into a pseudo-terminal, run three ways in
// turn, as a user starts it:
//
//   plain  standard output to a file: the lines of the IOs, no live line
//   live   standard output to a terminal (a second pseudo-terminal, read on
//          the other side): the live line of progress, redrawn after each frame
//   json   --json -v, standard output to a file: a JSON object for each frame
//          and each IO
//
// For each run: the time from starting the process to the first frame, and
// each gap between two frames beyond its 500 ms pause (a pseudo-terminal
// takes a frame at once, so the gap is the pause and what the program spends
// between frames). The medians of the three ways side by side show what the
// live line and the JSON add.
//
// Usage: bench_cli_output [runs]   (default 3 of each way; about 25 s a run)

#include "bench_line.h"
#include "line_arrivals.h"
#include "whole_controller.h"

#include <fcntl.h>
#include <poll.h>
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
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace tavrin::bench;

constexpr int kDelay = 500;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads what the program writes to its terminal, so that it never waits for
// a reader; counts the bytes.
void drain(int master, const std::atomic<bool>& stop, std::size_t& bytes)
{
    pollfd p{master, POLLIN, 0};
    while (!stop.load()) {
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) bytes += static_cast<std::size_t>(n);
    }
}

struct Way {
    const char* name;
    std::vector<std::string> extra;  // options beyond the run's own
    bool terminal;                   // standard output to a terminal
};

struct Figures {
    std::vector<double> startups;
    std::vector<double> gaps;  // beyond the pause
    std::vector<double> worst;
};

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BenchLine line;
    if (!openBenchLine(line)) return 1;
    BenchLine screen;
    if (!openBenchLine(screen)) return 1;
    const std::string folder = makeBenchFolder();
    if (folder.empty()) return 1;
    const std::string ini = folder + "/Save.ini";
    const std::string out = folder + "/out";
    const std::string err = folder + "/err";
    writeWholeController(ini);
    const std::vector<Way> ways{{"plain", {}, false}, {"live", {}, true}, {"json", {"--json", "-v"}, false}};
    std::map<std::string, Figures> figures;
    std::printf("== 32 IOs, 48 frames, %d ms pauses, into %s; %d run(s) of each way, in turn\n", kDelay,
                line.name.c_str(), runs);
    for (int run = 1; run <= runs; ++run) {
        for (const Way& way : ways) {
            std::vector<std::string> args{
                TAVRIN_PROGRAM_BINARY, "--io", "1-32", "--section-per-io", "--ini", ini, "--port", line.name, "--delay",
                std::to_string(kDelay)};
            args.insert(args.end(), way.extra.begin(), way.extra.end());
            std::vector<char*> argv2;
            for (std::string& a : args) argv2.push_back(a.data());
            argv2.push_back(nullptr);
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init(&files);
            if (way.terminal)
                posix_spawn_file_actions_addopen(&files, 1, screen.name.c_str(), O_WRONLY | O_NOCTTY, 0);
            else
                posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The human lines that --json sends to standard error, kept off the figures.
            posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            std::atomic<bool> stop{false};
            std::vector<Arrival> arrivals;
            bool realTime = false;
            std::size_t shown = 0;
            std::thread reader(readUntilStopped, line.master, std::cref(stop), std::ref(arrivals), std::ref(realTime));
            std::thread screenReader(drain, screen.master, std::cref(stop), std::ref(shown));
            const Clock::time_point started = Clock::now();
            pid_t pid = -1;
            if (posix_spawn(&pid, argv2[0], &files, nullptr, argv2.data(), environ) != 0) {
                std::perror("posix_spawn");
                return 1;
            }
            posix_spawn_file_actions_destroy(&files);
            int status = 0;
            waitpid(pid, &status, 0);
            stop = true;
            reader.join();
            screenReader.join();

            std::vector<Clock::time_point> frameStarts;
            std::size_t offset = 0;
            for (int io = 1; io <= kIos; ++io)
                for (int entry = 1; entry <= entriesOf(io); ++entry) {
                    frameStarts.push_back(arrivalOf(arrivals, offset));
                    offset += 9 + static_cast<std::size_t>(dataBytesOf(io));
                }
            Figures& f = figures[way.name];
            std::vector<double> gaps;
            for (std::size_t i = 1; i < frameStarts.size(); ++i)
                gaps.push_back(msBetween(frameStarts[i - 1], frameStarts[i]) - kDelay);
            const double startup = msBetween(started, frameStarts.front());
            f.startups.push_back(startup);
            f.gaps.insert(f.gaps.end(), gaps.begin(), gaps.end());
            f.worst.push_back(*std::max_element(gaps.begin(), gaps.end()));
            std::size_t written = 0;
            if (!way.terminal) written = static_cast<std::size_t>(std::filesystem::file_size(out));
            std::printf("== run %d, %-5s: exit %d, start to first frame %.3f ms, gap beyond the pause median %+.3f "
                        "ms, worst %+.3f ms; %zu bytes of output; reader at %s priority\n",
                        run, way.name, WIFEXITED(status) ? WEXITSTATUS(status) : -1, startup, median(gaps),
                        f.worst.back(), way.terminal ? shown : written, realTime ? "real-time" : "normal");
        }
    }
    std::filesystem::remove_all(folder);
    const Figures& plain = figures["plain"];
    for (const Way& way : ways) {
        const Figures& f = figures[way.name];
        std::printf("== %-5s medians: start to first frame %.3f ms (%+.3f ms against plain), gap beyond the pause "
                    "%+.3f ms (%+.3f ms against plain), worst gap %+.3f ms\n",
                    way.name, median(f.startups), median(f.startups) - median(plain.startups), median(f.gaps),
                    median(f.gaps) - median(plain.gaps), *std::max_element(f.worst.begin(), f.worst.end()));
    }
    close(line.master);
    close(line.slave);
    close(screen.master);
    close(screen.slave);
    return 0;
}
