#include "link/console_port.h"

#include "platform/file_read.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

namespace tavrin {
namespace {

// The kernel's fixed numbers: /dev/tty and /dev/console are 5:0 and 5:1;
// major 4 below minor 64 are tty0 and the virtual consoles (ttyS0 is 4:64).
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kConsoleMajor = 4;
constexpr unsigned kVirtualConsoles = 64;

// A page of names at most, as the kernel keeps it.
std::string firstLineOf(const std::string& path)
{
    std::string text = readStartOf(path, 4096);
    text.erase(std::min(text.find('\n'), text.size()));
    return text;
}

// The number in <sysClassTty>/<entry>/dev ("4:64"); nullopt when there is none.
std::optional<dev_t> entryNumber(const std::string& sysClassTty, const std::string& entry)
{
    if (entry.empty() || entry.find('/') != std::string::npos || entry == "." || entry == "..") return std::nullopt;
    unsigned majorNumber = 0;
    unsigned minorNumber = 0;
    char end = 0;
    if (std::sscanf(firstLineOf(sysClassTty + "/" + entry + "/dev").c_str(), "%u:%u%c", &majorNumber, &minorNumber,
                    &end) != 2)
        return std::nullopt;
    return makedev(majorNumber, minorNumber);
}

// The terminal that /dev/tty stands for in this process, as /proc tells it
// (tty_nr, the 7th field, after the program's name in parentheses).
std::optional<dev_t> ownTerminal()
{
    const std::string stat = readStartOf("/proc/self/stat", 4096);
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    char state = 0;
    long parent = 0;
    long group = 0;
    long session = 0;
    long terminal = 0;
    if (std::sscanf(stat.c_str() + nameEnd + 1, " %c %ld %ld %ld %ld", &state, &parent, &group, &session, &terminal) !=
            5 ||
        terminal <= 0)
        return std::nullopt;
    const auto encoded = static_cast<unsigned long>(terminal);
    return makedev((encoded >> 8) & 0xfff, (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
}

}  // namespace

std::vector<std::string> consoleDevices(const std::string& sysClassTty)
{
    std::istringstream in(firstLineOf(sysClassTty + "/console/active"));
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

ConsoleKind consoleKindOf(dev_t number, const std::string& sysClassTty)
{
    if ((major(number) == kTtyAuxMajor && minor(number) <= 1) ||
        (major(number) == kConsoleMajor && minor(number) < kVirtualConsoles))
        return ConsoleKind::console;
    // The same told by the kernel's entries, which a stand-in for them may
    // give other numbers.
    for (const std::string& entry :
         {std::string("console"), std::string("tty"), std::string("tty0"), firstLineOf(sysClassTty + "/tty0/active")})
        if (entryNumber(sysClassTty, entry) == number) return ConsoleKind::console;
    if (ownTerminal() == number) return ConsoleKind::console;
    for (const std::string& console : consoleDevices(sysClassTty)) {
        const std::string name = console.substr(std::string(kDeviceFolder).size() + 1);
        if (entryNumber(sysClassTty, name) == number) return ConsoleKind::listed;
        const DeviceNode node = findDeviceNode(console);
        if (node.error == 0 && node.number == number) return ConsoleKind::listed;
    }
    return ConsoleKind::none;
}

}  // namespace tavrin
