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

// Removes the stale lock file that was inspected, and only that one: a file
// put at the name since stays. False when it cannot be removed.
bool removeStale(const std::string& path, const Inspection& stale)
{
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) return errno == ENOENT;
    const FileIdentity there{static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino)};
    if (!(there == stale.identity)) return true;  // the next round looks again
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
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

UucpLock::UucpLock(const std::string& lockDirectory, const std::string& lockFileName)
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
            // A folder that cannot be written (or another user's stale file
            // in a sticky one) keeps the stale file; flock and TIOCEXCL still
            // keep the port ours.
            if (!removeStale(path, found)) return;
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
