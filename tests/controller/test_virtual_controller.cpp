// tavrin-controller run as a user runs it, with tavrin-program programming
// through it: every IO programmed from its own Save.ini section comes back in
// the controller's memory as the rows that were included; a run cut short by
// a refused entry leaves its promise unkept; what a sender sets on the line,
// and frames the window would never send, are reported; the end by a signal
// removes the link; a real port is listened on with --listen (here a
// pseudo-terminal's far end, never a serial device of the machine).

#include "core/hex_codec.h"
#include "platform/posix_call.h"
#include "presets/preset_store.h"
#include "pseudo_terminal.h"
#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> linesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

// The window's normal form of a data text: what its bytes are, written as pairs.
std::string normalForm(const std::string& dataText) { return bytesToHexText(HexStrToBytes(dataText)); }

class VirtualController : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {"runtime", "controller", "programmer", "config", "state"})
            fs::create_directories(m_dir.path() / folder);
        fs::permissions(m_dir.path() / "runtime", fs::perms::owner_all);
    }

    fs::path link() const { return m_dir.path() / "runtime" / "tavrin" / "virtual-controller"; }
    std::string memoryFile() const { return m_dir / "memory.ini"; }
    std::string presets() const { return m_dir / "Save.ini"; }
    EnvironmentChanges environment() const
    {
        return {{"XDG_RUNTIME_DIR", m_dir / "runtime"},
                {"XDG_CONFIG_HOME", m_dir / "config"},
                {"XDG_STATE_HOME", m_dir / "state"}};
    }

    // Starts the controller and waits for the device it prints first.
    std::unique_ptr<SpawnedProgram> startController(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.end(), {"--save", memoryFile()});
        auto controller = std::make_unique<SpawnedProgram>(TAVRIN_CONTROLLER_BINARY, arguments, environment(),
                                                           m_dir.path() / "controller");
        EXPECT_TRUE(waitForOutput(*controller, "Ctrl+C ends")) << controller->err();
        const std::string out = controller->out();
        m_device = out.substr(0, out.find('\n'));
        return controller;
    }

    int program(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all{"--ini", presets()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        SpawnedProgram programmer(TAVRIN_PROGRAM_BINARY, all, environment(), m_dir.path() / "programmer");
        const int status = programmer.wait();
        m_programmerErr = programmer.err();
        return status;
    }

    TempDir m_dir;
    std::string m_device;
    mutable std::string m_programmerErr;
};

TEST_F(VirtualController, EachIoProgrammedFromItsSectionComesBackAsTheRowsIncluded)
{
    // Data texts as a user types them, in and out of the normal form; rows
    // not included that must not come back; entry 16 at its default text.
    std::ofstream(presets(), std::ios::binary) << "[IO3]\r\n"
                                                  "Data1=3a00 08\r\nDataCHK1=1\r\nDataCBX1=1\r\n"
                                                  "Data2=FF\r\nDataCHK2=0\r\nDataCBX2=4\r\n"
                                                  "Data3=01 02 03 04\r\nDataCHK3=1\r\nDataCBX3=7\r\n"
                                                  "DataCHK16=1\r\n"
                                                  "[IO20]\r\n"
                                                  "Data5=aa bb\r\nDataCHK5=1\r\nDataCBX5=5\r\n";
    auto controller = startController();
    ASSERT_TRUE(m_device.starts_with("/dev/pts/")) << m_device;
    ASSERT_EQ(fs::read_symlink(link()), m_device);

    // By its stable name and by its device.
    ASSERT_EQ(program({"--io", "3", "--section", "IO3", "--port", link().string()}), 0) << m_programmerErr;
    ASSERT_EQ(program({"--io", "20", "--section", "IO20", "--port", m_device}), 0) << m_programmerErr;
    controller->signal(SIGTERM);
    EXPECT_EQ(controller->wait(), 0) << controller->err();
    EXPECT_FALSE(fs::is_symlink(link())) << "the link goes with the program";

    const std::string out = controller->out();
    EXPECT_EQ(linesWith(out, "  ! "), std::vector<std::string>{}) << "the programmer departs from nothing";
    const std::vector<std::string> frames = linesWith(out, " baud  MoreFlag ");
    ASSERT_EQ(frames.size(), 4u) << out;
    EXPECT_NE(frames[0].find("IO  3  entry  1    1200 baud  MoreFlag 00    3 bytes  3A 00 08"), std::string::npos);
    EXPECT_NE(frames[1].find("IO  3  entry  3  115200 baud  MoreFlag 00    4 bytes  01 02 03 04"), std::string::npos);
    EXPECT_NE(
        frames[2].find("IO  3  entry 16    9600 baud  MoreFlag 00   12 bytes  3A 00 08 00 03 03 04 0D 31 56 31 36"),
        std::string::npos);
    EXPECT_NE(frames[3].find("IO 20  entry  5   19200 baud  MoreFlag 00    2 bytes  AA BB"), std::string::npos);
    EXPECT_NE(out.find("IO 3: last programmed "), std::string::npos);
    EXPECT_NE(out.find("tavrin-controller: 4 frames, 0 departures; memory saved to " + memoryFile()),
              std::string::npos);

    const PresetStore sent(presets());
    const PresetStore received(memoryFile());
    for (const int io : {3, 20}) {
        EntryTable original;
        EntryTable memory;
        sent.LoadPreset(io, original);
        received.LoadPreset(io, memory);
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            const DataEntry want = original.entry(n).record();
            const DataEntry got = memory.entry(n).record();
            EXPECT_EQ(got.includeMark, want.includeMark) << "IO " << io << " entry " << n;
            if (!want.includeMark) continue;
            EXPECT_EQ(got.dataText, normalForm(want.dataText)) << "IO " << io << " entry " << n;
            EXPECT_EQ(got.lengthText, want.lengthText) << "IO " << io << " entry " << n;
            EXPECT_EQ(got.baudChoice, want.baudChoice) << "IO " << io << " entry " << n;
        }
    }
    EXPECT_EQ(received.ReadText("IO5", "Data1", "none"), "none") << "only the IOs programmed";
}

TEST_F(VirtualController, RunEndedByARefusedEntryLeavesItsPromiseUnkept)
{
    // Entry 1 is sent with MoreFlag 01 for entry 2, which has no baud rate.
    std::ofstream(presets(), std::ios::binary) << "[IO-1]\r\nDataCHK1=1\r\nDataCHK2=1\r\nDataCBX2=0\r\n";
    auto controller = startController();
    EXPECT_EQ(program({"--io", "9", "--port", m_device}), 4) << m_programmerErr;
    EXPECT_TRUE(waitForOutput(*controller,
                              "  ! MoreFlag 01 of IO 9 entry 1 promised entry 2, which did not come within "
                              "2000 ms\n"))
        << controller->out();
    EXPECT_TRUE(waitForOutput(*controller, "sequence not finished"));
    controller->signal(SIGINT);
    EXPECT_EQ(controller->wait(), 0);
    EntryTable memory;
    PresetStore(memoryFile()).LoadPreset(9, memory);
    EXPECT_TRUE(memory.entry(1).includeMark()) << "what came is kept";
    EXPECT_EQ(memory.entry(1).dataText(), "3A 00 08 00 03 03 03 0D 31 56 31");
    EXPECT_FALSE(memory.entry(2).includeMark());
}

TEST_F(VirtualController, SenderLineSettingsAndMalformedFramesAreReportedWithTheirBytes)
{
    auto controller = startController();
    const posix::FileDescriptor sender(::open(m_device.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(sender.isOpen());
    termios line{};
    ASSERT_EQ(::tcgetattr(sender.get(), &line), 0);
    ::cfsetospeed(&line, B1200);
    line.c_cflag |= CSTOPB;
    ASSERT_EQ(::tcsetattr(sender.get(), TCSANOW, &line), 0);
    ASSERT_TRUE(posix::writeAll(sender.get(), std::string("\x3B\x00\x08\x00\x01\x01\x03\x01\x0D\xAA", 10)));
    EXPECT_TRUE(
        waitForOutput(*controller, "  ! line set to 1200 bit/s, 2 stop bits; the controller's line is 9600 8N1 raw\n"));
    EXPECT_TRUE(waitForOutput(*controller, "  ! wrong header byte at offset 2: 08 where 07 belongs: "
                                           "3B 00 08 00 01 01 03 01 0D AA\n"));
    // Two frames at once, after a pause long enough for the first: the second
    // comes without the pause it needs.
    std::this_thread::sleep_for(600ms);
    const std::string frame("\x3B\x00\x07\x00\x01\x01\x03\x01\x0D\xAA", 10);
    ASSERT_TRUE(posix::writeAll(sender.get(), frame + frame));
    EXPECT_TRUE(waitForOutput(*controller, "before this frame; the controller needs 500 ms\n"));
    controller->signal(SIGTERM);
    EXPECT_EQ(controller->wait(), 0);
    EXPECT_NE(controller->out().find("tavrin-controller: 2 frames, 3 departures"), std::string::npos)
        << controller->out();
}

TEST_F(VirtualController, EachEndingSignalRemovesTheLinkAndWritesNoEmptyMemory)
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        auto controller = startController();
        ASSERT_TRUE(fs::is_symlink(link())) << number;
        controller->signal(number);
        EXPECT_EQ(controller->wait(), 0) << number;
        EXPECT_FALSE(fs::is_symlink(link())) << number;
        EXPECT_NE(controller->out().find("tavrin-controller: 0 frames, 0 departures\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(memoryFile())) << "nothing was programmed";
    }
}

// A memory file that cannot be written (its folder is a file here) is told,
// and the closing line never claims the memory was kept.
TEST_F(VirtualController, AMemoryThatCannotBeSavedIsToldAndNeverClaimedSaved)
{
    std::ofstream(m_dir / "not-a-folder") << "x";
    const std::string memory = (m_dir.path() / "not-a-folder" / "memory.ini").string();
    auto controller =
        std::make_unique<SpawnedProgram>(TAVRIN_CONTROLLER_BINARY, std::vector<std::string>{"--save", memory},
                                         environment(), m_dir.path() / "controller");
    ASSERT_TRUE(waitForOutput(*controller, "Ctrl+C ends")) << controller->err();
    const std::string out = controller->out();
    const std::string device = out.substr(0, out.find('\n'));
    const posix::FileDescriptor sender(::open(device.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(sender.isOpen());
    ASSERT_TRUE(posix::writeAll(sender.get(), std::string("\x3B\x00\x07\x00\x01\x01\x03\x01\x0D\xAA", 10)));
    ASSERT_TRUE(waitForOutput(*controller, "sequence ended cleanly")) << controller->out();
    controller->signal(SIGTERM);
    EXPECT_EQ(controller->wait(), 1);
    EXPECT_NE(controller->err().find("tavrin-controller: Unable to write to " + memory), std::string::npos)
        << controller->err();
    EXPECT_EQ(controller->out().find("; memory saved to"), std::string::npos) << controller->out();
    EXPECT_NE(controller->out().find("tavrin-controller: 1 frames, 0 departures; the memory could not be saved to " +
                                     memory + "\n"),
              std::string::npos)
        << controller->out();
}

// Started with its standard streams closed, the controller opens them on the
// null device before its line: its reports never go onto the line, where the
// programmer would take them for the controller's answer.
TEST_F(VirtualController, ClosedStandardStreamsAreTheNullDeviceAndNeverTheLine)
{
    SpawnedProgram controller(TAVRIN_CONTROLLER_BINARY, {"--save", memoryFile()}, environment(),
                              m_dir.path() / "controller", ProgramOutput::withClosed({0, 1, 2}));
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!fs::is_symlink(link()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fs::is_symlink(link())) << "the controller never made its line";
    for (const int stream : {0, 1, 2}) {
        std::error_code unreadable;
        const fs::path opened =
            fs::read_symlink("/proc/" + std::to_string(controller.pid()) + "/fd/" + std::to_string(stream), unreadable);
        EXPECT_EQ(opened, "/dev/null") << "descriptor " << stream;
    }
    controller.signal(SIGTERM);
    EXPECT_EQ(controller.wait(), 0);
}

TEST_F(VirtualController, ListensOnAPortItIsGiven)
{
    Pty line;  // the test writes into its master as the sender on the wire
    auto controller = startController({"--listen", line.path});
    EXPECT_EQ(m_device, line.path);
    EXPECT_FALSE(fs::exists(link())) << "a real port needs no stable name";
    // FF in the data: the kernel doubles it in the marked input, the
    // controller takes it back out.
    const std::string frame("\x3B\x00\x07\x00\x02\x01\x03\x03\x0D\xFF\x00\xFF", 12);
    ASSERT_TRUE(waitForOutput(*controller, "listening on " + line.path));
    ASSERT_TRUE(posix::writeAll(line.master, frame));
    EXPECT_TRUE(waitForOutput(*controller, "IO  2  entry  1    9600 baud  MoreFlag 00    3 bytes  FF 00 FF\n"))
        << controller->out();
    controller->signal(SIGTERM);
    EXPECT_EQ(controller->wait(), 0);
    EXPECT_EQ(linesWith(controller->out(), "  ! "), std::vector<std::string>{});
}

// A port that a program holds is left to it, its holder named, as the
// programs name it.
TEST_F(VirtualController, APortHeldByAnotherProgramIsNotListenedOn)
{
    Pty line;
    ASSERT_EQ(::flock(line.slave, LOCK_EX), 0);
    SpawnedProgram controller(TAVRIN_CONTROLLER_BINARY, {"--listen", line.path, "--save", memoryFile()}, environment(),
                              m_dir.path() / "controller");
    EXPECT_EQ(controller.wait(), 1);
    EXPECT_NE(controller.err().find("tavrin-controller: cannot open " + line.path + ": Device or resource busy\n"),
              std::string::npos)
        << controller.err();
    EXPECT_NE(controller.err().find("test_virtual_co"), std::string::npos)
        << "the holder is named: " << controller.err();
}

TEST_F(VirtualController, OptionsAndTheirExitStatuses)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string inOut;
        std::string inErr;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, "Usage: tavrin-controller [--listen DEVICE] [--save FILE]\n", ""},
        {{"--version"}, 0, "tavrin-controller " TAVRIN_VERSION "\n", ""},
        {{"-V"}, 0, "tavrin-controller " TAVRIN_VERSION "\n", ""},
        {{"-h"}, 0, "Usage: tavrin-controller [--listen DEVICE] [--save FILE]\n", ""},
        {{"--save", "--listen"}, 2, "", "--save needs a value, not '--listen'"},
        {{"--", "--help"}, 2, "", "tavrin-controller: unexpected argument '--help'\nTry 'tavrin-controller --help'."},
        {{"--frobnicate"}, 2, "", "tavrin-controller: unknown option '--frobnicate'\nTry 'tavrin-controller --help'."},
        {{"--save"}, 2, "", "--save needs a value"},
        {{"--listen="}, 2, "", "--listen needs a value"},
        {{"--help=yes"}, 2, "", "--help takes no value"},
        {{"--listen", m_dir / "no-such-port"}, 1, "", "tavrin-controller: cannot open " + (m_dir / "no-such-port")},
        // Refused by its device number before anything is opened: listening
        // there would take Ctrl+C from the terminal it was typed in.
        {{"--listen", "/dev/tty"},
         1,
         "",
         "tavrin-controller: cannot open /dev/tty: it is the system console (or this program's own terminal), where "
         "frames are never sent\n"},
    };
    for (const Case& c : cases) {
        SpawnedProgram controller(TAVRIN_CONTROLLER_BINARY, c.arguments, environment(), m_dir.path() / "controller");
        EXPECT_EQ(controller.wait(), c.status) << c.arguments.front();
        EXPECT_NE(controller.out().find(c.inOut), std::string::npos) << controller.out();
        EXPECT_NE(controller.err().find(c.inErr), std::string::npos) << controller.err();
    }
}

}  // namespace
}  // namespace tavrin::testing_support
