// The record of programming runs: the lines a sent, a refused and a failed
// run leave, the time field, the moves to runs.log.1, .2 ... as a file fills,
// a record that cannot be written or cannot move aside, control characters
// in fields, a lock held by another process, a writer that moves the file
// while an append waits, a flush that fails, and the record of root and of an
// ordinary user side by side.

#include "child_process.h"
#include "record/run_record.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The file whose flushes fail with EIO, as on a failing disk; empty for none.
std::string g_fsyncFailsFor;

}  // namespace

// Stands in for the C library's fsync in this test program: fails for the
// descriptor of the file named in g_fsyncFailsFor and passes every other call
// on to the real one.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    if (!g_fsyncFailsFor.empty()) {
        char target[4096] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && g_fsyncFailsFor == std::string(target, static_cast<std::size_t>(n))) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd);
}

namespace tavrin {
namespace {

using testing_support::TempDir;

struct Line {
    std::vector<std::string> fields;
    const std::string& operator[](std::size_t i) const { return fields.at(i); }
};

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
    int failOnWrite = 0;  // 1-based; 0 for none
    int writes = 0;
    bool Connected() const override { return true; }
    std::size_t WriteBytes(const Bytes& bytes) override
    {
        if (++writes == failOnWrite) throw std::runtime_error("WriteFile function failed (Error: 5)");
        return bytes.size();
    }
    void Pause(int) override {}
    void ShowMessage(const std::string&) override {}
};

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

    RunRecord record(std::ostream& warnings, std::chrono::milliseconds lockWait = RunRecord::kLockWait)
    {
        return RunRecord(file(), RunRecord::kCommandLineProgram, "/dev/ttyUSB0", "0A", warnings, "tavrin-program",
                         lockWait);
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
        {"refused",
         0,
         true,
         {{"1", frame1, "sent"},
          {"2", "-", "refused: 波特率或数据为空，请重新选择输入再设置！ (no baud rate chosen)"}}},
        {"write failed",
         2,
         false,
         {{"1", frame1, "sent"}, {"2", frame2, "write failed: WriteFile function failed (Error: 5)"}}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file());
        EntryTable table;
        setEntry(table, 1, "AA BB", 1);
        setEntry(table, 2, "CC", c.refuseEntry2 ? 0 : 7);
        ScriptedRun run;
        run.failOnWrite = c.failOnWrite;
        std::ostringstream warnings;
        RunRecord rec = record(warnings);
        rec.runStarted("IO7", "/home/u/Save.ini");
        try {
            ProgrammingRun(table, "0A", kDefaultInterFrameDelay, run, run, &rec);
        } catch (const std::runtime_error&) {}

        const std::vector<Line> lines = readRecord(file());
        ASSERT_EQ(lines.size(), c.expected.size() + 1);
        for (const Line& line : lines) {
            ASSERT_EQ(line.fields.size(), 9u);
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
    record(warnings).runStarted("IO1", "/tmp/a\tb/Save.ini");
    RunRecord second = record(warnings);
    second.frameSent(2, {0x3B, 0x00}, false);  // the window's run with its port closed
    second.writeFailed(3, {0x3B}, "line one\nline two");
    second.interrupted();
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0][6], "start IO1 /tmp/a\\x09b/Save.ini");
    EXPECT_EQ(lines[1][5], "3B 00");
    EXPECT_EQ(lines[1][6], "not sent, port closed");
    EXPECT_EQ(lines[2][6], "write failed: line one\\x0Aline two");
    EXPECT_EQ(lines[3][6], "interrupted");
    for (const Line& line : lines) EXPECT_EQ(line.fields.size(), 9u);
}

// Every line names its run: one id for all the lines of a record, another
// for the next record, the unit of a run of several controllers, and paths
// from the root whatever the program was given. A line of the seven fields
// written before the run id existed reads with its fields in the same places.
TEST_F(RunRecordTest, EveryLineCarriesItsRunIdAndUnitAndAbsolutePaths)
{
    std::filesystem::create_directories(file().parent_path());
    const std::string oldLine =
        "2026-01-05T09:00:00.000+01:00\tcommand line\t/dev/ttyUSB0\t0A\t-\t-\tstart IO-1 /home/u/Save.ini";
    {
        std::ofstream(file()) << oldLine << "\n";
    }
    std::ostringstream warnings;
    std::string firstId;
    {
        RunRecord first = record(warnings);
        firstId = first.runId();
        first.runStarted("IO7", "/home/u/Save.ini");
        first.frameSent(1, {0x3B}, true);
    }
    {
        // A run of several controllers, its second unit, on IO 5 then IO 6:
        // relative paths, as given on a command line.
        RunRecord second(file(), RunRecord::kCommandLineProgram, "pts-link", "05", warnings, "tavrin-program");
        second.setRun("abc-12", 2);
        second.runStarted("IO5", "presets/./Save.ini");
        second.setIo("06");
        second.frameSent(1, {0x3B}, true);
        second.interrupted();
    }
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].fields.size(), 7u);
    EXPECT_EQ(lines[0][6], "start IO-1 /home/u/Save.ini");
    EXPECT_EQ(lines[1][6], "start IO7 /home/u/Save.ini");
    EXPECT_EQ(lines[2][6], "sent");
    EXPECT_TRUE(std::regex_match(firstId, std::regex("[0-9a-z]+-[0-9a-z]+"))) << firstId;
    for (const std::size_t i : {1, 2}) {
        EXPECT_EQ(lines[i][7], firstId);
        EXPECT_EQ(lines[i][8], "-");
    }
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(lines[3][6], "start IO5 " + cwd + "/presets/Save.ini");
    for (const std::size_t i : {3, 4, 5}) {
        EXPECT_EQ(lines[i][2], cwd + "/pts-link");
        EXPECT_EQ(lines[i][7], "abc-12");
        EXPECT_EQ(lines[i][8], "2");
    }
    EXPECT_EQ(lines[3][3], "05");
    EXPECT_EQ(lines[4][3], "06");
    EXPECT_EQ(lines[5][6], "interrupted");
    EXPECT_EQ(warnings.str(), "");
}

TEST(RunRecordId, IdsOfOneProcessNeverRepeat)
{
    std::set<std::string> ids;
    for (int i = 0; i < 2000; ++i) ids.insert(RunRecord::newRunId());
    EXPECT_EQ(ids.size(), 2000u);
}

TEST(RunRecordTime, LocalTimeWithMillisecondsAndOffset)
{
    struct Case {
        const char* tz;
        std::int64_t ms;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC0", 1'781'519'464'123, "2026-06-15T10:31:04.123+00:00"},
        {"CET-1", 1'797'330'664'007, "2026-12-15T11:31:04.007+01:00"},
        {"IST-5:30", 0, "1970-01-01T05:30:00.000+05:30"},
        {"EST5", 999, "1969-12-31T19:00:00.999-05:00"},
    };
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(RunRecord::timeField(c.ms), c.expected) << c.tz;
    }
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(RunRecordTest, ALineThatWouldFillTheFileMovesItToRunsLog1AndTheOlderCopiesUp)
{
    std::filesystem::create_directories(file().parent_path());
    const std::filesystem::path old = file().string() + ".1";
    {
        std::ofstream(old) << "older\n";
    }
    const std::string filler(RunRecord::kMaxFileBytes - 10, 'x');
    {
        std::ofstream(file()) << filler;
    }

    std::ostringstream warnings;
    RunRecord rec = record(warnings);
    rec.interrupted();
    EXPECT_EQ(std::filesystem::file_size(old), filler.size());
    std::ifstream older(file().string() + ".2");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older\n") << "the older copy moves up";
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][6], "interrupted");

    // Below the bound, lines are appended where they are.
    rec.interrupted();
    EXPECT_EQ(readRecord(file()).size(), 2u);
    EXPECT_LT(std::filesystem::file_size(file()), RunRecord::kMaxFileBytes);
    EXPECT_EQ(warnings.str(), "");
}

// A log of 100-byte files and three older generations, one line of 40 bytes
// at a time: which line ends up in which file.
TEST_F(RunRecordTest, TheGenerationsMoveUpToTheFirstGapAndTheOldestGoesOnlyOnceAllAreThere)
{
    const std::filesystem::path log = m_dir.path() / "log";
    const auto name = [&](int n) {
        return n == 0 ? log : std::filesystem::path(log.string() + "." + std::to_string(n));
    };
    const auto content = [&](int n) {
        std::ifstream in(name(n));
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
    };
    const auto line = [](int n) { return "line " + std::string(33, static_cast<char>('a' + n)) + "\n"; };
    AppendLog appended(log, 100, 3);
    const auto deadline = [] { return AppendLog::Clock::now() + std::chrono::seconds(1); };
    for (int n = 0; n < 8; ++n) ASSERT_EQ(appended.append(line(n), deadline()), 0);
    // Two lines a file, the newest in the log itself.
    EXPECT_EQ(content(0), line(6) + line(7));
    EXPECT_EQ(content(1), line(4) + line(5));
    EXPECT_EQ(content(2), line(2) + line(3));
    EXPECT_EQ(content(3), line(0) + line(1));

    // A copy removed by hand leaves a gap, which the next move fills: the
    // copies older than the gap stay where they are.
    std::filesystem::remove(name(1));
    for (int n = 8; n < 10; ++n) ASSERT_EQ(appended.append(line(n), deadline()), 0);
    EXPECT_EQ(content(0), line(8) + line(9));
    EXPECT_EQ(content(1), line(6) + line(7));
    EXPECT_EQ(content(2), line(2) + line(3));
    EXPECT_EQ(content(3), line(0) + line(1));

    // With every copy there, the oldest goes.
    for (int n = 10; n < 12; ++n) ASSERT_EQ(appended.append(line(n), deadline()), 0);
    EXPECT_EQ(content(0), line(10) + line(11));
    EXPECT_EQ(content(1), line(8) + line(9));
    EXPECT_EQ(content(2), line(6) + line(7));
    EXPECT_EQ(content(3), line(2) + line(3));
    EXPECT_EQ(content(4), "(none)");
    EXPECT_EQ(appended.rollError(), 0);
}

// The oldest copy's name is taken by a folder with something in it, which no
// file can replace: the file cannot move aside. Nothing is moved over
// anything, the lines go on into the file past its size, and the run is told
// once.
TEST_F(RunRecordTest, ARecordThatCannotMoveAsideGrowsInPlaceAndTellsTheRunOnce)
{
    std::filesystem::create_directories(file().parent_path());
    for (int n = 1; n < RunRecord::kGenerations; ++n)
        std::ofstream(file().string() + "." + std::to_string(n)) << "copy " << n << "\n";
    const std::filesystem::path oldest = file().string() + "." + std::to_string(RunRecord::kGenerations);
    std::filesystem::create_directories(oldest / "kept");
    const std::string filler(RunRecord::kMaxFileBytes - 10, 'x');
    std::ofstream(file()) << filler << '\n';

    std::ostringstream warnings;
    {
        RunRecord rec = record(warnings);
        rec.runStarted("IO-1", "Save.ini");
        rec.frameSent(1, {0x3B}, true);
        rec.interrupted();
        EXPECT_FALSE(rec.failed()) << "every line is in the record";
    }
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3][6], "interrupted");
    for (int n = 1; n < RunRecord::kGenerations; ++n) {
        std::ifstream copy(file().string() + "." + std::to_string(n));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "copy " + std::to_string(n) + "\n");
    }
    EXPECT_TRUE(std::filesystem::exists(oldest / "kept"));
    const std::string text = warnings.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.rfind("tavrin-program: warning: the run record " + file().string() + " cannot move aside to " +
                             file().string() + ".1: ",
                         0),
              0u)
        << text;
    EXPECT_TRUE(text.ends_with("; its lines go on into it past its size\n")) << text;
}

TEST_F(RunRecordTest, RecordThatCannotBeWrittenWarnsOnceAndTheRunGoesOn)
{
    // A file where the record's folder would be: no one can make the folder,
    // root included.
    {
        std::ofstream(m_dir.path() / "state") << "not a folder";
    }
    EntryTable table;
    setEntry(table, 1, "AA", 4);
    setEntry(table, 2, "BB", 4);
    ScriptedRun run;
    std::ostringstream warnings;
    RunRecord rec = record(warnings);
    rec.runStarted("IO-1", "Save.ini");
    ProgrammingRun(table, "0A", kDefaultInterFrameDelay, run, run, &rec);

    EXPECT_EQ(run.writes, 2);
    EXPECT_TRUE(rec.failed());
    const std::string text = warnings.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("tavrin-program: warning: the run record " + file().string()), std::string::npos) << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
}

// A port name, a path or a message is shown as it is, but every control
// character in it is written as \xHH: `cat runs.log` can neither be made to
// erase a line nor show a record that was never written, and a field never
// splits its line.
TEST(RunRecordField, EveryControlCharacterIsWrittenAsHex)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"plain device path", "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a\\x09b\\x0Ac\\x0Dd"},
        {"erase line and a fake record", "/dev/x\x1b[2K\r2026-12-15\tcommand line\tsent",
         "/dev/x\\x1B[2K\\x0D2026-12-15\\x09command line\\x09sent"},
        {"NUL, BEL, DEL",
         std::string("a\0b\x07"
                     "c\x7f",
                     6),
         "a\\x00b\\x07c\\x7F"},
        {"C1 control sequence introducer as a character",
         "x\xc2\x9b"
         "2Ky",
         "x\\xC2\\x9B2Ky"},
        {"a lone C1 byte",
         "x\x9b"
         "2Ky",
         "x\\x9B2Ky"},
        {"bytes that are no character", "a\xff\xc0\xafz", "a\\xFF\\xC0\\xAFz"},
        {"Chinese text stays", "波特率或数据为空，请重新选择输入再设置！", "波特率或数据为空，请重新选择输入再设置！"},
        {"other characters stay", "é€𝄞 \xc2\xa0", "é€𝄞 \xc2\xa0"},
        {"a character cut short at the end", "ab\xe4\xb8", "ab\\xE4\\xB8"},
        {"backslash stays", "C:\\x", "C:\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunRecord::field(c.text), c.expected) << c.name;
}

TEST_F(RunRecordTest, AnEscapeSequenceInThePortNameCannotReachTheTerminal)
{
    std::ostringstream warnings;
    {
        RunRecord rec(file(), RunRecord::kWindowProgram, "/dev/x\x1b[1A\x1b[2K\rfake\tsent\n",
                      "0\x1b"
                      "A",
                      warnings, "tavrin");
        rec.frameSent(1, {0x3B}, true);
        rec.entryRefused(2, "bad\x1b]0;title\x07");
    }
    std::ifstream in(file(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t tabs = 0;
    std::size_t lineEnds = 0;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t')
            ++tabs;
        else if (c == '\n')
            ++lineEnds;
        else
            EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "control byte " << static_cast<int>(u);
    }
    EXPECT_EQ(lineEnds, 2u);
    EXPECT_EQ(tabs, 16u);
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0][2], "/dev/x\\x1B[1A\\x1B[2K\\x0Dfake\\x09sent\\x0A");
    EXPECT_EQ(lines[0][3], "0\\x1BA");
    EXPECT_EQ(lines[1][6], "refused: bad\\x1B]0;title\\x07");
}

// /proc/locks: whether a flock request on the file with this inode waits
// ("->" lines are the waiting requests), or whether process pid holds one.
bool lockWaitingOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string tail = ":" + std::to_string(inode);
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") == std::string::npos) continue;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (word.size() > tail.size() && word.ends_with(tail)) return true;
    }
    return false;
}

template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ino_t inodeOf(const std::filesystem::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Another process (a backup tool, a copy of the program stuck on a network
// home) that holds an exclusive flock on the file until told to let go.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file)
    {
        if (::pipe(m_go) != 0 || ::pipe(m_ready) != 0) throw std::runtime_error("pipe");
        m_pid = testing_support::startChild([&] {
            ::close(m_go[1]);
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
            char byte = 1;
            if (::write(m_ready[1], &byte, 1) != 1) return 2;
            // Until the test lets go, or ends.
            [[maybe_unused]] const ssize_t ended = ::read(m_go[0], &byte, 1);
            return 0;
        });
        ::close(m_go[0]);
        ::close(m_ready[1]);
        char byte = 0;
        if (::read(m_ready[0], &byte, 1) != 1) throw std::runtime_error("the lock holder did not start");
        ::close(m_ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void release()
    {
        if (m_pid < 0) return;
        ::close(m_go[1]);
        testing_support::waitForChild(m_pid);
        m_pid = -1;
    }

private:
    int m_go[2] = {-1, -1};
    int m_ready[2] = {-1, -1};
    pid_t m_pid = -1;
};

// However long another process holds the lock, a run goes on at its own pace:
// its lines wait briefly once, before the first frame, are dropped as the run
// ends, and the run tells so once. With the wait made long, a wait for every
// line (every frame's pause lengthened by it) would take the run 17 waits,
// far past the bound of two.
TEST_F(RunRecordTest, ALockHeldElsewhereNeverHoldsUpTheRun)
{
    struct Case {
        std::chrono::milliseconds lockWait;
        std::chrono::milliseconds bound;  // far below "until the holder lets go" (never, here)
    };
    const Case cases[]{
        {RunRecord::kLockWait, std::chrono::seconds(3)},
        {std::chrono::milliseconds(600), std::chrono::seconds(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lockWait.count()) + " ms wait");
        std::filesystem::create_directories(file().parent_path());
        {
            std::ofstream(file()) << "earlier\n";
        }
        LockHolder holder(file());
        EntryTable table;
        for (int n = 1; n <= 16; ++n) setEntry(table, n, "AA", 4);
        ScriptedRun run;
        std::ostringstream warnings;
        const auto started = std::chrono::steady_clock::now();
        {
            RunRecord rec = record(warnings, c.lockWait);
            rec.runStarted("IO-1", "Save.ini");
            ProgrammingRun(table, "0A", kDefaultInterFrameDelay, run, run, &rec);
            rec.finish();
            EXPECT_TRUE(rec.failed());
        }
        const auto took = std::chrono::steady_clock::now() - started;
        // Held for good, the lock cost the run two waits, the first and the
        // last; generous for a loaded machine.
        EXPECT_LT(took, c.bound);
        EXPECT_EQ(run.writes, 16);
        const std::string text = warnings.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("tavrin-program: warning: the run record " + file().string() +
                            " cannot be written: another process holds its lock"),
                  std::string::npos)
            << text;
        holder.release();
        EXPECT_EQ(contentOf(file()), "earlier\n");
    }
}

// Lines that could not be written while the lock was held are kept and go,
// in their order, once the lock is free: with a later line of the run or as
// it ends. Nothing is told.
TEST_F(RunRecordTest, LinesKeptWhileTheLockIsHeldAreWrittenOnceItIsFree)
{
    std::filesystem::create_directories(file().parent_path());
    {
        std::ofstream(file()) << "earlier\n";
    }
    const ino_t inode = inodeOf(file());
    std::ostringstream warnings;
    // A wait of a second: long for a run, but sure to outlast the moment
    // between the lock being granted and the record seeing it on a loaded
    // machine.
    RunRecord rec(file(), RunRecord::kCommandLineProgram, "/dev/ttyUSB0", "0A", warnings, "tavrin-program",
                  std::chrono::seconds(1));
    LockHolder holder(file());
    rec.runStarted("IO-1", "Save.ini");
    rec.frameSent(1, {0x3B, 0x01}, true);
    EXPECT_EQ(contentOf(file()), "earlier\n");
    // The run's wait for the lock is still queued in the kernel.
    EXPECT_TRUE(waitUntil([&] { return lockWaitingOn(inode); }));
    holder.release();
    rec.frameSent(2, {0x3B, 0x02}, true);
    rec.finish();
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1][6], "start IO-1 " + (std::filesystem::current_path() / "Save.ini").string());
    EXPECT_EQ(lines[2][5], "3B 01");
    EXPECT_EQ(lines[3][5], "3B 02");
    EXPECT_EQ(warnings.str(), "");
    EXPECT_FALSE(rec.failed());
}

// An append that waits for the lock while another writer moves runs.log to
// runs.log.1 lands in the new runs.log; runs.log.1 stays the older history.
// The order is made, not hoped for: this test holds the lock, waits until the
// appending process is queued for it in /proc/locks, moves the file, then lets
// go. The appender waits either for as long as it takes, or briefly, keeping
// its line, and writes it once its queued wait has ended.
TEST_F(RunRecordTest, AnAppendThatWaitsWhileTheFileIsMovedLandsInTheNewFile)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds lockWait;
        bool newFileByMover;  // the mover writes its own line into a new runs.log
    };
    const Case cases[] = {
        {"waits for as long as it takes, new file made by the mover", std::chrono::milliseconds(60'000), true},
        {"waits for as long as it takes, no new file yet", std::chrono::milliseconds(60'000), false},
        {"waits briefly and keeps its line, new file made by the mover", RunRecord::kLockWait, true},
        {"waits briefly and keeps its line, no new file yet", RunRecord::kLockWait, false},
    };
    const std::filesystem::path old = file().string() + ".1";
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            std::filesystem::remove_all(file().parent_path());
            std::filesystem::create_directories(file().parent_path());
            {
                std::ofstream(file()) << "older history\n";
            }
            const ino_t inode = inodeOf(file());
            const int mover = ::open(file().c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(mover, 0);
            ASSERT_EQ(::flock(mover, LOCK_EX), 0);
            int moved[2];
            ASSERT_EQ(::pipe(moved), 0);
            const pid_t appender = testing_support::startChild([&] {
                // Only the mover holds the lock: the copy of its descriptor
                // that came with the fork would hold it too.
                ::close(mover);
                ::close(moved[1]);
                std::ostringstream warnings;
                RunRecord rec(file(), RunRecord::kCommandLineProgram, "/dev/ttyUSB0", "0A", warnings, "tavrin-program",
                              c.lockWait);
                rec.interrupted();
                // A brief wait has given up by now; its request is still queued.
                char byte = 0;
                if (::read(moved[0], &byte, 1) != 1) return 3;
                if (!waitUntil([&] { return !lockWaitingOn(inode); })) return 4;
                rec.finish();
                return warnings.str().empty() ? 0 : 5;
            });
            ::close(moved[0]);
            ASSERT_TRUE(waitUntil([&] { return lockWaitingOn(inode); }));
            ASSERT_EQ(::rename(file().c_str(), old.c_str()), 0);
            if (c.newFileByMover) std::ofstream(file()) << "the mover's line\n";
            ASSERT_EQ(::close(mover), 0);  // lets go of the lock
            char byte = 1;
            ASSERT_EQ(::write(moved[1], &byte, 1), 1);
            ::close(moved[1]);
            EXPECT_EQ(testing_support::waitForChild(appender), 0);

            EXPECT_EQ(contentOf(old), "older history\n");
            const std::vector<Line> lines = readRecord(file());
            ASSERT_EQ(lines.size(), c.newFileByMover ? 2u : 1u);
            if (c.newFileByMover) {
                EXPECT_EQ(lines[0].fields.at(0), "the mover's line");
            }
            EXPECT_EQ(lines.back()[6], "interrupted");
        }
    }
}

// A run whose lines are not safely on the disk (the flush as it ends fails: a
// failing disk, a network folder gone) leaves none of them in the file, the
// run is told once, and the lock is free for the next writer.
TEST_F(RunRecordTest, AFlushThatFailsLeavesTheFileAsItWasAndIsToldOnce)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no runs.log yet
    };
    const Case cases[] = {
        {"existing record", std::string("earlier\n")},
        {"empty record", std::string()},
        {"no record yet", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file().parent_path());
        std::filesystem::create_directories(file().parent_path());
        if (c.before) std::ofstream(file()) << *c.before;
        EntryTable table;
        setEntry(table, 1, "AA", 4);
        setEntry(table, 2, "BB", 4);
        ScriptedRun run;
        std::ostringstream warnings;
        g_fsyncFailsFor = file().string();
        {
            RunRecord rec = record(warnings);
            rec.runStarted("IO-1", "Save.ini");
            ProgrammingRun(table, "0A", kDefaultInterFrameDelay, run, run, &rec);
            // The run's lines are in the file until the flush as it ends.
            EXPECT_EQ(readRecord(file()).size(), (c.before && !c.before->empty() ? 1u : 0u) + 3u);
            rec.finish();
            EXPECT_TRUE(rec.failed());
        }
        g_fsyncFailsFor.clear();
        EXPECT_EQ(run.writes, 2);
        const std::string text = warnings.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("cannot be written: Input/output error"), std::string::npos) << text;
        EXPECT_EQ(contentOf(file()), c.before.value_or(""));

        const int other = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
        // The next run's lines follow the earlier ones whole.
        std::ostringstream none;
        record(none).interrupted();
        const std::vector<Line> lines = readRecord(file());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back()[6], "interrupted");
        EXPECT_EQ(lines.size(), c.before && !c.before->empty() ? 2u : 1u);
        EXPECT_EQ(none.str(), "");
    }

    // Another writer's line came between the run's: nothing is cut that is
    // not the run's own, and the failure is told all the same.
    std::filesystem::remove_all(file().parent_path());
    std::ostringstream warnings;
    g_fsyncFailsFor = file().string();
    {
        RunRecord rec = record(warnings);
        rec.runStarted("IO-1", "Save.ini");
        std::ofstream(file(), std::ios::app) << "another writer's line\n";
        rec.interrupted();
    }
    g_fsyncFailsFor.clear();
    EXPECT_NE(warnings.str().find("Input/output error"), std::string::npos) << warnings.str();
    const std::vector<Line> lines = readRecord(file());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].fields.at(0), "another writer's line");
}

// Root and an ordinary user, each in the folders the test makes: the record
// is made with the modes the user's umask leaves, never through a link, never
// into a folder of another user, and a move to runs.log.1 keeps the file's
// owner and mode.
using RecordOwnershipTest = RunRecordTest;

TEST_F(RecordOwnershipTest, TheRecordIsTheUsersOwnAndNeverFollowsALink)
{
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* name;
        mode_t umask;
        // What the test puts in the way before the run: nothing, a link, a
        // FIFO, a folder of another user, a full file of another user.
        enum { nothing, linkToStandIn, danglingLink, fifo, foldersOfAnother, fullFileOfAnother } setup;
        const char* warning;  // nullptr: the line is written
        mode_t fileMode;
        mode_t folderMode;
    };
    const Case cases[] = {
        {"new record, umask 022", 022, Case::nothing, nullptr, 0644, 0700},
        {"new record, umask 077", 077, Case::nothing, nullptr, 0600, 0700},
        {"new record, umask 002", 002, Case::nothing, nullptr, 0664, 0700},
        {"runs.log a link to a file elsewhere", 022, Case::linkToStandIn, "Too many levels of symbolic links", 0, 0},
        {"runs.log a dangling link", 022, Case::danglingLink, "Too many levels of symbolic links", 0, 0},
        {"runs.log a FIFO", 022, Case::fifo, "cannot be written", 0, 0},
        {"the record's folders another user's", 022, Case::foldersOfAnother, "Operation not permitted", 0, 0},
        {"a full runs.log of another user moves", 022, Case::fullFileOfAnother, nullptr, 0640, 0755},
    };
    std::vector<uid_t> actors{::geteuid()};
    if (::geteuid() == 0) actors.push_back(kNobody);
    for (const uid_t actor : actors) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("as uid ") + std::to_string(actor) + ": " + c.name);
            const bool needsRoot = c.setup == Case::foldersOfAnother || c.setup == Case::fullFileOfAnother;
            if (needsRoot && actor != 0) continue;
            const uid_t other = kNobody;
            TempDir dir;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            const std::filesystem::path state = dir.path() / "state";
            const std::filesystem::path log = state / "tavrin/runs.log";
            const std::filesystem::path standIn = dir.path() / "stand-in-for-etc-environment";
            {
                std::ofstream(standIn) << "PATH=/usr/bin\n";
            }
            std::filesystem::create_directories(state);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(state.c_str(), actor, actor), 0);
            }
            switch (c.setup) {
            case Case::nothing: break;
            case Case::linkToStandIn:
            case Case::danglingLink:
            case Case::fifo:
                std::filesystem::create_directories(log.parent_path());
                if (c.setup == Case::fifo)
                    ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
                else
                    std::filesystem::create_symlink(c.setup == Case::linkToStandIn ? standIn : dir.path() / "new-file",
                                                    log);
                if (::geteuid() == 0) {
                    ASSERT_EQ(::lchown(log.parent_path().c_str(), actor, actor), 0);
                    ASSERT_EQ(::lchown(log.c_str(), actor, actor), 0);
                }
                break;
            case Case::foldersOfAnother: ASSERT_EQ(::chown(state.c_str(), other, other), 0); break;
            case Case::fullFileOfAnother:
                std::filesystem::create_directories(log.parent_path());
                std::ofstream(log) << std::string(RunRecord::kMaxFileBytes - 10, 'x');
                ASSERT_EQ(::chown(log.c_str(), other, other), 0);
                ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
                break;
            }
            const int code = testing_support::exitCodeOfChildAs(actor, [&] {
                ::umask(c.umask);
                std::ostringstream warnings;
                {
                    RunRecord rec(log, RunRecord::kCommandLineProgram, "/dev/ttyUSB0", "0A", warnings,
                                  "tavrin-program");
                    rec.interrupted();
                }
                const std::string text = warnings.str();
                if (c.warning) return text.find(c.warning) != std::string::npos ? 0 : 1;
                return text.empty() ? 0 : 2;
            });
            EXPECT_EQ(code, 0);
            EXPECT_EQ(contentOf(standIn), "PATH=/usr/bin\n");
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "new-file"));
            struct stat info {};
            if (c.setup == Case::foldersOfAnother) {
                EXPECT_FALSE(std::filesystem::exists(state / "tavrin"));
            }
            if (c.warning) continue;
            ASSERT_EQ(::lstat(log.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, c.fileMode);
            EXPECT_EQ(info.st_uid, c.setup == Case::fullFileOfAnother ? other : actor);
            ASSERT_EQ(readRecord(log).size(), 1u);
            struct stat folder {};
            ASSERT_EQ(::stat(log.parent_path().c_str(), &folder), 0);
            EXPECT_EQ(folder.st_mode & 07777, c.folderMode);
            EXPECT_EQ(folder.st_uid, actor);
            if (c.setup == Case::fullFileOfAnother) {
                const std::filesystem::path moved = log.string() + ".1";
                ASSERT_EQ(::stat(moved.c_str(), &info), 0);
                EXPECT_EQ(info.st_uid, other);
                EXPECT_EQ(std::filesystem::file_size(moved), RunRecord::kMaxFileBytes - 10);
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
