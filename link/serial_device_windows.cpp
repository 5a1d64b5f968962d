// The serial device on Windows: \\.\COMn opened without sharing (the
// system's own exclusive access), set up through SetupComm, a DCB and
// COMMTIMEOUTS, and written with overlapped I/O so that the write can be
// waited for in slices and given up. The error numbers are GetLastError's.

#include "link/serial_device.h"

#include "link/com_port_error.h"
#include "platform/windows_call.h"

#include <algorithm>
#include <chrono>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr DWORD kQueueBytes = 1024;
constexpr DWORD kWriteMsPerByte = 100;
constexpr DWORD kWriteMsConstant = 1000;
// The XON/XOFF thresholds: a quarter of the receive queue. They do not act
// while XON/XOFF is off, and are set so that the DCB is whole.
constexpr WORD kXonXoffLimit = kQueueBytes / 4;
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
// How long a write waits at most before letting whileWaiting run again.
constexpr DWORD kWaitSliceMs = 10;
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// What a port answers once its device is gone (a USB adapter pulled out):
// drivers differ in which of these they give.
bool isGone(DWORD error)
{
    return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_GEN_FAILURE ||
           error == ERROR_ACCESS_DENIED || error == ERROR_OPERATION_ABORTED;
}

bool isMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

int number(DWORD error) { return static_cast<int>(error); }

}  // namespace

// Opened for overlapped writes, so that a write can be waited for in slices
// and given up.
struct SerialDevice::Port {
    void applyLineSettings();
    void applyTimeouts();

    win::Handle handle;
    win::Handle written;  // the event of the write in progress
};

void SerialDevice::PortDeleter::operator()(Port* port) const { delete port; }

SerialDevice::SerialDevice(const std::string& devicePath, const std::string& /*lockDirectory*/,
                           const ConsoleRule& /*console*/)
    : m_port(new Port)
{
    // Sharing mode 0 is the exclusive access: no other opener, of this
    // process or another, gets the port until it is closed.
    m_port->handle = win::Handle(::CreateFileW(win::toWide(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!m_port->handle.isOpen()) {
        const DWORD error = ::GetLastError();
        throw EComPort(ComStep::OpenDevice, number(error),
                       isMissing(error) ? OpenRefusal::NotADevice : OpenRefusal::Unknown);
    }
    m_port->written = win::Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_port->written.isOpen()) throw EComPort(ComStep::OpenDevice, number(::GetLastError()));
    // Only a device is a port: a file that a name could reach is not.
    if (::GetFileType(m_port->handle.get()) != FILE_TYPE_CHAR)
        throw EComPort(ComStep::OpenDevice, number(ERROR_FILE_NOT_FOUND), OpenRefusal::NotADevice);
}

SerialDevice::~SerialDevice() = default;

int SerialDevice::descriptor() const { return -1; }

std::function<void()> SerialDevice::releaseWhenAbandoned() const
{
    return [] {};
}

void SerialDevice::setUp()
{
    if (!::SetupComm(m_port->handle.get(), kQueueBytes, kQueueBytes))
        throw EComPort(ComStep::SizeQueues, number(::GetLastError()));
    m_port->applyLineSettings();
    m_port->applyTimeouts();
}

void SerialDevice::Port::applyLineSettings()
{
    DCB line{};
    line.DCBlength = sizeof line;
    if (!::GetCommState(handle.get(), &line)) throw EComPort(ComStep::SetLineSettings, number(::GetLastError()));
    line.BaudRate = CBR_9600;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fDtrControl = DTR_CONTROL_DISABLE;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fTXContinueOnXoff = TRUE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    line.XonLim = kXonXoffLimit;
    line.XoffLim = kXonXoffLimit;
    line.XonChar = kXon;
    line.XoffChar = kXoff;
    if (!::SetCommState(handle.get(), &line)) throw EComPort(ComStep::SetLineSettings, number(::GetLastError()));
}

void SerialDevice::Port::applyTimeouts()
{
    // Reads return at once (the link never reads); a write of k bytes may
    // take 100 * k + 1000 ms.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
    timeouts.WriteTotalTimeoutConstant = kWriteMsConstant;
    if (!::SetCommTimeouts(handle.get(), &timeouts)) throw EComPort(ComStep::SetNonBlocking, number(::GetLastError()));
}

std::size_t SerialDevice::write(const Bytes& bytes, const std::function<bool()>& whileWaiting)
{
    if (bytes.empty()) return 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    // The driver keeps the deadline (COMMTIMEOUTS); the same one kept here
    // as well stops a driver that does not.
    const auto deadline = Clock::now() + milliseconds(kWriteMsPerByte * size + kWriteMsConstant);
    OVERLAPPED request{};
    request.hEvent = m_port->written.get();
    ::ResetEvent(m_port->written.get());
    if (!::WriteFile(m_port->handle.get(), bytes.data(), size, nullptr, &request) &&
        ::GetLastError() != ERROR_IO_PENDING)
        throw EComPort(ComStep::Write, number(::GetLastError()));
    // Cancels a write still under way and waits until the driver has let go
    // of the request, then discards what is queued, so that none of the
    // frame reaches the line later.
    auto abandon = [&] {
        ::CancelIoEx(m_port->handle.get(), &request);
        DWORD unused = 0;
        ::GetOverlappedResult(m_port->handle.get(), &request, &unused, TRUE);
        ::PurgeComm(m_port->handle.get(), PURGE_TXABORT | PURGE_TXCLEAR);
    };
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
        const DWORD wait = static_cast<DWORD>(std::max<decltype(left)>(left, 0));
        const DWORD waited =
            ::WaitForSingleObject(m_port->written.get(), whileWaiting ? std::min(wait, kWaitSliceMs) : wait);
        if (waited == WAIT_OBJECT_0) break;
        if (waited != WAIT_TIMEOUT) {
            const DWORD error = ::GetLastError();
            abandon();
            throw EComPort(ComStep::Write, number(error));
        }
        if (Clock::now() >= deadline) {
            abandon();
            throw EComPort(ComStep::Write, number(ERROR_TIMEOUT));
        }
        if (whileWaiting && !whileWaiting()) {
            abandon();
            return 0;
        }
    }
    DWORD written = 0;
    if (!::GetOverlappedResult(m_port->handle.get(), &request, &written, FALSE))
        throw EComPort(ComStep::Write, number(::GetLastError()));
    // The driver ends a write that outlasts COMMTIMEOUTS with what it sent.
    if (written < size) {
        ::PurgeComm(m_port->handle.get(), PURGE_TXABORT | PURGE_TXCLEAR);
        throw EComPort(ComStep::Write, number(ERROR_TIMEOUT));
    }
    return written;
}

void SerialDevice::purge()
{
    if (!::PurgeComm(m_port->handle.get(), kPurgeAll)) {
        const DWORD error = ::GetLastError();
        if (!isGone(error)) throw EComPort(ComStep::FlushQueues, number(error));
    }
}

bool SerialDevice::gone()
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(m_port->handle.get(), &errors, &status)) return true;
    // Whatever the controller sends is never acted on.
    if (status.cbInQue > 0) ::PurgeComm(m_port->handle.get(), PURGE_RXCLEAR);
    return false;
}

}  // namespace tavrin
