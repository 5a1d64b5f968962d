#pragma once
// One run of tavrin-program: the entries of a Save.ini section programmed
// into one IO through the window's own programming run, or only shown (dry
// run); several IOs and units through runController. A stop signal
// (Stops) ends the run before its next frame: at once during a pause,
// after the frame on the line during a write.

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/port_opening.h"
#include "platform/stops.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace tavrin::cli {

// Runs options into out (progress, or the dry run's frames, then one closing
// line that says what was done) and err (messages); appends the run to
// recordFile unless it is a dry run. Several IOs, or --repeat, are run by
// runController. A run with nothing to send (no preset file, one that cannot
// be read, no such section, no entry included) fails before any port is
// opened. A port that is not named with --port is refused
// when it is the console that ports.places.sysClassTty lists.
ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports);

}  // namespace tavrin::cli
