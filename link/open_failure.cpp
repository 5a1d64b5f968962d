// What a failed open adds on every system: where the port name came from and
// which ports are there instead.

#include "link/open_failure.h"

#include "link/printable_text.h"
#include "link/serial_link.h"

#include <filesystem>
#include <system_error>

namespace tavrin {

PortOrigin portAtStart(const std::string& given, const std::string& option, const std::string& environment,
                       const std::string& remembered, const std::string& settingsFile)
{
    if (!given.empty()) return {PortOrigin::Kind::Given, given, option};
    if (!environment.empty()) return {PortOrigin::Kind::Environment, environment, kPortVariable};
    if (!remembered.empty()) return {PortOrigin::Kind::Remembered, remembered, settingsFile};
    return {PortOrigin::Kind::Default, SerialLink::kDefaultPort, {}};
}

std::string explainPortOrigin(const std::string& programName, const PortOrigin& origin)
{
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    const std::string port = printable(origin.port);
    switch (origin.kind) {
    case PortOrigin::Kind::Given: return prefix + "the port name " + port + " was given with " + origin.from + "\n";
    case PortOrigin::Kind::Environment: return prefix + "the port name " + port + " was given in " + origin.from + "\n";
    case PortOrigin::Kind::Remembered: {
        std::error_code error;
        const std::string file = std::filesystem::absolute(origin.from, error).string();
        return prefix + "the port name " + port + " was remembered from the window in " + printable(file) + "\n";
    }
    case PortOrigin::Kind::Chosen: return prefix + "the port " + port + " was chosen in the port chooser\n";
    case PortOrigin::Kind::Default: break;
    }
    return prefix + "no port was given or remembered: the default is " + port + " = " +
           printable(devicePathForPort(origin.port)) + "\n";
}

std::string listPortsThere(const std::string& programName, const PortPlaces& places)
{
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    const std::vector<PortEntry> ports = listPorts(places);
    if (ports.empty()) return prefix + "there is no serial port here\n";
    std::string text = prefix + "the serial ports here:\n";
    for (const PortEntry& port : ports) {
        // What tells the ports apart for the user: the device, the adapter
        // and its link that stays the same whichever ttyUSBn it is given.
        std::string line = prefix + "  " + printable(port.name) + ": " + printable(port.device);
        if (port.isVirtual) line += ", the virtual controller (tavrin-controller), no hardware";
        if (const std::string description = port.adapter.description(); !description.empty())
            line += ", " + printable(description);
        if (!port.byIdLink.empty()) line += ", " + printable(port.byIdLink);
        text += line + "\n";
    }
    return text;
}

}  // namespace tavrin
