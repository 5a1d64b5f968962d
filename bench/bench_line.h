#pragma once
// What a benchmark of tavrin-program sets up before its runs: a
// pseudo-terminal as the program's port, read by the benchmark on the other
// side, and a folder of its own for Save.ini and the record of runs.

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tavrin::bench {

struct BenchLine {
    int master = -1;  // read without blocking
    int slave = -1;
    std::string name;
};

// The line, neither side inherited by the program; false (told) when none
// can be made.
inline bool openBenchLine(BenchLine& line)
{
    char name[128] = {};
    if (openpty(&line.master, &line.slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return false;
    }
    line.name = name;
    fcntl(line.master, F_SETFD, FD_CLOEXEC);
    fcntl(line.slave, F_SETFD, FD_CLOEXEC);
    fcntl(line.master, F_SETFL, fcntl(line.master, F_GETFL) | O_NONBLOCK);
    return true;
}

// A new folder under the temporary folder, and the program's state and
// config homes there, so that its record goes to the benchmark's folder, not
// the user's; "" (told) when it cannot be made.
inline std::string makeBenchFolder()
{
    std::string folder = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return {};
    }
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder;
}

}  // namespace tavrin::bench
