#pragma once
// Internal to safe_file: the names of the temporaries that a change makes
// beside a file, the same on every system. A name is
// ".<file>.tavrin-tmp.<writer's process id>.<6 letters or digits>": hidden,
// marked as this module's, and telling its writer, so that a later writer
// can tell the copies of a killed writer from those of a running one. A
// person gives their copies names like "Save.ini.2024.bak", "Save.ini~" or
// "Save.ini.orig", never a hidden name with this mark.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::size_t kTemporarySuffixLength = 6;

// The name of a temporary of the file called fileName (a name, not a path),
// made by the process writer; suffix is kTemporarySuffixLength letters or
// digits, chosen at random.
std::string temporaryFileName(std::string_view fileName, std::uint32_t writer, std::string_view suffix);

// The writer of the temporary called name of the file called fileName, or 0
// when name is not one (its process id being 1 to 10 digits that fit in 32
// bits).
std::uint32_t writerOfTemporary(std::string_view name, std::string_view fileName);

}  // namespace tavrin
