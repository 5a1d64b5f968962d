// The names of a change's temporaries: which writer a name tells, so that
// only the leftovers of writers that are gone are ever removed, and no
// file of the user's is ever taken for one.

#include "platform/temporary_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(TemporaryNames, ANameTellsItsWriterOnlyWhenItHasTheWholeMarkedForm)
{
    EXPECT_EQ(temporaryFileName("Save.ini", 4242, "a1B2c3"), ".Save.ini.tavrin-tmp.4242.a1B2c3");
    const struct {
        std::string name;
        std::uint32_t writer;
    } cases[] = {
        {temporaryFileName("Save.ini", 4242, "a1B2c3"), 4242},
        {".Save.ini.tavrin-tmp.1.zzzzzz", 1},
        // Windows' process numbers fill 32 bits; more than that is no number of a process.
        {".Save.ini.tavrin-tmp.4294967295.a1b2c3", 4294967295u},
        {".Save.ini.tavrin-tmp.4294967296.a1b2c3", 0},
        {".Save.ini.tavrin-tmp.12345678901.a1b2c3", 0},
        // Not of this file, or not hidden, or not marked.
        {".Other.ini.tavrin-tmp.4242.a1b2c3", 0},
        {"Save.ini.tavrin-tmp.4242.a1b2c3", 0},
        {".Save.ini.4242.a1b2c3", 0},
        {".Save.ini.tavrin-temp.4242.a1b2c3", 0},
        // A writer's number of digits alone, and a suffix of six letters or digits.
        {".Save.ini.tavrin-tmp..a1b2c3", 0},
        {".Save.ini.tavrin-tmp.42x2.a1b2c3", 0},
        {".Save.ini.tavrin-tmp.-42.a1b2c3", 0},
        {".Save.ini.tavrin-tmp.4242.a1b2c", 0},
        {".Save.ini.tavrin-tmp.4242.a1b2c3d", 0},
        {".Save.ini.tavrin-tmp.4242.a1b2c3.old", 0},
        {".Save.ini.tavrin-tmp.4242.a1-2c3", 0},
        {".Save.ini.tavrin-tmp.4242", 0},
        // What people name their own copies.
        {"Save.ini.bak", 0},
        {"Save.ini~", 0},
        {".Save.ini.swp", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(writerOfTemporary(c.name, "Save.ini"), c.writer) << c.name;
}

}  // namespace
}  // namespace tavrin
