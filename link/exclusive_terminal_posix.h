#pragma once
// Internal to the link on Linux: a terminal held to this process alone, the
// serial link's port and the virtual controller's listening line alike.
// Each lock keeps off a different kind of opener, and none of them sees the
// others: flock stops gtkterm and a second copy of these programs even when
// both run as root (flock is per open, so it stops a second holder in this
// process too); TIOCEXCL stops every other opener that is not root. The UUCP
// lock file, which minicom and Qt-based tools look at, is the serial link's
// own (uucp_lock.h).

#include "platform/posix_call.h"

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>

namespace tavrin {

class ExclusiveTerminal {
public:
    // The step that refused the terminal, thrown with its errno.
    struct Refused {
        enum class Step {
            open,           // the open itself (EBUSY: a terminal in exclusive mode, for all but root)
            notADevice,     // no character device, or not the one expected (ENOTTY)
            flock,          // EBUSY while another opener holds its flock
            exclusiveMode,  // EBUSY when it is in exclusive mode already (root passes TIOCEXCL)
        };
        Step step;
        int error;
    };

    // Opens path read-write, without making it our controlling terminal
    // (a hang-up then sends us no SIGHUP), without waiting for carrier detect
    // and without creating anything; checks that what was opened is a
    // character device, and the one of number device when given (not
    // something put in its place since it was looked at); then takes flock
    // and TIOCEXCL. Throws Refused, leaving nothing behind.
    explicit ExclusiveTerminal(const std::string& path, std::optional<dev_t> device = std::nullopt);
    // Puts the settings given to putBackAtRelease back, then lets go of flock
    // and TIOCEXCL and closes the terminal.
    ~ExclusiveTerminal();
    ExclusiveTerminal(const ExclusiveTerminal&) = delete;
    ExclusiveTerminal& operator=(const ExclusiveTerminal&) = delete;

    int descriptor() const { return m_fd.get(); }

    // The terminal's settings as they were found, which other programs (and a
    // shell's stty) expect to find again.
    void putBackAtRelease(const termios& found) { m_found = found; }

private:
    void release() noexcept;

    posix::FileDescriptor m_fd;
    bool m_exclusive = false;
    std::optional<termios> m_found;
};

}  // namespace tavrin
