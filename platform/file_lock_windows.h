#pragma once
// Internal to the file services on Windows: the lock by which the writers of
// one file take turns, a LockFileEx on one byte of a file, waited for a
// bounded time without losing the writer's place in the system's queue.
//
// Why not the wait that Win32 offers for this, a LockFileEx on a handle
// opened for overlapped I/O, its event waited for until a deadline and the
// request then cancelled (CancelIoEx): wine answers such a request with
// ERROR_IO_PENDING and never grants it, even once the lock is free (its
// NtLockFile does not wait on an overlapped handle), so that every writer
// that had to wait would fail after its whole deadline. A LockFileEx that
// blocks does wait everywhere; it waits here on a thread of its own, on a
// copy of the caller's handle, and a caller whose deadline passes leaves it
// queued: the system keeps the order of the waiting requests (Windows grants
// them in turn; wine wakes them all at once and the first to run wins).

#include "platform/file_read.h"
#include "platform/windows_call.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace tavrin::win {

// Which file a handle is, whatever its path now; false with GetLastError set
// when the system cannot tell.
bool identify(HANDLE file, FileIdentity& identity);

// An exclusive lock of the byte at offsetHigh:0 of a file, as on Linux an
// flock: a wait that gives up leaves its request queued, and the next wait
// takes it up again. A lock granted on a file that the path no longer names
// (another writer moved it aside meanwhile) is let go.
class QueuedFileLock {
public:
    enum class Outcome { held, moved, waiting, failed };
    struct Turn {
        Outcome outcome = Outcome::failed;
        Handle file;            // held: the locked file
        FileIdentity identity;  // held: which file it is
        LONGLONG size = 0;      // held: its size under the lock
        int error = 0;          // failed: GetLastError of the step that failed
    };
    // Opens the file at the path; a closed handle when that fails.
    using Open = std::function<Handle()>;

    explicit QueuedFileLock(DWORD offsetHigh) : m_offsetHigh(offsetHigh) {}
    ~QueuedFileLock() { abandon(); }
    QueuedFileLock(const QueuedFileLock&) = delete;
    QueuedFileLock& operator=(const QueuedFileLock&) = delete;

    // Takes up the request still queued, or asks for the lock on the file
    // that open gives, and waits for it until deadline at most; once
    // granted, checks that path names the locked file.
    Turn take(const std::filesystem::path& path, const Open& open, std::chrono::steady_clock::time_point deadline);

    // Lets go of a lock that take gave.
    void release(HANDLE file) const { unlockByte(file, m_offsetHigh); }

    // Gives up a request still queued: the caller's handle closes, and the
    // waiting thread's copy keeps the request until it is granted and then
    // lets go of it at once.
    void abandon();

private:
    struct Waiter;
    std::shared_ptr<Waiter> startWaiter(Handle file, int& error) const;

    DWORD m_offsetHigh;
    std::shared_ptr<Waiter> m_waiter;
};

}  // namespace tavrin::win
