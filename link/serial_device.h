#pragma once
// Internal to the link: one open serial device, held exclusively, set up with
// the controller's line settings and written to with a deadline. Releasing it
// (the destructor) gives everything back, the terminal's own settings
// included, so a failed step of the opening leaves nothing behind.

#include "core/hex_codec.h"
#include "link/console_port.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

class SerialDevice {
public:
    // Opens the character device that devicePath leads to (findDeviceNode)
    // and holds it, with the UUCP lock file in lockDirectory named after the
    // device's own name (held_port_posix.h). Throws EComPort(OpenDevice,
    // errno) with the refusal: a link of another user on the way gives
    // EACCES with ForeignLink; a path that leads to no character device gives
    // its error (ENOENT, or ENOTTY for a file, a folder or a FIFO) with
    // NotADevice; the console gives EPERM with Console, or with
    // ListedConsole as console asks; a device held by another opener gives
    // EBUSY whichever of the three locks holds it, a terminal already in
    // exclusive mode included (root passes TIOCEXCL). On Windows a port is
    // opened by its name alone.
    SerialDevice(const std::string& devicePath, const std::string& lockDirectory, const ConsoleRule& console);
    // Puts the terminal's settings back as they were found, then releases the
    // lock file, flock, our TIOCEXCL and the device.
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // -1 on Windows, where a port is no descriptor that could be watched.
    int descriptor() const;

    // Queue sizes, then the line settings (raw 9600 8N1, CLOCAL|CREAD, no
    // flow control, DTR and RTS off), then the time-outs; throws the failed
    // step's EComPort.
    void setUp();

    // Writes all bytes, then waits until the device's output queue is empty,
    // within 100 ms per byte plus 1000 ms, calling whileWaiting (when set)
    // between short waits. Returns bytes.size(); returns 0 when whileWaiting
    // returns false, giving the write up. Throws EComPort(Write, errno) on an
    // error of the device, and with ETIMEDOUT when the deadline passes. What
    // is still queued when the write is given up or times out is discarded,
    // so that none of it reaches the line later.
    std::size_t write(const Bytes& bytes, const std::function<bool()>& whileWaiting);

    // Discards both queues. Throws EComPort(FlushQueues, errno), except for a
    // device that is gone, which has nothing left to discard.
    void purge();

    // What a program that ends without this object's release gives back of
    // the device (see SerialLink::releaseWhenAbandoned).
    std::function<void()> releaseWhenAbandoned() const;

    // Whether the device has hung up or failed (a USB adapter pulled out, the
    // far side of a pseudo-terminal closed). Received bytes, which the link
    // never reads, are discarded on the way.
    bool gone();

private:
    // The system's port (serial_device_posix.cpp, serial_device_windows.cpp).
    struct Port;
    struct PortDeleter {
        void operator()(Port* port) const;
    };
    std::unique_ptr<Port, PortDeleter> m_port;
};

}  // namespace tavrin
