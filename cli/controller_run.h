#pragma once
// Several IOs of one controller in one run of tavrin-program, each from its
// own section (--section-per-io) or all from one, and controller after
// controller on one cable (--repeat): the port opened once, one line per IO,
// one run id in the record for all of it.

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/port_opening.h"
#include "platform/stops.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace tavrin::cli {

// Runs options.ios in order, as runProgrammer does one IO. Each IO ends with
// one line on out: programmed, skipped (its section missing or including
// nothing), refused, failed, interrupted or not reached; each unit with a
// closing line that sums it up. A refused entry ends the run unless
// options.keepGoing; a failed write or a stop always does. With
// options.repeat, after each unit asks on err for the next controller and
// reads the answer from standard input: Enter goes on, "q" or its end stops.
ExitStatus runController(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, bool outIsTerminal,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports);

}  // namespace tavrin::cli
