#pragma once
// tavrin-program's look at a preset file without a port: --check goes through
// its preset sections and tells, entry by entry, what a run would send and
// what it would refuse, by the run's own check (entryRefusal); --show prints
// one section's 16 rows as the window would load them.

#include "cli/command_line.h"
#include "cli/programmer.h"
#include "presets/ini_document.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tavrin::cli {

// The preset file as a run reads it, or why there is nothing in it to use.
struct PresetFileRead {
    std::string path;                     // absolute
    std::optional<IniDocument> document;  // nullopt: see problem
    std::string problem;                  // "no preset file /x/Save.ini", "/x/Save.ini cannot be read: ..."
};
PresetFileRead readPresetFile(const std::filesystem::path& file);

// Whether the file holds any key of an entry in section: a section the window
// would load something from.
bool sectionInFile(const IniDocument& document, const std::string& section);

// --check: the report on out (refusals only, on err, when options.quiet).
// kAllSent when every section that includes entries can be sent,
// kEntryRefused when a run of one would refuse an entry, kNothingToSend when
// there is no file, it cannot be read, or it holds none of the sections.
ExitStatus checkPresets(const ProgrammerOptions& options, std::ostream& out, std::ostream& err);

// --show: the 16 rows of options.section on out; kNothingToSend, told on
// err, when the file or the section is not there.
ExitStatus showPreset(const ProgrammerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace tavrin::cli
