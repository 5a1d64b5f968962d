#include "link/port_names.h"

#include "platform/file_read.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tavrin {
namespace {

constexpr std::string_view kDevFolder = "/dev/";

// Windows names its ports from COM1 while Linux numbers its UARTs from
// ttyS0; the numbers are kept short enough that the index cannot overflow.
bool comPortNumber(const std::string& port, int& number)
{
    if (port.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(port[i])) != "COM"[i]) return false;
    int n = 0;
    for (std::size_t i = 3; i < port.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(port[i]))) return false;
        if (n > 100'000'000) return false;
        n = n * 10 + (port[i] - '0');
    }
    if (n < 1) return false;
    number = n;
    return true;
}

// A sysfs attribute is a page at most.
constexpr std::size_t kAttributeBytes = 4096;

// The first line of a sysfs attribute, without its trailing blanks; empty
// when the file is missing or is anything but a regular file, so that
// nothing at the name (a FIFO in a stand-in tree) can make the reader wait.
std::string attributeText(const std::filesystem::path& file)
{
    std::string line = readStartOf(file.string(), kAttributeBytes);
    line.erase(std::min(line.find('\n'), line.size()));
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

// The 8250 driver binds every UART slot it reserves (often ttyS0 to ttyS31)
// whether or not a UART answers there; a slot without one reports type 0
// (PORT_UNKNOWN), and opening it only gives EIO, so it is not offered.
bool isEmptyUartSlot(const std::filesystem::path& entry) { return attributeText(entry / "type") == "0"; }

// The name the kernel gave the character device of this number (DEVNAME in
// its uevent: "ttyUSB0", "ttyS0"), or empty when it does not list it there
// (pseudo-terminals) or the name could lead out of /dev.
std::string kernelDeviceName(const std::string& sysDevChar, dev_t number)
{
    const std::string uevent =
        sysDevChar + "/" + std::to_string(major(number)) + ":" + std::to_string(minor(number)) + "/uevent";
    const std::string text = readStartOf(uevent, kAttributeBytes);
    constexpr std::string_view kKey = "DEVNAME=";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.starts_with(kKey)) continue;
        const std::string name(line.substr(kKey.size()));
        const bool plain = std::all_of(name.begin(), name.end(),
                                       [](char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; });
        if (name.empty() || !plain || name.front() == '/' || name.find("..") != std::string::npos) return {};
        return name;
    }
    return {};
}

// Whether path lies in root or below it; both are canonical.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root)
{
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

std::string devicePathForPort(const std::string& port)
{
    if (int n = 0; comPortNumber(port, n)) return std::string(kDevFolder) + "ttyS" + std::to_string(n - 1);
    if (!port.empty() && port.front() == '/') return port;
    return std::string(kDevFolder) + port;
}

std::string lockFileName(const std::string& devicePath)
{
    std::string name = devicePath;
    if (name.starts_with(kDevFolder))
        name.erase(0, kDevFolder.size());
    else if (name.starts_with('/'))
        name.erase(0, 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return "LCK.." + name;
}

DeviceNode findDeviceNode(const std::string& devicePath, const std::string& sysDevChar)
{
    DeviceNode node;
    // realpath and stat look at names and links only; neither opens what
    // they find, so nothing at the path can make them wait.
    char resolved[PATH_MAX];
    if (!::realpath(devicePath.c_str(), resolved)) {
        node.error = errno;
        return node;
    }
    node.path = resolved;
    struct stat info {};
    if (::stat(node.path.c_str(), &info) != 0) {
        node.error = errno;
        return node;
    }
    if (!S_ISCHR(info.st_mode)) {
        node.error = ENOTTY;
        return node;
    }
    node.number = info.st_rdev;
    const std::string kernelName = kernelDeviceName(sysDevChar, info.st_rdev);
    node.name = kernelName.empty() ? node.path : std::string(kDevFolder) + kernelName;
    return node;
}

std::vector<std::string> ListSerialPorts(const std::string& sysClassTty)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(sysClassTty, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Virtual terminals, ptmx and the console have no device behind them;
        // serial ports (UARTs, USB adapters, modems) are bound to a driver.
        std::error_code driverError;
        if (fs::exists(it->path() / "device" / "driver", driverError) && !isEmptyUartSlot(it->path()))
            names.push_back(it->path().filename().string());
    }
    sortPortNames(names);
    return names;
}

bool portPresent(const std::string& devicePath)
{
    std::error_code error;
    return std::filesystem::exists(devicePath, error);
}

bool sameDevice(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISCHR(first.st_mode) &&
           S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

int portChooserIndex(const std::vector<std::string>& names, const std::string& port, const std::string& deviceFolder)
{
    const std::string device = devicePathForPort(port);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (deviceFolder + "/" + names[i] == device) return static_cast<int>(i);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (sameDevice(deviceFolder + "/" + names[i], device)) return static_cast<int>(i);
    return -1;
}

UsbAdapter usbAdapterOf(const std::string& portName, const std::string& sysClassTty)
{
    namespace fs = std::filesystem;
    std::string device = devicePathForPort(portName);
    if (!device.starts_with(kDevFolder)) return {};
    device.erase(0, kDevFolder.size());
    // The kernel's names hold no "/" ("!" stands in for it), so a name that
    // does could only climb out of the folder.
    if (device.empty() || device.find('/') != std::string::npos) return {};
    std::error_code ec;
    const fs::path classTty = fs::canonical(sysClassTty, ec);
    if (ec) return {};
    const fs::path root = classTty.parent_path().parent_path();
    fs::path at = fs::canonical(classTty / device / "device", ec);
    if (ec || !isWithin(at, root)) return {};
    // A USB serial port's device is the adapter's interface (1-1:1.0), or a
    // port below it; what the adapter reports belongs to the USB device
    // above, the first folder with a vendor ID. Above it are hubs and the
    // host controller, which describe themselves, not the adapter.
    for (; at != root && at.has_relative_path(); at = at.parent_path()) {
        if (!fs::exists(at / "idVendor", ec)) continue;
        return {attributeText(at / "manufacturer"), attributeText(at / "product"), attributeText(at / "serial")};
    }
    return {};
}

std::string describePort(const std::string& portName, const std::string& sysClassTty)
{
    return usbAdapterOf(portName, sysClassTty).description();
}

std::string serialByIdLink(const std::string& devicePath, const std::string& deviceFolder)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(deviceFolder) / kSerialByIdFolder;
    std::vector<std::string> links;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) links.push_back(it->path().filename().string());
    sortPortNames(links);
    for (const std::string& link : links) {
        const std::string path = (folder / link).string();
        if (sameDevice(path, devicePath)) return path;
    }
    return {};
}

std::string portToRemember(const std::string& port, const std::string& deviceFolder)
{
    const std::string link = serialByIdLink(devicePathForPort(port), deviceFolder);
    return link.empty() ? port : link;
}

}  // namespace tavrin
