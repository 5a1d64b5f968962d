/*
 * Tests PresetStore, which keeps each preset's entry table as one section of an INI file, and its
 * single-key reads and writes. The PresetFile fixture gives each test a fresh temporary folder and
 * a store on Save.ini inside it. fillTable builds a table distinct per entry and seed, and
 * savedSection gives the exact bytes a save writes for it. Cases cover names, defaults for a
 * missing file or key, the saved form, round trips, untouched neighbours, lenient reading, the
 * length limit, file modes, leftover files, non-regular files and a load's order.
 */
#include "presets/preset_store.h"

#include "core/hex_codec.h"
#include "preset_test_support.h"
#include "recording_entry_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tavrin {
namespace {

using testing_support::fileBytes;
using testing_support::putFile;
using testing_support::TempDir;

class PresetFile : public ::testing::Test {
protected:
    TempDir folder;
    // Declared after folder, so the folder exists before the store is built on its path and is
    // destroyed after it.
    PresetStore store{folder / "Save.ini"};

    // Writes raw bytes straight to the file, bypassing the store.
    void putSaveIni(std::string_view bytes) { putFile(store.path(), bytes); }
    std::string saveIni() const { return fileBytes(store.path()); }
};

// Three bytes an entry, each entry and each seed different from the others,
// and every baud choice from -1 to 7 among them.
void fillTable(EntryTable& table, int seed)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EntryRow& row = table.entry(n);
        // Data is three bytes: the entry number and the seed plus one, both in hex, then C3.
        // Tables therefore differ per entry and per seed.
        row.setDataText(ByteToHex(n) + " " + ByteToHex(seed + 1) + " C3");
        row.setIncludeMark((n + seed) % 2 == 0);
        // Runs from -1 to 7 and stays non-negative inside the modulo for seeds from -1 up. For
        // example, n=1, seed=-1 gives 9%9-1 = -1, and n=2, seed=5 gives 16%9-1 = 6.
        row.setBaudChoice((n + seed + 9) % 9 - 1);
    }
}

// The section as a save writes it: header and 48 key lines, all CR LF.
std::string savedSection(const std::string& header, const EntryTable& table)
{
    // Header first, then for each entry its Data, DataCHK and DataCBX lines in that order. The
    // flag is written as 1 or 0 and the baud choice as a signed decimal.
    std::string bytes = "[" + header + "]\r\n";
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry e = table.entry(n).record();
        const std::string number = std::to_string(n);
        bytes += "Data" + number + "=" + e.dataText + "\r\n";
        bytes += "DataCHK" + number + "=" + (e.includeMark ? "1" : "0") + "\r\n";
        bytes += "DataCBX" + number + "=" + std::to_string(e.baudChoice) + "\r\n";
    }
    return bytes;
}

TEST(PresetNames, SectionsAndKeys)
{
    // Preset -1 keeps its sign in the section name, and no number is padded.
    const std::pair<int, const char*> sections[] = {{-1, "IO-1"}, {0, "IO0"},   {1, "IO1"},
                                                    {5, "IO5"},   {17, "IO17"}, {32, "IO32"}};
    for (const auto& [index, name] : sections) EXPECT_EQ(PresetStore::sectionName(index), name);
    EXPECT_EQ(PresetStore::dataKey(1), "Data1");
    EXPECT_EQ(PresetStore::includeKey(9), "DataCHK9");
    EXPECT_EQ(PresetStore::baudKey(16), "DataCBX16");
}

TEST_F(PresetFile, NoFileGivesDefaultsAndCreatesNothing)
{
    EntryTable table;
    store.LoadPreset(-1, table);
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry e = table.entry(n).record();
        EXPECT_EQ(e.dataText, EntryTable::DefaultDataText(n));
        // The default length text is 0B for entries 1 to 9 and 0C from entry 10 on.
        EXPECT_EQ(e.lengthText, n <= 9 ? "0B" : "0C");
        EXPECT_EQ(e.baudChoice, kDefaultBaudChoice);
        EXPECT_FALSE(e.includeMark);
    }
    EXPECT_EQ(store.ReadText("IO-1", "Data1", "dflt"), "dflt");
    EXPECT_EQ(store.ReadNumber("IO-1", "DataCBX1", 4), 4);
    EXPECT_TRUE(store.ReadFlag("IO-1", "DataCHK1", true));
    // Neither a load nor a read of a missing file creates Save.ini or its lock.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(PresetFile, SaveWritesTheKeysInTheirForm)
{
    EntryTable table;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        table.entry(n).setDataText(EntryTable::DefaultDataText(n));
        table.entry(n).setBaudChoice(kDefaultBaudChoice);
    }
    // Sets up the edge forms: one mark set, empty data, baud 0 and baud -1.
    table.entry(1).setIncludeMark(true);
    table.entry(2).setDataText("");
    table.entry(2).setBaudChoice(0);
    table.entry(16).setBaudChoice(-1);
    store.SavePreset(5, table);

    const std::string expected = savedSection("IO5", table);
    EXPECT_EQ(saveIni(), expected);
    // Entry 1 keeps its default data text and baud 4. Entry 2 is written with an empty value
    // rather than left out.
    EXPECT_NE(expected.find("Data1=3A 00 08 00 03 03 03 0D 31 56 31\r\nDataCHK1=1\r\nDataCBX1=4\r\n"
                            "Data2=\r\nDataCHK2=0\r\nDataCBX2=0\r\n"),
              std::string::npos);
    EXPECT_NE(expected.find("DataCBX16=-1\r\n"), std::string::npos);
}

TEST_F(PresetFile, AllSixteenEntriesOfEveryPresetRoundTrip)
{
    // Every preset the selector names, so the file ends up with all 34
    // sections and each load has to pick its own out of them.
    for (int preset = -1; preset <= 32; ++preset) {
        EntryTable table;
        fillTable(table, preset);
        store.SavePreset(preset, table);
    }
    for (int preset = -1; preset <= 32; ++preset) {
        EntryTable saved;
        fillTable(saved, preset);
        EntryTable loaded;
        store.LoadPreset(preset, loaded);
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            const DataEntry want = saved.entry(n).record();
            const DataEntry got = loaded.entry(n).record();
            EXPECT_EQ(got.dataText, want.dataText) << preset << "/" << n;
            EXPECT_EQ(got.baudChoice, want.baudChoice) << preset << "/" << n;
            EXPECT_EQ(got.includeMark, want.includeMark) << preset << "/" << n;
            // Every filled entry holds three bytes, so every loaded length reads 03.
            EXPECT_EQ(got.lengthText, "03") << preset << "/" << n;
        }
    }
}

TEST_F(PresetFile, SavingOnePresetLeavesItsNeighboursByteForByte)
{
    // Neighbours written by hand: a comment, a line with no =, LF line ends, a lower-case key with
    // blanks, and a $-hex baud. The save must keep all of it and append IO5 at the end.
    const std::string others = "; presets of the bench\r\n"
                               "[IO-1]\r\n"
                               "Data1=11 22\r\n"
                               "DataCHK1=1\n"
                               "odd line\r\n"
                               "\r\n"
                               "[IO7]\n"
                               "data1 = 77 \n"
                               "DataCBX1=$3\n";
    putSaveIni(others);

    EntryTable table;
    fillTable(table, 1);
    store.SavePreset(5, table);
    EXPECT_EQ(saveIni(), others + savedSection("IO5", table));

    fillTable(table, 2);
    store.SavePreset(5, table);
    // A second save of the same preset replaces its section where it stands instead of adding a
    // second one.
    EXPECT_EQ(saveIni(), others + savedSection("IO5", table));  // rewritten in place

    EntryTable loaded;
    store.LoadPreset(5, loaded);
    EXPECT_EQ(loaded.entry(3).dataText(), table.entry(3).dataText());
    store.LoadPreset(7, loaded);
    // IO7's data1 = 77 matches Data1 regardless of letter case and blanks, and $3 parses as baud
    // 3.
    EXPECT_EQ(loaded.entry(1).dataText(), "77");
    EXPECT_EQ(loaded.entry(1).baudChoice(), 3);
}

TEST_F(PresetFile, CrLfLinesBlanksAndOtherLetterCaseReadTheSame)
{
    putSaveIni("[io-1]\r\n data1 = AA BB \r\nDATACHK1=1\r\ndatacbx1=7\r\nData2=\r\n");
    EntryTable table;
    store.LoadPreset(-1, table);
    EXPECT_EQ(table.entry(1).record().dataText, "AA BB");
    // Two bytes of data give a length of 02, and the empty Data2 gives 00.
    EXPECT_EQ(table.entry(1).record().lengthText, "02");
    EXPECT_TRUE(table.entry(1).includeMark());
    EXPECT_EQ(table.entry(1).baudChoice(), 7);
    EXPECT_EQ(table.entry(2).record().dataText, "");
    EXPECT_EQ(table.entry(2).record().lengthText, "00");
    // Entry 3 has no keys in the section, so it falls back to its default.
    EXPECT_EQ(table.entry(3).dataText(), EntryTable::DefaultDataText(3));
}

// Saved by an editor that puts a UTF-8 byte order mark first: its first
// section reads as in a file without the mark, and a save keeps the mark.
TEST_F(PresetFile, ByteOrderMarkOfAnEditorReadsAsWithoutItAndIsKeptBySaving)
{
    const std::string kMark = "\xEF\xBB\xBF";
    const std::string file = "[IO-1]\r\nData1=AA BB\r\nDataCHK1=1\r\nDataCBX1=7\r\n[IO7]\r\nData1=77\r\n";
    putSaveIni(kMark + file);
    EntryTable table;
    store.LoadPreset(-1, table);
    EXPECT_EQ(table.entry(1).dataText(), "AA BB");
    EXPECT_TRUE(table.entry(1).includeMark());
    EXPECT_EQ(table.entry(1).baudChoice(), 7);

    store.SavePreset(-1, table);
    const std::string saved = saveIni();
    // rfind from 0 returning 0 means the saved bytes start with the mark, followed by the
    // rewritten IO-1.
    EXPECT_EQ(saved.rfind(kMark + "[IO-1]\r\nData1=AA BB\r\nDataCHK1=1\r\nDataCBX1=7\r\n", 0), 0u) << saved;
    EXPECT_EQ(saved.find(kMark, 1), std::string::npos) << "the mark once, in front";
    EXPECT_NE(saved.find("[IO7]\r\nData1=77\r\n"), std::string::npos);

    // A file without the mark gets none.
    putSaveIni(file);
    store.SavePreset(5, table);
    EXPECT_EQ(saveIni().rfind("[IO-1]", 0), 0u);
}

TEST_F(PresetFile, EmptyDataIsKeptEmptyNotTakenForMissing)
{
    EntryTable table;
    fillTable(table, 0);
    table.entry(3).setDataText("");
    store.SavePreset(0, table);
    // Empty data is written as a bare Data3= line, so a load can tell it from a missing key and
    // keep it empty instead of taking the default.
    EXPECT_NE(saveIni().find("\r\nData3=\r\n"), std::string::npos);

    EntryTable loaded;
    store.LoadPreset(0, loaded);
    EXPECT_EQ(loaded.entry(3).dataText(), "");
    EXPECT_EQ(loaded.entry(3).lengthText(), "00");
}

TEST_F(PresetFile, ASectionWithOnlyData1)
{
    putSaveIni("[IO3]\r\nData1=01 02 03 04\r\n");
    EntryTable table;
    store.LoadPreset(3, table);
    EXPECT_EQ(table.entry(1).dataText(), "01 02 03 04");
    EXPECT_EQ(table.entry(1).lengthText(), "04");
    // With no DataCHK1 or DataCBX1 line, the mark is off and the baud choice is the default.
    EXPECT_EQ(table.entry(1).baudChoice(), kDefaultBaudChoice);
    EXPECT_FALSE(table.entry(1).includeMark());
    for (int n = 2; n <= EntryTable::kEntryCount; ++n) {
        EXPECT_EQ(table.entry(n).dataText(), EntryTable::DefaultDataText(n));
        EXPECT_EQ(table.entry(n).baudChoice(), kDefaultBaudChoice);
        EXPECT_FALSE(table.entry(n).includeMark());
    }
}

TEST_F(PresetFile, AValueReadsAsItsFirst2047Bytes)
{
    std::string value;
    // Builds 3000 bytes of cycling hex digits, past the 2047 that a read keeps.
    for (int i = 0; value.size() < 3000; ++i) value += "0123456789ABCDEF"[i % 16];
    store.WriteText("IO1", "Data1", value);
    EXPECT_EQ(store.ReadText("IO1", "Data1", ""), value.substr(0, 2047));

    EntryTable table;
    store.LoadPreset(1, table);
    // A load cuts the data text at the same length as ReadText.
    EXPECT_EQ(table.entry(1).dataText(), value.substr(0, 2047));
}

struct StoredValueCase {
    const char* stored;  // nullptr: no key line at all
    bool includeMark;    // as DataCHK1
    int baudChoice;      // as DataCBX1
};

void PrintTo(const StoredValueCase& c, std::ostream* os)
{
    *os << (c.stored ? std::string("\"") + c.stored + "\"" : std::string("missing"));
}

class StoredValue : public PresetFile, public ::testing::WithParamInterface<StoredValueCase> {};

TEST_P(StoredValue, LoadsAsIncludeMarkAndAsBaudChoice)
{
    const StoredValueCase& c = GetParam();
    if (c.stored) {
        const std::string value = std::string(c.stored) + "\r\n";
        // The same text goes under both keys, so each case checks the flag reading and the number
        // reading of one stored value.
        putSaveIni("[IO2]\r\nDataCHK1=" + value + "DataCBX1=" + value);
    } else {
        putSaveIni("[IO2]\r\n");
    }

    EntryTable table;
    // Starts at the opposite of the expected mark, so a pass shows the load set it.
    table.entry(1).setIncludeMark(!c.includeMark);
    store.LoadPreset(2, table);
    EXPECT_EQ(table.entry(1).includeMark(), c.includeMark);
    EXPECT_EQ(table.entry(1).baudChoice(), c.baudChoice);
}

// Any value that parses as non-zero sets the mark; 0, junk, empty or missing clears it, and the
// last three give baud 4. " 3 " parses although parseProfileInteger refuses a trailing space, so
// the store trims the value first.
INSTANTIATE_TEST_SUITE_P(Values, StoredValue,
                         ::testing::Values(StoredValueCase{"1", true, 1}, StoredValueCase{"2", true, 2},
                                           StoredValueCase{"-1", true, -1}, StoredValueCase{"0x1", true, 1},
                                           StoredValueCase{"0", false, 0}, StoredValueCase{"7", true, 7},
                                           StoredValueCase{"yes", false, 4}, StoredValueCase{"", false, 4},
                                           StoredValueCase{nullptr, false, 4}, StoredValueCase{"abc", false, 4},
                                           StoredValueCase{"5x", false, 4}, StoredValueCase{"0x3", true, 3},
                                           StoredValueCase{"$3", true, 3}, StoredValueCase{"+3", true, 3},
                                           StoredValueCase{" 3 ", true, 3}));

// Values that parse but name no entry of the baud list clear the choice.
INSTANTIATE_TEST_SUITE_P(OutsideTheBaudList, StoredValue,
                         ::testing::Values(StoredValueCase{"8", true, -1}, StoredValueCase{"-2", true, -1},
                                           StoredValueCase{"$FFFFFFFE", true, -1},
                                           StoredValueCase{"2147483647", true, -1}));

TEST_F(PresetFile, ReadFlagDefaultsBothWays)
{
    // yes is not a number, so ReadFlag returns whichever default it is given, just as for a
    // missing key.
    putSaveIni("[IO1]\r\nbad=yes\r\n");
    EXPECT_TRUE(store.ReadFlag("IO1", "bad", true));
    EXPECT_FALSE(store.ReadFlag("IO1", "bad", false));
    EXPECT_TRUE(store.ReadFlag("IO1", "missing", true));
    EXPECT_FALSE(store.ReadFlag("IO1", "missing", false));
}

TEST_F(PresetFile, SingleWritesAndTheirReads)
{
    store.WriteNumber("IO1", "min", INT32_MIN);
    store.WriteNumber("IO1", "max", INT32_MAX);
    store.WriteFlag("IO1", "on", true);
    store.WriteFlag("IO1", "off", false);
    store.WriteText("IO1", "empty", "");
    store.WriteText("IO1", "pasted", "AA\r\nBB\nCC");
    store.WriteText("IO1", "utf8", "AA \xE4\xB8\xAD\xE6\x96\x87");
    store.WriteText("IO1", "padded", "  AA  ");
    // Writes keep leading and trailing blanks and turn each CR and each LF into a space. Keys land
    // in the order written, all under one header.
    EXPECT_EQ(saveIni(), "[IO1]\r\nmin=-2147483648\r\nmax=2147483647\r\non=1\r\noff=0\r\nempty=\r\n"
                         "pasted=AA  BB CC\r\nutf8=AA \xE4\xB8\xAD\xE6\x96\x87\r\npadded=  AA  \r\n");

    EXPECT_EQ(store.ReadNumber("IO1", "min", 0), INT32_MIN);
    EXPECT_EQ(store.ReadNumber("IO1", "max", 0), INT32_MAX);
    EXPECT_TRUE(store.ReadFlag("IO1", "on", false));
    EXPECT_FALSE(store.ReadFlag("IO1", "off", true));
    EXPECT_EQ(store.ReadText("IO1", "empty", "dflt"), "");
    EXPECT_EQ(store.ReadText("IO1", "pasted", ""), "AA  BB CC");
    EXPECT_EQ(store.ReadText("IO1", "utf8", ""), "AA \xE4\xB8\xAD\xE6\x96\x87");
    // Blanks at the ends of a value do not survive a read; in hex text they
    // carry no data.
    EXPECT_EQ(store.ReadText("IO1", "padded", ""), "AA");
}

TEST_F(PresetFile, ReadsSeeEveryChangeMadeBehindTheirBack)
{
    // The second value is seen even though the store never wrote it, so reads hold no stale copy
    // of the file.
    putSaveIni("[IO1]\r\nk=1\r\n");
    EXPECT_EQ(store.ReadNumber("IO1", "k", 0), 1);
    putSaveIni("[IO1]\r\nk=2\r\n");
    EXPECT_EQ(store.ReadNumber("IO1", "k", 0), 2);
}

TEST_F(PresetFile, NewFileIs0644AndAnExistingModeIsKept)
{
    struct stat info {};
    store.WriteText("IO1", "k", "1");
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    // A file that the store creates gets mode 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // The mode is narrowed by hand, and a rewrite must then keep 0600 rather than reset it.
    ASSERT_EQ(::chmod(store.path().c_str(), 0600), 0);
    store.WriteText("IO1", "k", "2");
    ASSERT_EQ(::stat(store.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(PresetFile, WritesLeaveOnlyTheFileAndItsLock)
{
    EntryTable table;
    store.SavePreset(1, table);
    store.WriteText("IO1", "k", "v");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The lock file stays beside Save.ini after writes, and no temporary file is left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"Save.ini", "Save.ini.lock"}));
}

TEST_F(PresetFile, SomethingOtherThanAFileReadsAsDefaults)
{
    // A FIFO sits at the path. Opening it for reading blocks until a writer appears, so the read
    // must treat it as no file and return the default.
    ASSERT_EQ(::mkfifo(store.path().c_str(), 0644), 0);  // a read must not hang on it
    EXPECT_EQ(store.ReadText("IO1", "Data1", "dflt"), "dflt");
    std::filesystem::remove(store.path());

    // A folder in place of the file also gives defaults on load.
    std::filesystem::create_directory(store.path());
    EntryTable table;
    store.LoadPreset(1, table);
    EXPECT_EQ(table.entry(1).dataText(), EntryTable::DefaultDataText(1));
}

// Records what a load does to one row, in order.
using testing_support::RecordingEntryRow;

TEST_F(PresetFile, LoadSetsEachEntryInItsOrder)
{
    putSaveIni("[IO4]\r\nData2=AA BB\r\nDataCHK2=1\r\nDataCBX2=6\r\n");
    RecordingEntryRow row;
    EntryTable table;
    // Only entry 2 is bound to the recording row; no other entry feeds the log.
    table.bindRow(2, row);
    store.LoadPreset(4, table);
    // For the entry, the load sets the data, then its length, the default baud, the mark, and only
    // then the baud from the file, 6.
    EXPECT_EQ(row.log, (std::vector<std::string>{"data AA BB", "length 02", "baud 4", "mark on", "baud 6"}));
    // After a load, the current entry number is the last entry's.
    EXPECT_EQ(table.currentEntryNumber(), EntryTable::kEntryCount);
}

}  // namespace
}  // namespace tavrin
