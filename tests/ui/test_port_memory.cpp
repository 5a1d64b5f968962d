#include "ui/port_memory.h"

#include "link/open_failure.h"
#include "link/serial_link.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using tavrin::testing_support::TempDir;

// The port start-up opens, as the window's port policy takes it.
TEST(PortMemory, TheCommandLineWinsThenTheRememberedPortThenCom1)
{
    TempDir dir;
    const QString settings = QString::fromStdString(dir / "config/tavrin/tavrin.conf");
    const auto portAtStart = [&](const std::string& commandLinePort) {
        return tavrin::portAtStart(commandLinePort, "--port", {}, rememberedPort(settings).toStdString(),
                                   settings.toStdString())
            .port;
    };
    EXPECT_EQ(rememberedPort(settings), "");
    EXPECT_EQ(portAtStart(""), "COM1");
    EXPECT_EQ(portAtStart("ttyACM0"), "ttyACM0");

    rememberPort(settings, "/dev/ttyUSB1");
    EXPECT_EQ(rememberedPort(settings), "/dev/ttyUSB1");
    EXPECT_EQ(portAtStart(""), "/dev/ttyUSB1");
    EXPECT_EQ(portAtStart("COM3"), "COM3");
}

// The command-line programmer reads the file without Qt, as plain INI.
TEST(PortMemory, TheFileIsPlainIniWithTheKeyInSectionSerial)
{
    TempDir dir;
    const std::string path = dir / "tavrin.conf";
    rememberPort(QString::fromStdString(path), "/dev/ttyUSB1");
    std::ifstream file(path);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[serial]\nlastPort=/dev/ttyUSB1\n");
}

// Run as root with the user's HOME kept (sudo -E), the window found the
// user's tavrin.conf, a link to /etc/environment (a stand-in here), and wrote
// the port through it. A link of another user is neither read nor written.
TEST(PortMemory, ALinkOfAnotherUserIsNeitherReadNorWritten)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    TempDir dir;
    const std::string standIn = dir / "stand-in-for-etc-environment";
    {
        std::ofstream(standIn) << "[serial]\nlastPort=/dev/ttyS3\n";
    }
    const std::string path = dir / "tavrin.conf";
    ASSERT_EQ(::symlink(standIn.c_str(), path.c_str()), 0);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(rememberedPort(QString::fromStdString(path)), "");
    rememberPort(QString::fromStdString(path), "/dev/ttyUSB1");
    std::ifstream file(standIn);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[serial]\nlastPort=/dev/ttyS3\n");
}

}  // namespace
