#include "cli/preset_source.h"

#include "cli/preset_check.h"
#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include <utility>

namespace tavrin::cli {

int includedEntries(const EntryRecords& rows)
{
    int count = 0;
    for (const DataEntry& row : rows) count += row.includeMark ? 1 : 0;
    return count;
}

// The preset store reads a file it cannot use as one without entries; a run
// tells that, with the reason, rather than send nothing in silence.
PresetSource::PresetSource(const std::filesystem::path& presetFile)
{
    PresetFileRead read = readPresetFile(presetFile);
    m_file = std::move(read.path);
    m_unusable = std::move(read.problem);
    m_document = std::move(read.document);
}

IoPlan PresetSource::plan(int io, int presetIndex) const
{
    IoPlan plan;
    plan.io = io;
    plan.section = PresetStore::sectionName(presetIndex);
    if (!m_unusable.empty()) {
        plan.nothingToSend = m_unusable;
        return plan;
    }
    // From the file as read once for the whole run, not read again per IO.
    const PresetSection section = PresetSection::of(*m_document, presetIndex);
    if (!section.holdsEntries()) {
        plan.nothingToSend = "no section " + plan.section + " in " + m_file;
        return plan;
    }
    EntryTable table;
    section.load(table);
    plan.rows = table.records();
    plan.frameCount = includedEntries(plan.rows);
    if (plan.frameCount == 0) plan.nothingToSend = "no entry included in section " + plan.section + " of " + m_file;
    return plan;
}

}  // namespace tavrin::cli
