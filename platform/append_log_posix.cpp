#include "platform/append_log.h"

#include "platform/file_lock_posix.h"
#include "platform/posix_call.h"
#include "platform/user_places.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace tavrin {
namespace {

using posix::FileDescriptor;
using posix::QueuedFileLock;
using posix::retryOnEintr;

// How many times an append looks again after the file at the path changed
// under it (another writer moved it away, or this one did).
constexpr int kAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int moveFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Opens the log at path for appending, never through a symbolic link and
// never blocking (a FIFO put there), creating it when missing. A file made
// in place of one that was moved to <path>.1 takes over that file's owner,
// group and mode, where the process may give them.
FileDescriptor openLogFile(const std::filesystem::path& path, const std::optional<struct stat>& movedFile)
{
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileDescriptor file(retryOnEintr([&] { return ::open(path.c_str(), kFlags); }));
        if (file.isOpen() || errno != ENOENT) return file;
        // The mode the umask leaves, as for any file a user's program makes.
        FileDescriptor created(retryOnEintr([&] { return ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666); }));
        if (!created.isOpen()) {
            if (errno == EEXIST) continue;  // another writer made it meanwhile
            return created;
        }
        if (movedFile) {
            [[maybe_unused]] const int ownerKept = ::fchown(created.get(), movedFile->st_uid, movedFile->st_gid);
            [[maybe_unused]] const int modeKept = ::fchmod(created.get(), movedFile->st_mode & 07777);
        }
        return created;
    }
    errno = EEXIST;
    return FileDescriptor();
}

}  // namespace

const int AppendLog::kLockHeld = EWOULDBLOCK;

// The file this log's additions went to last, kept open until they are
// flushed, and where in it they lie.
struct AppendLog::System {
    QueuedFileLock lock;
    struct Written {
        FileDescriptor file;
        struct stat identity;
        off_t start;
        off_t end;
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

std::string AppendLog::errorText(int error) { return std::strerror(error); }

// Another writer may append at once: each holds an exclusive flock on the
// file while it looks at its size, moves it and writes, and one that finds
// the file it locked moved away meanwhile (while it waited) starts again on
// the file now at the path, so its additions never land in the older copy.
int AppendLog::append(std::string_view bytes, Clock::time_point deadline)
{
    if (bytes.empty()) return 0;
    if (const std::error_code folder = makeOwnFolder(m_file.parent_path())) return folder.value();
    std::optional<struct stat> movedFile;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QueuedFileLock::Turn turn = m_system->lock.take(
            m_file.string(), [&] { return openLogFile(m_file, movedFile); }, deadline);
        if (turn.outcome == QueuedFileLock::Outcome::waiting) return kLockHeld;
        if (turn.outcome == QueuedFileLock::Outcome::failed) return turn.error;
        if (turn.outcome == QueuedFileLock::Outcome::moved) continue;
        FileDescriptor file = std::move(turn.file);
        const struct stat& locked = turn.info;
        const bool full =
            locked.st_size > 0 && static_cast<std::uintmax_t>(locked.st_size) + bytes.size() >= m_maxBytes;
        if (full) {
            m_rollError = roll(moveFile);
            if (m_rollError == 0) {
                movedFile = locked;
                continue;
            }
        }
        // An addition is in the file whole or not at all: what a failed
        // write left is cut off again while the lock still keeps other
        // writers out.
        if (!posix::writeAll(file.get(), bytes)) {
            const int error = errno;
            [[maybe_unused]] const int cut = ::ftruncate(file.get(), locked.st_size);
            return error;
        }
        const off_t end = locked.st_size + static_cast<off_t>(bytes.size());
        std::optional<System::Written>& written = m_system->written;
        if (written && sameFile(written->identity, locked)) {
            written->ownLinesOnly = written->ownLinesOnly && written->end == locked.st_size;
            written->end = end;
            return 0;
        }
        // The file was moved away and a new one begun: what went to the old
        // one is flushed now, once.
        const int error = flush();
        // Kept open for the flush, but not locked: other writers go on.
        ::flock(file.get(), LOCK_UN);
        written = System::Written{std::move(file), locked, locked.st_size, end, true};
        return error;
    }
    return EAGAIN;
}

// A flush can take milliseconds, which a writer between two frames on the
// line must not spend: it flushes once, at its end.
int AppendLog::flush()
{
    std::optional<System::Written>& kept = m_system->written;
    if (!kept) return 0;
    System::Written written = std::move(*kept);
    kept.reset();
    if (::fsync(written.file.get()) == 0) return 0;
    const int error = errno;
    struct stat now {};
    if (written.ownLinesOnly && ::flock(written.file.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(written.file.get(), &now) == 0 && now.st_size == written.end) [[maybe_unused]]
        const int cut = ::ftruncate(written.file.get(), written.start);
    return error;
}

void AppendLog::abandon() { m_system->lock.abandon(); }

}  // namespace tavrin
