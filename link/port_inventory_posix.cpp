/*
 * Lists the chooser's ports on Linux. Each name that ListSerialPorts finds under sysClassTty
 * becomes an entry for <deviceFolder>/<name>, with its USB adapter and its by-id link. The virtual
 * controller's port is added after them while liveVirtualPort gives a link. Consoles are marked
 * last, over every entry, so the virtual port can also be matched by the terminal its link leads
 * to.
 */
#include "link/port_inventory.h"

#include "link/console_port.h"
#include "link/virtual_port.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tavrin {

bool portDetailsKnown() { return true; }

namespace {

// By the name the kernel lists it under, which is the chooser's, or by the
// device it leads to (the virtual controller's terminal).
bool isConsole(const PortEntry& port, const std::vector<std::string>& consoles, const std::string& sysClassTty)
{
    const std::string byName = std::string(kDeviceFolder) + "/" + port.name;
    return std::find(consoles.begin(), consoles.end(), byName) != consoles.end() ||
           !consoleDeviceOf(port.device, sysClassTty).empty();
}

}  // namespace

std::vector<PortEntry> listPorts(const PortPlaces& places)
{
    std::vector<PortEntry> entries;
    for (const std::string& name : ListSerialPorts(places.sysClassTty)) {
        PortEntry entry;
        entry.name = name;
        entry.device = places.deviceFolder + "/" + name;
        entry.adapter = usbAdapterOf(name, places.sysClassTty);
        entry.byIdLink = serialByIdLink(entry.device, places.deviceFolder);
        entries.push_back(std::move(entry));
    }
    if (const std::string link = liveVirtualPort(places.runtimeFolder); !link.empty()) {
        PortEntry entry;
        entry.name = kVirtualPortName;
        entry.device = link;
        entry.isVirtual = true;
        // The error_code form of read_symlink does not throw: a link that cannot be read leaves
        // virtualDevice empty.
        std::error_code error;
        entry.virtualDevice = std::filesystem::read_symlink(link, error).string();
        entry.virtualKeeper = virtualPortKeeper(places.runtimeFolder);
        entries.push_back(std::move(entry));
    }
    // An empty console list leaves every isConsole false, and consoleDeviceOf is then never called
    // for any entry.
    const std::vector<std::string> consoles = consoleDevices(places.sysClassTty);
    if (!consoles.empty())
        for (PortEntry& entry : entries) entry.isConsole = isConsole(entry, consoles, places.sysClassTty);
    return entries;
}

}  // namespace tavrin
