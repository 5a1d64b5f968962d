#include "presets/profile_integer.h"

#include <array>

namespace tavrin {
namespace {

int digitValue(char c, unsigned base)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "0x" before "x", so that the 0 of "0x1" is taken as part of the prefix.
constexpr std::array<std::string_view, 5> kHexPrefixes{"0x", "0X", "$", "x", "X"};

}  // namespace

std::optional<std::int32_t> parseProfileInteger(std::string_view value)
{
    const std::size_t start = value.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    value.remove_prefix(start);

    const bool negative = value.front() == '-';
    if (negative || value.front() == '+') value.remove_prefix(1);

    unsigned base = 10;
    for (std::string_view prefix : kHexPrefixes) {
        if (value.starts_with(prefix)) {
            base = 16;
            value.remove_prefix(prefix.size());
            break;
        }
    }
    if (value.empty()) return std::nullopt;

    // Checked digit by digit, so any number of leading zeros is fine and no
    // run of digits can overflow the accumulator.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    std::uint64_t magnitude = 0;
    for (char c : value) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit) return std::nullopt;
    }
    // Negating the 32-bit pattern gives both rules at once: "-2147483648"
    // stays in range and "-$10" is -16.
    const auto pattern = static_cast<std::uint32_t>(magnitude);
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
}

}  // namespace tavrin
