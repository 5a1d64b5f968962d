#include "presets/user_settings.h"

#include "platform/safe_file.h"
#include "platform/user_places.h"

#include <limits>
#include <system_error>
#include <utility>

namespace tavrin {
namespace {

// Far more than a settings file of a few lines ever holds.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::filesystem::path settingsFilePath() { return userConfigFolder() / "tavrin.conf"; }

std::optional<IniDocument> readSettingsFile(const std::filesystem::path& settingsFile)
{
    // Read without waiting for a lock: the file is only ever replaced whole
    // (its folder is the user's own), so no reader can see it half written,
    // and another user who may open it cannot hold the start up.
    ReadOptions options;
    options.maxBytes = kMaxSettingsBytes;
    std::optional<FileContent> content;
    try {
        content = readFile(settingsFile.string(), options);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!content) return std::nullopt;
    return IniDocument::fromBytes(std::move(content->bytes));
}

std::optional<std::uintmax_t> sizeOfText(std::string_view text)
{
    text = trimmed(text);
    std::uintmax_t value = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<std::uintmax_t>(text[at] - '0');
        if (value > (std::numeric_limits<std::uintmax_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (at == 0) return std::nullopt;
    std::string unit;
    for (const char c : trimmed(text.substr(at))) unit += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    int shift = 0;
    if (unit == "K" || unit == "KB" || unit == "KIB")
        shift = 10;
    else if (unit == "M" || unit == "MB" || unit == "MIB")
        shift = 20;
    else if (unit == "G" || unit == "GB" || unit == "GIB")
        shift = 30;
    else if (!unit.empty() && unit != "B")
        return std::nullopt;
    if (value > (std::numeric_limits<std::uintmax_t>::max() >> shift)) return std::nullopt;
    return value << shift;
}

std::optional<std::uintmax_t> recordSizeSetting(const std::filesystem::path& settingsFile)
{
    const std::optional<IniDocument> settings = readSettingsFile(settingsFile);
    if (!settings) return std::nullopt;
    const std::optional<std::string_view> value = settings->value("record", "size");
    if (!value) return std::nullopt;
    return sizeOfText(*value);
}

}  // namespace tavrin
