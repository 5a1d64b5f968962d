#pragma once
// Save.ini: whole entry sets saved by preset index, one section per preset,
// in the Windows private-profile form. Nothing is cached: every read and write
// goes to the file. Reads never fail; every write changes the file all or
// nothing, short of a disk error in the middle of a save in place.

#include "core/entry_table.h"
#include "platform/safe_file.h"
#include "presets/ini_document.h"
#include "presets/profile_integer.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrin {

// A write of the preset file failed: "Unable to write to <full path>". The
// failure of the step, a std::system_error, is nested in it.
class EPresetWrite : public std::runtime_error {
public:
    explicit EPresetWrite(const std::string& path);
};

class PresetStore {
public:
    static constexpr char kFileName[] = "Save.ini";
    static constexpr std::size_t kMaxValueBytes = 2047;

    // notices, when given, learns why a read took the defaults in the cases
    // that a user should hear of: Save.ini is refused as too large, as
    // something other than a file, or as another user's link. Nothing else
    // is ever said there.
    explicit PresetStore(std::string path, std::ostream* notices = &std::cerr);

    // "IO" followed by the preset index: "IO-1", "IO0", "IO5".
    static std::string sectionName(int presetIndex);
    // The three keys of entry n: "Data" + n for its data text, "DataCHK" + n
    // for its include mark, "DataCBX" + n for its baud choice.
    static std::string dataKey(int entryNumber);
    static std::string includeKey(int entryNumber);
    static std::string baudKey(int entryNumber);

    const std::string& path() const { return m_path; }

    // What the program does while a write waits for another writer's turn
    // (platform/safe_file.h): a window goes on painting; false gives the
    // write up, which then fails as any failed write does.
    void setWhileWaiting(WhileWaiting whileWaiting) { m_whileWaiting = std::move(whileWaiting); }

    // Reads never fail: a missing or unreadable file, section or key gives the
    // default (and a refused file is told to notices). A value is read without the blanks at its ends and at most
    // kMaxValueBytes bytes of it. ReadNumber parses as parseProfileInteger and
    // gives the default when that fails; ReadFlag is ReadNumber with 1 or 0 as
    // the default, on when the number is not 0.
    std::string ReadText(const std::string& section, const std::string& key, const std::string& defaultText) const;
    std::int32_t ReadNumber(const std::string& section, const std::string& key, std::int32_t defaultNumber) const;
    bool ReadFlag(const std::string& section, const std::string& key, bool defaultFlag) const;

    // Texts are bytes and stored as given: the window hands over UTF-8, so
    // characters outside ASCII are stored as UTF-8.
    // Each changes the file through changeWholeFile (platform/safe_file.h): replaced
    // in one step, or in place where only the file and not its folder may be
    // written; through a symbolic link to the file it names; never when this
    // process may not write it. Every other line is kept byte for byte, and a
    // missing file is created. Each CR or LF of a text is stored as a space. Numbers are
    // written in decimal, flags as "1" or "0". On failure each throws
    // EPresetWrite and leaves the file as it was.
    void WriteText(const std::string& section, const std::string& key, const std::string& text);
    void WriteNumber(const std::string& section, const std::string& key, std::int32_t number);
    void WriteFlag(const std::string& section, const std::string& key, bool flag);

    // Writes the 48 keys of the whole table into the preset's section, all or
    // none; throws EPresetWrite.
    void SavePreset(int presetIndex, const EntryTable& table);
    // SavePreset for each preset given, in one change of the file: all or
    // none. Throws EPresetWrite.
    void SavePresets(const std::vector<std::pair<int, const EntryTable*>>& presets);
    // SavePreset into a section that the file does not hold yet: false, and
    // nothing written, when the file has a header of the section already
    // (with keys or without); throws EPresetWrite.
    bool SaveNewPreset(int presetIndex, const EntryTable& table);
    // Fills the whole table from the preset's section, with defaults for what
    // is missing, refreshing each entry's length text. The file is read once,
    // so the entries come from one state of it. A stored baud choice outside
    // -1 to 7 names no entry of the baud list and loads as -1.
    void LoadPreset(int presetIndex, EntryTable& table) const;

private:
    std::string m_path;
    std::ostream* m_notices = nullptr;
    WhileWaiting m_whileWaiting;
};

// Where Save.ini lives for a program in programDirectory: in
// portableOrConfigFolder (platform/user_places.h), beside a portable copy of
// the program, otherwise <config home>/tavrin/Save.ini.
std::filesystem::path presetFilePath(const std::filesystem::path& programDirectory,
                                     const std::filesystem::path& installedDirectory);

}  // namespace tavrin
