#pragma once
// Text that came from a file or a device, shown on a terminal, in a tooltip
// or written as one field of a line: what could steer the terminal, split
// the line or reorder the words around it is written as \xHH, and every
// other well-formed character stays as it is, Chinese text included.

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

// text with C0 controls, DEL, the C1 controls U+0080 to U+009F, the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069), the line and paragraph separators (U+2028, U+2029) and every
// byte that is no part of a UTF-8 character written as \xHH, byte by byte.
std::string shownText(std::string_view text);

}  // namespace tavrin
