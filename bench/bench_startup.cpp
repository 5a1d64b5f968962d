// Start-up of the program as a user starts it, against a window of plain Qt
// controls: the time from process start to the window's first paint, and the
// resident memory then, given as the program's ratio to the plain window.
//
// The program is the built tavrin itself, started from its entry point with
// its options, settings, icon, port chooser and watchers, start-up load and
// the opening of its port. Two starts of it are measured, each with
// XDG_CONFIG_HOME and XDG_STATE_HOME folders of its own and a copy of the
// program in a folder of its own, so that its Save.ini (beside the program)
// is the benchmark's:
//   first start  no Save.ini, empty config and state folders;
//   well-used    a Save.ini holding all 34 sections and a tavrin.conf that
//                remembers the port.
// Both are given --port, a pseudo-terminal of the benchmark's own, so that no
// start ever opens one of the machine's serial ports. The plain window gets
// empty user folders of its own too. The three (first start,
// plain window, well-used) take turns, each round starting with the next of
// them, after one warm-up start each that is not counted.
//
// Both programs are measured alike by a Qt plugin that Qt loads into them
// (first_paint_plugin.cpp): it reads CLOCK_MONOTONIC and the process's CPU
// time once the first paint is on the screen; this side reads the clock just
// before the process is spawned. The CPU time shows the program's own work
// through the noise of a busy machine; the time is what the user waits.
//
// Usage: bench_startup [-n RUNS] [--also PROGRAM]...
//   RUNS counted rounds (default 12). --also adds another build of the
//   program (the one before a change; it must take --port), started as the
//   well-used copy.
// Needs a display: run under xvfb-run -a. Without one, the starts run on
// Qt's offscreen platform, which it says.

#include "core/entry_table.h"
#include "link/port_names.h"
#include "link/serial_link.h"
#include "presets/preset_store.h"
#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavrin::testing_support::Pty;
using tavrin::testing_support::TempDir;

constexpr int kStartTimeoutMs = 30'000;

struct Sample {
    double milliseconds = 0;     // from spawning to the first paint
    double cpuMilliseconds = 0;  // the CPU time the process had used by then
    double residentMib = 0;
};

struct Turn {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    fs::path userFolders;       // holds config/ and state/
    bool freshFolders = false;  // emptied before every start
    std::vector<Sample> samples;
};

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// A start that had to be killed leaves the lock file of its port behind in
// the machine's lock folder; it is taken away again if it names that start.
void removeLockOfKilled(pid_t child, const std::string& port)
{
    const fs::path lockFile =
        fs::path(tavrin::SerialLink::kDefaultLockDirectory) / tavrin::lockFileName(tavrin::devicePathForPort(port));
    long holder = 0;
    if (std::ifstream(lockFile) >> holder && holder == child) fs::remove(lockFile);
}

// Reads the output until it ends or the time is up; a start that hangs (a
// message box nobody closes) is killed.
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

std::vector<std::string> environmentFor(const Turn& turn, const std::string& pluginFolder)
{
    std::vector<std::string> env;
    const auto replaced = [](const std::string& entry) {
        for (const char* name : {"XDG_CONFIG_HOME=", "XDG_STATE_HOME=", "QT_PLUGIN_PATH=", "QT_QPA_GENERIC_PLUGINS="})
            if (entry.starts_with(name)) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    env.push_back("QT_PLUGIN_PATH=" + pluginFolder);
    env.push_back("QT_QPA_GENERIC_PLUGINS=tavrinfirstpaint");
    env.push_back("XDG_CONFIG_HOME=" + (turn.userFolders / "config").string());
    env.push_back("XDG_STATE_HOME=" + (turn.userFolders / "state").string());
    return env;
}

// One start; false when it printed no figures.
bool measureOnce(Turn& turn, const std::string& pluginFolder, bool counted)
{
    if (turn.freshFolders) {
        fs::remove_all(turn.userFolders / "config");
        fs::remove_all(turn.userFolders / "state");
        fs::create_directories(turn.userFolders / "config");
        fs::create_directories(turn.userFolders / "state");
    }
    std::vector<std::string> env = environmentFor(turn, pluginFolder);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{turn.program};
    words.insert(words.end(), turn.arguments.begin(), turn.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    pid_t child = 0;
    const long long start = monotonicNanoseconds();
    const int spawned = posix_spawn(&child, turn.program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::fprintf(stderr, "cannot start %s: %s\n", turn.program.c_str(), std::strerror(spawned));
        return false;
    }
    const std::string output = readUntilExit(out[0], child);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && turn.arguments.size() == 2) removeLockOfKilled(child, turn.arguments[1]);

    long long paintedAt = 0, cpuNs = 0;
    long residentKib = 0;
    const std::size_t at = output.find("first-paint-ns ");
    if (at == std::string::npos || std::sscanf(output.c_str() + at, "first-paint-ns %lld cpu-ns %lld rss-kib %ld",
                                               &paintedAt, &cpuNs, &residentKib) != 3) {
        std::fprintf(stderr, "%s (%s) printed no figures (status %d)\n", turn.name.c_str(), turn.program.c_str(),
                     status);
        return false;
    }
    if (counted)
        turn.samples.push_back({static_cast<double>(paintedAt - start) / 1e6, static_cast<double>(cpuNs) / 1e6,
                                static_cast<double>(residentKib) / 1024.0});
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double median(const Turn& turn, double Sample::*figure)
{
    std::vector<double> values;
    for (const Sample& s : turn.samples) values.push_back(s.*figure);
    return median(values);
}

// The preset file of a well-used copy: every section the window can save to,
// from the start-up one (IO-1) to IO32, each with 16 entries.
void writeFullPresetFile(const fs::path& path)
{
    tavrin::EntryTable table;
    for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
        table.entry(n).setDataText(tavrin::EntryTable::DefaultDataText(n));
        table.entry(n).setBaudChoice(tavrin::kDefaultBaudChoice);
        table.entry(n).setIncludeMark(n % 2 == 1);
    }
    tavrin::PresetStore store(path.string());
    for (int index = -1; index <= 32; ++index) store.SavePreset(index, table);
}

// A copy of program in a folder of the benchmark's own, where it keeps its
// Save.ini.
std::string programIn(const fs::path& folder, const fs::path& program)
{
    fs::create_directories(folder);
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy);
    return copy.string();
}

// The folder of a well-used copy: the program, a full Save.ini beside it, and
// a settings file that remembers the port.
std::string wellUsedProgramIn(const fs::path& folder, const fs::path& program, const std::string& port)
{
    const std::string copy = programIn(folder, program);
    writeFullPresetFile(folder / "Save.ini");
    fs::create_directories(folder / "config/tavrin");
    fs::create_directories(folder / "state/tavrin");
    std::ofstream(folder / "config/tavrin/tavrin.conf") << "[serial]\nlastPort=" << port << "\n";
    return copy;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The median of the rounds' own ratios: the starts of one round ran seconds
// apart, under much the same load from the rest of the machine.
double pairedRatio(const Turn& turn, const Turn& yardstick)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < turn.samples.size() && i < yardstick.samples.size(); ++i)
        ratios.push_back(turn.samples[i].milliseconds / yardstick.samples[i].milliseconds);
    return median(ratios);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 12;
    std::vector<std::string> others;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--also") == 0 && i + 1 < argc) {
            others.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [-n RUNS] [--also PROGRAM]...\n", argv[0]);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::printf("no display: measuring on Qt's offscreen platform (run under xvfb-run -a for an X server)\n");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    const Pty pty;
    // The starts must not inherit the pseudo-terminal: the port is theirs to open.
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    if (!pty.path.starts_with("/dev/pts/")) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", pty.path.c_str());
        return 1;
    }

    const TempDir folder;
    const fs::path firstFolder = folder.path() / "first-start";
    const fs::path usedFolder = folder.path() / "well-used";
    std::vector<Turn> turns{
        {"first start", programIn(firstFolder, TAVRIN_PROGRAM), {"--port", pty.path}, firstFolder, true, {}},
        {"plain window", TAVRIN_PLAIN_WINDOW, {}, folder.path() / "plain-window", true, {}},
        {"well-used",
         wellUsedProgramIn(usedFolder, TAVRIN_PROGRAM, pty.path),
         {"--port", pty.path},
         usedFolder,
         false,
         {}},
    };
    // Other builds of the program (the one before a change), each started as
    // the well-used copy is.
    for (std::size_t i = 0; i < others.size(); ++i) {
        const fs::path otherFolder = folder.path() / ("also-" + std::to_string(i + 1));
        turns.push_back({"also " + std::to_string(i + 1),
                         wellUsedProgramIn(otherFolder, others[i], pty.path),
                         {"--port", pty.path},
                         otherFolder,
                         false,
                         {}});
        std::printf("also %zu: %s, started as the well-used copy\n", i + 1, others[i].c_str());
    }

    std::printf("port %s, %d counted rounds of %zu starts after one warm-up each; load %s\n", pty.path.c_str(), runs,
                turns.size(), loadAverage().c_str());
    bool ok = true;
    for (Turn& turn : turns) ok = ok && measureOnce(turn, TAVRIN_PLUGIN_FOLDER, false);
    // Each round starts with the next turn, so that none always follows the same one.
    for (int run = 0; run < runs && ok; ++run) {
        std::printf("round %2d", run + 1);
        for (std::size_t k = 0; k < turns.size() && ok; ++k) {
            Turn& turn = turns[(static_cast<std::size_t>(run) + k) % turns.size()];
            ok = measureOnce(turn, TAVRIN_PLUGIN_FOLDER, true);
            if (ok)
                std::printf("  %s %.1f ms (%.1f CPU) %.1f MiB", turn.name.c_str(), turn.samples.back().milliseconds,
                            turn.samples.back().cpuMilliseconds, turn.samples.back().residentMib);
        }
        std::printf("\n");
    }
    if (!ok) return 1;

    const Turn& plain = turns[1];
    std::printf("as ratios to the plain window (median of %d; paired: median of each round's own ratio):\n", runs);
    std::printf("  %-14s %12s %12s %12s %12s\n", "", "time", "paired", "CPU time", "memory");
    for (const Turn& turn : turns) {
        if (&turn == &plain) continue;
        std::printf("  %-14s %11.2fx %11.2fx %11.2fx %11.2fx\n", turn.name.c_str(),
                    median(turn, &Sample::milliseconds) / median(plain, &Sample::milliseconds),
                    pairedRatio(turn, plain),
                    median(turn, &Sample::cpuMilliseconds) / median(plain, &Sample::cpuMilliseconds),
                    median(turn, &Sample::residentMib) / median(plain, &Sample::residentMib));
    }
    std::printf("  (plain window: %.1f ms to the first paint, %.1f ms CPU, %.1f MiB; load now %s)\n",
                median(plain, &Sample::milliseconds), median(plain, &Sample::cpuMilliseconds),
                median(plain, &Sample::residentMib), loadAverage().c_str());
    return 0;
}
