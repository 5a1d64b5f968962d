#include "platform/file_lock_posix.h"

#include "platform/posix_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = timeoutSignal();
    event._sigev_un._tid = ::gettid();
    timer_t timer{};
    bool locked = false;
    int error = 0;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
        error = errno;
    } else {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
        itimerspec due{};
        due.it_value.tv_sec = static_cast<time_t>(seconds.count());
        due.it_value.tv_nsec =
            static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(limit - seconds).count());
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
                itimerspec left{};
                if (::timer_gettime(timer, &left) == 0 && left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0) {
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

LockWait::LockWait(Patience patience, std::function<bool()> whileWaiting)
    : m_patience(patience), m_whileWaiting(std::move(whileWaiting))
{}

bool LockWait::lock(int fd, int operation)
{
    using Clock = std::chrono::steady_clock;
    const Clock::duration limit = m_patience == Patience::withOwnWriters ? 10 * kLockWaitLimit : kLockWaitLimit;
    // A caller that goes on meanwhile is called back this often; one that
    // does not waits in one-second steps, looking between them at who holds
    // the lock.
    const Clock::duration step = m_whileWaiting ? Clock::duration(std::chrono::milliseconds(50)) : kLockWaitLimit;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        const Clock::duration spent = Clock::now() - m_start;
        // Another user's lock is waited for about a second only: it may be
        // held for ever.
        if (spent >= limit || (spent >= kLockWaitLimit && lockHeldByAnotherUser(fd))) {
            errno = EWOULDBLOCK;
            return false;
        }
        if (m_whileWaiting && !m_whileWaiting()) {
            errno = ECANCELED;
            return false;
        }
        const auto slice = std::chrono::ceil<std::chrono::milliseconds>(std::min(step, limit - spent));
        if (flockWithin(fd, operation, slice)) return true;
        if (errno != EWOULDBLOCK) return false;
    }
}

bool lockInTurn(int fd, int operation, Patience patience) { return LockWait(patience).lock(fd, operation); }

// The lock must be a file of its own: each replacement puts a new inode at
// the data file's path.
ExclusiveFileLock::ExclusiveFileLock(const std::string& lockPath, LockWait& wait)
    // Read-only is enough for flock, and lets an existing lock file serve in
    // a folder where nothing new can be created. Never through a link, which
    // could make root create a file anywhere; O_NONBLOCK so that a FIFO put
    // there cannot hang the open.
    : m_file(retryOnEintr([&] {
          return ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
      }))
{
    if (!m_file.isOpen()) throwErrno("open lock");
    refuseAnythingButAFile(lockPath, statOf(m_file.get()));
    if (!wait.lock(m_file.get(), LOCK_EX)) throwErrno("flock");
}

// A blocking wait for the lock in a thread of its own, so that the caller
// waits only as long as it chooses while the kernel still queues the request.
struct QueuedFileLock::Waiter {
    std::string path;     // the file's path as the caller named it
    FileDescriptor file;  // the caller's descriptor; the lock is taken on its open file
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;  // no caller waits for it now
    int error = 0;
};

namespace {

// Requests of this process that their callers gave up, still queued: a later
// take for the same file takes one up again rather than queue another behind
// it, so that a program which makes one record after another while the file's
// lock is held elsewhere (tavrin-program --repeat, unit after unit) keeps one
// waiting thread and descriptor, not one for each, and keeps its turn.
std::mutex abandonedMutex;
std::vector<std::shared_ptr<QueuedFileLock::Waiter>> abandonedWaiters;

std::shared_ptr<QueuedFileLock::Waiter> takeUpAbandoned(const std::string& path)
{
    const std::lock_guard guard(abandonedMutex);
    std::shared_ptr<QueuedFileLock::Waiter> found;
    std::erase_if(abandonedWaiters, [&](const std::shared_ptr<QueuedFileLock::Waiter>& waiter) {
        const std::lock_guard lock(waiter->mutex);
        if (waiter->done) return true;  // granted and let go: nothing to take up
        if (found || waiter->path != path) return false;
        waiter->abandoned = false;
        found = waiter;
        return true;
    });
    return found;
}

}  // namespace

// Every signal stays blocked in the waiting thread, so that stop signals
// reach the thread that waits for them.
std::shared_ptr<QueuedFileLock::Waiter> QueuedFileLock::startWaiter(const std::string& path, FileDescriptor file,
                                                                    int& error)
{
    FileDescriptor own(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));
    if (!own.isOpen()) {
        error = errno;
        return nullptr;
    }
    auto waiter = std::make_shared<Waiter>();
    waiter->path = path;
    waiter->file = std::move(file);
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([waiter, lockFile = std::move(own)]() mutable {
            const int result = retryOnEintr([&] { return ::flock(lockFile.get(), LOCK_EX); });
            const int failure = result == 0 ? 0 : errno;
            const std::lock_guard lock(waiter->mutex);
            waiter->done = true;
            waiter->error = failure;
            // A caller that took up a request given up by another has no
            // descriptor of the locked file: it gets this thread's. Should no
            // caller wait for it, the lock goes with this copy as it ends.
            if (!waiter->abandoned && !waiter->file.isOpen()) waiter->file = std::move(lockFile);
            waiter->changed.notify_all();
        }).detach();
    } catch (const std::system_error& failure) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        error = failure.code().value();
        return nullptr;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return waiter;
}

QueuedFileLock::Turn QueuedFileLock::take(const std::string& path, const Open& open,
                                          std::chrono::steady_clock::time_point deadline)
{
    Turn turn;
    const auto fail = [&](int error) {
        turn.outcome = Outcome::failed;
        turn.error = error;
        return std::move(turn);
    };
    FileDescriptor file;
    if (!m_waiter) m_waiter = takeUpAbandoned(path);
    if (!m_waiter) {
        file = open();
        if (!file.isOpen()) return fail(errno);
        struct stat opened {};
        if (::fstat(file.get(), &opened) != 0) return fail(errno);
        if (!S_ISREG(opened.st_mode)) return fail(EINVAL);
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return fail(errno);
            int error = 0;
            m_waiter = startWaiter(path, std::move(file), error);
            if (!m_waiter) return fail(error);
        }
    }
    if (m_waiter) {
        std::unique_lock lock(m_waiter->mutex);
        if (!m_waiter->changed.wait_until(lock, deadline, [&] { return m_waiter->done; })) {
            turn.outcome = Outcome::waiting;
            return turn;
        }
        file = std::move(m_waiter->file);
        const int error = m_waiter->error;
        lock.unlock();
        m_waiter.reset();
        if (error != 0) return fail(error);
    }
    if (::fstat(file.get(), &turn.info) != 0) return fail(errno);
    if (!namesFile(path, turn.info)) {
        turn.outcome = Outcome::moved;
        return turn;
    }
    turn.outcome = Outcome::held;
    turn.file = std::move(file);
    return turn;
}

// The caller's descriptor closes; the waiting thread's copy keeps the request
// queued until it is granted, and lets go of it at once unless a later take
// for the same file has taken it up meanwhile.
void QueuedFileLock::abandon()
{
    if (!m_waiter) return;
    {
        const std::lock_guard lock(m_waiter->mutex);
        m_waiter->file.reset();
        if (!m_waiter->done) {
            m_waiter->abandoned = true;
            const std::lock_guard guard(abandonedMutex);
            abandonedWaiters.push_back(m_waiter);
        }
    }
    m_waiter.reset();
}

}  // namespace tavrin::posix
