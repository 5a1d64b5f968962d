/*
 * Implements the hex text rules as stateless functions over one upper-case digit table.
 * HexStrToBytes scans for digits and pairs them, ByteToHex and bytesToHexText write bytes back,
 * dataByteCount counts without converting, and hexKeyFilter vets a single typed character.
 */
#include "core/hex_codec.h"

#include <algorithm>

namespace tavrin {

namespace {

constexpr char kDigitTable[] = "0123456789ABCDEF";

int nibbleOf(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;  // callers have checked isHexDigit
}

}  // namespace

bool isHexDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= U'a' && c <= U'f'); }

Bytes HexStrToBytes(std::string_view text)
{
    Bytes bytes;
    bytes.reserve(text.size() / 2 + 1);
    std::size_t pos = 0;
    const auto hexAt = [&](std::size_t i) {
        // The cast to unsigned char keeps bytes above 127 from turning negative before the digit
        // test.
        return i < text.size() && isHexDigit(static_cast<unsigned char>(text[i]));
    };
    while (true) {
        while (pos < text.size() && !hexAt(pos)) ++pos;
        if (pos >= text.size()) break;
        int value = nibbleOf(text[pos]);
        if (hexAt(pos + 1)) value = value * 16 + nibbleOf(text[pos + 1]);
        bytes.push_back(static_cast<std::uint8_t>(value));
        // Past the pair, or past the lone digit and the character that ended it.
        pos += 2;
    }
    return bytes;
}

std::string ByteToHex(int value)
{
    // Masking keeps only the low 8 bits: 300 gives "2C", and -1 gives "FF".
    const unsigned low = static_cast<unsigned>(value) & 0xFFu;
    return {kDigitTable[low >> 4], kDigitTable[low & 0xFu]};
}

int dataByteCount(std::string_view dataText)
{
    const auto spaces = std::count(dataText.begin(), dataText.end(), ' ');
    const auto remaining = static_cast<long long>(dataText.size()) - spaces;
    // Adding one before halving rounds up: "3A 0" has 3 non-space characters and counts 2.
    return static_cast<int>((remaining + 1) / 2);
}

std::string lengthTextOf(std::string_view dataText) { return ByteToHex(dataByteCount(dataText)); }

std::optional<char32_t> hexKeyFilter(char32_t typed)
{
    if (typed == U'\b' || typed == U' ') return typed;
    if (!isHexDigit(typed)) return std::nullopt;
    if (typed >= U'a' && typed <= U'f') return typed - U'a' + U'A';
    return typed;
}

std::string bytesToHexText(const Bytes& bytes)
{
    std::string text;
    for (std::uint8_t b : bytes) {
        // The space goes before every byte but the first, so the text never starts or ends with
        // one.
        if (!text.empty()) text += ' ';
        text += ByteToHex(b);
    }
    return text;
}

}  // namespace tavrin
