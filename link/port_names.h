#pragma once
// Port names on Linux: which device a name such as "COM1" opens, the UUCP lock
// file that stands for that device, the machine's list of serial ports and
// what each of them is.

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavrin {

// Where the kernel lists its terminals, each entry a link into its device.
inline constexpr char kSysClassTty[] = "/sys/class/tty";
// Where the devices of the listed ports are.
inline constexpr char kDeviceFolder[] = "/dev";
// Where the kernel lists each character device by its number, with the name
// it gave the device.
inline constexpr char kSysDevChar[] = "/sys/dev/char";
// Below the device folder: udev's link for each USB serial adapter, named
// after its maker, product and serial number, which stays the adapter's
// whichever ttyUSBn the kernel gives it when it is plugged in.
inline constexpr char kSerialByIdFolder[] = "serial/by-id";

// The device that a port name names: "COMn" (any case, n from 1) is
// /dev/ttyS(n-1), a name beginning with "/" is that path, any other name is
// /dev/<name>. So "COM1" is /dev/ttyS0 and "ttyUSB0" is /dev/ttyUSB0.
std::string devicePathForPort(const std::string& port);

// The name of the lock file for devicePath: "LCK.." followed by the path
// after "/dev/" with each "/" turned into "_" (/dev/ttyUSB0 gives
// LCK..ttyUSB0, /dev/pts/3 gives LCK..pts_3). A path outside /dev/ is taken
// whole, without its leading "/", in the same way. The path is taken as
// spelled: the link names its lock after DeviceNode::name, so that every
// spelling of one device takes the same lock.
std::string lockFileName(const std::string& devicePath);

// The character device that a path leads to.
struct DeviceNode {
    // The path with its symbolic links, ".", ".." and repeated "/" resolved.
    std::string path;
    // The device's own name: /dev/<the name the kernel gave it> where the
    // kernel lists the device in sysDevChar (a USB adapter reached through
    // /dev/serial/by-id, a node made elsewhere with the same number), else
    // path (a pseudo-terminal, which the kernel does not list there).
    std::string name;
    dev_t number = 0;
    // errno when the path leads to no character device: ENOENT (or ENOTDIR,
    // ELOOP, EACCES) when it cannot be followed, ENOTTY when it leads to
    // something else (a file, a folder, a FIFO). 0 otherwise.
    int error = 0;
};
// Never opens the device or anything else that could make it wait.
DeviceNode findDeviceNode(const std::string& devicePath, const std::string& sysDevChar = kSysDevChar);

// The names of the entries of sysClassTty that have a device driver
// (<entry>/device/driver exists), sorted by sortPortNames. An unreadable
// folder gives an empty list; reading stops at the first entry that cannot be
// read, keeping the names read until then. Only regular files are read, and
// never in a way that can wait.
std::vector<std::string> ListSerialPorts(const std::string& sysClassTty = kSysClassTty);

// Ascending, letter case aside (ASCII letters compared as upper case),
// character by character: ttyS10 before ttyS2. Names equal but for case keep
// their order.
void sortPortNames(std::vector<std::string>& names);

// Whether the device that devicePath names is there to be opened (or what a
// link there leads to), found without opening it.
bool portPresent(const std::string& devicePath);

// Whether the two paths are spelled alike or lead to the same character
// device. Looks at names and numbers only, never opens either.
bool sameDevice(const std::string& a, const std::string& b);

// The index in names of the first entry whose device (<deviceFolder>/<name>)
// is the one port names, by its spelling or else by the device it leads to
// (a /dev/serial/by-id link shows its ttyUSBn), or -1: the entry the port
// chooser shows.
int portChooserIndex(const std::vector<std::string>& names, const std::string& port,
                     const std::string& deviceFolder = kDeviceFolder);

// What the port is, for a port on a USB adapter: the adapter's maker and
// product as the adapter itself reports them, separated by a space ("FTDI
// FT232R USB UART"), or the one of them it reports. Empty for every other
// port (a UART on the board, a pseudo-terminal, a name the kernel does not
// list) and when nothing can be read. portName is any name that
// devicePathForPort takes; its entry in sysClassTty is followed to the device
// and up through its parents to the USB device (the first with an "idVendor"
// file), whose "manufacturer" and "product" files are read. Nothing outside
// the tree that holds sysClassTty (/sys for /sys/class/tty) is read, and only
// regular files, never in a way that can wait.
std::string describePort(const std::string& portName, const std::string& sysClassTty = kSysClassTty);

// What a USB adapter reports of itself, each part empty where it reports
// nothing or the port is on no USB adapter; found as describePort finds it.
struct UsbAdapter {
    std::string maker;
    std::string product;
    std::string serialNumber;
    // Maker and product as describePort gives them.
    std::string description() const;
};
UsbAdapter usbAdapterOf(const std::string& portName, const std::string& sysClassTty = kSysClassTty);

// The link in <deviceFolder>/serial/by-id that leads to the device that
// devicePath leads to, or "" when there is none; of several, the first in
// sortPortNames order. Looks at names and numbers only.
std::string serialByIdLink(const std::string& devicePath, const std::string& deviceFolder = kDeviceFolder);

// The name under which an opened port is remembered for the next start: its
// adapter's /dev/serial/by-id link where it has one, so that two adapters
// plugged back in the other order are not swapped, else port as it is.
std::string portToRemember(const std::string& port, const std::string& deviceFolder = kDeviceFolder);

}  // namespace tavrin
