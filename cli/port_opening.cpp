#include "cli/port_opening.h"

#include "cli/run_report.h"
#include "link/console_port.h"
#include "link/port_names.h"

namespace tavrin::cli {
namespace {

using Clock = Stops::Clock;

// How long a stop leaves the frame on the line to finish: a whole frame of
// 264 bytes takes 275 ms at 9600 bit/s, and the program ends well within
// the grace of its stops (kStopGrace) after giving the port back itself.
constexpr std::chrono::milliseconds kFrameOnTheLine{500};

// Waits until devicePath appears; false for a stop.
bool waitForPort(const std::string& devicePath, bool quiet, std::ostream& err, Stops& stops)
{
    if (portPresent(devicePath)) return true;
    if (!quiet) err << kProgramName << ": waiting for " << devicePath << " to appear (Ctrl+C to stop)\n" << std::flush;
    while (!portPresent(devicePath))
        if (stops.waitUntil(Clock::now() + kPortLookInterval)) return false;
    return true;
}

}  // namespace

std::string portDescription(const std::string& port, const std::string& devicePath, const std::string& sysClassTty)
{
    // A /dev/serial/by-id link is described by the device it leads to now.
    const DeviceNode node = findDeviceNode(devicePath);
    return describePort(node.error == 0 ? node.name : port, sysClassTty);
}

std::string portShown(const std::string& port, const std::string& devicePath, const std::string& sysClassTty)
{
    const std::string description = portDescription(port, devicePath, sysClassTty);
    return description.empty() ? devicePath : devicePath + " (" + description + ")";
}

std::string consoleRefusal(const ProgrammerOptions& options, const std::string& sysClassTty)
{
    // A port taken by default is never the console: frames there would go
    // among the kernel's messages, with nothing on the screen to say so.
    if (options.portGiven) return {};
    const std::string device = devicePathForPort(options.port);
    if (consoleDeviceOf(device, sysClassTty).empty()) return {};
    return device + " (" + options.port + ", taken by default) is the system console listed in " + sysClassTty +
           "/console/active; name it with --port to use it";
}

std::optional<ExitStatus> openPortForRun(SerialLink& link, const ProgrammerOptions& options, std::ostream& err,
                                         Stops& stops, const PortContext& ports)
{
    const std::string& sysClassTty = ports.places.sysClassTty;
    // Where the name came from and what is there instead: a port remembered
    // from the window may be an adapter that is plugged in elsewhere now.
    auto portNotOpened = [&] {
        err << explainPortOrigin(kProgramName, ports.origin) << listPortsThere(kProgramName, ports.places);
        return kPortNotOpened;
    };
    link.SetPort(options.port);
    // Checked again by the link on the device it opens: the name may lead
    // elsewhere by then (a link that changes while it is waited for).
    link.setConsoleRule({sysClassTty, !options.portGiven});
    const bool wasMissing = options.waitForPort && !portPresent(link.devicePath());
    if (options.waitForPort && !waitForPort(link.devicePath(), options.quiet, err, stops)) {
        err << kProgramName << ": interrupted while waiting for " << link.devicePath() << '\n';
        return kInterrupted;
    }
    if (const std::string refusal = consoleRefusal(options, sysClassTty); !refusal.empty()) {
        err << kProgramName << ": " << refusal << '\n';
        return portNotOpened();
    }
    const Clock::time_point settled = Clock::now() + (wasMissing ? kPortSettleTime : Clock::duration::zero());
    for (;;) {
        try {
            link.SetConnected(true);
            break;
        } catch (const EComPort& failure) {
            if (Clock::now() >= settled) {
                err << explainOpenFailure(kProgramName, link.devicePath(), failure, SerialLink::kDefaultLockDirectory);
                return portNotOpened();
            }
        }
        if (stops.waitUntil(Clock::now() + kPortLookInterval)) {
            err << kProgramName << ": interrupted while waiting for " << link.devicePath() << '\n';
            return kInterrupted;
        }
    }
    stops.setGiveBack(link.releaseWhenAbandoned());
    // A frame that a held-back line keeps from finishing is given up, so that
    // the program gives the port back itself, settings and all.
    link.whileWaiting = [&stops, &link] {
        if (const auto since = stops.sinceRequest(); since && *since >= kFrameOnTheLine) link.giveUpWrite();
    };
    return std::nullopt;
}

}  // namespace tavrin::cli
