/*
 * Exercises SerialLink against a pseudo-terminal whose slave side is the port, and checks the
 * EComPort messages and the explainOpenFailure texts. The SerialLinkTest fixture builds a
 * temporary lock folder, a Pty and a link aimed at the Pty's slave path. It records the link's
 * light and open/close notifications in log, so tests can check their order. Tests probe the three
 * holds an open takes (a lock file, a flock and the TIOCEXCL mark) through the test's own
 * descriptor of the slave. HeldLineTest suspends output on that descriptor so writes must wait,
 * and hooks whileWaiting to act during the wait.
 */
#include "link/serial_link.h"

#include "link/open_failure.h"

#include "child_process.h"
#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::Pty;

// Builds the lock-file text the link is expected to write: the pid right-aligned in ten columns,
// then a newline. For example, pid 4242 gives six spaces, "4242" and "\n". The 16-byte buffer
// holds the widest int (11 characters) plus the newline and the terminator.
std::string lockFileText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// The failure message of f, or "" when it throws nothing.
template <typename F>
std::string failureOf(F f)
{
    // Only EComPort is caught; any other exception escapes and fails the calling test.
    try {
        f();
    } catch (const EComPort& e) {
        return e.what();
    }
    return "";
}

// The suffix " (Error: n)" appears only for a positive number, so 0 and -1 give the bare step
// text. errorNumber still returns the number as given, -1 included.
TEST(ComPortFailure, MessageIsTheStepTextWithTheErrorNumberAboveZero)
{
    const struct {
        ComStep step;
        int error;
        const char* message;
    } cases[] = {
        {ComStep::OpenDevice, 2, "Unable to open com port (Error: 2)"},
        {ComStep::OpenDevice, 0, "Unable to open com port"},
        {ComStep::Write, 110, "WriteFile function failed (Error: 110)"},
        {ComStep::SizeQueues, 22, "SetupComm function failed (Error: 22)"},
        {ComStep::SetLineSettings, 25, "SetCommState function failed (Error: 25)"},
        {ComStep::SetNonBlocking, -1, "SetCommTimeouts failed"},
        {ComStep::FlushQueues, 5, "PurgeComm function failed (Error: 5)"},
        {ComStep::Write, 5, "WriteFile function failed (Error: 5)"},
    };
    for (const auto& c : cases) {
        const EComPort e(c.step, c.error);
        EXPECT_STREQ(e.what(), c.message);
        EXPECT_EQ(e.errorNumber(), c.error);
    }
}

class SerialLinkTest : public testing::Test {
protected:
    // Every test starts with the link aimed at the Pty but closed, and the fixture's own link logs
    // with no prefix.
    SerialLinkTest()
    {
        link.SetPort(pty.path);
        watch(link, "");
    }

    // Logs the notifications of l, each with prefix.
    void watch(SerialLink& l, const std::string& prefix)
    {
        // The lambdas capture this, so a watched link must not notify after the fixture is gone.
        // The prefix tells apart the entries of several links that share one log.
        l.onLightChanged = [this, prefix](bool lit) { log.push_back(prefix + (lit ? "light on" : "light off")); };
        l.OnAfterOpen = [this, prefix] { log.push_back(prefix + "after open"); };
        l.OnAfterClose = [this, prefix] { log.push_back(prefix + "after close"); };
    }

    std::string lockFile() const { return locks / lockFileName(pty.path); }
    std::string lockFileContent() const
    {
        // A missing lock file reads as an empty string, since the stream fails to open and the
        // iterator range is empty.
        std::ifstream in(lockFile());
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Replaces any existing content, because the ofstream truncates the file.
    void writeLockFile(const std::string& text) const { std::ofstream(lockFile()) << text; }

    // The terminal's exclusive mark (TIOCEXCL), which keeps off every opener but root.
    int exclusiveMark() const
    {
        // Stays -1 if the TIOCGEXCL query fails, so a failed query never passes for set or clear;
        // otherwise it is 1 while the mark is set and 0 when it is clear.
        int exclusive = -1;
        ::ioctl(pty.slave, TIOCGEXCL, &exclusive);
        return exclusive;
    }
    bool flockIsFree() const
    {
        // flock locks belong to an open file description, so this probe through the test's own
        // descriptor fails while the link's separate open holds the lock. The unlock right after
        // keeps the probe from becoming a hold itself.
        const bool free = ::flock(pty.slave, LOCK_EX | LOCK_NB) == 0;
        ::flock(pty.slave, LOCK_UN);
        return free;
    }

    // Whether the port is free again for each kind of opener.
    void expectReleased() const
    {
        EXPECT_FALSE(fs::exists(lockFile()));
        EXPECT_TRUE(flockIsFree());
        EXPECT_EQ(exclusiveMark(), 0);
    }

    TempDir locks;
    Pty pty;
    std::vector<std::string> log;
    // Declared last, so it is built after locks and pty and destroyed before them, releasing the
    // port while the Pty and the lock folder still exist.
    SerialLink link{locks.path().string()};
};

TEST_F(SerialLinkTest, OpenAppliesTheLineSettingsAndHoldsEveryLock)
{
    // Start from a cooked line at another speed, as a terminal leaves it.
    termios cooked{};
    // The line is first set far from every value the open must apply, so each expectation below
    // proves the open changed it rather than found it that way.
    ASSERT_EQ(::tcgetattr(pty.slave, &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON | IXOFF;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    ::cfsetspeed(&cooked, B38400);
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &cooked), 0);

    link.SetConnected(true);
    ASSERT_TRUE(link.Connected());

    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
    // Expected: 9600 baud, 8 data bits, no parity, one stop bit, no hardware or software flow
    // control, and a raw line with no input or output translation, echo or signals.
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // VMIN and VTIME of 0 make a read return at once with whatever is there.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    // The start and stop characters keep the standard XON/XOFF values even though IXON and IXOFF
    // are off.
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);

    // All three holds are taken: the lock file names this process, the flock is held and TIOCEXCL
    // is set.
    EXPECT_EQ(lockFileContent(), lockFileText(::getpid()));
    EXPECT_FALSE(flockIsFree());
    EXPECT_EQ(exclusiveMark(), 1);
}

TEST_F(SerialLinkTest, EveryByteValueArrivesCompleteAndUnchanged)
{
    link.SetConnected(true);
    // A raw line must pass bytes that a cooked line would alter or swallow, such as NUL, carriage
    // return and the flow-control characters.
    const Bytes frame{0x3B, 0x00, 0x07, 0x00, 0x01, 0x01, 0x03, 0x03, 0x0D, 0x00, 0x11, 0x13};
    EXPECT_EQ(link.WriteBytes(frame), frame.size());
    EXPECT_EQ(pty.readAll(), frame);

    // Then all 256 values, 0 to 255 in order.
    Bytes everyValue(256);
    std::iota(everyValue.begin(), everyValue.end(), 0);
    EXPECT_EQ(link.WriteBytes(everyValue), everyValue.size());
    EXPECT_EQ(pty.readAll(), everyValue);

    // An empty write reports 0 and puts nothing on the line.
    EXPECT_EQ(link.WriteBytes({}), 0u);
    EXPECT_TRUE(pty.readAll(50).empty());
}

TEST_F(SerialLinkTest, AWriteLargerThanTheDeviceTakesAtOnceArrivesWhole)
{
    // Far more than a pseudo-terminal buffers: the write goes out in parts as
    // the other side reads.
    Bytes big(256 * 1024);
    // The pattern varies from block to block. For example, i = 1 gives 7, and i = 256 gives (1792
    // + 1) mod 256 = 1, so a lost or repeated 256-byte block shows up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    link.SetConnected(true);
    Bytes received;
    // Reading must run alongside the write, since the write can only finish as the other side
    // drains the pseudo-terminal.
    std::thread reader([&] { received = pty.readAll(2000, big.size()); });
    EXPECT_EQ(link.WriteBytes(big), big.size());
    reader.join();
    EXPECT_EQ(received, big);
}

TEST_F(SerialLinkTest, OpenCloseOpenNotifiesInOrderAndRepeatedValuesDoNothing)
{
    // A closed link still reports the chosen port.
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(link.Port(), pty.path);
    // Closing a closed link and opening an open one must add nothing, so only the three real
    // changes appear in the log.
    link.SetConnected(false);
    link.SetConnected(true);
    link.SetConnected(true);
    EXPECT_TRUE(link.Connected());
    link.SetConnected(false);
    EXPECT_FALSE(link.Connected());
    expectReleased();
    link.SetConnected(false);
    link.SetConnected(true);
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open", "light off", "after close", "light on",
                                             "after open"}));
}

TEST_F(SerialLinkTest, ClosingDiscardsWhatWasReceivedAndNotRead)
{
    link.SetConnected(true);
    // Bytes written on the master arrive as input on the port.
    ASSERT_EQ(::write(pty.master, "unread", 6), 6);
    int waiting = 0;
    // The pseudo-terminal passes them on in the background, so FIONREAD is polled through the
    // test's descriptor for up to about 500 ms (100 tries, 5 ms apart).
    for (int i = 0; i < 100 && waiting == 0; ++i) {
        ::ioctl(pty.slave, FIONREAD, &waiting);
        if (waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(waiting, 6);
    // The input queue belongs to the terminal, not to a descriptor, so a zero count through the
    // test's descriptor shows that the close discarded it.
    link.SetConnected(false);
    ::ioctl(pty.slave, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);
}

TEST_F(SerialLinkTest, ASecondLinkIsRefusedWhileTheFirstHoldsThePort)
{
    link.SetConnected(true);
    TempDir otherLocks;  // even a link that looks for no lock file there
    // Both folders are refused with EBUSY (16). In the other folder no lock file is found, so
    // there the refusal must come from a hold on the device itself.
    for (const std::string& lockDirectory : {locks.path().string(), otherLocks.path().string()}) {
        SerialLink second(lockDirectory);
        second.SetPort(pty.path);
        watch(second, "second ");
        EXPECT_EQ(failureOf([&] { second.SetConnected(true); }), "Unable to open com port (Error: 16)");
        EXPECT_FALSE(second.Connected());
    }
    EXPECT_EQ(lockFileContent(), lockFileText(::getpid())) << "the refused link touched the first one's lock";

    SerialLink second(locks.path().string());
    second.SetPort(pty.path);
    watch(second, "second ");
    // Once the first link closes, the second one in the same folder opens. The log holds no
    // entries from the refused attempts.
    link.SetConnected(false);
    second.SetConnected(true);
    EXPECT_TRUE(second.Connected());
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open", "light off", "after close",
                                             "second light on", "second after open"}));
}

using testing_support::exitCodeOfChild;

TEST_F(SerialLinkTest, ASecondProcessIsRefusedWhileTheFirstHoldsThePort)
{
    // The lambda returns the refusal's errorNumber, or 0 after a successful open, and openInChild
    // yields it as the child's exit code. EBUSY (16) fits in the 0–255 range of an exit status.
    const auto openInChild = [this] {
        return exitCodeOfChild([this] {
            SerialLink other(locks.path().string());
            other.SetPort(pty.path);
            try {
                other.SetConnected(true);
            } catch (const EComPort& e) {
                return e.errorNumber();
            }
            return 0;
        });
    };
    link.SetConnected(true);
    EXPECT_EQ(openInChild(), EBUSY);
    link.SetConnected(false);
    EXPECT_EQ(openInChild(), 0);
    expectReleased();  // the child's link closed when it ended
}

TEST_F(SerialLinkTest, AFlockHeldByAnotherOpenerRefusesThePort)
{
    // The test's own descriptor takes the flock first, as another program would.
    ASSERT_EQ(::flock(pty.slave, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(failureOf([&] { link.SetConnected(true); }), "Unable to open com port (Error: 16)");
    EXPECT_FALSE(fs::exists(lockFile())) << "a refused open left its lock file";
    ::flock(pty.slave, LOCK_UN);
    link.SetConnected(true);
    EXPECT_TRUE(link.Connected());
}

TEST_F(SerialLinkTest, ALockFileOfARunningProgramRefusesThePortAndAStaleOneIsTakenOver)
{
    // A child that exits at once and is reaped leaves a pid that names no running process.
    const pid_t dead = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    // The test runner's parent is alive for the whole test, so its pid names a running program.
    const std::string running = std::to_string(::getppid());
    // Empty and unreadable files count as held, and so does a lock naming this very process. Only
    // a pid whose process has ended lets the link take the file over, in either the padded or the
    // plain form.
    const struct {
        std::string content;
        bool refused;
    } cases[] = {
        {lockFileText(::getppid()), true},                      // HDB form, as minicom writes it
        {running + "\nqtserialtool\nbench-pc\n", true},          // the plain form of Qt's lock files
        {lockFileText(::getpid()), true},                        // another link of this process
        {"", true},                                              // being written: its holder cannot be told
        {"not a pid\n", true},
        {lockFileText(dead), false},                             // its program has ended
        {std::to_string(dead) + "\nqtserialtool\nbench-pc\n", false},
    };
    for (const auto& c : cases) {
        writeLockFile(c.content);
        // Cleared for each case, so a refused open is seen to notify nothing.
        log.clear();
        if (c.refused) {
            EXPECT_EQ(failureOf([&] { link.SetConnected(true); }), "Unable to open com port (Error: 16)")
                << c.content;
            EXPECT_EQ(lockFileContent(), c.content) << "a held lock file was changed";
            EXPECT_TRUE(log.empty());
            EXPECT_TRUE(flockIsFree()) << "a refused open kept its flock";
            EXPECT_EQ(exclusiveMark(), 0) << "a refused open left TIOCEXCL set";
        } else {
            link.SetConnected(true);
            // A file that is taken over is rewritten in the padded form with this process's pid.
            EXPECT_EQ(lockFileContent(), lockFileText(::getpid())) << c.content;
            link.SetConnected(false);
        }
        EXPECT_FALSE(link.Connected());
    }
}

TEST_F(SerialLinkTest, ALockFolderThatCannotBeWrittenLeavesTheOtherLocksHolding)
{
    // The lock folder does not exist; the open still succeeds and does not create it.
    SerialLink noFolder(locks / "missing");
    noFolder.SetPort(pty.path);
    noFolder.SetConnected(true);
    EXPECT_TRUE(noFolder.Connected());
    EXPECT_FALSE(fs::exists(locks / "missing"));

    // With no lock file at all, the holds that noFolder took on the device itself still refuse a
    // second link with EBUSY.
    SerialLink second(locks / "missing");
    second.SetPort(pty.path);
    EXPECT_EQ(failureOf([&] { second.SetConnected(true); }), "Unable to open com port (Error: 16)");
}

TEST_F(SerialLinkTest, ADeviceThatCannotBeOpenedIsReportedAndNothingIsCreated)
{
    // A regular file opens but is no terminal, so it fails with ENOTTY (25 on Linux) rather than
    // the ENOENT (2) of the missing path.
    std::ofstream(locks / "plain-file") << "not a terminal";
    const struct {
        std::string port;
        const char* message;
    } cases[] = {
        {locks / "ttyMissing", "Unable to open com port (Error: 2)"},
        {locks / "plain-file", "Unable to open com port (Error: 25)"},
    };
    for (const auto& c : cases) {
        link.SetPort(c.port);
        EXPECT_EQ(failureOf([&] { link.SetConnected(true); }), c.message);
        EXPECT_FALSE(link.Connected());
    }
    // Neither case creates the device path, truncates the file (still 14 bytes) or leaves a lock
    // file, and no notification fires.
    EXPECT_FALSE(fs::exists(locks / "ttyMissing"));
    EXPECT_EQ(fs::file_size(locks / "plain-file"), 14u);
    EXPECT_EQ(std::distance(fs::directory_iterator(locks.path()), fs::directory_iterator()), 1)
        << "a lock file was left behind";
    EXPECT_TRUE(log.empty());
}

TEST_F(SerialLinkTest, APortChosenWhileOpenTakesEffectAtTheNextOpen)
{
    Pty next;
    link.SetConnected(true);
    // The new port is only stored: the open descriptor still writes to the first Pty until the
    // link closes and opens again.
    link.SetPort(next.path);
    link.WriteBytes({0x01});
    EXPECT_EQ(pty.readAll(), Bytes{0x01});
    link.SetConnected(false);
    link.SetConnected(true);
    link.WriteBytes({0x02});
    EXPECT_EQ(next.readAll(), Bytes{0x02});
    EXPECT_TRUE(pty.readAll(50).empty());
}

TEST_F(SerialLinkTest, WritesAfterTheOtherSideIsGoneFailAndTheLinkStillCloses)
{
    link.SetConnected(true);
    // With the master closed, writes to the slave fail with EIO (5).
    pty.closeMaster();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each failing write leaves the link open; closing is left to the caller.
        EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B, 0x00}); }), "WriteFile function failed (Error: 5)");
        EXPECT_TRUE(link.Connected());
    }
    link.SetConnected(false);
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open", "light off", "after close"}));
    // Once the link is closed, a write fails with error 9, EBADF on Linux, since no descriptor is
    // open.
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B}); }), "WriteFile function failed (Error: 9)");
}

// A program without a controlling terminal (started from a desktop menu) that
// opened the port must survive the device's disappearance: no SIGHUP.
TEST_F(SerialLinkTest, TheDevicesDisappearanceSendsNoSignal)
{
    // Two pipes order the steps: the child reports through opened once the port is open, then
    // waits on go until the parent has closed the master.
    int opened[2], go[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();  // a session of its own, with no controlling terminal yet
        ::close(pty.slave);
        ::close(pty.master);
        // The inherited descriptors are closed, so the link's open is the child's only one of the
        // terminal. A session leader with no controlling terminal that opens a terminal takes it
        // as its controlling terminal unless the open prevents this, and the hang-up would then
        // send SIGHUP.
        SerialLink childLink(locks.path().string());
        childLink.SetPort(pty.path);
        char byte = 0;
        try {
            childLink.SetConnected(true);
            // A broken handshake ends the child with a status of its own.
            if (::write(opened[1], "o", 1) != 1) ::_exit(3);
            if (::read(go[0], &byte, 1) != 1) ::_exit(4);
            // The write after the hang-up must fail with EIO. Exit 1 marks a write that succeeded,
            // and exit 2 marks a different failure.
            childLink.WriteBytes({0x01});
            ::_exit(1);
        } catch (const EComPort& e) {
            if (e.errorNumber() != EIO) ::_exit(2);
        }
        childLink.SetConnected(false);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(opened[0], &byte, 1), 1);
    // The master closes only after the child holds the port, so the hang-up hits an open link.
    pty.closeMaster();
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int fd : {opened[0], opened[1], go[0], go[1]}) ::close(fd);
}

TEST_F(SerialLinkTest, DestroyingAnOpenLinkReleasesThePortWithoutNotifying)
{
    {
        // Destroying the open link closes it silently, so the log keeps only its two open entries.
        SerialLink scoped(locks.path().string());
        scoped.SetPort(pty.path);
        watch(scoped, "scoped ");
        scoped.SetConnected(true);
        ASSERT_TRUE(fs::exists(lockFile()));
    }
    expectReleased();
    EXPECT_EQ(log, (std::vector<std::string>{"scoped light on", "scoped after open"}));
    link.SetConnected(true);
    EXPECT_TRUE(link.Connected());
}

TEST_F(SerialLinkTest, AnExclusiveHoldOfAnotherOpenerRefusesThePortEvenToRoot)
{
    // Root passes TIOCEXCL; the tests run as root, so this is the case that
    // matters. The other opener is the test's own descriptor of the port.
    ASSERT_EQ(::ioctl(pty.slave, TIOCEXCL), 0);
    EXPECT_EQ(failureOf([&] { link.SetConnected(true); }), "Unable to open com port (Error: 16)");
    EXPECT_FALSE(link.Connected());
    // The mark belongs to the terminal, not to a descriptor, so the refused open must leave it set
    // for the test's hold.
    EXPECT_EQ(exclusiveMark(), 1) << "the refused open cleared the other opener's hold";
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_TRUE(log.empty());

    // With the test's hold lifted, the link sets the mark itself and clears it again on close.
    ASSERT_EQ(::ioctl(pty.slave, TIOCNXCL), 0);
    link.SetConnected(true);
    EXPECT_EQ(exclusiveMark(), 1);
    link.SetConnected(false);
    expectReleased();
}

TEST_F(SerialLinkTest, ThePortsOwnSettingsAreBackAfterTheLinkCloses)
{
    // A line as a terminal program might leave it: cooked, echoing, at 19200
    // with hardware flow control and its own stop character. (A
    // pseudo-terminal takes a character size or parity only once.)
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_cflag |= CRTSCTS;
    before.c_cc[VSTOP] = 0x05;
    // VMIN 3 and the stop character 0x05 are unusual values that the restore must bring back
    // exactly.
    before.c_cc[VMIN] = 3;
    ::cfsetspeed(&before, B19200);

    const struct {
        const char* how;
        std::function<void()> openAndClose;
    } cases[] = {
        {"closed", [&] {
             link.SetConnected(true);
             link.SetConnected(false);
         }},
        {"destroyed while open", [&] {
             SerialLink scoped(locks.path().string());
             scoped.SetPort(pty.path);
             scoped.SetConnected(true);
         }},
    };
    for (const auto& c : cases) {
        // The applied settings are read back into expected, since a pseudo-terminal may not keep
        // every requested value, and after is compared with those.
        ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0) << std::strerror(errno);
        termios expected{};
        ASSERT_EQ(::tcgetattr(pty.slave, &expected), 0);
        c.openAndClose();
        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
        EXPECT_EQ(after.c_iflag, expected.c_iflag) << c.how;
        EXPECT_EQ(after.c_oflag, expected.c_oflag) << c.how;
        EXPECT_EQ(after.c_cflag, expected.c_cflag) << c.how;
        EXPECT_EQ(after.c_lflag, expected.c_lflag) << c.how;
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&expected)) << c.how;
        EXPECT_EQ(std::vector<cc_t>(std::begin(after.c_cc), std::end(after.c_cc)),
                  std::vector<cc_t>(std::begin(expected.c_cc), std::end(expected.c_cc)))
            << c.how;
    }
}

// A line whose output is held back: on a pseudo-terminal, output suspended
// on the port itself (tcflow TCOOFF through another descriptor of it; the
// same call on the other side suspends the other direction only).
class HeldLineTest : public SerialLinkTest {
protected:
    // Each HeldLineTest starts with the link open and counts every call to whileWaiting, the hook
    // that a waiting write runs.
    void SetUp() override
    {
        link.SetConnected(true);
        link.whileWaiting = [this] { ++m_waits; };
    }
    // TCOOFF on the slave suspends the port's own output, so bytes the link writes stay queued
    // until TCOON.
    void holdOutput() { ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0); }
    void releaseOutput() { ASSERT_EQ(::tcflow(pty.slave, TCOON), 0); }
    int m_waits = 0;
};

TEST_F(HeldLineTest, AWriteNotDoneByItsDeadlineFailsAndNoneOfItArrivesLater)
{
    holdOutput();
    // Error 110 is ETIMEDOUT on Linux, and the time-out leaves the link open.
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B, 0x00, 0x07}); }), "WriteFile function failed (Error: 110)");
    EXPECT_TRUE(link.Connected());
    // 1.3 s of waiting in slices of about 10 ms: the window was let paint
    // all along, not once at the end.
    EXPECT_GT(m_waits, 10);

    releaseOutput();
    // Only the new byte arrives, so the bytes of the timed-out write were dropped rather than held
    // until output resumed.
    EXPECT_EQ(link.WriteBytes({0x01}), 1u);
    EXPECT_EQ(pty.readAll(), Bytes{0x01}) << "the failed write's bytes went out after all";
}

TEST_F(HeldLineTest, ATimedOutWriteDiscardsWhatTheDeviceStillHolds)
{
    // The other side reads nothing, so the port's queue fills up: bytes
    // written to the port earlier that have not left it yet.
    const std::vector<std::uint8_t> chunk(4096, 0x55);
    // O_NONBLOCK is set only on the test's open file description, so the link's own descriptor
    // keeps its blocking mode.
    ASSERT_EQ(::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK), 0);
    std::size_t queued = 0;
    // The pseudo-terminal moves bytes on to the other side in the
    // background; it is full once it stays unwritable for a while.
    for (pollfd p{pty.slave, POLLOUT, 0}; ::poll(&p, 1, 200) > 0;) {
        for (ssize_t n; (n = ::write(pty.slave, chunk.data(), chunk.size())) > 0;)
            queued += static_cast<std::size_t>(n);
        ASSERT_EQ(errno, EAGAIN);
    }
    // No hold is set here: the master side reads nothing, so the full queue alone makes the link's
    // single byte time out.
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0xAA}); }), "WriteFile function failed (Error: 110)");
    const Bytes received = pty.readAll();
    // What the other side had taken in before the time-out stays with it;
    // what was still queued in the port is gone.
    EXPECT_LT(received.size(), queued);
    // None of the link's byte got through, and less arrived than was queued, so the time-out
    // flushed the port's output queue.
    EXPECT_EQ(std::count(received.begin(), received.end(), 0xAA), 0);
}

TEST_F(HeldLineTest, AHangUpDuringTheWaitEndsTheWriteWhichKeepsItsLinkOpen)
{
    holdOutput();
    // Starts true and stays true only if every closeIfGone during the wait returns true; a single
    // false makes it false.
    bool closedWhileWriting = true;
    link.whileWaiting = [&] {
        pty.closeMaster();
        closedWhileWriting = closedWhileWriting && link.closeIfGone();
    };
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B}); }), "WriteFile function failed (Error: 5)");
    EXPECT_FALSE(closedWhileWriting) << "the link closed under the waiting write";
    EXPECT_TRUE(link.Connected());
    // After the write has ended, the same check sees the hang-up and closes the link.
    EXPECT_TRUE(link.closeIfGone());
    EXPECT_FALSE(link.Connected());
}

// Whatever runs while a write waits (the window's timers and accessibility
// actions) cannot pull the device from beneath it: a close, a change of port
// and a second write are refused with the step's own text and EBUSY, the
// state stays as it was, and the waiting write ends as it would have.
TEST_F(HeldLineTest, CloseChangeOfPortAndSecondWriteAreRefusedWhileAWriteWaits)
{
    holdOutput();
    const std::string port = link.Port();
    std::vector<std::string> refusals;
    bool released = false;
    // The hook acts once. Each nested call is refused with EBUSY (16) under its own step's text,
    // then output is released so the waiting write can finish.
    link.whileWaiting = [&] {
        if (released) return;
        refusals.push_back(failureOf([&] { link.SetConnected(false); }));
        refusals.push_back(failureOf([&] { link.SetPort("/dev/tavrin-no-such-port"); }));
        refusals.push_back(failureOf([&] { link.WriteBytes({0xEE}); }));
        released = true;
        releaseOutput();
    };
    // The outer write completes with all three bytes, and the refused 0xEE never reaches the line.
    EXPECT_EQ(link.WriteBytes({0x3B, 0x00, 0x07}), 3u);
    EXPECT_EQ(refusals, (std::vector<std::string>{"PurgeComm function failed (Error: 16)",
                                                  "Unable to open com port (Error: 16)",
                                                  "WriteFile function failed (Error: 16)"}));
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(link.Port(), port);
    EXPECT_EQ(pty.readAll(), (Bytes{0x3B, 0x00, 0x07})) << "the write arrived whole and alone";
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open"})) << "nothing closed meanwhile";

    // Once the write is over, each is taken again.
    link.SetConnected(false);
    // Done while the link is closed, so here the port may change again.
    link.SetPort(port);
    EXPECT_FALSE(link.Connected());
}

TEST_F(SerialLinkTest, DescriptorIsTheOpenDevicesAndMinusOneWhileClosed)
{
    EXPECT_EQ(link.descriptor(), -1);
    link.SetConnected(true);
    const int fd = link.descriptor();
    ASSERT_GE(fd, 0);
    // The descriptor is a terminal whose name is the Pty's slave path.
    EXPECT_TRUE(::isatty(fd));
    EXPECT_EQ(std::string(::ttyname(fd)), pty.path);
    link.SetConnected(false);
    EXPECT_EQ(link.descriptor(), -1);
}

TEST_F(SerialLinkTest, CloseIfGoneClosesOnlyWhenTheDeviceHasGone)
{
    // Counts the bytes in the port's input queue through the test's descriptor.
    const auto bytesWaiting = [this] {
        int waiting = 0;
        ::ioctl(pty.slave, FIONREAD, &waiting);
        return waiting;
    };
    const struct {
        const char* situation;
        std::function<void()> arrange;
        bool gone;
    } cases[] = {
        {"quiet line", [] {}, false},
        {"bytes from the controller",
         [&] {
             ASSERT_EQ(::write(pty.master, "reply", 5), 5);
             pollfd p{pty.slave, POLLIN, 0};
             // Waits until the reply is readable on the port, so closeIfGone sees it.
             ASSERT_EQ(::poll(&p, 1, 2000), 1);
         },
         false},
        {"other side closed", [&] { pty.closeMaster(); }, true},
    };
    for (const auto& c : cases) {
        // Cleared both before and after opening, so only what closeIfGone itself notifies is
        // checked.
        log.clear();
        link.SetConnected(true);
        log.clear();
        c.arrange();
        EXPECT_EQ(link.closeIfGone(), c.gone) << c.situation;
        EXPECT_EQ(link.Connected(), !c.gone) << c.situation;
        if (c.gone) {
            EXPECT_EQ(log, (std::vector<std::string>{"light off", "after close"}));
            EXPECT_EQ(link.descriptor(), -1);
            EXPECT_FALSE(fs::exists(lockFile()));
        } else {
            EXPECT_TRUE(log.empty()) << c.situation;
            // On a live line, the check discards pending input.
            EXPECT_EQ(bytesWaiting(), 0) << c.situation << ": received bytes were kept";
            link.SetConnected(false);
        }
    }
    log.clear();
    // A closed link has nothing to close, so the check returns false and notifies nothing.
    EXPECT_FALSE(link.closeIfGone()) << "a closed link";
    EXPECT_TRUE(log.empty());
}

TEST(OpenFailure, ExplainsTheErrorAndWhatTheUserCanDo)
{
    TempDir locks;
    // Lock files for the EBUSY cases: the padded form naming 4242, the plain form naming 777 with
    // further lines, and one naming no pid. ttyUSB3 has no lock file.
    std::ofstream(locks / "LCK..ttyUSB0") << "      4242\n";
    std::ofstream(locks / "LCK..ttyUSB1") << "777\nqtserialtool\nbench-pc\n";
    std::ofstream(locks / "LCK..ttyUSB2") << "garbage\n";
    const std::string dir = locks.path().string();
    const struct {
        const char* device;
        int error;
        std::string text;
    } cases[] = {
        {"/dev/ttyS0", ENOENT, "tavrin: cannot open /dev/ttyS0: No such file or directory\n"},
        {"/dev/ttyUSB0", EACCES,
         "tavrin: cannot open /dev/ttyUSB0: Permission denied\n"
         "tavrin: to use serial ports, join the dialout group: sudo usermod -aG dialout $USER, then log out and "
         "in again\n"},
        {"/dev/ttyUSB0", EPERM,
         "tavrin: cannot open /dev/ttyUSB0: Operation not permitted\n"
         "tavrin: to use serial ports, join the dialout group: sudo usermod -aG dialout $USER, then log out and "
         "in again\n"},
        {"/dev/ttyUSB0", EBUSY,
         "tavrin: cannot open /dev/ttyUSB0: Device or resource busy\n"
         "tavrin: the port is held by process 4242 (lock file " + dir + "/LCK..ttyUSB0)\n"},
        {"/dev/ttyUSB1", EBUSY,
         "tavrin: cannot open /dev/ttyUSB1: Device or resource busy\n"
         "tavrin: the port is held by process 777 (lock file " + dir + "/LCK..ttyUSB1)\n"},
        // Held by flock or TIOCEXCL alone, or by a lock file naming nobody.
        {"/dev/ttyUSB2", EBUSY, "tavrin: cannot open /dev/ttyUSB2: Device or resource busy\n"},
        {"/dev/ttyUSB3", EBUSY, "tavrin: cannot open /dev/ttyUSB3: Device or resource busy\n"},
        {"/dev/ttyS0", EIO, "tavrin: cannot open /dev/ttyS0: Input/output error\n"},
    };
    // Each text starts with the program name and the system's error text. EACCES and EPERM add the
    // dialout advice, and EBUSY adds the holder only when the device's lock file names a pid.
    for (const auto& c : cases)
        EXPECT_EQ(explainOpenFailure("tavrin", c.device, c.error, dir), c.text) << c.device << " " << c.error;
}

TEST_F(SerialLinkTest, AFailedOpensErrorNumberExplainsItself)
{
    // A lock file naming a running program makes the real open fail. Its errorNumber, passed to
    // explainOpenFailure, yields the text naming that program and its lock file.
    writeLockFile(lockFileText(::getppid()));
    int error = 0;
    try {
        link.SetConnected(true);
    } catch (const EComPort& e) {
        error = e.errorNumber();
    }
    EXPECT_EQ(explainOpenFailure("tavrin", pty.path, error, locks.path().string()),
              "tavrin: cannot open " + pty.path + ": Device or resource busy\n" +
                  "tavrin: the port is held by process " + std::to_string(::getppid()) + " (lock file " +
                  lockFile() + ")\n");
}

}  // namespace
}  // namespace tavrin
