#include "serial_device.h"

#include "com_port_error.h"
#include "port_names.h"
#include "posix_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tavrin {
namespace {

using posix::retryOnEintr;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::microseconds;

constexpr speed_t kSpeed = B9600;
// Start bit, 8 data bits, stop bit at 9600 bit/s.
constexpr microseconds kByteTime{1042};
constexpr int kWriteMsPerByte = 100;
constexpr int kWriteMsConstant = 1000;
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
    while (::nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

}  // namespace

SerialDevice::SerialDevice(const std::string& devicePath, const std::string& lockDirectory)
{
    // O_NOCTTY: the port never becomes our controlling terminal, so a hang-up
    // (a USB adapter pulled out) sends us no SIGHUP. O_NONBLOCK: the open does
    // not wait for carrier detect, which CLOCAL only switches off later.
    m_fd = retryOnEintr(
        [&] { return ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (m_fd < 0) throw EComPort(ComStep::Open, errno);
    try {
        // Each lock keeps off a different kind of opener, and none of them
        // sees the others: flock stops gtkterm and a second copy of this
        // program even when both run as root (flock is per open, so it stops a
        // second link in this process too); TIOCEXCL stops every other opener
        // that is not root; the lock file stops minicom and Qt-based tools.
        if (retryOnEintr([&] { return ::flock(m_fd, LOCK_EX | LOCK_NB); }) != 0)
            throw EComPort(ComStep::Open, errno == EWOULDBLOCK ? EBUSY : errno);
        if (::ioctl(m_fd, TIOCEXCL) != 0) throw EComPort(ComStep::Open, errno);
        m_exclusive = true;
        m_lock.emplace(lockDirectory, LockFileName(devicePath));
    } catch (...) {
        release();
        throw;
    }
}

SerialDevice::~SerialDevice() { release(); }

void SerialDevice::release() noexcept
{
    m_lock.reset();
    ::flock(m_fd, LOCK_UN);
    // The exclusive mark belongs to the terminal, not to our descriptor; left
    // set, it could outlive us while anyone else has the port open.
    if (m_exclusive) ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = -1;
}

void SerialDevice::setUp()
{
    // Queue sizes: Linux sizes its serial queues itself and offers no way to
    // request them, so this step has nothing to do and cannot fail.
    applyLineSettings();
    applyTimeouts();
}

void SerialDevice::applyLineSettings()
{
    termios wanted{};
    if (::tcgetattr(m_fd, &wanted) != 0) throw EComPort(ComStep::SetCommState, errno);
    ::cfmakeraw(&wanted);
    wanted.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    wanted.c_cflag &= ~(CSTOPB | CRTSCTS | CMSPAR);
    wanted.c_cflag |= CLOCAL | CREAD;
    wanted.c_cc[VMIN] = 0;
    wanted.c_cc[VTIME] = 0;
    wanted.c_cc[VSTART] = kXon;
    wanted.c_cc[VSTOP] = kXoff;
    if (::cfsetispeed(&wanted, kSpeed) != 0 || ::cfsetospeed(&wanted, kSpeed) != 0)
        throw EComPort(ComStep::SetCommState, errno);
    if (retryOnEintr([&] { return ::tcsetattr(m_fd, TCSANOW, &wanted); }) != 0)
        throw EComPort(ComStep::SetCommState, errno);

    // tcsetattr succeeds when any one of the settings was taken; only reading
    // them back shows that all of them were.
    termios actual{};
    if (::tcgetattr(m_fd, &actual) != 0) throw EComPort(ComStep::SetCommState, errno);
    bool kept = ::cfgetospeed(&actual) == kSpeed;
    for (const FlagMask& f : kCheckedFlags) kept = kept && ((actual.*f.field ^ wanted.*f.field) & f.mask) == 0;
    if (!kept) throw EComPort(ComStep::SetCommState, EINVAL);

    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(m_fd, TIOCMBIC, &lines) != 0 && !isUnsupported(errno))
        throw EComPort(ComStep::SetCommState, errno);
}

void SerialDevice::applyTimeouts()
{
    // The write time-out is kept by write() itself, polling against its
    // deadline, which needs a descriptor that never blocks.
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags == -1 || ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == -1)
        throw EComPort(ComStep::SetCommTimeouts, errno);
}

std::size_t SerialDevice::write(const Bytes& bytes)
{
    if (bytes.empty()) return 0;
    const auto deadline = Clock::now() + milliseconds(kWriteMsPerByte * static_cast<long long>(bytes.size()) +
                                                      kWriteMsConstant);
    // A terminal never raises SIGPIPE; a device that is gone answers EIO.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw EComPort(ComStep::WriteFile, errno);
        pollfd p{m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready == 0) return written;
        if (ready < 0 && errno != EINTR) throw EComPort(ComStep::WriteFile, errno);
    }

    // tcdrain would wait without a limit; instead the driver's queue, then the
    // UART's own transmitter, is watched until both are empty or time is up.
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) != 0) {
            if (!isUnsupported(errno)) throw EComPort(ComStep::WriteFile, errno);
            queued = 0;
        }
        if (queued == 0) {
            unsigned int lineStatus = TIOCSER_TEMT;
            if (::ioctl(m_fd, TIOCSERGETLSR, &lineStatus) != 0 && !isUnsupported(errno))
                throw EComPort(ComStep::WriteFile, errno);
            if (lineStatus & TIOCSER_TEMT) return written;
        }
        const auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now());
        if (left <= microseconds::zero()) return written;
        sleepFor(std::min(left, std::max(kByteTime, kByteTime * queued)));
    }
}

void SerialDevice::purge()
{
    if (::tcflush(m_fd, TCIOFLUSH) != 0 && !isGone(errno)) throw EComPort(ComStep::PurgeComm, errno);
}

}  // namespace tavrin
