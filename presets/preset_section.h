#pragma once
// What one preset section of Save.ini gives the 16 entries: the reader's
// rules for the section and key names and for each of the three values,
// taken from a file read once. PresetStore loads through it, and so do the
// command-line programmer's runs and its check of a file, so that all of them
// read a file as the window does.

#include "core/entry_table.h"
#include "presets/ini_document.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr int kFirstPresetIndex = -1;  // the preset selector with nothing selected
inline constexpr int kLastPresetIndex = 32;   // the entry of IO 32

// The three values an entry keeps in a section, one key each: "Data" + n,
// "DataCHK" + n and "DataCBX" + n.
enum class EntryField { data, include, baud };

struct EntryKey {
    EntryField field = EntryField::data;
    int entry = 1;  // 1 to 16
    bool operator==(const EntryKey&) const = default;
};

// The key's name as the window writes it: "Data1", "DataCHK16", "DataCBX3".
std::string entryKeyName(EntryKey key);

// The entry key that name is to the reader, which matches names without
// regard to ASCII letter case and blanks at their ends ("datachk1" and
// " Data1 " are entry keys); nullopt for every other name, among them
// "Data01", "Data17" and "Dat1".
std::optional<EntryKey> entryKeyOf(std::string_view name);

// The preset index of the section that name is to the reader, by the same
// match ("io5" is section IO5); nullopt for every other name, among them
// "IO 5", "IO05", "IO+5", "IO33" and "IO-2".
std::optional<int> presetIndexOf(std::string_view sectionName);

// The values the reader takes from a stored value. Text: at most
// PresetStore::kMaxValueBytes bytes of it. Include mark: on when the value
// parses as a profile integer other than 0, off when it is 0 or does not
// parse. Baud choice: the parsed value when it lies in -1 to 7 (an index of
// the baud list, or -1 for nothing selected), -1 for any other number (it
// names no entry of the list), the default 4 when the value does not parse.
std::string_view textRead(std::string_view stored);
bool includeMarkRead(std::string_view stored);
int baudChoiceRead(std::string_view stored);
// The choice a parsed number loads as: itself within -1 to 7, else -1.
int baudChoiceFrom(std::int32_t stored);

// The 48 values of one preset section: for each entry key, the value of its
// first key line in the section, or none. The values are views of the
// document the section was read from, which must outlive it.
class PresetSection {
public:
    // The key lines of the section that presetIndex names, read in one pass;
    // empty when the file has no such section.
    static PresetSection of(const IniDocument& document, int presetIndex);

    // Takes one key line of the section, in the file's order: the first line
    // of an entry key is the one read, any other key is passed over.
    void take(std::string_view name, std::string_view value);

    // The stored value of the key (blanks trimmed, not cut), nullopt when the
    // section has no line of it.
    std::optional<std::string_view> stored(EntryKey key) const;

    // Whether the section holds any entry key: a section the window loads
    // something from. A run of an IO whose section holds none has no section.
    bool holdsEntries() const;

    // Fills the 16 entries as the window's Read does, each value missing
    // taking its default: entry n's default data text, not included, baud
    // choice 4; each length text refreshed from its data text.
    void load(EntryTable& table) const;

private:
    static std::size_t slot(EntryKey key);

    std::array<std::optional<std::string_view>, 3 * EntryTable::kEntryCount> m_values{};
};

}  // namespace tavrin
