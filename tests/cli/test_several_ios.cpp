// tavrin-program programming several IOs of a controller in one run, and
// controller after controller: each IO's frames on a pseudo-terminal against
// the single-IO runs of the same sections, skipped and refused IOs,
// --keep-going, the exit statuses, one run id in the record, --repeat
// answered through a pseudo-terminal as the user's terminal, and --wait for
// a port that appears later.

#include "programmer_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tavrin::testing_support {
namespace {

constexpr char kIo1Frame[] = "3B 00 07 00 01 01 03 01 0D 11";
constexpr char kIo4Frame[] = "3B 00 07 00 04 01 00 03 0D AA BB CC";
constexpr char kIo2Entry1[] = "3B 00 07 01 02 01 03 0B 0D 3A 00 08 00 03 03 03 0D 31 56 31";

// The bytes of a line cut into frames by each frame's length byte.
std::vector<Bytes> framesOf(const Bytes& line)
{
    std::vector<Bytes> frames;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t length = at + 7 < line.size() ? 9u + line[at + 7] : line.size() - at;
        frames.emplace_back(line.begin() + static_cast<std::ptrdiff_t>(at),
                            line.begin() + static_cast<std::ptrdiff_t>(std::min(line.size(), at + length)));
        at += length;
    }
    return frames;
}

std::vector<Bytes> framesIn(const std::vector<const char*>& texts)
{
    std::vector<Bytes> frames;
    for (const char* text : texts) frames.push_back(hexBytes(text));
    return frames;
}

// What is left of the output without the dry run's frames.
std::vector<std::string> withoutFrames(const std::string& out)
{
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(out))
        if (line.rfind("3B ", 0) != 0) lines.push_back(line);
    return lines;
}

class SeveralIos : public CommandLineProgrammer {
protected:
    void SetUp() override
    {
        CommandLineProgrammer::SetUp();
        writeIni(kSeveralIos);
    }

    // arguments with the test's Save.ini, port and shortest pause.
    std::vector<std::string> run(std::vector<std::string> arguments, const std::string& port = {}) const
    {
        arguments.insert(arguments.end(),
                         {"--ini", ini(), "--port", port.empty() ? m_pty.path : port, "--delay", "500"});
        return arguments;
    }

    std::vector<std::string> recordLines() const { return linesOf(readFile(record())); }

    // The run id of the closing line "... (run <id>, ...)".
    static std::string runIdIn(const std::string& closingLine)
    {
        const std::size_t at = closingLine.find("(run ");
        if (at == std::string::npos) return {};
        return closingLine.substr(at + 5, closingLine.find(',', at) - at - 5);
    }
};

TEST_F(SeveralIos, EachIoGetsTheFramesASingleIoRunOfItsSectionSends)
{
    std::vector<Bytes> expected;
    for (const std::string io : {"1", "2", "4"}) {
        Programmer single = start(run({"--io", io, "--section", "IO" + io}));
        ASSERT_EQ(single.wait(), 0) << single.err();
        for (const Bytes& frame : framesOf(m_pty.readAll(0))) expected.push_back(frame);
    }
    ASSERT_EQ(expected.size(), 4u);
    std::filesystem::remove(record());

    // IO 3 has no section: only --keep-going starts the run.
    Programmer whole = start(run({"--io", "1-4", "--section-per-io", "--keep-going"}));
    EXPECT_EQ(whole.wait(), 6) << "IO 3 has no section: not every IO was programmed";
    EXPECT_EQ(framesOf(m_pty.readAll(0)), expected);
    EXPECT_EQ(whole.err(), "");

    const std::vector<std::string> out = linesOf(whole.out());
    ASSERT_EQ(out.size(), 5u) << whole.out();
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4),
              (std::vector<std::string>{"IO 1: programmed: 1 frame", "IO 2: programmed: 2 frames",
                                        "IO 3: skipped: no section IO3 in " + ini(), "IO 4: programmed: 1 frame"}));
    const std::string& closing = out[4];
    EXPECT_EQ(closing.rfind("IOs 1-4: 3 of 4 programmed (4 frames), 1 skipped on " + m_pty.path + " in ", 0), 0u)
        << closing;
    EXPECT_TRUE(closing.ends_with(", IO<n> of " + ini() + ")")) << closing;

    // One run: one id on every line, the one the closing line shows.
    const std::string runId = runIdIn(closing);
    ASSERT_FALSE(runId.empty()) << closing;
    // Each IO's start, frames and result, the skipped one's result alone.
    const std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 11u);
    std::vector<std::string> starts;
    std::vector<std::string> results;
    for (const std::string& line : lines) {
        EXPECT_EQ(recordField(line, kRunId), runId) << line;
        EXPECT_EQ(recordField(line, kUnit), "-") << line;
        const std::string outcome = recordField(line, kOutcome);
        if (outcome.rfind("start ", 0) == 0)
            starts.push_back(recordField(line, kIo) + " " + outcome);
        else if (outcome.rfind("result ", 0) == 0)
            results.push_back(recordField(line, kIo) + " " + outcome);
        else
            EXPECT_EQ(outcome, "sent");
    }
    EXPECT_EQ(starts,
              (std::vector<std::string>{"01 start IO1 " + ini(), "02 start IO2 " + ini(), "04 start IO4 " + ini()}));
    EXPECT_EQ(results, (std::vector<std::string>{"01 result programmed: 1 frame", "02 result programmed: 2 frames",
                                                 "03 result skipped: no section IO3 in " + ini(),
                                                 "04 result programmed: 1 frame"}));
}

// Dry runs, which send nothing: what each IO would get and the status.
TEST_F(SeveralIos, OneLinePerIoAndTheStatusTellsWhetherEveryIoWouldBeProgrammed)
{
    const std::string folder = m_dir / "config";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> lines;  // standard output without frames, the closing line by its start
        std::string err;
        std::vector<const char*> frames = {};
    };
    const std::vector<Case> cases{
        {{"--io", "1,2,4", "--section-per-io"},
         0,
         {"IO 1: would be programmed: 1 frame", "IO 2: would be programmed: 2 frames",
          "IO 4: would be programmed: 1 frame", "total time: 2.065 s",
          "IOs 1,2,4: 3 of 3 would be programmed (4 frames) on "},
         ""},
        // An IO that a run would skip or refuse keeps it from starting, and
        // the dry run tells so, with the run's status.
        {{"--io", "6,1", "--section-per-io"},
         6,
         {},
         "tavrin-program: IO 6 would be skipped: no entry included in section IO6 of " + ini() +
             "\ntavrin-program: a run would not start: 1 of 2 IOs would not be programmed (--keep-going programs the "
             "others; --check tells what the file holds)\n"},
        {{"--io", "6,1", "--section-per-io", "--keep-going"},
         6,
         {"IO 6: skipped: no entry included in section IO6 of " + ini(), "IO 1: would be programmed: 1 frame",
          "total time: 0.510 s", "IOs 6,1: 1 of 2 would be programmed (1 frame), 1 skipped on "},
         ""},
        {{"--io", "4,5,1", "--section-per-io"},
         4,
         {},
         "tavrin-program: IO 5 would be refused: section IO5, entry 1: " + std::string(kEmptyEntry) + kNoBaudGloss +
             "\ntavrin-program: a run would not start: 1 of 3 IOs would not be programmed (--keep-going programs the "
             "others; --check tells what the file holds)\n"},
        {{"--io", "4,5,1", "--section-per-io", "--keep-going"},
         4,
         {"IO 4: would be programmed: 1 frame", "IO 5: refused: entry 1, 0 of 1 frame would be sent",
          "IO 1: would be programmed: 1 frame", "total time: 1.023 s",
          "IOs 4,5,1: 2 of 3 would be programmed (2 frames), 1 refused on "},
         "tavrin-program: IO 5, entry 1: " + std::string(kEmptyEntry) + kNoBaudGloss + "\n"},
        // Without --section-per-io every IO takes the one section.
        {{"--io", "1,2", "--section", "IO4"},
         0,
         {"IO 1: would be programmed: 1 frame", "IO 2: would be programmed: 1 frame", "total time: 1.025 s",
          "IOs 1,2: 2 of 2 would be programmed (2 frames) on "},
         "",
         {"3B 00 07 00 01 01 00 03 0D AA BB CC", "3B 00 07 00 02 01 00 03 0D AA BB CC"}},
        // Nothing for any IO: nothing is opened, as for one IO.
        {{"--io", "3,6", "--section-per-io"},
         6,
         {"IO 3: skipped: no section IO3 in " + ini(), "IO 6: skipped: no entry included in section IO6 of " + ini()},
         "tavrin-program: nothing to send to IOs 3,6: none of their sections in " + ini() + " includes an entry\n"},
        // One IO from its own section is the one-IO run, message for message.
        {{"--io", "4", "--section-per-io"}, 0, {"total time: 0.512 s", "IO 4: 1 frame would be sent on "}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> arguments = run(c.arguments);
        arguments.push_back("--dry-run");
        Programmer dry = start(arguments);
        EXPECT_EQ(dry.wait(), c.status);
        EXPECT_EQ(dry.err(), c.err);
        const std::vector<std::string> lines = withoutFrames(dry.out());
        ASSERT_EQ(lines.size(), c.lines.size()) << dry.out();
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
        if (!c.frames.empty()) {
            std::vector<std::string> frames;
            for (const std::string& line : linesOf(dry.out()))
                if (line.rfind("3B ", 0) == 0) frames.push_back(line);
            EXPECT_EQ(frames, std::vector<std::string>(c.frames.begin(), c.frames.end()));
        }
    }
    EXPECT_TRUE(m_pty.readAll(0).empty());
    EXPECT_FALSE(std::filesystem::exists(record()));
}

TEST_F(SeveralIos, OptionsThatCannotBeRunAreUsageErrors)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--io", "3,3"}, "--io names IO 3 twice in '3,3'"},
        {{"--io", "1-4,2"}, "--io names IO 2 twice in '1-4,2'"},
        {{"--io", "4-3"}, "--io takes IOs from 1 to 32, one by one or as ranges such as 1,3,5-8, not '4-3'"},
        {{"--io", "0-2"}, "not '0-2'"},
        {{"--io", "1-33"}, "not '1-33'"},
        {{"--io", "1,"}, "not '1,'"},
        {{"--io=-5"}, "--io takes IOs from 1 to 32, one by one or as ranges such as 1,3,5-8, not '-5'"},
        {{"--io", "1,x"}, "not '1,x'"},
        {{"--io", "1,2", "--section", "IO1", "--section-per-io"}, "--section and --section-per-io exclude each other"},
        {{"--io", "1,2", "--dry-run", "--repeat"}, "--dry-run opens no port: it takes no --repeat"},
        {{"--io", "1", "--dry-run", "--wait"}, "--dry-run opens no port: it takes no --wait"},
        {{"--io", "1", "--keep-going=yes"}, "--keep-going takes no value"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        Programmer bad = start(arguments);
        EXPECT_EQ(bad.wait(), 2);
        EXPECT_EQ(bad.err().rfind("tavrin-program: ", 0), 0u) << bad.err();
        EXPECT_NE(bad.err().find(message), std::string::npos) << bad.err();
    }
}

// The preset is the same for every IO of the run: a refusal is known before
// the first frame, and keeps the run from starting unless --keep-going, which
// programs the others past it.
TEST_F(SeveralIos, ARefusedEntryKeepsTheRunFromStartingUnlessKeepGoing)
{
    Programmer stopped = start(run({"--io", "1,5,4", "--section-per-io"}));
    EXPECT_EQ(stopped.wait(), 4);
    EXPECT_TRUE(m_pty.readAll(0).empty());
    EXPECT_EQ(stopped.out(), "");
    EXPECT_EQ(stopped.err(), "tavrin-program: IO 5 would be refused: section IO5, entry 1: " +
                                 std::string(kEmptyEntry) + kNoBaudGloss +
                                 "\ntavrin-program: not started: 1 of 3 IOs would not be programmed (--keep-going "
                                 "programs the others; --check tells what the file holds)\n");
    EXPECT_FALSE(std::filesystem::exists(record()));
    EXPECT_FALSE(std::filesystem::exists(lockFile()));

    Programmer past = start(run({"--io", "1,5,4", "--section-per-io", "--keep-going"}));
    EXPECT_EQ(past.wait(), 4);
    EXPECT_EQ(framesOf(m_pty.readAll(0)), framesIn({kIo1Frame, kIo4Frame}));
    const std::vector<std::string> out = linesOf(past.out());
    ASSERT_EQ(out.size(), 4u) << past.out();
    EXPECT_EQ(out[1], "IO 5: refused: entry 1, 0 of 1 frame sent");
    EXPECT_EQ(out[2], "IO 4: programmed: 1 frame");
    EXPECT_EQ(outcomes(record()),
              (std::vector<std::string>{"start IO1 " + ini(), "sent", "result programmed: 1 frame",
                                        "start IO5 " + ini(), "refused: " + std::string(kEmptyEntry) + kNoBaudGloss,
                                        "result refused: entry 1, 0 of 1 frame sent", "start IO4 " + ini(), "sent",
                                        "result programmed: 1 frame"}));
}

TEST_F(SeveralIos, AWriteThatFailsEndsTheRunWithStatus5)
{
    Programmer failing = start(run({"--io", "2,1", "--section-per-io"}));
    ASSERT_TRUE(eventually([&] { return outcomes(record()).size() == 2; })) << failing.err();
    m_pty.closeMaster();
    EXPECT_EQ(failing.wait(), 5);
    EXPECT_NE(failing.err().find("tavrin-program: IO 2, entry 2: WriteFile function failed"), std::string::npos)
        << failing.err();
    const std::vector<std::string> out = linesOf(failing.out());
    ASSERT_EQ(out.size(), 3u) << failing.out();
    EXPECT_EQ(out[0], "IO 2: failed: entry 2, 1 of 2 frames sent");
    EXPECT_EQ(out[1], "IO 1: not reached");
}

TEST_F(SeveralIos, AStopEndsTheRunAfterTheFrameOnTheLineAndReleasesThePort)
{
    Programmer stopped = start(run({"--io", "1,2,4", "--section-per-io"}));
    // The stop comes in the pause after IO 2's first frame, as soon as that
    // frame is on the line. The line itself says when: the record does not,
    // for its lines may wait for the record's lock and come only after the
    // run, as they do on a busy machine.
    const std::vector<Bytes> before = framesIn({kIo1Frame, kIo2Entry1});
    const std::size_t beforeBytes = before[0].size() + before[1].size();
    const Bytes first = firstBytes(beforeBytes);
    ASSERT_EQ(first.size(), beforeBytes) << stopped.err();
    stopped.signal(SIGINT);
    EXPECT_EQ(stopped.wait(), 130);
    Bytes line = first;
    const Bytes after = m_pty.readAll(0);
    line.insert(line.end(), after.begin(), after.end());
    EXPECT_EQ(framesOf(line), before);
    const std::vector<std::string> out = linesOf(stopped.out());
    ASSERT_EQ(out.size(), 4u) << stopped.out();
    EXPECT_EQ(out[1], "IO 2: interrupted: 1 of 2 frames sent");
    EXPECT_EQ(out[2], "IO 4: not reached");
    EXPECT_NE(stopped.err().find("tavrin-program: interrupted after 2 frames\n"), std::string::npos) << stopped.err();
    const std::vector<std::string> recorded = outcomes(record());
    ASSERT_EQ(recorded.size(), 8u);
    EXPECT_EQ(
        std::vector<std::string>(recorded.begin() + 5, recorded.end()),
        (std::vector<std::string>{"result interrupted: 1 of 2 frames sent", "result not reached", "interrupted"}));
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
    EXPECT_FALSE(exclusive(m_pty.slave));
}

// The status of a run of several IOs by what became of them: 0 only when
// every IO asked for was programmed, otherwise the first of 130, 5, 4 and 6
// that happened to any IO, whatever their order (the dry run gets the same
// status as the run).
TEST_F(SeveralIos, TheStatusIsTheFirstOf130And5And4And6ThatHappenedToAnyIo)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases{
        {{"--io", "1,2,4"}, 0},                  // programmed
        {{"--io", "6,1"}, 6},                    // skipped, programmed
        {{"--io", "1,3"}, 6},                    // programmed, skipped
        {{"--io", "5,6", "--keep-going"}, 4},    // refused, skipped
        {{"--io", "6,5", "--keep-going"}, 4},    // skipped, refused
        {{"--io", "3,5,1", "--keep-going"}, 4},  // skipped, refused, programmed
        {{"--io", "5,1", "--keep-going"}, 4},    // refused, programmed
        {{"--io", "5,6"}, 4},                    // refused, not reached
    };
    for (const bool dryRun : {true, false}) {
        for (const Case& c : cases) {
            std::vector<std::string> arguments = c.arguments;
            arguments.push_back("--section-per-io");
            if (dryRun) arguments.push_back("--dry-run");
            std::string shown;
            for (const std::string& a : arguments) shown += a + " ";
            SCOPED_TRACE(shown);
            Programmer programmer = start(run(arguments));
            EXPECT_EQ(programmer.wait(), c.status) << programmer.out() << programmer.err();
            m_pty.readAll(0);
        }
    }
}

// Save.ini is read once for all that a run does with it, however many IOs
// it programs (it was once read again for each IO): another user's lock on
// it is waited for once, not once an IO. strace tells the opens and the
// waits for the file's lock.
class PresetFileReadOnce : public SeveralIos {
protected:
    struct Counted {
        int status = -1;
        int opens = 0;  // of Save.ini
        int waits = 0;  // blocking flocks of it
    };

    Counted counted(const std::vector<std::string>& arguments) const
    {
        const Traced run = traced(arguments, "open,openat,openat2,flock");
        Counted result;
        result.status = run.status;
        for (const std::string& line : run.calls) {
            if (line.find("open") != std::string::npos && line.find("\"" + ini() + "\"") != std::string::npos)
                ++result.opens;
            if (line.find("flock(") != std::string::npos && line.find("<" + ini() + ">") != std::string::npos &&
                line.find("LOCK_SH)") != std::string::npos)
                ++result.waits;
        }
        return result;
    }
};

TEST_F(PresetFileReadOnce, OneOpenAndOneWaitForTheLockPerRunOfAnyNumberOfIos)
{
    if (strace().empty()) GTEST_SKIP() << "no strace here (make test installs it)";
    if (counted({"--version"}).status != 0) GTEST_SKIP() << "strace cannot trace a program here (no ptrace)";
    // Held for every run below, as another user's lock would be: each read of
    // the file waits for it (about a second) and then reads without it.
    const int holder = ::open(ini().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases{
        {run({"--io", "1-4", "--section-per-io", "--dry-run"}), 6},
        {run({"--io", "1,2,4", "--section-per-io"}), 0},
        {run({"--io", "4", "--section-per-io"}), 0},
        {run({"--io", "1,2", "--section", "IO4", "--dry-run"}), 0},
        {{"--check", "--ini", ini()}, 4},
        {{"--show", "--section", "IO4", "--ini", ini()}, 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        const Counted run = counted(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.opens, 1);
        EXPECT_EQ(run.waits, 1);
        m_pty.readAll(0);
    }
    ::close(holder);
}

// The user's terminal is a pseudo-terminal of the test's: the program asks
// on standard error and reads the answer from it.
class RepeatedRun : public SeveralIos {
protected:
    void SetUp() override
    {
        SeveralIos::SetUp();
        for (const int fd : {m_terminal.master, m_terminal.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    Programmer startRepeating(const std::string& ios, const Pty& terminal) const
    {
        return start(run({"--io", ios, "--section-per-io", "--repeat"}), ProgramOutput::readingFrom(terminal.path));
    }
    void answer(const std::string& text) const
    {
        ASSERT_EQ(::write(m_terminal.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    static std::string asked(int unit)
    {
        return "tavrin-program: unit " + std::to_string(unit) +
               " done; connect the next controller and press Enter (q to stop): ";
    }

    Pty m_terminal;
};

TEST_F(RepeatedRun, EachUnitIsProgrammedAfterEnterAndNumberedInOutputAndRecord)
{
    Programmer bench = startRepeating("1,2", m_terminal);
    ASSERT_TRUE(eventually([&] { return bench.err().find(asked(1)) != std::string::npos; })) << bench.err();
    const std::vector<Bytes> firstUnit = framesOf(m_pty.readAll(0));
    EXPECT_EQ(firstUnit.size(), 3u);
    answer("\n");
    ASSERT_TRUE(eventually([&] { return bench.err().find(asked(2)) != std::string::npos; })) << bench.err();
    EXPECT_EQ(framesOf(m_pty.readAll(0)), firstUnit);
    answer("q\n");
    EXPECT_EQ(bench.wait(), 0) << bench.err();
    EXPECT_TRUE(m_pty.readAll(0).empty());

    const std::vector<std::string> out = linesOf(bench.out());
    ASSERT_EQ(out.size(), 9u) << bench.out();
    for (const int unit : {1, 2}) {
        const std::string prefix = "unit " + std::to_string(unit) + ": ";
        const std::size_t first = (unit - 1) * 4;
        EXPECT_EQ(out[first], prefix + "IO 1: programmed: 1 frame");
        EXPECT_EQ(out[first + 1], prefix + "IO 2: programmed: 2 frames");
        EXPECT_EQ(out[first + 2].rfind(prefix + "IOs 1,2: 2 of 2 programmed (3 frames) on ", 0), 0u) << out[first + 2];
        EXPECT_EQ(out[first + 3], prefix + "PROGRAMMED (2 IOs, 3 frames)");
    }
    const std::string runId = runIdIn(out[2]);
    EXPECT_EQ(runIdIn(out[6]), runId);
    EXPECT_EQ(out[8].rfind("run " + runId + ": 2 units on " + m_pty.path + " in ", 0), 0u) << out[8];
    EXPECT_TRUE(out[8].ends_with(", 2 with every IO programmed (IO<n> of " + ini() + ")")) << out[8];

    // Each unit: each IO's start, frames and result, then the verdict.
    const std::vector<std::string> lines = recordLines();
    ASSERT_EQ(lines.size(), 16u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(recordField(lines[i], kRunId), runId);
        EXPECT_EQ(recordField(lines[i], kUnit), i < 8 ? "1" : "2");
    }
    for (const std::size_t verdict : {7u, 15u}) {
        EXPECT_EQ(recordField(lines[verdict], kIo), "-");
        EXPECT_EQ(recordField(lines[verdict], kOutcome), "verdict PROGRAMMED (2 IOs, 3 frames)");
    }
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

// While another process holds the record's lock for the whole session, each
// unit's lines wait for it in vain; the request that waits is kept for the
// next unit rather than left behind: after ten units the program holds the
// threads and descriptors it held after the first.
TEST_F(RepeatedRun, UnitsLeaveNoThreadOrDescriptorBehindWhileTheRecordsLockIsHeld)
{
    std::filesystem::create_directories(record().parent_path());
    std::ofstream(record()) << "";
    const int holder = ::open(record().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const auto entries = [](const std::string& folder) {
        std::error_code gone;
        return std::distance(std::filesystem::directory_iterator(folder, gone), std::filesystem::directory_iterator());
    };
    Programmer bench = startRepeating("1", m_terminal);
    const std::string proc = "/proc/" + std::to_string(bench.pid());
    std::ptrdiff_t threads = 0;
    std::ptrdiff_t descriptors = 0;
    for (int unit = 1; unit <= 10; ++unit) {
        ASSERT_TRUE(eventually([&] { return bench.err().find(asked(unit)) != std::string::npos; })) << bench.err();
        if (unit == 2) {
            threads = entries(proc + "/task");
            descriptors = entries(proc + "/fd");
        } else if (unit == 10) {
            EXPECT_EQ(entries(proc + "/task"), threads);
            EXPECT_EQ(entries(proc + "/fd"), descriptors);
        }
        answer(unit == 10 ? "q\n" : "\n");
    }
    EXPECT_EQ(bench.wait(), 0) << bench.err();
    EXPECT_EQ(framesOf(m_pty.readAll(0)).size(), 10u);
    ::close(holder);
}

// Standard input that never ends its line (a device, /dev/zero) holds no
// answer: the question ends as at the end of the input, after the first
// unit, rather than read on for ever into a growing answer.
TEST_F(RepeatedRun, InputWithoutALineEndIsNoAnswer)
{
    Programmer bench =
        start(run({"--io", "1", "--section-per-io", "--repeat"}), ProgramOutput::readingFrom("/dev/zero"));
    EXPECT_EQ(bench.wait(), 0) << bench.err();
    EXPECT_EQ(framesOf(m_pty.readAll(0)).size(), 1u);
    EXPECT_NE(bench.err().find(asked(1)), std::string::npos) << bench.err();
}

TEST_F(RepeatedRun, QTheEndOfTheInputOrAStopEndTheRun)
{
    enum class Ending { Q, EndOfInput, Stop };
    struct Case {
        const char* name;
        Ending ending;
        int status;
        std::string told;  // on standard error after the question
    };
    for (const Case& c : {Case{"q", Ending::Q, 0, "\n"}, Case{"end of input", Ending::EndOfInput, 0, "\n"},
                          Case{"Ctrl+C", Ending::Stop, 130, "\ntavrin-program: interrupted before unit 2\n"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(record());
        Pty terminal;
        for (const int fd : {terminal.master, terminal.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        Programmer bench = startRepeating("4", terminal);
        ASSERT_TRUE(eventually([&] { return bench.err().find(asked(1)) != std::string::npos; })) << bench.err();
        if (c.ending == Ending::Q) {
            ASSERT_EQ(::write(terminal.master, "Q\n", 2), 2);
        } else if (c.ending == Ending::EndOfInput) {
            terminal.closeMaster();
        } else {
            bench.signal(SIGINT);
        }
        EXPECT_EQ(bench.wait(), c.status) << bench.err();
        EXPECT_EQ(bench.err(), asked(1) + c.told);
        EXPECT_EQ(framesOf(m_pty.readAll(0)), framesIn({kIo4Frame}));
        const std::vector<std::string> out = linesOf(bench.out());
        ASSERT_FALSE(out.empty());
        EXPECT_NE(out.back().find(": 1 unit on "), std::string::npos) << out.back();
        EXPECT_EQ(outcomes(record()),
                  (std::vector<std::string>{"start IO4 " + ini(), "sent", "result programmed: 1 frame",
                                            "verdict PROGRAMMED (1 IO, 1 frame)"}));
        EXPECT_FALSE(std::filesystem::exists(lockFile()));
        EXPECT_FALSE(exclusive(m_pty.slave));
    }
}

// The port appears only after the program has started: a link made later,
// as udev makes /dev/serial/by-id links when an adapter is plugged in.
TEST_F(SeveralIos, WaitWaitsForThePortToAppearAndAStopEndsTheWait)
{
    const std::string adapter = m_dir / "adapter";
    const std::string waiting = "tavrin-program: waiting for " + adapter + " to appear (Ctrl+C to stop)\n";
    {
        Programmer patient = start(run({"--io", "1,4", "--section-per-io", "--wait"}, adapter));
        ASSERT_TRUE(eventually([&] { return patient.err() == waiting; })) << patient.err();
        EXPECT_TRUE(m_pty.readAll(0).empty());
        std::filesystem::create_symlink(m_pty.path, adapter);
        EXPECT_EQ(patient.wait(), 0) << patient.err();
        EXPECT_EQ(patient.err(), waiting);
        EXPECT_EQ(framesOf(m_pty.readAll(0)), framesIn({kIo1Frame, kIo4Frame}));
        const std::vector<std::string> lines = recordLines();
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(recordField(lines[0], kDevice), adapter);
    }
    std::filesystem::remove(adapter);
    std::filesystem::remove(record());
    {
        Programmer stopped = start(run({"--io", "1", "--section", "IO1", "--wait"}, adapter));
        ASSERT_TRUE(eventually([&] { return stopped.err() == waiting; })) << stopped.err();
        stopped.signal(SIGINT);
        EXPECT_EQ(stopped.wait(), 130);
        EXPECT_EQ(stopped.err(), waiting + "tavrin-program: interrupted while waiting for " + adapter + "\n");
        EXPECT_FALSE(std::filesystem::exists(record()));
    }
    // Without --wait a missing port fails at once, as it always has.
    Programmer impatient = start(run({"--io", "1", "--section", "IO1"}, adapter));
    EXPECT_EQ(impatient.wait(), 3);
}

}  // namespace
}  // namespace tavrin::testing_support
