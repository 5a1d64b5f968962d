// tavrin-program --check, --show and --new-section, run as a user runs them:
// what each kind of broken section makes the check say and return, by the
// run's own refusals and texts, every line of a broken file told as FILE:LINE,
// the rows --show prints and the section --new-section writes. None opens a
// port.

#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin::testing_support {
namespace {

constexpr char kEmptyEntry[] = "波特率或数据为空，请重新选择输入再设置！";

std::string pairs(int count)
{
    std::string data = "5A";
    for (int i = 1; i < count; ++i) data += " 5A";
    return data;
}

class PresetCheck : public testing::Test {
protected:
    std::string ini() const { return m_dir / "Save.ini"; }
    void writeIni(const std::string& content) const { std::ofstream(ini(), std::ios::binary) << content; }

    SpawnedProgram start(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.end(), {"--ini", ini()});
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
        while (begin < out.size()) {
            const std::size_t end = out.find('\n', begin) + 1;
            const std::string line = out.substr(begin, end - begin);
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
        writeIni(c.file);
        SpawnedProgram check = start({"--check"});
        EXPECT_EQ(check.wait(), c.status);
        EXPECT_EQ(check.err(), "");
        const std::string out = withoutFindings(check.out());
        const std::size_t lastLine = out.rfind('\n', out.size() - 2) + 1;
        EXPECT_EQ(out.substr(0, lastLine), c.out);
        EXPECT_EQ(out.substr(lastLine).rfind(ini() + ": ", 0), 0u) << out;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "state")) << "a check is no run, and records none";
}

TEST_F(PresetCheck, ItsLastLineSumsUpAndQuietLeavesTheRefusalsOnly)
{
    writeIni("[IO-1]\r\nDataCHK1=1\r\n[IO7]\r\nDataCHK2=1\r\nDataCBX2=0\r\n[IO9]\r\nDataCHK1=1\r\nData1=\r\n");
    SpawnedProgram check = start({"--check"});
    EXPECT_EQ(check.wait(), 4);
    EXPECT_NE(check.out().find("\n" + ini() + ": 3 sections checked, a run would refuse an entry of IO7 IO9\n"),
              std::string::npos)
        << check.out();

    // Each refusal where its line is.
    SpawnedProgram quiet = start({"--check", "-q"});
    EXPECT_EQ(quiet.wait(), 4);
    EXPECT_EQ(quiet.out(), "");
    EXPECT_EQ(quiet.err(), ini() + ":5: IO7: entry 2: " + std::string(kEmptyEntry) +
                               " (no baud rate chosen): DataCBX2=0 chooses no baud rate (0 is the list's prompt)\n" +
                               ini() + ":8: IO9: entry 1: " + std::string(kEmptyEntry) + " (no data): Data1 is empty\n");

    // Only the section named.
    SpawnedProgram one = start({"--check", "--section", "io-1"});
    EXPECT_EQ(one.wait(), 0);
    EXPECT_EQ(one.out().rfind("IO-1: 1 entry included, can be sent\n", 0), 0u) << one.out();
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(c.file);
        SpawnedProgram check = start(c.arguments);
        EXPECT_EQ(check.wait(), 6);
        EXPECT_EQ(check.out(), c.out);
        EXPECT_EQ(check.err(), "tavrin-program: " + c.err + "\n");
    }
    std::filesystem::remove(ini());
    std::filesystem::create_directory(ini());
    SpawnedProgram folder = start({"--check"});
    EXPECT_EQ(folder.wait(), 6);
    EXPECT_EQ(
        folder.err().rfind("tavrin-program: nothing to check: " + ini() + " not read: " + ini() + " is a folder", 0),
        0u)
        << folder.err();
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        SpawnedProgram check = start(c.arguments);
        EXPECT_EQ(check.wait(), 2);
        EXPECT_EQ(check.err(), "tavrin-program: " + c.err + "\nTry 'tavrin-program --help'.\n");
    }
}

TEST_F(PresetCheck, ShowPrintsTheSixteenRowsAsTheWindowLoadsThem)
{
    writeIni("[IO7]\r\nData1=AA BB CC\r\nDataCHK1=1\r\nDataCBX1=1\r\nData2=\r\nDataCBX2=0\r\n"
             "DataCBX3=-1\r\nData4=3A\x1B[2J\r\nDataCHK16=1\r\nDataCBX16=7\r\n");
    SpawnedProgram show = start({"--show", "--section", "io7"});
    EXPECT_EQ(show.wait(), 0);
    EXPECT_EQ(show.err(), "");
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
