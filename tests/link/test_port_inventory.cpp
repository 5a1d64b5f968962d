// The ports that are there with what tells them apart, the /dev/serial/by-id
// link by which a port is remembered, and the lines that follow a failed
// open: where the port name came from and which ports there are. All of it
// on a stand-in for /sys/class/tty and /dev whose ports are pseudo-terminals.

#include "link/open_failure.h"
#include "link/port_inventory.h"
#include "link/virtual_port.h"

#include "fake_port_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::FakePortTree;
using testing_support::TempDir;

constexpr char kFtdiLink[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr char kCh340Link[] = "usb-1a86_USB_Serial-if00-port0";

// A UART on the board, an FTDI adapter with its serial number and by-id
// link, and a CH340 that names no maker and has a link without a serial.
class PortInventory : public testing::Test {
protected:
    PortInventory()
    {
        m_tree.addUart("ttyS0");
        m_tree.addUsbAdapter("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI", kFtdiLink);
        m_tree.addUsbAdapter("ttyUSB1", "", "USB Serial", "", kCh340Link);
    }
    PortPlaces places() const { return {m_tree.classTty(), m_tree.deviceFolder(), {}}; }

    FakePortTree m_tree;
};

TEST_F(PortInventory, ListsThePortsInTheChoosersOrderWithTheirAdaptersAndLinks)
{
    struct Expected {
        std::string name, maker, product, serial, byId;
    };
    const std::vector<Expected> expected{
        {"ttyS0", "", "", "", ""},
        {"ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI", m_tree.byId(kFtdiLink)},
        {"ttyUSB1", "", "USB Serial", "", m_tree.byId(kCh340Link)},
    };
    const std::vector<PortEntry> ports = listPorts(places());
    ASSERT_EQ(ports.size(), expected.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(ports[i].name, expected[i].name);
        EXPECT_EQ(ports[i].device, m_tree.device(expected[i].name));
        EXPECT_EQ(ports[i].adapter.maker, expected[i].maker);
        EXPECT_EQ(ports[i].adapter.product, expected[i].product);
        EXPECT_EQ(ports[i].adapter.serialNumber, expected[i].serial);
        EXPECT_EQ(ports[i].byIdLink, expected[i].byId);
        EXPECT_FALSE(ports[i].isVirtual);
    }
    EXPECT_TRUE(listPorts({m_tree.classTty() + "/missing", m_tree.deviceFolder(), {}}).empty());
}

// Two adapters plugged back in the other order: each by-id link follows its
// adapter to its new ttyUSBn, and the port remembered by it with it.
TEST_F(PortInventory, APortIsRememberedByItsAdaptersByIdLinkWhichFollowsTheAdapter)
{
    const std::string folder = m_tree.deviceFolder();
    EXPECT_EQ(portToRemember(m_tree.device("ttyUSB0"), folder), m_tree.byId(kFtdiLink));
    EXPECT_EQ(portToRemember(m_tree.byId(kFtdiLink), folder), m_tree.byId(kFtdiLink));
    EXPECT_EQ(portToRemember(m_tree.device("ttyS0"), folder), m_tree.device("ttyS0")) << "no link: kept as it is";
    EXPECT_EQ(portToRemember("COM1", folder), "COM1");

    const std::vector<std::string> names{"ttyS0", "ttyUSB0", "ttyUSB1"};
    EXPECT_EQ(portChooserIndex(names, m_tree.byId(kFtdiLink), folder), 1) << "the chooser shows the kernel's name";
    m_tree.pointById(kFtdiLink, "ttyUSB1");
    m_tree.pointById(kCh340Link, "ttyUSB0");
    EXPECT_EQ(portChooserIndex(names, m_tree.byId(kFtdiLink), folder), 2);
    EXPECT_EQ(portToRemember(m_tree.device("ttyUSB1"), folder), m_tree.byId(kFtdiLink));
    EXPECT_TRUE(sameDevice(m_tree.byId(kFtdiLink), m_tree.device("ttyUSB1")));
    EXPECT_FALSE(sameDevice(m_tree.byId(kFtdiLink), m_tree.device("ttyUSB0")));

    // Unplugged: its link is gone, and no other port stands in for it.
    fs::remove(m_tree.byId(kFtdiLink));
    EXPECT_EQ(portChooserIndex(names, m_tree.byId(kFtdiLink), folder), -1);
    EXPECT_FALSE(sameDevice(m_tree.byId(kFtdiLink), m_tree.device("ttyUSB1")));
    EXPECT_EQ(portToRemember(m_tree.device("ttyUSB1"), folder), m_tree.device("ttyUSB1"));
}

TEST(PortOrigins, EachOriginIsToldWithTheName)
{
    TempDir home;
    const std::string settings = home / "config/tavrin/tavrin.conf";
    const struct {
        PortOrigin origin;
        std::string line;
    } cases[] = {
        {{PortOrigin::Kind::Given, "ttyUSB3", "--port"}, "prog: the port name ttyUSB3 was given with --port\n"},
        {{PortOrigin::Kind::Environment, "ttyACM0", "TAVRIN_PORT"},
         "prog: the port name ttyACM0 was given in TAVRIN_PORT\n"},
        {{PortOrigin::Kind::Remembered, "/dev/serial/by-id/usb-FTDI-if00", settings},
         "prog: the port name /dev/serial/by-id/usb-FTDI-if00 was remembered from the window in " + settings + "\n"},
        {{PortOrigin::Kind::Default, "COM1", {}},
         "prog: no port was given or remembered: the default is COM1 = /dev/ttyS0\n"},
        {{PortOrigin::Kind::Chosen, "ttyS1", {}}, "prog: the port ttyS1 was chosen in the port chooser\n"},
        // A name from a file or a command line cannot steer the terminal.
        {{PortOrigin::Kind::Given, "tty\x1b[2J", "--port"}, "prog: the port name tty\\x1B[2J was given with --port\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(explainPortOrigin("prog", c.origin), c.line);
    // A relative path is told as the absolute one it names.
    const std::string told = explainPortOrigin("", {PortOrigin::Kind::Remembered, "COM2", "tavrin.conf"});
    EXPECT_EQ(told, "the port name COM2 was remembered from the window in " +
                        (fs::current_path() / "tavrin.conf").string() + "\n");
}

// The one rule of the window and of tavrin-program: the command line, then
// TAVRIN_PORT, then the port remembered, then COM1; an empty value is none.
TEST(PortOrigins, TheCommandLineWinsThenTheEnvironmentThenTheRememberedPortThenCom1)
{
    const struct {
        const char* given;
        const char* environment;
        const char* remembered;
        PortOrigin origin;
    } cases[] = {
        {"", "", "", {PortOrigin::Kind::Default, "COM1", ""}},
        {"", "", "ttyUSB1", {PortOrigin::Kind::Remembered, "ttyUSB1", "tavrin.conf"}},
        {"", "ttyACM0", "ttyUSB1", {PortOrigin::Kind::Environment, "ttyACM0", "TAVRIN_PORT"}},
        {"", "ttyACM0", "", {PortOrigin::Kind::Environment, "ttyACM0", "TAVRIN_PORT"}},
        {"COM3", "ttyACM0", "ttyUSB1", {PortOrigin::Kind::Given, "COM3", "--port"}},
        {"COM3", "", "", {PortOrigin::Kind::Given, "COM3", "--port"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.given) + "|" + c.environment + "|" + c.remembered);
        const PortOrigin origin = portAtStart(c.given, "--port", c.environment, c.remembered, "tavrin.conf");
        EXPECT_EQ(origin.kind, c.origin.kind);
        EXPECT_EQ(origin.port, c.origin.port);
        EXPECT_EQ(origin.from, c.origin.from);
    }
}

TEST_F(PortInventory, AFailedOpenListsThePortsThereWithTheVirtualControllerLast)
{
    TempDir runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    testing_support::Pty controllerSide;
    const VirtualPortLink controller(runtime.path() / "tavrin", controllerSide.path);
    PortPlaces withController = places();
    withController.runtimeFolder = (runtime.path() / "tavrin").string();
    EXPECT_EQ(listPortsThere("prog", withController),
              "prog: the serial ports here:\n"
              "prog:   ttyS0: " +
                  m_tree.device("ttyS0") +
                  "\n"
                  "prog:   ttyUSB0: " +
                  m_tree.device("ttyUSB0") + ", FTDI FT232R USB UART, " + m_tree.byId(kFtdiLink) +
                  "\n"
                  "prog:   ttyUSB1: " +
                  m_tree.device("ttyUSB1") + ", USB Serial, " + m_tree.byId(kCh340Link) +
                  "\n"
                  "prog:   virtual-controller: " +
                  controller.path().string() + ", the virtual controller (tavrin-controller), no hardware\n");
    // The console is marked as the port list marks it, by its name or by
    // the device a port leads to.
    m_tree.listConsole("tty0 ttyUSB1");
    const std::string listed = listPortsThere("prog", places());
    EXPECT_NE(listed.find("prog:   ttyS0: " + m_tree.device("ttyS0") + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("prog:   ttyUSB1: " + m_tree.device("ttyUSB1") + ", the system console, USB Serial, " +
                          m_tree.byId(kCh340Link) + "\n"),
              std::string::npos)
        << listed;
    TempDir empty;
    EXPECT_EQ(listPortsThere("prog", {empty.path().string(), m_tree.deviceFolder(), {}}),
              "prog: there is no serial port here\n");
    EXPECT_EQ(listPortsThere("", {empty.path().string(), m_tree.deviceFolder(), {}}), "there is no serial port here\n");
}

// After the link's own text ("WriteFile function failed (Error: 110)"),
// what the number means for a serial port.
TEST(WriteFailures, EachIsToldInTheSystemsWordsAndWhatItMeans)
{
    const struct {
        int error;
        std::string told;
    } cases[] = {
        {ETIMEDOUT,
         "prog: cannot write to /dev/ttyUSB0: Connection timed out\n"
         "prog: the port did not send the frame within its time (100 ms a byte and 1 s): something holds its line back "
         "(flow control, a stuck adapter or driver); the rest of the frame was discarded\n"},
        {EIO, "prog: cannot write to /dev/ttyUSB0: Input/output error\n"
              "prog: the port stopped answering: was its USB adapter pulled out? Plug it in and run again\n"},
        {EBADF, "prog: cannot write to /dev/ttyUSB0: Bad file descriptor\n"},
        {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(explainWriteFailure("prog", "/dev/ttyUSB0", EComPort(ComStep::Write, c.error)), c.told) << c.error;
    EXPECT_EQ(explainWriteFailure("", "tty\x1b[2J", EComPort(ComStep::Write, EBADF)),
              "cannot write to tty\\x1B[2J: Bad file descriptor\n");
}

}  // namespace
}  // namespace tavrin
