// The settings file on Windows: read through the safe-file module, which
// refuses anything but a regular file; the profile folder is the user's own,
// so no link of another user can stand at its name.

#include "presets/settings_file.h"

#include "platform/safe_file.h"

#include <system_error>

namespace tavrin {

std::optional<std::string> settingsBytes(const std::filesystem::path& settingsFile)
{
    try {
        std::optional<std::string> bytes = readWholeFile(settingsFile.string());
        if (bytes && bytes->size() > kMaxSettingsBytes) return std::nullopt;
        return bytes;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void refuseLinkOfAnother(const std::filesystem::path& /*settingsFile*/) {}

}  // namespace tavrin
