// tavrin-program --list-ports on Windows: the ports the registry lists, by
// name and device. The registry tells nothing of an adapter, no port is the
// console, and who holds a port is the system's secret (opening it is the
// only way to find out, and the list opens nothing).

#include "cli/port_list.h"

#include "cli/text_columns.h"
#include "link/printable_text.h"

#include <vector>

namespace tavrin::cli {

void printPortList(std::ostream& out, const PortListPlaces& places)
{
    const std::vector<PortEntry> ports = listPorts(places.ports);
    if (ports.empty()) {
        out << "no serial ports\n";
        return;
    }
    std::vector<std::vector<std::string>> rows{{"NAME", "DEVICE"}};
    for (const PortEntry& port : ports) rows.push_back({printable(port.name), printable(port.device)});
    printColumns(out, rows);
}

}  // namespace tavrin::cli
