// Safe changes on Windows. A change goes to a hidden temporary file beside
// the file, flushed, then moved over it in one step (MoveFileExW with
// write-through), so a reader sees the old content or the new; writers take
// turns through LockFileEx on "<file>.lock". Readers open with every sharing
// mode (file_read_windows.cpp), so that neither they nor the change wait for
// the other.

#include "platform/safe_file.h"

#include "platform/windows_call.h"

#include <chrono>
#include <cwctype>
#include <filesystem>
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

using win::kShareAll;

// The turn of one writer: an exclusive lock on the lock file, let go when
// the handle closes.
class WriterTurn {
public:
    explicit WriterTurn(const std::wstring& lockPath)
        : m_file(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN, nullptr))
    {
        if (!m_file.isOpen()) throwLastError("lock file");
        if (!win::lockByteWithin(m_file.get(), 0, std::chrono::steady_clock::now() + kTurnWait)) throwLastError("lock");
    }

private:
    Handle m_file;
};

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
        Handle out(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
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

// A wait for the writers' turn here is Windows' own (WriterTurn), which
// calls nobody back: the window that would go on meanwhile is not built for
// Windows.
void changeWholeFile(const std::string& path, const ContentChange& change, TemporaryFile /*temporary*/,
                     const WhileWaiting& /*whileWaiting*/)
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

}  // namespace tavrin
