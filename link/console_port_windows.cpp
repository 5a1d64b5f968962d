// Windows keeps its console apart from the serial ports: no port is ever
// the console there.

#include "link/console_port.h"

namespace tavrin {

std::vector<std::string> consoleDevices(const std::string& /*sysClassTty*/) { return {}; }

std::string consoleDeviceOf(const std::string& /*devicePath*/, const std::string& /*sysClassTty*/) { return {}; }

ConsoleKind consoleKindOf(dev_t /*number*/, const std::string& /*sysClassTty*/) { return ConsoleKind::none; }

}  // namespace tavrin
