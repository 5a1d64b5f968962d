#pragma once
// tavrin-program's look at a preset file without a port: --check goes through
// its preset sections and tells, entry by entry, what a run would send and
// what it would refuse, by the run's own check (entryRefusal); --show prints
// one section's 16 rows as the window would load them. Each reads the file
// once, as a run does (preset_source.h).

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "core/entry_refusal.h"
#include "core/entry_table.h"

#include <optional>
#include <ostream>

namespace tavrin::cli {

// --check: the report on out (refusals only, on err, when options.quiet).
// kAllSent when every section that includes entries can be sent,
// kEntryRefused when a run of one would refuse an entry, kNothingToSend when
// there is no file, it cannot be read, or it holds none of the sections.
ExitStatus checkPresets(const ProgrammerOptions& options, std::ostream& out, std::ostream& err);

// The first included entry of rows that a run refuses, by the check that
// --check tells every refusal by; nullopt when a run sends them all.
struct RefusedEntry {
    int entry = 0;
    int framesBefore = 0;  // the included entries before it, which a run sends
    Refusal refusal;
};
std::optional<RefusedEntry> firstRefusal(const EntryRecords& rows);

// --show: the 16 rows of options.section on out; kNothingToSend, told on
// err, when the file or the section is not there.
ExitStatus showPreset(const ProgrammerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tavrin::cli
