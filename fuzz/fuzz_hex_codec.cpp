// The hex text codec against a plain model of its rules, on any bytes a user
// could paste into a data field.

#include "core/hex_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

int nibble(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Read one character at a time: a digit waits for a partner, which a second
// digit completes and anything else ends, leaving the lone digit a byte.
tavrin::Bytes modelBytes(std::string_view text)
{
    tavrin::Bytes bytes;
    int pending = -1;
    for (char c : text) {
        const int digit = nibble(c);
        if (digit >= 0 && pending < 0) {
            pending = digit;
        } else if (digit >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(pending * 16 + digit));
            pending = -1;
        } else if (pending >= 0) {
            bytes.push_back(static_cast<std::uint8_t>(pending));
            pending = -1;
        }
    }
    if (pending >= 0) bytes.push_back(static_cast<std::uint8_t>(pending));
    return bytes;
}

void check(bool holds)
{
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tavrin::Bytes bytes = tavrin::HexStrToBytes(text);
    check(bytes == modelBytes(text));

    // The bytes written back as hex text convert to the same bytes.
    std::string again;
    for (std::uint8_t byte : bytes) again += tavrin::ByteToHex(byte) + " ";
    check(tavrin::HexStrToBytes(again) == bytes);

    std::size_t nonSpaces = 0;
    for (char c : text) nonSpaces += c != ' ';
    const int count = tavrin::dataByteCount(text);
    check(count >= 0 && static_cast<std::size_t>(count) == (nonSpaces + 1) / 2);
    const std::string length = tavrin::lengthTextOf(text);
    check(length.size() == 2 && length == tavrin::ByteToHex(count));
    for (char c : length) check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));

    for (char c : text) {
        const auto passed = tavrin::hexKeyFilter(static_cast<unsigned char>(c));
        if (!passed) continue;
        check(*passed == 8 || *passed == ' ' || (tavrin::isHexDigit(*passed) && !(*passed >= 'a' && *passed <= 'f')));
    }
    return 0;
}
