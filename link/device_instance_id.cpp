/*
 * Parses a Windows device instance id into a DeviceInstanceId, splitting it on backslashes into
 * enumerator, device and instance. The device part is split on '&' and '+' and scanned for VID_
 * and PID_ tokens with four hex digits and for MI_ interface marks. Only when both vendor and
 * product are found does the enumerator decide where a serial number is read from.
 */
#include "link/device_instance_id.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tavrin {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // The four-iterator std::equal gives false for texts of unequal length.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
    });
}

// Keeps empty parts: two separators in a row give an empty part between them, and empty text gives
// one empty part, so parts.front() always exists.
std::vector<std::string_view> split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find_first_of(separators);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The four hex digits after mark ("VID_") in token, in upper case; "" when
// token is not mark and four hex digits.
std::string hexAfter(std::string_view token, std::string_view mark)
{
    // For example, "vid_1a86" with mark "VID_" gives "1A86", while "VID_1A8" is one character
    // short and gives "".
    if (token.size() != mark.size() + 4 || !equalIgnoringCase(token.substr(0, mark.size()), mark)) return {};
    std::string digits(token.substr(mark.size()));
    for (char& c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digits;
}

bool isInterfaceMark(std::string_view token)
{
    // Something must follow "MI_", so a bare "MI_" is no mark.
    return token.size() > 3 && equalIgnoringCase(token.substr(0, 3), "MI_");
}

}  // namespace

std::string DeviceInstanceId::usbId() const { return onUsb() ? vendorId + ":" + productId : std::string(); }

DeviceInstanceId parseDeviceInstanceId(std::string_view id)
{
    DeviceInstanceId parsed;
    const std::vector<std::string_view> parts = split(id, "\\");
    parsed.enumerator = std::string(parts.front());
    // Anything but exactly three parts keeps only the enumerator, for example an id with a fourth
    // backslash.
    if (parts.size() != 3) return parsed;
    const std::string_view device = parts[1];
    const std::string_view instance = parts[2];
    const std::vector<std::string_view> tokens = split(device, "&+");
    bool anInterface = false;
    for (const std::string_view token : tokens) {
        // A later VID_ or PID_ token overwrites an earlier one.
        if (const std::string vendor = hexAfter(token, "VID_"); !vendor.empty()) parsed.vendorId = vendor;
        if (const std::string product = hexAfter(token, "PID_"); !product.empty()) parsed.productId = product;
        anInterface = anInterface || isInterfaceMark(token);
    }
    // Without both a vendor and a product, no serial number is looked for.
    if (!parsed.onUsb()) return parsed;
    if (equalIgnoringCase(parsed.enumerator, "USB")) {
        // An instance part that Windows made up holds "&"; an interface's
        // is always made up, its serial number being its device's.
        if (!anInterface && !instance.empty() && instance.find('&') == std::string_view::npos)
            parsed.serialNumber = std::string(instance);
    } else if (equalIgnoringCase(parsed.enumerator, "FTDIBUS")) {
        // VID_0403+PID_6001+<serial number and port letter>
        const std::vector<std::string_view> fields = split(device, "+");
        // For the device part VID_0403+PID_6001+A50285BIA, the third field, port letter included,
        // becomes the serial number.
        if (fields.size() == 3 && !hexAfter(fields[0], "VID_").empty() && !hexAfter(fields[1], "PID_").empty())
            parsed.serialNumber = std::string(fields[2]);
    }
    return parsed;
}

}  // namespace tavrin
