#pragma once
// The port the window opened last, as the window keeps it in the user's
// settings file (settingsFilePath(), INI form: section [serial], key
// lastPort), so that programs without a window start on the same port.

#include "platform/user_places.h"

#include <filesystem>
#include <string>

namespace tavrin {

// The remembered port name ("COM3", "ttyUSB0", "/dev/ttyACM0"), or "" when
// the file, the section or the key is missing, empty or unreadable.
std::string rememberedPort(const std::filesystem::path& settingsFile = settingsFilePath());

}  // namespace tavrin
