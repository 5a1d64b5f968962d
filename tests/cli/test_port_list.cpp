// tavrin-program --list-ports on a stand-in for /sys/class/tty and /dev whose
// ports are pseudo-terminals: a line per port in the chooser's order, in
// columns under a heading, with the marks for the console, a port in use and
// the virtual controller.

#include "cli/port_list.h"

#include "link/port_names.h"
#include "link/virtual_port.h"

#include "child_process.h"
#include "fake_port_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::cli {
namespace {

namespace fs = std::filesystem;
using testing_support::FakePortTree;
using testing_support::Pty;
using testing_support::TempDir;

constexpr char kFtdiLink[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The line's fields, cut where the heading's columns begin, without the
// blanks that pad them.
std::vector<std::string> columnsOf(const std::string& line, const std::string& heading)
{
    std::vector<std::size_t> starts{0};
    for (const char* title : {"DEVICE", "USB ADAPTER", "SERIAL", "BY-ID LINK", "MARKS"})
        starts.push_back(heading.find(title));
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::string field =
            starts[i] < line.size()
                ? line.substr(starts[i], i + 1 < starts.size() ? starts[i + 1] - starts[i] : std::string::npos)
                : "";
        while (!field.empty() && field.back() == ' ') field.pop_back();
        fields.push_back(field);
    }
    return fields;
}

// A process other than the test's with the device open, as minicom or a
// getty would have it; ended with the test.
class DeviceHolder {
public:
    explicit DeviceHolder(const std::string& device)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = testing_support::startChild([&] {
            // Only the one device: the test's own terminals stay the test's.
            ::close_range(3, ~0U, 0);
            if (::open(device.c_str(), O_RDWR | O_NOCTTY) < 0) return 1;
            ::write(ready[1], "x", 1);
            for (;;) ::pause();
        });
        ::close(ready[1]);
        char byte = 0;
        ::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~DeviceHolder()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A process's program as the list names it: in full, not by the kernel's
// first 15 bytes of its name.
std::string programOf(long pid) { return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename(); }

TEST(PortList, ALinePerPortInColumnsWithTheMarksOfConsoleUseAndVirtual)
{
    FakePortTree tree;
    tree.addUart("ttyS0");
    Pty& ftdi = tree.addUsbAdapter("ttyUSB0", "FTDI", "FT232R USB UART", "A50285BI", kFtdiLink);
    tree.addUsbAdapter("ttyUSB1", "", "USB Serial", "", "");
    tree.addUart("ttyS10");
    tree.listConsole("tty0 ttyS0");
    TempDir locks;
    // A lock file of this very process: held while it runs.
    char held[16];
    std::snprintf(held, sizeof held, "%10d\n", static_cast<int>(::getpid()));
    std::ofstream(locks / lockFileName(ftdi.path)) << held;
    const DeviceHolder holder(tree.device("ttyUSB1"));
    // The virtual controller, in a process of its own, holds the far end of
    // its terminal as the program does: that is no use of the port.
    TempDir runtime;
    Pty controllerSide;
    const fs::path runtimeFolder = runtime.path() / "tavrin";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t controllerProcess = testing_support::startChild([&] {
        // Only its own terminal: the test's ports stay the test's.
        const int readyFd = ::dup2(ready[1], 3);
        ::close_range(4, ~0U, 0);
        if (readyFd != 3 || ::open(controllerSide.path.c_str(), O_RDWR | O_NOCTTY) < 0) return 1;
        const VirtualPortLink link(runtimeFolder, controllerSide.path);
        ready[1] = readyFd;
        ::write(ready[1], "x", 1);
        for (;;) ::pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);

    std::ostringstream out;
    printPortList(out, {{tree.classTty(), tree.deviceFolder(), runtimeFolder.string()}, locks.path().string()});
    ::kill(controllerProcess, SIGKILL);
    testing_support::waitForChild(controllerProcess);
    const std::vector<std::string> lines = linesOf(out.str());
    ASSERT_EQ(lines.size(), 6u) << out.str();
    const std::string& heading = lines[0];
    EXPECT_EQ(heading.rfind("NAME ", 0), 0u) << heading;
    const std::string me = programOf(::getpid());
    const std::vector<std::vector<std::string>> expected{
        {"ttyS0", tree.device("ttyS0"), "-", "-", "-", "console"},
        {"ttyS10", tree.device("ttyS10"), "-", "-", "-", ""},
        {"ttyUSB0", tree.device("ttyUSB0"), "FTDI FT232R USB UART", "A50285BI", tree.byId(kFtdiLink),
         "in use by " + std::to_string(::getpid()) + " (" + me + ")"},
        {"ttyUSB1", tree.device("ttyUSB1"), "USB Serial", "-", "-",
         "in use by " + std::to_string(holder.pid()) + " (" + me + ")"},
        {"virtual-controller", (runtimeFolder / "virtual-controller").string(), "-", "-", "-",
         "virtual (" + controllerSide.path + ")"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(lines[i + 1]);
        EXPECT_EQ(columnsOf(lines[i + 1], heading), expected[i]);
        EXPECT_NE(lines[i + 1].back(), ' ') << "no trailing blanks";
    }
}

TEST(PortList, NoPortsIsOneLineThatSaysSo)
{
    FakePortTree tree;
    std::ostringstream out;
    printPortList(out, {{tree.classTty(), tree.deviceFolder(), {}}, tree.deviceFolder()});
    EXPECT_EQ(out.str(), "no serial ports\n");
}

}  // namespace
}  // namespace tavrin::cli
