#include "uucp_lock.h"

#include "com_port_error.h"
#include "posix_call.h"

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

// Reads the PID in either the HDB form ("      1234\n") or the plain form of
// Qt's lock files ("1234\n<app>\n<host>\n"). A file that cannot be read or
// holds no PID may be one that another program is writing at this moment, so
// it counts as held, as minicom counts it.
Holder holderOf(const std::string& path)
{
    const int fd = retryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return errno == ENOENT ? Holder::None : Holder::Running;
    char text[32] = {};
    const ssize_t n = retryOnEintr([&] { return ::read(fd, text, sizeof text - 1); });
    ::close(fd);
    if (n <= 0) return Holder::Running;

    std::size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t') ++i;
    long pid = 0;
    for (; std::isdigit(static_cast<unsigned char>(text[i])) && pid < 100'000'000; ++i)
        pid = pid * 10 + (text[i] - '0');
    if (pid <= 0) return Holder::Running;
    // EPERM: the process runs under another user; it still holds the port.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return Holder::Running;
    return Holder::Stale;
}

// Creates the file only if it does not exist, so that of two programs taking
// the lock at once only one succeeds.
bool createLockFile(const std::string& path)
{
    const int fd = retryOnEintr(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); });
    if (fd < 0) return false;
    ::fchmod(fd, 0644);  // readable by every other serial program, whatever our umask
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    const ssize_t written = retryOnEintr([&] { return ::write(fd, text, static_cast<std::size_t>(length)); });
    ::close(fd);
    if (written == length) return true;
    ::unlink(path.c_str());
    errno = EIO;
    return false;
}

}  // namespace

UucpLock::UucpLock(const std::string& lockDirectory, const std::string& lockFileName)
{
    const std::string path = lockDirectory + "/" + lockFileName;
    // A few rounds, in case another program takes or drops the lock between
    // our look and our creating it.
    for (int round = 0; round < 3; ++round) {
        switch (holderOf(path)) {
        case Holder::Running:
            throw EComPort(ComStep::Open, EBUSY);
        case Holder::Stale:
            // A folder that cannot be written keeps the stale file; flock and
            // TIOCEXCL still keep the port ours.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return;
            break;
        case Holder::None:
            break;
        }
        if (createLockFile(path)) {
            m_path = path;
            return;
        }
        if (errno != EEXIST) return;  // the folder cannot be written
    }
    throw EComPort(ComStep::Open, EBUSY);
}

UucpLock::~UucpLock()
{
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

}  // namespace tavrin
