#pragma once
// Another process that holds an exclusive flock on the run record for a
// while (a backup tool, a copy of the program stuck on a network home), for
// the benchmarks that show a run does not wait for it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tavrin::bench {

// Forks a child that makes file (and its folder) if missing, locks it, holds
// the lock for the time given and exits; returns once the lock is held, with
// the child's process id (reap it with waitpid), or -1.
inline pid_t holdRecordLock(const std::filesystem::path& file, std::chrono::milliseconds hold)
{
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
        std::this_thread::sleep_for(hold);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool held = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return held ? pid : -1;
}

}  // namespace tavrin::bench
