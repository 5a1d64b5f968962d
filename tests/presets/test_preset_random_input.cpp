// Save.ini is outside input: a user may edit it, another program may write
// it, a disk may hand back garbage. Seeded random files, biased towards the
// pieces of the INI form so that they reach every branch of the reader.

#include "presets/ini_document.h"
#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing_support::putFile;
using testing_support::TempDir;

// The sections and keys that random reads and writes pick from: both forms of preset number, one
// key of each kind, and the last entry.
constexpr std::array<std::string_view, 2> kSections{"IO-1", "IO5"};
constexpr std::array<std::string_view, 4> kKeys{"Data1", "DataCHK1", "DataCBX1", "Data16"};

// Draws all input from one seeded mt19937, so a run repeats exactly and a failing round number is
// enough to reproduce it.
class RandomIni {
public:
    explicit RandomIni(unsigned seed) : m_random(seed) {}

    std::string file()
    {
        // Pieces of the INI form, with letter-case variants, blanks inside brackets, each line
        // ending alone and a NUL byte, so random files hit the reader's edge cases.
        static constexpr std::array<std::string_view, 26> kPieces{"[",
                                                                  "]",
                                                                  "=",
                                                                  "\r\n",
                                                                  "\n",
                                                                  "\r",
                                                                  " ",
                                                                  "\t",
                                                                  ";",
                                                                  "IO-1",
                                                                  "io-1",
                                                                  "IO5",
                                                                  "[IO5]\r\n",
                                                                  "[ io5 ]\n",
                                                                  "Data1",
                                                                  "DATACHK1",
                                                                  "DataCBX1",
                                                                  "data16",
                                                                  "Data1=",
                                                                  "$",
                                                                  "0x",
                                                                  "-",
                                                                  "7",
                                                                  "FF 00",
                                                                  "\xE4\xB8\xAD",
                                                                  std::string_view("\0", 1)};
        std::string bytes;
        const unsigned pieces = below(300);
        for (unsigned i = 0; i < pieces; ++i) {
            // About one draw in four is a raw byte instead of a piece.
            if (below(4) == 0)
                bytes += static_cast<char>(below(256));
            else
                bytes += kPieces[below(kPieces.size())];
        }
        // About one file in fifty ends with a 3000-byte run of one hex digit. That is longer than
        // the first 2047 bytes a read keeps.
        if (below(50) == 0) bytes += std::string(3000, "0123456789ABCDEF"[below(16)]);
        return bytes;
    }

    std::string value()
    {
        // Line breaks, =, brackets and ; are in the set, so written values must survive characters
        // that mean something in the INI form.
        static constexpr std::string_view kChars = "0123456789ABCDEF \t\r\n=[];\xC3\xA9";
        std::string text;
        const unsigned length = below(20);
        for (unsigned i = 0; i < length; ++i) text += kChars[below(kChars.size())];
        return text;
    }

    std::string_view section() { return kSections[below(kSections.size())]; }
    std::string_view key() { return kKeys[below(kKeys.size())]; }

private:
    // Uniform over 0 to bound-1. Every caller passes a bound above zero, so a draw of 0 can give
    // an empty file or value.
    unsigned below(std::size_t bound)
    {
        return std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(bound) - 1)(m_random);
    }

    std::mt19937 m_random;
};

// What a read gives back for a written value: line breaks as spaces, no
// blanks at the ends.
std::string asRead(std::string value)
{
    // Each CR and each LF becomes one space, so AA\r\nBB reads as AA  BB. Only spaces and tabs are
    // then trimmed from both ends.
    for (char& c : value) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const std::size_t first = value.find_first_not_of(" \t");
    // An all-blank or empty value reads as empty.
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

TEST(PresetRandomInput, ReadsOfAnyFileGiveWellFormedEntries)
{
    const TempDir folder;
    const PresetStore store(folder / "Save.ini");
    // A fixed seed, so every run checks the same 2000 files.
    RandomIni random(20240501);
    for (int round = 0; round < 2000; ++round) {
        // Each round replaces the file behind the store's back; the store's reads then see the new
        // bytes.
        putFile(store.path(), random.file());
        for (int preset : {-1, 5}) {
            EntryTable table;
            store.LoadPreset(preset, table);
            for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
                const DataEntry e = table.entry(n).record();
                ASSERT_LE(e.dataText.size(), PresetStore::kMaxValueBytes) << round;
                // Whatever the file holds, a load leaves every entry in range: data no longer than
                // a read keeps, a two-character length and a baud choice from -1 to 7.
                ASSERT_EQ(e.lengthText.size(), 2u) << round;
                ASSERT_GE(e.baudChoice, -1) << round;
                ASSERT_LE(e.baudChoice, 7) << round;
            }
        }
        const std::string section(random.section());
        const std::string key(random.key());
        EXPECT_LE(store.ReadText(section, key, "").size(), PresetStore::kMaxValueBytes);
        // The results go unchecked: these calls need only return, without throwing, on any bytes.
        store.ReadNumber(section, key, 4);
        store.ReadFlag(section, key, true);
    }
}

// Over any file: the bytes come back unchanged, a written value reads back,
// from the bytes as well as from the document, and no other key changes.
TEST(PresetRandomInput, WritesIntoAnyFileReadBackAndTouchNothingElse)
{
    RandomIni random(7);
    for (int round = 0; round < 4000; ++round) {
        const std::string bytes = random.file();
        IniDocument document(bytes);
        // Parsing and then serialising with no change must give the same bytes, NUL and lone CR
        // included.
        ASSERT_EQ(document.bytes(), bytes) << round;

        const std::string_view section = random.section();
        const std::string_view key = random.key();
        const std::string value = random.value();

        // Collects every other section and key pair, seven of them, as optional values. A key
        // appearing or vanishing therefore counts as a change too.
        const auto snapshotOthers = [&](const IniDocument& d) {
            std::vector<std::optional<std::string>> values;
            for (std::string_view s : kSections) {
                for (std::string_view k : kKeys) {
                    if (s == section && k == key) continue;
                    const auto v = d.value(s, k);
                    values.push_back(v ? std::optional<std::string>(*v) : std::nullopt);
                }
            }
            return values;
        };
        const auto before = snapshotOthers(document);

        document.setValue(section, key, value);
        // Parsed again from the new bytes, so the check covers what the serialised form holds, not
        // just the edited document.
        const IniDocument reread(document.bytes());
        ASSERT_EQ(document.value(section, key), asRead(value)) << round;
        ASSERT_EQ(reread.value(section, key), asRead(value)) << round;
        ASSERT_EQ(snapshotOthers(reread), before) << round;
    }
}

}  // namespace
}  // namespace tavrin
