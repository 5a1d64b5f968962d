// Who holds a port on Windows is the system's secret: a port is opened by
// one program at a time, and only opening it would tell whether another has
// it. There are no lock files either.

#include "link/port_holders.h"

namespace tavrin {

PortHolders findPortHolders(const std::string& /*devicePath*/, const std::string& /*lockDirectory*/,
                            const std::string& /*procFolder*/)
{
    return {};
}

std::string processName(long /*pid*/, const std::string& /*procFolder*/) { return {}; }

}  // namespace tavrin
