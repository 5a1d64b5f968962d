// How soon tavrin-controller shows a frame: the program is started as a user
// starts it, with its standard output on a terminal (a pseudo-terminal that
// this benchmark reads, as a terminal emulator would). Frames are written
// into its line one at a time, 520 ms apart (a pause the controller accepts,
// so that no departure line comes between); for each, the time from the
// write of its last byte to the arrival of its line on the terminal.
//
// Usage: bench_controller_latency [frames]   (default 20; about 0.5 s a frame)

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSpacing = std::chrono::milliseconds(520);

// Reads the terminal until text has arrived in what it has shown since the
// call began; the time of the read that brought it, or nothing after 5 s.
bool waitFor(int terminal, std::string& shown, const std::string& text, Clock::time_point& at)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (shown.find(text) == std::string::npos) {
        const int left =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        at = Clock::now();
        if (n <= 0) return false;
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    int terminal = -1, terminalSlave = -1;
    char terminalName[128] = {};
    if (openpty(&terminal, &terminalSlave, terminalName, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    std::string folder = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Its link and its memory go to the benchmark's folder, not the user's.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    std::vector<std::string> args{TAVRIN_CONTROLLER_BINARY, "--save", folder + "/memory.ini"};
    std::vector<char*> argv2;
    for (std::string& a : args) argv2.push_back(a.data());
    argv2.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, terminalSlave, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv2[0], &files, nullptr, argv2.data(), environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    posix_spawn_file_actions_destroy(&files);
    close(terminalSlave);

    std::string shown;
    Clock::time_point at;
    if (!waitFor(terminal, shown, "Ctrl+C ends", at)) {
        std::fprintf(stderr, "tavrin-controller did not start\n");
        return 1;
    }
    const std::string device = shown.substr(0, shown.find_first_of("\r\n"));
    const int line = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line < 0) {
        std::perror(device.c_str());
        return 1;
    }

    std::vector<double> latencies;
    for (int i = 0; i < frames; ++i) {
        const int entry = i % 16 + 1;
        // IO 1, the entry's number as its one data byte.
        const unsigned char frame[] = {0x3B, 0x00,
                                       0x07, 0x00,
                                       0x01, static_cast<unsigned char>(entry),
                                       0x03, 0x01,
                                       0x0D, static_cast<unsigned char>(i)};
        char expected[64];
        std::snprintf(expected, sizeof expected, "entry %2d    9600 baud  MoreFlag 00    1 bytes  %02X", entry,
                      i & 0xFF);
        shown.clear();
        const Clock::time_point next = Clock::now() + kSpacing;
        if (write(line, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) {
            std::perror("write");
            return 1;
        }
        const Clock::time_point written = Clock::now();
        if (!waitFor(terminal, shown, expected, at)) {
            std::fprintf(stderr, "frame %d: no line\n", i + 1);
            return 1;
        }
        const double us = std::chrono::duration<double, std::micro>(at - written).count();
        latencies.push_back(us);
        std::printf("frame %2d: %8.1f us\n", i + 1, us);
        std::this_thread::sleep_until(next);
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(line);
    close(terminal);
    std::filesystem::remove_all(folder);

    std::sort(latencies.begin(), latencies.end());
    std::printf("== %d frames, last byte written to its line on the terminal: min %.1f us, median %.1f us, "
                "95th %.1f us, max %.1f us; controller exit %d\n",
                frames, latencies.front(), latencies[latencies.size() / 2],
                latencies[std::min(latencies.size() - 1, latencies.size() * 95 / 100)], latencies.back(),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
