#pragma once
// The serial ports that are there, as the port chooser lists them, with what
// the machine knows of each: for a list of the ports that a user can read,
// and for the message of a port that did not open.

#include "link/port_names.h"

#include <string>
#include <vector>

namespace tavrin {

// Where the ports are looked for; tests give folders of their own.
struct PortPlaces {
    std::string sysClassTty = kSysClassTty;
    std::string deviceFolder = kDeviceFolder;
    // Where a virtual controller keeps its link (link/virtual_port.h); none
    // is looked for when empty.
    std::string runtimeFolder;
};

struct PortEntry {
    std::string name;      // as the chooser names it: "ttyUSB0", "virtual-controller"
    std::string device;    // what choosing it opens: <deviceFolder>/<name>, or the virtual controller's link
    UsbAdapter adapter;    // empty parts for a port on no USB adapter
    std::string byIdLink;  // its link in <deviceFolder>/serial/by-id, or ""
    // The virtual controller's port; virtualDevice is the terminal its link
    // leads to, virtualKeeper the controller's process (0 when unknown),
    // whose own hold on that terminal is no use of the port.
    bool isVirtual = false;
    std::string virtualDevice;
    long virtualKeeper = 0;
    // The kernel's console (link/console_port.h), by its name or by the
    // device the port leads to.
    bool isConsole = false;
};

// Whether this system tells more of its ports than a name and a device: the
// adapter behind one, its /dev/serial/by-id link, whether it is the console
// and who holds it. Windows' registry tells the names alone, and who holds a
// port is the system's secret there: only opening it would tell.
bool portDetailsKnown();

// The chooser's entries in its order: ListSerialPorts, then the virtual
// controller's port while one runs, the console marked as
// <sysClassTty>/console/active lists it. Opens no device.
std::vector<PortEntry> listPorts(const PortPlaces& places);

}  // namespace tavrin
