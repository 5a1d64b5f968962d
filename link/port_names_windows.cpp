// Port names on Windows: "COM3" is the device \\.\COM3 (which reaches ports
// above COM9 too), the ports are those the registry lists under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, and no lock file stands for a port:
// opening it without sharing is the lock. The folder arguments, which name
// Linux's places, play no part here.

#include "link/port_names.h"

#include "platform/windows_call.h"

#include <algorithm>
#include <cctype>

namespace tavrin {
namespace {

constexpr char kDevicePrefix[] = "\\\\.\\";

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::string devicePathForPort(const std::string& port)
{
    if (port.starts_with(kDevicePrefix)) return port;
    return kDevicePrefix + port;
}

std::string lockFileName(const std::string& /*devicePath*/) { return {}; }

DeviceNode findDeviceNode(const std::string& devicePath, const std::string& /*sysDevChar*/)
{
    DeviceNode node;
    node.path = devicePath;
    node.name = devicePath;
    return node;
}

std::vector<std::string> ListSerialPorts(const std::string& /*sysClassTty*/)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return names;
    // Value names are at most 16383 characters; the data, a port name, far less.
    std::wstring valueName(16384, L'\0');
    std::wstring data(256, L'\0');
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(valueName.size());
        DWORD type = 0;
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS read = ::RegEnumValueW(key, index, valueName.data(), &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (read != ERROR_SUCCESS || type != REG_SZ) break;
        std::wstring_view name(data.data(), dataBytes / sizeof(wchar_t));
        // The data holds its terminating zero, which is no part of the name.
        while (!name.empty() && name.back() == L'\0') name.remove_suffix(1);
        names.push_back(win::toUtf8(name));
    }
    ::RegCloseKey(key);
    sortPortNames(names);
    return names;
}

// A port has one name in the device namespace, whatever its letters' case.
bool sameDevice(const std::string& a, const std::string& b)
{
    return equalIgnoringCase(devicePathForPort(a), devicePathForPort(b));
}

// A port is there while the registry lists it: a device path cannot be
// looked at as a file, and an adapter's port is listed from the moment it is
// plugged in until it is pulled out.
bool portPresent(const std::string& devicePath)
{
    const std::vector<std::string> ports = ListSerialPorts();
    return std::any_of(ports.begin(), ports.end(),
                       [&](const std::string& port) { return sameDevice(port, devicePath); });
}

int portChooserIndex(const std::vector<std::string>& names, const std::string& port,
                     const std::string& /*deviceFolder*/)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (sameDevice(names[i], port)) return static_cast<int>(i);
    return -1;
}

// The registry names a port's driver, not its maker: the port alone is
// shown, and remembered by its own name, which Windows keeps for an adapter
// plugged in again (no link stands for it, as /dev/serial/by-id does on Linux).
UsbAdapter usbAdapterOf(const std::string& /*portName*/, const std::string& /*sysClassTty*/) { return {}; }

std::string describePort(const std::string& /*portName*/, const std::string& /*sysClassTty*/) { return {}; }

std::string serialByIdLink(const std::string& /*devicePath*/, const std::string& /*deviceFolder*/) { return {}; }

std::string portToRemember(const std::string& port, const std::string& /*deviceFolder*/) { return port; }

}  // namespace tavrin
