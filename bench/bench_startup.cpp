// Start-up of the program against a window of plain Qt controls: the time
// from process start to the window's first paint, and the resident memory
// once it is shown. Each probe is started in turn (A B A B ...), after one
// warm-up start each that is not counted; every start gets the same free
// pseudo-terminal as its port and the same Save.ini, which by default holds
// all 34 sections a well-used copy has (--first-start: no Save.ini yet).
// The clock is CLOCK_MONOTONIC on both sides: read here just before the probe
// is spawned, and by the probe once its first paint is on the screen.
//
// Usage: bench_startup [-n RUNS] [--first-start] [--probe PATH]...
//   RUNS counted starts of each probe (default 10). Without --probe, the
//   program's probe and the plain window's, from probes/ beside this file.
// Needs a display: run under xvfb-run -a. Without one, the probes run on
// Qt's offscreen platform, which it says.

#include "core/entry_table.h"
#include "presets/preset_store.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kStartTimeoutMs = 30'000;

struct Sample {
    double milliseconds = 0;
    double residentMib = 0;
};

struct Probe {
    std::string path;
    std::vector<Sample> samples;
};

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// Reads the probe's output until it ends or the time is up; a probe that
// hangs (a message box nobody closes) is killed.
std::string readUntilExit(int fd, pid_t child)
{
    std::string output;
    const long long deadline = monotonicNanoseconds() + kStartTimeoutMs * 1'000'000LL;
    for (;;) {
        const long long left = (deadline - monotonicNanoseconds()) / 1'000'000;
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            kill(child, SIGKILL);
            break;
        }
        char buffer[512];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return output;
}

// One start of probe; false when it printed no figures.
bool measureOnce(Probe& probe, const std::string& port, const std::string& presetPath, bool counted)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> words{probe.path, "--port", port, "--preset", presetPath};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const long long start = monotonicNanoseconds();
    const int spawned = posix_spawn(&child, probe.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", probe.path.c_str(), std::strerror(spawned));
        return false;
    }
    const std::string output = readUntilExit(out[0], child);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);

    long long paintedAt = 0;
    long residentKib = 0;
    const std::size_t at = output.find("first-paint-ns ");
    if (at == std::string::npos
        || std::sscanf(output.c_str() + at, "first-paint-ns %lld rss-kib %ld", &paintedAt, &residentKib) != 2) {
        std::fprintf(stderr, "%s printed no figures (status %d)\n", probe.path.c_str(), status);
        return false;
    }
    if (counted)
        probe.samples.push_back({static_cast<double>(paintedAt - start) / 1e6, static_cast<double>(residentKib) / 1024.0});
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The preset file of a well-used copy: every section the window can save to,
// from the start-up one (IO-1) to IO32, each with 16 entries.
void writeFullPresetFile(const std::string& path)
{
    tavrin::EntryTable table;
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        table.entry(n).setDataText(tavrin::EntryTable::DefaultDataText(n));
        table.entry(n).setBaudChoice(tavrin::kDefaultBaudChoice);
        table.entry(n).setIncludeMark(n % 2 == 1);
    }
    tavrin::PresetStore store(path);
    for (int index = -1; index <= 32; ++index) store.SavePreset(index, table);
}

std::string probeBesideLauncher(const char* name)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "probes" / name).string();
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    bool firstStart = false;
    std::vector<Probe> probes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--first-start") == 0)
            firstStart = true;
        else if (std::strcmp(argv[i], "--probe") == 0 && i + 1 < argc)
            probes.push_back({argv[++i], {}});
        else {
            std::fprintf(stderr, "usage: %s [-n RUNS] [--first-start] [--probe PATH]...\n", argv[0]);
            return 2;
        }
    }
    if (probes.empty())
        probes = {{probeBesideLauncher("bench_startup_probe"), {}}, {probeBesideLauncher("bench_empty_window_probe"), {}}};

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::printf("no display: measuring on Qt's offscreen platform (run under xvfb-run -a for an X server)\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    int master = -1, slave = -1;
    char port[128] = {};
    if (openpty(&master, &slave, port, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // The probes must not inherit the pseudo-terminal: the port is theirs to open.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::string folder = (fs::temp_directory_path() / "tavrin-startup-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string presetPath = (fs::path(folder) / "Save.ini").string();
    if (!firstStart) writeFullPresetFile(presetPath);

    std::printf("port %s, Save.ini %s, %d counted starts of each after one warm-up\n", port,
                firstStart ? "missing (first start)" : "with 34 sections", runs);
    bool ok = true;
    for (Probe& probe : probes) ok = measureOnce(probe, port, presetPath, false) && ok;
    for (int run = 1; run <= runs && ok; ++run) {
        for (Probe& probe : probes) {
            ok = measureOnce(probe, port, presetPath, true) && ok;
            if (!ok) break;
            const Sample& s = probe.samples.back();
            std::printf("run %2d  %-28s %8.1f ms  %7.1f MiB\n", run, fs::path(probe.path).filename().c_str(),
                        s.milliseconds, s.residentMib);
        }
    }

    fs::remove_all(folder);
    close(master);
    close(slave);
    if (!ok) return 1;

    std::printf("median of %d:\n", runs);
    std::vector<std::pair<double, double>> medians;
    for (const Probe& probe : probes) {
        std::vector<double> ms, mib;
        for (const Sample& s : probe.samples) {
            ms.push_back(s.milliseconds);
            mib.push_back(s.residentMib);
        }
        medians.emplace_back(median(ms), median(mib));
        std::printf("  %-28s %8.1f ms  %7.1f MiB\n", fs::path(probe.path).filename().c_str(), medians.back().first,
                    medians.back().second);
    }
    for (std::size_t i = 1; i < medians.size(); ++i)
        std::printf("  ratio first/%s: time %.2fx, memory %.2fx\n", fs::path(probes[i].path).filename().c_str(),
                    medians[0].first / medians[i].first, medians[0].second / medians[i].second);
    return 0;
}
