#pragma once
// tavrin-program --list-ports: the serial ports that are there, a line each,
// in the port chooser's order, with what tells them apart and what stands in
// the way of using one.

#include "link/port_inventory.h"
#include "link/serial_link.h"

#include <ostream>
#include <string>

namespace tavrin::cli {

// Where the ports, the console's name and the ports' lock files are looked
// for; tests give folders of their own.
struct PortListPlaces {
    PortPlaces ports;
    std::string lockDirectory = SerialLink::kDefaultLockDirectory;
};

// A heading line, then one line per port (listPorts) in columns: the name as
// the chooser names it, the device, the USB adapter's maker and product, its
// serial number, its /dev/serial/by-id link ("-" for each that is not
// there), then the marks: "console" for a device listed in
// <sysClassTty>/console/active, "in use by <pid> (<program>)" for each
// process that holds its lock file or has it open where this process can see
// it, "virtual (<terminal>)" for the virtual controller's port. On Windows
// the name, the device, the name Device Manager gives the port, the USB
// adapter's maker and product, its USB vendor and product ids and its
// serial number ("-" for each that is not known).
// With no port at all, one line that says so. Opens no device.
void printPortList(std::ostream& out, const PortListPlaces& places);

}  // namespace tavrin::cli
