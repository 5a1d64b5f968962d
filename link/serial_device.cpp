#include "link/serial_device.h"

#include "link/com_port_error.h"
#include "link/port_names.h"
#include "platform/posix_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
    while (::nanosleep(&request, &request) == -1 && errno == EINTR) {
    }
}

}  // namespace

SerialDevice::SerialDevice(const std::string& devicePath, const std::string& lockDirectory)
{
    // Every spelling of a device (a link in /dev/serial/by-id, "/dev//pts/0",
    // "/dev/pts/./0") takes the lock of the device itself, and a name that
    // leads to no device (a FIFO among them) is never opened.
    const DeviceNode node = findDeviceNode(devicePath);
    if (node.error != 0) throw EComPort(ComStep::OpenDevice, node.error, OpenRefusal::NotADevice);
    // O_NOCTTY: the port never becomes our controlling terminal, so a hang-up
    // (a USB adapter pulled out) sends us no SIGHUP. O_NONBLOCK: the open does
    // not wait for carrier detect, which CLOCAL only switches off later.
    m_fd = posix::FileDescriptor(
        retryOnEintr([&] { return ::open(node.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    // For all but root, the kernel itself refuses a terminal in exclusive mode.
    if (!m_fd.isOpen())
        throw EComPort(ComStep::OpenDevice, errno, errno == EBUSY ? OpenRefusal::ExclusiveMode : OpenRefusal::Unknown);
    try {
        // What was opened is what was looked at, not something put in its
        // place since.
        struct stat opened {};
        if (::fstat(m_fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != node.number)
            throw EComPort(ComStep::OpenDevice, ENOTTY, OpenRefusal::NotADevice);
        // Each lock keeps off a different kind of opener, and none of them
        // sees the others: flock stops gtkterm and a second copy of this
        // program even when both run as root (flock is per open, so it stops a
        // second link in this process too); TIOCEXCL stops every other opener
        // that is not root; the lock file stops minicom and Qt-based tools.
        if (retryOnEintr([&] { return ::flock(m_fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
            if (errno == EWOULDBLOCK) throw EComPort(ComStep::OpenDevice, EBUSY, OpenRefusal::Flock);
            throw EComPort(ComStep::OpenDevice, errno);
        }
        takeExclusiveMode();
        m_lock.emplace(lockDirectory, lockFileName(node.name));
    } catch (...) {
        release();
        throw;
    }
}

SerialDevice::~SerialDevice() { release(); }

int SerialDevice::descriptor() const { return m_fd.get(); }

void SerialDevice::takeExclusiveMode()
{
    // Root passes TIOCEXCL, so run as root we would open a port that another
    // program holds this way and, at close, clear its hold. Asking first keeps
    // root as polite as everyone else.
    int alreadyExclusive = 0;
    if (::ioctl(m_fd.get(), TIOCGEXCL, &alreadyExclusive) != 0) throw EComPort(ComStep::OpenDevice, errno);
    if (alreadyExclusive) throw EComPort(ComStep::OpenDevice, EBUSY, OpenRefusal::ExclusiveMode);
    if (::ioctl(m_fd.get(), TIOCEXCL) != 0) throw EComPort(ComStep::OpenDevice, errno);
    m_exclusive = true;
}

void SerialDevice::release() noexcept
{
    m_lock.reset();
    // Other programs (and a shell's stty) expect the terminal as they left it.
    if (m_settingsFound) retryOnEintr([&] { return ::tcsetattr(m_fd.get(), TCSANOW, &*m_settingsFound); });
    m_settingsFound.reset();
    ::flock(m_fd.get(), LOCK_UN);
    // The exclusive mark belongs to the terminal, not to our descriptor; left
    // set, it could outlive us while anyone else has the port open.
    if (m_exclusive) ::ioctl(m_fd.get(), TIOCNXCL);
    m_exclusive = false;
    m_fd.reset();
}

std::function<void()> SerialDevice::releaseWhenAbandoned() const
{
    const int fd = m_fd.get();
    const bool exclusive = m_exclusive;
    const std::string lockFile = m_lock ? m_lock->path() : std::string();
    return [fd, exclusive, lockFile] {
        if (exclusive) ::ioctl(fd, TIOCNXCL);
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
    applyLineSettings();
    applyTimeouts();
}

void SerialDevice::applyLineSettings()
{
    termios wanted{};
    if (::tcgetattr(m_fd.get(), &wanted) != 0) throw EComPort(ComStep::SetLineSettings, errno);
    m_settingsFound = wanted;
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
    if (retryOnEintr([&] { return ::tcsetattr(m_fd.get(), TCSANOW, &wanted); }) != 0)
        throw EComPort(ComStep::SetLineSettings, errno);

    // tcsetattr succeeds when any one of the settings was taken; only reading
    // them back shows that all of them were.
    termios actual{};
    if (::tcgetattr(m_fd.get(), &actual) != 0) throw EComPort(ComStep::SetLineSettings, errno);
    bool kept = ::cfgetospeed(&actual) == kSpeed;
    for (const FlagMask& f : kCheckedFlags) kept = kept && ((actual.*f.field ^ wanted.*f.field) & f.mask) == 0;
    if (!kept) throw EComPort(ComStep::SetLineSettings, EINVAL);

    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(m_fd.get(), TIOCMBIC, &lines) != 0 && !isUnsupported(errno))
        throw EComPort(ComStep::SetLineSettings, errno);
}

void SerialDevice::applyTimeouts()
{
    // The write time-out is kept by write() itself, polling against its
    // deadline, which needs a descriptor that never blocks.
    const int flags = ::fcntl(m_fd.get(), F_GETFL);
    if (flags == -1 || ::fcntl(m_fd.get(), F_SETFL, flags | O_NONBLOCK) == -1)
        throw EComPort(ComStep::SetNonBlocking, errno);
}

std::size_t SerialDevice::write(const Bytes& bytes, const std::function<bool()>& whileWaiting)
{
    if (bytes.empty()) return 0;
    const auto deadline = Clock::now() + milliseconds(kWriteMsPerByte * static_cast<long long>(bytes.size()) +
                                                      kWriteMsConstant);
    // A terminal never raises SIGPIPE; a device that is gone answers EIO.
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw EComPort(ComStep::Write, errno);
        if (!waitUntilWritable(deadline, whileWaiting)) return giveUp();
    }

    // tcdrain would wait without a limit; instead the driver's queue, then the
    // UART's own transmitter, is watched until both are empty or time is up.
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd.get(), TIOCOUTQ, &queued) != 0) {
            if (!isUnsupported(errno)) throw EComPort(ComStep::Write, errno);
            queued = 0;
        }
        if (queued == 0) {
            unsigned int lineStatus = TIOCSER_TEMT;
            if (::ioctl(m_fd.get(), TIOCSERGETLSR, &lineStatus) != 0 && !isUnsupported(errno))
                throw EComPort(ComStep::Write, errno);
            if (lineStatus & TIOCSER_TEMT) return written;
        }
        const auto left = std::chrono::duration_cast<microseconds>(deadline - Clock::now());
        if (left <= microseconds::zero()) failTimedOut();
        const microseconds wait = std::min(left, std::max(kByteTime, kByteTime * queued));
        sleepFor(whileWaiting ? std::min<microseconds>(wait, kWaitSlice) : wait);
        if (whileWaiting && !whileWaiting()) return giveUp();
    }
}

bool SerialDevice::waitUntilWritable(Clock::time_point deadline, const std::function<bool()>& whileWaiting)
{
    for (;;) {
        const int left = remainingMs(deadline);
        if (left == 0) failTimedOut();
        pollfd p{m_fd.get(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, whileWaiting ? std::min(left, kWaitSliceMs) : left);
        // Ready includes hung up or failed: the next write reports which.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) throw EComPort(ComStep::Write, errno);
        if (whileWaiting && !whileWaiting()) return false;
    }
}

std::size_t SerialDevice::giveUp()
{
    // As after a time-out: the remains of a frame given up must not reach
    // the line whenever it moves again.
    ::tcflush(m_fd.get(), TCOFLUSH);
    return 0;
}

void SerialDevice::failTimedOut()
{
    // A line held back (flow stopped, a stuck adapter) could otherwise send
    // this frame's remains whenever it moves again, long after the run has
    // been told it failed.
    ::tcflush(m_fd.get(), TCOFLUSH);
    throw EComPort(ComStep::Write, ETIMEDOUT);
}

void SerialDevice::purge()
{
    if (::tcflush(m_fd.get(), TCIOFLUSH) != 0 && !isGone(errno)) throw EComPort(ComStep::FlushQueues, errno);
}

bool SerialDevice::gone()
{
    pollfd p{m_fd.get(), POLLIN, 0};
    if (retryOnEintr([&] { return ::poll(&p, 1, 0); }) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    // Whatever the controller sends is never acted on; left in the queue it
    // would keep a watcher of the descriptor woken.
    if (p.revents & POLLIN) ::tcflush(m_fd.get(), TCIFLUSH);
    return false;
}

}  // namespace tavrin
