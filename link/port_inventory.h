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
    // Windows' own name of the port, as Device Manager shows it ("USB-SERIAL
    // CH340 (COM3)"), and its adapter's USB vendor and product ("1A86:7523");
    // "" where the system tells none, and always on Linux.
    std::string friendlyName;
    std::string usbId;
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

// Whether this system tells who holds a port and whether it is the console,
// and names a USB adapter by a link that follows it (/dev/serial/by-id):
// Linux does. On Windows who holds a port is the system's secret, found
// only by opening it, and a port is told by its name and what Windows'
// device manager knows of it (friendlyName, the adapter, usbId).
bool portDetailsKnown();

// The chooser's entries in its order: ListSerialPorts, then the virtual
// controller's port while one runs, the console marked as
// <sysClassTty>/console/active lists it. On Windows each with what the device
// manager (SetupAPI's Ports class) tells of it, where it tells anything: a
// port that only the registry lists (as under wine) has its name and
// device alone. Opens no device.
std::vector<PortEntry> listPorts(const PortPlaces& places);

}  // namespace tavrin
