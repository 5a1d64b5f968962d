#pragma once
// Save.ini: whole entry sets saved by preset index, one section per preset,
// in the Windows private-profile form. Nothing is cached: every read and write
// goes to the file. Reads never fail; every write replaces the file atomically.

#include "entry_table.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin {

// A write of the preset file failed: "Unable to write to <full path>".
class EPresetWrite : public std::runtime_error {
public:
    explicit EPresetWrite(const std::string& path);
};

// The integer parse of a profile value: optional leading spaces and sign,
// decimal digits or a hex prefix ("$", "x", "X", "0x", "0X") with hex digits,
// within 32 bits; nullopt when the value does not parse.
std::optional<std::int32_t> ParseProfileInteger(std::string_view value);

class PresetStore {
public:
    static constexpr std::size_t kMaxValueBytes = 2047;

    explicit PresetStore(std::string path);

    // "Save.ini" in the folder of the running executable.
    static std::string PathBesideExecutable();
    // "IO" followed by the preset index: "IO-1", "IO0", "IO5".
    static std::string SectionName(int presetIndex);

    const std::string& path() const { return m_path; }

    std::string ReadText(const std::string& section, const std::string& key,
                         const std::string& defaultText) const;
    std::int32_t ReadNumber(const std::string& section, const std::string& key,
                            std::int32_t defaultNumber) const;
    bool ReadFlag(const std::string& section, const std::string& key, bool defaultFlag) const;

    // Each throws EPresetWrite and leaves the file as it was.
    void WriteText(const std::string& section, const std::string& key, const std::string& text);
    void WriteNumber(const std::string& section, const std::string& key, std::int32_t number);
    void WriteFlag(const std::string& section, const std::string& key, bool flag);

    // Writes the 48 keys of the whole table into the preset's section, all or
    // none; throws EPresetWrite.
    void SavePreset(int presetIndex, const EntryTable& table);
    // Fills the whole table from the preset's section, with defaults for what
    // is missing, refreshing each entry's length text.
    void LoadPreset(int presetIndex, EntryTable& table) const;

private:
    std::string m_path;
};

}  // namespace tavrin
