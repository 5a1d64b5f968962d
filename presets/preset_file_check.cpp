/*
 * Checks a parsed preset INI document and sends each finding to a sink, with the line number, the
 * section, and whether it changes what a run sends. FileCheck goes over the lines twice.
 * readSections records which headers hold key lines, the first header of each preset section, the
 * first line of each entry key in it, and the values that PresetSection takes, and it then loads
 * the entries through EntryTable. tellLine then walks the lines again, tracking the current place
 * and section, and judges headers, keys, comments and other lines against what the first pass
 * read. The loaded entries of each preset section are the result.
 */
#include "presets/preset_file_check.h"

#include "core/entry_refusal.h"
#include "core/hex_codec.h"
#include "core/shown_text.h"
#include "presets/preset_store.h"
#include "presets/profile_integer.h"

#include <algorithm>
#include <vector>

namespace tavrin {
namespace {

using Line = IniDocument::Line;

// One slot for each field of each entry; slotOf turns a key into its slot from its field and its
// 1-based entry number.
constexpr std::size_t kKeysPerSection = 3 * EntryTable::kEntryCount;
// Enough of a line to find it by; a value may be 64 MiB long.
constexpr std::size_t kExcerptBytes = 60;
constexpr std::size_t kLoneDigitsShown = 4;
constexpr char kEntryKeys[] = "entry keys are Data1..Data16, DataCHK1..16, DataCBX1..16";
constexpr char kPresetSections[] = "preset sections are IO-1, IO0 and IO1 to IO32";

std::size_t slotOf(EntryKey key)
{
    return static_cast<std::size_t>(key.field) * EntryTable::kEntryCount + static_cast<std::size_t>(key.entry - 1);
}

char lowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text holds word, written in lower case, ASCII letter case aside.
bool holdsFolded(std::string_view text, std::string_view word)
{
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (std::equal(word.begin(), word.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char w, char t) { return w == lowerLetter(t); }))
            return true;
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Text from the file, shown safely and, when long, cut at a character.
std::string excerpt(std::string_view text)
{
    if (text.size() <= kExcerptBytes) return shownText(text);
    std::size_t cut = kExcerptBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return shownText(text.substr(0, cut)) + "...";
}

std::string quoted(std::string_view text)
{
    // Appended piece by piece: GCC 12 at -O3 takes "'" + std::string(...)
    // for an overlapping copy (a false -Wrestrict, GCC bug 105651).
    std::string shown = "'";
    shown.append(excerpt(text)).append("'");
    return shown;
}

std::string bytesCounted(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// "DataCBX1=9600", or "DataCBX1 is empty" where there is nothing to show.
std::string keyAndValue(EntryKey key, std::string_view value)
{
    return value.empty() ? entryKeyName(key) + " is empty" : entryKeyName(key) + "=" + excerpt(value);
}

std::string baudShown(int choice)
{
    // Index 0 of kBaudList is never shown as a rate; 0 is reported as no rate chosen, and any
    // negative or out-of-range choice as nothing selected.
    if (choice >= 1 && choice < static_cast<int>(kBaudList.size()))
        return std::string(kBaudList[static_cast<std::size_t>(choice)].text) + " baud";
    return choice == 0 ? "no baud rate chosen" : "nothing selected";
}

// The baud list as a user has to write it: "1 = 1200, ... 7 = 115200".
std::string baudChoices()
{
    std::string text = "the choices are ";
    for (std::size_t i = 1; i < kBaudList.size(); ++i) {
        if (i > 1) text += ", ";
        text += std::to_string(i) + " = " + kBaudList[i].text;
    }
    return text + "; 0 and -1 choose none";
}

// The choice whose rate is number (4 for 9600), or nullopt.
std::optional<int> choiceOfRate(std::int32_t number)
{
    for (std::size_t i = 1; i < kBaudList.size(); ++i)
        if (std::to_string(number) == kBaudList[i].text) return static_cast<int>(i);
    return std::nullopt;
}

// The digits of a data text that a run sends as a byte each on their own,
// found as HexStrToBytes takes pairs: "3A 0X" has one, the 0.
std::string loneDigitsShown(std::string_view text)
{
    std::vector<char> lone;
    for (std::size_t i = 0; i < text.size();) {
        if (!isHexDigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && isHexDigit(static_cast<unsigned char>(text[i + 1]))) {
            i += 2;
            continue;
        }
        lone.push_back(text[i]);
        i += 2;
    }
    if (lone.empty()) return {};
    std::string shown = "a hex digit that stands alone is sent as a byte of its own:";
    // Only the first kLoneDigitsShown digits are listed, and ", ..." marks that there are more.
    for (std::size_t i = 0; i < lone.size() && i < kLoneDigitsShown; ++i) {
        // Lower-case a to f are shown in upper case, so "a" reads "A as 0A".
        const char digit = static_cast<char>(lone[i] >= 'a' ? lone[i] - 'a' + 'A' : lone[i]);
        shown += std::string(i ? ", " : " ") + digit + " as 0" + digit;
    }
    if (lone.size() > kLoneDigitsShown) shown += ", ...";
    return shown;
}

// What a run does with a data text other than send its pairs: "" for text
// in the normal form, and for pairs written without spaces.
std::string dataNotes(std::string_view text)
{
    std::string notes;
    if (const std::string skipped = notHexShown(text); !skipped.empty())
        notes = "not hex, skipped by a run: " + skipped;
    // The two notes, when both are present, are joined with "; ".
    if (const std::string lone = loneDigitsShown(text); !lone.empty()) notes += (notes.empty() ? "" : "; ") + lone;
    return notes;
}

// The entry and field that an unknown key seems meant for ("Dat1", "DataCHK01",
// "#Data3"): the number at its end, and a field by the letters before it.
std::optional<EntryKey> meantFor(std::string_view name)
{
    // The trailing digits give the entry number. Leading zeros are dropped, at most two
    // significant digits are allowed, and all zeros is refused. "DataCHK01" gives digits "01" and
    // entry 1, and the base "DataCHK" holds "chk", so it is taken for the include mark.
    const std::string_view key = IniDocument::trimBlanks(name);
    std::size_t digits = key.size();
    while (digits > 0 && isDigit(key[digits - 1])) --digits;
    const std::string_view number = key.substr(digits);
    const std::size_t significant = number.find_first_not_of('0');
    if (number.empty() || significant == std::string_view::npos || number.size() - significant > 2) return std::nullopt;
    int entry = 0;
    for (const char c : number.substr(significant)) entry = entry * 10 + (c - '0');
    // Entry 0 cannot reach this line, since a number of only zeros was refused above.
    if (entry > EntryTable::kEntryCount) return std::nullopt;
    // Letters of "CHK" and "CBX" that a slip of the keyboard leaves.
    const std::string_view base = key.substr(0, digits);
    // The include letters are tried before the baud and data letters, so "DataCHK" counts as
    // include even though it also holds "da".
    for (const std::string_view part : {"chk", "ch", "hk", "check"})
        if (holdsFolded(base, part)) return EntryKey{EntryField::include, entry};
    for (const std::string_view part : {"cbx", "cb", "bx", "baud"})
        if (holdsFolded(base, part)) return EntryKey{EntryField::baud, entry};
    for (const std::string_view part : {"dat", "da", "ta"})
        if (holdsFolded(base, part)) return EntryKey{EntryField::data, entry};
    return std::nullopt;
}

// A section name that someone meant for a preset: "IO", then digits with
// perhaps blanks, signs or leading zeros ("IO 7", "IO07", "IO+7", "IO33").
bool looksLikePreset(std::string_view name)
{
    const std::string_view key = IniDocument::trimBlanks(name);
    // "IO" is matched without regard to case; the rest may hold only digits, signs and blanks,
    // with at least one digit, so "IOx" and "IO+" are refused.
    if (key.size() < 3 || lowerLetter(key[0]) != 'i' || lowerLetter(key[1]) != 'o') return false;
    const std::string_view rest = key.substr(2);
    return rest.find_first_not_of("0123456789+- \t") == std::string_view::npos &&
           rest.find_first_of("0123456789") != std::string_view::npos;
}

// The preset section such a name was likely meant as: "IO 07" as IO7.
std::optional<int> meantPreset(std::string_view name)
{
    // Blanks and '+' are dropped and a leading '-' is kept, then leading zeros are stripped: "IO
    // 07" becomes IO7 and "IO-01" becomes IO-1, which presetIndexOf then judges.
    std::string key;
    for (const char c : IniDocument::trimBlanks(name).substr(2))
        if (c != ' ' && c != '\t' && c != '+') key += c;
    const bool negative = !key.empty() && key.front() == '-';
    std::string number = key.substr(negative ? 1 : 0);
    const std::size_t significant = number.find_first_not_of('0');
    number = significant == std::string::npos ? "0" : number.substr(significant);
    return presetIndexOf("IO" + std::string(negative ? "-" : "") + number);
}

bool hasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is allowed, and CR is left out because its own finding in tellLine covers it; DEL
        // (0x7F) counts as a control character.
        return (byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F;
    });
}

class FileCheck {
public:
    FileCheck(const IniDocument& document, PresetFindingSink& sink) : m_document(document), m_sink(sink) {}

    // readSections must run first, because tellLine judges each line against m_read and the
    // holds-keys flags that it fills.
    PresetFileSections run()
    {
        readSections();
        m_document.forEachLine([this](const Line& line) { tellLine(line); });
        PresetFileSections sections;
        for (std::size_t i = 0; i < kPresetSectionCount; ++i) sections.sections[i] = m_read[i].loaded;
        return sections;
    }

private:
    // One preset section as the reader reads it: the first occurrence of its name.
    struct Reading {
        std::size_t headerLine = 0;  // 0: no header of it in the file
        PresetSection values;
        std::array<std::size_t, kKeysPerSection> keyLines{};  // the line read for each entry key, 0: none
        std::optional<EntryRecords> loaded;                   // when it holds an entry key
    };
    enum class Place { beforeAnySection, presetRead, notRead };

    static std::size_t indexOf(int presetIndex) { return static_cast<std::size_t>(presetIndex - kFirstPresetIndex); }

    Reading& reading() { return m_read[indexOf(m_preset)]; }
    // This dereferences loaded, so it may be used only while the current section holds loaded
    // entries.
    const DataEntry& entry(int n) { return (*reading().loaded)[static_cast<std::size_t>(n - 1)]; }

    // words gives the message; it is only called for a finding that the sink wants.
    template <class Words>
    void tell(std::size_t line, std::string_view section, bool changesWhatIsSent, const Words& words)
    {
        // The sink is asked first, so the words lambda, which builds the message string, runs only
        // for a finding the sink takes.
        if (m_sink.wants(section, changesWhatIsSent))
            m_sink.take(PresetFinding{line, std::string(section), changesWhatIsSent, words()});
    }

    // The first pass: what the reader takes from each preset section, and
    // which sections hold key lines at all.
    void readSections()
    {
        std::optional<int> preset;
        m_document.forEachLine([&](const Line& line) {
            if (line.kind == Line::Kind::header) {
                // One flag pair is pushed for each header, so the flags' index is the header's
                // ordinal, which tellHeader follows through m_header.
                m_holdsKeys.push_back(false);
                m_holdsEntryKeys.push_back(false);
                preset = presetIndexOf(line.name);
                // Only the first header of a preset name is recorded; a repeat clears preset, so
                // the keys under it are never read.
                if (preset && m_read[indexOf(*preset)].headerLine == 0)
                    m_read[indexOf(*preset)].headerLine = line.number;
                else
                    preset.reset();
                return;
            }
            // Key lines before any header are ignored here, because no flag exists yet to mark.
            if (line.kind != Line::Kind::key || m_holdsKeys.empty()) return;
            const std::optional<EntryKey> key = entryKeyOf(line.name);
            // A section is marked as holding keys even when it is no preset section, so that its
            // header finding can tell it.
            m_holdsKeys.back() = true;
            if (!key) return;
            m_holdsEntryKeys.back() = true;
            if (!preset) return;
            Reading& read = m_read[indexOf(*preset)];
            // Only the first line of each key is recorded, but every line is passed to take, and
            // PresetSection decides which value stands.
            if (read.keyLines[slotOf(*key)] == 0) read.keyLines[slotOf(*key)] = line.number;
            read.values.take(line.name, line.value);
        });
        for (Reading& read : m_read) {
            // A section without entry keys keeps loaded empty, which later findings read as a
            // section that a run does not find.
            if (!read.values.holdsEntries()) continue;
            EntryTable table;
            read.values.load(table);
            read.loaded = table.records();
        }
    }

    void tellLine(const Line& line)
    {
        // Once the UTF-16 finding is told, no later line is judged.
        if (m_utf16) return;
        // Only the first line is checked for a UTF-16 byte order mark.
        if (line.number == 1 && (line.text.starts_with("\xFF\xFE") || line.text.starts_with("\xFE\xFF"))) {
            // Every other byte is a 0, so no header is ever found; what
            // follows would be a line of noise each.
            m_utf16 = true;
            tell(1, "", true, [&] {
                return "the file is UTF-16 (it begins with the byte order mark " +
                       std::string(line.text[0] == '\xFF' ? "FF FE" : "FE FF") +
                       "): the reader takes its bytes for 8-bit text and finds no section in it; save it as UTF-8";
            });
            return;
        }
        switch (line.kind) {
        case Line::Kind::header: tellHeader(line); break;
        case Line::Kind::key: tellKey(line); break;
        case Line::Kind::comment: tellComment(line); break;
        case Line::Kind::other: tellOther(line); break;
        }
        // A finding about CR or stray bytes belongs to the section only while a read preset
        // section is current; otherwise it has no section.
        const bool inPreset = m_place == Place::presetRead;
        const std::string_view where = inPreset ? std::string_view(m_section) : std::string_view();
        if (line.text.find('\r') != std::string_view::npos)
            tell(line.number, where, inPreset, [] {
                return std::string(
                    "a CR alone ends no line (only CR LF and LF do): what follows it is part of this line");
            });
        if (hasControlCharacter(line.text) || !isUtf8(line.text))
            tell(line.number, where, false,
                 [&] { return "control characters or bytes that are not UTF-8: " + excerpt(line.text); });
    }

    void tellHeader(const Line& line)
    {
        // m_header starts at the largest size_t value, so the first increment wraps it to 0 and
        // matches the first flag pushed.
        ++m_header;
        const std::optional<int> preset = presetIndexOf(line.name);
        // A header is the read one only when it is the first header recorded for its preset.
        if (preset && m_read[indexOf(*preset)].headerLine == line.number) {
            m_place = Place::presetRead;
            m_preset = *preset;
            m_section = PresetStore::sectionName(*preset);
            // The name as written differs from the name PresetStore gives the section, for example
            // "io7" against IO7.
            if (line.name != m_section)
                tell(line.number, m_section, false, [&] {
                    return quoted(line.name) + " is read as section " + m_section +
                           ": section names match whatever their letter case";
                });
            const std::string_view after = IniDocument::trimBlanks(line.value);
            // Text holding a CR is left to the CR finding, so the same line is not told twice.
            if (!after.empty() && after.find('\r') == std::string_view::npos)
                tell(line.number, m_section, false, [&] { return "text after ']' is not read: " + quoted(after); });
            tellWithoutEntries(line.number);
            return;
        }
        m_place = Place::notRead;
        // A repeated or unread header changes what is sent only when keys stand under it.
        const bool holdsKeys = m_holdsKeys[m_header];
        if (preset) {
            const std::string name = PresetStore::sectionName(*preset);
            tell(line.number, name, holdsKeys, [&] {
                return "section " + name + " given again: only the first, at line " +
                       std::to_string(m_read[indexOf(*preset)].headerLine) + ", is read" +
                       (holdsKeys ? ", and the keys under this one never are" : "");
            });
            return;
        }
        if (looksLikePreset(line.name)) {
            // A name that only looks like a preset is told under the section it was likely meant
            // for, or under no section when there is none.
            const std::optional<int> meant = meantPreset(line.name);
            const std::string meantName = meant ? PresetStore::sectionName(*meant) : "";
            tell(line.number, meantName, holdsKeys, [&] {
                return "section " + quoted(line.name) + " is never read (" + kPresetSections +
                       ", without blanks, signs or leading zeros)" + (meant ? ": is it " + meantName + "?" : "");
            });
        } else if (m_holdsEntryKeys[m_header]) {
            tell(line.number, "", true, [&] {
                return "section " + quoted(line.name) + " holds entry keys but is never read (" + kPresetSections + ")";
            });
        } else {
            tell(line.number, "", false,
                 [&] { return "section " + quoted(line.name) + " is no preset section: not read"; });
        }
    }

    // A section that a run passes over as missing although its header is there.
    void tellWithoutEntries(std::size_t headerLine)
    {
        // A section that holds entries needs no finding here.
        if (reading().loaded) return;
        tell(headerLine, m_section, false, [&] {
            return m_section + " holds no entry key: a run finds no section " + m_section +
                   " in the file, and the window's Read gives every entry its defaults";
        });
    }

    void tellKey(const Line& line)
    {
        const std::optional<EntryKey> key = entryKeyOf(line.name);
        // A key before any header counts as a change only when it is an entry key.
        if (m_place == Place::beforeAnySection) {
            tell(line.number, "", key.has_value(), [&] {
                return (key ? "entry key " : "key ") + quoted(line.name) +
                       " stands before any section header: never read";
            });
            return;
        }
        // Keys in sections that are never read stay silent, since their header's finding already
        // covers them.
        if (m_place != Place::presetRead) return;
        if (!key) {
            tellUnknown(line.number, meantFor(line.name), [&] {
                return "unknown key " + quoted(line.name) + " (" + kEntryKeys + ")" +
                       (line.name.starts_with('#') ? ", and '#' starts no comment, ';' does" : "");
            });
            return;
        }
        const std::size_t first = reading().keyLines[slotOf(*key)];
        // A repeat of the key: same compares this line's value with the value stored, and only a
        // differing value of an entry that matters changes what is sent.
        if (first != line.number) {
            const bool same = *reading().values.stored(*key) == line.value;
            tell(line.number, m_section, !same && changesEntry(*key), [&] {
                return entryKeyName(*key) + " given again" + (same ? " with the same value" : "") +
                       ": only the first, at line " + std::to_string(first) + ", is read";
            });
            return;
        }
        switch (key->field) {
        case EntryField::data: tellData(line, key->entry); break;
        case EntryField::include: tellInclude(line, key->entry); break;
        case EntryField::baud: tellBaud(line, key->entry); break;
        }
    }

    // Whether what the key's line says decides what a run sends: the data
    // and rate of an included entry, and every include mark.
    bool changesEntry(EntryKey key) { return key.field == EntryField::include || entry(key.entry).includeMark; }

    // A line that the reader passes over although it may be meant for an
    // entry; what gives the start of its message.
    template <class Words>
    void tellUnknown(std::size_t line, std::optional<EntryKey> meant, const Words& what)
    {
        const Reading& read = reading();
        // There are three cases: the section holds no entries at all, the line suggests no entry,
        // or it suggests an entry whose outcome is then told.
        if (!read.loaded) {
            tell(line, m_section, meant.has_value(), [&] {
                return what() + ": never read, and " + m_section + " holds no entry key, so a run finds no section " +
                       m_section;
            });
            return;
        }
        if (!meant) {
            tell(line, m_section, false, [&] { return what() + ": not read"; });
            return;
        }
        // When the key this line was meant for is read elsewhere, the message names that line;
        // otherwise it tells the default that the entry falls back to.
        const std::size_t readLine = read.keyLines[slotOf(*meant)];
        tell(line, m_section, changesEntry(*meant), [&] {
            if (readLine != 0)
                return what() + ": never read; " + entryKeyName(*meant) + " at line " + std::to_string(readLine) +
                       " is";
            const std::string n = std::to_string(meant->entry);
            const bool included = entry(meant->entry).includeMark;
            switch (meant->field) {
            case EntryField::include: return what() + ": entry " + n + " is not included";
            case EntryField::baud:
                return what() +
                       (included ? ": entry " + n + " is sent at 9600 baud" : ": entry " + n + " takes 9600 baud");
            case EntryField::data: break;
            }
            return what() + (included ? ": entry " + n + " will send its default text"
                                      : ": entry " + n + " takes its default text");
        });
    }

    void tellData(const Line& line, int n)
    {
        const std::string key = entryKeyName({EntryField::data, n});
        // A value longer than kMaxValueBytes is read only in part, and that counts as a change
        // only for an included entry.
        if (line.value.size() > PresetStore::kMaxValueBytes)
            tell(line.number, m_section, entry(n).includeMark, [&] {
                return key + " is " + std::to_string(line.value.size()) + " bytes long: only its first " +
                       std::to_string(PresetStore::kMaxValueBytes) + " are read";
            });
        // The data of an entry that is not included is never sent, so no refusal is checked for
        // it.
        if (!entry(n).includeMark) return;
        // The rate is checked first by a run; the data is told all the same,
        // as the next thing a run would refuse.
        DataEntry rated = entry(n);
        // Any unusable rate is replaced by the default choice, so the refusal found concerns the
        // data; tellBaud tells about the rate.
        if (rated.baudChoice <= 0) rated.baudChoice = kDefaultBaudChoice;
        const std::string notes = dataNotes(rated.dataText);
        if (const std::optional<Refusal> refusal = entryRefusal(n, rated)) {
            tell(line.number, m_section, true, [&] {
                const std::string& text = rated.dataText;
                const auto count = static_cast<std::size_t>(dataByteCount(text));
                std::string cause;
                switch (refusal->reason) {
                // NoData is worded by whether the text is empty or holds only spaces.
                case RefusalReason::NoData: cause = key + (text.empty() ? " is empty" : " holds only spaces"); break;
                case RefusalReason::TooLong: cause = key + " counts " + bytesCounted(count); break;
                default:
                    // Other refusals show the byte count, the converted length, and any notes on
                    // skipped or lone digits.
                    cause = key + " counts " + bytesCounted(count) + " and converts to " +
                            std::to_string(HexStrToBytes(text).size()) + (notes.empty() ? "" : "; " + notes);
                    break;
                }
                return "entry " + std::to_string(n) + ": " + refusal->glossed() + ": " + cause;
            });
            return;
        }
        if (!notes.empty()) tell(line.number, m_section, true, [&] { return key + ": " + notes; });
    }

    void tellInclude(const Line& line, int n)
    {
        // The exact texts "0" and "1" need no finding.
        if (line.value == "0" || line.value == "1") return;
        const std::optional<std::int32_t> number = parseProfileInteger(textRead(line.value));
        const auto shown = [&] {
            return keyAndValue({EntryField::include, n}, line.value) +
                   (number && (*number == 0 || *number == 1) ? " reads as " + std::to_string(*number) : "");
        };
        const auto outcome = [&] {
            return "entry " + std::to_string(n) + (entry(n).includeMark ? " is included" : " is not included");
        };
        // Text that is no number reads as 0, and any number other than 0 or 1 reads as 1; both
        // change what is sent. A 0 or 1 written another way, such as "+1", is only noted.
        if (!number)
            tell(line.number, m_section, true, [&] {
                return shown() + ": an include mark is 1 or 0, and what is no number reads as 0: " + outcome();
            });
        else if (*number == 0 || *number == 1)
            tell(line.number, m_section, false, [&] { return shown() + ": " + outcome(); });
        else
            tell(line.number, m_section, true, [&] {
                return shown() + ": an include mark is 1 or 0, and any other number reads as 1: " + outcome();
            });
    }

    void tellBaud(const Line& line, int n)
    {
        const EntryKey key{EntryField::baud, n};
        const bool included = entry(n).includeMark;
        const auto shown = [&] { return keyAndValue(key, line.value); };
        const auto notIncluded = [&] {
            return included ? std::string() : "; entry " + std::to_string(n) + " is not included";
        };
        const std::optional<std::int32_t> number = parseProfileInteger(textRead(line.value));
        // A value that is no number, or an empty value, reads as choice 4 (9600 baud).
        if (!number) {
            tell(line.number, m_section, included, [&] {
                return shown() + (line.value.empty() ? "" : " is no number") + ": it reads as 4, 9600 baud" +
                       notIncluded();
            });
            return;
        }
        const int choice = baudChoiceFrom(*number);
        // The number is kept as the choice but written in another form, for example "04", so the
        // finding tells how it reads.
        if (choice == *number && std::to_string(*number) != line.value)
            tell(line.number, m_section, false,
                 [&] { return shown() + " reads as " + std::to_string(*number) + ", " + baudShown(choice); });
        // 0 and -1 are the window's own for an entry left out.
        if (choice > 0 || (choice == *number && !included)) return;
        // The lines below are reached by a choice of 0, by a number mapped to another choice, or
        // by 0 or -1 on an included entry.
        const auto cause = [&] {
            if (choice == 0) return shown() + " chooses no baud rate (0 is the list's prompt)";
            if (choice == *number) return shown() + " selects nothing";
            // A rate written where its choice belongs, such as 9600, gets a hint with the choice
            // it has in the list.
            const std::optional<int> rate = choiceOfRate(*number);
            return shown() +
                   (rate ? " is a baud rate where its choice belongs (" + std::to_string(*rate) + " for " +
                               std::to_string(*number) + ")"
                         : " names no baud choice") +
                   ": " + baudChoices() + "; it reads as -1, nothing selected";
        };
        if (!included) {
            tell(line.number, m_section, false, [&] { return cause() + notIncluded(); });
            return;
        }
        tell(line.number, m_section, true, [&] {
            return "entry " + std::to_string(n) + ": " + entryRefusal(n, entry(n))->glossed() + ": " + cause();
        });
    }

    void tellComment(const Line& line)
    {
        if (m_place != Place::presetRead) return;
        tell(line.number, m_section, false, [&] {
            // The text after ';' is checked for an entry key before '=', so ";Data3=41" is told as
            // Data3 being left out.
            const std::string_view text = IniDocument::trimBlanks(line.text).substr(1);
            const std::size_t equals = text.find('=');
            const std::optional<EntryKey> key =
                equals == std::string_view::npos ? std::nullopt : entryKeyOf(text.substr(0, equals));
            return key ? "a comment, not read: " + entryKeyName(*key) + " is left out here"
                       : std::string("a comment, not read");
        });
    }

    void tellOther(const Line& line)
    {
        const std::string_view text = IniDocument::trimBlanks(line.text);
        const bool inPreset = m_place == Place::presetRead;
        // A line of kind other that begins with '[' is a header without its ']'; it changes what
        // is sent only when the name after '[' looks like a preset.
        if (text.starts_with('[')) {
            tell(line.number, inPreset ? std::string_view(m_section) : std::string_view(),
                 looksLikePreset(text.substr(1)), [&] {
                     return quoted(text) + " has no ']', so it is no section header: the lines after it stay " +
                            (m_place == Place::beforeAnySection ? std::string("before any section")
                             : inPreset                         ? "in " + m_section
                                                                : std::string("in the section before it"));
                 });
            return;
        }
        if (m_place == Place::beforeAnySection) {
            tell(line.number, "", false, [&] { return quoted(text) + " stands before any section header: not read"; });
            return;
        }
        if (!inPreset) return;
        // The first word of the line is tried as a key name, so "Data3 41" is taken as meant for
        // entry 3's data.
        tellUnknown(line.number, meantFor(text.substr(0, text.find_first_of(" \t"))),
                    [&] { return quoted(text) + " has no '=', so it is no key line"; });
    }

    const IniDocument& m_document;
    PresetFindingSink& m_sink;
    std::array<Reading, kPresetSectionCount> m_read;
    std::vector<bool> m_holdsKeys;                        // for each header line, in order: a key line under it
    std::vector<bool> m_holdsEntryKeys;                   // the same for entry keys
    std::size_t m_header = static_cast<std::size_t>(-1);  // the header of the line told, in order
    Place m_place = Place::beforeAnySection;
    int m_preset = kFirstPresetIndex;  // Place::presetRead: the section's preset index
    std::string m_section;             // and its name
    bool m_utf16 = false;
};

// Every finding, in words, to a function.
class ReportEach final : public PresetFindingSink {
public:
    explicit ReportEach(const std::function<void(const PresetFinding&)>& report) : m_report(report) {}
    bool wants(std::string_view, bool) override { return true; }
    void take(const PresetFinding& finding) override { m_report(finding); }

private:
    // Only a reference to the function is kept, so it must outlive this sink; checkPresetFile
    // keeps both alive for the one call.
    const std::function<void(const PresetFinding&)>& m_report;
};

}  // namespace

std::string notHexShown(std::string_view dataText)
{
    std::vector<std::string_view> seen;
    std::string shown;
    // Each distinct character that is neither a space nor a hex digit is listed once, in order of
    // first appearance, separated by spaces.
    for (std::size_t i = 0; i < dataText.size();) {
        // A Chinese character pasted in is told as one, a stray byte alone.
        const std::size_t length = std::max<std::size_t>(utf8CharacterLength(dataText, i), 1);
        const std::string_view character = dataText.substr(i, length);
        i += length;
        if (character == " " || (length == 1 && isHexDigit(static_cast<unsigned char>(character[0])))) continue;
        if (std::find(seen.begin(), seen.end(), character) != seen.end()) continue;
        seen.push_back(character);
        if (!shown.empty()) shown += ' ';
        shown += shownText(character);
    }
    return shown;
}

PresetFileSections checkPresetFile(const IniDocument& document, PresetFindingSink& sink)
{
    return FileCheck(document, sink).run();
}

PresetFileSections checkPresetFile(const IniDocument& document, const std::function<void(const PresetFinding&)>& report)
{
    // The caller's function is wrapped in a sink that wants every finding.
    ReportEach sink(report);
    return checkPresetFile(document, sink);
}

}  // namespace tavrin
