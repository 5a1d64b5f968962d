/*
 * Tests the hex codec against a table of texts: how HexStrToBytes turns a text into bytes, and how
 * dataByteCount counts it. The count can differ from the number of bytes made. It also checks
 * ByteToHex, the length text built from the count, and the key filter that decides which typed
 * characters reach a data field.
 */
#include "core/hex_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// count holds what dataByteCount gives; it is kept apart from bytes because "xyz" makes no bytes
// yet counts 2.
struct ConversionCase {
    std::string text;
    Bytes bytes;
    int count;
};

// Lets gtest show a failing case by its quoted text rather than by its raw memory.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HexStrToBytesTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(HexStrToBytesTest, ConvertsAndCounts)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(HexStrToBytes(c.text), c.bytes) << '"' << c.text << '"';
    EXPECT_EQ(dataByteCount(c.text), c.count) << '"' << c.text << '"';
}

// A lone digit before a space, a non-hex character or the end becomes a byte of its own, so 12345
// gives 12 34 05. The count is every character except spaces, halved and rounded up: "1 2 3" has
// three digits, giving 2, and the tab, CR and LF in "\tFF\r\n" make five characters, giving 3.
INSTANTIATE_TEST_SUITE_P(
    Rules, HexStrToBytesTest,
    testing::Values(ConversionCase{"", {}, 0}, ConversionCase{"xyz", {}, 2},
                    ConversionCase{"3B0007", {0x3B, 0x00, 0x07}, 3}, ConversionCase{"3B 00 07", {0x3B, 0x00, 0x07}, 3},
                    ConversionCase{"12345", {0x12, 0x34, 0x05}, 3}, ConversionCase{"3 B", {0x03, 0x0B}, 1},
                    ConversionCase{"123", {0x12, 0x03}, 2}, ConversionCase{"a5", {0xA5}, 1},
                    ConversionCase{"aB cD eF", {0xAB, 0xCD, 0xEF}, 3}, ConversionCase{"00 00", {0x00, 0x00}, 2},
                    ConversionCase{"1 2 3", {0x01, 0x02, 0x03}, 2},
                    ConversionCase{"3A 00 08 00 03 03 03 0D 31 56 31",
                                   {0x3A, 0x00, 0x08, 0x00, 0x03, 0x03, 0x03, 0x0D, 0x31, 0x56, 0x31},
                                   11},
                    // Any non-hex character ends a pair; only spaces are left out of the count.
                    ConversionCase{"A-B", {0x0A, 0x0B}, 2}, ConversionCase{"AG12", {0x0A, 0x12}, 2},
                    ConversionCase{"\tFF\r\n", {0xFF}, 3}, ConversionCase{"   ", {}, 0},
                    ConversionCase{"  AA  BB ", {0xAA, 0xBB}, 2}, ConversionCase{"12 3", {0x12, 0x03}, 2},
                    ConversionCase{std::string("\0A\0", 3), {0x0A}, 2},
                    ConversionCase{"\xE4\xB8\xAD"
                                   "AB",
                                   {0xAB},
                                   3}));

TEST(DataByteCount, RoundsHalfBytesUp)
{
    EXPECT_EQ(dataByteCount("12345"), 3);  // L = 5
    EXPECT_EQ(dataByteCount(std::string(22, 'A')), 11);
    // 511 characters halve to 255.5, which rounds up to 256.
    EXPECT_EQ(dataByteCount(std::string(511, 'F')), 256);
}

TEST(ByteToHex, GivesTwoUpperCaseDigitsOfTheLowByte)
{
    const std::pair<int, const char*> cases[] = {
        {0, "00"},   {10, "0A"},  {11, "0B"},     {16, "10"}, {171, "AB"},
        {255, "FF"}, {256, "00"}, {0x1234, "34"}, {-1, "FF"},
    };
    // Only the low eight bits are kept: 256 gives 00, 0x1234 gives 34 and -1 gives FF.
    for (const auto& [value, text] : cases) EXPECT_EQ(ByteToHex(value), text) << value;
}

TEST(LengthText, FollowsTheCount)
{
    EXPECT_EQ(lengthTextOf(""), "00");
    EXPECT_EQ(lengthTextOf("AA BB"), "02");
    EXPECT_EQ(lengthTextOf("AABB"), "02");
    EXPECT_EQ(lengthTextOf("3A 00 08 00 03 03 03 0D 31 56 31"), "0B");
    // 510 characters count 255 bytes, the most the length byte holds.
    EXPECT_EQ(lengthTextOf(std::string(510, 'F')), "FF");
    EXPECT_EQ(lengthTextOf(std::string(512, 'F')), "00");  // 256 does not fit the length byte
}

TEST(HexKeyFilter, PassesDigitsSpaceAndBackspaceOnly)
{
    for (char32_t c : std::u32string(U"0123456789ABCDEF \b")) EXPECT_EQ(hexKeyFilter(c), c) << int(c);
    const std::u32string lower = U"abcdef", upper = U"ABCDEF";
    // Lower-case a to f come back upper-case. Every other character outside the passed set is
    // refused, including each control code except backspace.
    for (std::size_t i = 0; i < lower.size(); ++i) EXPECT_EQ(hexKeyFilter(lower[i]), upper[i]);
    for (char32_t c : std::u32string(U"gGxXzZ-+.,\t\r\n\x1b\x7f中ａ"))
        EXPECT_EQ(hexKeyFilter(c), std::nullopt) << int(c);
    EXPECT_EQ(hexKeyFilter(U'\0'), std::nullopt);
    for (char32_t c = 1; c < 32; ++c) {
        if (c == U'\b') continue;
        EXPECT_EQ(hexKeyFilter(c), std::nullopt) << int(c);
    }
}

}  // namespace
}  // namespace tavrin
