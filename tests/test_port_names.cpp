#include "link/port_names.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using Names = std::vector<std::string>;

TEST(PortNames, DevicePathOfEachKindOfName)
{
    const struct {
        const char* port;
        const char* device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"com2", "/dev/ttyS1"},
        {"Com10", "/dev/ttyS9"},
        {"COM01", "/dev/ttyS0"},
        {"COM0", "/dev/COM0"},  // Windows counts from COM1: no ttyS(-1)
        {"COM", "/dev/COM"},
        {"COM1A", "/dev/COM1A"},
        {"COM99999999999", "/dev/COM99999999999"},
        {"ttyS0", "/dev/ttyS0"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM1", "/dev/ttyACM1"},
        {"/dev/pts/3", "/dev/pts/3"},
        {"/tmp/virtual-com", "/tmp/virtual-com"},
    };
    for (const auto& c : cases) EXPECT_EQ(devicePathForPort(c.port), c.device) << c.port;
}

TEST(PortNames, LockFileNameIsThePathBelowDevWithSlashesTurnedToUnderscores)
{
    const struct {
        const char* device;
        const char* lockFile;
    } cases[] = {
        {"/dev/ttyS0", "LCK..ttyS0"},
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
        {"/tmp/a/tty", "LCK..tmp_a_tty"},
    };
    for (const auto& c : cases) EXPECT_EQ(lockFileName(c.device), c.lockFile) << c.device;
}

TEST(PortNames, SortIgnoresLetterCaseAndComparesCharacterByCharacter)
{
    const struct {
        Names given;
        Names sorted;
    } cases[] = {
        {{}, {}},
        {{"COM2", "COM10", "COM1"}, {"COM1", "COM10", "COM2"}},
        {{"ttyS2", "ttyS10", "ttyS1", "ttyS0"}, {"ttyS0", "ttyS1", "ttyS10", "ttyS2"}},
        {{"ttyusb0", "TTYS0", "ttyACM0"}, {"ttyACM0", "TTYS0", "ttyusb0"}},
        {{"ttyS0", "ttyS"}, {"ttyS", "ttyS0"}},
        {{"ttyS0", "TTYs0", "ttys0"}, {"ttyS0", "TTYs0", "ttys0"}},  // equal but for case: order kept
    };
    for (const auto& c : cases) {
        Names names = c.given;
        sortPortNames(names);
        EXPECT_EQ(names, c.sorted);
    }
}

TEST(PortNames, ChooserShowsTheEntryNamingThePortsDevice)
{
    const Names listed{"ttyACM0", "ttyS0", "ttyS1", "ttyUSB0"};
    const struct {
        Names names;
        const char* port;
        int index;
    } cases[] = {
        {listed, "COM1", 1},
        {listed, "com2", 2},
        {listed, "ttyUSB0", 3},
        {listed, "/dev/ttyUSB0", 3},
        {listed, "COM3", -1},
        {listed, "ttyusb0", -1},  // device names are case-sensitive on Linux
        {{}, "COM1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(portChooserIndex(c.names, c.port), c.index) << c.port;
    // A device folder of a test's own: only its devices are the entries'.
    EXPECT_EQ(portChooserIndex(listed, "/tmp/dev/ttyS1", "/tmp/dev"), 2);
    EXPECT_EQ(portChooserIndex(listed, "COM2", "/tmp/dev"), -1);
}

// A /sys/class/tty as the kernel lays it out: each entry a link into
// /sys/devices; a port's "device" a link to its parent device, whose "driver"
// is a link into /sys/bus.
class FakeSysfs : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root.path() / "class/tty");
        fs::create_directories(root.path() / "bus/platform/drivers/serial8250");
        fs::create_directories(root.path() / "bus/usb-serial/drivers/ftdi_sio");
    }

    // An entry /sys/class/tty/<name> linked to devices/<parent>/tty/<name>,
    // with device -> the parent; the parent bound to driver when one is given.
    void addPort(const std::string& name, const std::string& parent, const std::string& driver)
    {
        const fs::path devices = root.path() / "devices";
        const fs::path ttyDir = devices / parent / "tty" / name;
        fs::create_directories(ttyDir);
        fs::create_directory_symlink("../../../" + parent, ttyDir / "device");
        if (!driver.empty() && !fs::exists(devices / parent / "driver"))
            fs::create_directory_symlink("../../bus/" + driver, devices / parent / "driver");
        fs::create_directory_symlink("../../devices/" + parent + "/tty/" + name, root.path() / "class/tty" / name);
    }

    // A virtual terminal: an entry with no device behind it.
    void addVirtual(const std::string& name)
    {
        const fs::path dir = root.path() / "devices/virtual/tty" / name;
        fs::create_directories(dir);
        fs::create_directory_symlink("../../devices/virtual/tty/" + name, root.path() / "class/tty" / name);
    }

    std::string classTty() const { return (root.path() / "class/tty").string(); }

    TempDir root;
};

TEST_F(FakeSysfs, ListsOnlyEntriesBoundToADriverInSortedOrder)
{
    addPort("ttyS0", "serial8250", "platform/drivers/serial8250");
    addPort("ttyS2", "serial8250", "platform/drivers/serial8250");
    addPort("ttyS10", "serial8250", "platform/drivers/serial8250");
    addPort("ttyUSB0", "usb1-1", "usb-serial/drivers/ftdi_sio");
    addPort("ttyACM0", "usb1-2", "");  // a device whose driver is not bound
    fs::create_directory_symlink("../../bus/usb-serial/drivers/gone", root.path() / "devices/usb1-2/driver");
    addVirtual("tty0");
    addVirtual("ptmx");
    addVirtual("console");
    // A plain folder, not a link, with a driver counts as well.
    fs::create_directories(root.path() / "class/tty/ttyAMA0/device");
    fs::create_directory_symlink("../../../../bus/platform/drivers/serial8250",
                                 root.path() / "class/tty/ttyAMA0/device/driver");

    EXPECT_EQ(ListSerialPorts(classTty()), (Names{"ttyAMA0", "ttyS0", "ttyS10", "ttyS2", "ttyUSB0"}));
}

TEST_F(FakeSysfs, LeavesOutUartSlotsWithNoUartBehindThem)
{
    const std::pair<const char*, const char*> slots[] = {{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "0\n"},
                                                         {"ttyS3", "16\n"}};
    for (const auto& [name, type] : slots) {
        addPort(name, "serial8250", "platform/drivers/serial8250");
        std::ofstream(root.path() / "class/tty" / name / "type") << type;
    }
    addPort("ttyUSB0", "usb1-1", "usb-serial/drivers/ftdi_sio");  // USB adapters have no type
    EXPECT_EQ(ListSerialPorts(classTty()), (Names{"ttyS0", "ttyS3", "ttyUSB0"}));
}

TEST_F(FakeSysfs, NoPortsOrNoFolderGivesAnEmptyList)
{
    addVirtual("tty0");
    EXPECT_TRUE(ListSerialPorts(classTty()).empty());
    EXPECT_TRUE(ListSerialPorts(root / "no-such-folder").empty());
}

// USB adapters as the kernel nests them: the tty below the adapter's
// interface (or below a usb-serial port below it), the interface below the
// USB device, which alone carries the maker and product it reported.
TEST_F(FakeSysfs, DescribesUsbAdaptersByTheirMakerAndProduct)
{
    const fs::path devices = root.path() / "devices/pci0000:00/0000:00:14.0/usb1";
    // Links the entry of name to the device folder below devices, as the
    // kernel links it; writes each given attribute of the USB device.
    const auto addUsbPort = [&](const std::string& name, const std::string& usbDevice, const std::string& below,
                                const char* maker, const char* product) {
        const fs::path device = devices / usbDevice / below;
        fs::create_directories(device / "tty" / name);
        fs::create_directory_symlink(device, device / "tty" / name / "device");
        fs::create_directory_symlink(device / "tty" / name, root.path() / "class/tty" / name);
        std::ofstream(devices / usbDevice / "idVendor") << "0403\n";
        if (maker) std::ofstream(devices / usbDevice / "manufacturer") << maker << "\n";
        if (product) std::ofstream(devices / usbDevice / "product") << product << "\n";
    };
    addUsbPort("ttyUSB0", "1-1", "1-1:1.0/ttyUSB0", "FTDI", "FT232R USB UART");
    addUsbPort("ttyACM0", "1-2", "1-2:1.0", "Arduino (www.arduino.cc)", "Arduino Uno");
    addUsbPort("ttyUSB1", "1-3", "1-3:1.0/ttyUSB1", nullptr, "USB Serial");  // a CH340 names no maker
    addUsbPort("ttyUSB2", "1-4", "1-4:1.0/ttyUSB2", "Prolific Technology Inc. ", nullptr);
    addUsbPort("ttyUSB3", "1-5", "1-5:1.0/ttyUSB3", nullptr, nullptr);
    // The root hub describes itself, never the adapter below it.
    std::ofstream(devices / "idVendor") << "1d6b\n";
    std::ofstream(devices / "manufacturer") << "Linux 6.1.0 xhci-hcd\n";
    std::ofstream(devices / "product") << "xHCI Host Controller\n";
    addPort("ttyS0", "serial8250", "platform/drivers/serial8250");
    addVirtual("tty0");

    const struct {
        const char* port;
        const char* description;
    } cases[] = {
        {"ttyUSB0", "FTDI FT232R USB UART"},
        {"/dev/ttyUSB0", "FTDI FT232R USB UART"},
        {"ttyACM0", "Arduino (www.arduino.cc) Arduino Uno"},
        {"ttyUSB1", "USB Serial"},
        {"ttyUSB2", "Prolific Technology Inc."},
        {"ttyUSB3", ""},  // an adapter that reports neither
        {"ttyS0", ""},    // a UART on the board
        {"COM1", ""},
        {"tty0", ""},
        {"ttyUSB9", ""},  // not plugged in
        {"/dev/pts/3", ""},
        {"/tmp/virtual-com", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describePort(c.port, classTty()), c.description) << c.port;
    EXPECT_EQ(describePort("ttyUSB0", root / "no-such-folder"), "");
}

}  // namespace
}  // namespace tavrin
