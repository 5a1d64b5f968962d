#pragma once
// Internal to the remembered port: how the settings file is reached, which
// differs between systems (links and owners on Linux).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {

// Far more than a settings file of a few lines ever holds.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// The file's bytes, or nullopt when it is missing, no regular file, larger
// than kMaxSettingsBytes, unreadable, or a symbolic link made by someone
// other than the effective user or root. Never waits for a lock and never
// blocks on a FIFO.
std::optional<std::string> settingsBytes(const std::filesystem::path& settingsFile);

// Throws std::system_error (EPERM) when a symbolic link of another user is
// at the file's name, or the error of looking there; nothing for a missing file.
void refuseLinkOfAnother(const std::filesystem::path& settingsFile);

}  // namespace tavrin
