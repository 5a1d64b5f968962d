/*
 * Reads the IO list of --io and writes one back as text. parseIoList splits the text at commas
 * into single IOs or low-high ranges, keeps the order given and refuses an IO named twice.
 * ioListText turns a list back into that form, with ranges where IOs follow each other.
 */
#include "cli/io_list.h"

#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace tavrin::cli {
namespace {

std::optional<int> ioNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An empty part, a sign or a trailing character makes the whole number invalid.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 1 || value > kMaxIo)
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<int> parseIoList(const std::string& text)
{
    // A single IO keeps the message it always had.
    if (text.find_first_of(",-") == std::string::npos) {
        if (const std::optional<int> io = ioNumber(text)) return {*io};
        throw UsageError("--io takes a whole number from 1 to " + std::to_string(kMaxIo) + ", not '" + text + "'");
    }
    const UsageError malformed("--io takes IOs from 1 to " + std::to_string(kMaxIo) +
                               ", one by one or as ranges such as 1,3,5-8, not '" + text + "'");
    std::vector<int> ios;
    std::size_t start = 0;
    for (;;) {
        // When no comma is left, find gives npos, and the min makes the last item end at the
        // text's end.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = std::string_view(text).substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const std::optional<int> low = ioNumber(item.substr(0, dash));
        const std::optional<int> high = dash == std::string_view::npos ? low : ioNumber(item.substr(dash + 1));
        // For example, "1,3,5-8" gives 1,3,5,6,7,8. "8-5", "5-", "1,,2" and a trailing comma are
        // all refused with the message above.
        if (!low || !high || *low > *high) throw malformed;
        for (int io = *low; io <= *high; ++io) {
            // An overlap is a duplicate too: "1-4,3" is refused at 3.
            if (std::find(ios.begin(), ios.end(), io) != ios.end())
                throw UsageError("--io names IO " + std::to_string(io) + " twice in '" + text + "'");
            ios.push_back(io);
        }
        if (comma == text.size()) return ios;
        start = comma + 1;
    }
}

std::string ioListText(const std::vector<int>& ios)
{
    std::string text;
    for (std::size_t i = 0; i < ios.size();) {
        std::size_t last = i;
        while (last + 1 < ios.size() && ios[last + 1] == ios[last] + 1) ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(ios[i]);
        // Only a run of three or more becomes a range. For example, {1,2,3,5,6} gives "1-3,5,6".
        if (last >= i + 2) {
            text += '-' + std::to_string(ios[last]);
            i = last + 1;
        } else {
            ++i;
        }
    }
    return text;
}

}  // namespace tavrin::cli
