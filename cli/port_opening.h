#pragma once
// The port of a run of tavrin-program: waited for when asked (--wait, as
// dfu-util's -w), refused when it is the console taken by default, opened,
// and made known to the stop signals, so that a stop gives it back.

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "link/open_failure.h"
#include "link/port_inventory.h"
#include "link/serial_link.h"
#include "platform/stops.h"

#include <optional>
#include <ostream>
#include <string>

namespace tavrin::cli {

// How often a wait for the port looks for it, and how long the first opens
// after it appeared are tried again: udev gives a new device its group and
// mode a moment after the node appears.
inline constexpr std::chrono::milliseconds kPortLookInterval{50};
inline constexpr std::chrono::milliseconds kPortSettleTime{2000};

// Where the run's port came from and where the ports are, so that a port
// that does not open is told with both: where its name came from and which
// ports there are (places.sysClassTty is also where the console is listed).
struct PortContext {
    PortOrigin origin;
    PortPlaces places;
};

// "/dev/ttyUSB0 (FTDI FT232R USB UART)", or the device alone where it says
// nothing of itself.
std::string portShown(const std::string& port, const std::string& devicePath, const std::string& sysClassTty);

// The USB adapter's maker and product ("FTDI FT232R USB UART"), or "" where
// the port says nothing of itself.
std::string portDescription(const std::string& port, const std::string& devicePath, const std::string& sysClassTty);

// Why a run of options refuses its port before opening it: the kernel's
// console taken by default, which only a port named with --port (or
// TAVRIN_PORT) may be; "" when it does not. "<device> (<port>, taken by
// default) is the system console listed in <sysClassTty>/console/active;
// name it with --port to use it".
std::string consoleRefusal(const ProgrammerOptions& options, const std::string& sysClassTty);

// Opens link on options.port. nullopt once it is open; otherwise the status
// to end with, the reason told on err. A stop during the wait ends it with
// kInterrupted. A port that is not opened is told with where its name came
// from and the ports that are there.
std::optional<ExitStatus> openPortForRun(SerialLink& link, const ProgrammerOptions& options, std::ostream& err,
                                         Stops& stops, const PortContext& ports);

}  // namespace tavrin::cli
