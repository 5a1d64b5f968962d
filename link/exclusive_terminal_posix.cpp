#include "link/exclusive_terminal_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>

namespace tavrin {

using posix::retryOnEintr;
using Step = ExclusiveTerminal::Refused::Step;

ExclusiveTerminal::ExclusiveTerminal(const std::string& path, std::optional<dev_t> device)
    // O_NONBLOCK: the open does not wait for carrier detect, which CLOCAL
    // only switches off later.
    : m_fd(retryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }))
{
    if (!m_fd.isOpen()) throw Refused{Step::open, errno};
    try {
        struct stat opened {};
        if (::fstat(m_fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) || (device && opened.st_rdev != *device))
            throw Refused{Step::notADevice, ENOTTY};
        if (retryOnEintr([&] { return ::flock(m_fd.get(), LOCK_EX | LOCK_NB); }) != 0)
            throw Refused{Step::flock, errno == EWOULDBLOCK ? EBUSY : errno};
        // Root passes TIOCEXCL, so run as root we would open a port that
        // another program holds this way and, at close, clear its hold.
        // Asking first keeps root as polite as everyone else.
        int alreadyExclusive = 0;
        if (::ioctl(m_fd.get(), TIOCGEXCL, &alreadyExclusive) != 0) throw Refused{Step::exclusiveMode, errno};
        if (alreadyExclusive) throw Refused{Step::exclusiveMode, EBUSY};
        if (::ioctl(m_fd.get(), TIOCEXCL) != 0) throw Refused{Step::exclusiveMode, errno};
        m_exclusive = true;
    } catch (...) {
        release();
        throw;
    }
}

ExclusiveTerminal::~ExclusiveTerminal() { release(); }

void ExclusiveTerminal::release() noexcept
{
    // Other programs (and a shell's stty) expect the terminal as they left it.
    if (m_found) retryOnEintr([&] { return ::tcsetattr(m_fd.get(), TCSANOW, &*m_found); });
    m_found.reset();
    ::flock(m_fd.get(), LOCK_UN);
    // The exclusive mark belongs to the terminal, not to our descriptor; left
    // set, it could outlive us while anyone else has the port open.
    if (m_exclusive) ::ioctl(m_fd.get(), TIOCNXCL);
    m_exclusive = false;
    m_fd.reset();
}

}  // namespace tavrin
