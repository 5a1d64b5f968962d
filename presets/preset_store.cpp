#include "presets/preset_store.h"

#include <exception>

#include "platform/safe_file.h"
#include "platform/user_places.h"
#include "presets/ini_document.h"
#include "presets/preset_section.h"

#include <filesystem>
#include <system_error>

namespace tavrin {
namespace {

// A file that is missing, unreadable or not a file at all reads like an empty
// one, so every value takes its default. Reads never fail, but a file refused
// for what it is (a 1 TB file given as the preset file, a FIFO, another
// user's link) would otherwise look to the user like presets lost without a
// word.
IniDocument readDocument(const std::string& path, std::ostream* notices)
{
    try {
        return IniDocument::fromBytes(readWholeFile(path).value_or(std::string()));
    } catch (const RefusedFile& refused) {
        if (notices) *notices << path << " not read, the entries take their defaults: " << refused.what() << '\n';
    } catch (const std::system_error&) {}
    return IniDocument();
}

std::optional<std::string_view> limitedValue(const IniDocument& document, std::string_view section,
                                             std::string_view key)
{
    auto value = document.value(section, key);
    if (value) *value = value->substr(0, PresetStore::kMaxValueBytes);
    return value;
}

std::string textIn(const IniDocument& document, std::string_view section, std::string_view key,
                   const std::string& defaultText)
{
    const auto value = limitedValue(document, section, key);
    return value ? std::string(*value) : defaultText;
}

std::int32_t numberIn(const IniDocument& document, std::string_view section, std::string_view key,
                      std::int32_t defaultNumber)
{
    const auto value = limitedValue(document, section, key);
    if (!value) return defaultNumber;
    return parseProfileInteger(*value).value_or(defaultNumber);
}

bool flagIn(const IniDocument& document, std::string_view section, std::string_view key, bool defaultFlag)
{
    return numberIn(document, section, key, defaultFlag ? 1 : 0) != 0;
}

std::string numberText(std::int32_t number) { return std::to_string(number); }

std::string flagText(bool flag) { return flag ? "1" : "0"; }

// The 48 keys of the table in the window's order: entry by entry, its data,
// include mark and baud choice.
void writeSection(IniDocument& document, const std::string& section, const EntryTable& table)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const EntryRow& row = table.entry(n);
        document.setValue(section, PresetStore::dataKey(n), row.dataText());
        document.setValue(section, PresetStore::includeKey(n), flagText(row.includeMark()));
        document.setValue(section, PresetStore::baudKey(n), numberText(row.baudChoice()));
    }
}

// One read-change-write of the whole file, all or nothing, taking turns with
// every other writer so that none of them writes back a copy that misses
// another's change.
template <class Edit>
void changeFile(const std::string& path, const WhileWaiting& whileWaiting, Edit edit)
{
    try {
        changeWholeFile(
            path,
            [&](std::string_view old) {
                IniDocument document(old);
                edit(document);
                return document.bytes();
            },
            TemporaryFile::unnamedWhereOffered, whileWaiting);
    } catch (const std::system_error&) {
        // The step's failure stays with it, for a program that tells why.
        std::throw_with_nested(EPresetWrite(path));
    }
}

}  // namespace

std::filesystem::path presetFilePath(const std::filesystem::path& programDirectory,
                                     const std::filesystem::path& installedDirectory)
{
    return portableOrConfigFolder(programDirectory, installedDirectory) / PresetStore::kFileName;
}

EPresetWrite::EPresetWrite(const std::string& path) : std::runtime_error("Unable to write to " + path) {}

PresetStore::PresetStore(std::string path, std::ostream* notices) : m_path(std::move(path)), m_notices(notices) {}

std::string PresetStore::sectionName(int presetIndex) { return "IO" + std::to_string(presetIndex); }

std::string PresetStore::dataKey(int entryNumber) { return "Data" + std::to_string(entryNumber); }

std::string PresetStore::includeKey(int entryNumber) { return "DataCHK" + std::to_string(entryNumber); }

std::string PresetStore::baudKey(int entryNumber) { return "DataCBX" + std::to_string(entryNumber); }

std::string PresetStore::ReadText(const std::string& section, const std::string& key,
                                  const std::string& defaultText) const
{
    return textIn(readDocument(m_path, m_notices), section, key, defaultText);
}

std::int32_t PresetStore::ReadNumber(const std::string& section, const std::string& key,
                                     std::int32_t defaultNumber) const
{
    return numberIn(readDocument(m_path, m_notices), section, key, defaultNumber);
}

bool PresetStore::ReadFlag(const std::string& section, const std::string& key, bool defaultFlag) const
{
    return flagIn(readDocument(m_path, m_notices), section, key, defaultFlag);
}

void PresetStore::WriteText(const std::string& section, const std::string& key, const std::string& text)
{
    changeFile(m_path, m_whileWaiting, [&](IniDocument& document) { document.setValue(section, key, text); });
}

void PresetStore::WriteNumber(const std::string& section, const std::string& key, std::int32_t number)
{
    WriteText(section, key, numberText(number));
}

void PresetStore::WriteFlag(const std::string& section, const std::string& key, bool flag)
{
    WriteText(section, key, flagText(flag));
}

void PresetStore::SavePreset(int presetIndex, const EntryTable& table)
{
    changeFile(m_path, m_whileWaiting,
               [&](IniDocument& document) { writeSection(document, sectionName(presetIndex), table); });
}

void PresetStore::SavePresets(const std::vector<std::pair<int, const EntryTable*>>& presets)
{
    changeFile(m_path, m_whileWaiting, [&](IniDocument& document) {
        for (const auto& [presetIndex, table] : presets) writeSection(document, sectionName(presetIndex), *table);
    });
}

bool PresetStore::SaveNewPreset(int presetIndex, const EntryTable& table)
{
    // Looked for and written under the writers' one turn, so that a section
    // that another program adds meanwhile is never written over.
    struct SectionThere {};
    const std::string section = sectionName(presetIndex);
    try {
        changeFile(m_path, m_whileWaiting, [&](IniDocument& document) {
            if (document.hasSection(section)) throw SectionThere{};
            writeSection(document, section, table);
        });
    } catch (const SectionThere&) {
        return false;
    }
    return true;
}

void PresetStore::LoadPreset(int presetIndex, EntryTable& table) const
{
    const IniDocument document = readDocument(m_path, m_notices);
    PresetSection::of(document, presetIndex).load(table);
}

}  // namespace tavrin
