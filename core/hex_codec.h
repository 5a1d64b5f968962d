#pragma once
// Hex text: the form in which all byte data of the tool is written, normally
// digit pairs separated by single spaces ("3A 00 08 00"). These rules are pure
// functions; every other part of the tool converts and counts through them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

using Bytes = std::vector<std::uint8_t>;

// Converts hex text to bytes; never fails. Pairs are taken strictly left to
// right, any non-hex character ends a pair, and a digit standing alone becomes
// a byte of its own: "3B0007" and "3B 00 07" give 3B 00 07, "12345" gives
// 12 34 05, "3 B" gives 03 0B.
Bytes HexStrToBytes(std::string_view text);

// Two upper-case hex digits of the low 8 bits of value (256 gives "00").
std::string ByteToHex(int value);

// The normal form of bytes as hex text: upper-case pairs separated by single
// spaces ("3B 00 07"); empty for no bytes.
std::string bytesToHexText(const Bytes& bytes);

// The byte count of a data text: its length without space characters (code 32
// only), halved and rounded up. Not the number of bytes it converts to: "1 2 3"
// counts 2 and converts to 3 bytes.
int dataByteCount(std::string_view dataText);

// ByteToHex of dataByteCount: the entry's length text.
std::string lengthTextOf(std::string_view dataText);

// The key filter of a data field for one typed character: backspace (8),
// space and hex digits pass, "a" to "f" become "A" to "F"; everything else is
// rejected (nullopt).
std::optional<char32_t> hexKeyFilter(char32_t typed);

bool isHexDigit(char32_t c);

}  // namespace tavrin
