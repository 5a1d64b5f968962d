// The append log on Windows. Writers take turns through LockFileEx on one
// byte far past any end the file reaches, so that the turn keeps other
// writers out without keeping readers (an editor, findstr) from any line.
// Every handle shares deletion, so that the writer whose turn it is can move
// the full file to <file>.1 while others hold it open.

#include "platform/append_log.h"

#include "platform/file_read.h"
#include "platform/user_places.h"
#include "platform/windows_call.h"

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin {
namespace {

using win::Handle;

// How many times an append looks again after the file at the path changed
// under it (another writer moved it away, or this one did).
constexpr int kAttempts = 8;
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;
using win::kShareAll;

// Which file a handle is, whatever its path now.
bool identify(HANDLE file, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    identity = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool setSize(HANDLE file, LONGLONG size)
{
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

int lastError() { return static_cast<int>(::GetLastError()); }

int moveFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : lastError();
}

}  // namespace

namespace win {

// An exclusive lock of the turn's byte, as on Linux an flock: a wait that
// gives up leaves its request queued, a blocking LockFileEx on a thread of
// its own (a waiting LockFileEx cannot be bounded in time everywhere: wine
// ends one only when it is granted), and the next wait takes it up again. A
// lock granted on a file that the path no longer names is let go.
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

    QueuedFileLock() = default;
    ~QueuedFileLock() { abandon(); }
    QueuedFileLock(const QueuedFileLock&) = delete;
    QueuedFileLock& operator=(const QueuedFileLock&) = delete;

    Turn take(const std::filesystem::path& path, const Open& open, std::chrono::steady_clock::time_point deadline);

    // The caller's handle closes; the waiting thread's copy keeps the
    // request queued until it is granted, and lets go of it at once.
    void abandon()
    {
        if (!m_waiter) return;
        m_waiter->file.reset();
        m_waiter.reset();
    }

private:
    // The file and its lock belong to the one file object that both the
    // caller's handle and the thread's copy stand for: the lock stays with
    // it until the last of the two is closed.
    struct Waiter {
        Handle file;  // the caller's handle
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        int error = 0;
    };
    static std::shared_ptr<Waiter> startWaiter(Handle file, int& error);

    std::shared_ptr<Waiter> m_waiter;
};

std::shared_ptr<QueuedFileLock::Waiter> QueuedFileLock::startWaiter(Handle file, int& error)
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
        std::thread([waiter, lockFile = std::move(own)] {
            OVERLAPPED at{};
            at.OffsetHigh = kTurnOffsetHigh;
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
        at.OffsetHigh = kTurnOffsetHigh;
        if (!::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD refusal = ::GetLastError();
            if (refusal != ERROR_LOCK_VIOLATION && refusal != ERROR_IO_PENDING) return fail(static_cast<int>(refusal));
            int error = 0;
            m_waiter = startWaiter(std::move(file), error);
            if (!m_waiter) return fail(error);
        }
    }
    if (m_waiter) {
        std::unique_lock lock(m_waiter->mutex);
        if (!m_waiter->changed.wait_until(lock, deadline, [&] { return m_waiter->done; })) {
            turn.outcome = Outcome::waiting;
            return turn;
        }
        lock.unlock();
        file = std::move(m_waiter->file);
        const int error = m_waiter->error;
        m_waiter.reset();
        if (error != 0) return fail(error);
    }
    // Another writer may have moved the file away while this one waited.
    FileIdentity atPath;
    const Handle now(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!identify(file.get(), turn.identity)) return fail(lastError());
    if (!now.isOpen() || !identify(now.get(), atPath) || !(atPath == turn.identity)) {
        win::unlockByte(file.get(), kTurnOffsetHigh);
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

}  // namespace win

const int AppendLog::kLockHeld = EWOULDBLOCK;

struct AppendLog::System {
    win::QueuedFileLock lock;
    struct Written {
        Handle file;
        FileIdentity identity;
        LONGLONG start;
        LONGLONG end;
        bool ownLinesOnly;  // no other writer's addition came between this log's
    };
    std::optional<Written> written;
};

void AppendLog::SystemDeleter::operator()(System* system) const { delete system; }

AppendLog::AppendLog(std::filesystem::path file, std::uintmax_t maxBytes, int generations)
    : m_file(std::move(file)), m_maxBytes(maxBytes), m_generations(generations < 1 ? 1 : generations),
      m_system(new System)
{}

AppendLog::~AppendLog() { abandon(); }

std::string AppendLog::errorText(int error)
{
    if (error == kLockHeld) return "another process holds its lock";
    return win::windowsCategory().message(error);
}

int AppendLog::append(std::string_view bytes, Clock::time_point deadline)
{
    if (bytes.empty()) return 0;
    if (const std::error_code folder = makeOwnFolder(m_file.parent_path())) return folder.value();
    const auto open = [&] {
        return Handle(::CreateFileW(m_file.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        win::QueuedFileLock::Turn turn = m_system->lock.take(m_file, open, deadline);
        if (turn.outcome == win::QueuedFileLock::Outcome::waiting) return kLockHeld;
        if (turn.outcome == win::QueuedFileLock::Outcome::failed) return turn.error;
        if (turn.outcome == win::QueuedFileLock::Outcome::moved) continue;
        Handle file = std::move(turn.file);
        const LONGLONG size = turn.size;
        if (size > 0 && static_cast<std::uintmax_t>(size) + bytes.size() >= m_maxBytes) {
            m_rollError = roll(moveFile);
            if (m_rollError == 0) {
                win::unlockByte(file.get(), kTurnOffsetHigh);
                continue;
            }
        }
        // An addition is in the file whole or not at all: what a failed
        // write left is cut off again while the turn still keeps other
        // writers out.
        LARGE_INTEGER at{};
        at.QuadPart = size;
        DWORD written = 0;
        if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
            !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            const int error = lastError();
            setSize(file.get(), size);
            win::unlockByte(file.get(), kTurnOffsetHigh);
            return error;
        }
        const LONGLONG end = size + static_cast<LONGLONG>(bytes.size());
        std::optional<System::Written>& last = m_system->written;
        if (last && last->identity == turn.identity) {
            last->ownLinesOnly = last->ownLinesOnly && last->end == size;
            last->end = end;
            win::unlockByte(file.get(), kTurnOffsetHigh);
            return 0;
        }
        // The file was moved away and a new one begun: what went to the old
        // one is flushed now, once.
        const int error = flush();
        win::unlockByte(file.get(), kTurnOffsetHigh);
        last = System::Written{std::move(file), turn.identity, size, end, true};
        return error;
    }
    return ERROR_RETRY;
}

int AppendLog::flush()
{
    std::optional<System::Written>& kept = m_system->written;
    if (!kept) return 0;
    System::Written written = std::move(*kept);
    kept.reset();
    if (::FlushFileBuffers(written.file.get())) return 0;
    const int error = lastError();
    LARGE_INTEGER size{};
    if (written.ownLinesOnly &&
        win::lockByteWithin(written.file.get(), kTurnOffsetHigh, std::chrono::steady_clock::now()) &&
        ::GetFileSizeEx(written.file.get(), &size) && size.QuadPart == written.end)
        setSize(written.file.get(), written.start);
    return error;
}

void AppendLog::abandon() { m_system->lock.abandon(); }

}  // namespace tavrin
