#pragma once
// Whole-file reads and safe whole-file changes of a small file that several
// processes may read and change at once. Failures are std::system_error with
// the errno of the step that failed.

#include "platform/posix_call.h"

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavrin {

// How a replacing change makes its new copy of the file.
enum class TemporaryFile {
    // An unnamed file (O_TMPFILE) that only gets a name just before it is
    // renamed into place; a named one where the file system offers none.
    unnamedWhereOffered,
    // Always a named file from the start.
    named,
};

// A file that is refused for what it is, not for an error of the system: a
// link made by another user, something other than a regular file, a file far
// larger than any this module keeps, a folder of another user that root would
// write in. Callers that forgive failed reads may still want to say why.
class RefusedFile : public std::system_error {
public:
    using std::system_error::system_error;
};

// More than any file kept through this module can hold; larger files are
// refused, as reading them whole would take the memory of the machine.
inline constexpr std::size_t kMaxWholeFileBytes = 64u << 20;

// The whole content of the regular file at path; nullopt when nothing exists
// there. Throws std::system_error when something exists but cannot be read,
// and RefusedFile when it is not a regular file (nothing else is opened, so a
// FIFO or a device never blocks nor is disturbed), when it is larger than
// kMaxWholeFileBytes, or when a link on the way belongs to another user (see
// changeWholeFile). Waits, for about a second at most, while a change in
// place is under way, so it never sees one half done; a lock held longer (by
// anyone who may open the file) is not waited for.
std::optional<std::string> readWholeFile(const std::string& path);

// Gives the file's new whole content from its old (empty when it is missing).
using ContentChange = std::function<std::string(std::string_view old)>;

// Changes the file at path so that every reader sees either the old content or
// the new, and the new content is on disk when this returns. Writers in any
// number of processes take turns; a writer fails when a lock it needs stays
// held by another user's process for about a second, or by this user's own
// processes for about ten. Throws std::system_error and leaves the file as it
// was when: the file exists and this process may not write it (a file without
// any write bit is refused even where the process could override that), the
// change throws, or any step fails, the flush of the new content and of the
// folder included (a change already renamed into place is then put back).
//
// A symbolic link at path stays as it is: the change goes to the file that
// its chain of links ends at, each relative link read from the folder of the
// link that holds it, found afresh on every call; a chain that ends at nothing
// creates the file it names there, and one of more than 40 links fails with
// ELOOP. As the kernel's protected_symlinks rule would, a link is followed
// only when it belongs to the effective user or to root (RefusedFile).
// Root changes nothing in a folder that belongs to another user
// (RefusedFile): it neither creates nor replaces files there.
//
// Normally the new content goes to a temporary file beside the file, which is
// then renamed over it, and keeps the old file's mode and, where the process
// may set them, its owner and group; a new file gets mode 0666 less the
// umask. The writers take turns on a lock file, the file's path with ".lock",
// never followed when it is a link and used only when it is a regular file.
// The first to hold it removes the temporaries that killed writers left: only
// hidden files named ".<file>.tavrin-tmp.<process id>.<6 letters or digits>"
// whose process has ended and that have an owner and mode this module gives
// its temporaries; no file of any other name is ever removed.
//
// A file that this process may write in a folder that it may not is changed
// in place instead, under an exclusive flock on the file itself: room for the
// new content is claimed first, so that a full disk stops the change before
// any byte of it is written, and a write or flush that fails is undone by
// writing the old content back, which a disk failing meanwhile may prevent.
void changeWholeFile(const std::string& path, const ContentChange& change,
                     TemporaryFile temporary = TemporaryFile::unnamedWhereOffered);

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
        posix::FileDescriptor file;  // held: the locked file
        struct stat info {};         // held: the file as it is under the lock
        int error = 0;               // failed: the errno of the step that failed
    };
    // Opens the file at the path; a closed descriptor with errno set when
    // that fails.
    using Open = std::function<posix::FileDescriptor()>;

    QueuedFileLock() = default;
    ~QueuedFileLock() { abandon(); }
    QueuedFileLock(const QueuedFileLock&) = delete;
    QueuedFileLock& operator=(const QueuedFileLock&) = delete;

    // Takes up the request still queued, or asks for the lock on the file
    // that open gives (EINVAL when that is not a regular file), and waits for
    // it until deadline at most; once granted, checks that path names the
    // locked file.
    Turn take(const std::string& path, const Open& open, std::chrono::steady_clock::time_point deadline);

    // Gives up a request still queued: its lock is let go as soon as it is
    // granted.
    void abandon();

private:
    struct Waiter;
    static std::shared_ptr<Waiter> startWaiter(posix::FileDescriptor file, int& error);

    std::shared_ptr<Waiter> m_waiter;
};

}  // namespace tavrin
