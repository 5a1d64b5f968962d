#pragma once
// tavrin-program --new-section: a first preset without the window. The
// section goes into the preset file as the window's Save writes one, through
// the same safe change of the file, with the 16 rows of a new window: each
// entry's default data text, not included, at 9600 baud.

#include "cli/command_line.h"
#include "cli/exit_status.h"

#include <ostream>

namespace tavrin::cli {

// Writes options.section into options.presetFile (made, with its folder,
// when missing) and says so on out unless options.quiet. kSectionThere,
// told on err with nothing written, when the file has a header of that
// section already; kWriteFailed, told on err, when the file cannot be written.
ExitStatus writeNewSection(const ProgrammerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tavrin::cli
