#pragma once
// The serial link to the controller: one port, opened with fixed line settings
// (9600 8N1, raw, no flow control, DTR and RTS held off) and exclusive access,
// written to and never read. Built on POSIX termios so that failures carry the
// operating system's error numbers and tests can use pseudo-terminals.

#include "core/programming.h"
#include "link/com_port_error.h"
#include "link/console_port.h"
#include "link/port_names.h"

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

    // The port that the next open uses; "COM1" until set. Any name that
    // devicePathForPort takes, a full device path included.
    const std::string& Port() const { return m_port; }
    // Refused while a write is in progress (see WriteBytes).
    void SetPort(std::string port);
    // The device that Port() names (devicePathForPort), which the link opens.
    std::string devicePath() const { return devicePathForPort(m_port); }

    // Which consoles the next open refuses (link/console_port.h): the console
    // itself always; a console that console/active lists only with
    // refuseListed, for a port that was taken by default rather than named.
    void setConsoleRule(ConsoleRule rule) { m_consoleRule = std::move(rule); }

    bool Connected() const override { return m_device != nullptr; }
    // true opens, false closes; writing the value the link already has does
    // nothing. Throws EComPort, leaving the state as it was:
    // - open: "Unable to open com port" with errno (EBUSY while another
    //   opener holds the port, ENOENT for a missing device, EACCES for a
    //   link of another user on the way, EPERM for the console), then the
    //   set-up steps' texts; a failed set-up releases the device and calls
    //   nothing.
    // - close: "PurgeComm function failed". A device that is gone (a USB
    //   adapter pulled out) has nothing to discard and closes all the same.
    // The port's own terminal settings are kept at open and put back at
    // close, as other programs expect to find them.
    // Refused while a write is in progress (see WriteBytes).
    void SetConnected(bool connected);

    // Writes all bytes and waits until the device has sent them, within
    // 100 ms per byte plus 1000 ms; returns bytes.size(). Throws EComPort
    // "WriteFile function failed" with errno on an error of the device (EIO
    // once it is gone), with ETIMEDOUT (110) when the time runs out (the line
    // is held back), and with EBADF on a closed link. After a time-out,
    // whatever of the bytes was still queued is discarded and never sent.
    // The link stays open in every case.
    // While a write is in progress (that is, from whileWaiting) the link
    // refuses what would pull the device from beneath it or mix other bytes
    // into the frame: opening, closing, a change of port and a second write
    // throw EComPort with EBUSY (16) and the text of their step ("Unable to
    // open com port" for an open and a change of port, "PurgeComm function
    // failed" for a close, "WriteFile function failed" for the write), and
    // change nothing; the waiting write goes on as if they had not been asked.
    // giveUpWrite() called from whileWaiting ends the write at once instead:
    // what is still queued is discarded and WriteBytes returns 0.
    std::size_t WriteBytes(const Bytes& bytes) override;

    // Gives the write in progress up, for a program that is being stopped and
    // cannot wait for a line held back; only from whileWaiting, a no-op
    // elsewhere.
    void giveUpWrite() { m_givingUp = m_writing; }

    // Called while WriteBytes waits for the device, every 10 ms or so, on the
    // thread that writes. The window sets it to process its pending events
    // other than user input, so that it keeps painting during a write that
    // takes long (a line held back waits up to its whole deadline). The link
    // refuses to be opened, closed, moved to another port or written to from
    // here (see WriteBytes).
    std::function<void()> whileWaiting;

    // The descriptor of the open device, -1 while closed. It is for watching
    // only (a QSocketNotifier of type Read, which fires when bytes arrive and
    // also, repeatedly, once the device has hung up); the link owns it, never
    // read it, write it or close it. It changes with every open.
    int descriptor() const;

    // What a program that may end without closing the link (a hard end of
    // its stops, platform/stops.h) gives back of the open port: its lock file,
    // while that still names this process, and its exclusive mode, which
    // belongs to the terminal and would outlive the process while anyone
    // else has the port open. Its line settings are put back only by a close.
    // The callable may be called from another thread while the link writes,
    // until the link closes; it does nothing on Windows, where the system
    // gives a port back with its process, and is empty while closed.
    std::function<void()> releaseWhenAbandoned() const;

    // Checks, without waiting, writing or reading, whether the open device has
    // gone: hung up or failed (a USB adapter pulled out; for a pseudo-terminal,
    // its other side closed). If so, closes the link as SetConnected(false)
    // does, with the light and after-close notifications, and returns true.
    // Otherwise discards whatever the device has received (the link never
    // reads it), so that a watcher of descriptor() is not woken again for the
    // same bytes, and returns false. Returns false on a closed link and while
    // a write is in progress (whileWaiting's caller); never throws.
    // A watcher of descriptor() should stop watching before the link closes
    // (disable the notifier in its slot, or in the after-close notification),
    // since the descriptor is closed then.
    bool closeIfGone();

    // Called on each successful open and close: the light first, then the
    // after-open or after-close notification.
    std::function<void(bool lit)> onLightChanged;
    std::function<void()> OnAfterOpen;
    std::function<void()> OnAfterClose;

private:
    void open();
    void close(bool discardFailuresToo);
    // Throws EComPort(step, EBUSY) while a write is in progress.
    void refuseWhileWriting(ComStep step) const;

    std::string m_lockDirectory;
    std::string m_port = kDefaultPort;
    ConsoleRule m_consoleRule;
    std::unique_ptr<SerialDevice> m_device;  // null while closed
    bool m_writing = false;
    bool m_givingUp = false;
};

}  // namespace tavrin
