/*
 * Finds how many leading bytes of a UTF-8 buffer are whole characters, by looking back at most
 * three bytes for a lead byte.
 */
#include "platform/console_output.h"

#include <algorithm>

namespace tavrin {

std::size_t wholeUtf8Length(std::string_view text)
{
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // For a buffer ending in lead E2 and one continuation byte, back is 2 and length is 3, so
        // the last two bytes wait.
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace tavrin
