#pragma once
// The port the window opened last, kept in the user's settings file
// (settingsFilePath(), INI form: section [serial], key lastPort), so that the
// next start and programs without a window start on the same port. Files
// written by Qt's QSettings (earlier versions of the window) read the same.

#include "platform/user_places.h"
#include "presets/user_settings.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin {

// The remembered port name ("COM3", "ttyUSB0", "/dev/ttyACM0"), or "" when
// the file, the section or the key is missing, empty or unreadable, or the
// file is no regular file, is larger than any settings file (64 KiB), or is
// reached through a link that the link rule refuses (platform/file_links.h).
// Never waits for a lock and never blocks on a FIFO.
std::string rememberedPort(const std::filesystem::path& settingsFile = settingsFilePath());

// Keeps port as the remembered one, every other line of the file as it was.
// The file's folder is made as makeOwnFolder makes it, only where it belongs
// to the effective user; a new file gets mode 0666 less the umask, a replaced
// one keeps its mode and owner, and a symbolic link at the file's name is
// written through by the link rule, as it is read. Throws std::system_error
// with the errno of the step that failed (EPERM: a folder of another user;
// RefusedFile: a link of another user).
void rememberPort(std::string_view port, const std::filesystem::path& settingsFile = settingsFilePath());

}  // namespace tavrin
