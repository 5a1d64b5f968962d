/*
 * Tests how the starting serial port is chosen and kept. rememberedPort reads a port from the
 * settings file, rememberPort writes one, and portAtStart prefers the command-line name, then the
 * remembered port, then "COM1". The file is checked byte for byte as plain INI.
 */
#include "ui/port_memory.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using tavrin::testing_support::TempDir;

TEST(PortMemory, TheCommandLineWinsThenTheRememberedPortThenCom1)
{
    TempDir dir;
    // The folders config/tavrin do not exist yet in the fresh folder, so the write below must
    // create them.
    const QString settings = QString::fromStdString(dir / "config/tavrin/tavrin.conf");
    // Before any write, the remembered port reads as the empty string.
    EXPECT_EQ(rememberedPort(settings), "");
    EXPECT_EQ(portAtStart("", settings), "COM1");
    EXPECT_EQ(portAtStart("ttyACM0", settings), "ttyACM0");

    rememberPort(settings, "/dev/ttyUSB1");
    EXPECT_EQ(rememberedPort(settings), "/dev/ttyUSB1");
    EXPECT_EQ(portAtStart("", settings), "/dev/ttyUSB1");
    EXPECT_EQ(portAtStart("COM3", settings), "COM3");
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

}  // namespace
