// Which device is the kernel's console, read from a folder that stands in for
// /sys/class/tty: no test opens a real serial port.

#include "link/console_port.h"
#include "link/serial_link.h"

#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::Pty;
using testing_support::TempDir;

class ConsolePort : public testing::Test {
protected:
    std::string sysClassTty() const { return m_sys.path().string(); }
    void listAsConsole(const std::string& active) const
    {
        fs::create_directories(m_sys.path() / "console");
        std::ofstream(m_sys.path() / "console" / "active") << active;
    }

    // <sysClassTty>/<entry>/dev, as the kernel gives each terminal's number.
    void number(const std::string& entry, dev_t device) const
    {
        fs::create_directories(m_sys.path() / entry);
        std::ofstream(m_sys.path() / entry / "dev") << major(device) << ':' << minor(device) << '\n';
    }
    dev_t ptyNumber() const
    {
        struct stat info {};
        ::stat(m_pty.path.c_str(), &info);
        return info.st_rdev;
    }

    TempDir m_sys;
    TempDir m_elsewhere;
    Pty m_pty;
};

// The console by its device, whatever name reaches it: /dev/console, /dev/tty
// (the process's own terminal), tty0 and the virtual consoles are never a
// serial port; a port that console/active lists (a headless machine's ttyS0)
// is the console as well, which a port taken by default must not be.
TEST_F(ConsolePort, TheConsoleIsKnownByItsDeviceNumber)
{
    const struct {
        dev_t number;
        ConsoleKind kind;
    } fixed[] = {
        {makedev(5, 0), ConsoleKind::console},   // /dev/tty
        {makedev(5, 1), ConsoleKind::console},   // /dev/console
        {makedev(4, 0), ConsoleKind::console},   // /dev/tty0
        {makedev(4, 7), ConsoleKind::console},   // a virtual console
        {makedev(4, 63), ConsoleKind::console},  // the last of them
        {makedev(4, 64), ConsoleKind::none},     // ttyS0, not listed here
        {makedev(5, 2), ConsoleKind::none},      // /dev/ptmx
        {makedev(188, 0), ConsoleKind::none},    // ttyUSB0
    };
    for (const auto& c : fixed)
        EXPECT_EQ(consoleKindOf(c.number, sysClassTty()), c.kind) << major(c.number) << ":" << minor(c.number);

    // A pseudo-terminal standing in for each of them, by the number the
    // kernel gives the entry.
    EXPECT_EQ(consoleKindOf(ptyNumber(), sysClassTty()), ConsoleKind::none);
    for (const char* entry : {"console", "tty", "tty0"}) {
        SCOPED_TRACE(entry);
        fs::remove_all(m_sys.path());
        fs::create_directories(m_sys.path());
        number(entry, ptyNumber());
        EXPECT_EQ(consoleKindOf(ptyNumber(), sysClassTty()), ConsoleKind::console);
    }
    // The active virtual console, as tty0 names it.
    fs::remove_all(m_sys.path());
    fs::create_directories(m_sys.path() / "tty0");
    std::ofstream(m_sys.path() / "tty0" / "active") << "tty3\n";
    number("tty3", ptyNumber());
    EXPECT_EQ(consoleKindOf(ptyNumber(), sysClassTty()), ConsoleKind::console);

    // Listed in console/active, by its entry's number or its device's.
    fs::remove_all(m_sys.path());
    listAsConsole("tty0 " + m_pty.path.substr(std::string("/dev/").size()) + "\n");
    EXPECT_EQ(consoleKindOf(ptyNumber(), sysClassTty()), ConsoleKind::listed);
}

// The link refuses the console at the open, by the device it opened: the
// console itself always, a listed one when asked to (a port taken by
// default). Nothing is written there and no lock file is made.
TEST_F(ConsolePort, TheLinkRefusesTheConsoleByTheDeviceItOpens)
{
    TempDir locks;
    const std::string link = m_elsewhere / "port";
    fs::create_symlink(m_pty.path, link);
    const std::string ptyName = m_pty.path.substr(std::string("/dev/").size());
    struct Case {
        const char* what;
        std::function<void()> declare;
        bool refuseListed;
        OpenRefusal refusal;  // Unknown: opened
    };
    const Case cases[] = {
        {"the console itself", [&] { number("console", ptyNumber()); }, false, OpenRefusal::Console},
        {"the process's terminal", [&] { number("tty", ptyNumber()); }, false, OpenRefusal::Console},
        {"a listed console, named", [&] { listAsConsole(ptyName + "\n"); }, false, OpenRefusal::Unknown},
        {"a listed console, by default", [&] { listAsConsole(ptyName + "\n"); }, true, OpenRefusal::ListedConsole},
        {"no console", [] {}, true, OpenRefusal::Unknown},
    };
    for (const Case& c : cases) {
        for (const std::string& port : {m_pty.path, link}) {
            SCOPED_TRACE(std::string(c.what) + ": " + port);
            fs::remove_all(m_sys.path());
            fs::create_directories(m_sys.path());
            c.declare();
            SerialLink serial(locks.path().string());
            serial.setConsoleRule({sysClassTty(), c.refuseListed});
            serial.SetPort(port);
            try {
                serial.SetConnected(true);
                EXPECT_EQ(c.refusal, OpenRefusal::Unknown) << "opened";
            } catch (const EComPort& failure) {
                EXPECT_EQ(failure.refusal(), c.refusal);
                EXPECT_EQ(failure.errorNumber(), EPERM);
                EXPECT_TRUE(fs::is_empty(locks.path()));
            }
        }
    }
}

TEST_F(ConsolePort, ThePortIsTheConsoleByItsSpellingOrByTheDeviceItLeadsTo)
{
    // The pseudo-terminal's name under /dev, as the kernel would list it.
    const std::string ptyName = m_pty.path.substr(std::string("/dev/").size());
    const std::string link = m_elsewhere / "console-link";
    fs::create_symlink(m_pty.path, link);
    struct Case {
        std::string active;
        std::string port;
        std::string console;  // "" when the port is not the console
    };
    const Case cases[] = {
        {"", m_pty.path, ""},
        {"tty0\n", m_pty.path, ""},
        {"tty0 " + ptyName + "\n", m_pty.path, m_pty.path},
        {ptyName + "\n", link, m_pty.path},
        // The name alone decides where no such device exists.
        {"ttyS0\n", "/dev/ttyS0", "/dev/ttyS0"},
        {"ttyS0\n", "/dev/ttyS1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active + " / " + c.port);
        listAsConsole(c.active);
        EXPECT_EQ(consoleDeviceOf(c.port, sysClassTty()), c.console);
    }
}

TEST_F(ConsolePort, NoConsoleListedWhereTheListIsMissingOrNotAFile)
{
    EXPECT_TRUE(consoleDevices(sysClassTty()).empty());
    EXPECT_EQ(consoleDeviceOf(m_pty.path, sysClassTty()), "");
    fs::create_directories(m_sys.path() / "console");
    // A FIFO in its place would make a reader wait for good.
    ASSERT_EQ(::mkfifo((m_sys.path() / "console" / "active").c_str(), 0644), 0);
    EXPECT_TRUE(consoleDevices(sysClassTty()).empty());
    fs::remove(m_sys.path() / "console" / "active");
    listAsConsole("");
    EXPECT_TRUE(consoleDevices(sysClassTty()).empty());
}

}  // namespace
}  // namespace tavrin
