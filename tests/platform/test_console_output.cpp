// What a console writer sends now and what it keeps back for the next write:
// a character cut by the end of a buffer waits for the rest of its bytes,
// and nothing else ever waits.

#include "platform/console_output.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(ConsoleOutput, ACharacterCutByTheBuffersEndIsKeptBackWholeAndNothingElse)
{
    const std::string bo = "\xE6\xB3\xA2";         // 波, three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, four bytes
    const struct {
        const char* what;
        std::string text;
        std::size_t whole;
    } cases[] = {
        {"nothing", "", 0},
        {"ASCII", "IO 1: programmed", 16},
        {"whole Chinese", "IO " + bo + bo, 9},
        {"a three-byte character cut after one byte", "IO " + bo.substr(0, 1), 3},
        {"a three-byte character cut after two bytes", "IO " + bo + bo.substr(0, 2), 6},
        {"a four-byte character whole", smile, 4},
        {"a four-byte character cut after one byte", smile.substr(0, 1), 0},
        {"a four-byte character cut after three bytes", "a" + smile.substr(0, 3), 1},
        {"a two-byte character cut", "caf\xC3", 3},
        {"a two-byte character whole", "caf\xC3\xA9", 5},
        // Malformed bytes go out: the console shows U+FFFD for them.
        {"a stray continuation byte", "a\x80", 2},
        {"more continuation bytes than any character has", "a\x80\x80\x80\x80", 5},
        {"a lead byte that ASCII follows",
         "\xE6"
         "a",
         2},
        {"a line end after a cut character", "\xE6\xB3\n", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(wholeUtf8Length(c.text), c.whole) << c.what;
}

}  // namespace
}  // namespace tavrin
