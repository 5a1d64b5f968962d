// tavrin-program --check, --show and --new-section, run as a user runs them:
// what each kind of broken section makes the check say and return, by the
// run's own refusals and texts, every line of a broken file told as FILE:LINE,
// the rows --show prints and the section --new-section writes. None opens a
// port.

#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include "preset_test_support.h"
#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace tavrin::testing_support {
namespace {

// The message a run gives for an included entry with no baud choice or no data, the same text for
// both; every expected output below compares it byte for byte.
constexpr char kEmptyEntry[] = "波特率或数据为空，请重新选择输入再设置！";

// count bytes 5A joined by single blanks, 3 * count - 1 characters: pairs(3) is "5A 5A 5A", and
// pairs(1024) is 3071 characters, past the 2047 a run reads; any count below 2 gives a single 5A.
std::string pairs(int count)
{
    std::string data = "5A";
    for (int i = 1; i < count; ++i) data += " 5A";
    return data;
}

// Each test has its own temporary folder with the preset file Save.ini in it.
class PresetCheck : public testing::Test {
protected:
    std::string ini() const { return m_dir / "Save.ini"; }
    // Binary, so the CR LF lines and any odd bytes reach the file as written.
    void writeIni(const std::string& content) const { std::ofstream(ini(), std::ios::binary) << content; }

    SpawnedProgram start(std::vector<std::string> arguments) const
    {
        // Every run reads the fixture's file; tests that need another --ini spawn the program
        // themselves.
        arguments.insert(arguments.end(), {"--ini", ini()});
        // The configuration and state folders point into the temporary folder, so nothing outside
        // it is read or written, and a state folder appearing there means something was recorded.
        return SpawnedProgram(TAVRIN_PROGRAM_BINARY, arguments,
                              {{"XDG_CONFIG_HOME", m_dir / "config"}, {"XDG_STATE_HOME", m_dir / "state"}},
                              m_dir.path());
    }

    // out without the lines of the file's findings ("<ini>:12: ..."): the
    // report of the sections and its last line.
    std::string withoutFindings(const std::string& out) const
    {
        std::string report;
        std::size_t begin = 0;
        // Walks the output a line at a time, each line taken with its newline, and keeps every
        // line that is not a finding.
        while (begin < out.size()) {
            const std::size_t end = out.find('\n', begin) + 1;
            const std::string line = out.substr(begin, end - begin);
            // A finding starts with the file's path, a colon and a digit of its line number; the
            // summary line has a blank after the colon and so stays.
            const bool finding = line.rfind(ini() + ":", 0) == 0 && std::isdigit(line[ini().size() + 1]);
            if (!finding) report += line;
            begin = end;
        }
        return report;
    }

    TempDir m_dir;
};

TEST_F(PresetCheck, EachBrokenSectionIsToldEntryByEntryWithTheRunsRefusal)
{
    const std::string sendable = "IO-1: 1 entry included, can be sent\n"
                                 "  entry 1: 9600 baud, 11 bytes: 3A 00 08 00 03 03 03 0D 31 56 31\n";
    const struct {
        const char* name;
        std::string file;
        int status;
        std::string out;  // the report up to its last line, which names the file
    } cases[] = {
        {"ready", "[IO-1]\r\nDataCHK1=1\r\n", 0, sendable},
        {"no baud rate chosen", "[IO5]\r\nDataCHK1=1\r\nDataCBX1=0\r\n", 4,
         "IO5: 1 entry included, 1 refused: a run stops at entry 1\n"
         "  entry 1: refused: " +
             std::string(kEmptyEntry) + " (no baud rate chosen)\n"},
        {"a baud choice past the list", "[IO5]\r\nDataCHK1=1\r\nDataCBX1=9\r\n", 4,
         "IO5: 1 entry included, 1 refused: a run stops at entry 1\n"
         "  entry 1: refused: " +
             std::string(kEmptyEntry) + " (no baud rate chosen)\n"},
        {"no data", "[IO5]\r\nData2=\r\nDataCHK2=1\r\n", 4,
         "IO5: 1 entry included, 1 refused: a run stops at entry 2\n"
         "  entry 2: refused: " +
             std::string(kEmptyEntry) + " (no data)\n"},
        // Sent, but not as written: the X ends a pair, so the 0 goes alone.
        {"characters that are not hex, skipped", "[IO5]\r\nData1=3A 0X\r\nDataCHK1=1\r\nDataCBX1=7\r\n", 7,
         "IO5: 1 entry included, can be sent\n"
         "  entry 1: 115200 baud, 2 bytes: 3A 00\n"
         "    not hex, skipped by a run: X\n"},
        {"a count that disagrees with the data", "[IO5]\r\nData3=1 2 3\r\nDataCHK3=1\r\n", 4,
         "IO5: 1 entry included, 1 refused: a run stops at entry 3\n"
         "  entry 3: refused: 数据3格式有误，字节数与长度不符，请检查后再设置！ (the byte count disagrees with the "
         "data)\n"},
        {"characters that are not hex, refused", "[IO5]\r\nData1=\xE4\xB8\xAD\x1B 01\r\nDataCHK1=1\r\n", 4,
         "IO5: 1 entry included, 1 refused: a run stops at entry 1\n"
         "  entry 1: refused: 数据1格式有误，字节数与长度不符，请检查后再设置！ (the byte count disagrees with the "
         "data)\n"
         "    not hex, skipped by a run: \xE4\xB8\xAD \\x1B\n"},
        {"256 bytes", "[IO5]\r\nData1=" + pairs(256) + "\r\nDataCHK1=1\r\n", 4,
         "IO5: 1 entry included, 1 refused: a run stops at entry 1\n"
         "  entry 1: refused: 数据1过长，超过255字节，请检查后再设置！ (data over 255 bytes)\n"},
        {"255 bytes", "[IO5]\r\nData1=" + pairs(255) + "\r\nDataCHK1=1\r\n", 0,
         "IO5: 1 entry included, can be sent\n  entry 1: 9600 baud, 255 bytes: " + pairs(255) + "\n"},
        {"no entry included", "[IO5]\r\nData1=AA\r\n", 0, "IO5: no entry included\n"},
        // Every entry is told, past the one where a run would stop.
        {"entries after a refusal", "[IO5]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCBX2=0\r\nDataCHK3=1\r\nData3=\r\n", 4,
         "IO5: 3 entries included, 2 refused: a run stops at entry 2\n"
         "  entry 1: 9600 baud, 11 bytes: 3A 00 08 00 03 03 03 0D 31 56 31\n"
         "  entry 2: refused: " +
             std::string(kEmptyEntry) +
             " (no baud rate chosen)\n"
             "  entry 3: refused: " +
             std::string(kEmptyEntry) + " (no data)\n"},
        // In the file's order or not, sections come IO-1, IO0, IO1 ... IO32.
        {"one broken section among good ones", "[IO32]\r\nDataCHK1=1\r\nDataCBX1=0\r\n[IO-1]\r\nDataCHK1=1\r\n", 4,
         sendable +
             "IO32: 1 entry included, 1 refused: a run stops at entry 1\n"
             "  entry 1: refused: " +
             std::string(kEmptyEntry) + " (no baud rate chosen)\n"},
        {"an editor's byte order mark", "\xEF\xBB\xBF[IO-1]\r\nDataCHK1=1\r\n", 0, sendable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the file afresh and runs --check once.
        writeIni(c.file);
        SpawnedProgram check = start({"--check"});
        EXPECT_EQ(check.wait(), c.status);
        // A check prints its report on standard output; refusals go to standard error only with
        // -q.
        EXPECT_EQ(check.err(), "");
        const std::string out = withoutFindings(check.out());
        // size() - 2 steps over the final newline, so rfind finds the one before the last line and
        // + 1 starts that line; with a one-line report rfind gives npos, npos + 1 is 0, the whole
        // report is the last line and the expected text is empty.
        const std::size_t lastLine = out.rfind('\n', out.size() - 2) + 1;
        EXPECT_EQ(out.substr(0, lastLine), c.out);
        // Whatever the case, the last line begins with the file's path.
        EXPECT_EQ(out.substr(lastLine).rfind(ini() + ": ", 0), 0u) << out;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "state")) << "a check is no run, and records none";
}

TEST_F(PresetCheck, ItsLastLineSumsUpAndQuietLeavesTheRefusalsOnly)
{
    // Line by line: 1 [IO-1], 2 DataCHK1, 3 [IO7], 4 DataCHK2, 5 DataCBX2=0, 6 [IO9], 7 DataCHK1,
    // 8 Data1=, the numbers the quiet output below must give.
    writeIni("[IO-1]\r\nDataCHK1=1\r\n[IO7]\r\nDataCHK2=1\r\nDataCBX2=0\r\n[IO9]\r\nDataCHK1=1\r\nData1=\r\n");
    SpawnedProgram check = start({"--check"});
    // Status 4 because IO7 and IO9 each have a refused entry, though IO-1 can be sent.
    EXPECT_EQ(check.wait(), 4);
    // The summary counts the three sections and names the refused ones in their order.
    EXPECT_NE(check.out().find("\n" + ini() + ": 3 sections checked, a run would refuse an entry of IO7 IO9\n"),
              std::string::npos)
        << check.out();

    // Each refusal where its line is.
    SpawnedProgram quiet = start({"--check", "-q"});
    EXPECT_EQ(quiet.wait(), 4);
    // -q leaves standard output empty and moves the refusals, and only they, to standard error.
    EXPECT_EQ(quiet.out(), "");
    EXPECT_EQ(quiet.err(), ini() + ":5: IO7: entry 2: " + std::string(kEmptyEntry) +
                               " (no baud rate chosen): DataCBX2=0 chooses no baud rate (0 is the list's prompt)\n" +
                               ini() + ":8: IO9: entry 1: " + std::string(kEmptyEntry) +
                               " (no data): Data1 is empty\n");

    // Only the section named.
    SpawnedProgram one = start({"--check", "--section", "io-1"});
    // The section is named in lower case and still found, since names match whatever their letter
    // case.
    EXPECT_EQ(one.wait(), 0);
    EXPECT_EQ(one.out().rfind("IO-1: 1 entry included, can be sent\n", 0), 0u) << one.out();
    // With one section checked the summary speaks of 1 section, in the singular.
    EXPECT_NE(one.out().find(ini() + ": 1 section checked, every included entry can be sent\n"), std::string::npos);
}

TEST_F(PresetCheck, NothingToCheckIsStatus6NamingTheFile)
{
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> arguments;
        std::string err;
        std::string out = "";  // what the file's lines say before
    } cases[] = {
        {"no preset section",
         "[Other]\r\nData1=AA\r\n",
         {"--check"},
         "nothing to check: no preset section (IO-1, IO0 to IO32) in " + ini(),
         ini() + ":1: section 'Other' holds entry keys but is never read (preset sections are IO-1, IO0 and IO1 to "
                 "IO32)\n"},
        {"an empty file", "", {"--check"}, "nothing to check: no preset section (IO-1, IO0 to IO32) in " + ini()},
        {"not the section named",
         "[IO-1]\r\nDataCHK1=1\r\n",
         {"--check", "--section", "IO7"},
         "nothing to check: no section IO7 in " + ini()},
        {"show: not the section named",
         "[IO-1]\r\nDataCHK1=1\r\n",
         {"--show", "--section", "IO7"},
         "nothing to show: no section IO7 in " + ini() +
             "\ntavrin-program: to start it with 16 rows to edit: tavrin-program --new-section IO7 --ini " + ini()},
    };
    // Every case ends with status 6 and one line on standard error that names the file; only the
    // first prints a finding before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.file);
        SpawnedProgram check = start(c.arguments);
        EXPECT_EQ(check.wait(), 6);
        EXPECT_EQ(check.out(), c.out);
        EXPECT_EQ(check.err(), "tavrin-program: " + c.err + "\n");
    }
    // The preset path is made a folder, so the file cannot be read at all; that too is nothing to
    // check.
    std::filesystem::remove(ini());
    std::filesystem::create_directory(ini());
    SpawnedProgram folder = start({"--check"});
    EXPECT_EQ(folder.wait(), 6);
    EXPECT_EQ(
        folder.err().rfind("tavrin-program: nothing to check: " + ini() + " not read: " + ini() + " is a folder", 0),
        0u)
        << folder.err();
}

// Each broken file with the line that --check prints for it, as FILE:LINE:
// SECTION:, and the status: 7 when a line changes what a run sends, 4 when
// a run would refuse an entry, 0 when the lines it tells change nothing
// ("note:"). With -q only the lines that change what is sent are printed.
TEST_F(PresetCheck, EveryLineThatIsNotReadAsWrittenIsToldWithItsNumber)
{
    // The hint appended to every unknown-key finding.
    const std::string entryKeys = "(entry keys are Data1..Data16, DataCHK1..16, DataCBX1..16)";
    // Left without its closing parenthesis: the section findings go on with further conditions
    // before closing it.
    const std::string sections = "(preset sections are IO-1, IO0 and IO1 to IO32";
    // Gives the file a section that can be sent, so the status comes from the broken line alone.
    const std::string ready = "[IO-1]\r\nDataCHK1=1\r\n";  // a section that can be sent, after the broken one
    const struct {
        const char* name;
        std::string file;
        std::string line;  // printed after "<ini>:"
        // The UTF-16 file is the one case with status 6: the reader finds no section in it at all.
        int status;
    } cases[] = {
        // Keys.
        {"a misspelt key of an included entry", "[IO1]\r\nDat1=3A 00 08\r\nDataCHK1=1\r\nDataCBX1=4\r\n",
         "2: IO1: unknown key 'Dat1' " + entryKeys + ": entry 1 will send its default text", 7},
        {"a misspelt key of an entry left out", "[IO1]\r\nDat2=3A\r\nDataCHK1=1\r\n",
         "2: IO1: note: unknown key 'Dat2' " + entryKeys + ": entry 2 takes its default text", 0},
        {"a misspelt include mark", "[IO1]\r\nDataCHX1=1\r\nData2=AA\r\nDataCHK2=1\r\n",
         "2: IO1: unknown key 'DataCHX1' " + entryKeys + ": entry 1 is not included", 7},
        {"a leading zero", "[IO1]\r\nData01=AA\r\nData1=BB\r\nDataCHK1=1\r\n",
         "2: IO1: unknown key 'Data01' " + entryKeys + ": never read; Data1 at line 3 is", 7},
        {"an entry past 16", "[IO1]\r\nData17=AA\r\nDataCHK1=1\r\n",
         "2: IO1: note: unknown key 'Data17' " + entryKeys + ": not read", 0},
        {"'#' for a comment", "[IO1]\r\n#DataCHK1=1\r\nDataCHK2=1\r\n",
         "2: IO1: unknown key '#DataCHK1' " + entryKeys +
             ", and '#' starts no comment, ';' does: entry 1 is not included",
         7},
        {"a key line without '='", "[IO1]\r\nDataCHK1 1\r\nDataCHK2=1\r\n",
         "2: IO1: 'DataCHK1 1' has no '=', so it is no key line: entry 1 is not included", 7},
        {"a comment", "[IO1]\r\n;DataCHK1=1\r\nDataCHK2=1\r\n",
         "2: IO1: note: a comment, not read: DataCHK1 is left out here", 0},
        {"a key before any section", "DataCHK1=1\r\n" + ready,
         "1: entry key 'DataCHK1' stands before any section header: never read", 7},
        {"a section of unknown keys alone", "[IO1]\r\nDat1=AA\r\n" + ready,
         "2: IO1: unknown key 'Dat1' " + entryKeys +
             ": never read, and IO1 holds no entry key, so a run finds no "
             "section IO1",
         7},
        // Sections.
        {"a blank in the name", ready + "[IO 7]\r\nDataCHK1=1\r\n",
         "3: IO7: section 'IO 7' is never read " + sections + ", without blanks, signs or leading zeros): is it IO7?",
         7},
        {"a leading zero in the name", ready + "[IO07]\r\nDataCHK1=1\r\n",
         "3: IO7: section 'IO07' is never read " + sections + ", without blanks, signs or leading zeros): is it IO7?",
         7},
        {"past IO32", ready + "[IO33]\r\nDataCHK1=1\r\n",
         "3: section 'IO33' is never read " + sections + ", without blanks, signs or leading zeros)", 7},
        {"before IO-1", ready + "[IO-2]\r\nDataCHK1=1\r\n",
         "3: section 'IO-2' is never read " + sections + ", without blanks, signs or leading zeros)", 7},
        {"an empty section past IO32", ready + "[IO33]\r\n",
         "3: note: section 'IO33' is never read " + sections + ", without blanks, signs or leading zeros)", 0},
        // The reader matches names whatever their letter case.
        {"the name in lower case", "[io7]\r\nDataCHK1=1\r\n",
         "1: IO7: note: 'io7' is read as section IO7: section names match whatever their letter case", 0},
        {"a section given twice", "[IO1]\r\nDataCHK1=1\r\n[IO1]\r\nDataCHK2=1\r\n",
         "3: IO1: section IO1 given again: only the first, at line 1, is read, and the keys under this one never are",
         7},
        {"entry keys in another section", ready + "[Preset 1]\r\nDataCHK1=1\r\n",
         "3: section 'Preset 1' holds entry keys but is never read " + sections + ")", 7},
        {"a section of something else", ready + "[Notes]\r\nwho=Ann\r\n",
         "3: note: section 'Notes' is no preset section: not read", 0},
        {"a header without ']'", ready + "[IO2\r\nDataCHK1=0\r\n",
         "3: IO-1: '[IO2' has no ']', so it is no section header: the lines after it stay in IO-1", 7},
        {"text after the header", "[IO1] my preset\r\nDataCHK1=1\r\n",
         "1: IO1: note: text after ']' is not read: 'my preset'", 0},
        // Keys given twice.
        {"a key given twice, another value", "[IO1]\r\nDataCHK1=1\r\nDataCHK1=0\r\n",
         "3: IO1: DataCHK1 given again: only the first, at line 2, is read", 7},
        {"a key given twice, the same value", "[IO1]\r\nDataCHK1=1\r\nDataCHK1=1\r\n",
         "3: IO1: note: DataCHK1 given again with the same value: only the first, at line 2, is read", 0},
        // Include marks.
        {"an include mark as a word", "[IO1]\r\nDataCHK1=yes\r\nDataCHK2=1\r\n",
         "2: IO1: DataCHK1=yes: an include mark is 1 or 0, and what is no number reads as 0: entry 1 is not included",
         7},
        {"an include mark of 2", "[IO1]\r\nDataCHK1=2\r\n",
         "2: IO1: DataCHK1=2: an include mark is 1 or 0, and any other number reads as 1: entry 1 is included", 7},
        {"an include mark in hex", "[IO1]\r\nDataCHK1=0x1\r\n",
         "2: IO1: note: DataCHK1=0x1 reads as 1: entry 1 is included", 0},
        // Baud choices.
        {"a rate where its choice belongs", "[IO1]\r\nDataCHK1=1\r\nDataCBX1=9600\r\n",
         "3: IO1: entry 1: " + std::string(kEmptyEntry) +
             " (no baud rate chosen): DataCBX1=9600 is a baud rate where its choice belongs (4 for 9600): the choices "
             "are "
             "1 = 1200, 2 = 2400, 3 = 4800, 4 = 9600, 5 = 19200, 6 = 38400, 7 = 115200; 0 and -1 choose none; it reads "
             "as -1, nothing selected",
         4},
        {"a rate of an entry left out", "[IO1]\r\nDataCBX1=115200\r\nDataCHK2=1\r\n",
         "2: IO1: note: DataCBX1=115200 is a baud rate where its choice belongs (7 for 115200): the choices are 1 = "
         "1200, "
         "2 = 2400, 3 = 4800, 4 = 9600, 5 = 19200, 6 = 38400, 7 = 115200; 0 and -1 choose none; it reads as -1, "
         "nothing "
         "selected; entry 1 is not included",
         0},
        {"a choice past the list", "[IO1]\r\nDataCHK1=1\r\nDataCBX1=8\r\n",
         "3: IO1: entry 1: " + std::string(kEmptyEntry) +
             " (no baud rate chosen): DataCBX1=8 names no baud choice: the choices are 1 = 1200, 2 = 2400, 3 = 4800, "
             "4 = 9600, 5 = 19200, 6 = 38400, 7 = 115200; 0 and -1 choose none; it reads as -1, nothing selected",
         4},
        {"no choice", "[IO1]\r\nDataCHK1=1\r\nDataCBX1=-1\r\n",
         "3: IO1: entry 1: " + std::string(kEmptyEntry) + " (no baud rate chosen): DataCBX1=-1 selects nothing", 4},
        {"a choice that is no number", "[IO1]\r\nDataCHK1=1\r\nDataCBX1=fast\r\n",
         "3: IO1: DataCBX1=fast is no number: it reads as 4, 9600 baud", 7},
        {"an empty choice", "[IO1]\r\nDataCHK1=1\r\nDataCBX1=\r\n",
         "3: IO1: DataCBX1 is empty: it reads as 4, 9600 baud", 7},
        {"a choice in hex", "[IO1]\r\nDataCHK1=1\r\nDataCBX1=$3\r\n", "3: IO1: note: DataCBX1=$3 reads as 3, 4800 baud",
         0},
        // Data.
        {"a data text cut", "[IO1]\r\nData1=" + pairs(1024) + "\r\nDataCHK1=1\r\n",
         "2: IO1: Data1 is 3071 bytes long: only its first 2047 are read", 4},
        {"a data text cut, left out", "[IO1]\r\nData1=" + pairs(1024) + "\r\nDataCHK2=1\r\n",
         "2: IO1: note: Data1 is 3071 bytes long: only its first 2047 are read", 0},
        {"characters a run skips", "[IO1]\r\nData1=3A 0X\r\nDataCHK1=1\r\n",
         "2: IO1: Data1: not hex, skipped by a run: X; a hex digit that stands alone is sent as a byte of its own: 0 "
         "as 00",
         7},
        {"an odd number of hex digits", "[IO1]\r\nData1=3A 00 5\r\nDataCHK1=1\r\n",
         "2: IO1: Data1: a hex digit that stands alone is sent as a byte of its own: 5 as 05", 7},
        {"pairs without spaces", "[IO1]\r\nData1=3A0008\r\nDataCHK1=1\r\n" + std::string("[Notes]\r\n"),
         "4: note: section 'Notes' is no preset section: not read", 0},
        {"an included entry without data", "[IO1]\r\nData1=\r\nDataCHK1=1\r\n",
         "2: IO1: entry 1: " + std::string(kEmptyEntry) + " (no data): Data1 is empty", 4},
        {"data over 255 bytes", "[IO1]\r\nData1=" + pairs(256) + "\r\nDataCHK1=1\r\n",
         "2: IO1: entry 1: 数据1过长，超过255字节，请检查后再设置！ (data over 255 bytes): Data1 counts 256 bytes", 4},
        {"digits standing alone", "[IO1]\r\nData1=1 2 3\r\nDataCHK1=1\r\n",
         "2: IO1: entry 1: 数据1格式有误，字节数与长度不符，请检查后再设置！ (the byte count disagrees with the data): "
         "Data1 "
         "counts 2 bytes and converts to 3; a hex digit that stands alone is sent as a byte of its own: 1 as 01, 2 as "
         "02, 3 as 03",
         4},
        // Text.
        {"a control character", "[IO1]\r\nData2=3A\x1B[2J\r\nDataCHK1=1\r\n",
         "2: IO1: note: control characters or bytes that are not UTF-8: Data2=3A\\x1B[2J", 0},
        {"text that is not UTF-8", "[IO1]\r\nData2=\xB2\xE2\xCA\xD4\r\nDataCHK1=1\r\n",
         "2: IO1: note: control characters or bytes that are not UTF-8: Data2=\\xB2\\xE2\\xCA\\xD4", 0},
        {"a CR alone", "[IO1]\rDataCHK1=1\r\n" + ready,
         "1: IO1: a CR alone ends no line (only CR LF and LF do): what follows it is part of this line", 7},
        {"a file saved as UTF-16",
         std::string("\xFF\xFE[\0I\0O\0-\0"
                     "1\0]\0",
                     14),
         "1: the file is UTF-16 (it begins with the byte order mark FF FE): the reader takes its bytes for 8-bit text "
         "and finds no section in it; save it as UTF-8",
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.file);
        // The expected line, FILE:LINE: and its text with the newline, so it matches whole.
        const std::string line = ini() + ":" + c.line + "\n";
        // A line without ": note: " changes what is sent or refused; those alone must appear under
        // -q.
        const bool departure = c.line.find(": note: ") == std::string::npos;
        SpawnedProgram check = start({"--check"});
        EXPECT_EQ(check.wait(), c.status);
        // Without -q the line is somewhere in the report on standard output.
        EXPECT_NE(check.out().find(line), std::string::npos) << check.out();
        SpawnedProgram quiet = start({"--check", "-q"});
        // -q changes what is printed, never the status.
        EXPECT_EQ(quiet.wait(), c.status);
        EXPECT_EQ(quiet.out(), "");
        // Under -q a note must be absent from standard error and any other finding present.
        EXPECT_EQ(quiet.err().find(line) != std::string::npos, departure) << quiet.err();
    }
}

// What the window saves reads back exactly as written: not one line told.
TEST_F(PresetCheck, FilesTheWindowSavesGiveNoFinding)
{
    // The window's own store writes every section.
    PresetStore store(ini(), nullptr);
    // The start-up section, the first and last numbered presets and one between.
    for (const int preset : {-1, 0, 5, 32}) {
        EntryTable table;
        PresetSection().load(table);  // a new window's rows
        // IO-1 keeps a new window's rows untouched; the others get rows made up from n and the
        // preset number.
        if (preset >= 0) {
            for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
                EntryRow& row = table.entry(n);
                // Entry n is included unless n + preset is a multiple of 3: for preset 5, entry 1
                // (6) is left out and entry 2 (7) included.
                row.setIncludeMark((n + preset) % 3 != 0);
                // An included entry gets a choice from 1 to 7 (entry 2 of preset 5: 1 + 7 % 7 =
                // 1); an excluded one has (n + preset) % 3 = 0, so its choice is -1.
                row.setBaudChoice(row.includeMark() ? 1 + (n + preset) % 7 : (n + preset) % 3 - 1);
                // Every fourth entry is empty; entries 1, 5, 9 and 13 get the 4-byte text; the
                // rest get n * 10 + preset bytes, at most 15 * 10 + 32 = 182, under the 255 a run
                // allows.
                row.setDataText(n % 4 == 0 ? "" : n % 4 == 1 ? "3B 00 07 FF" : pairs(n * 10 + preset));
                // An empty entry is never left included, since a run refuses an included entry
                // without data.
                if (row.dataText().empty()) row.setIncludeMark(false);
            }
        }
        store.SavePreset(preset, table);
    }
    SpawnedProgram check = start({"--check"});
    EXPECT_EQ(check.wait(), 0);
    // No line was removed as a finding, so the check found none.
    EXPECT_EQ(withoutFindings(check.out()), check.out());
    EXPECT_NE(check.out().find(ini() + ": 4 sections checked, every included entry can be sent\n"), std::string::npos)
        << check.out();
}

// A first preset without the window: the section a window started without a
// preset file would save, written by the window's own Save.
TEST_F(PresetCheck, NewSectionWritesWhatANewWindowSaves)
{
    // The reference file: the window's Save of a new window's rows as IO5.
    const std::string windowFile = m_dir / "window.ini";
    PresetStore window(windowFile, nullptr);
    EntryTable rows;
    PresetSection().load(rows);
    window.SavePreset(5, rows);

    // Into a file that is not there yet, in a folder that is not there yet.
    const std::string nested = m_dir / "config/tavrin/Save.ini";
    // Spawned without start(), so the only --ini is the nested path; the section is named in lower
    // case.
    SpawnedProgram fresh =
        SpawnedProgram(TAVRIN_PROGRAM_BINARY, {"--new-section", "io5", "--ini", nested},
                       {{"XDG_CONFIG_HOME", m_dir / "config"}, {"XDG_STATE_HOME", m_dir / "state"}}, m_dir.path());
    EXPECT_EQ(fresh.wait(), 0);
    EXPECT_EQ(fresh.err(), "");
    // The message names the section as IO5, whatever case it was given in.
    EXPECT_EQ(fresh.out(), "IO5 written to " + nested +
                               ": 16 entries, none included, each with its default data at 9600 baud; edit it, then "
                               "tavrin-program --check --section IO5\n");
    // The two files are the same bytes.
    EXPECT_EQ(readFile(nested), readFile(windowFile));

    // Beside other sections: the same bytes as the window's Save of those rows.
    const std::string others = "[IO-1]\r\nData1=AA\r\nDataCHK1=1\r\n\r\n[IO7]\r\nDataCHK3=1\r\n";
    writeIni(others);
    // The reference gets the same starting bytes and then the window's Save of the same rows, so
    // the two outcomes can be compared whole.
    putFile(windowFile, others);
    window.SavePreset(5, rows);
    SpawnedProgram beside = start({"--new-section", "IO5", "-q"});
    EXPECT_EQ(beside.wait(), 0);
    // -q leaves the message of success out.
    EXPECT_EQ(beside.out(), "");
    EXPECT_EQ(readFile(ini()), readFile(windowFile));

    // And it reads back in the window as the window's own section.
    EntryTable loaded;
    EntryTable expected;
    // Each file read back through the window's LoadPreset.
    PresetStore(ini(), nullptr).LoadPreset(5, loaded);
    window.LoadPreset(5, expected);
    const EntryRecords got = loaded.records();
    const EntryRecords saved = expected.records();
    // All 16 entries agree in their data, length, baud choice and include mark.
    for (std::size_t i = 0; i < EntryTable::kEntryCount; ++i) {
        EXPECT_EQ(std::tie(got[i].dataText, got[i].lengthText, got[i].baudChoice, got[i].includeMark),
                  std::tie(saved[i].dataText, saved[i].lengthText, saved[i].baudChoice, saved[i].includeMark));
    }
    SpawnedProgram check = start({"--check", "--section", "IO5"});
    EXPECT_EQ(check.wait(), 0);
    // The written section gives no finding.
    EXPECT_EQ(withoutFindings(check.out()), check.out());
}

TEST_F(PresetCheck, NewSectionNeverWritesOverASection)
{
    const struct {
        const char* name;
        std::string file;
        std::string section;
    } cases[] = {
        {"the section with its keys", "[IO5]\r\nData1=AA\r\nDataCHK1=1\r\n", "IO5"},
        {"its header alone", "[IO-1]\r\nDataCHK1=1\r\n[io5]\r\n", "IO5"},
        {"the start-up section", "[IO-1]\r\nDataCHK1=1\r\n", "IO-1"},
    };
    // Each file holds the section already: with its keys, as a bare header in another letter case,
    // or as IO-1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.file);
        SpawnedProgram again = start({"--new-section", c.section});
        // Status 8, nothing on standard output, and one line pointing to --show.
        EXPECT_EQ(again.wait(), 8);
        EXPECT_EQ(again.out(), "");
        EXPECT_EQ(again.err(), "tavrin-program: section " + c.section + " is in " + ini() +
                                   " already: nothing written (tavrin-program --show --section " + c.section +
                                   " prints it)\n");
        // The file is left byte for byte as it was.
        EXPECT_EQ(readFile(ini()), c.file);
    }
}

TEST_F(PresetCheck, NewSectionThatCannotBeWrittenIsStatus5)
{
    std::filesystem::remove(ini());
    std::filesystem::create_directory(ini());
    SpawnedProgram folder = start({"--new-section", "IO5"});
    // A folder where the file should be cannot be written: status 5.
    EXPECT_EQ(folder.wait(), 5);
    EXPECT_EQ(folder.err(), "tavrin-program: Unable to write to " + ini() + "\n");
}

TEST_F(PresetCheck, OptionsOfARunAreRefusedWithIt)
{
    writeIni("[IO-1]\r\nDataCHK1=1\r\n");
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"--check", "--io", "5"}, "--io is for a run, not for --check"},
        {{"--show", "-n"}, "--dry-run is for a run, not for --show"},
        {{"--port", "ttyUSB0", "--check"}, "--port is for a run, not for --check"},
        {{"--check", "--delay", "500"}, "--delay is for a run, not for --check"},
        {{"--check", "--show"}, "--check and --show exclude each other"},
        {{"--check=1"}, "--check takes no value"},
        {{"--new-section", "IO5", "--io", "5"}, "--io is for a run, not for --new-section"},
        {{"--show", "--new-section", "IO5"}, "--show and --new-section exclude each other"},
        {{"--new-section", "IO5", "--check"}, "--check and --new-section exclude each other"},
        {{"--new-section", "IO5", "--section", "IO6"}, "--new-section names its section: not with --section"},
        {{"--new-section", "IO33"}, "no preset section 'IO33': IO-1, IO0 or IO1 to IO32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        SpawnedProgram check = start(c.arguments);
        // Every mix of options is a usage error, status 2.
        EXPECT_EQ(check.wait(), 2);
        // The message is followed in every case by a line pointing to --help.
        EXPECT_EQ(check.err(), "tavrin-program: " + c.err + "\nTry 'tavrin-program --help'.\n");
    }
}

TEST_F(PresetCheck, ShowPrintsTheSixteenRowsAsTheWindowLoadsThem)
{
    // Entry 1 included at choice 1, entry 2 with empty data and choice 0, entry 3 with choice -1,
    // entry 4 with an escape character, entry 16 included at choice 7; every key not in the file
    // takes its default.
    writeIni("[IO7]\r\nData1=AA BB CC\r\nDataCHK1=1\r\nDataCBX1=1\r\nData2=\r\nDataCBX2=0\r\n"
             "DataCBX3=-1\r\nData4=3A\x1B[2J\r\nDataCHK16=1\r\nDataCBX16=7\r\n");
    // The section named in lower case.
    SpawnedProgram show = start({"--show", "--section", "io7"});
    EXPECT_EQ(show.wait(), 0);
    EXPECT_EQ(show.err(), "");
    // Choice 0 shows as none and -1 as -, entries with no choice in the file show 9600, the escape
    // character is written as \x1B, and entries with no Data key show their default text and its
    // byte count.
    const std::string expected = "IO7 of " + ini() +
                                 "\n"
                                 "entry  included  baud    bytes  data\n"
                                 "    1  yes       1200        3  AA BB CC\n"
                                 "    2  no        none        0  \n"
                                 "    3  no        -          11  3A 00 08 00 03 03 03 0D 31 56 33\n"
                                 "    4  no        9600        3  3A\\x1B[2J\n"
                                 "    5  no        9600       11  3A 00 08 00 03 03 03 0D 31 56 35\n"
                                 "    6  no        9600       11  3A 00 08 00 03 03 03 0D 31 56 36\n"
                                 "    7  no        9600       11  3A 00 08 00 03 03 03 0D 31 56 37\n"
                                 "    8  no        9600       11  3A 00 08 00 03 03 03 0D 31 56 38\n"
                                 "    9  no        9600       11  3A 00 08 00 03 03 03 0D 31 56 39\n"
                                 "   10  no        9600       12  3A 00 08 00 03 03 04 0D 31 56 31 30\n"
                                 "   11  no        9600       12  3A 00 08 00 03 03 04 0D 31 56 31 31\n"
                                 "   12  no        9600       12  3A 00 08 00 03 03 04 0D 31 56 31 32\n"
                                 "   13  no        9600       12  3A 00 08 00 03 03 04 0D 31 56 31 33\n"
                                 "   14  no        9600       12  3A 00 08 00 03 03 04 0D 31 56 31 34\n"
                                 "   15  no        9600       12  3A 00 08 00 03 03 04 0D 31 56 31 35\n"
                                 "   16  yes       115200     12  3A 00 08 00 03 03 04 0D 31 56 31 36\n";
    EXPECT_EQ(show.out(), expected);
}

}  // namespace
}  // namespace tavrin::testing_support
