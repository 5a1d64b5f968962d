#pragma once
// Port names on Linux: which device a name such as "COM1" opens, the UUCP lock
// file that stands for that device, the machine's list of serial ports and
// what each of them is.

#include <string>
#include <vector>

namespace tavrin {

// Where the kernel lists its terminals, each entry a link into its device.
inline constexpr char kSysClassTty[] = "/sys/class/tty";
// Where the devices of the listed ports are.
inline constexpr char kDeviceFolder[] = "/dev";

// The device that a port name names: "COMn" (any case, n from 1) is
// /dev/ttyS(n-1), a name beginning with "/" is that path, any other name is
// /dev/<name>. So "COM1" is /dev/ttyS0 and "ttyUSB0" is /dev/ttyUSB0.
std::string devicePathForPort(const std::string& port);

// The name of the lock file for devicePath: "LCK.." followed by the path
// after "/dev/" with each "/" turned into "_" (/dev/ttyUSB0 gives
// LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3). A path outside /dev/ is taken
// whole, without its leading "/", in the same way. Symbolic links are not
// followed: the name is that of the path the port names.
std::string lockFileName(const std::string& devicePath);

// The names of the entries of sysClassTty that have a device driver
// (<entry>/device/driver exists), sorted by sortPortNames. An unreadable
// folder gives an empty list; reading stops at the first entry that cannot be
// read, keeping the names read until then.
std::vector<std::string> ListSerialPorts(const std::string& sysClassTty = kSysClassTty);

// Ascending, letter case aside (ASCII letters compared as upper case),
// character by character: ttyS10 before ttyS2. Names equal but for case keep
// their order.
void sortPortNames(std::vector<std::string>& names);

// The index in names of the first entry whose device (<deviceFolder>/<name>)
// is the one port names, or -1: the entry the port chooser shows.
int portChooserIndex(const std::vector<std::string>& names, const std::string& port,
                     const std::string& deviceFolder = kDeviceFolder);

// What the port is, for a port on a USB adapter: the adapter's maker and
// product as the adapter itself reports them, separated by a space ("FTDI
// FT232R USB UART"), or the one of them it reports. Empty for every other
// port (a UART on the board, a pseudo-terminal, a name the kernel does not
// list) and when nothing can be read. portName is any name that
// devicePathForPort takes; its entry in sysClassTty is followed to the device
// and up through its parents to the USB device (the first with an "idVendor"
// file), whose "manufacturer" and "product" files are read.
std::string describePort(const std::string& portName, const std::string& sysClassTty = kSysClassTty);

}  // namespace tavrin
