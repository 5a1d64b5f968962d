// The ports on Windows: those the registry lists, each the device \\.\COMn,
// with what the device manager knows of each. The registry's list
// (SERIALCOMM) names a port's driver only; SetupAPI's Ports class holds the
// device behind each port with the name Device Manager shows, the maker its
// driver names and the device instance id, which tells a USB adapter's
// vendor, product and serial number (link/device_instance_id.h). A port of
// the list that SetupAPI does not know (wine knows none; a virtual port
// driver may keep its ports in a class of its own) is told by its name alone.
// A virtual controller is a pseudo-terminal's, which Windows has not: the
// places, which name Linux's folders, play no part.

#include "link/device_instance_id.h"
#include "link/port_inventory.h"

#include "platform/windows_call.h"

#include <setupapi.h>

#include <algorithm>
#include <vector>

namespace tavrin {
namespace {

// The Ports device class (devguid.h's GUID_DEVCLASS_PORTS) and the device
// description that a USB device reports of itself, its product string
// (devpkey.h's DEVPKEY_Device_BusReportedDeviceDesc): spelt out here rather
// than instantiated through initguid.h in a file that a unity build shares.
constexpr GUID kPortsClass{0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr DEVPROPKEY kBusReportedDescription{
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// One device of the Ports class, with the port name its driver gave it.
struct PortDevice {
    std::string portName;      // "COM3"
    std::string friendlyName;  // "USB-SERIAL CH340 (COM3)"
    std::string maker;         // its driver's maker: "wch.cn", "FTDI"
    std::string product;       // what the device reports of itself: "USB Serial"
    std::string instanceId;    // "USB\VID_1A86&PID_7523\5&2D3B1E5&0&2"
};

std::string textOf(const std::vector<wchar_t>& buffer)
{
    const auto end = std::find(buffer.begin(), buffer.end(), L'\0');
    return win::toUtf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
}

std::string registryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    DWORD type = 0;
    DWORD bytes = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &bytes);
    if (bytes == 0 || (type != REG_SZ && type != REG_MULTI_SZ)) return {};
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                             bytes, nullptr))
        return {};
    return textOf(buffer);
}

std::string stringProperty(HDEVINFO set, SP_DEVINFO_DATA& device, const DEVPROPKEY& key)
{
    DEVPROPTYPE type = 0;
    DWORD bytes = 0;
    ::SetupDiGetDevicePropertyW(set, &device, &key, &type, nullptr, 0, &bytes, 0);
    if (bytes == 0 || type != DEVPROP_TYPE_STRING) return {};
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDevicePropertyW(set, &device, &key, &type, reinterpret_cast<BYTE*>(buffer.data()), bytes, nullptr,
                                     0))
        return {};
    return textOf(buffer);
}

std::string instanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    DWORD length = 0;
    ::SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &length);
    if (length == 0) return {};
    std::vector<wchar_t> buffer(length + 1, L'\0');
    if (!::SetupDiGetDeviceInstanceIdW(set, &device, buffer.data(), length, nullptr)) return {};
    return textOf(buffer);
}

// The "PortName" that the port's driver keeps in the device's own key.
std::string portNameOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return {};
    std::vector<wchar_t> name(256, L'\0');
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>((name.size() - 1) * sizeof(wchar_t));
    const LSTATUS read =
        ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name.data()), &bytes);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return {};
    return textOf(name);
}

// The devices of the Ports class that are there now; none where SetupAPI
// tells nothing.
std::vector<PortDevice> portDevices()
{
    std::vector<PortDevice> devices;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        PortDevice found;
        found.portName = portNameOf(set, device);
        if (found.portName.empty()) continue;  // a printer port, or one not set up yet
        found.friendlyName = registryProperty(set, device, SPDRP_FRIENDLYNAME);
        found.maker = registryProperty(set, device, SPDRP_MFG);
        found.product = stringProperty(set, device, kBusReportedDescription);
        found.instanceId = instanceIdOf(set, device);
        devices.push_back(std::move(found));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return devices;
}

const PortDevice* deviceOf(const std::vector<PortDevice>& devices, const std::string& port)
{
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const PortDevice& device) { return sameDevice(device.portName, port); });
    return found == devices.end() ? nullptr : &*found;
}

}  // namespace

bool portDetailsKnown() { return false; }

std::vector<PortEntry> listPorts(const PortPlaces& /*places*/)
{
    const std::vector<PortDevice> devices = portDevices();
    std::vector<PortEntry> entries;
    for (const std::string& name : ListSerialPorts()) {
        PortEntry entry;
        entry.name = name;
        entry.device = devicePathForPort(name);
        if (const PortDevice* device = deviceOf(devices, name)) {
            entry.friendlyName = device->friendlyName;
            // The maker and product of a USB adapter; a UART on the board
            // is told well enough by its friendly name.
            const DeviceInstanceId id = parseDeviceInstanceId(device->instanceId);
            if (id.onUsb()) {
                entry.adapter = {device->maker, device->product, id.serialNumber};
                entry.usbId = id.usbId();
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace tavrin
