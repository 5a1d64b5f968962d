// Safe changes on Windows. A change goes to a hidden temporary file beside
// the file, flushed, then moved over it in one step (MoveFileExW with
// write-through), so a reader sees the old content or the new; writers take
// turns through LockFileEx on "<file>.lock", each waiting in the system's
// queue (file_lock_windows.h). Readers open with every sharing mode
// (file_read_windows.cpp), so that neither they nor the change wait for the
// other.

#include "platform/safe_file.h"

#include "platform/file_lock_windows.h"
#include "platform/temporary_names.h"
#include "platform/windows_call.h"

#include <chrono>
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
// How many times a writer opens the lock file again when it was replaced
// while the writer waited for it.
constexpr int kTurnAttempts = 4;
// A scanner or an indexer may hold the file open for a moment without
// letting it be replaced; the move is tried again for about a second.
constexpr int kMoveAttempts = 20;
constexpr std::chrono::milliseconds kMoveRetryPause{50};

using win::kShareAll;

// The turn of one writer: an exclusive lock on the first byte of the lock
// file (where copies of the program before this one lock it too, so that
// they take turns with it), let go when the turn ends.
class WriterTurn {
public:
    explicit WriterTurn(const std::filesystem::path& lockPath)
    {
        const auto open = [&] {
            return Handle(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr));
        };
        const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
        for (int attempt = 0; attempt < kTurnAttempts; ++attempt) {
            win::QueuedFileLock::Turn turn = m_lock.take(lockPath, open, deadline);
            switch (turn.outcome) {
            case win::QueuedFileLock::Outcome::held: m_file = std::move(turn.file); return;
            case win::QueuedFileLock::Outcome::moved: continue;
            case win::QueuedFileLock::Outcome::waiting: throwLastError("lock", WAIT_TIMEOUT);
            case win::QueuedFileLock::Outcome::failed: throwLastError("lock", static_cast<DWORD>(turn.error));
            }
        }
        throwLastError("lock", ERROR_RETRY);
    }
    ~WriterTurn() { m_lock.release(m_file.get()); }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    win::QueuedFileLock m_lock{0};
    Handle m_file;
};

// In lower case, as the file system compares names without it.
std::wstring temporaryName(const std::filesystem::path& file)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string suffix;
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    return toWide(temporaryFileName(file.filename().string(), ::GetCurrentProcessId(), suffix));
}

// Whether the process numbered writer has ended. A process that another
// user runs cannot be opened but is there all the same; one that has ended
// may still be held open by a handle somewhere, and then tells it has ended.
bool writerEnded(std::uint32_t writer)
{
    if (writer == ::GetCurrentProcessId()) return false;
    const Handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, writer));
    if (!process.isOpen()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

// Called in the writer's turn. A writer killed while it held the turn leaves
// its temporary behind; its process has ended. Only what is certainly such a
// leftover goes: the marked name, a hidden regular file (no folder, no
// link), owned by this user as the writer's temporaries are. Removing them
// is a courtesy: a failure here must not fail the save.
void removeLeftoverTemporaries(const std::filesystem::path& file)
{
    const std::string fileName = file.filename().string();
    const std::filesystem::path folder = file.parent_path();
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = (folder / (L"." + file.filename().wstring() + L".tavrin-tmp.*")).wstring();
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        const std::uint32_t writer = writerOfTemporary(win::toUtf8(name), fileName);
        constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        if (writer == 0 || (found.dwFileAttributes & kNotAFile) || !(found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN))
            continue;
        const std::filesystem::path leftover = folder / name;
        if (!writerEnded(writer) || !win::FileSecurity(leftover.wstring()).ownedByThisUser()) continue;
        ::DeleteFileW(leftover.c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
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
    removeLeftoverTemporaries(file);
    const std::optional<std::string> old = readWholeFile(path);
    const std::string content = change(old ? std::string_view(*old) : std::string_view());
    moveIntoPlace(writeTemporary(file, content), file);
}

}  // namespace tavrin
