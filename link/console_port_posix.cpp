#include "link/console_port.h"

#include "platform/file_read.h"

#include <filesystem>
#include <sstream>

namespace tavrin {

std::vector<std::string> consoleDevices(const std::string& sysClassTty)
{
    // A page of names at most, as the kernel keeps it.
    std::istringstream in(readStartOf(sysClassTty + "/console/active", 4096));
    std::vector<std::string> devices;
    for (std::string name; in >> name;) devices.push_back(std::string(kDeviceFolder) + "/" + name);
    return devices;
}

std::string consoleDeviceOf(const std::string& devicePath, const std::string& sysClassTty)
{
    const std::vector<std::string> consoles = consoleDevices(sysClassTty);
    if (consoles.empty()) return {};
    const DeviceNode port = findDeviceNode(devicePath);
    for (const std::string& console : consoles) {
        if (console == devicePath || console == port.path || console == port.name) return console;
        // /dev/console itself, or a link in /dev that stands for the console device.
        const DeviceNode node = findDeviceNode(console);
        if (node.error == 0 && port.error == 0 && node.number == port.number) return console;
    }
    return {};
}

}  // namespace tavrin
