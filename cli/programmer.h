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
#include <functional>
#include <ostream>

namespace tavrin::cli {

// What the program knows of where its output goes.
struct Console {
    bool outIsTerminal = false;  // standard output: a line may update in place there
    bool errIsTerminal = false;  // standard error: a person hears its bell
    // Whether the reader of standard output has gone, as far as the system
    // tells without a write; none: never known before a write fails.
    std::function<bool()> outGone;
};

// Runs options.ios in order into out (progress, or the dry run's frames, and
// the lines that say what was done) and err (messages); appends the run to
// recordFile unless it is a dry run. A run in which no IO has anything to
// send (no preset file, one that cannot be read, no such section, no entry
// included) fails before any port is opened. A port that is not named with
// --port (or TAVRIN_PORT) is refused when it is the console that
// ports.places.sysClassTty lists; a dry run ends with the status of that
// refusal, as the run would.
//
// Several IOs, or --repeat: every planned section is checked first, by the
// rules --check tells them by; should any IO be refused or skipped, the run
// says which and why and does not start, unless options.keepGoing. Each IO
// ends with one line on out (programmed, skipped for having nothing to send,
// refused, failed, interrupted or not reached) and a result line in the
// record, and each unit with a closing line that sums it up. A refused entry
// ends the run unless options.keepGoing; a failed write or a stop always
// does. On a terminal, and neither quiet nor verbose, one live line tells
// how far the unit has come. With options.repeat, each unit's verdict
// follows in one line that stands out ("unit 3: PROGRAMMED (32 IOs, 48
// frames)", "unit 3: NOT PROGRAMMED: IO 2 refused (...)"), in the record too;
// after each unit the run asks on err for the next controller (a unit not
// programmed rings err's bell where it is a terminal, and is to be set aside)
// and reads the answer from standard input: Enter goes on, "q" or its end
// stops. The session's last line names the units not programmed.
//
// options.json: out takes JSON Lines (json_lines.h) and nothing else; the
// lines for a person go to err, unless options.quiet. A reader of out that
// goes away ends the run as a stop does, after the frame on the line.
//
// One IO without --repeat is a list of one, told as it always has been: the
// progress of its frames, then one closing line, and its errors without its
// IO's number.
ExitStatus runProgrammer(const ProgrammerOptions& options, std::ostream& out, std::ostream& err, const Console& console,
                         const std::filesystem::path& recordFile, Stops& stops, const PortContext& ports);

}  // namespace tavrin::cli
