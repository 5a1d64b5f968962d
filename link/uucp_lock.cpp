#include "link/uucp_lock.h"

#include "link/com_port_error.h"
#include "platform/posix_call.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

namespace tavrin {
namespace {

using posix::retryOnEintr;

enum class Holder { None, Running, Stale };

std::optional<long> pidIn(const posix::FileDescriptor& file)
{
    char text[32] = {};
    const ssize_t n = retryOnEintr([&] { return ::read(file.get(), text, sizeof text - 1); });
    if (n <= 0) return std::nullopt;
    std::size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t') ++i;
    long pid = 0;
    for (; std::isdigit(static_cast<unsigned char>(text[i])) && pid < 100'000'000; ++i)
        pid = pid * 10 + (text[i] - '0');
    if (pid <= 0) return std::nullopt;
    return pid;
}

posix::FileDescriptor openForReading(const std::string& path)
{
    return posix::FileDescriptor(retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
}

// A file that cannot be read or holds no PID may be one that another program
// is writing at this moment, so it counts as held, as minicom counts it.
Holder holderOf(const std::string& path)
{
    const posix::FileDescriptor file = openForReading(path);
    if (!file.isOpen()) return errno == ENOENT ? Holder::None : Holder::Running;
    const std::optional<long> pid = pidIn(file);
    if (!pid) return Holder::Running;
    // EPERM: the process runs under another user; it still holds the port.
    if (::kill(static_cast<pid_t>(*pid), 0) == 0 || errno != ESRCH) return Holder::Running;
    return Holder::Stale;
}

enum class Created { Yes, AlreadyThere, FolderNotWritable };

// Creates the file only if it does not exist, so that of two programs taking
// the lock at once only one succeeds.
Created createLockFile(const std::string& path)
{
    const posix::FileDescriptor fd(retryOnEintr(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); }));
    if (!fd.isOpen()) return errno == EEXIST ? Created::AlreadyThere : Created::FolderNotWritable;
    ::fchmod(fd.get(), 0644);  // readable by every other serial program, whatever our umask
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const ssize_t written =
        retryOnEintr([&] { return ::write(fd.get(), text, static_cast<std::size_t>(length)); });
    if (written == length) return Created::Yes;
    // A lock file without our PID would count as held by nobody knows whom.
    ::unlink(path.c_str());
    return Created::FolderNotWritable;
}

}  // namespace

std::optional<long> lockFilePid(const std::string& path)
{
    const posix::FileDescriptor file = openForReading(path);
    if (!file.isOpen()) return std::nullopt;
    return pidIn(file);
}

UucpLock::UucpLock(const std::string& lockDirectory, const std::string& lockFileName)
{
    const std::string path = lockDirectory + "/" + lockFileName;
    // A few rounds, in case another program takes or drops the lock between
    // our look and our creating it.
    for (int round = 0; round < 3; ++round) {
        switch (holderOf(path)) {
        case Holder::Running:
            throw EComPort(ComStep::OpenDevice, EBUSY);
        case Holder::Stale:
            // A folder that cannot be written keeps the stale file; flock and
            // TIOCEXCL still keep the port ours.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return;
            break;
        case Holder::None:
            break;
        }
        switch (createLockFile(path)) {
        case Created::Yes:
            m_path = path;
            return;
        case Created::FolderNotWritable:
            return;
        case Created::AlreadyThere:
            break;
        }
    }
    throw EComPort(ComStep::OpenDevice, EBUSY);
}

UucpLock::~UucpLock()
{
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace tavrin
