#include "cli/preset_check.h"

#include "cli/preset_source.h"
#include "core/entry_refusal.h"
#include "core/hex_codec.h"
#include "presets/preset_store.h"
#include "record/run_record.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace tavrin::cli {
namespace {

constexpr int kFirstPresetIndex = -1;

// The length of the UTF-8 character at text[i], 1 for a byte that starts none,
// so that a pasted Chinese character is told as one.
std::size_t characterLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) return 1;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return length;
}

// The characters of data that HexStrToBytes passes over, spaces aside, each
// once, in the order met and shown safely for a terminal; "" when none.
std::string skippedCharacters(std::string_view data)
{
    std::vector<std::string_view> seen;
    std::string shown;
    for (std::size_t i = 0; i < data.size();) {
        const std::size_t length = characterLength(data, i);
        const std::string_view character = data.substr(i, length);
        i += length;
        if (character == " " || (length == 1 && isHexDigit(static_cast<unsigned char>(character[0])))) continue;
        if (std::find(seen.begin(), seen.end(), character) != seen.end()) continue;
        seen.push_back(character);
        if (!shown.empty()) shown += ' ';
        shown += RunRecord::field(character);
    }
    return shown;
}

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct SectionCheck {
    std::string report;  // the section's lines
    bool refused = false;
};

SectionCheck checkSection(const std::string& section, const EntryRecords& rows, const ProgrammerOptions& options,
                          std::ostream& err)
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
            lines << "refused: " << refusal->glossed() << '\n';
            if (options.quiet)
                err << kProgramName << ": " << section << ": entry " << n << ": " << refusal->glossed() << '\n';
        } else {
            const Bytes bytes = HexStrToBytes(entry.dataText);
            lines << kBaudList[static_cast<std::size_t>(entry.baudChoice)].text << " baud, "
                  << plural(bytes.size(), "byte", "bytes") << ": " << bytesToHexText(bytes) << '\n';
        }
        if (const std::string skipped = skippedCharacters(entry.dataText); !skipped.empty())
            lines << "    not hex, skipped by a run: " << skipped << '\n';
    }
    SectionCheck check;
    check.refused = refused > 0;
    if (included == 0) {
        check.report = section + ": no entry included\n";
        return check;
    }
    check.report =
        section + ": " + plural(included, "entry", "entries") + " included, " +
        (refused == 0 ? std::string("can be sent")
                      : std::to_string(refused) + " refused: a run stops at entry " + std::to_string(stopsAt)) +
        "\n" + lines.str();
    return check;
}

std::string baudShown(int baudChoice)
{
    if (baudChoice < 0) return "-";
    if (baudChoice == 0) return "none";
    return kBaudList[static_cast<std::size_t>(baudChoice)].text;
}

}  // namespace

ExitStatus checkPresets(const ProgrammerOptions& options, std::ostream& out, std::ostream& err)
{
    const PresetFileRead file = readPresetFile(options.presetFile);
    if (!file.document) {
        err << kProgramName << ": nothing to check: " << file.problem << '\n';
        return kNothingToSend;
    }
    std::vector<int> indexes;
    for (int index = kFirstPresetIndex; index <= kIoCount; ++index)
        if (!options.sectionGiven || index == options.presetIndex) indexes.push_back(index);

    std::vector<std::string> checked;
    std::vector<std::string> refused;
    for (const int index : indexes) {
        const std::string section = PresetStore::sectionName(index);
        if (!sectionInFile(*file.document, section)) continue;
        checked.push_back(section);
        const SectionCheck check = checkSection(section, loadSection(*file.document, index), options, err);
        if (check.refused) refused.push_back(section);
        if (!options.quiet) out << check.report;
    }
    if (checked.empty()) {
        err << kProgramName << ": nothing to check: "
            << (options.sectionGiven ? "no section " + options.section
                                     : std::string("no preset section (IO-1, IO0 to IO32)"))
            << " in " << file.path << '\n';
        return kNothingToSend;
    }
    if (!options.quiet) {
        out << file.path << ": " << plural(checked.size(), "section", "sections") << " checked, ";
        if (refused.empty()) {
            out << "every included entry can be sent\n";
        } else {
            out << "a run would refuse an entry of";
            for (const std::string& section : refused) out << ' ' << section;
            out << '\n';
        }
    }
    out << std::flush;
    return refused.empty() ? kAllSent : kEntryRefused;
}

ExitStatus showPreset(const ProgrammerOptions& options, std::ostream& out, std::ostream& err)
{
    const PresetFileRead file = readPresetFile(options.presetFile);
    std::string problem = file.problem;
    if (file.document && !sectionInFile(*file.document, options.section))
        problem = "no section " + options.section + " in " + file.path;
    if (!problem.empty()) {
        err << kProgramName << ": nothing to show: " << problem << '\n';
        return kNothingToSend;
    }
    const EntryRecords rows = loadSection(*file.document, options.presetIndex);
    out << options.section << " of " << file.path << '\n' << "entry  included  baud    bytes  data\n";
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry& entry = rows[static_cast<std::size_t>(n - 1)];
        char row[64];
        std::snprintf(row, sizeof row, "%5d  %-8s  %-6s  %5d  ", n, entry.includeMark ? "yes" : "no",
                      baudShown(entry.baudChoice).c_str(), dataByteCount(entry.dataText));
        out << row << RunRecord::field(entry.dataText) << '\n';
    }
    out << std::flush;
    return kAllSent;
}

}  // namespace tavrin::cli
