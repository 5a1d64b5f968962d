#pragma once
// The serial link to the controller: one port, opened with fixed line settings
// (9600 8N1, raw, no flow control, DTR and RTS held off) and exclusive access,
// written to and never read. Built on POSIX termios so that failures carry the
// operating system's error numbers and tests can use pseudo-terminals.

#include "programming.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {

// Every failure of the link. what() is the failed step's text followed by
// " (Error: N)" with errno, or the text alone when there is no number above 0.
class EComPort : public std::runtime_error {
public:
    EComPort(const std::string& stepText, int errorNumber);
    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

// The device that a port name names: "COMn" (any case) is /dev/ttyS(n-1),
// a name beginning with "/" is that path, any other name is /dev/<name>.
std::string DevicePathForPort(const std::string& port);

// The names under sysClassTty that have a device driver, sorted by
// SortPortNames. An unreadable folder gives an empty list.
std::vector<std::string> ListSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

// Ascending, letter case aside, character by character (ttyS10 before ttyS2).
void SortPortNames(std::vector<std::string>& names);

// The index in names of the entry that names the same device as port, or -1.
int PortChooserIndex(const std::vector<std::string>& names, const std::string& port);

class SerialLink final : public ByteSink {
public:
    static constexpr char kDefaultPort[] = "COM1";

    // lockDirectory holds the UUCP lock files; tests give a folder of their own.
    explicit SerialLink(std::string lockDirectory = "/run/lock");
    ~SerialLink() override;  // closes an open link
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // The port that the next open uses; "COM1" until set.
    const std::string& Port() const { return m_port; }
    void SetPort(std::string port) { m_port = std::move(port); }

    bool Connected() const override { return m_fd >= 0; }
    // true opens, false closes; writing the value the link already has does
    // nothing. Throws EComPort, leaving the state as it was.
    void SetConnected(bool connected);

    // Writes all bytes and waits until the device has sent them, within
    // 100 ms per byte plus 1000 ms; returns the count handed over.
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
    std::string m_lockFile;  // empty when no lock file is held
    int m_fd = -1;
};

}  // namespace tavrin
