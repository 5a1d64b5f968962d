// The record's file on Windows. Writers take turns through LockFileEx on one
// byte far past any end the file reaches, so that the turn keeps other
// writers out without keeping readers (an editor, findstr) from any line.
// Every handle shares deletion, so that the writer whose turn it is can move
// the full file to <file>.1 while others hold it open.

#include "record/run_record.h"

#include "platform/user_places.h"
#include "platform/windows_call.h"
#include "record/record_system.h"

#include <cerrno>

namespace tavrin {

// Which file a handle is, whatever its path now: the Written record keeps it.
struct RecordFileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const RecordFileIdentity&) const = default;
};

namespace {

using win::Handle;
using Clock = std::chrono::steady_clock;

// How many times an append looks again after the file at the path changed
// under it (another writer moved it away, or this one did).
constexpr int kAttempts = 8;
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;

bool identify(HANDLE file, RecordFileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool setSize(HANDLE file, LONGLONG size)
{
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

int lastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

struct RunRecord::Written {
    Handle file;
    RecordFileIdentity identity;
    LONGLONG start;
    LONGLONG end;
    bool ownLinesOnly;  // no other writer's line came between this run's
};

void RunRecord::WrittenDeleter::operator()(Written* written) const { delete written; }

long localTime(std::time_t seconds, std::tm& local)
{
    ::localtime_s(&local, &seconds);
    std::tm asUtc = local;
    return static_cast<long>((::_mkgmtime(&asUtc) - seconds) / 60);
}

unsigned long processId() { return ::GetCurrentProcessId(); }

// The device namespace (\\.\) and the paths taken without parsing (\\?\),
// which the standard library would read as a folder "." or "?" below the root.
bool wholeAsSpelled(const std::filesystem::path& path)
{
    const std::wstring& text = path.native();
    const auto separator = [&text](std::size_t i) { return text[i] == L'\\' || text[i] == L'/'; };
    return text.size() >= 4 && separator(0) && separator(1) && (text[2] == L'.' || text[2] == L'?') && separator(3);
}

std::string RunRecord::errorText(int error)
{
    if (error == EWOULDBLOCK) return "another process holds its lock";
    return win::windowsCategory().message(error);
}

int RunRecord::flushWritten()
{
    if (!m_written) return 0;
    const std::unique_ptr<Written, WrittenDeleter> written = std::move(m_written);
    if (::FlushFileBuffers(written->file.get())) return 0;
    const int error = lastError();
    LARGE_INTEGER size{};
    if (written->ownLinesOnly && win::lockByteWithin(written->file.get(), kTurnOffsetHigh, Clock::now()) &&
        ::GetFileSizeEx(written->file.get(), &size) && size.QuadPart == written->end)
        setSize(written->file.get(), written->start);
    return error;
}

int RunRecord::writeKept(Clock::time_point deadline)
{
    if (m_kept.empty()) return 0;
    if (const std::error_code folder = makeOwnFolder(m_file.parent_path())) return folder.value();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Handle file(::CreateFileW(m_file.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.isOpen()) return lastError();
        if (!win::lockByteWithin(file.get(), kTurnOffsetHigh, deadline))
            return ::GetLastError() == WAIT_TIMEOUT ? EWOULDBLOCK : lastError();
        // Another writer may have moved the file away while this one waited.
        RecordFileIdentity locked;
        RecordFileIdentity atPath;
        const Handle now(::CreateFileW(m_file.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!identify(file.get(), locked)) return lastError();
        if (!now.isOpen() || !identify(now.get(), atPath) || !(atPath == locked)) continue;
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file.get(), &size)) return lastError();
        if (size.QuadPart > 0 && static_cast<std::uintmax_t>(size.QuadPart) + m_kept.size() >= kMaxFileBytes) {
            const std::filesystem::path old = m_file.wstring() + L".1";
            if (!::MoveFileExW(m_file.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) return lastError();
            continue;
        }
        // A line is in the file whole or not at all: what a failed write
        // left is cut off again while the turn still keeps other writers out.
        LARGE_INTEGER at = size;
        DWORD written = 0;
        if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
            !::WriteFile(file.get(), m_kept.data(), static_cast<DWORD>(m_kept.size()), &written, nullptr) ||
            written != m_kept.size()) {
            const int error = lastError();
            setSize(file.get(), size.QuadPart);
            return error;
        }
        const LONGLONG end = size.QuadPart + static_cast<LONGLONG>(m_kept.size());
        m_kept.clear();
        if (m_written && m_written->identity == locked) {
            m_written->ownLinesOnly = m_written->ownLinesOnly && m_written->end == size.QuadPart;
            m_written->end = end;
            win::unlockByte(file.get(), kTurnOffsetHigh);
            return 0;
        }
        // The file was moved away and a new one begun: the lines in the old
        // one are flushed now, once.
        const int error = flushWritten();
        win::unlockByte(file.get(), kTurnOffsetHigh);
        m_written.reset(new Written{std::move(file), locked, size.QuadPart, end, true});
        return error;
    }
    return ERROR_RETRY;
}

}  // namespace tavrin
