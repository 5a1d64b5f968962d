#pragma once
// Port names on Linux: which device a name such as "COM1" opens, the UUCP lock
// file that stands for that device, and the machine's list of serial ports.

#include <string>
#include <vector>

namespace tavrin {

// The device that a port name names: "COMn" (any case, n from 1) is
// /dev/ttyS(n-1), a name beginning with "/" is that path, any other name is
// /dev/<name>. So "COM1" is /dev/ttyS0 and "ttyUSB0" is /dev/ttyUSB0.
std::string DevicePathForPort(const std::string& port);

// The name of the lock file for devicePath: "LCK.." followed by the path
// after "/dev/" with each "/" turned into "_" (/dev/ttyUSB0 gives
// LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3). A path outside /dev/ is taken
// whole, without its leading "/", in the same way. Symbolic links are not
// followed: the name is that of the path the port names.
std::string LockFileName(const std::string& devicePath);

// The names of the entries of sysClassTty that have a device driver
// (<entry>/device/driver exists), sorted by SortPortNames. An unreadable
// folder gives an empty list; reading stops at the first entry that cannot be
// read, keeping the names read until then.
std::vector<std::string> ListSerialPorts(const std::string& sysClassTty = "/sys/class/tty");

// Ascending, letter case aside (ASCII letters compared as upper case),
// character by character: ttyS10 before ttyS2. Names equal but for case keep
// their order.
void SortPortNames(std::vector<std::string>& names);

// The index in names of the first entry that names the same device as port,
// or -1: the entry the port chooser shows.
int PortChooserIndex(const std::vector<std::string>& names, const std::string& port);

}  // namespace tavrin
