// Whole-file reads and safe changes on Windows. A change goes to a hidden
// temporary file beside the file, flushed, then moved over it in one step
// (MoveFileExW with write-through), so a reader sees the old content or the
// new; writers take turns through LockFileEx on "<file>.lock". Readers open
// with every sharing mode, so that neither they nor the change wait for the
// other.

#include "platform/safe_file.h"

#include "platform/windows_call.h"

#include <chrono>
#include <cwctype>
#include <random>
#include <thread>

namespace tavrin {
namespace {

using win::Handle;
using win::throwLastError;
using win::toWide;

// How long a writer waits for its turn: as long as a writer of this user
// waits on Linux, for there is no telling here whose process holds the lock.
constexpr std::chrono::seconds kTurnWait{10};
// A scanner or an indexer may hold the file open for a moment without
// letting it be replaced; the move is tried again for about a second.
constexpr int kMoveAttempts = 20;
constexpr std::chrono::milliseconds kMoveRetryPause{50};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

[[noreturn]] void refuse(const char* why, DWORD error)
{
    throw RefusedFile(static_cast<int>(error), win::windowsCategory(), why);
}

// The turn of one writer: an exclusive lock on the lock file, let go when
// the handle closes.
class WriterTurn {
public:
    explicit WriterTurn(const std::wstring& lockPath)
        : m_file(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN, nullptr))
    {
        if (!m_file.isOpen()) throwLastError("lock file");
        if (!win::lockByteWithin(m_file.get(), 0, std::chrono::steady_clock::now() + kTurnWait))
            throwLastError("lock");
    }

private:
    Handle m_file;
};

// The device names that Win32 maps in every folder, whatever follows them
// after a dot: a path ending in one names a device, not a file.
bool isDeviceName(const std::filesystem::path& path)
{
    static constexpr std::wstring_view kReserved[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    const std::wstring text = path.wstring();
    if (text.starts_with(L"\\\\.\\") || text.starts_with(L"\\\\?\\GLOBALROOT")) return true;
    std::wstring stem = path.filename().wstring();
    stem = stem.substr(0, stem.find(L'.'));
    for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    for (const std::wstring_view name : kReserved)
        if (stem == name) return true;
    const bool numbered = stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
                          stem[3] >= L'1' && stem[3] <= L'9';
    return numbered;
}

std::wstring temporaryName(const std::filesystem::path& file)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::wstring suffix;
    for (int i = 0; i < 6; ++i) suffix += static_cast<wchar_t>(kLetters[random() % (sizeof kLetters - 1)]);
    return L"." + file.filename().wstring() + L".tavrin-tmp." + std::to_wstring(::GetCurrentProcessId()) + L"." +
           suffix;
}

void writeAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) throwLastError("write");
        bytes.remove_prefix(written);
    }
}

// The new content in a file of its own beside the old, on disk; its path.
std::filesystem::path writeTemporary(const std::filesystem::path& file, std::string_view content)
{
    for (;;) {
        const std::filesystem::path temporary = file.parent_path() / temporaryName(file);
        Handle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                                 nullptr));
        if (!out.isOpen()) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            throwLastError("temporary file");
        }
        try {
            writeAll(out.get(), content);
            if (!::FlushFileBuffers(out.get())) throwLastError("flush");
        } catch (...) {
            out.reset();
            ::DeleteFileW(temporary.c_str());
            throw;
        }
        return temporary;
    }
}

void moveIntoPlace(const std::filesystem::path& temporary, const std::filesystem::path& file)
{
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // The file keeps the look of the one it replaced: visible.
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            return;
        }
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kMoveAttempts) {
            ::DeleteFileW(temporary.c_str());
            throwLastError("replace", error);
        }
        std::this_thread::sleep_for(kMoveRetryPause);
    }
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path)
{
    const std::wstring name = toWide(path);
    // A device (a port, the console) is never opened: opening may already
    // change its lines, and reading could wait for ever.
    if (isDeviceName(name)) refuse("not a regular file", ERROR_BAD_FILE_TYPE);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return std::nullopt;
        throwLastError("read", error);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) refuse("not a regular file", ERROR_DIRECTORY);
    const Handle file(::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen()) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) return std::nullopt;
        throwLastError("open", error);
    }
    // A device or a pipe at the name (\\.\COM1, a named pipe) is never read.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) refuse("not a regular file", ERROR_BAD_FILE_TYPE);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) throwLastError("size");
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxWholeFileBytes) refuse("file too large", ERROR_FILE_TOO_LARGE);
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t used = 0;
    while (used < bytes.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), bytes.data() + used, static_cast<DWORD>(bytes.size() - used), &got, nullptr))
            throwLastError("read");
        if (got == 0) break;  // shortened meanwhile
        used += got;
    }
    bytes.resize(used);
    return bytes;
}

void changeWholeFile(const std::string& path, const ContentChange& change, TemporaryFile /*temporary*/)
{
    const std::filesystem::path file(toWide(path));
    const WriterTurn turn(file.wstring() + L".lock");
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        throwLastError("read-only file", ERROR_ACCESS_DENIED);
    const std::optional<std::string> old = readWholeFile(path);
    const std::string content = change(old ? std::string_view(*old) : std::string_view());
    moveIntoPlace(writeTemporary(file, content), file);
}

// The run record takes its turns with LockFileEx of its own on Windows
// (record/run_record_windows.cpp); no request is ever queued here.
QueuedFileLock::Turn QueuedFileLock::take(const std::string& /*path*/, const Open& /*open*/,
                                          std::chrono::steady_clock::time_point /*deadline*/)
{
    Turn turn;
    turn.error = ENOSYS;
    return turn;
}

void QueuedFileLock::abandon() { m_waiter.reset(); }

}  // namespace tavrin
