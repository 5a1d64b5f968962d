/*
 * Writes a fresh preset section built from the defaults of an empty EntryTable. The file's folder
 * is made first, then PresetStore saves the table under options.presetIndex. The store's answer
 * and exceptions decide between kSectionThere, kWriteFailed and kAllSent.
 */
#include "cli/new_section.h"

#include "cli/run_report.h"
#include "core/entry_table.h"
#include "core/shown_text.h"
#include "platform/user_places.h"
#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include <filesystem>
#include <system_error>

namespace tavrin::cli {

ExitStatus writeNewSection(const ProgrammerOptions& options, std::ostream& out, std::ostream& err)
{
    std::error_code error;
    // The error_code overload keeps a failure from throwing.
    const std::string path = std::filesystem::absolute(options.presetFile, error).string();
    // shownPath only goes into messages; the store gets path itself.
    const std::string shownPath = shownText(path);
    // What a window started without a preset file shows, and so saves.
    EntryTable table;
    PresetSection().load(table);
    // The per-user folder does not exist before the first save, as for the window.
    makeFolderFor(path);
    // The store is given err for its own reports.
    PresetStore store(path, &err);
    try {
        // A false return is taken as the section being there already; the file is left unwritten
        // and the message points to --show.
        if (!store.SaveNewPreset(options.presetIndex, table)) {
            err << kProgramName << ": section " << options.section << " is in " << shownPath
                << " already: nothing written (" << kProgramName << " --show --section " << options.section
                << " prints it)\n";
            return kSectionThere;
        }
    } catch (const EPresetWrite& failure) {
        err << kProgramName << ": " << shownText(failure.what()) << '\n';
        return kWriteFailed;
    }
    // quiet silences only this success line; errors still go to err.
    if (!options.quiet)
        out << options.section << " written to " << shownPath
            << ": 16 entries, none included, each with its default data at 9600 baud; edit it, then " << kProgramName
            << " --check --section " << options.section << "\n"
            << std::flush;
    return kAllSent;
}

}  // namespace tavrin::cli
