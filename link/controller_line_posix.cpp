/*
 * Opens the controller's line either as a new pseudo-terminal (makeVirtual) or as a real serial
 * port held through HeldPort (listen), and sets it to raw 9600 8N1 with no flow control. After
 * that, waitFor blocks on the line and a stop descriptor until an optional deadline, and read
 * takes what is queued, up to 4096 bytes at a time. Ends keeps the descriptors behind the line,
 * and its fd picks the held port's descriptor when there is one. settings reads the shared termios
 * of the virtual line back into LineSettings. Failures during setup throw std::system_error
 * carrying errno.
 */
#include "link/controller_line.h"

#include "link/controller_line_posix.h"
#include "link/held_port_posix.h"
#include "platform/posix_call.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tavrin {
namespace {

using posix::retryOnEintr;

// The error defaults to errno at the call, so it must be called before anything else changes
// errno. Callers whose failure sets no errno pass their own error, as read does with EIO for a
// hang-up.
[[noreturn]] void fail(const std::string& what, int error = errno)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Pairs each termios speed code with its rate in baud.
constexpr std::array<std::pair<speed_t, int>, 18> kSpeeds{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
}};

// Searches kSpeeds in order and returns 0 for any code not listed, B0 included.
int rateOf(speed_t speed)
{
    for (const auto& [code, rate] : kSpeeds)
        if (code == speed) return rate;
    return 0;
}

// Any size other than CS5, CS6 or CS7 counts as 8.
int dataBitsOf(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

}  // namespace

LineSettings lineSettingsOf(const termios& terminal, bool pseudoTerminal)
{
    LineSettings settings;
    settings.speed = rateOf(::cfgetospeed(&terminal));
    // A pseudo-terminal keeps the LineSettings defaults for dataBits and parity.
    if (!pseudoTerminal) {
        settings.dataBits = dataBitsOf(terminal.c_cflag);
        // PARENB clear gives 'N'; otherwise PARODD picks 'O' over 'E', so PARENB|PARODD gives 'O'.
        settings.parity = !(terminal.c_cflag & PARENB) ? 'N' : (terminal.c_cflag & PARODD) ? 'O' : 'E';
    }
    settings.stopBits = (terminal.c_cflag & CSTOPB) ? 2 : 1;
    settings.hardwareFlow = (terminal.c_cflag & CRTSCTS) != 0;
    settings.softwareFlow = (terminal.c_iflag & (IXON | IXOFF)) != 0;
    settings.outputProcessing = (terminal.c_oflag & OPOST) != 0;
    return settings;
}

void setControllerLine(termios& terminal, bool markErrors)
{
    ::cfmakeraw(&terminal);
    // Clears two stop bits, RTS/CTS, parity and the size field before CS8 is set, so the result is
    // 8N1 whatever the terminal held.
    terminal.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB | CSIZE);
    terminal.c_cflag |= CS8 | CLOCAL | CREAD;
    // Clears the input flags that would flow-control, ignore, strip or check bytes.
    terminal.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | IGNBRK | BRKINT | INPCK | ISTRIP);
    if (markErrors) terminal.c_iflag |= PARMRK;
    // With VMIN and VTIME both 0, read returns at once with what is queued, possibly nothing;
    // waitFor does the waiting.
    terminal.c_cc[VMIN] = 0;
    terminal.c_cc[VTIME] = 0;
    ::cfsetispeed(&terminal, B9600);
    ::cfsetospeed(&terminal, B9600);
}

struct ControllerLine::Ends {
    // A held port takes precedence; otherwise the descriptor is the pseudo-terminal's own end.
    int fd() const { return port ? port->descriptor() : own.get(); }

    // A pseudo-terminal: the end we read, and our own hold on the far end,
    // without which ours reads as hung up whenever no sender has it open.
    posix::FileDescriptor own;
    posix::FileDescriptor farEnd;
    // A real port.
    std::unique_ptr<HeldPort> port;
};

// Defined here, where Ends is a complete type, so that delete can destroy it.
void ControllerLine::EndsDeleter::operator()(Ends* ends) const { delete ends; }

ControllerLine::ControllerLine(std::unique_ptr<Ends, EndsDeleter> ends, std::string devicePath)
    : m_ends(std::move(ends)), m_devicePath(std::move(devicePath))
{}

ControllerLine::ControllerLine(ControllerLine&&) noexcept = default;

ControllerLine::~ControllerLine() = default;

ControllerLine ControllerLine::makeVirtual()
{
    std::unique_ptr<Ends, EndsDeleter> ends(new Ends);
    // A failed posix_openpt leaves own closed, which the next line turns into an exception.
    ends->own = posix::FileDescriptor(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!ends->own.isOpen()) fail("cannot make a pseudo-terminal");
    // The far end can be opened only after both grantpt and unlockpt succeed.
    if (::grantpt(ends->own.get()) != 0 || ::unlockpt(ends->own.get()) != 0) fail("cannot make a pseudo-terminal");
    char name[128];
    // ptsname_r writes the far end's path into name, and fails if the path does not fit in 128
    // bytes.
    if (::ptsname_r(ends->own.get(), name, sizeof name) != 0) fail("cannot name the pseudo-terminal");
    const std::string devicePath = name;
    ends->farEnd = posix::FileDescriptor(retryOnEintr([&] { return ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); }));
    if (!ends->farEnd.isOpen()) fail("cannot open " + devicePath);
    // Both ends share one set of settings: these are what a sender finds
    // until it applies its own, and what it leaves when it puts them back.
    termios terminal{};
    if (::tcgetattr(ends->own.get(), &terminal) != 0) fail("cannot read the settings of " + devicePath);
    // No PARMRK here: a pseudo-terminal has no framing or parity errors to mark.
    setControllerLine(terminal, false);
    if (::tcsetattr(ends->own.get(), TCSANOW, &terminal) != 0) fail("cannot set up " + devicePath);
    const int flags = ::fcntl(ends->own.get(), F_GETFL);
    // Non-blocking, so that read gets EAGAIN instead of waiting when nothing is queued.
    if (flags == -1 || ::fcntl(ends->own.get(), F_SETFL, flags | O_NONBLOCK) == -1) fail("cannot set up the line");
    return ControllerLine(std::move(ends), devicePath);
}

ControllerLine ControllerLine::listen(const std::string& devicePath, const std::string& lockDirectory,
                                      const ConsoleRule& console)
{
    std::unique_ptr<Ends, EndsDeleter> ends(new Ends);
    ends->port = std::make_unique<HeldPort>(devicePath, lockDirectory, console);
    const int fd = ends->fd();
    termios terminal{};
    if (::tcgetattr(fd, &terminal) != 0) fail(devicePath + " is not a serial port");
    // The found settings are recorded before they are changed, so the terminal restores them at
    // release even if tcsetattr below fails.
    ends->port->terminal().putBackAtRelease(terminal);
    setControllerLine(terminal, true);
    if (::tcsetattr(fd, TCSANOW, &terminal) != 0) fail("cannot set up " + devicePath);
    // What waited in the queue before we listened belongs to no frame we saw begin.
    ::tcflush(fd, TCIFLUSH);
    return ControllerLine(std::move(ends), devicePath);
}

bool ControllerLine::isVirtual() const { return !m_ends->port; }

ControllerLine::Wake ControllerLine::waitFor(int stopDescriptor,
                                             std::optional<std::chrono::steady_clock::time_point> deadline) const
{
    // -1 makes poll wait with no limit when there is no deadline.
    int timeout = -1;
    if (deadline) {
        // Rounds up, so poll never wakes before the deadline: 2.3 ms left gives 3. A deadline
        // already past gives 0, and poll then returns at once.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
        timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
    }
    pollfd watched[2] = {{stopDescriptor, POLLIN, 0}, {m_ends->fd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    // A poll interrupted by a signal reads as Wake::deadline, not as a failure.
    if (ready < 0) return errno == EINTR ? Wake::deadline : Wake::failed;
    // The stop descriptor is checked first, so a stop wins over pending input.
    if (watched[0].revents & POLLIN) return Wake::stop;
    // Hang-up and error count as input, so that the next read throws them: 0 bytes as a hang-up,
    // -1 with its errno.
    if (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) return Wake::input;
    return Wake::deadline;
}

Bytes ControllerLine::read()
{
    Bytes bytes(4096);
    const ssize_t n = retryOnEintr([&] { return ::read(m_ends->fd(), bytes.data(), bytes.size()); });
    // EAGAIN means nothing is queued, which gives an empty result rather than an error.
    if (n < 0 && errno == EAGAIN) return {};
    if (n < 0) fail("cannot read " + m_devicePath);
    // End of file means the far side hung up. read sets no errno for it, so EIO is passed.
    if (n == 0) fail(m_devicePath + " hung up", EIO);
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

std::optional<LineSettings> ControllerLine::settings() const
{
    // Only the virtual line reports settings; a real port, or a failed tcgetattr, gives nullopt.
    if (!isVirtual()) return std::nullopt;
    termios terminal{};
    if (::tcgetattr(m_ends->fd(), &terminal) != 0) return std::nullopt;
    return lineSettingsOf(terminal, true);
}

}  // namespace tavrin
