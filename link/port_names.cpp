#include "link/port_names.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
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

unsigned char foldCase(char c) { return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(c))); }

// The 8250 driver binds every UART slot it reserves (often ttyS0 to ttyS31)
// whether or not a UART answers there; a slot without one reports type 0
// (PORT_UNKNOWN), and opening it only gives EIO, so it is not offered.
bool isEmptyUartSlot(const std::filesystem::path& entry)
{
    std::ifstream type(entry / "type");
    int value = -1;
    return type >> value && value == 0;
}

// The first line of a sysfs attribute, without its trailing blanks.
std::string attributeText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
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

void sortPortNames(std::vector<std::string>& names)
{
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return foldCase(x) < foldCase(y); });
    });
}

int portChooserIndex(const std::vector<std::string>& names, const std::string& port,
                     const std::string& deviceFolder)
{
    const std::string device = devicePathForPort(port);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (deviceFolder + "/" + names[i] == device) return static_cast<int>(i);
    return -1;
}

std::string describePort(const std::string& portName, const std::string& sysClassTty)
{
    namespace fs = std::filesystem;
    std::string device = devicePathForPort(portName);
    if (!device.starts_with(kDevFolder)) return {};
    device.erase(0, kDevFolder.size());
    std::error_code ec;
    fs::path at = fs::canonical(fs::path(sysClassTty) / device / "device", ec);
    if (ec) return {};
    // A USB serial port's device is the adapter's interface (1-1:1.0), or a
    // port below it; the maker and product belong to the USB device above,
    // the first folder with a vendor ID. Above it are hubs and the host
    // controller, which describe themselves, not the adapter.
    for (; at.has_relative_path(); at = at.parent_path()) {
        if (!fs::exists(at / "idVendor", ec)) continue;
        const std::string maker = attributeText(at / "manufacturer");
        const std::string product = attributeText(at / "product");
        if (maker.empty() || product.empty()) return maker + product;
        return maker + " " + product;
    }
    return {};
}

}  // namespace tavrin
