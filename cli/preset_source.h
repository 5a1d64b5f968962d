#pragma once
// What a run of tavrin-program sends to each IO: the entries of the IO's
// Save.ini section, or why that IO has nothing to send.

#include "core/entry_table.h"
#include "presets/ini_document.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::cli {

// One IO of a run and the entries its section gives it.
struct IoPlan {
    int io = 0;
    std::string section;
    EntryRecords rows;
    int frameCount = 0;         // its included entries
    std::string nothingToSend;  // why the IO gets nothing, "" when it gets frameCount frames
};

// The preset file as a run reads it, once for all its IOs.
class PresetSource {
public:
    explicit PresetSource(const std::filesystem::path& presetFile);

    // The file as the record and the messages name it: absolute.
    const std::string& file() const { return m_file; }
    // Why nothing of the file can be sent (no file, one that cannot be read
    // as a preset file, with the reason), or "".
    const std::string& unusable() const { return m_unusable; }

    // IO io programmed from the section of presetIndex.
    IoPlan plan(int io, int presetIndex) const;

private:
    std::string m_file;
    std::string m_unusable;
    std::optional<IniDocument> m_document;
};

int includedEntries(const EntryRecords& rows);

}  // namespace tavrin::cli
