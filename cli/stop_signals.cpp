#include "cli/stop_signals.h"

#include "cli/programmer.h"
#include "cli/run_report.h"
#include "link/uucp_lock.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <thread>

namespace tavrin::cli {
namespace {

// The program's last word, where standard error takes it without waiting:
// the stderr that held up the run must not hold up its end as well.
void tell(const char* why)
{
    const std::string line = std::string(kProgramName) + ": " + why + "\n";
    pollfd p{STDERR_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    }
}

// The stop signals: Ctrl+C, SIGTERM and a terminal gone.
const sigset_t& stopSignals()
{
    static const sigset_t signals = [] {
        sigset_t set;
        sigemptyset(&set);
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, stop);
        return set;
    }();
    return signals;
}

}  // namespace

StopSignals::StopSignals()
{
    // Threads made later inherit the mask, so that only the watcher takes
    // the signals, by sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals(), nullptr);
    std::thread([this] { watch(); }).detach();
}

void StopSignals::watch()
{
    int taken = 0;
    while (::sigwait(&stopSignals(), &taken) != 0) {
    }
    request();
    const Clock::time_point graceEnds = Clock::now() + kGrace;
    for (;;) {
        const auto left = std::max(Clock::duration::zero(), graceEnds - Clock::now());
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{static_cast<time_t>(seconds.count()),
                            static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        if (::sigtimedwait(&stopSignals(), nullptr, &wait) > 0) endNow("interrupted at once");
        if (errno != EINTR || Clock::now() >= graceEnds) break;
    }
    endNow("interrupted: the run did not stop within a second");
}

void StopSignals::endNow(const char* why)
{
    // Kept until the process is gone: the main thread cannot close the
    // descriptor, or finish, under this release.
    m_mutex.lock();
    if (m_finishedWith) ::_exit(*m_finishedWith);
    // Still set while the link is open: the mark belongs to the terminal and
    // would outlive us while anyone else has the port open.
    if (m_descriptor >= 0) ::ioctl(m_descriptor, TIOCNXCL);
    // A lock file that names another process is not ours to remove, even at
    // our own port's name.
    if (!m_lockFile.empty()) {
        const LockFileState lockFile = inspectLockFile(m_lockFile);
        if (lockFile.kind == LockFileState::Kind::Held && lockFile.pid == static_cast<long>(::getpid()))
            ::unlink(m_lockFile.c_str());
    }
    tell(why);
    // Past the run and whatever it waits on; the kernel closes the device
    // and drops its flock.
    ::_exit(kInterrupted);
}

}  // namespace tavrin::cli
