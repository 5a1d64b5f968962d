#pragma once
// The serial link to the controller: one port, opened with fixed line settings
// (9600 8N1, raw, no flow control, DTR and RTS held off) and exclusive access,
// written to and never read. Built on POSIX termios so that failures carry the
// operating system's error numbers and tests can use pseudo-terminals.

#include "com_port_error.h"
#include "port_names.h"
#include "programming.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavrin {

class SerialDevice;

class SerialLink final : public ByteSink {
public:
    static constexpr char kDefaultPort[] = "COM1";
    static constexpr char kDefaultLockDirectory[] = "/run/lock";

    // lockDirectory holds the UUCP lock files; tests give a folder of their own.
    explicit SerialLink(std::string lockDirectory = kDefaultLockDirectory);
    // Closes an open link: both queues are discarded and the port released,
    // so that another program can open it at once. No notification is called,
    // since whatever they would update is being taken down too.
    ~SerialLink() override;
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    const std::string& LockDirectory() const { return m_lockDirectory; }

    // The port that the next open uses; "COM1" until set. Any name that
    // DevicePathForPort takes, a full device path included.
    const std::string& Port() const { return m_port; }
    void SetPort(std::string port) { m_port = std::move(port); }

    bool Connected() const override { return m_device != nullptr; }
    // true opens, false closes; writing the value the link already has does
    // nothing. Throws EComPort, leaving the state as it was:
    // - open: "Unable to open com port" with errno (EBUSY while another
    //   opener holds the port, ENOENT for a missing device), then the set-up
    //   steps' texts; a failed set-up releases the device and calls nothing.
    // - close: "PurgeComm function failed". A device that is gone (a USB
    //   adapter pulled out) has nothing to discard and closes all the same.
    void SetConnected(bool connected);

    // Writes all bytes and waits until the device has sent them, within
    // 100 ms per byte plus 1000 ms; returns the count handed over, fewer only
    // when that time ran out. Throws EComPort "WriteFile function failed" on
    // an error of the device (EIO once it is gone), and with EBADF on a closed
    // link; the link stays as it was.
    std::size_t WriteBytes(const Bytes& bytes) override;

    // Called on each successful open and close: the light first, then the
    // after-open or after-close notification.
    std::function<void(bool lit)> OnLightChanged;
    std::function<void()> OnAfterOpen;
    std::function<void()> OnAfterClose;

private:
    void open();
    void close();

    std::string m_lockDirectory;
    std::string m_port = kDefaultPort;
    std::unique_ptr<SerialDevice> m_device;  // null while closed
};

}  // namespace tavrin
