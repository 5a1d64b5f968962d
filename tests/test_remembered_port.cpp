// The port the window remembers, as programs without a window read it from
// the settings file that Qt writes in INI form.

#include "presets/remembered_port.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace tavrin {
namespace {

TEST(RememberedPort, ReadFromTheSerialSectionOfTheSettingsFile)
{
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file at all
        const char* expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, ""},
        {"empty file", "", ""},
        {"COM name", "[serial]\nlastPort=COM3\n", "COM3"},
        {"device path, CR LF", "[General]\r\nx=1\r\n[serial]\r\nlastPort=/dev/ttyACM0\r\n", "/dev/ttyACM0"},
        {"quoted by Qt", "[serial]\nlastPort=\"ttyUSB0\"\n", "ttyUSB0"},
        {"empty value", "[serial]\nlastPort=\n", ""},
        {"key in another section", "[General]\nlastPort=COM9\n", ""},
        {"other keys around it", "[serial]\nbaud=9600\nlastPort=ttyS4\nz=1\n", "ttyS4"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        const std::filesystem::path file = dir.path() / "tavrin.conf";
        if (c.content) std::ofstream(file, std::ios::binary) << *c.content;
        EXPECT_EQ(rememberedPort(file), c.expected) << c.name;
    }
}

TEST(RememberedPort, FolderInPlaceOfTheFileReadsAsNone)
{
    testing_support::TempDir dir;
    EXPECT_EQ(rememberedPort(dir.path()), "");
}

}  // namespace
}  // namespace tavrin
