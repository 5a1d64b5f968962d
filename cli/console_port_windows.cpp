// Windows keeps its console apart from the serial ports: no port is ever
// the console there.

#include "cli/console_port.h"

namespace tavrin::cli {

std::vector<std::string> consoleDevices(const std::string& /*sysClassTty*/) { return {}; }

std::string consoleDeviceOf(const std::string& /*devicePath*/, const std::string& /*sysClassTty*/) { return {}; }

}  // namespace tavrin::cli
