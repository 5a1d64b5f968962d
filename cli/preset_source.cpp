/*
 * Reads the preset file once and answers from it for every IO. readPresetFile turns a path into a
 * PresetFileRead, either a document or a problem. PresetSource keeps that result, and plan builds
 * each IO's IoPlan from it, filling nothingToSend with the reason an IO would be skipped.
 */
#include "cli/preset_source.h"

#include "platform/safe_file.h"
#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include <system_error>
#include <utility>

namespace tavrin::cli {

PresetFileRead readPresetFile(const std::filesystem::path& file)
{
    PresetFileRead read;
    std::error_code error;
    // The error_code overload does not throw; on failure it returns an empty path, and the read
    // goes ahead with that.
    read.path = std::filesystem::absolute(file, error).string();
    try {
        // A nullopt from readWholeFile is reported as no file; a refused file or a system error is
        // reported as unreadable, with its reason.
        if (std::optional<std::string> bytes = readWholeFile(read.path))
            read.document = IniDocument::fromBytes(std::move(*bytes));
        else
            read.problem = "no preset file " + read.path;
    } catch (const RefusedFile& refused) {
        read.problem = read.path + " not read: " + refused.what();
    } catch (const std::system_error& failure) {
        read.problem = read.path + " cannot be read: " + failure.code().message();
    }
    return read;
}

bool sectionInFile(const IniDocument& document, const std::string& section)
{
    bool holds = false;
    document.forEachKey(
        section, [&holds](std::string_view name, std::string_view) { holds = holds || entryKeyOf(name).has_value(); });
    return holds;
}

EntryRecords loadSection(const IniDocument& document, int presetIndex)
{
    EntryTable table;
    PresetSection::of(document, presetIndex).load(table);
    return table.records();
}

int includedEntries(const EntryRecords& rows)
{
    int count = 0;
    for (const DataEntry& row : rows) count += row.includeMark ? 1 : 0;
    return count;
}

// The preset store reads a file it cannot use as one without entries; a run
// tells that, with the reason, rather than send nothing in silence.
PresetSource::PresetSource(const std::filesystem::path& presetFile) : m_read(readPresetFile(presetFile)) {}

// An IO gets nothing for one of three reasons: no document, a section without entry keys, or no
// included entry. Only the last still fills rows.
IoPlan PresetSource::plan(int io, int presetIndex) const
{
    IoPlan plan;
    plan.io = io;
    plan.section = PresetStore::sectionName(presetIndex);
    if (!m_read.document) {
        plan.nothingToSend = m_read.problem;
        plan.inBrief = "no preset file read";
        return plan;
    }
    // From the file as read once for the whole run, not read again per IO.
    const PresetSection section = PresetSection::of(*m_read.document, presetIndex);
    if (!section.holdsEntries()) {
        plan.nothingToSend = "no section " + plan.section + " in " + m_read.path;
        plan.inBrief = "no section " + plan.section;
        return plan;
    }
    EntryTable table;
    section.load(table);
    plan.rows = table.records();
    plan.frameCount = includedEntries(plan.rows);
    if (plan.frameCount == 0) {
        plan.nothingToSend = "no entry included in section " + plan.section + " of " + m_read.path;
        plan.inBrief = "no entry included in " + plan.section;
    }
    return plan;
}

}  // namespace tavrin::cli
