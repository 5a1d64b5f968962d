#include "platform/bounded_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrin::posix {
namespace {

// A blocking flock ends early only when a signal interrupts it; the handler
// has nothing to do but be there (without SA_RESTART), as flock(1) -w does.
// A real-time signal that nothing else in the programs uses, aimed at this
// thread alone, so that the window's other threads never see it.
int timeoutSignal() { return SIGRTMIN + 4; }

void ignoreTimeout(int) {}

}  // namespace

bool flockWithin(int fd, int operation, std::chrono::milliseconds limit)
{
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;

    struct sigaction handler {};
    handler.sa_handler = ignoreTimeout;
    sigemptyset(&handler.sa_mask);
    struct sigaction previous {};
    if (::sigaction(timeoutSignal(), &handler, &previous) != 0) return false;
    // The signal must reach this thread even where the caller blocks it.
    sigset_t timeoutOnly;
    sigemptyset(&timeoutOnly);
    sigaddset(&timeoutOnly, timeoutSignal());
    sigset_t previousMask;
    ::pthread_sigmask(SIG_UNBLOCK, &timeoutOnly, &previousMask);

    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = timeoutSignal();
    event._sigev_un._tid = ::gettid();
    timer_t timer {};
    bool locked = false;
    int error = 0;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        error = errno;
    } else {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
        itimerspec due {};
        due.it_value.tv_sec = static_cast<time_t>(seconds.count());
        due.it_value.tv_nsec = static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count());
        if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
        if (::timer_settime(timer, 0, &due, nullptr) != 0) {
            error = errno;
        } else {
            for (;;) {
                if (::flock(fd, operation) == 0) {
                    locked = true;
                    break;
                }
                if (errno != EINTR) {
                    error = errno;
                    break;
                }
                itimerspec left {};
                if (::timer_gettime(timer, &left) == 0 && left.it_value.tv_sec == 0 &&
                    left.it_value.tv_nsec == 0) {
                    error = EWOULDBLOCK;
                    break;
                }
            }
        }
        // A signal the timer raised meanwhile has been taken by the handler
        // by the time this returns: delivery happens on the way back from
        // each system call.
        ::timer_delete(timer);
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(timeoutSignal(), &previous, nullptr);
    errno = error;
    return locked;
}

bool lockHeldByAnotherUser(int fd)
{
    struct stat file {};
    if (::fstat(fd, &file) != 0) return true;
    // As /proc/locks writes a file: major and minor in hex, then the inode.
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", ::major(file.st_dev), ::minor(file.st_dev),
                  static_cast<unsigned long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    if (!locks) return true;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has
    // "->" after the number.
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, pid, where;
        fields >> number >> kind;
        if (kind == "->") continue;
        fields >> advisory >> access >> pid >> where;
        if (where != id) continue;
        // The status, not the owner of /proc/<pid>: that is root for a
        // process that changed its user.
        std::ifstream status("/proc/" + pid + "/status");
        if (!status) continue;  // gone meanwhile
        for (std::string field; std::getline(status, field);) {
            if (!field.starts_with("Uid:")) continue;
            std::istringstream uids(field.substr(4));
            unsigned long real = 0, effective = 0;
            uids >> real >> effective;
            if (effective != ::geteuid()) return true;
        }
    }
    return false;
}

}  // namespace tavrin::posix
