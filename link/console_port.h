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

// What a device is to the console, by its number, whatever name reaches it.
enum class ConsoleKind {
    none,
    // Never a serial port: /dev/console, /dev/tty and the terminal it stands
    // for (this process's own), tty0 and the virtual consoles. Frames there
    // would land among the kernel's messages or on the user's own screen,
    // whose settings a listener would change (Ctrl+C would no longer stop it).
    console,
    // A port that <sysClassTty>/console/active lists: on a headless machine
    // the first serial port is the console, and may still be used on purpose.
    listed,
};
// Known from the numbers the kernel gives the entries console, tty and tty0
// of sysClassTty and the virtual console tty0/active names (and the fixed
// numbers of the first four), this process's terminal, and the devices that
// console/active lists. Opens nothing.
ConsoleKind consoleKindOf(dev_t number, const std::string& sysClassTty = kSysClassTty);

// Which consoles an open of a port refuses (link/serial_link.h): the console
// itself always, a listed one only when refuseListed (a port that was taken
// by default rather than named).
struct ConsoleRule {
    std::string sysClassTty = kSysClassTty;
    bool refuseListed = false;
};

}  // namespace tavrin
