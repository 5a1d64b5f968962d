#pragma once
// The preset file as tavrin-program reads it, once for all it does with it:
// the entries a run sends to each IO, or why an IO has nothing to send, and
// the sections that --check and --show look at.

#include "core/entry_table.h"
#include "presets/ini_document.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::cli {

// The preset file as a run reads it, or why there is nothing in it to use.
struct PresetFileRead {
    std::string path;                     // absolute
    std::optional<IniDocument> document;  // nullopt: see problem
    std::string problem;                  // "no preset file /x/Save.ini", "/x/Save.ini cannot be read: ..."
};
// Reads the file once: a lock that another user keeps on it is waited for
// once (platform/file_read.h), however much is done with it afterwards.
PresetFileRead readPresetFile(const std::filesystem::path& file);

// Whether the file holds any key of an entry in section: a section the window
// would load something from.
bool sectionInFile(const IniDocument& document, const std::string& section);

// The 16 rows of the section of presetIndex as the window would load them.
EntryRecords loadSection(const IniDocument& document, int presetIndex);

// One IO of a run and the entries its section gives it.
struct IoPlan {
    int io = 0;
    std::string section;
    EntryRecords rows;
    int frameCount = 0;         // its included entries
    std::string nothingToSend;  // why the IO gets nothing, "" when it gets frameCount frames
    std::string inBrief;        // the same in a few words: "no section IO3", "no entry included"
};

// The preset file as a run reads it, once for all its IOs.
class PresetSource {
public:
    explicit PresetSource(const std::filesystem::path& presetFile);

    // The file as the record and the messages name it: absolute.
    const std::string& file() const { return m_read.path; }
    // Why nothing of the file can be sent (no file, one that cannot be read
    // as a preset file, with the reason), or "".
    const std::string& unusable() const { return m_read.problem; }

    // IO io programmed from the section of presetIndex.
    IoPlan plan(int io, int presetIndex) const;

private:
    PresetFileRead m_read;
};

int includedEntries(const EntryRecords& rows);

}  // namespace tavrin::cli
