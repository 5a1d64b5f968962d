/*
 * Prints the serial ports for --list-ports as an aligned table. printPortList gets the ports from
 * listPorts and picks its heading and columns by portDetailsKnown(). When details are known, each
 * row comes from rowOf, which adds the console and virtual marks and the holder marks from
 * holderMarks. printColumns lines the rows up, and a missing field shows as "-".
 */
#include "cli/port_list.h"

#include "cli/text_columns.h"
#include "link/port_holders.h"
#include "link/printable_text.h"

#include <algorithm>
#include <vector>

namespace tavrin::cli {
namespace {

using Row = std::vector<std::string>;

constexpr char kNothing[] = "-";

// Empty text becomes "-"; anything else is made printable first.
std::string orNothing(const std::string& text) { return text.empty() ? kNothing : printable(text); }

std::string withHolder(long pid, const std::string& program)
{
    // withHolder(1234, "") gives "1234", and withHolder(1234, "x") gives "1234 (x)".
    return std::to_string(pid) + (program.empty() ? "" : " (" + program + ")");
}

// Who holds the port, as far as this process can tell without opening it:
// the running process of its lock file, then the others with it open (the
// virtual controller's hold on its own terminal aside).
std::vector<std::string> holderMarks(const PortEntry& port, const std::string& lockDirectory)
{
    const PortHolders holders = findPortHolders(port.device, lockDirectory);
    std::vector<std::string> marks;
    // Starts with the virtual controller's own pid, so its hold on its terminal is never listed.
    // The lock holder is added, so a process that holds the lock and has the port open is named
    // once.
    std::vector<long> named{port.virtualKeeper};
    if (holders.lock.kind == LockFileState::Kind::Held) {
        named.push_back(holders.lock.pid);
        marks.push_back("in use by " + withHolder(holders.lock.pid, processName(holders.lock.pid)));
    } else if (holders.lock.kind == LockFileState::Kind::InTheWay) {
        marks.push_back("lock file in the way (" + printable(holders.lockPath) + ")");
    }
    for (const PortHolders::Opener& opener : holders.openers)
        if (std::find(named.begin(), named.end(), opener.pid) == named.end())
            marks.push_back("in use by " + withHolder(opener.pid, opener.program));
    return marks;
}

Row rowOf(const PortEntry& port, const PortListPlaces& places)
{
    std::vector<std::string> marks;
    if (port.isConsole) marks.push_back("console");
    if (port.isVirtual) marks.push_back("virtual (" + printable(port.virtualDevice) + ")");
    // Marks keep this order: console, virtual, then the holders.
    for (std::string& mark : holderMarks(port, places.lockDirectory)) marks.push_back(std::move(mark));
    std::string joined;
    // Marks are joined with ", "; the cell stays empty when there are none.
    for (const std::string& mark : marks) joined += (joined.empty() ? "" : ", ") + mark;
    return {printable(port.name),
            printable(port.device),
            orNothing(port.adapter.description()),
            orNothing(port.adapter.serialNumber),
            orNothing(port.byIdLink),
            joined};
}

}  // namespace

void printPortList(std::ostream& out, const PortListPlaces& places)
{
    const std::vector<PortEntry> ports = listPorts(places.ports);
    // With no ports, one line is printed and no heading.
    if (ports.empty()) {
        out << "no serial ports\n";
        return;
    }
    std::vector<Row> rows;
    // Without port details, the other columns are printed: the friendly name, the USB ids and the
    // serial number.
    if (!portDetailsKnown()) {
        // Windows: what Device Manager shows of each port.
        rows.push_back({"NAME", "DEVICE", "WINDOWS NAME", "USB ADAPTER", "USB ID", "SERIAL"});
        for (const PortEntry& port : ports)
            rows.push_back({printable(port.name), printable(port.device), orNothing(port.friendlyName),
                            orNothing(port.adapter.description()), orNothing(port.usbId),
                            orNothing(port.adapter.serialNumber)});
    } else {
        rows.push_back({"NAME", "DEVICE", "USB ADAPTER", "SERIAL", "BY-ID LINK", "MARKS"});
        for (const PortEntry& port : ports) rows.push_back(rowOf(port, places));
    }
    // The heading is the first row, so its columns line up with the ports' columns.
    printColumns(out, rows);
}

}  // namespace tavrin::cli
