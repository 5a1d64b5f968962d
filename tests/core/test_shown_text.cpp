// Text from files and devices as it is shown on a terminal, in a tooltip and
// in the record: what could steer the terminal, split the line or reorder
// the program's own words around it is escaped byte by byte; every other
// character stays as it is.

#include "core/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(ShownText, EscapesWhatCouldSteerSplitOrReorderTheLineAndKeepsTheRest)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"串口被占用或不存在！", "串口被占用或不存在！"},
        {"a\nb\r\tc", "a\\x0Ab\\x0D\\x09c"},
        {"\x1b[2J", "\\x1B[2J"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x9b", "c1 \\xC2\\x9B"},
        {"no-break\xc2\xa0space", "no-break\xc2\xa0space"},
        {"stray \xff byte", "stray \\xFF byte"},
        // A right-to-left override turns what follows it around on the
        // screen: "gpj.exe" would read as "exe.jpg", the program's words
        // after it reversed too.
        {"\xe2\x80\xae"
         "exe.gpj",
         "\\xE2\\x80\\xAE"
         "exe.gpj"},
        {"left\xe2\x80\x8e"
         "right\xe2\x80\x8f",
         "left\\xE2\\x80\\x8Eright\\xE2\\x80\\x8F"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9",
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
        {"arabic mark\xd8\x9c", "arabic mark\\xD8\\x9C"},
        // Line and paragraph separators split a line wherever Unicode is followed.
        {"one\xe2\x80\xa8two\xe2\x80\xa9", "one\\xE2\\x80\\xA8two\\xE2\\x80\\xA9"},
        // Their neighbours are ordinary characters.
        {"\xe2\x80\x94 \xe2\x80\xa6 \xe2\x81\xb0", "\xe2\x80\x94 \xe2\x80\xa6 \xe2\x81\xb0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
        EXPECT_TRUE(isUtf8(shownText(c.text))) << c.text;
    }
}

}  // namespace
}  // namespace tavrin
