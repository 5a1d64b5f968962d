#pragma once
// Internal to the file services on POSIX systems: the locks by which readers
// and writers of one file take turns, each waited for a bounded time.
// Another user who can open a file can hold a lock on it for ever; a program
// that waits for such a lock must give up after a while instead of hanging.

#include "platform/posix_call.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::posix {

// How long a program waits for a lock that another process holds before it
// gives up: long enough for any save of a small file, short enough that a
// user does not wait on a lock held for ever.
inline constexpr std::chrono::milliseconds kLockWaitLimit{1000};

// flock(fd, operation) that blocks at most limit (operation is LOCK_SH or
// LOCK_EX, without LOCK_NB). True when the lock is held; false with errno set,
// EWOULDBLOCK when the time ran out. While it waits, /proc/locks shows the
// wait as any blocked flock does. Other signals that interrupt the wait do
// not end it early.
bool flockWithin(int fd, int operation, std::chrono::milliseconds limit = kLockWaitLimit);

// Whether a process of another user than this one holds a lock on the file
// open at fd, as /proc/locks tells (true as well when that cannot be told).
bool lockHeldByAnotherUser(int fd);

// How long a lock is waited for: about a second when another user holds it
// (brief), and for a writer, whose turn this user's own writers may keep
// from it a while by saving in a loop, about ten while only they hold it.
enum class Patience { brief, withOwnWriters };

// The waits of one reader or writer for its turn, bounded in all by its
// patience from the first of them, however many locks it takes: a writer
// that takes the lock file and then the file itself waits ten seconds at
// most, not ten for each. whileWaiting, when given, is called about every
// 50 ms of a wait (safe_file.h).
class LockWait {
public:
    explicit LockWait(Patience patience, std::function<bool()> whileWaiting = {});

    // flock(fd, operation) (LOCK_SH or LOCK_EX) within what is left of the
    // wait: true when held; false with errno set when not: EWOULDBLOCK when
    // the time is up or another user holds the lock past the first second,
    // ECANCELED when whileWaiting gave up.
    bool lock(int fd, int operation);

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    Patience m_patience;
    std::function<bool()> m_whileWaiting;
};

// LockWait(patience).lock(fd, operation): one wait of its own.
bool lockInTurn(int fd, int operation, Patience patience);

// Holds an exclusive flock on lockPath, created if missing, for its lifetime:
// the turn of one writer of the file that the lock file stands for. The lock
// file is never reached through a link (file_links.h) and used only when it
// is a regular file (RefusedFile otherwise); std::system_error when the lock
// stays held past the writer's patience.
class ExclusiveFileLock {
public:
    ExclusiveFileLock(const std::string& lockPath, LockWait& wait);

private:
    FileDescriptor m_file;
};

// An exclusive flock on the file at a path, for a writer that adds to the file
// where it is (a log that is moved aside when full) rather than replacing it,
// and that must never wait long for its turn yet keeps it: a wait that gives
// up leaves its request queued in the kernel (the order of waiting writers is
// kept, and /proc/locks shows the wait), and the next wait takes it up again.
// A lock granted on a file that the path no longer names (another writer moved
// it away meanwhile) is let go, so that nothing is added to a file moved aside.
class QueuedFileLock {
public:
    enum class Outcome {
        held,     // file is locked, and the path names it
        moved,    // the path names another file or none by now: open again
        waiting,  // the deadline came first; the request stays queued
        failed,   // error tells why
    };
    struct Turn {
        Outcome outcome = Outcome::failed;
        FileDescriptor file;  // held: the locked file
        struct stat info {};  // held: the file as it is under the lock
        int error = 0;        // failed: the errno of the step that failed
    };
    // Opens the file at the path; a closed descriptor with errno set when
    // that fails.
    using Open = std::function<FileDescriptor()>;

    QueuedFileLock() = default;
    ~QueuedFileLock() { abandon(); }
    QueuedFileLock(const QueuedFileLock&) = delete;
    QueuedFileLock& operator=(const QueuedFileLock&) = delete;

    // Takes up the request still queued (its own, or one for the same path
    // that another lock of this process gave up), or asks for the lock on
    // the file that open gives (EINVAL when that is not a regular file), and
    // waits for it until deadline at most; once granted, checks that path
    // names the locked file.
    Turn take(const std::string& path, const Open& open, std::chrono::steady_clock::time_point deadline);

    // Gives up a request still queued: its lock is let go as soon as it is
    // granted, unless a later take for the same path has taken it up.
    void abandon();

    // A request and the thread that waits for it (file_lock_posix.cpp).
    struct Waiter;

private:
    static std::shared_ptr<Waiter> startWaiter(const std::string& path, FileDescriptor file, int& error);

    std::shared_ptr<Waiter> m_waiter;
};

}  // namespace tavrin::posix
