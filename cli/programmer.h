#pragma once
// The run of tavrin-program: the IOs it is given, one or several, each from
// its own section (--section-per-io) or all from one, programmed into one
// controller through the window's own programming run, or only shown (dry
// run); and controller after controller on one cable (--repeat). The port is
// opened once, and one run id stands in the record for all of it. A stop
// (platform/stops.h) ends the run before its next frame: at once during a
// pause, after the frame on the line during a write.

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/port_opening.h"
#include "platform/stops.h"

#include <filesystem>
#include <ostream>

namespace tavrin::cli {

// Runs options.ios in order into out (progress, or the dry run's frames, and
// the lines that say what was done) and err (messages); appends the run to
// recordFile unless it is a dry run. A run in which no IO has anything to
// send (no preset file, one that cannot be read, no such section, no entry
// included) fails before any port is opened. A port that is not named with
// --port is refused when it is the console that ports.places.sysClassTty
// lists.
//
// Several IOs, or --repeat: each IO ends with one line on out (programmed,
// skipped for having nothing to send, refused, failed, interrupted or not
// reached) and each unit with a closing line that sums it up. A refused entry
// ends the run unless options.keepGoing; a failed write or a stop always
// does. With options.repeat, after each unit the run asks on err for the next
// controller and reads the answer from standard input: Enter goes on, "q" or
// its end stops.
//
// One IO without --repeat is a list of one, told as it always has been: the
// progress of its frames, then one closing line, and its errors without its
// IO's number.
ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports);

}  // namespace tavrin::cli
