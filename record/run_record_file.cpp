#include "record/run_record.h"

#include "platform/posix_call.h"
#include "platform/user_places.h"
#include "record/record_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

namespace tavrin {

// The file this run's lines were last written to, kept open until they are
// flushed, and where in it they lie.
struct RunRecord::Written {
    posix::FileDescriptor file;
    struct stat identity;
    off_t start;
    off_t end;
    bool ownLinesOnly;  // no other writer's line came between this run's
};

void RunRecord::WrittenDeleter::operator()(Written* written) const { delete written; }

namespace {

using posix::FileDescriptor;
using posix::retryOnEintr;

using Clock = std::chrono::steady_clock;

// How many times an append looks again after the file at the path changed
// under it (another writer moved it away, or this one did).
constexpr int kAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the record at path for appending, never through a symbolic link and
// never blocking (a FIFO put there), creating it when missing. A file made
// in place of one that was moved to <path>.1 takes over that file's owner,
// group and mode, where the process may give them.
FileDescriptor openRecordFile(const std::filesystem::path& path, const std::optional<struct stat>& movedFile)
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

long localTime(std::time_t seconds, std::tm& local)
{
    ::localtime_r(&seconds, &local);
    return local.tm_gmtoff / 60;
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

// Every path is a file system's, from its root or from the working folder.
bool wholeAsSpelled(const std::filesystem::path& /*path*/) { return false; }

std::string RunRecord::errorText(int error) { return std::strerror(error); }

// The run's lines reach the disk once, as it ends, rather than line by line:
// a flush can take milliseconds, which a pause after a frame must not. Should
// the flush fail, the run's lines go again where no other writer's lines came
// after them (the usual case), so that the record holds the whole run safely
// or none of it; the run's one warning tells which.
int RunRecord::flushWritten()
{
    if (!m_written) return 0;
    Written written = std::move(*m_written);
    m_written.reset();
    if (::fsync(written.file.get()) == 0) return 0;
    const int error = errno;
    struct stat now {};
    if (written.ownLinesOnly && ::flock(written.file.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(written.file.get(), &now) == 0 && now.st_size == written.end)
        [[maybe_unused]] const int cut = ::ftruncate(written.file.get(), written.start);
    return error;
}

// The window and any number of command-line runs may append at once: each
// holds an exclusive flock on the file while it looks at its size, moves it
// and writes, and one that finds the file it locked moved away meanwhile
// (while it waited) starts again on the file now at the path, so its lines
// never land in the older copy.
int RunRecord::writeKept(Clock::time_point deadline)
{
    if (m_kept.empty()) return 0;
    if (const std::error_code folder = makeOwnFolder(m_file.parent_path())) return folder.value();
    std::optional<struct stat> movedFile;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QueuedFileLock::Turn turn =
            m_lock.take(m_file.string(), [&] { return openRecordFile(m_file, movedFile); }, deadline);
        if (turn.outcome == QueuedFileLock::Outcome::waiting) return EWOULDBLOCK;
        if (turn.outcome == QueuedFileLock::Outcome::failed) return turn.error;
        if (turn.outcome == QueuedFileLock::Outcome::moved) continue;
        FileDescriptor file = std::move(turn.file);
        const struct stat& locked = turn.info;
        if (locked.st_size > 0 && static_cast<std::uintmax_t>(locked.st_size) + m_kept.size() >= kMaxFileBytes) {
            const std::filesystem::path old = m_file.string() + ".1";
            if (::rename(m_file.c_str(), old.c_str()) != 0) return errno;
            movedFile = locked;
            continue;
        }
        // A line is in the file whole or not at all: what a failed write
        // left is cut off again while the lock still keeps other writers out.
        if (!posix::writeAll(file.get(), m_kept)) {
            const int error = errno;
            [[maybe_unused]] const int cut = ::ftruncate(file.get(), locked.st_size);
            return error;
        }
        const off_t end = locked.st_size + static_cast<off_t>(m_kept.size());
        m_kept.clear();
        if (m_written && sameFile(m_written->identity, locked)) {
            m_written->ownLinesOnly = m_written->ownLinesOnly && m_written->end == locked.st_size;
            m_written->end = end;
            return 0;
        }
        // The file was moved away and a new one begun: the lines in the old
        // one are flushed now, once.
        const int error = flushWritten();
        // Kept open for the flush, but not locked: other writers go on.
        ::flock(file.get(), LOCK_UN);
        m_written.reset(new Written{std::move(file), locked, locked.st_size, end, true});
        return error;
    }
    return EAGAIN;
}

}  // namespace tavrin
