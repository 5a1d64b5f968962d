#pragma once
// Internal to the link on Linux: a serial port taken as the programs take
// it, by the serial link and the virtual controller's listening line alike.
// The name is followed only through links of this user or root, the device
// it leads to is refused when it is the console, and the device is held by
// all three locks that other serial programs look at: flock and TIOCEXCL
// (exclusive_terminal_posix.h) and the UUCP lock file (uucp_lock.h), named
// after the device's own name so that every spelling of it takes one lock.

#include "link/console_port.h"
#include "link/exclusive_terminal_posix.h"
#include "link/uucp_lock.h"

#include <memory>
#include <optional>
#include <string>

namespace tavrin {

class HeldPort {
public:
    // Throws EComPort(OpenDevice, errno, refusal), leaving nothing behind:
    // ForeignLink (EACCES) for a link of another user on the way; NotADevice
    // with the error of a name that leads to no character device (ENOENT,
    // ENOTTY for a file, a folder or a FIFO); Console or ListedConsole
    // (EPERM) by console (looked at before the open and again on the device
    // opened, which may have been put at the name meanwhile); EBUSY with the
    // lock that another opener holds. A lock folder that cannot be written
    // leaves the lock file out; the other two locks still hold.
    HeldPort(const std::string& devicePath, const std::string& lockDirectory, const ConsoleRule& console);
    // Releases the lock file, then the terminal (its settings put back).
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    int descriptor() const { return m_terminal->descriptor(); }
    ExclusiveTerminal& terminal() { return *m_terminal; }
    // The lock file taken; "" where the lock folder cannot be written.
    std::string lockFile() const { return m_lock ? m_lock->path() : std::string(); }

private:
    std::unique_ptr<ExclusiveTerminal> m_terminal;
    std::optional<UucpLock> m_lock;
};

}  // namespace tavrin
