#pragma once
// A look at a preset file line by line, as a compiler looks at a source: every
// line that the reader (presets/preset_section.h) takes otherwise than it is
// written, or passes over, is told with its line number and what a run then
// sends. The reading rules stay the window's; this only says what they do.
//
// A finding is a departure when it changes what a run of the section sends
// (an entry refused, sent with other data, at another rate, or left out or
// put in against what its line says), and a remark when it changes nothing
// that is sent (a comment, a section that is no preset, a value written in
// another form that reads the same, a value of an entry that is not included).

#include "core/entry_table.h"
#include "presets/ini_document.h"
#include "presets/preset_section.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

struct PresetFinding {
    std::size_t line = 0;            // 1 for the file's first line
    std::string section;             // the preset section concerned ("IO5"), "" for none
    bool changesWhatIsSent = false;  // a departure; otherwise a remark
    std::string message;             // text from the file in it is shown safely (core/shown_text.h)
};

inline constexpr std::size_t kPresetSectionCount = kLastPresetIndex - kFirstPresetIndex + 1;

// The preset sections of a file as the window loads them.
struct PresetFileSections {
    // Preset index p at p + 1: its 16 entries, or nullopt when the file has
    // no section of p that holds an entry key (a run finds no section there).
    std::array<std::optional<EntryRecords>, kPresetSectionCount> sections;

    const std::optional<EntryRecords>& of(int presetIndex) const
    {
        return sections[static_cast<std::size_t>(presetIndex - kFirstPresetIndex)];
    }
};

// Where the findings go. A file can hold millions of them, of which a reader
// wants the first few: each is asked for before it is put into words.
class PresetFindingSink {
public:
    virtual ~PresetFindingSink() = default;
    // Asked once for every finding, in the order of the lines: whether to
    // put it into words and give it to take.
    virtual bool wants(std::string_view section, bool changesWhatIsSent) = 0;
    virtual void take(const PresetFinding& finding) = 0;
};

// Reads the document's preset sections, then goes through its lines once,
// telling sink of every finding in the order of the lines. Time in
// proportion to the file; memory a few bits a section.
PresetFileSections checkPresetFile(const IniDocument& document, PresetFindingSink& sink);

// The same, every finding in words to report.
PresetFileSections checkPresetFile(const IniDocument& document,
                                   const std::function<void(const PresetFinding&)>& report);

// The characters of a data text that a run passes over as not hex, spaces
// aside: each once, in the order met, shown safely and separated by spaces
// ("X \x1B 中"); "" when there are none.
std::string notHexShown(std::string_view dataText);

}  // namespace tavrin
