#include "link/open_failure.h"

#include "link/port_names.h"
#include "link/uucp_lock.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace tavrin {

std::string explainOpenFailure(const std::string& programName, const std::string& devicePath, int errorNumber,
                               const std::string& lockDirectory)
{
    const std::string prefix = programName + ": ";
    std::string text = prefix + "cannot open " + devicePath + ": " + std::strerror(errorNumber) + "\n";
    if (errorNumber == EACCES || errorNumber == EPERM) {
        // Debian gives serial ports to the dialout group; membership counts
        // only from the next login.
        text += prefix + "to use serial ports, join the dialout group: sudo usermod -aG dialout $USER, "
                         "then log out and in again\n";
    } else if (errorNumber == EBUSY) {
        const std::string lockFile = lockDirectory + "/" + lockFileName(devicePath);
        if (const std::optional<long> pid = lockFilePid(lockFile))
            text += prefix + "the port is held by process " + std::to_string(*pid) + " (lock file " + lockFile +
                    ")\n";
    }
    return text;
}

}  // namespace tavrin
