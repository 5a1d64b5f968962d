#pragma once
// Why a port could not be opened, told on standard error for the user who
// started the program from a terminal.

#include <string>

namespace tavrin {

// The lines (each ending in a newline) that explain a failed open of
// devicePath with errorNumber (EComPort::errorNumber()), each beginning with
// "<programName>: ":
// - always: "cannot open <devicePath>: <strerror text>";
// - EACCES, EPERM: how to get access, by joining the dialout group;
// - EBUSY, when the device's lock file in lockDirectory names a PID: that
//   PID and the lock file's path.
std::string explainOpenFailure(const std::string& programName, const std::string& devicePath, int errorNumber,
                               const std::string& lockDirectory);

}  // namespace tavrin
