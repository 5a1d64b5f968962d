// Why a port could not be opened, on Windows: the link's own text with the
// system's error number, the system's words for that number, and what the
// number usually means for a serial port. Which ports there are instead is
// told after it, as on every system (listPortsThere).

#include "link/open_failure.h"

#include "link/printable_text.h"
#include "platform/windows_call.h"

namespace tavrin {

std::string explainOpenFailure(const std::string& programName, const std::string& devicePath, const EComPort& failure,
                               const std::string& /*lockDirectory*/)
{
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    const int error = failure.errorNumber();
    // The path may come from a settings file or a command line: shown as text.
    std::string text = prefix + "cannot open " + printable(devicePath) + ": " + failure.what();
    if (error > 0) text += ": " + systemErrorText(error);
    text += "\n";
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: text += prefix + "this machine has no such port\n"; break;
    // A port is opened by one program at a time: a terminal program, another
    // copy of this one, or a driver's own tool has it.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        text += prefix + "the port is in use by another program; close it there and try again\n";
        break;
    default: break;
    }
    return text;
}

WriteTrouble writeTroubleOf(int errorNumber)
{
    switch (errorNumber) {
    // The link's own deadline, and the driver's (COMMTIMEOUTS).
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT: return WriteTrouble::timedOut;
    // What drivers answer once a USB adapter has gone.
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED: return WriteTrouble::portGone;
    default: return WriteTrouble::other;
    }
}

std::string systemErrorText(int errorNumber) { return win::windowsCategory().message(errorNumber); }

}  // namespace tavrin
