#pragma once
// The kernel's console: on a headless box or a virtual machine it is often
// the first serial port, the very COM1 that a run takes when no port is
// named, and frames written there would land among the boot and log lines.

#include "link/port_names.h"

#include <string>
#include <vector>

namespace tavrin {

// The devices listed in <sysClassTty>/console/active, each as /dev/<name>:
// empty when the file is missing, unreadable or not a regular file.
std::vector<std::string> consoleDevices(const std::string& sysClassTty = kSysClassTty);

// The console device that devicePath leads to (by its spelling or by the
// device it resolves to), or "" when it leads to none. Opens nothing.
std::string consoleDeviceOf(const std::string& devicePath, const std::string& sysClassTty = kSysClassTty);

}  // namespace tavrin
