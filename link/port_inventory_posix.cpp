#include "link/port_inventory.h"

#include "link/virtual_port.h"

#include <filesystem>
#include <system_error>

namespace tavrin {

bool portDetailsKnown() { return true; }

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
        std::error_code error;
        entry.virtualDevice = std::filesystem::read_symlink(link, error).string();
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tavrin
