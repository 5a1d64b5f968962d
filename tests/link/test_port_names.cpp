#include "link/port_names.h"

#include "child_process.h"
#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using Names = std::vector<std::string>;

// Runs body in a child process: its exit code, or -1 when it has not ended
// after a generous bound (and is killed), as a reader waiting on a FIFO would.
template <typename Body>
int exitCodeWithin(Body body)
{
    const pid_t child = testing_support::startChild(body);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
        {"/dev/ttyS0", "LCK..ttyS0"},     {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/pts/3", "LCK..pts_3"},     {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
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
        {listed, "COM1", 1},  {listed, "com2", 2},     {listed, "ttyUSB0", 3}, {listed, "/dev/ttyUSB0", 3},
        {listed, "COM3", -1}, {listed, "ttyusb0", -1},  // device names are case-sensitive on Linux
        {{}, "COM1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(portChooserIndex(c.names, c.port), c.index) << c.port;
    // A device folder of a test's own: only its devices are the entries'.
    EXPECT_EQ(portChooserIndex(listed, "/tmp/dev/ttyS1", "/tmp/dev"), 2);
    EXPECT_EQ(portChooserIndex(listed, "COM2", "/tmp/dev"), -1);
}

// The device a path leads to, whatever its spelling, and the name the lock
// takes from it: the kernel's where it lists the device, else the resolved path.
TEST(DeviceNodes, EverySpellingLeadsToTheOneDeviceAndItsName)
{
    testing_support::Pty pty;
    TempDir folder;
    struct stat ptyInfo {};
    ASSERT_EQ(::stat(pty.path.c_str(), &ptyInfo), 0);
    const std::string number = pty.path.substr(pty.path.rfind('/') + 1);
    fs::create_symlink(pty.path, folder / "by-id-adapter");
    const std::string sysDevChar = folder / "sys-dev-char";  // lists no pseudo-terminal, as the kernel's
    fs::create_directories(sysDevChar);
    for (const std::string& spelling : {pty.path, "/dev//pts/" + number, "/dev/pts/./" + number,
                                        "/dev/pts/../pts/" + number, folder / "by-id-adapter"}) {
        const DeviceNode node = findDeviceNode(spelling, sysDevChar);
        EXPECT_EQ(node.error, 0) << spelling;
        EXPECT_EQ(node.path, pty.path) << spelling;
        EXPECT_EQ(node.name, pty.path) << spelling;
        EXPECT_EQ(node.number, ptyInfo.st_rdev) << spelling;
    }
    std::ofstream(folder / "file") << "text";
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
    const struct {
        std::string path;
        int error;
    } refused[] = {
        {folder / "missing", ENOENT},     {folder / "file", ENOTTY},    {folder / "fifo", ENOTTY},
        {folder.path().string(), ENOTTY}, {folder / "file/x", ENOTDIR},
    };
    for (const auto& c : refused) EXPECT_EQ(findDeviceNode(c.path, sysDevChar).error, c.error) << c.path;
}

TEST(DeviceNodes, ADeviceTheKernelListsTakesTheKernelsName)
{
    TempDir folder;
    // A node of a number that nothing answers to (the range for local use),
    // made outside /dev: only its number is looked at, never the device.
    const std::string node = folder / "node";
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(240, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    fs::create_symlink(node, folder / "serial-by-id-link");
    const std::string sysDevChar = folder / "sys-dev-char";
    fs::create_directories(sysDevChar + "/240:7");
    const auto uevent = [&](const std::string& text) { std::ofstream(sysDevChar + "/240:7/uevent") << text; };
    const struct {
        const char* uevent;
        std::string name;
    } cases[] = {
        {"MAJOR=240\nMINOR=7\nDEVNAME=ttyUSB7\n", "/dev/ttyUSB7"},
        {"DEVNAME=usb/tty7\n", "/dev/usb/tty7"},
        // A name that would lead out of /dev, or is none, is not taken.
        {"DEVNAME=../etc/passwd\n", node},
        {"DEVNAME=/etc/passwd\n", node},
        {"DEVNAME=tty 7\n", node},
        {"DEVNAME=\n", node},
        {"MAJOR=240\n", node},
    };
    for (const auto& c : cases) {
        uevent(c.uevent);
        EXPECT_EQ(findDeviceNode(folder / "serial-by-id-link", sysDevChar).name, c.name) << c.uevent;
        EXPECT_EQ(findDeviceNode(node, sysDevChar).name, c.name) << c.uevent;
    }
    // Something else at uevent's place is not read, and is no reason to wait.
    fs::remove(sysDevChar + "/240:7/uevent");
    ASSERT_EQ(::mkfifo((sysDevChar + "/240:7/uevent").c_str(), 0644), 0);
    EXPECT_EQ(exitCodeWithin([&] { return findDeviceNode(node, sysDevChar).name == node ? 0 : 1; }), 0);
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
    const std::pair<const char*, const char*> slots[] = {
        {"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "0\n"}, {"ttyS3", "16\n"}};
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

// Whatever stands at the names the list and the descriptions read, nothing
// makes them wait, and nothing outside the tree is read.
TEST_F(FakeSysfs, NothingAtAnAttributesNameMakesTheListOrADescriptionWaitOrLeadElsewhere)
{
    const fs::path devices = root.path() / "devices";
    addPort("ttyS0", "serial8250", "platform/drivers/serial8250");
    ASSERT_EQ(::mkfifo((root.path() / "class/tty/ttyS0/type").c_str(), 0644), 0);
    addPort("ttyUSB0", "usb1-1", "usb-serial/drivers/ftdi_sio");
    std::ofstream(devices / "usb1-1/idVendor") << "0403\n";
    ASSERT_EQ(::mkfifo((devices / "usb1-1/manufacturer").c_str(), 0644), 0);
    std::ofstream(devices / "usb1-1/product") << "FT232R USB UART\n";
    // A port whose device leads out of the tree, to a folder that looks like
    // an adapter, and one whose names climb out of it.
    TempDir outside;
    std::ofstream(outside / "idVendor") << "0403\n";
    std::ofstream(outside / "manufacturer") << "Elsewhere\n";
    std::ofstream(outside / "product") << "Not A Port\n";
    fs::create_directories(root.path() / "class/tty/ttyUSB1");
    fs::create_directory_symlink(outside.path(), root.path() / "class/tty/ttyUSB1/device");
    std::ofstream(root.path() / "idVendor") << "0403\n";  // the tree's own top is never an adapter
    std::ofstream(root.path() / "product") << "Top\n";

    EXPECT_EQ(exitCodeWithin([&] { return ListSerialPorts(classTty()) == Names{"ttyS0", "ttyUSB0"} ? 0 : 1; }), 0);
    const struct {
        const char* port;
        const char* description;
    } cases[] = {
        {"ttyUSB0", "FT232R USB UART"}, {"ttyUSB1", ""},   {"/dev/../dev/ttyUSB1", ""},
        {"ttyUSB0/../ttyUSB1", ""},     {"../../../", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exitCodeWithin([&] { return describePort(c.port, classTty()) == c.description ? 0 : 1; }), 0)
            << c.port;
}

}  // namespace
}  // namespace tavrin
