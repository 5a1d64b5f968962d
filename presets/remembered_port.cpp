#include "presets/remembered_port.h"

#include "presets/atomic_file.h"
#include "presets/ini_document.h"

#include <optional>
#include <system_error>

namespace tavrin {

std::string rememberedPort(const std::filesystem::path& settingsFile)
{
    std::optional<std::string> bytes;
    try {
        bytes = readWholeFile(settingsFile.string());
    } catch (const std::system_error&) {
        return {};
    }
    if (!bytes) return {};
    const IniDocument settings(*bytes);
    const std::optional<std::string_view> value = settings.value("serial", "lastPort");
    if (!value) return {};
    std::string_view port = *value;
    // Qt's settings put a value in double quotes when it has blanks at its
    // ends or characters that the INI form would otherwise take for syntax.
    if (port.size() >= 2 && port.front() == '"' && port.back() == '"') port = port.substr(1, port.size() - 2);
    return std::string(port);
}

}  // namespace tavrin
