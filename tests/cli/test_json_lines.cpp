// tavrin-program --json as a production line's system reads it: every line of
// standard output of real runs (one IO, several, --repeat, a dry run, a
// refusal, a stop, a reader that goes away) parsed by a JSON parser, the
// events in their order and their fields checked, and the lines for a person
// on standard error.

#include "programmer_test_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::testing_support {
namespace {

using Json = nlohmann::json;

// The preset file each JsonLines test starts from, in CR LF lines: IO1 with one included entry
// whose data text is 11, IO2 with two entries on their default data, IO4 with one entry at baud
// choice 1, IO5 with one entry at baud choice 0, which a run refuses as no baud rate chosen, and
// IO-1 with three entries, the section read when neither --section nor --section-per-io is given.
constexpr char kController[] = "[IO1]\r\nData1=11\r\nDataCHK1=1\r\n"
                               "[IO2]\r\nDataCHK1=1\r\nDataCHK2=1\r\n"
                               "[IO4]\r\nData1=AA BB CC\r\nDataCHK1=1\r\nDataCBX1=1\r\n"
                               "[IO5]\r\nDataCHK1=1\r\nDataCBX1=0\r\n"
                               "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCHK3=1\r\n";
// The bytes field of the frame event for IO1's entry 1, in the spelling the events use: upper-case
// hex pairs joined by single blanks; the sent run and the dry run both compare with it.
constexpr char kIo1Frame[] = "3B 00 07 00 01 01 03 01 0D 11";

// Every line of output parsed on its own; a line that does not parse fails
// the test. Each object has the keys that every event has, with one run id.
std::vector<Json> parsedLines(const std::string& output)
{
    std::vector<Json> events;
    for (const std::string& line : linesOf(output)) {
        Json event;
        // A line that is not JSON adds a failure that does not stop the test and is left out of
        // the result, so the caller's check of the event names fails too instead of an index
        // running past the end.
        try {
            event = Json::parse(line);
        } catch (const Json::parse_error& error) {
            ADD_FAILURE() << "not JSON: " << line << ": " << error.what();
            continue;
        }
        EXPECT_TRUE(event.is_object()) << line;
        // On this non-const object a missing key reads as null, so an event without one of these
        // keys fails its check here.
        EXPECT_TRUE(event["event"].is_string()) << line;
        EXPECT_TRUE(event["time"].is_string()) << line;
        EXPECT_TRUE(event["run"].is_string()) << line;
        // The first parsed event sets the run id; every later line must carry the same one.
        if (!events.empty()) {
            EXPECT_EQ(event["run"], events.front()["run"]) << line;
        }
        events.push_back(event);
    }
    return events;
}

std::vector<std::string> eventNames(const std::vector<Json>& events)
{
    std::vector<std::string> names;
    // get throws when an event's name is not a string, which ends the test with an uncaught
    // exception.
    for (const Json& event : events) names.push_back(event["event"].get<std::string>());
    return names;
}

// Each test writes kController before it starts the program, so all its runs read the same preset
// file.
class JsonLines : public CommandLineProgrammer {
protected:
    void SetUp() override
    {
        CommandLineProgrammer::SetUp();
        writeIni(kController);
    }

    std::vector<std::string> run(std::vector<std::string> arguments) const
    {
        // Every run gets --json, the fixture's preset file, the pseudo-terminal as its port and a
        // 500 ms delay; the reader test builds its own list instead, for an 800 ms delay.
        arguments.insert(arguments.end(), {"--json", "--ini", ini(), "--port", m_pty.path, "--delay", "500"});
        return arguments;
    }
};

TEST_F(JsonLines, OneIoTellsTheRunTheIoAndTheEnd)
{
    // One IO named by --section: the events must be exactly run, io and end.
    Programmer one = start(run({"--io", "1", "--section", "IO1"}));
    ASSERT_EQ(one.wait(), 0) << one.err();
    const std::vector<Json> events = parsedLines(one.out());
    ASSERT_EQ(eventNames(events), (std::vector<std::string>{"run", "io", "end"})) << one.out();
    const Json& run = events[0];
    EXPECT_EQ(run["program"], "tavrin-program");
    EXPECT_EQ(run["version"], TAVRIN_VERSION);
    EXPECT_EQ(run["port"], m_pty.path);
    EXPECT_EQ(run["device"], m_pty.path);
    // A pseudo-terminal has no description, so the run event writes an empty string rather than
    // null.
    EXPECT_EQ(run["port_description"], "");
    EXPECT_EQ(run["preset_file"], ini());
    EXPECT_EQ(run["section"], "IO1");
    EXPECT_EQ(run["section_per_io"], false);
    EXPECT_EQ(run["ios"], Json::array({1}));
    EXPECT_EQ(run["delay_ms"], 500);
    EXPECT_EQ(run["dry_run"], false);
    EXPECT_EQ(run["repeat"], false);
    EXPECT_EQ(run["keep_going"], false);
    const Json& io = events[1];
    // A run without --repeat has a null unit, and entry, message and reason stay null while
    // nothing is refused.
    EXPECT_EQ(io["unit"], nullptr);
    EXPECT_EQ(io["io"], 1);
    EXPECT_EQ(io["section"], "IO1");
    EXPECT_EQ(io["result"], "programmed");
    EXPECT_EQ(io["frames_sent"], 1);
    EXPECT_EQ(io["frames"], 1);
    EXPECT_EQ(io["entry"], nullptr);
    EXPECT_EQ(io["message"], nullptr);
    EXPECT_EQ(io["reason"], nullptr);
    const Json& end = events[2];
    EXPECT_EQ(end["status"], 0);
    EXPECT_EQ(end["started"], true);
    EXPECT_EQ(end["why"], nullptr);
    EXPECT_EQ(end["units"], nullptr);
    EXPECT_EQ(end["ios_programmed"], 1);
    EXPECT_EQ(end["frames_sent"], 1);
    // At least the 500 ms delay the fixture passes, though only one frame is sent.
    EXPECT_GE(end["seconds"].get<double>(), 0.5);
    // The time of each event, as the record writes it.
    EXPECT_EQ(run["time"].get<std::string>().size(), std::string("2026-12-15T10:31:04.123+01:00").size());
    // The line for a person goes to standard error.
    EXPECT_EQ(one.err().rfind("IO 1: 1 frame sent on " + m_pty.path + " in ", 0), 0u) << one.err();
    // One IO is recorded as it always was.
    EXPECT_EQ(outcomes(record()), (std::vector<std::string>{"start IO1 " + ini(), "sent"}));
}

TEST_F(JsonLines, SeveralIosWithFramesTellEachFrameAndEachIo)
{
    // Three IOs, each from its own section, with -v for the lines a person reads.
    Programmer several = start(run({"--io", "1,2,4", "--section-per-io", "-v"}));
    ASSERT_EQ(several.wait(), 0) << several.err();
    // The lines for a person, on standard error.
    const std::vector<std::string> human = linesOf(several.err());
    ASSERT_EQ(human.size(), 4u) << several.err();
    EXPECT_EQ(human[0], "IO 1: programmed: 1 frame");
    const std::vector<Json> events = parsedLines(several.out());
    // Each frame event comes before the io event that closes its IO: one frame for IO1, two for
    // IO2, one for IO4.
    ASSERT_EQ(eventNames(events),
              (std::vector<std::string>{"run", "frame", "io", "frame", "frame", "io", "frame", "io", "end"}))
        << several.out();
    EXPECT_EQ(events[0]["section"], "IO<n>");
    EXPECT_EQ(events[0]["section_per_io"], true);
    EXPECT_EQ(events[0]["ios"], Json::array({1, 2, 4}));
    const Json& frame = events[1];
    EXPECT_EQ(frame["unit"], nullptr);
    EXPECT_EQ(frame["io"], 1);
    EXPECT_EQ(frame["entry"], 1);
    EXPECT_EQ(frame["bytes"], kIo1Frame);
    EXPECT_EQ(frame["sent"], true);
    // events[4] is IO2's second frame, so it names entry 2; the io event after it counts both
    // frames.
    EXPECT_EQ(events[4]["io"], 2);
    EXPECT_EQ(events[4]["entry"], 2);
    EXPECT_EQ(events[5]["io"], 2);
    EXPECT_EQ(events[5]["frames_sent"], 2);
    // End totals: 3 IOs programmed and 1 + 2 + 1 = 4 frames.
    EXPECT_EQ(events[8]["ios_programmed"], 3);
    EXPECT_EQ(events[8]["frames_sent"], 4);
    // What the frames say is what went on the line.
    Bytes sent;
    // The frame events, joined in their order, must be byte for byte what the pseudo-terminal
    // received.
    for (const Json& event : events)
        if (event["event"] == "frame") {
            const Bytes bytes = hexBytes(event["bytes"].get<std::string>());
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        }
    EXPECT_EQ(m_pty.readAll(0), sent);
}

TEST_F(JsonLines, ARepeatSessionTellsEachUnitsVerdict)
{
    Pty terminal;
    // FD_CLOEXEC on both ends keeps them out of the spawned program once it execs.
    for (const int fd : {terminal.master, terminal.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    Programmer bench = start(run({"--io", "1,5", "--section-per-io", "--repeat", "--keep-going"}),
                             ProgramOutput::readingFrom(terminal.path));
    // The q is typed only once the prompt is shown, so it answers the prompt rather than arriving
    // before the program reads its input.
    ASSERT_TRUE(eventually([&] { return bench.err().find("(q to stop): ") != std::string::npos; })) << bench.err();
    ASSERT_EQ(::write(terminal.master, "q\n", 2), 2);
    // Status 4, the one a refused entry gives: IO1 was programmed and IO5 refused.
    EXPECT_EQ(bench.wait(), 4);
    const std::vector<Json> events = parsedLines(bench.out());
    ASSERT_EQ(eventNames(events), (std::vector<std::string>{"run", "io", "io", "unit", "end"})) << bench.out();
    EXPECT_EQ(events[0]["repeat"], true);
    EXPECT_EQ(events[0]["keep_going"], true);
    const Json& refused = events[2];
    EXPECT_EQ(refused["unit"], 1);
    EXPECT_EQ(refused["io"], 5);
    EXPECT_EQ(refused["result"], "refused");
    EXPECT_EQ(refused["entry"], 1);
    EXPECT_EQ(refused["message"], kEmptyEntry);
    EXPECT_EQ(refused["reason"], "no baud rate chosen");
    EXPECT_EQ(refused["frames_sent"], 0);
    // The unit event sums up one unit: its verdict text, its counts and the IOs it left
    // unprogrammed.
    const Json& unit = events[3];
    EXPECT_EQ(unit["unit"], 1);
    EXPECT_EQ(unit["verdict"], "not programmed");
    EXPECT_EQ(unit["text"], "NOT PROGRAMMED: IO 5 refused (entry 1: no baud rate chosen)");
    EXPECT_EQ(unit["ios_programmed"], 1);
    EXPECT_EQ(unit["ios"], 2);
    EXPECT_EQ(unit["frames_sent"], 1);
    EXPECT_EQ(unit["not_programmed"], Json::array({5}));
    const Json& end = events[4];
    // The end event carries the exit status and lists unit 1 among the units not programmed.
    EXPECT_EQ(end["status"], 4);
    EXPECT_EQ(end["units"], 1);
    EXPECT_EQ(end["units_not_programmed"], Json::array({1}));
    // The verdict for a person, on standard error.
    EXPECT_NE(bench.err().find("unit 1: NOT PROGRAMMED: IO 5 refused (entry 1: no baud rate chosen)\n"),
              std::string::npos)
        << bench.err();
}

TEST_F(JsonLines, ARunThatDoesNotStartEndsWithWhy)
{
    // -q leaves the lines for a person out, the messages stay.
    Programmer quiet = start(run({"--io", "1", "--section", "IO1", "-q"}));
    // With -q standard error stays empty, while standard output still has all three events.
    EXPECT_EQ(quiet.wait(), 0);
    EXPECT_EQ(quiet.err(), "");
    EXPECT_EQ(eventNames(parsedLines(quiet.out())), (std::vector<std::string>{"run", "io", "end"}));
    // Drains the frame this run sent, so the empty read after the refused runs sees only what they
    // sent.
    m_pty.readAll(0);

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> events;
        const char* why;
    };
    // A refusal found before the start gives a check event and status 4; an IO with no section in
    // the file gives no event between run and end, and status 6.
    const std::vector<Case> cases{
        {{"--io", "1,5", "--section-per-io"}, 4, {"run", "check", "end"}, "check"},
        {{"--io", "3", "--section-per-io"}, 6, {"run", "end"}, "nothing to send"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Programmer refused = start(run(c.arguments));
        EXPECT_EQ(refused.wait(), c.status);
        const std::vector<Json> events = parsedLines(refused.out());
        ASSERT_EQ(eventNames(events), c.events) << refused.out();
        // The last event repeats the exit status, says the run never started and names why.
        EXPECT_EQ(events.back()["status"], c.status);
        EXPECT_EQ(events.back()["started"], false);
        EXPECT_EQ(events.back()["why"], c.why);
        EXPECT_FALSE(refused.err().empty());
    }
    Programmer checked = start(run({"--io", "1,5", "--section-per-io"}));
    checked.wait();
    // The refused case once more, to read the check event's fields at index 1.
    const Json check = parsedLines(checked.out())[1];
    EXPECT_EQ(check["io"], 5);
    EXPECT_EQ(check["section"], "IO5");
    EXPECT_EQ(check["result"], "refused");
    EXPECT_EQ(check["entry"], 1);
    EXPECT_EQ(check["message"], kEmptyEntry);
    EXPECT_EQ(check["reason"], "no baud rate chosen");
    // Neither refused run put a byte on the line.
    EXPECT_TRUE(m_pty.readAll(0).empty());

    // Not through run(): the port is a path in the temporary folder with nothing there, which ends
    // with status 3 before any io event.
    Programmer missing = start({"--io", "1", "--section", "IO1", "--json", "--ini", ini(), "--port", m_dir / "no-tty"});
    EXPECT_EQ(missing.wait(), 3);
    const std::vector<Json> events = parsedLines(missing.out());
    ASSERT_EQ(eventNames(events), (std::vector<std::string>{"run", "end"})) << missing.out();
    EXPECT_EQ(events[1]["why"], "port not opened");
    EXPECT_EQ(events[1]["status"], 3);
}

TEST_F(JsonLines, ADryRunTellsEveryFrameAsNotSent)
{
    Programmer dry = start(run({"--io", "1,4", "--section-per-io", "--dry-run"}));
    ASSERT_EQ(dry.wait(), 0) << dry.err();
    const std::vector<Json> events = parsedLines(dry.out());
    // In a dry run the frame events still come, each with sent false.
    ASSERT_EQ(eventNames(events), (std::vector<std::string>{"run", "frame", "io", "frame", "io", "end"})) << dry.out();
    EXPECT_EQ(events[0]["dry_run"], true);
    EXPECT_EQ(events[1]["bytes"], kIo1Frame);
    EXPECT_EQ(events[1]["sent"], false);
    EXPECT_EQ(events[5]["dry_run"], true);
    // The end event counts both frames in frames_sent although neither reached the port, as the
    // empty read below shows.
    EXPECT_EQ(events[5]["frames_sent"], 2);
    EXPECT_NE(dry.err().find("total time: "), std::string::npos) << dry.err();
    EXPECT_TRUE(m_pty.readAll(0).empty());
}

TEST_F(JsonLines, AStopEndsWithTheInterruptedIoAndStatus130)
{
    Programmer stopped = start(run({"--io", "1,2,4", "--section-per-io"}));
    // Sends SIGINT only once the record holds five outcomes, which the events below place within
    // IO2 after its first frame.
    ASSERT_TRUE(eventually([&] { return outcomes(record()).size() == 5; })) << stopped.err();
    stopped.signal(SIGINT);
    // 130, the status of a stop.
    EXPECT_EQ(stopped.wait(), 130);
    const std::vector<Json> events = parsedLines(stopped.out());
    ASSERT_EQ(eventNames(events), (std::vector<std::string>{"run", "io", "io", "io", "end"})) << stopped.out();
    EXPECT_EQ(events[2]["result"], "interrupted");
    EXPECT_EQ(events[2]["frames_sent"], 1);
    // IO4, never begun, still gets an io event, with result not reached.
    EXPECT_EQ(events[3]["result"], "not reached");
    EXPECT_EQ(events[4]["status"], 130);
    EXPECT_EQ(events[4]["why"], "interrupted");
}

// `tavrin-program --json ... | collector` and the collector dies: the run
// stops as Ctrl+C stops it, after the frame on the line, and gives the port
// back.
TEST_F(JsonLines, AReaderThatGoesAwayEndsTheRunAfterTheFrameOnTheLine)
{
    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps the ends out of other children; the test closes its write end right after
    // the start, so the program holds the only one and closing the read end leaves its writes with
    // no reader.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    // An 800 ms delay gives the pause between frames that the close falls into.
    Programmer run = start({"--io", "1", "--json", "--ini", ini(), "--port", m_pty.path, "--delay", "800"},
                           ProgramOutput::toDescriptor(pipeEnds[1]));
    ::close(pipeEnds[1]);
    // The first line, then the first frame; the reader goes in the pause after it.
    std::string first;
    pollfd p{pipeEnds[0], POLLIN, 0};
    // Up to 10 s for the first output.
    ASSERT_GT(::poll(&p, 1, 10'000), 0);
    char buffer[4096];
    // One read may hold more than the first line; only the first line is parsed.
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    first.assign(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(parsedLines(first.substr(0, first.find('\n') + 1)).front()["event"], "run");
    // The read end is closed only after 20 bytes reached the port, so the close lands in the pause
    // that follows them.
    EXPECT_EQ(firstBytes(20).size(), 20u);
    ::close(pipeEnds[0]);
    EXPECT_EQ(run.wait(), 130) << run.err();
    // 300 ms without a byte on the port: the run sent nothing after the reader went.
    EXPECT_TRUE(m_pty.readAll(300).empty()) << "no frame after the reader went";
    EXPECT_NE(run.err().find("tavrin-program: standard output was closed: the run stops as for Ctrl+C\n"),
              std::string::npos)
        << run.err();
    EXPECT_NE(run.err().find("tavrin-program: interrupted after 1 of 3 frames\n"), std::string::npos) << run.err();
    // The record keeps one sent frame and then interrupted, as a Ctrl+C would leave it.
    EXPECT_EQ(outcomes(record()), (std::vector<std::string>{"start IO-1 " + ini(), "sent", "interrupted"}));
    // The lock file is gone and the port is no longer held exclusively: the port is given back.
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
    EXPECT_FALSE(exclusive(m_pty.slave));
}

}  // namespace
}  // namespace tavrin::testing_support
