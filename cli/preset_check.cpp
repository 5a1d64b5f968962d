/*
 * Checks a preset file without opening a port. checkPresets reads the file once, passes its
 * line-by-line findings through a FindingPrinter, then runs checkSection on each preset section
 * present, judging every included entry by entryRefusal, the same check a run uses. The exit
 * status puts refusals above departures, and departures above a clean file. showPreset loads one
 * section into an EntryTable and prints its 16 rows as a table. firstRefusal gives the run the
 * same first refusal that --check reports.
 */
#include "cli/preset_check.h"

#include "cli/preset_source.h"
#include "core/entry_refusal.h"
#include "core/hex_codec.h"
#include "core/shown_text.h"
#include "presets/preset_file_check.h"
#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace tavrin::cli {
namespace {

// "1 byte", "3 bytes"; a count of zero takes the plural form, "0 bytes".
std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct SectionCheck {
    std::string report;  // the section's lines
    bool refused = false;
};

// Walks all kEntryCount rows and skips those without includeMark. The entry lines are collected in
// a buffer so the section's summary line can come before them. stopsAt keeps only the first
// refused entry's number, because a run stops there.
SectionCheck checkSection(const std::string& section, const EntryRecords& rows)
{
    std::ostringstream lines;
    std::size_t included = 0;
    int refused = 0;
    int stopsAt = 0;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry& entry = rows[static_cast<std::size_t>(n - 1)];
        if (!entry.includeMark) continue;
        ++included;
        lines << "  entry " << n << ": ";
        if (const std::optional<Refusal> refusal = entryRefusal(n, entry)) {
            ++refused;
            if (stopsAt == 0) stopsAt = n;
            // A refused entry shows its glossed reason instead of its bytes.
            lines << "refused: " << refusal->glossed() << '\n';
        } else {
            const Bytes bytes = HexStrToBytes(entry.dataText);
            lines << kBaudList[static_cast<std::size_t>(entry.baudChoice)].text << " baud, "
                  << plural(bytes.size(), "byte", "bytes") << ": " << bytesToHexText(bytes) << '\n';
        }
        // Characters that are not hex are reported for refused and accepted entries alike.
        if (const std::string skipped = notHexShown(entry.dataText); !skipped.empty())
            lines << "    not hex, skipped by a run: " << skipped << '\n';
    }
    SectionCheck check;
    check.refused = refused > 0;
    // A section that is present but includes nothing gets this one line and counts as not refused.
    if (included == 0) {
        check.report = section + ": no entry included\n";
        return check;
    }
    // For example, 5 included entries with entries 3 and 9 refused gives "IO2: 5 entries included,
    // 2 refused: a run stops at entry 3".
    check.report =
        section + ": " + plural(included, "entry", "entries") + " included, " +
        (refused == 0 ? std::string("can be sent")
                      : std::to_string(refused) + " refused: a run stops at entry " + std::to_string(stopsAt)) +
        "\n" + lines.str();
    return check;
}

std::string baudShown(int baudChoice)
{
    // A negative choice prints as "-" and 0 as "none"; any other value is looked up in kBaudList.
    if (baudChoice < 0) return "-";
    if (baudChoice == 0) return "none";
    return kBaudList[static_cast<std::size_t>(baudChoice)].text;
}

// Prints each finding as a compiler prints a diagnostic, "FILE:LINE: ...",
// remarks marked "note:"; with --quiet the departures alone; with --section
// only what concerns that section or none. A file with a finding on every
// line would bury the report, so only the first ones are shown; every
// departure is counted all the same.
class FindingPrinter final : public PresetFindingSink {
public:
    static constexpr std::size_t kMostShown = 100;

    FindingPrinter(const ProgrammerOptions& options, std::ostream& out)
        : m_out(out), m_file(shownText(options.presetFile.string())), m_quiet(options.quiet),
          m_section(options.sectionGiven ? options.section : std::string())
    {}

    // The section filter runs first, so departures in other sections are not counted; a finding
    // with no section passes any filter. Departures are counted before --quiet and the cap can
    // drop them, so departures() covers hidden ones too. Once 100 have been accepted, each further
    // wanted finding only adds to m_notShown.
    bool wants(std::string_view section, bool changesWhatIsSent) override
    {
        if (!m_section.empty() && !section.empty() && section != m_section) return false;
        if (changesWhatIsSent) ++m_departures;
        if (m_quiet && !changesWhatIsSent) return false;
        if (m_shown == kMostShown) {
            ++m_notShown;
            return false;
        }
        ++m_shown;
        return true;
    }

    void take(const PresetFinding& finding) override
    {
        // For example "Save.ini:12: IO3: note: ...", where the section and "note:" appear only
        // when they apply.
        m_out << m_file << ':' << finding.line << ": ";
        if (!finding.section.empty()) m_out << finding.section << ": ";
        if (!finding.changesWhatIsSent) m_out << "note: ";
        m_out << finding.message << '\n';
    }

    // Called after checkPresetFile, so the count of hidden lines comes after the last finding
    // shown.
    void finish()
    {
        if (m_notShown > 0)
            m_out << m_file << ": " << plural(m_notShown, "more line", "more lines") << " to tell, not shown\n";
    }

    std::size_t departures() const { return m_departures; }

private:
    std::ostream& m_out;
    std::string m_file;
    bool m_quiet;
    std::string m_section;  // "" for every section
    std::size_t m_departures = 0;
    std::size_t m_shown = 0;
    std::size_t m_notShown = 0;
};

// How to start the section that --show did not find.
std::string newSectionHint(const ProgrammerOptions& options)
{
    std::string command = std::string(kProgramName) + " --new-section " + options.section;
    // --ini is added only when the user named the file.
    if (options.presetFileGiven) command += " --ini " + shownText(options.presetFile.string());
    return "to start it with 16 rows to edit: " + command;
}

}  // namespace

// before counts the included entries that pass ahead of the refused one. For example, with entries
// 1, 4 and 6 included and entry 6 refused, the result is entry 6 with framesBefore 2.
std::optional<RefusedEntry> firstRefusal(const EntryRecords& rows)
{
    int before = 0;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry& entry = rows[static_cast<std::size_t>(n - 1)];
        if (!entry.includeMark) continue;
        if (std::optional<Refusal> refusal = entryRefusal(n, entry)) return RefusedEntry{n, before, *refusal};
        ++before;
    }
    return std::nullopt;
}

ExitStatus checkPresets(const ProgrammerOptions& options, std::ostream& out, std::ostream& err)
{
    const PresetFileRead file = readPresetFile(options.presetFile);
    // An unreadable or missing file ends the check before any finding is printed.
    if (!file.document) {
        err << kProgramName << ": nothing to check: " << file.problem << '\n';
        return kNothingToSend;
    }
    // Under --quiet the findings go to err, as the header says refusals do.
    FindingPrinter findings(options, options.quiet ? err : out);
    const PresetFileSections sections = checkPresetFile(*file.document, findings);
    findings.finish();

    std::vector<std::string> checked;
    std::vector<std::string> refused;
    // With --section only presetIndex is looked at; a section absent from the file is skipped and
    // not counted as checked.
    for (int index = kFirstPresetIndex; index <= kLastPresetIndex; ++index) {
        if (options.sectionGiven && index != options.presetIndex) continue;
        const std::optional<EntryRecords>& rows = sections.of(index);
        if (!rows) continue;
        const std::string section = PresetStore::sectionName(index);
        checked.push_back(section);
        const SectionCheck check = checkSection(section, *rows);
        if (check.refused) refused.push_back(section);
        if (!options.quiet) out << check.report;
    }
    if (checked.empty()) {
        // out is flushed before writing to err, so the report comes before the message when both
        // go to one terminal.
        out << std::flush;
        err << kProgramName << ": nothing to check: "
            << (options.sectionGiven ? "no section " + options.section
                                     : std::string("no preset section (IO-1, IO0 to IO32)"))
            << " in " << file.path << '\n';
        return kNothingToSend;
    }
    if (!options.quiet) {
        out << file.path << ": " << plural(checked.size(), "section", "sections") << " checked, ";
        if (refused.empty()) {
            out << "every included entry can be sent";
            // Departures are mentioned only when nothing is refused; a refusal's line replaces
            // that sentence.
            if (findings.departures() > 0)
                out << ", but " << plural(findings.departures(), "line", "lines") << " of the file change"
                    << (findings.departures() == 1 ? "s" : "") << " what is sent";
            out << '\n';
        } else {
            out << "a run would refuse an entry of";
            for (const std::string& section : refused) out << ' ' << section;
            out << '\n';
        }
    }
    out << std::flush;
    // Any refusal outranks departures, and departures outrank a clean file.
    if (!refused.empty()) return kEntryRefused;
    return findings.departures() > 0 ? kFileDeparts : kAllSent;
}

ExitStatus showPreset(const ProgrammerOptions& options, std::ostream& out, std::ostream& err)
{
    const PresetFileRead file = readPresetFile(options.presetFile);
    std::string problem = file.problem;
    std::string hint;
    // The hint to start a section is given only when no file exists at that path; a file that
    // exists but cannot be read gets no hint.
    if (!file.document && !std::filesystem::exists(file.path)) hint = newSectionHint(options);
    const PresetSection section =
        file.document ? PresetSection::of(*file.document, options.presetIndex) : PresetSection();
    if (file.document && !section.holdsEntries()) {
        problem = "no section " + options.section + " in " + file.path;
        // A header with no entry key points to the manual page, since --new-section would start a
        // section that already exists.
        hint = file.document->hasSection(options.section)
                   ? "its header is there, without an entry key (Data1..16, DataCHK1..16, DataCBX1..16): see "
                     "tavrin-presets(5)"
                   : newSectionHint(options);
    }
    if (!problem.empty()) {
        err << kProgramName << ": nothing to show: " << problem << '\n';
        if (!hint.empty()) err << kProgramName << ": " << hint << '\n';
        return kNothingToSend;
    }
    EntryTable table;
    section.load(table);
    const EntryRecords rows = table.records();
    out << options.section << " of " << file.path << '\n' << "entry  included  baud    bytes  data\n";
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry& entry = rows[static_cast<std::size_t>(n - 1)];
        char row[64];
        // The widths match the header columns; the data text is printed after the buffer, so its
        // length is not limited by the 64 bytes.
        std::snprintf(row, sizeof row, "%5d  %-8s  %-6s  %5d  ", n, entry.includeMark ? "yes" : "no",
                      baudShown(entry.baudChoice).c_str(), dataByteCount(entry.dataText));
        out << row << shownText(entry.dataText) << '\n';
    }
    out << std::flush;
    return kAllSent;
}

}  // namespace tavrin::cli
