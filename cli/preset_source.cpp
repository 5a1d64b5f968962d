#include "cli/preset_source.h"

#include "platform/safe_file.h"
#include "presets/preset_store.h"

#include <sstream>
#include <system_error>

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
    std::error_code error;
    m_file = std::filesystem::absolute(presetFile, error).string();
    try {
        if (const std::optional<std::string> bytes = readWholeFile(m_file))
            m_document.emplace(*bytes);
        else
            m_unusable = "no preset file " + m_file;
    } catch (const RefusedFile& refused) {
        m_unusable = m_file + " not read: " + refused.what();
    } catch (const std::system_error& failure) {
        m_unusable = m_file + " cannot be read: " + failure.code().message();
    }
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
    const IniDocument& document = *m_document;
    bool sectionFound = false;
    for (int entry = 1; entry <= EntryTable::kEntryCount && !sectionFound; ++entry)
        for (const std::string& key :
             {PresetStore::dataKey(entry), PresetStore::includeKey(entry), PresetStore::baudKey(entry)})
            sectionFound = sectionFound || document.value(plan.section, key).has_value();
    if (!sectionFound) {
        plan.nothingToSend = "no section " + plan.section + " in " + m_file;
        return plan;
    }
    EntryTable table;
    std::ostringstream notices;
    PresetStore(m_file, &notices).LoadPreset(presetIndex, table);
    plan.rows = table.records();
    plan.frameCount = includedEntries(plan.rows);
    if (plan.frameCount == 0) plan.nothingToSend = "no entry included in section " + plan.section + " of " + m_file;
    return plan;
}

}  // namespace tavrin::cli
