#include "link/serial_device.h"

#include "link/com_port_error.h"
#include "link/held_port_posix.h"
#include "platform/posix_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

namespace tavrin {
namespace {

using posix::retryOnEintr;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr speed_t kSpeed = B9600;
// Start bit, 8 data bits, stop bit at 9600 bit/s.
constexpr microseconds kByteTime{1042};
constexpr int kWriteMsPerByte = 100;
constexpr int kWriteMsConstant = 1000;
// How long a write waits at most before letting whileWaiting run again: short
// enough that a window painting from there never looks frozen.
constexpr int kWaitSliceMs = 10;
constexpr microseconds kWaitSlice{kWaitSliceMs * 1000};
constexpr cc_t kXon = 0x11;
constexpr cc_t kXoff = 0x13;

// The flags whose value decides the bytes on the line; a driver that does not
// keep them would send something other than what the controller expects.
struct FlagMask {
    tcflag_t termios::*field;
    tcflag_t mask;
};
constexpr FlagMask kCheckedFlags[] = {
    {&termios::c_cflag, CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD},
    {&termios::c_iflag, IXON | IXOFF | IXANY | ISTRIP | INLCR | IGNCR | ICRNL | PARMRK},
    {&termios::c_oflag, OPOST},
    {&termios::c_lflag, ICANON | ECHO | ISIG | IEXTEN},
};

// A device without modem lines or without a way to report its transmitter
// (a pseudo-terminal, many USB adapters) answers these.
bool isUnsupported(int error) { return error == ENOTTY || error == EINVAL; }

// A device pulled out or hung up answers every request with one of these.
bool isGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

void sleepFor(microseconds duration)
{
    timespec request{static_cast<time_t>(duration.count() / 1'000'000),
                     static_cast<long>(duration.count() % 1'000'000 * 1000)};
    while (::nanosleep(&request, &request) == -1 && errno == EINTR) {}
}

}  // namespace

struct SerialDevice::Port {
    Port(const std::string& path, const std::string& lockDirectory, const ConsoleRule& console)
        : held(path, lockDirectory, console)
    {}
    int fd() const { return held.descriptor(); }

    void applyLineSettings();
    void applyTimeouts();
    // False when whileWaiting gave the write up.
    bool waitUntilWritable(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& whileWaiting);
    [[noreturn]] void failTimedOut();
    std::size_t giveUp();

    HeldPort held;
};

void SerialDevice::PortDeleter::operator()(Port* port) const { delete port; }

SerialDevice::SerialDevice(const std::string& devicePath, const std::string& lockDirectory, const ConsoleRule& console)
    : m_port(new Port(devicePath, lockDirectory, console))
{}

SerialDevice::~SerialDevice() = default;

int SerialDevice::descriptor() const { return m_port->fd(); }

std::function<void()> SerialDevice::releaseWhenAbandoned() const
{
    const int fd = m_port->fd();
    const std::string lockFile = m_port->held.lockFile();
    return [fd, lockFile] {
        ::ioctl(fd, TIOCNXCL);
        // A lock file that names another process by now is not ours to
        // remove, even at our own port's name.
        if (lockFile.empty()) return;
        const LockFileState found = inspectLockFile(lockFile);
        if (found.kind == LockFileState::Kind::Held && found.pid == static_cast<long>(::getpid()))
            ::unlink(lockFile.c_str());
    };
}

void SerialDevice::setUp()
{
    // Queue sizes: Linux sizes its serial queues itself and offers no way to
    // request them, so this step has nothing to do and cannot fail.
    m_port->applyLineSettings();
    m_port->applyTimeouts();
}

void SerialDevice::Port::applyLineSettings()
{
    termios wanted{};
    if (::tcgetattr(fd(), &wanted) != 0) throw EComPort(ComStep::SetLineSettings, errno);
    held.terminal().putBackAtRelease(wanted);
    ::cfmakeraw(&wanted);
    wanted.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    wanted.c_cflag &= ~(CSTOPB | CRTSCTS | CMSPAR);
    wanted.c_cflag |= CLOCAL | CREAD;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    wanted.c_cc[VSTART] = kXon;
    wanted.c_cc[VSTOP] = kXoff;
    if (::cfsetispeed(&wanted, kSpeed) != 0 || ::cfsetospeed(&wanted, kSpeed) != 0)
        throw EComPort(ComStep::SetLineSettings, errno);
    if (retryOnEintr([&] { return ::tcsetattr(fd(), TCSANOW, &wanted); }) != 0)
        throw EComPort(ComStep::SetLineSettings, errno);

    // tcsetattr succeeds when any one of the settings was taken; only reading
    // them back shows that all of them were.
    termios actual{};
    if (::tcgetattr(fd(), &actual) != 0) throw EComPort(ComStep::SetLineSettings, errno);
    bool kept = ::cfgetospeed(&actual) == kSpeed;
    for (const FlagMask& f : kCheckedFlags) kept = kept && ((actual.*f.field ^ wanted.*f.field) & f.mask) == 0;
    if (!kept) throw EComPort(ComStep::SetLineSettings, EINVAL);

    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd(), TIOCMBIC, &lines) != 0 && !isUnsupported(errno)) throw EComPort(ComStep::SetLineSettings, errno);
}

void SerialDevice::Port::applyTimeouts()
{
    // The write time-out is kept by write() itself, polling against its
    // deadline, which needs a descriptor that never blocks.
    const int flags = ::fcntl(fd(), F_GETFL);
    if (flags == -1 || ::fcntl(fd(), F_SETFL, flags | O_NONBLOCK) == -1) throw EComPort(ComStep::SetNonBlocking, errno);
}

std::size_t SerialDevice::write(const Bytes& bytes, const std::function<bool()>& whileWaiting)
{
    if (bytes.empty()) return 0;
    const auto deadline =
        Clock::now() + milliseconds(kWriteMsPerByte * static_cast<long long>(bytes.size()) + kWriteMsConstant);
    // A terminal never raises SIGPIPE; a device that is gone answers EIO.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_port->fd(), bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw EComPort(ComStep::Write, errno);
        if (!m_port->waitUntilWritable(deadline, whileWaiting)) return m_port->giveUp();
    }

    // tcdrain would wait without a limit; instead the driver's queue, then the
    // UART's own transmitter, is watched until both are empty or time is up.
    for (;;) {
        int queued = 0;
        if (::ioctl(m_port->fd(), TIOCOUTQ, &queued) != 0) {
            if (!isUnsupported(errno)) throw EComPort(ComStep::Write, errno);
            queued = 0;
        }
        if (queued == 0) {
            unsigned int lineStatus = TIOCSER_TEMT;
            if (::ioctl(m_port->fd(), TIOCSERGETLSR, &lineStatus) != 0 && !isUnsupported(errno))
                throw EComPort(ComStep::Write, errno);
            if (lineStatus & TIOCSER_TEMT) return written;
        }
        const auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now());
        if (left <= microseconds::zero()) m_port->failTimedOut();
        const microseconds wait = std::min(left, std::max(kByteTime, kByteTime * queued));
        sleepFor(whileWaiting ? std::min<microseconds>(wait, kWaitSlice) : wait);
        if (whileWaiting && !whileWaiting()) return m_port->giveUp();
    }
}

bool SerialDevice::Port::waitUntilWritable(Clock::time_point deadline, const std::function<bool()>& whileWaiting)
{
    for (;;) {
        const int left = remainingMs(deadline);
        if (left == 0) failTimedOut();
        pollfd p{fd(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, whileWaiting ? std::min(left, kWaitSliceMs) : left);
        // Ready includes hung up or failed: the next write reports which.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) throw EComPort(ComStep::Write, errno);
        if (whileWaiting && !whileWaiting()) return false;
    }
}

std::size_t SerialDevice::Port::giveUp()
{
    // As after a time-out: the remains of a frame given up must not reach
    // the line whenever it moves again.
    ::tcflush(fd(), TCOFLUSH);
    return 0;
}

void SerialDevice::Port::failTimedOut()
{
    // A line held back (flow stopped, a stuck adapter) could otherwise send
    // this frame's remains whenever it moves again, long after the run has
    // been told it failed.
    ::tcflush(fd(), TCOFLUSH);
    throw EComPort(ComStep::Write, ETIMEDOUT);
}

void SerialDevice::purge()
{
    if (::tcflush(m_port->fd(), TCIOFLUSH) != 0 && !isGone(errno)) throw EComPort(ComStep::FlushQueues, errno);
}

bool SerialDevice::gone()
{
    pollfd p{m_port->fd(), POLLIN, 0};
    if (retryOnEintr([&] { return ::poll(&p, 1, 0); }) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    // Whatever the controller sends is never acted on; left in the queue it
    // would keep a watcher of the descriptor woken.
    if (p.revents & POLLIN) ::tcflush(m_port->fd(), TCIFLUSH);
    return false;
}

}  // namespace tavrin
