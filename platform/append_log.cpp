#include "platform/append_log.h"

#include <system_error>

namespace tavrin {

std::filesystem::path AppendLog::generation(int n) const
{
    // Appended piece by piece: GCC 12 at -O3 takes "." + std::to_string(n)
    // for an overlapping copy (a false -Wrestrict), which Debian's build flags
    // make an error under TAVRIN_WERROR.
    std::filesystem::path path = m_file;
    path += '.';
    path += std::to_string(n);
    return path;
}

// Only up to the first free number: a gap (a copy removed by hand, or a roll
// that failed half-way) is filled instead of dropping the oldest copy, so that
// a roll tried again after a failure loses nothing either. A name that cannot
// be looked at counts as taken.
int AppendLog::roll(MoveFile move) const
{
    int free = 1;
    for (; free < m_generations; ++free) {
        std::error_code error;
        if (std::filesystem::symlink_status(generation(free), error).type() == std::filesystem::file_type::not_found)
            break;
    }
    for (int n = free; n > 1; --n)
        if (const int error = move(generation(n - 1), generation(n)); error != 0) return error;
    return move(m_file, generation(1));
}

}  // namespace tavrin
