// The built window program ended by SIGINT (Ctrl+C in its terminal), SIGTERM
// (a logout, kill) and SIGHUP (its terminal gone), idle, in the middle of a
// run and while its start-up box is up: each time it ends as closing it does,
// with the port released for the next opener (lock file gone, exclusive mode
// cleared, the line settings it found put back), a run stopped after the
// frame on the line, and exit status 128 + the signal.
//
// The program runs offscreen on a pseudo-terminal, with its own copy of the
// program file (so that the Save.ini beside it is the test's), its own
// settings and record folders and, where the test may make a private mount
// namespace, its own lock folder in place of /run/lock. The click on IO
// button 1 comes through Qt's evdev mouse plugin reading a pipe of the test's.

#include "core/entry_table.h"
#include "evdev_events.h"
#include "pseudo_terminal.h"
#include "record_lines.h"
#include "spawned_program.h"
#include "temp_dir.h"
#include "ui/main_window_layout_tables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Entries 1 to 3 of the start-up section, included at 9600.
constexpr char kThreeEntries[] =
    "[IO-1]\r\nData1=AA\r\nDataCHK1=1\r\nData2=BB\r\nDataCHK2=1\r\nData3=CC\r\nDataCHK3=1\r\n";
const Bytes kFirstFrame{0x3B, 0x00, 0x07, 0x01, 0x01, 0x01, 0x03, 0x01, 0x0D, 0xAA};

// Where IO button 1's middle is on the offscreen platform's 800 × 800 screen:
// the window centres itself there, and the layout places the button.
struct ScreenPoint {
    int x;
    int y;
};
constexpr ScreenPoint ioButton1()
{
    namespace layout = tavrin::layout;
    constexpr int screenMiddle = (800 - 1) / 2;
    const int left = screenMiddle - (layout::kClientWidth - 1) / 2;
    const int top = screenMiddle - (layout::kClientHeight - 1) / 2;
    const layout::IoButtonPlace& button = layout::kIoButtons[0];
    return {left + layout::kDataBox.x + layout::kIoColumn.x + button.x + layout::kIoButtonWidth / 2,
            top + layout::kDataBox.y + layout::kIoColumn.y + button.y + layout::kIoButtonHeight / 2};
}

// A left click at a point of the screen, as Qt's evdev mouse plugin reads it.
void writeClick(int fd, ScreenPoint point) { ASSERT_TRUE(writeEvdevEvents(fd, leftClickAt(point.x, point.y))); }

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> outcomes(const fs::path& record)
{
    std::vector<std::string> result;
    std::istringstream in(readFile(record));
    for (std::string line; std::getline(in, line);)
        result.push_back(testing_support::recordField(line, testing_support::kOutcome));
    return result;
}

// Whether this test may give the program a private /run/lock: root, with
// unshare and mount at hand. Otherwise the machine's /run/lock is used, as
// the command-line programmer's tests do.
bool privateLockFolderPossible(const fs::path& scratch)
{
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) return false;
    SpawnedProgram probe("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/true"}, {}, scratch);
    return probe.wait() == 0;
}

class WindowSignals : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program must not inherit the test's ends of its line.
        for (const int fd : {m_pty.master, m_pty.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        fs::create_directories(m_dir.path() / "bin");
        fs::create_directories(m_dir.path() / "locks");
        std::error_code linkFailed;
        fs::create_hard_link(TAVRIN_PROGRAM, m_program, linkFailed);
        if (linkFailed) fs::copy_file(TAVRIN_PROGRAM, m_program);
        std::ofstream(m_dir.path() / "bin" / "Save.ini", std::ios::binary) << kThreeEntries;
        ASSERT_EQ(::tcgetattr(m_pty.slave, &m_settingsBefore), 0);
        ASSERT_EQ(::pipe(m_mouse), 0);
        ::fcntl(m_mouse[1], F_SETFD, FD_CLOEXEC);

        m_privateLocks = privateLockFolderPossible(m_dir.path());
        std::string lockName = m_pty.path.substr(std::string("/dev/").size());
        std::replace(lockName.begin(), lockName.end(), '/', '_');
        m_lockFile = (m_privateLocks ? m_dir.path() / "locks" : fs::path("/run/lock")) / ("LCK.." + lockName);
    }

    void TearDown() override
    {
        for (const int fd : m_mouse)
            if (fd >= 0) ::close(fd);
    }

    SpawnedProgram start(const std::string& port, const ProgramOutput& output = ProgramOutput())
    {
        const EnvironmentChanges environment{
            {"QT_QPA_PLATFORM", "offscreen"},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"QT_QPA_GENERIC_PLUGINS", "evdevmouse:/dev/fd/" + std::to_string(m_mouse[0]) + ":nocompress"},
            {"XDG_CONFIG_HOME", m_dir / "config"},
            {"XDG_STATE_HOME", m_dir / "state"},
        };
        if (!m_privateLocks) return SpawnedProgram(m_program, {"--port", port}, environment, m_dir.path(), output);
        // The shell binds the test's lock folder over /run/lock in a mount
        // namespace of the program's own, then becomes the program.
        return SpawnedProgram("/usr/bin/unshare",
                              {"-m", "--propagation", "private", "/bin/sh", "-c",
                               "mount --bind \"$0\" /run/lock && exec \"$@\"", m_dir / "locks", m_program, "--port",
                               port},
                              environment, m_dir.path(), output);
    }

    // Clicks IO button 1 until its run has begun (the window may not be up
    // yet for the first clicks); false if it never did.
    bool startRun()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            writeClick(m_mouse[1], ioButton1());
            m_received = m_pty.readAll(1000, kFirstFrame.size());
            if (!m_received.empty()) return true;
        }
        return false;
    }

    // The port is free for the next opener and as the program found it.
    void expectPortReleased()
    {
        EXPECT_FALSE(fs::exists(m_lockFile)) << m_lockFile;
        int exclusive = -1;
        ASSERT_EQ(::ioctl(m_pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << "the port is still in exclusive mode";
        const int again = ::open(m_pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(again, 0) << "a second open failed";
        if (again >= 0) ::close(again);
        termios after{};
        ASSERT_EQ(::tcgetattr(m_pty.slave, &after), 0);
        EXPECT_EQ(after.c_iflag, m_settingsBefore.c_iflag);
        EXPECT_EQ(after.c_oflag, m_settingsBefore.c_oflag);
        EXPECT_EQ(after.c_cflag, m_settingsBefore.c_cflag);
        EXPECT_EQ(after.c_lflag, m_settingsBefore.c_lflag);
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&m_settingsBefore));
        EXPECT_TRUE(std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(m_settingsBefore.c_cc)));
    }

    fs::path record() const { return m_dir.path() / "state" / "tavrin" / "runs.log"; }

    TempDir m_dir;
    Pty m_pty;
    const std::string m_program = m_dir / "bin/tavrin";
    termios m_settingsBefore{};
    int m_mouse[2] = {-1, -1};
    bool m_privateLocks = false;
    fs::path m_lockFile;
    Bytes m_received;
};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST_F(WindowSignals, IdleWindowEndsAndReleasesThePort)
{
    for (const int stop : kStopSignals) {
        SCOPED_TRACE(::strsignal(stop));
        SpawnedProgram window = start(m_pty.path);
        ASSERT_TRUE(waitFor([&] { return fs::exists(m_lockFile); }, std::chrono::seconds(20)))
            << "the port never opened: " << window.err();
        window.signal(stop);
        EXPECT_EQ(window.wait(), 128 + stop) << window.err();
        EXPECT_FALSE(window.killed()) << "it died of the signal instead of ending";
        expectPortReleased();
        EXPECT_TRUE(m_pty.readAll(0).empty());
    }
}

TEST_F(WindowSignals, RunStopsAfterTheFrameOnTheLineAndThePortIsReleased)
{
    if (!fs::exists(TAVRIN_QT_MOUSE_PLUGIN)) GTEST_SKIP() << "no evdev mouse plugin to click with";
    for (const int stop : kStopSignals) {
        SCOPED_TRACE(::strsignal(stop));
        fs::remove(record());
        SpawnedProgram window = start(m_pty.path);
        ASSERT_TRUE(waitFor([&] { return fs::exists(m_lockFile); }, std::chrono::seconds(20))) << window.err();
        ASSERT_TRUE(startRun()) << "IO button 1 could not be clicked: " << window.err();
        ASSERT_EQ(m_pty.readAll(1000, kFirstFrame.size() - m_received.size()).size() + m_received.size(),
                  kFirstFrame.size());
        // In the pause after frame 1 (600 ms).
        window.signal(stop);
        EXPECT_EQ(window.wait(), 128 + stop) << window.err();
        EXPECT_FALSE(window.killed()) << "it died of the signal instead of ending";
        EXPECT_TRUE(m_pty.readAll(300).empty()) << "a frame went out after the stop";
        expectPortReleased();
        const std::vector<std::string> recorded = outcomes(record());
        ASSERT_FALSE(recorded.empty());
        EXPECT_EQ(std::vector<std::string>(recorded.begin() + 1, recorded.end()),
                  (std::vector<std::string>{"sent", "interrupted"}));
    }
}

// Started with its standard streams closed (from a unit or a launcher that
// closes them), the window opens them on the null device before anything
// else: its port never takes one of their numbers, where Qt's warnings and
// the program's own would go onto the controller's line.
TEST_F(WindowSignals, ClosedStandardStreamsAreTheNullDeviceAndNeverThePort)
{
    SpawnedProgram window = start(m_pty.path, ProgramOutput::withClosed({0, 1, 2}));
    ASSERT_TRUE(waitFor([&] { return fs::exists(m_lockFile); }, std::chrono::seconds(20))) << "the port never opened";
    for (const int stream : {0, 1, 2}) {
        std::error_code unreadable;
        const fs::path opened =
            fs::read_symlink("/proc/" + std::to_string(window.pid()) + "/fd/" + std::to_string(stream), unreadable);
        EXPECT_EQ(opened, "/dev/null") << "descriptor " << stream;
    }
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(), 128 + SIGTERM);
    expectPortReleased();
    EXPECT_TRUE(m_pty.readAll(0).empty());
}

TEST_F(WindowSignals, StartUpBoxIsClosedAndTheProgramEnds)
{
    const std::string missing = m_dir / "no-such-tty";
    SpawnedProgram window = start(missing);
    // The explanation on standard error comes just before the box.
    ASSERT_TRUE(
        waitFor([&] { return window.err().find("cannot open") != std::string::npos; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(), 128 + SIGTERM) << window.err();
    EXPECT_FALSE(window.killed());
}

}  // namespace
}  // namespace tavrin::testing_support
