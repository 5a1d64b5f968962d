#include "cli/preset_source.h"

#include "platform/safe_file.h"
#include "presets/preset_store.h"

#include <system_error>

namespace tavrin::cli {

PresetFileRead readPresetFile(const std::filesystem::path& file)
{
    PresetFileRead read;
    std::error_code error;
    read.path = std::filesystem::absolute(file, error).string();
    try {
        if (std::optional<std::string> bytes = readWholeFile(read.path))
            read.document.emplace(*bytes);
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
    for (int entry = 1; entry <= EntryTable::kEntryCount; ++entry)
        for (const std::string& key :
             {PresetStore::dataKey(entry), PresetStore::includeKey(entry), PresetStore::baudKey(entry)})
            if (document.value(section, key)) return true;
    return false;
}

EntryRecords loadSection(const IniDocument& document, int presetIndex)
{
    EntryTable table;
    PresetStore::loadPresetFrom(document, presetIndex, table);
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

IoPlan PresetSource::plan(int io, int presetIndex) const
{
    IoPlan plan;
    plan.io = io;
    plan.section = PresetStore::sectionName(presetIndex);
    if (!m_read.document) {
        plan.nothingToSend = m_read.problem;
        return plan;
    }
    if (!sectionInFile(*m_read.document, plan.section)) {
        plan.nothingToSend = "no section " + plan.section + " in " + m_read.path;
        return plan;
    }
    plan.rows = loadSection(*m_read.document, presetIndex);
    plan.frameCount = includedEntries(plan.rows);
    if (plan.frameCount == 0)
        plan.nothingToSend = "no entry included in section " + plan.section + " of " + m_read.path;
    return plan;
}

}  // namespace tavrin::cli
