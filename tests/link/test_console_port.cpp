// Which device is the kernel's console, read from a folder that stands in for
// /sys/class/tty: no test opens a real serial port.

#include "link/console_port.h"

#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

    TempDir m_sys;
    TempDir m_elsewhere;
    Pty m_pty;
};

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
