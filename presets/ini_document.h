#pragma once
// One INI file held as its lines, each with its own bytes and line end, so
// that a change rewrites only the line it concerns and every other byte of the
// file comes back out as it went in.
//
// The form read: a header line is "[" name "]" (text after the "]" is
// ignored); a key line is name "=" value; a line whose first non-blank is ";"
// is a comment; any other line carries nothing. Lines end with CR LF or LF,
// and the last line may have no end. Names are matched without regard to ASCII
// letter case, with blanks (spaces and tabs) around them ignored; values lose
// the blanks at both ends. Lines before the first header belong to no section.
// When a section or a key occurs more than once, the first occurrence is the
// one read and the one rewritten; the later ones are kept but never seen.
// A UTF-8 byte order mark at the start of the file (as some editors save it)
// is not part of the first line: it is kept aside and given back in front.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class IniDocument {
public:
    // Takes any bytes at all; what is not in the form above is kept as lines
    // that carry nothing.
    explicit IniDocument(std::string_view bytes = {});

    // The value of the key in the section, blanks trimmed; nullopt when the
    // section or the key is missing.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;

    // Sets the key's value. An existing key line keeps everything up to its
    // "=" and its line end; a new key goes after the last key line of its
    // section (right after the header when it has none); a new section goes at
    // the end of the file. Added lines end with CR LF. Each CR or LF in the
    // value becomes a space, so a value never splits into two lines.
    // Section and key names must be non-empty and hold no CR, LF, "]" or "=".
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // The whole file as bytes.
    std::string bytes() const;

private:
    struct Line {
        std::string text;      // without its line end
        std::string_view end;  // "\r\n", "\n", or "" for a last line without one
        bool header;           // known once, as every lookup passes every line
    };

    static Line makeLine(std::string text, std::string_view end);

    // Index of the first header line of the section, or npos.
    std::size_t findSection(std::string_view section) const;
    // One past the last line of the section that starts at header index.
    std::size_t sectionEnd(std::size_t header) const;
    // Index of the first key line of the key within the section's lines, or npos.
    std::size_t findKey(std::size_t header, std::size_t end, std::string_view key) const;
    // Gives line index a line end if it is the last line and has none, so that
    // a line can follow it.
    void endLine(std::size_t index);

    std::vector<Line> m_lines;
    std::string_view m_byteOrderMark;  // "" or the UTF-8 mark the file began with
};

}  // namespace tavrin
