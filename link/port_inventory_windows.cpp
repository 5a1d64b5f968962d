// The ports on Windows: those the registry lists, each the device \\.\COMn.
// The registry names a port's driver, not the adapter behind it, and a
// virtual controller is a pseudo-terminal's, which Windows has not: the
// places, which name Linux's folders, play no part.

#include "link/port_inventory.h"

namespace tavrin {

bool portDetailsKnown() { return false; }

std::vector<PortEntry> listPorts(const PortPlaces& /*places*/)
{
    std::vector<PortEntry> entries;
    for (const std::string& name : ListSerialPorts()) {
        PortEntry entry;
        entry.name = name;
        entry.device = devicePathForPort(name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tavrin
