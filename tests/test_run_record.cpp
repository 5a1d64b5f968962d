// The record of programming runs: the lines a sent, a refused and a failed
// run leave, the time field, the move to runs.log.1 at 1 MiB, and a record
// that cannot be written.

#include "record/run_record.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing_support::TempDir;

struct Line {
    std::vector<std::string> fields;
    // at() throws on a line with too few fields, so a short line fails the test instead of reading
    // past the vector.
    const std::string& operator[](std::size_t i) const { return fields.at(i); }
};

// Splits each record line at tabs; a missing file opens as a failed stream and yields no lines.
std::vector<Line> readRecord(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<Line> lines;
    for (std::string text; std::getline(in, text);) {
        Line line;
        std::stringstream fields(text);
        for (std::string field; std::getline(fields, field, '\t');) line.fields.push_back(field);
        lines.push_back(line);
    }
    return lines;
}

// A line and a clock that do what the test says: write failure on a given
// frame, no waiting.
struct ScriptedRun : ByteSink, RunHost {
    // Compared with the count after its increment, so 2 fails the second frame and 0 never
    // matches.
    int failOnWrite = 0;  // 1-based; 0 for none
    int writes = 0;
    bool Connected() const override { return true; }
    std::size_t WriteBytes(const Bytes& bytes) override
    {
        // This message reappears in the record after "write failed: ".
        if (++writes == failOnWrite) throw std::runtime_error("WriteFile function failed (Error: 5)");
        return bytes.size();
    }
    void Pause(int) override {}
    void ShowMessage(const std::string&) override {}
};

// Marks the entry current before UpdateDataLength so its length text matches its data before the
// run.
void setEntry(EntryTable& table, int n, const std::string& data, int baudChoice)
{
    table.entry(n).setDataText(data);
    table.entry(n).setBaudChoice(baudChoice);
    table.entry(n).setIncludeMark(true);
    table.setCurrentEntryNumber(n);
    table.UpdateDataLength();
}

class RunRecordTest : public testing::Test {
protected:
    std::filesystem::path file() const { return m_dir.path() / "state" / "tavrin" / "runs.log"; }

    RunRecord record(std::ostream& warnings)
    {
        // kCommandLineProgram shows as "command line" in field 1, and "tavrin-program" starts each
        // warning line.
        return RunRecord(file(), RunRecord::kCommandLineProgram, "/dev/ttyUSB0", "0A", warnings, "tavrin-program");
    }

    TempDir m_dir;
};

struct RunCase {
    const char* name;
    int failOnWrite;
    bool refuseEntry2;
    std::vector<std::vector<std::string>> expected;  // entry, frame, outcome of each line after the start
};

TEST_F(RunRecordTest, EachRunLeavesItsStartAndOneLinePerEntryOutcome)
{
    const std::string frame1 = "3B 00 07 01 0A 01 00 02 0D AA BB";
    const std::string frame2 = "3B 00 07 00 0A 02 06 01 0D CC";
    const std::vector<RunCase> cases{
        {"sent", 0, false, {{"1", frame1, "sent"}, {"2", frame2, "sent"}}},
        {"refused", 0, true,
         {{"1", frame1, "sent"}, {"2", "-", "refused: 波特率或数据为空，请重新选择输入再设置！"}}},
        {"write failed", 2, false,
         {{"1", frame1, "sent"}, {"2", frame2, "write failed: WriteFile function failed (Error: 5)"}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs append to the file, so each case removes it to start from an empty record.
        std::filesystem::remove(file());
        EntryTable table;
        setEntry(table, 1, "AA BB", 1);
        // Baud choice 0 makes entry 2 refused in the "refused" case; 7 lets it be sent.
        setEntry(table, 2, "CC", c.refuseEntry2 ? 0 : 7);
        ScriptedRun run;
        run.failOnWrite = c.failOnWrite;
        std::ostringstream warnings;
        RunRecord rec = record(warnings);
        rec.runStarted("IO7", "/home/u/Save.ini");
        // A failed write throws out of ProgrammingRun; catching it lets the lines written so far
        // be checked.
        try {
            ProgrammingRun(table, "0A", kDefaultInterFrameDelay, run, run, &rec);
        } catch (const std::runtime_error&) {
        }

        const std::vector<Line> lines = readRecord(file());
        // One start line, then one line for each entry's outcome.
        ASSERT_EQ(lines.size(), c.expected.size() + 1);
        for (const Line& line : lines) {
            // Every line has seven tab-separated fields; field 0, the time, is checked separately.
            ASSERT_EQ(line.fields.size(), 7u);
            EXPECT_EQ(line[1], "command line");
            EXPECT_EQ(line[2], "/dev/ttyUSB0");
            EXPECT_EQ(line[3], "0A");
        }
        EXPECT_EQ(lines[0][4], "-");
        EXPECT_EQ(lines[0][6], "start IO7 /home/u/Save.ini");
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(lines[i + 1][4], c.expected[i][0]);
            EXPECT_EQ(lines[i + 1][5], c.expected[i][1]);
            EXPECT_EQ(lines[i + 1][6], c.expected[i][2]);
        }
        EXPECT_EQ(warnings.str(), "");
        EXPECT_FALSE(rec.failed());
    }
}

TEST_F(RunRecordTest, RunsAppendEveryOutcomeHasItsWordAndAFieldNeverSplitsTheLine)
{
    std::ostringstream warnings;
    // A temporary record writes the start; the second record on the same path appends after it.
    record(warnings).runStarted("IO1", "/tmp/a\tb/Save.ini");
    RunRecord second = record(warnings);
    second.frameSent(2, {0x3B, 0x00}, false);  // the window's run with its port closed
    second.writeFailed(3, {0x3B}, "line one\nline two");
    second.interrupted();
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 4u);
    // The tab in the path becomes a space, so the field count stays seven.
    EXPECT_EQ(lines[0][6], "start IO1 /tmp/a b/Save.ini");
    EXPECT_EQ(lines[1][5], "3B 00");
    EXPECT_EQ(lines[1][6], "not sent, port closed");
    EXPECT_EQ(lines[2][6], "write failed: line one line two");
    EXPECT_EQ(lines[3][6], "interrupted");
    for (const Line& line : lines) EXPECT_EQ(line.fields.size(), 7u);
}

TEST(RunRecordTime, LocalTimeWithMillisecondsAndOffset)
{
    struct Case {
        const char* tz;
        std::int64_t ms;
        const char* expected;
    };
    // POSIX TZ offsets have the opposite sign: "CET-1" is UTC+1 and "EST5" is UTC-5, so 999 ms
    // after the epoch reads 19:00:00.999 on the day before.
    const Case cases[] = {
        {"UTC0", 1'781'519'464'123, "2026-06-15T10:31:04.123+00:00"},
        {"CET-1", 1'797'330'664'007, "2026-12-15T11:31:04.007+01:00"},
        {"IST-5:30", 0, "1970-01-01T05:30:00.000+05:30"},
        {"EST5", 999, "1969-12-31T19:00:00.999-05:00"},
    };
    // The value is copied because setenv may invalidate the pointer getenv returned; TZ is
    // process-wide, so it is restored for later tests.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(RunRecord::timeField(c.ms), c.expected) << c.tz;
    }
    if (saved) ::setenv("TZ", before.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

TEST_F(RunRecordTest, LineThatWouldReachOneMebibyteMovesTheFileToItsOldCopy)
{
    std::filesystem::create_directories(file().parent_path());
    const std::filesystem::path old = file().string() + ".1";
    { std::ofstream(old) << "oldest\n"; }
    // The filler leaves ten bytes below the bound, so any record line longer than that reaches it
    // and moves the file to runs.log.1.
    const std::string filler(RunRecord::kMaxFileBytes - 10, 'x');
    { std::ofstream(file()) << filler; }

    std::ostringstream warnings;
    RunRecord rec = record(warnings);
    rec.interrupted();
    // The old copy now holds the filler, and "oldest" is gone.
    EXPECT_EQ(std::filesystem::file_size(old), filler.size());  // the older copy is replaced
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][6], "interrupted");

    // Below the bound, lines are appended where they are.
    rec.interrupted();
    EXPECT_EQ(readRecord(file()).size(), 2u);
    EXPECT_LT(std::filesystem::file_size(file()), RunRecord::kMaxFileBytes);
}

TEST_F(RunRecordTest, RecordThatCannotBeWrittenWarnsOnceAndTheRunGoesOn)
{
    // A file where the record's folder would be: no one can make the folder,
    // root included.
    { std::ofstream(m_dir.path() / "state") << "not a folder"; }
    // A file named "state" makes creating the record's folder fail with "Not a directory".
    EntryTable table;
    setEntry(table, 1, "AA", 4);
    setEntry(table, 2, "BB", 4);
    ScriptedRun run;
    std::ostringstream warnings;
    RunRecord rec = record(warnings);
    rec.runStarted("IO-1", "Save.ini");
    ProgrammingRun(table, "0A", kDefaultInterFrameDelay, run, run, &rec);

    // Both frames are still written although no record line could be.
    EXPECT_EQ(run.writes, 2);
    EXPECT_TRUE(rec.failed());
    const std::string text = warnings.str();
    // The start and two outcomes each try to write, yet only a single warning line appears.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("tavrin-program: warning: the run record " + file().string()), std::string::npos) << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavrin
