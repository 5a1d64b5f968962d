// What a Windows device instance id tells of a port's adapter, read the same
// on every system: the ids of the adapters technicians plug in, and those
// that look like them but carry no serial number.

#include "link/device_instance_id.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(DeviceInstanceId, TellsTheAdaptersVendorProductAndSerialNumberWhereTheIdCarriesThem)
{
    const struct {
        const char* id;
        const char* enumerator;
        const char* usbId;
        const char* serial;
    } cases[] = {
        // A CH340 has no serial number: Windows makes the instance part up
        // from the hub and port it is plugged into, with "&" in it.
        {"USB\\VID_1A86&PID_7523\\5&2D3B1E5&0&2", "USB", "1A86:7523", ""},
        // An adapter with a serial number has it as the instance part.
        {"USB\\VID_2341&PID_0043\\85736323838351F0B1E1", "USB", "2341:0043", "85736323838351F0B1E1"},
        {"USB\\VID_10C4&PID_EA60\\0001", "USB", "10C4:EA60", "0001"},
        // One interface of a composite device: its instance part is made up
        // even where it holds no "&", the serial number being the device's.
        {"USB\\VID_2341&PID_8036&MI_00\\6&1B4A3F4C&0&0000", "USB", "2341:8036", ""},
        {"USB\\VID_0483&PID_5740&MI_00\\0000", "USB", "0483:5740", ""},
        // FTDI's bus driver: the serial number in the device part, with the
        // chip's port letter after it, kept as Windows shows it.
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", "FTDIBUS", "0403:6001", "A50285BIA"},
        {"FTDIBUS\\VID_0403+PID_6010+FT4XYZ12B\\0000", "FTDIBUS", "0403:6010", "FT4XYZ12B"},
        // Letter case aside in the marks; the digits come out in upper case.
        {"usb\\vid_1a86&pid_7523\\A1B2C3", "usb", "1A86:7523", "A1B2C3"},
        // Ports on no USB at all.
        {"ACPI\\PNP0501\\1", "ACPI", "", ""},
        {"ROOT\\PORTS\\0000", "ROOT", "", ""},
        {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1D5D2C1F&0&000000000000_00000000", "BTHENUM",
         "", ""},
        // What does not have the form tells nothing but its first part.
        {"USB\\VID_1A86&PID_7523", "USB", "", ""},
        {"USB\\VID_1A8&PID_7523\\ABC", "USB", "", ""},
        {"USB\\VID_1A8G&PID_7523\\ABC", "USB", "", ""},
        {"USB\\VID_1A86&PID_7523\\ABC\\DEF", "USB", "", ""},
        {"USB\\VID_1A86&PID_7523\\", "USB", "1A86:7523", ""},
        {"FTDIBUS\\VID_0403+PID_6001\\0000", "FTDIBUS", "0403:6001", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const DeviceInstanceId parsed = parseDeviceInstanceId(c.id);
        EXPECT_EQ(parsed.enumerator, c.enumerator);
        EXPECT_EQ(parsed.usbId(), c.usbId);
        EXPECT_EQ(parsed.onUsb(), *c.usbId != '\0');
        EXPECT_EQ(parsed.serialNumber, c.serial);
    }
}

}  // namespace
}  // namespace tavrin
