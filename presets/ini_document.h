#pragma once
// One INI file held as its bytes and a list of its lines, so that a change
// rewrites only the line it concerns and every other byte of the file comes
// back out as it went in.
//
// The form read: a header line is "[" name "]" (text after the "]" is
// ignored); a key line is name "=" value; a line whose first non-blank is ";"
// is a comment; any other line carries nothing. Lines end with CR LF or LF,
// and the last line may have no end; a CR alone ends no line. Names are
// matched without regard to ASCII letter case, with blanks (spaces and tabs)
// around them ignored; values lose the blanks at both ends. Lines before the
// first header belong to no section. When a section or a key occurs more than
// once, the first occurrence is the one read and the one rewritten; the later
// ones are kept but never seen. A UTF-8 byte order mark at the start of the
// file (as some editors save it) is not part of the first line: it is kept
// aside and given back in front.
//
// Reading costs time in proportion to the file and memory of a small multiple
// of it, whatever its lines: a run of lines that carry nothing (blank lines,
// comments) is held as one.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

class IniDocument {
public:
    // Takes any bytes at all; what is not in the form above is kept as lines
    // that carry nothing. Throws std::length_error for 4 GiB or more, far
    // past any file this program reads.
    explicit IniDocument(std::string_view bytes = {});
    // The same, taking the bytes over rather than copying them: a file read
    // whole is held once, not twice.
    static IniDocument fromBytes(std::string bytes);

    // The value of the key in the section, blanks trimmed; nullopt when the
    // section or the key is missing.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;

    // Whether the section has a header line in the file (with keys or without).
    bool hasSection(std::string_view section) const;

    // Calls visit with the name and value (blanks trimmed) of each key line of
    // the section that value() reads, in the file's order, a key given twice
    // twice; false when the section is missing. One pass over the section,
    // where value() would look again for every key.
    bool forEachKey(std::string_view section,
                    const std::function<void(std::string_view name, std::string_view value)>& visit) const;

    // Sets the key's value. An existing key line keeps everything up to its
    // "=" and its line end; a new key goes after the last key line of its
    // section (right after the header when it has none); a new section goes at
    // the end of the file. Added lines end with CR LF. Each CR or LF in the
    // value becomes a space, so a value never splits into two lines.
    // Section and key names must be non-empty and hold no CR, LF, "]" or "=".
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // The whole file as bytes.
    std::string bytes() const;

    // One line as the reader takes it, for a look at every line of the file.
    struct Line {
        enum class Kind { comment, header, key, other };
        std::size_t number = 0;  // 1 for the first line
        Kind kind = Kind::other;
        std::string_view text;   // without its line end
        std::string_view end;    // "\r\n", "\n", or "" for a last line without one
        std::string_view name;   // header: between "[" and "]"; key: before "="; blanks trimmed
        std::string_view value;  // key: after the first "=", blanks trimmed; header: after "]"
    };
    // Calls visit for every line of the file that is not blank, in order;
    // blank lines (empty, or blanks alone) carry nothing and are counted only.
    void forEachLine(const std::function<void(const Line&)>& visit) const;

    bool hasByteOrderMark() const { return !m_byteOrderMark.empty(); }

    // The reader's match of two names: equal once the blanks at their ends
    // are dropped and ASCII letters folded.
    static bool sameName(std::string_view a, std::string_view b);
    // text without the blanks (spaces and tabs) at its ends.
    static std::string_view trimBlanks(std::string_view text);

private:
    struct TakeOver {};
    IniDocument(TakeOver, std::string bytes);

    enum Kind : std::uint8_t { kHeader, kKey, kPassive };
    enum End : std::uint8_t { kNoEnd, kLf, kCrLf };
    // A header line, a key line, or a run of lines that carry nothing, whose
    // text holds the line ends between them and not the last one. 8 bytes,
    // as a file of short lines has a record for nearly every few bytes.
    struct Record {
        std::uint32_t begin = 0;  // in m_text
        std::uint32_t size : 28;  // text, the last line end left out
        std::uint32_t end : 2;    // End of the last line
        std::uint32_t kind : 2;   // Kind
    };
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    std::string_view textOf(const Record& record) const;
    // A record of text added to m_text, for a line that a change writes.
    Record addedLine(std::string_view text, End end);
    // Which of the three a line is, by the form above.
    static Kind kindOf(std::string_view text);
    // Where the lines of bytes go (count only, when records is null).
    static std::size_t splitLines(std::string_view bytes, std::vector<Record>* records);

    // Index in m_headers of the section's first header, or kNotFound.
    std::size_t findSection(std::string_view section) const;
    // Index in m_records one past the last record of the section of header h.
    std::size_t sectionEnd(std::size_t h) const;
    // Index in m_records of the first key line of the key in the records
    // [first, end), or kNotFound.
    std::size_t findKey(std::size_t first, std::size_t end, std::string_view key) const;
    // Gives record index a line end if it has none, so that a line can follow it.
    void endLine(std::size_t index);
    // Puts record at index, keeping m_headers in step.
    void insertRecord(std::size_t index, Record record);
    void indexHeaders();

    std::string m_text;  // the file after its byte order mark, then each line a change wrote
    std::vector<Record> m_records;
    std::vector<std::uint32_t> m_headers;  // indexes in m_records of the header lines, in order
    std::string_view m_byteOrderMark;      // "" or the UTF-8 mark the file began with
};

}  // namespace tavrin
