/*
 * Takes an exclusive lock on one byte of a file within a deadline, and keeps a request that had to
 * wait queued from one call to the next. take first tries a LockFileEx that fails at once. On a
 * conflict it gives the caller's handle to a Waiter and starts a detached thread that blocks in
 * LockFileEx on a duplicate handle, then sets done under the Waiter's mutex. Later calls wait on
 * that same Waiter until their deadline, so m_waiter is the state carried between calls, and
 * abandon or the destructor drops it. Once the lock is held, take checks that the path still names
 * the locked file before it returns the file with its size.
 */
#include "platform/file_lock_windows.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrin::win {
namespace {

int lastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

bool identify(HANDLE file, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    // Volume serial and the 64-bit file index together name the file; index parts 0x1 high and 0x2
    // low make index 0x100000002.
    identity = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// The file and its lock belong to the one file object that both the
// caller's handle and the thread's copy stand for: the lock stays with it
// until the last of the two is closed.
struct QueuedFileLock::Waiter {
    Handle file;  // the caller's handle
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int error = 0;
};

std::shared_ptr<QueuedFileLock::Waiter> QueuedFileLock::startWaiter(Handle file, int& error) const
{
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), file.get(), ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        error = lastError();
        return nullptr;
    }
    Handle own(copy);
    auto waiter = std::make_shared<Waiter>();
    waiter->file = std::move(file);
    try {
        // The thread keeps its own reference to the Waiter, so the Waiter outlives m_waiter if the
        // request is abandoned.
        std::thread([waiter, lockFile = std::move(own), offsetHigh = m_offsetHigh] {
            OVERLAPPED at{};
            at.OffsetHigh = offsetHigh;
            const bool locked = ::LockFileEx(lockFile.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
            const int failure = locked ? 0 : lastError();
            const std::lock_guard lock(waiter->mutex);
            waiter->done = true;
            waiter->error = failure;
            waiter->changed.notify_all();
        }).detach();
    } catch (const std::system_error& failure) {
        error = failure.code().value();
        return nullptr;
    }
    return waiter;
}

QueuedFileLock::Turn QueuedFileLock::take(const std::filesystem::path& path, const Open& open,
                                          std::chrono::steady_clock::time_point deadline)
{
    Turn turn;
    const auto fail = [&](int error) {
        turn.outcome = Outcome::failed;
        turn.error = error;
        return std::move(turn);
    };
    Handle file;
    if (!m_waiter) {
        file = open();
        if (!file.isOpen()) return fail(lastError());
        OVERLAPPED at{};
        at.OffsetHigh = m_offsetHigh;
        // Low offset 0, high offset m_offsetHigh, length 1: offsetHigh 1 locks byte 4294967296.
        if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD refusal = ::GetLastError();
            // Only a conflict with another holder leads to a queued wait; any other refusal fails
            // the turn.
            if (refusal != ERROR_LOCK_VIOLATION && refusal != ERROR_IO_PENDING) return fail(static_cast<int>(refusal));
            int error = 0;
            m_waiter = startWaiter(std::move(file), error);
            if (!m_waiter) return fail(error);
        }
    }
    if (m_waiter) {
        std::unique_lock lock(m_waiter->mutex);
        // False only when the deadline passes before done; m_waiter stays, so the next take
        // resumes this same request.
        if (!m_waiter->changed.wait_until(lock, deadline, [&] { return m_waiter->done; })) {
            turn.outcome = Outcome::waiting;
            return turn;
        }
        lock.unlock();
        // The thread writes nothing more to the Waiter once done is set, so these reads need no
        // lock.
        file = std::move(m_waiter->file);
        const int error = m_waiter->error;
        m_waiter.reset();
        if (error != 0) return fail(error);
    }
    // Another writer may have moved the file away while this one waited.
    FileIdentity atPath;
    // Opened for attributes only, with every sharing mode, just to learn which file the path names
    // now.
    const Handle now(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!identify(file.get(), turn.identity)) return fail(lastError());
    // Nothing at the path counts as moved too; the locked handle closes on return.
    if (!now.isOpen() || !identify(now.get(), atPath) || !(atPath == turn.identity)) {
        release(file.get());
        turn.outcome = Outcome::moved;
        return turn;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return fail(lastError());
    turn.size = size.QuadPart;
    turn.outcome = Outcome::held;
    turn.file = std::move(file);
    return turn;
}

void QueuedFileLock::abandon()
{
    if (!m_waiter) return;
    // Only the caller's handle closes here; the thread still holds the Waiter and writes to it
    // when the lock comes.
    m_waiter->file.reset();
    m_waiter.reset();
}

}  // namespace tavrin::win
