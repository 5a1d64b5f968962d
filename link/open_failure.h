#pragma once
// Why a port could not be opened, told on standard error for the user who
// started the program from a terminal, and by the window where its user can
// see it.

#include "link/com_port_error.h"

#include <string>

namespace tavrin {

// The lines (each ending in a newline) that explain a failed open of
// devicePath (what the link threw), each beginning with "<programName>: "
// (with no prefix when programName is empty):
// - always: "cannot open <devicePath>: <strerror text>", or, for a name that
//   leads to something other than a device, what it leads to;
// - EACCES, EPERM from the device: how to get access, by joining the dialout
//   group;
// - EBUSY: what is at the device's lock file's name in lockDirectory: a
//   running holder's PID, a stale lock file (its process gone) or whatever
//   else is in the way; without a running holder, that the port is in
//   exclusive mode or under flock by another opener; and the processes other
//   than this one that have the device open, where the system lets this
//   process see them (as fuser finds them in /proc). A process is named only
//   while it runs.
// Looks only, without opening the device or waiting on anything.
std::string explainOpenFailure(const std::string& programName, const std::string& devicePath,
                               const EComPort& failure, const std::string& lockDirectory);

}  // namespace tavrin
