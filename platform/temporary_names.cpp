/*
 * Builds and reads back the names of temporaries beside a file: temporaryFileName joins a dot, the
 * file name, the mark, the writer's decimal number, a dot and the suffix, and writerOfTemporary
 * strips those parts in the same order, so ".Save.ini.tavrin-tmp.1234.a1B2c3" read for "Save.ini"
 * gives 1234, and any other shape gives 0.
 */
#include "platform/temporary_names.h"

#include <algorithm>

namespace tavrin {
namespace {

constexpr std::string_view kTemporaryMark = ".tavrin-tmp.";
// Ten digits are enough for UINT32_MAX, 4294967295.
constexpr std::size_t kMaxWriterDigits = 10;

bool isLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string temporaryFileName(std::string_view fileName, std::uint32_t writer, std::string_view suffix)
{
    std::string name = ".";
    name += fileName;
    name += kTemporaryMark;
    name += std::to_string(writer) + ".";
    name += suffix;
    return name;
}

std::uint32_t writerOfTemporary(std::string_view name, std::string_view fileName)
{
    if (!name.starts_with('.')) return 0;
    name.remove_prefix(1);
    if (!name.starts_with(fileName)) return 0;
    name.remove_prefix(fileName.size());
    if (!name.starts_with(kTemporaryMark)) return 0;
    name.remove_prefix(kTemporaryMark.size());
    const std::size_t dot = name.find('.');
    // A dot at 0 means no digits at all.
    if (dot == std::string_view::npos || dot == 0 || dot > kMaxWriterDigits) return 0;
    const std::string_view suffix = name.substr(dot + 1);
    if (suffix.size() != kTemporarySuffixLength || !std::all_of(suffix.begin(), suffix.end(), isLetterOrDigit))
        return 0;
    // Sixty-four bits hold any ten digits, such as 9999999999, without wrapping, so the range
    // check below sees the true value.
    std::uint64_t writer = 0;
    for (char c : name.substr(0, dot)) {
        if (c < '0' || c > '9') return 0;
        writer = writer * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return writer > UINT32_MAX ? 0 : static_cast<std::uint32_t>(writer);
}

}  // namespace tavrin
