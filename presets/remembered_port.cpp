#include "presets/remembered_port.h"

#include "platform/safe_file.h"
#include "presets/ini_document.h"

#include <optional>
#include <system_error>

namespace tavrin {
namespace {

constexpr char kSection[] = "serial";
constexpr char kKey[] = "lastPort";

// Qt's settings put a value in double quotes when it has blanks at its ends
// or characters that the INI form would otherwise take for syntax, with a
// backslash before each quote and backslash inside.
std::string unquoted(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
    value = value.substr(1, value.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == '"')) ++i;
        text += value[i];
    }
    return text;
}

// The value as Qt would write it, so that both read it back the same. A line
// end would start a line of the file's own: it becomes a blank.
std::string quotedWhereNeeded(std::string_view port)
{
    std::string value(port);
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    const bool needsQuotes =
        !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                           value.back() == '\t' || value.find_first_of("\";,\\") != std::string::npos);
    if (!needsQuotes) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

std::string rememberedPort(const std::filesystem::path& settingsFile)
{
    const std::optional<IniDocument> settings = readSettingsFile(settingsFile);
    if (!settings) return {};
    const std::optional<std::string_view> value = settings->value(kSection, kKey);
    if (!value) return {};
    return unquoted(*value);
}

void rememberPort(std::string_view port, const std::filesystem::path& settingsFile)
{
    if (const std::error_code folder = makeOwnFolder(settingsFile.parent_path()))
        throw std::system_error(folder, "folder");
    const std::string value = quotedWhereNeeded(port);
    changeWholeFile(settingsFile.string(), [&](std::string_view old) {
        // A new file in the form Qt wrote it.
        if (old.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return std::string("[") + kSection + "]\n" + kKey + "=" + value + "\n";
        IniDocument settings(old);
        settings.setValue(kSection, kKey, value);
        return settings.bytes();
    });
}

}  // namespace tavrin
