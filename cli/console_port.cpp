#include "cli/console_port.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tavrin::cli {

std::vector<std::string> consoleDevices(const std::string& sysClassTty)
{
    const std::filesystem::path active = std::filesystem::path(sysClassTty) / "console" / "active";
    std::error_code error;
    // Only a regular file is opened, so that nothing put in its place can make the run wait.
    if (!std::filesystem::is_regular_file(active, error)) return {};
    std::ifstream in(active);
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

}  // namespace tavrin::cli
