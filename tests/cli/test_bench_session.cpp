// tavrin-program on a bench, as its operator sees it: the check of every
// planned section before a run of several IOs or units starts, the verdict on
// each controller in a line that stands out (and the terminal's bell for one
// that was not programmed), the session's last line naming the controllers
// not programmed, and the one live line of the run's progress on a terminal,
// read from a pseudo-terminal as the screen would show it.

#include "programmer_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing_support {
namespace {

constexpr char kNotStarted[] = "(--keep-going programs the others; --check tells what the file holds)\n";

// What a terminal shows of the bytes written to it: '\r' takes the cursor to
// the start of the line, ESC [ K erases from it to the end, a line end starts
// the next line. lines are the lines ended so far, current the one the
// cursor is on.
struct Screen {
    std::vector<std::string> lines;
    std::string current;
    // Each text written after an erase and never ended: the live line as it
    // was drawn, each time.
    std::vector<std::string> drawn;

    explicit Screen(const std::string& bytes)
    {
        std::size_t cursor = 0;
        std::optional<std::string> drawing;
        const auto keepDrawn = [&] {
            if (drawing && !drawing->empty()) drawn.push_back(*drawing);
            drawing.reset();
        };
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                cursor = 0;
            } else if (c == '\n') {
                lines.push_back(current);
                current.clear();
                cursor = 0;
                drawing.reset();
            } else if (bytes.compare(i, 3, "\033[K") == 0) {
                current.erase(cursor);
                i += 2;
                keepDrawn();
                drawing.emplace();
            } else {
                if (cursor < current.size())
                    current[cursor] = c;
                else
                    current += c;
                ++cursor;
                if (drawing) *drawing += c;
            }
        }
        keepDrawn();
    }
};

class BenchSession : public CommandLineProgrammer {
protected:
    void SetUp() override
    {
        CommandLineProgrammer::SetUp();
        writeIni(kSeveralIos);
        for (const int fd : {m_terminal.master, m_terminal.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    std::vector<std::string> run(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.end(), {"--ini", ini(), "--port", m_pty.path, "--delay", "500"});
        return arguments;
    }
    // What the operator's terminal has shown so far.
    std::string shown()
    {
        const Bytes bytes = m_terminal.readAll(0);
        m_seen.append(bytes.begin(), bytes.end());
        return m_seen;
    }
    bool eventuallyShown(const std::string& text)
    {
        return eventually([&] { return shown().find(text) != std::string::npos; });
    }
    void answer(const std::string& text) const
    {
        ASSERT_EQ(::write(m_terminal.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    Pty m_terminal;
    std::string m_seen;
};

// The preset is the same for every controller: an IO that a run would refuse
// or skip is told before the first unit, and the session does not start.
TEST_F(BenchSession, AnIoThatWouldNotBeProgrammedIsToldBeforeTheFirstUnitAndNothingStarts)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const std::string refused =
        "tavrin-program: IO 5 would be refused: section IO5, entry 1: " + std::string(kEmptyEntry) + kNoBaudGloss +
        "\n";
    const std::string skipped = "tavrin-program: IO 3 would be skipped: no section IO3 in " + ini() + "\n";
    const std::vector<Case> cases{
        {{"--io", "1,5", "--section-per-io", "--repeat"},
         4,
         refused + "tavrin-program: not started: 1 of 2 IOs would not be programmed " + kNotStarted},
        {{"--io", "5", "--section-per-io", "--repeat"},
         4,
         refused + "tavrin-program: not started: 1 of 1 IO would not be programmed " + kNotStarted},
        // Every IO that would not be programmed, and the worse status of them.
        {{"--io", "1-5", "--section-per-io", "--repeat", "-q"},
         4,
         skipped + refused + "tavrin-program: not started: 2 of 5 IOs would not be programmed " + kNotStarted},
        {{"--io", "3,1", "--section-per-io"},
         6,
         skipped + "tavrin-program: not started: 1 of 2 IOs would not be programmed " + kNotStarted},
    };
    for (const Case& c : cases) {
        std::string shownArguments;
        for (const std::string& a : c.arguments) shownArguments += a + " ";
        SCOPED_TRACE(shownArguments);
        Programmer bench = start(run(c.arguments), ProgramOutput::readingFrom(m_terminal.path));
        EXPECT_EQ(bench.wait(), c.status);
        EXPECT_EQ(bench.err(), c.err);
        EXPECT_EQ(bench.out(), "");
        EXPECT_TRUE(m_pty.readAll(0).empty());
        EXPECT_FALSE(std::filesystem::exists(record()));
        EXPECT_FALSE(std::filesystem::exists(lockFile()));
    }
}

// With --keep-going the session starts all the same: each controller's
// verdict stands out on its own line, a controller not programmed rings the
// operator's bell and is to be set aside, and the last line names it.
TEST_F(BenchSession, AUnitNotProgrammedRingsTheBellIsSetAsideAndNamedAtTheEnd)
{
    Programmer bench = start(run({"--io", "1,5", "--section-per-io", "--repeat", "--keep-going"}),
                             ProgramOutput::operatorAt(m_terminal.path));
    const std::string refusal = "tavrin-program: IO 5, entry 1: " + std::string(kEmptyEntry) + kNoBaudGloss + "\r\n";
    const std::string setAside = "\atavrin-program: unit 1 NOT programmed: set it aside, connect the next controller "
                                 "and press Enter (q to stop): ";
    ASSERT_TRUE(eventuallyShown(setAside)) << shown();
    EXPECT_EQ(shown(), refusal + setAside);
    answer("\n");
    ASSERT_TRUE(eventuallyShown("unit 2 NOT programmed: set it aside")) << shown();
    answer("q\n");
    EXPECT_EQ(bench.wait(), 4);
    EXPECT_EQ(bench.err(), "");  // the operator's terminal has it all

    const std::vector<std::string> out = linesOf(bench.out());
    ASSERT_EQ(out.size(), 9u) << bench.out();
    for (const int unit : {1, 2}) {
        const std::string prefix = "unit " + std::to_string(unit) + ": ";
        const std::size_t first = (unit - 1) * 4;
        EXPECT_EQ(out[first], prefix + "IO 1: programmed: 1 frame");
        EXPECT_EQ(out[first + 1], prefix + "IO 5: refused: entry 1, 0 of 1 frame sent");
        EXPECT_EQ(out[first + 3], prefix + "NOT PROGRAMMED: IO 5 refused (entry 1: no baud rate chosen)");
    }
    EXPECT_TRUE(out[8].ends_with(", 0 with every IO programmed, units 1, 2 not programmed (IO<n> of " + ini() + ")"))
        << out[8];

    std::vector<std::string> verdicts;
    for (const std::string& line : linesOf(readFile(record())))
        if (recordField(line, kOutcome).rfind("verdict ", 0) == 0)
            verdicts.push_back(recordField(line, kUnit) + " " + recordField(line, kOutcome));
    EXPECT_EQ(verdicts,
              (std::vector<std::string>{"1 verdict NOT PROGRAMMED: IO 5 refused (entry 1: no baud rate chosen)",
                                        "2 verdict NOT PROGRAMMED: IO 5 refused (entry 1: no baud rate chosen)"}));
}

// A controller programmed in full asks as it always has, without a bell.
TEST_F(BenchSession, AUnitProgrammedRingsNoBell)
{
    Programmer bench =
        start(run({"--io", "1,2", "--section-per-io", "--repeat"}), ProgramOutput::operatorAt(m_terminal.path));
    const std::string asked = "tavrin-program: unit 1 done; connect the next controller and press Enter (q to stop): ";
    ASSERT_TRUE(eventuallyShown(asked)) << shown();
    EXPECT_EQ(shown(), asked);
    answer("q\n");
    EXPECT_EQ(bench.wait(), 0);
    const std::vector<std::string> out = linesOf(bench.out());
    ASSERT_EQ(out.size(), 5u) << bench.out();
    EXPECT_EQ(out[3], "unit 1: PROGRAMMED (2 IOs, 3 frames)");
    EXPECT_TRUE(out[4].ends_with(", 1 with every IO programmed (IO<n> of " + ini() + ")")) << out[4];
}

// The progress of the whole run on one line that updates in place: no line
// of progress is left on the screen, during the run or after it, and the time
// left is that of every frame and pause still to come.
TEST_F(BenchSession, OnATerminalTheRunsProgressIsOneLiveLineClearedAtTheEnd)
{
    Programmer bench = start(run({"--io", "1,2,4", "--section-per-io"}), ProgramOutput::toTerminal(m_terminal.path));
    EXPECT_EQ(bench.wait(), 0) << bench.err();
    const Screen screen(shown());
    ASSERT_EQ(screen.lines.size(), 4u) << shown();
    EXPECT_EQ(screen.lines[0], "IO 1: programmed: 1 frame");
    EXPECT_EQ(screen.lines[1], "IO 2: programmed: 2 frames");
    EXPECT_EQ(screen.lines[2], "IO 4: programmed: 1 frame");
    EXPECT_EQ(screen.lines[3].rfind("IOs 1,2,4: 3 of 3 programmed (4 frames) on ", 0), 0u) << screen.lines[3];
    EXPECT_EQ(screen.current, "") << "the live line is cleared at the end";
    // 500 ms after each frame; frames of 10, 20, 20 and 12 bytes at 9600
    // bit/s: 2.05 s, 1.53 s, 1.01 s and 0.5 s left, rounded up.
    std::vector<std::string> drawn = screen.drawn;
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    EXPECT_EQ(drawn,
              (std::vector<std::string>{"IO 1 of 3, frame 1 of 4, 3 s left", "IO 2 of 3, frame 2 of 4, 2 s left",
                                        "IO 2 of 3, frame 3 of 4, 2 s left", "IO 3 of 3, frame 4 of 4, 1 s left"}));
}

// On a pipe, or with -q, there is no live line; one IO keeps its own.
TEST_F(BenchSession, NoLiveLineOnAPipeOrWhenQuiet)
{
    Programmer piped = start(run({"--io", "1,4", "--section-per-io"}));
    EXPECT_EQ(piped.wait(), 0);
    EXPECT_EQ(piped.out().find('\r'), std::string::npos) << piped.out();
    Programmer quiet =
        start(run({"--io", "1,4", "--section-per-io", "-q"}), ProgramOutput::toTerminal(m_terminal.path));
    EXPECT_EQ(quiet.wait(), 0);
    EXPECT_EQ(shown(), "");
}

}  // namespace
}  // namespace tavrin::testing_support
