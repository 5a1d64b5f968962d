// The reader's rules as one pass over a file shares them with the window:
// the names it takes for preset sections and entry keys, the lines it walks,
// and the check's findings on what the window itself writes.

#include "core/hex_codec.h"
#include "presets/ini_document.h"
#include "presets/preset_file_check.h"
#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing_support::fileBytes;
using testing_support::TempDir;

// Every name that IniDocument::sameName matches against the window's names,
// and names one step away from them.
std::vector<std::string> candidateNames()
{
    std::vector<std::string> names{"",          "IO",         "I O5",      "IO 5",      "IO05",   "IO+5",
                                   "IO-0",      "IO-01",      "IO33",      "IO-2",      "IO100",  "IO5 x",
                                   "IO5]",      "\xC4\xB0O5", "Data",      "Data0",     "Data01", "Data17",
                                   "DataCHK",   "DataCHK0",   "DataCBX17", "DataCHK1x", "Data 1", "Dat1",
                                   "DataCHKK1", "#Data1",     "Data100",   "Data-1",    "Data+1", "data\xC4\xB1"};
    for (int preset = kFirstPresetIndex; preset <= kLastPresetIndex; ++preset) {
        const std::string name = PresetStore::sectionName(preset);
        names.insert(names.end(), {name, " " + name + "\t", "io" + name.substr(2), "iO" + name.substr(2)});
    }
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        for (const std::string& key : {PresetStore::dataKey(n), PresetStore::includeKey(n), PresetStore::baudKey(n)}) {
            std::string lower = key;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            names.insert(names.end(), {key, "\t" + key + " ", lower});
        }
    }
    return names;
}

TEST(PresetNames, AreTheNamesThatTheReaderMatches)
{
    for (const std::string& name : candidateNames()) {
        SCOPED_TRACE(name);
        std::optional<int> preset;
        for (int index = kFirstPresetIndex; index <= kLastPresetIndex; ++index)
            if (IniDocument::sameName(name, PresetStore::sectionName(index))) preset = index;
        EXPECT_EQ(presetIndexOf(name), preset);

        std::optional<EntryKey> key;
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            for (const EntryField field : {EntryField::data, EntryField::include, EntryField::baud})
                if (IniDocument::sameName(name, entryKeyName({field, n}))) key = EntryKey{field, n};
        }
        EXPECT_EQ(entryKeyOf(name), key);
    }
}

struct WalkedLine {
    std::size_t number;
    IniDocument::Line::Kind kind;
    std::string text;
    std::string end;
    std::string name;
    std::string value;
    bool operator==(const WalkedLine&) const = default;
};

void PrintTo(const WalkedLine& line, std::ostream* os)
{
    *os << line.number << " kind " << static_cast<int>(line.kind) << " '" << line.text << "' name '" << line.name
        << "' value '" << line.value << "'";
}

std::vector<WalkedLine> walk(const IniDocument& document)
{
    std::vector<WalkedLine> lines;
    document.forEachLine([&](const IniDocument::Line& line) {
        lines.push_back({line.number, line.kind, std::string(line.text), std::string(line.end), std::string(line.name),
                         std::string(line.value)});
    });
    return lines;
}

// Numbered as an editor numbers them, blank lines counted and not shown,
// a CR alone inside its line, the byte order mark no line of its own.
TEST(IniDocumentLines, AreWalkedWithTheirNumbersAndWhatTheReaderTakesFromThem)
{
    using Kind = IniDocument::Line::Kind;
    const IniDocument document("\xEF\xBB\xBF; top\r\n\r\n\n  \t\r\n[ IO5 ] tail\r\n  data1 = 3A 00 \n"
                               "odd\rline\r\n;x=1\n[IO6\n=\n\r\n\r\nlast=1");
    EXPECT_TRUE(document.hasByteOrderMark());
    const std::vector<WalkedLine> expected{
        {1, Kind::comment, "; top", "\r\n", "", ""},
        {5, Kind::header, "[ IO5 ] tail", "\r\n", "IO5", " tail"},
        {6, Kind::key, "  data1 = 3A 00 ", "\n", "data1", "3A 00"},
        {7, Kind::other, "odd\rline", "\r\n", "", ""},
        {8, Kind::comment, ";x=1", "\n", "", ""},
        {9, Kind::other, "[IO6", "\n", "", ""},
        {10, Kind::key, "=", "\n", "", ""},
        {13, Kind::key, "last=1", "", "last", "1"},
    };
    EXPECT_EQ(walk(document), expected);
    EXPECT_EQ(
        walk(IniDocument::fromBytes(std::string("\xEF\xBB\xBF; top\r\n\r\n\n  \t\r\n[ IO5 ] tail\r\n  data1 = 3A 00 \n"
                                                "odd\rline\r\n;x=1\n[IO6\n=\n\r\n\r\nlast=1"))),
        expected);
    EXPECT_EQ(walk(IniDocument("\n\n\n")), std::vector<WalkedLine>{});
    EXPECT_EQ(walk(IniDocument("\n\nk=v\n")), (std::vector<WalkedLine>{{3, Kind::key, "k=v", "\n", "k", "v"}}));
}

TEST(IniDocumentLines, KeysOfASectionComeInTheFileOrderFromItsFirstHeader)
{
    const IniDocument document(
        "[IO5]\r\nData1=a\r\n;Data2=x\r\n\r\nData1=b\r\n[IO6]\r\nData1=c\r\n[io5]\r\nData3=d\r\n");
    std::vector<std::string> keys;
    EXPECT_TRUE(document.forEachKey(" io5", [&](std::string_view name, std::string_view value) {
        keys.push_back(std::string(name) + "=" + std::string(value));
    }));
    EXPECT_EQ(keys, (std::vector<std::string>{"Data1=a", "Data1=b"}));
    EXPECT_FALSE(document.forEachKey("IO7", [](std::string_view, std::string_view) {}));
    EXPECT_TRUE(document.hasSection("IO6"));
    EXPECT_FALSE(document.hasSection("IO7"));
}

// A change of a file whose blank lines and comments are held as runs keeps
// every byte of them, wherever the change goes.
TEST(IniDocumentLines, RunsOfBlankLinesAndCommentsKeepTheirBytesAcrossChanges)
{
    IniDocument document("\n\n; a\r\n\n[IO5]\n\n\r\n;b\nData1=x\n\n\n;c\n\n[IO6]\n\n\n");
    document.setValue("IO5", "Data2", "y");
    document.setValue("IO6", "Data1", "z");
    document.setValue("IO7", "Data1", "w");
    EXPECT_EQ(document.bytes(), "\n\n; a\r\n\n[IO5]\n\n\r\n;b\nData1=x\nData2=y\r\n\n\n;c\n\n[IO6]\nData1=z\r\n\n\n"
                                "[IO7]\r\nData1=w\r\n");
}

// Rows a window may hold, each saved as the window saves them.
void fillRandomly(EntryTable& table, std::mt19937& random)
{
    const auto below = [&](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); };
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EntryRow& row = table.entry(n);
        std::string data;
        const int pairs = below(4) == 0 ? 0 : below(255) + 1;
        for (int i = 0; i < pairs; ++i) data += (i ? " " : "") + ByteToHex(below(256));
        row.setDataText(data);
        row.setIncludeMark(!data.empty() && below(2) == 0);
        row.setBaudChoice(row.includeMark() ? 1 + below(7) : below(9) - 1);
    }
}

// The window's Save of any rows it can send reads back exactly as written:
// the check tells not one line, and reads the rows the window reads.
TEST(PresetFileCheck, TellsNothingOfWhatTheWindowSaves)
{
    const TempDir folder;
    std::mt19937 random(2026);
    for (int round = 0; round < 20; ++round) {
        PresetStore store(folder / ("Save" + std::to_string(round) + ".ini"), nullptr);
        for (int preset = kFirstPresetIndex; preset <= kLastPresetIndex; preset += 1 + round % 5) {
            EntryTable table;
            fillRandomly(table, random);
            store.SavePreset(preset, table);
        }
        const IniDocument document(fileBytes(store.path()));
        std::vector<std::string> told;
        const PresetFileSections sections = checkPresetFile(document, [&](const PresetFinding& finding) {
            told.push_back(std::to_string(finding.line) + ": " + finding.message);
        });
        EXPECT_EQ(told, std::vector<std::string>{}) << round;
        for (int preset = kFirstPresetIndex; preset <= kLastPresetIndex; ++preset) {
            EntryTable loaded;
            store.LoadPreset(preset, loaded);
            const bool saved = (preset - kFirstPresetIndex) % (1 + round % 5) == 0;
            ASSERT_EQ(sections.of(preset).has_value(), saved) << round << " IO" << preset;
            if (!saved) continue;
            for (std::size_t i = 0; i < EntryTable::kEntryCount; ++i) {
                const DataEntry& got = (*sections.of(preset))[i];
                const DataEntry expected = loaded.entry(static_cast<int>(i) + 1).record();
                EXPECT_EQ(got.dataText, expected.dataText);
                EXPECT_EQ(got.includeMark, expected.includeMark);
                EXPECT_EQ(got.baudChoice, expected.baudChoice);
            }
        }
    }
}

// A sink that wants few findings in words gets only those, in the order of
// the lines, and is asked about every one.
TEST(PresetFileCheck, AsksBeforeItPutsAFindingIntoWords)
{
    std::string file = "[IO1]\r\nDataCHK1=1\r\n";
    for (int i = 0; i < 50; ++i) file += "Dat" + std::to_string(i % 16 + 1) + "=AA\r\n";
    const IniDocument document(file);
    class FirstThree final : public PresetFindingSink {
    public:
        bool wants(std::string_view section, bool changesWhatIsSent) override
        {
            EXPECT_EQ(section, "IO1");
            departures += changesWhatIsSent ? 1 : 0;
            return ++asked <= 3;
        }
        void take(const PresetFinding& finding) override { lines.push_back(finding.line); }
        int asked = 0;
        int departures = 0;
        std::vector<std::size_t> lines;
    } sink;
    checkPresetFile(document, sink);
    EXPECT_EQ(sink.asked, 50);
    EXPECT_EQ(sink.departures, 4);  // Dat1 of an included entry, four times
    EXPECT_EQ(sink.lines, (std::vector<std::size_t>{3, 4, 5}));
}

}  // namespace
}  // namespace tavrin
