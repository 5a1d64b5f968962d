#include "link/uucp_lock.h"

#include "link/com_port_error.h"
#include "link/printable_text.h"
#include "platform/file_read.h"
#include "platform/posix_call.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tavrin {
namespace {

using posix::retryOnEintr;

// An HDB lock file holds 11 bytes, Qt's its PID, program and host name; a
// file far larger was not written as a lock by anyone.
constexpr std::uint64_t kLargestLockFile = 4096;
// The PID is at the start; the rest of the file is never needed.
constexpr std::size_t kBytesRead = 64;

// The PID at the start of text: blanks, then digits, then the end of the
// text or a blank or line end. Nothing when the text holds no such number.
std::optional<long> pidIn(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t digits = i;
    long pid = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (i - digits >= 10) return std::nullopt;
        pid = pid * 10 + (text[i] - '0');
    }
    if (i == digits || pid <= 0 || pid > INT_MAX) return std::nullopt;
    if (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) return std::nullopt;
    return pid;
}

struct Inspection {
    LockFileState state;
    // The file that was read, so that only that one is removed when stale.
    FileIdentity identity;
};

Inspection inTheWay(std::string what)
{
    Inspection found;
    found.state.kind = LockFileState::Kind::InTheWay;
    found.state.what = std::move(what);
    return found;
}

std::string linkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// What is in the way at a lock file's name, for a person.
Inspection refused(const std::string& path)
{
    const FileKind kind = fileKindAt(path);
    if (kind == FileKind::none) return {};  // gone meanwhile
    if (kind == FileKind::link) {
        const std::string target = linkTarget(path);
        return inTheWay(kindText(kind) + (target.empty() ? "" : " to " + printable(target)) + ", not a lock file");
    }
    return inTheWay(kindText(kind) + ", not a lock file");
}

Inspection inspect(const std::string& path)
{
    // Another program's file in a folder that every user may write: never
    // through a link, nothing waited for, and only its start is needed.
    ReadOptions options;
    options.maxBytes = kBytesRead;
    options.cutAtMax = true;
    options.links = Links::notFollowed;
    std::optional<FileContent> file;
    try {
        file = readFile(path, options);
    } catch (const RefusedFile&) {
        return refused(path);
    } catch (const std::system_error& failure) {
        return inTheWay("a file that cannot be read (" + std::string(std::strerror(failure.code().value())) + ")");
    }
    if (!file) return {};
    if (file->size > kLargestLockFile)
        return inTheWay("a file of " + std::to_string(file->size) + " bytes, too large for a lock file");
    // A file that holds no PID may be one that another program is writing at
    // this moment, so it counts as held, as minicom counts it.
    const std::optional<long> pid = pidIn(file->bytes);
    if (!pid) return inTheWay("a file that holds no process number");
    Inspection found;
    found.state.pid = *pid;
    found.identity = file->identity;
    // EPERM: the process runs under another user; it still holds the port.
    const bool running = ::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH;
    found.state.kind = running ? LockFileState::Kind::Held : LockFileState::Kind::Stale;
    return found;
}

// What became of a stale lock file that was to be taken over.
enum class TakeOver {
    removed,  // gone: the name is free, or taken by another program, for the next look to tell
    kept,     // it cannot be moved (a folder that cannot be written, another user's file in a sticky one)
};

// The name a stale lock file is moved to while it is looked at again: hidden,
// in the lock folder (a rename stays in its file system), and this
// process's own.
std::string asideName(const std::string& path, int attempt)
{
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".stale." + std::to_string(::getpid()) + "." +
           std::to_string(attempt);
}

// Moves whatever is at from to the free name to; false with errno set.
bool moveToFreeName(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system without RENAME_NOREPLACE: the name is this process's own.
    if (errno != EINVAL) return false;
    struct stat there {};
    if (::lstat(to.c_str(), &there) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Removes the stale lock file that was looked at, and only that one. Between
// the look and now another program may have removed it and written its own
// lock at the name, or rewritten it; a removal by name would take that lock
// away. So whatever is at the name is moved aside in one step, where no one
// else looks, and looked at again there: only the stale file that was seen
// is removed, anything else goes back to its name at once.
TakeOver takeOverStale(const std::string& path, const Inspection& stale)
{
    std::string aside;
    for (int attempt = 0;; ++attempt) {
        aside = asideName(path, attempt);
        if (moveToFreeName(path, aside)) break;
        if (errno == ENOENT) return TakeOver::removed;  // gone meanwhile: the next look tells
        if (errno != EEXIST || attempt == 9) return TakeOver::kept;
    }
    const Inspection moved = inspect(aside);
    if (moved.state.kind == LockFileState::Kind::Stale && moved.identity == stale.identity) {
        ::unlink(aside.c_str());
        return TakeOver::removed;
    }
    // Another program's lock file, back at its name. Should a third have
    // taken the name in the moment it was away, that one holds the port
    // now; the file moved aside is then removed rather than left there.
    if (!moveToFreeName(aside, path)) ::unlink(aside.c_str());
    return TakeOver::removed;
}

enum class Created { Yes, AlreadyThere, FolderNotWritable };

// Creates the file only if nothing is at its name (O_EXCL follows no link),
// so that of two programs taking the lock at once only one succeeds.
Created createLockFile(const std::string& path)
{
    const posix::FileDescriptor fd(
        retryOnEintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); }));
    if (!fd.isOpen()) return errno == EEXIST ? Created::AlreadyThere : Created::FolderNotWritable;
    ::fchmod(fd.get(), 0644);  // readable by every other serial program, whatever our umask
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const ssize_t written = retryOnEintr([&] { return ::write(fd.get(), text, static_cast<std::size_t>(length)); });
    if (written == length) return Created::Yes;
    // A lock file without our PID would count as held by nobody knows whom.
    ::unlink(path.c_str());
    return Created::FolderNotWritable;
}

}  // namespace

LockFileState inspectLockFile(const std::string& path) { return inspect(path).state; }

UucpLock::UucpLock(const std::string& lockDirectory, const std::string& lockFileName,
                   const std::function<void()>& beforeTakeOver)
{
    const std::string path = lockDirectory + "/" + lockFileName;
    const EComPort held(ComStep::OpenDevice, EBUSY, OpenRefusal::LockFile);
    // A few rounds, in case another program takes or drops the lock between
    // our look and our creating it.
    for (int round = 0; round < 3; ++round) {
        const Inspection found = inspect(path);
        switch (found.state.kind) {
        case LockFileState::Kind::Held:
        case LockFileState::Kind::InTheWay: throw held;
        case LockFileState::Kind::Stale:
            if (beforeTakeOver) beforeTakeOver();
            // A folder that cannot be written (or another user's stale file
            // in a sticky one) keeps the stale file; flock and TIOCEXCL still
            // keep the port ours.
            if (takeOverStale(path, found) == TakeOver::kept) return;
            break;
        case LockFileState::Kind::Missing: break;
        }
        switch (createLockFile(path)) {
        case Created::Yes: m_path = path; return;
        case Created::FolderNotWritable: return;
        case Created::AlreadyThere: break;
        }
    }
    throw held;
}

UucpLock::~UucpLock()
{
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace tavrin
