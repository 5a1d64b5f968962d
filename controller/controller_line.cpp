/*
 * Opens the controller's end of the line and reads it without blocking. makeVirtual makes a
 * pseudo-terminal master, keeps its own open slave so reads do not see a hang-up, and sets the
 * settings both ends share. listen takes a real port for itself by flock and TIOCEXCL and saves
 * its settings, which the destructor puts back. read returns what is queued, settings reads a
 * pseudo-terminal's current settings, and withoutErrorMarks strips a real port's error marks.
 */
#include "controller/controller_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tavrin::controller {
namespace {

using posix::retryOnEintr;

// The error comes from errno at the moment of the throw, so each caller calls this right after the
// failing call, or sets errno itself first, as read does with EIO.
[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ControllerLine ControllerLine::makeVirtual()
{
    ControllerLine line;
    line.m_fd = posix::FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line.m_fd.isOpen()) fail("cannot make a pseudo-terminal");
    // The slave cannot be opened until grantpt and unlockpt have both succeeded.
    if (::grantpt(line.m_fd.get()) != 0 || ::unlockpt(line.m_fd.get()) != 0) fail("cannot make a pseudo-terminal");
    char name[128];
    // A name longer than the 128-byte buffer makes ptsname_r fail rather than truncate it.
    if (::ptsname_r(line.m_fd.get(), name, sizeof name) != 0) fail("cannot name the pseudo-terminal");
    line.m_devicePath = name;
    line.m_slave = posix::FileDescriptor(
        retryOnEintr([&] { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); }));
    if (!line.m_slave.isOpen()) fail("cannot open " + line.m_devicePath);
    // Both ends share one set of settings: these are what a sender finds
    // until it applies its own, and what it leaves when it puts them back.
    termios terminal{};
    if (::tcgetattr(line.m_fd.get(), &terminal) != 0) fail("cannot read the settings of " + line.m_devicePath);
    setControllerLine(terminal, false);
    if (::tcsetattr(line.m_fd.get(), TCSANOW, &terminal) != 0) fail("cannot set up " + line.m_devicePath);
    const int flags = ::fcntl(line.m_fd.get(), F_GETFL);
    // Non-blocking mode lets read() return an empty result on EAGAIN instead of waiting for bytes.
    if (flags == -1 || ::fcntl(line.m_fd.get(), F_SETFL, flags | O_NONBLOCK) == -1) fail("cannot set up the line");
    return line;
}

ControllerLine ControllerLine::listen(const std::string& devicePath)
{
    ControllerLine line;
    line.m_devicePath = devicePath;
    line.m_fd = posix::FileDescriptor(
        retryOnEintr([&] { return ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!line.m_fd.isOpen()) fail("cannot open " + devicePath);
    // LOCK_NB makes flock fail at once when another process holds the port; EWOULDBLOCK becomes
    // EBUSY so that the message reads as a busy device.
    if (::flock(line.m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) errno = EBUSY;
        fail("cannot have " + devicePath + " to itself");
    }
    int exclusive = 0;
    // A port already marked exclusive is in use elsewhere; if TIOCGEXCL itself fails, this check
    // is skipped and TIOCEXCL below decides.
    if (::ioctl(line.m_fd.get(), TIOCGEXCL, &exclusive) == 0 && exclusive) {
        errno = EBUSY;
        fail("cannot have " + devicePath + " to itself");
    }
    if (::ioctl(line.m_fd.get(), TIOCEXCL) != 0) fail("cannot have " + devicePath + " to itself");
    termios terminal{};
    if (::tcgetattr(line.m_fd.get(), &terminal) != 0) fail(devicePath + " is not a serial port");
    // Saved before any change, for the destructor to restore.
    line.m_settingsFound = terminal;
    setControllerLine(terminal, true);
    if (::tcsetattr(line.m_fd.get(), TCSANOW, &terminal) != 0) fail("cannot set up " + devicePath);
    // What waited in the queue before we listened belongs to no frame we saw begin.
    ::tcflush(line.m_fd.get(), TCIFLUSH);
    return line;
}

ControllerLine::~ControllerLine()
{
    // A line without an open descriptor, or a pseudo-terminal, has nothing to give back; only a
    // listened port restores the settings it found and clears exclusive mode.
    if (!m_fd.isOpen() || m_slave.isOpen()) return;
    if (m_settingsFound) ::tcsetattr(m_fd.get(), TCSANOW, &*m_settingsFound);
    ::ioctl(m_fd.get(), TIOCNXCL);
}

Bytes ControllerLine::read()
{
    Bytes bytes(4096);
    const ssize_t n = retryOnEintr([&] { return ::read(m_fd.get(), bytes.data(), bytes.size()); });
    // With O_NONBLOCK an empty queue gives EAGAIN, returned as no bytes; a read of 0 means the far
    // end hung up and is thrown as EIO.
    if (n < 0 && errno == EAGAIN) return {};
    if (n < 0) fail("cannot read " + m_devicePath);
    if (n == 0) {
        errno = EIO;
        fail(m_devicePath + " hung up");
    }
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

std::optional<LineSettings> ControllerLine::settings() const
{
    if (!isVirtual()) return std::nullopt;
    termios terminal{};
    // On the master, tcgetattr reads the settings it shares with the slave, including any the
    // sender has applied.
    if (::tcgetattr(m_fd.get(), &terminal) != 0) return std::nullopt;
    return lineSettingsOf(terminal, true);
}

Bytes ControllerLine::withoutErrorMarks(const Bytes& raw, int& errors)
{
    errors = 0;
    // On the pseudo-terminal raw is returned unchanged with errors left at 0; only a real port
    // goes through the filter, a member whose state lasts across reads.
    if (isVirtual()) return raw;
    return m_errors.filter(raw, errors);
}

}  // namespace tavrin::controller
