#pragma once
// What Windows' device instance id of a serial port tells of the adapter
// behind it, read on any system (the ids are text): the bus that
// enumerated the device, its USB vendor and product, and the serial number
// the adapter reports where the id carries it.
//
// An id is "<enumerator>\<device>\<instance>":
// - USB\VID_1A86&PID_7523\5&2D3B1E5&0&2: a CH340, which has no serial
//   number, so that Windows made the instance part up from where it is
//   plugged in (such a part always holds "&");
// - USB\VID_2341&PID_0043\85736323838351F0B1E1: an adapter with its serial
//   number as the instance part;
// - USB\VID_2341&PID_8036&MI_00\6&1B4A...: one interface of a composite
//   device, whose instance part is always made up;
// - FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: FTDI's own bus driver, which
//   carries the serial number in the device part, with a letter after it
//   for the chip's port (A for the first), as Windows shows it;
// - ACPI\PNP0501\1: a UART on the board, no USB at all.

#include <string>
#include <string_view>

namespace tavrin {

struct DeviceInstanceId {
    std::string enumerator;    // "USB", "FTDIBUS", "ACPI", as the id spells it
    std::string vendorId;      // four hex digits in upper case; "" when the id names none
    std::string productId;     // the same for the product
    std::string serialNumber;  // "" where the id carries none
    // Whether the id names a USB vendor and product.
    bool onUsb() const { return !vendorId.empty() && !productId.empty(); }
    // "1A86:7523", as lsusb and Device Manager's hardware ids name the
    // pair; "" off USB.
    std::string usbId() const;
};

// Reads an id as above, letter case aside in the enumerator and the
// VID_/PID_ marks. What does not have the form tells nothing: an id with
// fewer than three parts gives its enumerator alone, a VID_ or PID_ without
// four hex digits is no vendor or product.
DeviceInstanceId parseDeviceInstanceId(std::string_view id);

}  // namespace tavrin
