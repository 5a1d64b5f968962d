#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

// The integer parse of a profile value: optional leading spaces and sign,
// decimal digits or a hex prefix ("$", "x", "X", "0x", "0X") with hex digits,
// within 32 bits; nullopt when the value does not parse. A hex number is a
// 32-bit pattern, negated after the fact when "-" stands before it, so
// "$FFFFFFFF" is -1 and "-$10" is -16; a decimal number must lie within the
// range of a signed 32-bit integer once signed.
std::optional<std::int32_t> parseProfileInteger(std::string_view value);

}  // namespace tavrin
