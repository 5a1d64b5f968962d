#pragma once
// Text that came from a file or a device, shown on a terminal or written as
// one field of a line: what could steer the terminal or split the line is
// written as \xHH, and every well-formed character stays as it is, Chinese
// text included.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrin {

// The length in bytes of the well-formed UTF-8 character that starts at
// text[i], or 0 when the byte there starts none (a stray continuation byte,
// an overlong form, a surrogate, a character cut short by the text's end).
std::size_t utf8CharacterLength(std::string_view text, std::size_t i);

// Whether every byte of text belongs to a well-formed UTF-8 character.
bool isUtf8(std::string_view text);

// text with C0 controls, DEL, the C1 controls U+0080 to U+009F and every
// byte that is no part of a UTF-8 character written as \xHH.
std::string shownText(std::string_view text);

}  // namespace tavrin
