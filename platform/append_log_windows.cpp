// The append log on Windows. Writers take turns through LockFileEx on one
// byte far past any end the file reaches, so that the turn keeps other
// writers out without keeping readers (an editor, findstr) from any line;
// a wait for it keeps its place in the system's queue (file_lock_windows.h).
// Every handle shares deletion, so that the writer whose turn it is can move
// the full file to <file>.1 while others hold it open.

#include "platform/append_log.h"

#include "platform/file_lock_windows.h"
#include "platform/file_read.h"
#include "platform/user_places.h"
#include "platform/windows_call.h"

#include <cerrno>
#include <optional>

namespace tavrin {
namespace {

using win::Handle;

// How many times an append looks again after the file at the path changed
// under it (another writer moved it away, or this one did).
constexpr int kAttempts = 8;
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;
using win::kShareAll;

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

const int AppendLog::kLockHeld = EWOULDBLOCK;

struct AppendLog::System {
    win::QueuedFileLock lock{kTurnOffsetHigh};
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
