// tavrin-program run as a user runs it, as a process of its own: its options
// and exit statuses, its frames on a pseudo-terminal byte for byte, the dry
// run, stop signals during a pause, a held-back write or a stalled output, a
// write that fails, the port it remembers from the window, and what it leaves
// in the record of runs.

#include "programmer_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::testing_support {
namespace {

// Whether signal number is waiting, blocked, for some thread of process pid
// to take it (the process's shared pending set); false once taken or when
// the system does not show it.
bool signalPending(pid_t pid, int number)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    return false;
}

// Whether the main thread of process pid waits in poll, as a write to a
// held-back line does; false too when the system does not show it.
bool waitsInPoll(pid_t pid)
{
    std::istringstream call(readFile("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    call >> number;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// Entry 1 of 255 bytes, then entry 2 at its default: the first frame (264
// bytes) gives its write 27.4 s before the link itself gives up on a line
// that is held back.
std::string longFirstEntry()
{
    std::string data;
    for (int i = 0; i < 255; ++i) data += i == 0 ? "55" : " 55";
    return "[IO-1]\r\nData1=" + data + "\r\nDataCHK1=1\r\nDataCHK2=1\r\n";
}

TEST_F(CommandLineProgrammer, OptionsAndTheirExitStatuses)
{
    writeIni(std::string(kRefusedSecond) + "[IO1]\r\nDataCHK1=1\r\n");
    const std::string missingDevice = m_dir / "no-such-tty";
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string inErr;  // part of standard error
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, ""},
        {{}, 2, "tavrin-program: --io is required\nTry 'tavrin-program --help'."},
        {{"--io"}, 2, "--io needs a value"},
        {{"--io", "0"}, 2, "--io takes a whole number from 1 to 32, not '0'"},
        {{"--io", "33"}, 2, "not '33'"},
        {{"--io", "5x"}, 2, "not '5x'"},
        {{"--io", "5", "--delay", "499"}, 2, "--delay takes a whole number from 500 to 800"},
        {{"--io", "5", "--delay=801"}, 2, "not '801'"},
        {{"--io", "5", "--section", "IO33"}, 2, "no preset section 'IO33'"},
        {{"--io", "5", "--section", "Data"}, 2, "no preset section 'Data'"},
        {{"--io", "5", "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"--io", "5", "--dry-run=yes"}, 2, "--dry-run takes no value"},
        {{"--io", "5", "-q", "--verbose"}, 2, "--quiet and --verbose exclude each other"},
        {{"--io", "5", "--quiet=1"}, 2, "--quiet takes no value"},
        {{"--io", "5", "--port="}, 2, "--port needs a port name"},
        {{"--io", "5", "--ini", m_dir / "missing.ini"}, 2, "no preset file " + (m_dir / "missing.ini")},
        // A device is no preset file: told as what it is, and never opened.
        {{"--io", "5", "--ini", "/dev/null"}, 2, "--ini /dev/null is a character device, not a preset file"},
        {{"--io", "5", "--ini", ini(), "--port", missingDevice},
         3,
         "tavrin-program: cannot open " + missingDevice + ": No such file or directory\n"},
        {{"--io", "5", "--ini", ini(), "--dry-run"},
         4,
         "tavrin-program: entry 2: " + std::string(kEmptyEntry) + kNoBaudGloss + "\n"},
        {{"--io", "5", "--ini", ini(), "--section", "IO9", "--dry-run"},
         6,
         "tavrin-program: nothing to send to IO 5: no section IO9 in " + ini() + "\n"},
        {{"--io=5", "--ini=" + ini(), "--section=io1", "--dry-run", "--delay=800"}, 0, ""},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "--dry-run", "-q"}, 0, ""},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "--dry-run", "-v"}, 0, ""},
        // Short forms, attached values and the end of the options.
        {{"-h"}, 0, ""},
        {{"-V"}, 0, ""},
        {{"--version", "--frobnicate"}, 0, ""},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "-n"}, 0, ""},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "-nq"}, 0, ""},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "-n", "-p", missingDevice}, 0, ""},
        {{"--io", "5", "--ini", ini(), "-p" + missingDevice}, 3, "cannot open " + missingDevice},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "-n", "--"}, 0, ""},
        {{"--io", "5", "--ini", ini(), "--", "--dry-run"}, 2, "unexpected argument '--dry-run'"},
        {{"--io", "5", "COM3"}, 2, "unexpected argument 'COM3'"},
        {{"--io", "5", "-x"}, 2, "unknown option '-x'"},
        {{"--io", "5", "--dry"}, 2, "unknown option '--dry' (write options in full: --dry-run)"},
        {{"--io", "5", "-n", "-p"}, 2, "--port needs a port name"},
        // A forgotten value: the next option is not taken for it, and no run starts.
        {{"--io", "5", "--ini", ini(), "--port", "--dry-run"},
         2,
         "--port needs a port name, not '--dry-run' (a value that begins with '-' is written --port=--dry-run)"},
        {{"--io", "5", "--ini", ini(), "-p", "-n"}, 2, "--port needs a port name, not '-n'"},
        {{"--io", "5", "--section", "--dry-run"}, 2, "--section needs a value, not '--dry-run'"},
        {{"--io", "-q", "5"}, 2, "--io needs a value, not '-q'"},
        {{"--io", "5", "--ini", ini(), "--section", "IO1", "-n", "--port=-x"}, 0, ""},
        // Listing the ports needs no --io, and runs nothing.
        {{"--list-ports"}, 0, ""},
        {{"--list-ports", "--io", "5", "--ini", ini(), "--port", missingDevice}, 0, ""},
        {{"--list-ports=all"}, 2, "--list-ports takes no value"},
    };
    // Whatever this machine's COM1 is: a dry run of the default port on a
    // machine whose COM1 is the console ends as the run would, refused.
    EnvironmentChanges env = environment();
    env["TAVRIN_PORT"] = missingDevice;
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        SCOPED_TRACE(shown);
        Programmer run(TAVRIN_PROGRAM_BINARY, c.arguments, env, m_dir.path());
        EXPECT_EQ(run.wait(), c.status);
        if (c.inErr.empty()) {
            EXPECT_EQ(run.err(), "");
        } else {
            EXPECT_NE(run.err().find(c.inErr), std::string::npos) << run.err();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(record())) << "nothing of these was a run";
    Programmer help = start({"--help"});
    help.wait();
    EXPECT_EQ(help.out().rfind("Usage: tavrin-program --io N", 0), 0u) << help.out();
    // Whatever ports this machine has: a heading and a line each, or a line
    // that says there are none. (The columns are the port list's own test.)
    Programmer list = start({"--list-ports"});
    EXPECT_EQ(list.wait(), 0);
    EXPECT_TRUE(list.out().starts_with("NAME  ") || list.out() == "no serial ports\n") << list.out();
    for (const char* option : {"--version", "-V"}) {
        Programmer version = start({option});
        EXPECT_EQ(version.wait(), 0);
        EXPECT_EQ(version.out(), "tavrin-program " TAVRIN_VERSION "\n");
    }
}

TEST_F(CommandLineProgrammer, FramesOnTheLineAreTheWindowsForTheSameSection)
{
    struct Case {
        const char* section;
        std::vector<std::string> arguments;
        int status;
        std::vector<const char*> frames;
        std::vector<std::string> recorded;  // outcomes after the start line
    };
    const std::vector<Case> cases{
        {kSection7, {"--io", "10", "--section", "IO7"}, 0, {kIo10Entry2, kIo10Entry16}, {"sent", "sent"}},
        {kSection7, {"--io", "32", "--section", "IO7"}, 0, {kIo32Entry2, kIo32Entry16}, {"sent", "sent"}},
        {kStartSection, {"--io", "1"}, 0, {kIo1Entry1, kIo1Entry2}, {"sent", "sent"}},
        {kRefusedSecond,
         {"--io", "1"},
         4,
         {kIo1Entry1},
         {"sent", "refused: " + std::string(kEmptyEntry) + kNoBaudGloss}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.at(1));
        writeIni(c.section);
        std::filesystem::remove(record());
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--ini", ini(), "--port", m_pty.path, "--delay", "500"});
        Programmer run = start(arguments);
        ASSERT_EQ(run.wait(), c.status) << run.err();

        Bytes expected;
        for (const char* frame : c.frames) {
            const Bytes bytes = hexBytes(frame);
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(m_pty.readAll(0), expected);

        // On a pipe: one plain line per frame sent, then the closing line.
        const std::vector<std::string> progress = linesOf(run.out());
        ASSERT_EQ(progress.size(), c.frames.size() + 1) << run.out();
        for (std::size_t k = 0; k + 1 < progress.size(); ++k)
            EXPECT_EQ(progress[k].rfind("frame " + std::to_string(k + 1) + " of ", 0), 0u) << progress[k];
        const std::string section = c.arguments.size() > 2 ? c.arguments[3] : "IO-1";
        const std::string sent = c.status == 0 ? "2 frames sent" : "1 of 3 frames sent";
        EXPECT_EQ(progress.back().rfind("IO " + c.arguments[1] + ": " + sent + " on " + m_pty.path + " in ", 0), 0u)
            << progress.back();
        EXPECT_TRUE(progress.back().ends_with(" s (" + section + " of " + ini() + ")")) << progress.back();

        const std::vector<std::string> lines = linesOf(readFile(record()));
        ASSERT_EQ(lines.size(), c.recorded.size() + 1);
        EXPECT_NE(lines[0].find("\tcommand line\t" + m_pty.path + "\t"), std::string::npos) << lines[0];
        EXPECT_EQ(outcomes(record())[0], "start " + section + " " + ini());
        for (std::size_t i = 0; i < c.recorded.size(); ++i) EXPECT_EQ(outcomes(record())[i + 1], c.recorded[i]);
    }
}

TEST_F(CommandLineProgrammer, OnATerminalProgressIsOneLineThatUpdates)
{
    writeIni(kStartSection);
    Pty terminal;
    ::fcntl(terminal.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal.slave, F_SETFD, FD_CLOEXEC);
    Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500"},
                           ProgramOutput::toTerminal(terminal.path));
    ASSERT_EQ(run.wait(), 0) << run.err();
    // Left after frame 1: its pause, then frame 2 (20 bytes, 20.8 ms) and its pause.
    const Bytes shown = terminal.readAll(0);
    const std::string progress =
        "\r\033[Kframe 1 of 2: entry 1, 1.0 s left\r\033[Kframe 2 of 2: entry 2, 0.5 s left\r\n";
    const std::string text(shown.begin(), shown.end());
    EXPECT_EQ(text.substr(0, progress.size()), progress);
    // The closing line stands on a line of its own after the progress.
    EXPECT_EQ(text.find("IO 1: 2 frames sent on " + m_pty.path + " in ", progress.size()), progress.size()) << text;
    EXPECT_TRUE(text.ends_with(" s (IO-1 of " + ini() + ")\r\n")) << text;
}

TEST_F(CommandLineProgrammer, DryRunPrintsTheFramesAndTheTimeAndOpensNothing)
{
    writeIni(kSection7);
    Programmer run =
        start({"--io", "10", "--section", "IO7", "--ini", ini(), "--dry-run", "--port", m_dir / "no-such-tty"});
    ASSERT_EQ(run.wait(), 0) << run.err();
    // Two pauses of 600 ms and 12 + 21 bytes at 9600 bit/s (34.375 ms); the
    // closing line names the port a run would use and the file read.
    EXPECT_EQ(run.out(), std::string(kIo10Entry2) + "\n" + kIo10Entry16 +
                             "\ntotal time: 1.234 s\nIO 10: 2 frames would "
                             "be sent on " +
                             (m_dir / "no-such-tty") + " in 1.234 s (IO7 of " + ini() + ", dry run)\n");
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(m_pty.readAll(0).empty());
    EXPECT_FALSE(std::filesystem::exists(record()));
}

// A run that would send nothing is a failure of its own: no port is opened,
// nothing is recorded, and the message names the file and why.
TEST_F(CommandLineProgrammer, NothingToSendFailsWithStatus6NamingTheFileAndOpensNoPort)
{
    const std::string fifo = m_dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string huge = m_dir / "huge.ini";
    std::ofstream(huge) << kStartSection;
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);
    const std::string locked = m_dir / "locked.ini";
    std::ofstream(locked) << kStartSection;
    ::chmod(locked.c_str(), 0);
    // The program in a folder of its own, where no Save.ini is: the one in the
    // build tree's program folder is the window's, which a developer's run saves.
    const std::filesystem::path alone = m_dir.path() / "bin" / "tavrin-program";
    std::filesystem::create_directory(alone.parent_path());
    std::error_code linkFailed;
    std::filesystem::create_hard_link(TAVRIN_PROGRAM_BINARY, alone, linkFailed);
    if (linkFailed) std::filesystem::copy_file(TAVRIN_PROGRAM_BINARY, alone);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string why;  // after "nothing to send to IO 1: "
        bool programAlone = false;
    };
    std::vector<Case> cases{
        {"no such section", {"--ini", ini(), "--section", "IO9"}, "no section IO9 in " + ini()},
        {"no entry included", {"--ini", ini(), "--section", "IO3"}, "no entry included in section IO3 of " + ini()},
        {"a FIFO", {"--ini", fifo}, fifo + " not read: " + fifo + " is not a regular file"},
        {"a folder",
         {"--ini", m_dir / "config"},
         (m_dir / "config") + " not read: " + (m_dir / "config") + " is a folder"},
        {"a 1 TB sparse file", {"--ini", huge}, huge + " not read: " + huge + " holds 1099511627776 bytes"},
        // The window's own Save.ini, beside the program: none yet.
        {"no Save.ini where the window keeps it",
         {},
         "no preset file " + (m_dir.path() / "bin" / "Save.ini").string(),
         true},
    };
    // Root reads a file of mode 000 all the same.
    if (::access(locked.c_str(), R_OK) != 0)
        cases.push_back(
            {"a file that cannot be read", {"--ini", locked}, locked + " cannot be read: Permission denied"});
    writeIni(std::string(kStartSection) + "[IO3]\r\nData1=11\r\nDataCHK1=0\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dryRun : {false, true}) {
            std::vector<std::string> arguments{"--io", "1", "--port", m_pty.path, "--delay", "500"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            if (dryRun) arguments.push_back("--dry-run");
            Programmer run =
                c.programAlone ? Programmer(alone, arguments, environment(), m_dir.path()) : start(arguments);
            EXPECT_EQ(run.wait(), 6) << run.err();
            EXPECT_EQ(run.err().rfind("tavrin-program: nothing to send to IO 1: " + c.why, 0), 0u) << run.err();
            EXPECT_EQ(linesOf(run.err()).size(), 1u) << run.err();
            EXPECT_EQ(run.out(), "");
        }
    }
    EXPECT_TRUE(m_pty.readAll(0).empty());
    EXPECT_FALSE(std::filesystem::exists(record()));
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

// -q leaves the errors alone; -v adds each frame's bytes to its progress line.
TEST_F(CommandLineProgrammer, QuietLeavesOnlyErrorsAndVerboseAddsEachFramesBytes)
{
    struct Case {
        const char* section;
        const char* option;
        int status;
        std::vector<std::string> out;  // lines, the closing line by its start
        std::string err;
    };
    const std::vector<Case> cases{
        {kStartSection, "-q", 0, {}, ""},
        {kRefusedSecond,
         "--quiet",
         4,
         {},
         "tavrin-program: entry 2: " + std::string(kEmptyEntry) + kNoBaudGloss + "\n"},
        {kStartSection,
         "-v",
         0,
         {"frame 1 of 2: entry 1, 1.0 s left: " + std::string(kIo1Entry1),
          "frame 2 of 2: entry 2, 0.5 s left: " + std::string(kIo1Entry2), "IO 1: 2 frames sent on " + m_pty.path},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        writeIni(c.section);
        Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500", c.option});
        EXPECT_EQ(run.wait(), c.status);
        EXPECT_EQ(run.err(), c.err);
        const std::vector<std::string> lines = linesOf(run.out());
        ASSERT_EQ(lines.size(), c.out.size()) << run.out();
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.out[i], 0), 0u) << lines[i];
        EXPECT_FALSE(m_pty.readAll(0).empty());
    }
}

TEST_F(CommandLineProgrammer, StopSignalDuringAPauseEndsTheRunAfterTheFrameAndReleasesThePort)
{
    writeIni(kThreeEntries);
    const std::size_t firstFrame = hexBytes(kIo1Entry1).size();
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(stop);
        std::filesystem::remove(record());
        Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "800"});
        ASSERT_EQ(firstBytes(firstFrame).size(), firstFrame);
        if (locksTaken()) {
            EXPECT_TRUE(std::filesystem::exists(lockFile()));
        }
        run.signal(stop);
        EXPECT_EQ(run.wait(), 130);
        EXPECT_TRUE(m_pty.readAll(0).empty()) << "nothing after the frame on the line";
        EXPECT_NE(run.err().find("tavrin-program: interrupted after 1 of 3 frames"), std::string::npos) << run.err();
        EXPECT_EQ(outcomes(record()), (std::vector<std::string>{"start IO-1 " + ini(), "sent", "interrupted"}));
        EXPECT_FALSE(std::filesystem::exists(lockFile())) << "the port's lock is released";
        EXPECT_FALSE(exclusive(m_pty.slave));
    }
}

TEST_F(CommandLineProgrammer, StopSignalInThePauseAfterTheLastFrameEndsWithAllSent)
{
    writeIni(kStartSection);
    const std::size_t bothFrames = hexBytes(kIo1Entry1).size() + hexBytes(kIo1Entry2).size();
    Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "800"});
    ASSERT_EQ(firstBytes(bothFrames).size(), bothFrames);
    // The last frame is recorded as sent before its pause begins.
    ASSERT_TRUE(eventually([&] { return outcomes(record()).size() == 3; }));
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(run.err(), "");
    EXPECT_EQ(outcomes(record()), (std::vector<std::string>{"start IO-1 " + ini(), "sent", "sent"}));
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
}

// The port's output suspended on the port itself before the program starts:
// the first frame's write waits, and would wait 27.4 s before failing.
TEST_F(CommandLineProgrammer, StopSignalDuringAHeldBackWriteEndsTheRunSoonAndReleasesThePort)
{
    writeIni(longFirstEntry());
    termios before{};
    ASSERT_EQ(::tcgetattr(m_pty.slave, &before), 0);
    ASSERT_EQ(::tcflow(m_pty.slave, TCOOFF), 0);
    Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500"});
    ASSERT_TRUE(eventually([&] { return !outcomes(record()).empty(); })) << run.err();
    // Where the system shows it, the stop comes once the write waits; else
    // it may come just before, which must end the run the same way.
    const bool writeWaits = eventually([&] { return waitsInPoll(run.pid()); }, std::chrono::seconds(3));
    const auto stopped = Clock::now();
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 130) << run.err();
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(10)) << "it waited for the write's own deadline";

    EXPECT_NE(run.err().find("tavrin-program: interrupted after 0 of 2 frames"), std::string::npos) << run.err();
    const std::vector<std::string> recorded = outcomes(record());
    EXPECT_EQ(recorded.front(), "start IO-1 " + ini());
    EXPECT_EQ(recorded.back(), "interrupted");
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), "sent"), 0);
    if (writeWaits) {
        // The frame given up is told and recorded with its entry.
        const std::string cutShort = "stopped before the frame was written in full";
        EXPECT_EQ(recorded,
                  (std::vector<std::string>{"start IO-1 " + ini(), "write failed: " + cutShort, "interrupted"}));
        EXPECT_NE(run.err().find("tavrin-program: entry 1: " + cutShort + "\n"), std::string::npos) << run.err();
    }
    EXPECT_FALSE(std::filesystem::exists(lockFile()));
    EXPECT_FALSE(exclusive(m_pty.slave));
    termios after{};
    ASSERT_EQ(::tcgetattr(m_pty.slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    ASSERT_EQ(::tcflow(m_pty.slave, TCOON), 0);
    EXPECT_TRUE(m_pty.readAll().empty()) << "the frame cut short reached the line later";
}

// Standard output is a pipe that nobody reads and that is full already: the
// first progress line, after frame 1, waits for good. One stop ends the
// program within a second all the same, a second one at once; the port is
// released either way.
TEST_F(CommandLineProgrammer, StopSignalWhileTheProgressCannotBeWrittenEndsTheProgramAndReleasesThePort)
{
    writeIni(kThreeEntries);
    const std::size_t firstFrame = hexBytes(kIo1Entry1).size();
    struct Case {
        int stops;
        const char* told;
    };
    for (const Case& c : {Case{1, "tavrin-program: interrupted: the run did not stop within a second\n"},
                          Case{2, "tavrin-program: interrupted at once\n"}}) {
        SCOPED_TRACE(c.stops);
        int pipeEnds[2] = {-1, -1};
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string filler(4096, 'x');
        while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {}
        ASSERT_EQ(::fcntl(pipeEnds[1], F_SETFL, 0), 0);  // the program's writes wait
        Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500"},
                               ProgramOutput::toDescriptor(pipeEnds[1]));
        ASSERT_EQ(firstBytes(firstFrame).size(), firstFrame);
        run.signal(SIGINT);
        if (c.stops == 2) {
            // Two signals of one kind pending at once count as one.
            EXPECT_TRUE(eventually([&] { return !signalPending(run.pid(), SIGINT); }));
            run.signal(SIGINT);
        }
        EXPECT_EQ(run.wait(), 130) << run.err();
        EXPECT_NE(run.err().find(c.told), std::string::npos) << run.err();
        EXPECT_TRUE(m_pty.readAll(0).empty()) << "nothing after the frame on the line";
        EXPECT_FALSE(std::filesystem::exists(lockFile())) << "the port's lock is released";
        EXPECT_FALSE(exclusive(m_pty.slave));
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
}

TEST_F(CommandLineProgrammer, WriteThatFailsEndsTheRunWithTheLinksTextAndStatus5)
{
    writeIni(kThreeEntries);
    const std::size_t firstFrame = hexBytes(kIo1Entry1).size();
    Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500"});
    ASSERT_EQ(firstBytes(firstFrame).size(), firstFrame);
    // The frame is written once the program has recorded it; the line goes
    // away during the pause that follows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (outcomes(record()).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(outcomes(record()).size(), 2u);
    m_pty.closeMaster();
    EXPECT_EQ(run.wait(), 5);
    EXPECT_NE(run.err().find("tavrin-program: entry 2: WriteFile function failed (Error: 5)\n"), std::string::npos)
        << run.err();
    const std::vector<std::string> recorded = outcomes(record());
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[2], "write failed: WriteFile function failed (Error: 5)");
}

TEST_F(CommandLineProgrammer, WithoutPortItUsesThePortTheWindowRemembers)
{
    writeIni(kStartSection);
    std::ofstream(m_dir.path() / "config" / "tavrin" / "tavrin.conf") << "[serial]\nlastPort=" << m_pty.path << "\n";
    Programmer run = start({"--io", "1", "--ini", ini(), "--delay", "500"});
    ASSERT_EQ(run.wait(), 0) << run.err();
    Bytes expected = hexBytes(kIo1Entry1);
    const Bytes second = hexBytes(kIo1Entry2);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(m_pty.readAll(0), expected);
}

// TAVRIN_PORT names the port when --port does not, over the one the window
// remembers, and --port wins over it; a port that does not open says which
// of them named it. An empty TAVRIN_PORT names none.
TEST_F(CommandLineProgrammer, TavrinPortWinsOverTheRememberedPortAndThePortOptionOverIt)
{
    writeIni(kStartSection);
    const std::string remembered = m_dir / "remembered-tty";
    const std::string missing = m_dir / "no-such-tty";
    const std::string settings = m_dir / "config/tavrin/tavrin.conf";
    std::ofstream(settings) << "[serial]\nlastPort=" << remembered << "\n";
    const auto startWith = [&](const std::string& variable, std::vector<std::string> arguments) {
        EnvironmentChanges env = environment();
        env["TAVRIN_PORT"] = variable;
        arguments.insert(arguments.end(), {"--io", "1", "--ini", ini(), "--delay", "500"});
        return std::make_unique<Programmer>(TAVRIN_PROGRAM_BINARY, arguments, env, m_dir.path());
    };

    const auto fromVariable = startWith(m_pty.path, {});
    ASSERT_EQ(fromVariable->wait(), 0) << fromVariable->err();
    EXPECT_EQ(m_pty.readAll(0).size(), hexBytes(kIo1Entry1).size() + hexBytes(kIo1Entry2).size());

    struct Case {
        const char* what;
        std::string variable;
        std::vector<std::string> arguments;
        std::string device;
        std::string origin;
    };
    const std::vector<Case> cases{
        {"TAVRIN_PORT", missing, {}, missing, "the port name " + missing + " was given in TAVRIN_PORT\n"},
        {"--port over TAVRIN_PORT",
         m_pty.path,
         {"--port", missing},
         missing,
         "the port name " + missing + " was given with --port\n"},
        {"empty TAVRIN_PORT",
         "",
         {},
         remembered,
         "the port name " + remembered + " was remembered from the window in " + settings + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = startWith(c.variable, c.arguments);
        EXPECT_EQ(run->wait(), 3);
        EXPECT_EQ(run->err().rfind("tavrin-program: cannot open " + c.device +
                                       ": No such file or directory\ntavrin-program: " + c.origin,
                                   0),
                  0u)
            << run->err();
    }
    EXPECT_TRUE(m_pty.readAll(0).empty());
}

// A port that does not open is told with where its name came from and the
// ports that are there instead. (COM1 by default is this machine's console:
// that origin's line is the link library's test.)
TEST_F(CommandLineProgrammer, AFailedOpenSaysWhereThePortNameCameFromAndListsThePortsThere)
{
    writeIni(kStartSection);
    const std::string missing = m_dir / "no-such-tty";
    // An adapter remembered by its by-id link, unplugged since.
    const std::string unplugged = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const std::string settings = m_dir / "config/tavrin/tavrin.conf";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string remembered;  // "" for no tavrin.conf
        std::string device;
        std::string origin;
    };
    const std::vector<Case> cases{
        {"given",
         {"--port", missing},
         unplugged,
         missing,
         "tavrin-program: the port name " + missing + " was given with --port\n"},
        {"given as --port=",
         {"--port=" + missing},
         "",
         missing,
         "tavrin-program: the port name " + missing + " was given with --port\n"},
        {"remembered",
         {},
         unplugged,
         unplugged,
         "tavrin-program: the port name " + unplugged + " was remembered from the window in " + settings + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(settings);
        if (!c.remembered.empty()) std::ofstream(settings) << "[serial]\nlastPort=" << c.remembered << "\n";
        std::vector<std::string> arguments{"--io", "1", "--ini", ini(), "--delay", "500"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        Programmer run = start(arguments);
        EXPECT_EQ(run.wait(), 3);
        const std::string first = "tavrin-program: cannot open " + c.device + ": No such file or directory\n";
        EXPECT_EQ(run.err().rfind(first + c.origin, 0), 0u) << run.err();
        const std::string rest = run.err().substr(std::min(run.err().size(), first.size() + c.origin.size()));
        EXPECT_TRUE(rest.starts_with("tavrin-program: the serial ports here:\n") ||
                    rest == "tavrin-program: there is no serial port here\n")
            << rest;
        EXPECT_EQ(run.out(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(record()));
}

// `tavrin-program ... | head -1`: the reader of the progress lines goes away,
// and the run still ends as it should, its port released.
TEST_F(CommandLineProgrammer, AReaderOfTheProgressThatGoesAwayDoesNotCutTheRunShort)
{
    writeIni(kStartSection);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);  // nobody reads
    Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500"},
                           ProgramOutput::toDescriptor(pipeEnds[1]));
    ::close(pipeEnds[1]);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(m_pty.readAll(0).size(), hexBytes(kIo1Entry1).size() + hexBytes(kIo1Entry2).size());
    EXPECT_EQ(outcomes(record()), (std::vector<std::string>{"start IO-1 " + ini(), "sent", "sent"}));
}

// Started with a standard stream closed (`>&-` in a cron job or a unit), the
// program must not be given that number for its port, lock file or record:
// its progress and refusal would then go onto the controller's line, or into
// the record. Only frames reach the line, and the record holds only its lines.
TEST_F(CommandLineProgrammer, AClosedStandardStreamNeverBecomesThePortTheLockOrTheRecord)
{
    writeIni(kRefusedSecond);
    const std::vector<std::vector<int>> closings{{0}, {1}, {2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : closings) {
        std::string shown;
        for (const int fd : closed) shown += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + shown);
        std::filesystem::remove(record());
        // -v: a line for every frame as well, on standard output.
        Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500", "-v"},
                               ProgramOutput::withClosed(closed));
        EXPECT_EQ(run.wait(), 4);
        EXPECT_EQ(m_pty.readAll(300), hexBytes(kIo1Entry1));
        EXPECT_EQ(outcomes(record()),
                  (std::vector<std::string>{"start IO-1 " + ini(), "sent",
                                            "refused: " + std::string(kEmptyEntry) + kNoBaudGloss}));
        if (locksTaken()) {
            EXPECT_FALSE(std::filesystem::exists(lockFile()));
        }
    }
}

// With standard input closed, --repeat must not take its answers from the
// port: a byte the controller sends is no Enter of the operator's.
TEST_F(CommandLineProgrammer, RepeatWithStandardInputClosedReadsNoAnswerFromThePort)
{
    writeIni(kStartSection);
    Programmer run = start({"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500", "--repeat"},
                           ProgramOutput::withClosed({0}));
    const std::size_t unit = hexBytes(kIo1Entry1).size() + hexBytes(kIo1Entry2).size();
    ASSERT_EQ(firstBytes(unit).size(), unit);
    // The controller's side of the line says something that reads as Enter.
    ASSERT_EQ(::write(m_pty.master, "\n\n", 2), 2);
    EXPECT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(m_pty.readAll(300).size(), 0u) << "a second unit was started by the line's own bytes";
}

// Asking for help, the version or the list of ports reads nothing of the
// user's: neither the settings file nor the port it remembers (a device that
// may be anything), nor a preset file.
TEST_F(CommandLineProgrammer, HelpVersionAndThePortListOpenNothingOfTheUsers)
{
    if (strace().empty()) GTEST_SKIP() << "no strace here (make test installs it)";
    const std::string settings = (m_dir.path() / "config" / "tavrin" / "tavrin.conf").string();
    std::ofstream(settings, std::ios::binary) << "[serial]\nlastPort=" << m_pty.path << "\n";
    writeIni(kStartSection);
    const std::vector<std::vector<std::string>> commands{
        {"--help"}, {"-V"}, {"--io", "1", "--help"}, {"--version", "--io", "1"}, {"--list-ports"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : std::string()));
        const Traced run = traced(command, "open,openat,openat2");
        if (run.status != 0) GTEST_SKIP() << "strace cannot trace a program here (no ptrace)";
        for (const std::string& call : run.calls)
            for (const std::string& unasked : {settings, m_pty.path, ini()})
                EXPECT_EQ(call.find("\"" + unasked + "\""), std::string::npos) << call;
    }
}

TEST_F(CommandLineProgrammer, RecordThatCannotBeWrittenWarnsOnceAndTheRunSucceeds)
{
    writeIni(kStartSection);
    // The state home is a file: no one can make the record's folder there.
    const std::string stateFile = m_dir / "state-file";
    std::ofstream(stateFile) << "x";
    EnvironmentChanges env = environment();
    env["XDG_STATE_HOME"] = stateFile;
    Programmer run(TAVRIN_PROGRAM_BINARY, {"--io", "1", "--ini", ini(), "--port", m_pty.path, "--delay", "500"}, env,
                   m_dir.path());
    ASSERT_EQ(run.wait(), 0) << run.err();
    EXPECT_EQ(m_pty.readAll(0).size(), hexBytes(kIo1Entry1).size() + hexBytes(kIo1Entry2).size());
    const std::vector<std::string> warnings = linesOf(run.err());
    ASSERT_EQ(warnings.size(), 1u) << run.err();
    EXPECT_EQ(warnings[0].rfind("tavrin-program: warning: the run record " + stateFile + "/tavrin/runs.log", 0), 0u)
        << warnings[0];
}

}  // namespace
}  // namespace tavrin::testing_support
