/*
 * Checks parseProfileInteger against a table of strings. Each string carries the 32-bit value it
 * must give, or nullopt where it must be refused. One parameterized test compares the optional
 * result, and three instantiations group decimal text, hex text and refused text. Together they
 * pin the accepted form: leading spaces but no other blanks, one sign, then digits or a hex
 * prefix. Decimal is held to the int32 range, and hex to 32 bits that wrap into int32.
 */
#include "presets/profile_integer.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace tavrin {
namespace {

struct ParseCase {
    const char* value;
    std::optional<std::int32_t> expected;
};

// Lets gtest print a failing case as its quoted text, so leading blanks show in the output.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class ProfileIntegerParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ProfileIntegerParse, GivesTheNumberOrNothing)
{
    EXPECT_EQ(parseProfileInteger(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Decimal, ProfileIntegerParse,
                         ::testing::Values(ParseCase{"0", 0}, ParseCase{"7", 7}, ParseCase{"1", 1}, ParseCase{"2", 2},
                                           ParseCase{"-1", -1}, ParseCase{"+3", 3}, ParseCase{"-0", 0},
                                           ParseCase{"   42", 42}, ParseCase{"  -5", -5},
                                           ParseCase{"0000000000000000000007", 7}, ParseCase{"2147483647", INT_MAX},
                                           ParseCase{"-2147483648", INT_MIN}));

// Hex takes 0x, 0X, $, x or X after the sign and wraps 32 bits into int32. For example, $FFFFFFFF
// is -1, so -$FFFFFFFF is 1, and -$80000000 stays INT_MIN. Leading zeros don't count towards the
// eight digits, so $000000000010 is 16.
INSTANTIATE_TEST_SUITE_P(Hex, ProfileIntegerParse,
                         ::testing::Values(ParseCase{"0x3", 3}, ParseCase{"0X3", 3}, ParseCase{"$3", 3},
                                           ParseCase{"x3", 3}, ParseCase{"X3", 3}, ParseCase{"0x1", 1},
                                           ParseCase{"$aBc", 0xABC}, ParseCase{"+$ff", 255}, ParseCase{"-$10", -16},
                                           ParseCase{"$FFFFFFFF", -1}, ParseCase{"-$FFFFFFFF", 1},
                                           ParseCase{"$7FFFFFFF", INT_MAX}, ParseCase{"$80000000", INT_MIN},
                                           ParseCase{"-$80000000", INT_MIN}, ParseCase{"$000000000010", 16},
                                           ParseCase{"  0x10", 16}));

// A sign must stand directly before the digits or the prefix, and nothing may follow them. Only
// spaces may lead. $100000000 has nine significant hex digits, one more than 32 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Refused, ProfileIntegerParse,
    ::testing::Values(ParseCase{"", std::nullopt}, ParseCase{"   ", std::nullopt}, ParseCase{"abc", std::nullopt},
                      ParseCase{"5x", std::nullopt}, ParseCase{"yes", std::nullopt}, ParseCase{"-", std::nullopt},
                      ParseCase{"+", std::nullopt}, ParseCase{"--1", std::nullopt}, ParseCase{"+-1", std::nullopt},
                      ParseCase{"- 5", std::nullopt}, ParseCase{"5 ", std::nullopt}, ParseCase{"\t5", std::nullopt},
                      ParseCase{"1.0", std::nullopt}, ParseCase{"1e3", std::nullopt}, ParseCase{"0x", std::nullopt},
                      ParseCase{"$", std::nullopt}, ParseCase{"x", std::nullopt}, ParseCase{"$-1", std::nullopt},
                      ParseCase{"0x1g", std::nullopt}, ParseCase{"0b1", std::nullopt},
                      ParseCase{"2147483648", std::nullopt}, ParseCase{"-2147483649", std::nullopt},
                      ParseCase{"99999999999999999999", std::nullopt}, ParseCase{"$100000000", std::nullopt},
                      ParseCase{"-$100000000", std::nullopt}));

TEST(ProfileIntegerParseBytes, ANulByteIsNotTheEndOfTheValue)
{
    // The view is two bytes long, so the parser must read past the NUL and refuse it as trailing
    // text.
    EXPECT_EQ(parseProfileInteger(std::string_view("1\0", 2)), std::nullopt);
}

}  // namespace
}  // namespace tavrin
