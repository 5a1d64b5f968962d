#pragma once
// The one failure of the serial link and the texts of the steps that raise it.

#include <stdexcept>

namespace tavrin {

// The steps of the link that can fail, named for what each does on Linux;
// each failure carries the text shown after it.
enum class ComStep {
    OpenDevice,       // "Unable to open com port": open, flock, TIOCEXCL, lock file
    SizeQueues,       // "SetupComm function failed": the queue sizes
    SetLineSettings,  // "SetCommState function failed": termios and modem lines
    SetNonBlocking,   // "SetCommTimeouts failed": the mode that write deadlines need
    FlushQueues,      // "PurgeComm function failed": discarding both queues at close
    Write,            // "WriteFile function failed": handing over and sending a write
};

// Which check refused an open, for the explanation of the failure; the
// message is the step's text whatever the cause.
enum class OpenRefusal {
    Unknown,        // the device's own answer, which the error number tells
    NotADevice,     // the name leads to no character device (missing, a file, a folder)
    ExclusiveMode,  // another opener put the terminal in exclusive mode (TIOCEXCL)
    Flock,          // another opener holds an flock on the device
    LockFile,       // the UUCP lock file is held, or something else is at its name
    ForeignLink,    // the way to the device goes through a link of another user (platform/file_links.h)
    Console,        // the device is the console itself (link/console_port.h), never a port
    ListedConsole,  // the device is a console listed in console/active, refused for a port taken by default
};

// Every failure of the link. what() is the failed step's text followed by
// " (Error: N)" with errno, or the text alone when there is no number above 0.
class EComPort : public std::runtime_error {
public:
    EComPort(ComStep step, int errorNumber, OpenRefusal refusal = OpenRefusal::Unknown);
    int errorNumber() const { return m_errorNumber; }
    OpenRefusal refusal() const { return m_refusal; }

private:
    int m_errorNumber;
    OpenRefusal m_refusal;
};

}  // namespace tavrin
