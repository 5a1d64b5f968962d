#pragma once
// Internal to the link: one open serial device, held exclusively, set up with
// the controller's line settings and written to with a deadline. Releasing it
// (the destructor) gives everything back, so a failed step of the opening
// leaves nothing behind.

#include "hex_codec.h"
#include "uucp_lock.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tavrin {

class SerialDevice {
public:
    // Opens devicePath read-write without making it our controlling terminal
    // and without creating anything, then takes flock, TIOCEXCL and the UUCP
    // lock file in lockDirectory. Throws EComPort(Open, errno); a device held
    // by another opener gives EBUSY whichever of the three holds it.
    SerialDevice(const std::string& devicePath, const std::string& lockDirectory);
    ~SerialDevice();  // releases the lock file, flock, TIOCEXCL and the device
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Queue sizes, then the line settings (raw 9600 8N1, CLOCAL|CREAD, no
    // flow control, DTR and RTS off), then the time-outs; throws the failed
    // step's EComPort.
    void setUp();

    // Writes all bytes, then waits until the device's output queue is empty,
    // within 100 ms per byte plus 1000 ms. Returns the count handed over,
    // less than bytes.size() only when the deadline passed. Throws
    // EComPort(WriteFile, errno) on an error of the device.
    std::size_t write(const Bytes& bytes);

    // Discards both queues. Throws EComPort(PurgeComm, errno), except for a
    // device that is gone, which has nothing left to discard.
    void purge();

private:
    void applyLineSettings();
    void applyTimeouts();
    void release() noexcept;

    int m_fd = -1;
    bool m_exclusive = false;
    std::optional<UucpLock> m_lock;
};

}  // namespace tavrin
