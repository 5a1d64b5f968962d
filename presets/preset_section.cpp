#include "presets/preset_section.h"

#include "presets/preset_store.h"
#include "presets/profile_integer.h"

namespace tavrin {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text begins with prefix, written in lower case, ASCII letter case aside.
bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != prefix[i]) return false;
    return true;
}

// The number that text is when it is written as std::to_string writes one
// from low to high: no sign, no leading zero, no other character.
std::optional<int> plainNumber(std::string_view text, int low, int high)
{
    if (text.empty() || text.size() > 2 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

constexpr struct {
    std::string_view folded;  // the name before the entry number, in lower case
    EntryField field;
} kEntryKeyPrefixes[] = {
    {"datachk", EntryField::include},
    {"datacbx", EntryField::baud},
    {"data", EntryField::data},
};

}  // namespace

std::string entryKeyName(EntryKey key)
{
    switch (key.field) {
    case EntryField::include: return PresetStore::includeKey(key.entry);
    case EntryField::baud: return PresetStore::baudKey(key.entry);
    case EntryField::data: break;
    }
    return PresetStore::dataKey(key.entry);
}

// These parse what IniDocument::sameName would match against the 48 key
// names and the 34 section names, one name at a time, so that a file of a
// million lines is read in one pass rather than compared name by name.
std::optional<EntryKey> entryKeyOf(std::string_view name)
{
    name = IniDocument::trimBlanks(name);
    for (const auto& prefix : kEntryKeyPrefixes) {
        if (!startsWithFolded(name, prefix.folded)) continue;
        if (const std::optional<int> entry = plainNumber(name.substr(prefix.folded.size()), 1, EntryTable::kEntryCount))
            return EntryKey{prefix.field, *entry};
    }
    return std::nullopt;
}

std::optional<int> presetIndexOf(std::string_view sectionName)
{
    sectionName = IniDocument::trimBlanks(sectionName);
    if (!startsWithFolded(sectionName, "io")) return std::nullopt;
    const std::string_view number = sectionName.substr(2);
    if (number == "-1") return kFirstPresetIndex;
    return plainNumber(number, 0, kLastPresetIndex);
}

std::string_view textRead(std::string_view stored) { return stored.substr(0, PresetStore::kMaxValueBytes); }

bool includeMarkRead(std::string_view stored) { return parseProfileInteger(textRead(stored)).value_or(0) != 0; }

// A stored value that names no entry of the baud list clears the choice, so
// that a run refuses the entry instead of sending it at a rate nobody chose.
int baudChoiceFrom(std::int32_t stored)
{
    const bool namesAnEntry = stored >= -1 && stored < static_cast<std::int32_t>(kBaudList.size());
    return namesAnEntry ? stored : -1;
}

int baudChoiceRead(std::string_view stored)
{
    return baudChoiceFrom(parseProfileInteger(textRead(stored)).value_or(kDefaultBaudChoice));
}

std::size_t PresetSection::slot(EntryKey key)
{
    return static_cast<std::size_t>(key.field) * EntryTable::kEntryCount + static_cast<std::size_t>(key.entry - 1);
}

PresetSection PresetSection::of(const IniDocument& document, int presetIndex)
{
    PresetSection section;
    document.forEachKey(PresetStore::sectionName(presetIndex),
                        [&section](std::string_view name, std::string_view value) { section.take(name, value); });
    return section;
}

void PresetSection::take(std::string_view name, std::string_view value)
{
    const std::optional<EntryKey> key = entryKeyOf(name);
    if (!key) return;
    std::optional<std::string_view>& first = m_values[slot(*key)];
    if (!first) first = value;
}

std::optional<std::string_view> PresetSection::stored(EntryKey key) const { return m_values[slot(key)]; }

bool PresetSection::holdsEntries() const
{
    for (const auto& value : m_values)
        if (value) return true;
    return false;
}

void PresetSection::load(EntryTable& table) const
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EntryRow& row = table.entry(n);
        const auto data = stored({EntryField::data, n});
        row.setDataText(data ? std::string(textRead(*data)) : EntryTable::DefaultDataText(n));
        table.setCurrentEntryNumber(n);
        table.UpdateDataLength();
        row.setBaudChoice(kDefaultBaudChoice);
        const auto include = stored({EntryField::include, n});
        row.setIncludeMark(include && includeMarkRead(*include));
        const auto baud = stored({EntryField::baud, n});
        row.setBaudChoice(baud ? baudChoiceRead(*baud) : kDefaultBaudChoice);
    }
}

}  // namespace tavrin
