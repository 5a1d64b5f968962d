// What a failed open adds on every system: where the port name came from and
// which ports are there instead.

#include "link/open_failure.h"

#include "link/printable_text.h"
#include "link/serial_link.h"
#include "platform/command_arguments.h"

#include <filesystem>
#include <system_error>

namespace tavrin {

PortOrigin portAtStart(const std::string& given, const std::string& option, const std::string& environment,
                       const std::string& remembered, const std::string& settingsFile)
{
    // Takes the first non-empty source in this order: option, environment, remembered setting,
    // then the default. from names where the port came from and stays empty for the default.
    if (!given.empty()) return {PortOrigin::Kind::Given, given, option};
    if (!environment.empty()) return {PortOrigin::Kind::Environment, environment, kPortVariable};
    if (!remembered.empty()) return {PortOrigin::Kind::Remembered, remembered, settingsFile};
    return {PortOrigin::Kind::Default, SerialLink::kDefaultPort, {}};
}

std::string explainPortOrigin(const std::string& programName, const PortOrigin& origin)
{
    // An empty programName drops the "name: " prefix, here and in each function below.
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    const std::string port = printable(origin.port);
    switch (origin.kind) {
    case PortOrigin::Kind::Given: return prefix + "the port name " + port + " was given with " + origin.from + "\n";
    case PortOrigin::Kind::Environment: return prefix + "the port name " + port + " was given in " + origin.from + "\n";
    case PortOrigin::Kind::Remembered: {
        std::error_code error;
        // A failure of absolute is caught in error and gives an empty file name instead of an
        // exception.
        const std::string file = std::filesystem::absolute(pathFromUtf8(origin.from), error).string();
        return prefix + "the port name " + port + " was remembered from the window in " + printable(file) + "\n";
    }
    case PortOrigin::Kind::Chosen: return prefix + "the port " + port + " was chosen in the port chooser\n";
    case PortOrigin::Kind::Default: break;
    }
    // The default also names the device that the port name maps to, through devicePathForPort.
    return prefix + "no port was given or remembered: the default is " + port + " = " +
           printable(devicePathForPort(origin.port)) + "\n";
}

std::string explainWriteFailure(const std::string& programName, const std::string& devicePath, const EComPort& failure)
{
    const int error = failure.errorNumber();
    // With no positive errno there is nothing to explain, so the text is empty.
    if (error <= 0) return {};
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    std::string text = prefix + "cannot write to " + printable(devicePath) + ": " + systemErrorText(error) + "\n";
    // writeTroubleOf sorts the errno: timedOut and portGone each add a line of advice, and other
    // adds nothing.
    switch (writeTroubleOf(error)) {
    case WriteTrouble::timedOut:
        text += prefix + "the port did not send the frame within its time (100 ms a byte and 1 s): something holds "
                         "its line back (flow control, a stuck adapter or driver); the rest of the frame was "
                         "discarded\n";
        break;
    case WriteTrouble::portGone:
        text += prefix + "the port stopped answering: was its USB adapter pulled out? Plug it in and run again\n";
        break;
    case WriteTrouble::other: break;
    }
    return text;
}

std::string listPortsThere(const std::string& programName, const PortPlaces& places)
{
    const std::string prefix = programName.empty() ? std::string() : programName + ": ";
    const std::vector<PortEntry> ports = listPorts(places);
    // When listPorts finds nothing, a single line says so instead of giving an empty list.
    if (ports.empty()) return prefix + "there is no serial port here\n";
    std::string text = prefix + "the serial ports here:\n";
    for (const PortEntry& port : ports) {
        // What tells the ports apart for the user: the device, the name
        // Windows gives it, the adapter and what stays the same whichever
        // ttyUSBn or COMn it is given (its by-id link, its serial number).
        std::string line = prefix + "  " + printable(port.name) + ": " + printable(port.device);
        if (port.isConsole) line += ", the system console";
        if (port.isVirtual) line += ", the virtual controller (tavrin-controller), no hardware";
        if (!port.friendlyName.empty()) line += ", " + printable(port.friendlyName);
        if (const std::string description = port.adapter.description(); !description.empty())
            line += ", " + printable(description);
        // usbId holds vendor and product as "VVVV:PPPP"; the "USB " prefix is added only when it
        // is set.
        if (!port.usbId.empty()) line += ", USB " + port.usbId;
        // A by-id link holds the serial number already.
        if (!port.adapter.serialNumber.empty() && port.byIdLink.empty())
            line += ", serial number " + printable(port.adapter.serialNumber);
        if (!port.byIdLink.empty()) line += ", " + printable(port.byIdLink);
        text += line + "\n";
    }
    return text;
}

}  // namespace tavrin
