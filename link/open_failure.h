#pragma once
// Why a port could not be opened or written, told on standard error for the
// user who started the program from a terminal, and by the window where its
// user can see it.

#include "link/com_port_error.h"
#include "link/port_inventory.h"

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
std::string explainOpenFailure(const std::string& programName, const std::string& devicePath, const EComPort& failure,
                               const std::string& lockDirectory);

// Where the name of a port that did not open came from.
struct PortOrigin {
    enum class Kind {
        Given,        // on the command line, with the option in from ("--port")
        Environment,  // in the environment variable in from (TAVRIN_PORT)
        Remembered,   // from the settings file in from, where the window keeps it
        Default,      // none given or remembered: COM1
        Chosen,       // in the window's port chooser
    };
    Kind kind = Kind::Default;
    std::string port;  // the name as it came
    std::string from;
};

// The environment variable that names the port a program opens when its
// command line names none, as ESPTOOL_PORT does for esptool.
inline constexpr char kPortVariable[] = "TAVRIN_PORT";

// The port a program opens at start, and where its name came from, the one
// rule of the window and of tavrin-program: given on the command line (with
// option), else the value of TAVRIN_PORT (environment), else the port
// remembered in settingsFile, else COM1. An empty value counts as none.
PortOrigin portAtStart(const std::string& given, const std::string& option, const std::string& environment,
                       const std::string& remembered, const std::string& settingsFile);

// One line (with its newline, prefixed as explainOpenFailure's are) that
// says where the port name came from: "the port name COM3 was given with
// --port", "... was given in TAVRIN_PORT", "... was remembered from the window
// in <absolute path>", "no port was given or remembered: the default is COM1 =
// /dev/ttyS0", "the port ttyS1 was chosen in the port chooser".
std::string explainPortOrigin(const std::string& programName, const PortOrigin& origin);

// The lines (each ending in a newline, prefixed as explainOpenFailure's
// are) that follow the failure of a write to devicePath (what the link
// threw, its own text told already): "cannot write to <devicePath>: <the
// system's words for the error number>", then, for a write that ran out of
// time (ETIMEDOUT, Windows' 1460), that the line is held back and the rest
// of the frame was discarded, and for a port that stopped answering (EIO,
// Windows' 22 or 1167), that its adapter may have been pulled out. "" for a
// failure without a number.
std::string explainWriteFailure(const std::string& programName, const std::string& devicePath, const EComPort& failure);

// What an error number of a write means for a serial port, and the system's
// words for it (open_failure_posix.cpp, open_failure_windows.cpp).
enum class WriteTrouble {
    other,
    timedOut,  // the time-out of the write passed: the line is held back
    portGone,  // the device stopped answering: a USB adapter pulled out
};
WriteTrouble writeTroubleOf(int errorNumber);
std::string systemErrorText(int errorNumber);

// The serial ports that are there (listPorts), a line each after a heading
// line, or one line saying that there are none; each line prefixed as
// explainOpenFailure's are. Opens no device.
std::string listPortsThere(const std::string& programName, const PortPlaces& places);

}  // namespace tavrin
