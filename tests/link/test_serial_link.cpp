#include "link/serial_link.h"

#include "link/open_failure.h"
#include "link/uucp_lock.h"

#include "child_process.h"
#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

using testing_support::Pty;

std::string lockFileText(pid_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// What opening l throws, if it does.
std::optional<EComPort> openFailure(SerialLink& l)
{
    try {
        l.SetConnected(true);
    } catch (const EComPort& e) {
        return e;
    }
    return std::nullopt;
}

// The PID of a process that has ended.
pid_t deadProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The failure message of f, or "" when it throws nothing.
template <typename F>
std::string failureOf(F f)
{
    try {
        f();
    } catch (const EComPort& e) {
        return e.what();
    }
    return "";
}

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
    SerialLinkTest()
    {
        link.SetPort(pty.path);
        watch(link, "");
    }

    // Logs the notifications of l, each with prefix.
    void watch(SerialLink& l, const std::string& prefix)
    {
        l.onLightChanged = [this, prefix](bool lit) { log.push_back(prefix + (lit ? "light on" : "light off")); };
        l.OnAfterOpen = [this, prefix] { log.push_back(prefix + "after open"); };
        l.OnAfterClose = [this, prefix] { log.push_back(prefix + "after close"); };
    }

    std::string lockFile() const { return locks / lockFileName(pty.path); }
    std::string lockFileContent() const
    {
        std::ifstream in(lockFile());
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void writeLockFile(const std::string& text) const { std::ofstream(lockFile()) << text; }

    // The terminal's exclusive mark (TIOCEXCL), which keeps off every opener but root.
    int exclusiveMark() const
    {
        int exclusive = -1;
        ::ioctl(pty.slave, TIOCGEXCL, &exclusive);
        return exclusive;
    }
    bool flockIsFree() const
    {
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
    SerialLink link{locks.path().string()};
};

TEST_F(SerialLinkTest, OpenAppliesTheLineSettingsAndHoldsEveryLock)
{
    // Start from a cooked line at another speed, as a terminal leaves it.
    termios cooked{};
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
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);

    EXPECT_EQ(lockFileContent(), lockFileText(::getpid()));
    EXPECT_FALSE(flockIsFree());
    EXPECT_EQ(exclusiveMark(), 1);
}

TEST_F(SerialLinkTest, EveryByteValueArrivesCompleteAndUnchanged)
{
    link.SetConnected(true);
    const Bytes frame{0x3B, 0x00, 0x07, 0x00, 0x01, 0x01, 0x03, 0x03, 0x0D, 0x00, 0x11, 0x13};
    EXPECT_EQ(link.WriteBytes(frame), frame.size());
    EXPECT_EQ(pty.readAll(), frame);

    Bytes everyValue(256);
    std::iota(everyValue.begin(), everyValue.end(), 0);
    EXPECT_EQ(link.WriteBytes(everyValue), everyValue.size());
    EXPECT_EQ(pty.readAll(), everyValue);

    EXPECT_EQ(link.WriteBytes({}), 0u);
    EXPECT_TRUE(pty.readAll(50).empty());
}

TEST_F(SerialLinkTest, AWriteLargerThanTheDeviceTakesAtOnceArrivesWhole)
{
    // Far more than a pseudo-terminal buffers: the write goes out in parts as
    // the other side reads.
    Bytes big(256 * 1024);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    link.SetConnected(true);
    Bytes received;
    std::thread reader([&] { received = pty.readAll(2000, big.size()); });
    EXPECT_EQ(link.WriteBytes(big), big.size());
    reader.join();
    EXPECT_EQ(received, big);
}

TEST_F(SerialLinkTest, OpenCloseOpenNotifiesInOrderAndRepeatedValuesDoNothing)
{
    EXPECT_FALSE(link.Connected());
    EXPECT_EQ(link.Port(), pty.path);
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
    ASSERT_EQ(::write(pty.master, "unread", 6), 6);
    int waiting = 0;
    for (int i = 0; i < 100 && waiting == 0; ++i) {
        ::ioctl(pty.slave, FIONREAD, &waiting);
        if (waiting == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(waiting, 6);
    link.SetConnected(false);
    ::ioctl(pty.slave, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);
}

TEST_F(SerialLinkTest, ASecondLinkIsRefusedWhileTheFirstHoldsThePort)
{
    link.SetConnected(true);
    TempDir otherLocks;  // even a link that looks for no lock file there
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
    link.SetConnected(false);
    second.SetConnected(true);
    EXPECT_TRUE(second.Connected());
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open", "light off", "after close", "second light on",
                                             "second after open"}));
}

using testing_support::exitCodeOfChild;

TEST_F(SerialLinkTest, ASecondProcessIsRefusedWhileTheFirstHoldsThePort)
{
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
    ASSERT_EQ(::flock(pty.slave, LOCK_EX | LOCK_NB), 0);
    const std::optional<EComPort> failure = openFailure(link);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "Unable to open com port (Error: 16)");
    EXPECT_EQ(explainOpenFailure("tavrin", pty.path, *failure, locks.path().string()),
              "tavrin: cannot open " + pty.path +
                  ": Device or resource busy\n"
                  "tavrin: another opener holds a lock (flock) on the port, and no running process holds its lock "
                  "file\n");
    EXPECT_FALSE(fs::exists(lockFile())) << "a refused open left its lock file";
    ::flock(pty.slave, LOCK_UN);
    link.SetConnected(true);
    EXPECT_TRUE(link.Connected());
}

TEST_F(SerialLinkTest, ALockFileOfARunningProgramRefusesThePortAndAStaleOneIsTakenOver)
{
    const pid_t dead = deadProcess();
    const std::string running = std::to_string(::getppid());
    const struct {
        std::string content;
        bool refused;
    } cases[] = {
        {lockFileText(::getppid()), true},               // HDB form, as minicom writes it
        {running + "\nqtserialtool\nbench-pc\n", true},  // the plain form of Qt's lock files
        {lockFileText(::getpid()), true},                // another link of this process
        {"", true},                                      // being written: its holder cannot be told
        {"not a pid\n", true},
        {lockFileText(dead), false},  // its program has ended
        {std::to_string(dead) + "\nqtserialtool\nbench-pc\n", false},
    };
    for (const auto& c : cases) {
        writeLockFile(c.content);
        log.clear();
        if (c.refused) {
            EXPECT_EQ(failureOf([&] { link.SetConnected(true); }), "Unable to open com port (Error: 16)") << c.content;
            EXPECT_EQ(lockFileContent(), c.content) << "a held lock file was changed";
            EXPECT_TRUE(log.empty());
            EXPECT_TRUE(flockIsFree()) << "a refused open kept its flock";
            EXPECT_EQ(exclusiveMark(), 0) << "a refused open left TIOCEXCL set";
        } else {
            link.SetConnected(true);
            EXPECT_EQ(lockFileContent(), lockFileText(::getpid())) << c.content;
            link.SetConnected(false);
        }
        EXPECT_FALSE(link.Connected());
    }
}

TEST_F(SerialLinkTest, ALockFolderThatCannotBeWrittenLeavesTheOtherLocksHolding)
{
    SerialLink noFolder(locks / "missing");
    noFolder.SetPort(pty.path);
    noFolder.SetConnected(true);
    EXPECT_TRUE(noFolder.Connected());
    EXPECT_FALSE(fs::exists(locks / "missing"));

    SerialLink second(locks / "missing");
    second.SetPort(pty.path);
    EXPECT_EQ(failureOf([&] { second.SetConnected(true); }), "Unable to open com port (Error: 16)");
}

TEST_F(SerialLinkTest, ADeviceThatCannotBeOpenedIsReportedAndNothingIsCreated)
{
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
    pty.closeMaster();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B, 0x00}); }), "WriteFile function failed (Error: 5)");
        EXPECT_TRUE(link.Connected());
    }
    link.SetConnected(false);
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open", "light off", "after close"}));
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B}); }), "WriteFile function failed (Error: 9)");
}

// A program without a controlling terminal (started from a desktop menu) that
// opened the port must survive the device's disappearance: no SIGHUP.
TEST_F(SerialLinkTest, TheDevicesDisappearanceSendsNoSignal)
{
    int opened[2], go[2];
    ASSERT_EQ(::pipe(opened), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();  // a session of its own, with no controlling terminal yet
        ::close(pty.slave);
        ::close(pty.master);
        SerialLink childLink(locks.path().string());
        childLink.SetPort(pty.path);
        char byte = 0;
        try {
            childLink.SetConnected(true);
            // A broken handshake ends the child with a status of its own.
            if (::write(opened[1], "o", 1) != 1) ::_exit(3);
            if (::read(go[0], &byte, 1) != 1) ::_exit(4);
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
    EXPECT_EQ(exclusiveMark(), 1) << "the refused open cleared the other opener's hold";
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_TRUE(log.empty());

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
    before.c_cc[VMIN] = 3;
    ::cfsetspeed(&before, B19200);

    const struct {
        const char* how;
        std::function<void()> openAndClose;
    } cases[] = {
        {"closed",
         [&] {
             link.SetConnected(true);
             link.SetConnected(false);
         }},
        {"destroyed while open",
         [&] {
             SerialLink scoped(locks.path().string());
             scoped.SetPort(pty.path);
             scoped.SetConnected(true);
         }},
    };
    for (const auto& c : cases) {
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
    void SetUp() override
    {
        link.SetConnected(true);
        link.whileWaiting = [this] { ++m_waits; };
    }
    void holdOutput() { ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0); }
    void releaseOutput() { ASSERT_EQ(::tcflow(pty.slave, TCOON), 0); }
    int m_waits = 0;
};

TEST_F(HeldLineTest, AWriteNotDoneByItsDeadlineFailsAndNoneOfItArrivesLater)
{
    holdOutput();
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B, 0x00, 0x07}); }), "WriteFile function failed (Error: 110)");
    EXPECT_TRUE(link.Connected());
    // 1.3 s of waiting in slices of about 10 ms: the window was let paint
    // all along, not once at the end.
    EXPECT_GT(m_waits, 10);

    releaseOutput();
    EXPECT_EQ(link.WriteBytes({0x01}), 1u);
    EXPECT_EQ(pty.readAll(), Bytes{0x01}) << "the failed write's bytes went out after all";
}

TEST_F(HeldLineTest, ATimedOutWriteDiscardsWhatTheDeviceStillHolds)
{
    // The other side reads nothing, so the port's queue fills up: bytes
    // written to the port earlier that have not left it yet.
    const std::vector<std::uint8_t> chunk(4096, 0x55);
    ASSERT_EQ(::fcntl(pty.slave, F_SETFL, ::fcntl(pty.slave, F_GETFL) | O_NONBLOCK), 0);
    std::size_t queued = 0;
    // The pseudo-terminal moves bytes on to the other side in the
    // background; it is full once it stays unwritable for a while.
    for (pollfd p{pty.slave, POLLOUT, 0}; ::poll(&p, 1, 200) > 0;) {
        for (ssize_t n; (n = ::write(pty.slave, chunk.data(), chunk.size())) > 0;)
            queued += static_cast<std::size_t>(n);
        ASSERT_EQ(errno, EAGAIN);
    }
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0xAA}); }), "WriteFile function failed (Error: 110)");
    const Bytes received = pty.readAll();
    // What the other side had taken in before the time-out stays with it;
    // what was still queued in the port is gone.
    EXPECT_LT(received.size(), queued);
    EXPECT_EQ(std::count(received.begin(), received.end(), 0xAA), 0);
}

// A program being stopped gives up a write that the line holds back: the
// write returns 0 at once instead of failing at its deadline, nothing of the
// frame reaches the line later, and the link stays open and usable.
TEST_F(HeldLineTest, AWriteGivenUpWhileItWaitsReturnsAtOnceAndNoneOfItArrivesLater)
{
    holdOutput();
    link.whileWaiting = [&] {
        ++m_waits;
        if (m_waits == 3) link.giveUpWrite();
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(link.WriteBytes({0x3B, 0x00, 0x07}), 0u);
    EXPECT_EQ(m_waits, 3) << "the write went on waiting after it was given up";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000)) << "waited for its deadline";
    EXPECT_TRUE(link.Connected());

    releaseOutput();
    link.giveUpWrite();  // outside a write: no effect on the next one
    EXPECT_EQ(link.WriteBytes({0x01}), 1u);
    EXPECT_EQ(pty.readAll(), Bytes{0x01}) << "the given-up write's bytes went out after all";
}

TEST_F(HeldLineTest, AHangUpDuringTheWaitEndsTheWriteWhichKeepsItsLinkOpen)
{
    holdOutput();
    bool closedWhileWriting = true;
    link.whileWaiting = [&] {
        pty.closeMaster();
        closedWhileWriting = closedWhileWriting && link.closeIfGone();
    };
    EXPECT_EQ(failureOf([&] { link.WriteBytes({0x3B}); }), "WriteFile function failed (Error: 5)");
    EXPECT_FALSE(closedWhileWriting) << "the link closed under the waiting write";
    EXPECT_TRUE(link.Connected());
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
    link.whileWaiting = [&] {
        if (released) return;
        refusals.push_back(failureOf([&] { link.SetConnected(false); }));
        refusals.push_back(failureOf([&] { link.SetPort("/dev/tavrin-no-such-port"); }));
        refusals.push_back(failureOf([&] { link.WriteBytes({0xEE}); }));
        released = true;
        releaseOutput();
    };
    EXPECT_EQ(link.WriteBytes({0x3B, 0x00, 0x07}), 3u);
    EXPECT_EQ(refusals,
              (std::vector<std::string>{"PurgeComm function failed (Error: 16)", "Unable to open com port (Error: 16)",
                                        "WriteFile function failed (Error: 16)"}));
    EXPECT_TRUE(link.Connected());
    EXPECT_EQ(link.Port(), port);
    EXPECT_EQ(pty.readAll(), (Bytes{0x3B, 0x00, 0x07})) << "the write arrived whole and alone";
    EXPECT_EQ(log, (std::vector<std::string>{"light on", "after open"})) << "nothing closed meanwhile";

    // Once the write is over, each is taken again.
    link.SetConnected(false);
    link.SetPort(port);
    EXPECT_FALSE(link.Connected());
}

TEST_F(SerialLinkTest, DescriptorIsTheOpenDevicesAndMinusOneWhileClosed)
{
    EXPECT_EQ(link.descriptor(), -1);
    link.SetConnected(true);
    const int fd = link.descriptor();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::isatty(fd));
    EXPECT_EQ(std::string(::ttyname(fd)), pty.path);
    link.SetConnected(false);
    EXPECT_EQ(link.descriptor(), -1);
}

TEST_F(SerialLinkTest, CloseIfGoneClosesOnlyWhenTheDeviceHasGone)
{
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
             ASSERT_EQ(::poll(&p, 1, 2000), 1);
         },
         false},
        {"other side closed", [&] { pty.closeMaster(); }, true},
    };
    for (const auto& c : cases) {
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
            EXPECT_EQ(bytesWaiting(), 0) << c.situation << ": received bytes were kept";
            link.SetConnected(false);
        }
    }
    log.clear();
    EXPECT_FALSE(link.closeIfGone()) << "a closed link";
    EXPECT_TRUE(log.empty());
}

TEST(OpenFailure, ExplainsTheErrorAndWhatTheUserCanDo)
{
    TempDir locks;
    const std::string running = std::to_string(::getppid());
    const std::string dead = std::to_string(deadProcess());
    std::ofstream(locks / "LCK..ttyUSB0") << lockFileText(::getppid());
    std::ofstream(locks / "LCK..ttyUSB1") << running << "\nqtserialtool\nbench-pc\n";
    std::ofstream(locks / "LCK..ttyUSB2") << "garbage\n";
    std::ofstream(locks / "LCK..ttyUSB4") << std::setw(10) << dead << "\n";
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
         "tavrin: the port is held by process " +
             running + " (lock file " + dir + "/LCK..ttyUSB0)\n"},
        {"/dev/ttyUSB1", EBUSY,
         "tavrin: cannot open /dev/ttyUSB1: Device or resource busy\n"
         "tavrin: the port is held by process " +
             running + " (lock file " + dir + "/LCK..ttyUSB1)\n"},
        // A lock file naming nobody is in the way; its holder cannot be told.
        {"/dev/ttyUSB2", EBUSY,
         "tavrin: cannot open /dev/ttyUSB2: Device or resource busy\n"
         "tavrin: " +
             dir +
             "/LCK..ttyUSB2 is in the way of the port's lock: a file that holds no process "
             "number\n"},
        // Held by flock or TIOCEXCL alone.
        {"/dev/ttyUSB3", EBUSY, "tavrin: cannot open /dev/ttyUSB3: Device or resource busy\n"},
        // The process a lock file names has ended: it is never named as the holder.
        {"/dev/ttyUSB4", EBUSY,
         "tavrin: cannot open /dev/ttyUSB4: Device or resource busy\n"
         "tavrin: the lock file " +
             dir + "/LCK..ttyUSB4 is stale: process " + dead + " is no longer running\n"},
        {"/dev/ttyS0", EIO, "tavrin: cannot open /dev/ttyS0: Input/output error\n"},
    };
    for (const auto& c : cases) {
        const EComPort failure(ComStep::OpenDevice, c.error);
        EXPECT_EQ(explainOpenFailure("tavrin", c.device, failure, dir), c.text) << c.device << " " << c.error;
    }
    // Without a program name, as the window shows it, the lines stand alone.
    EXPECT_EQ(explainOpenFailure("", "/dev/ttyS0", EComPort(ComStep::OpenDevice, ENOENT), dir),
              "cannot open /dev/ttyS0: No such file or directory\n");
}

TEST_F(SerialLinkTest, AFailedOpensErrorNumberExplainsItself)
{
    writeLockFile(lockFileText(::getppid()));
    const std::optional<EComPort> failure = openFailure(link);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->refusal(), OpenRefusal::LockFile);
    EXPECT_EQ(explainOpenFailure("tavrin", pty.path, *failure, locks.path().string()),
              "tavrin: cannot open " + pty.path + ": Device or resource busy\n" +
                  "tavrin: the port is held by process " + std::to_string(::getppid()) + " (lock file " + lockFile() +
                  ")\n");
}

testing::AssertionResult contains(const std::string& text, const std::string& part)
{
    if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" holds no \"" << part << "\"";
}

// An ordinary user's account, for what only shows when the opener is not root.
constexpr uid_t kOrdinaryUser = 65534;

bool runsAsRoot() { return ::geteuid() == 0; }

// One attempt to open port from a process of its own, as this user or as the
// ordinary user, bounded in time: whatever waits is ended after the bound.
struct OpenAttempt {
    bool finished = false;  // false: still waiting at the bound, so killed
    int errorNumber = -1;   // 0: opened (and closed again)
    std::string explanation;
};

OpenAttempt attemptOpen(const std::string& port, const std::string& lockDirectory, bool asOrdinaryUser)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (asOrdinaryUser &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0 ||
             ::setresuid(kOrdinaryUser, kOrdinaryUser, kOrdinaryUser) != 0))
            ::_exit(97);
        std::string text = "0\n";
        try {
            SerialLink link(lockDirectory);
            link.SetPort(port);
            link.SetConnected(true);
        } catch (const EComPort& e) {
            text = std::to_string(e.errorNumber()) + "\n" +
                   explainOpenFailure("tavrin", devicePathForPort(port), e, lockDirectory);
        }
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(report[1], text.data() + at, text.size() - at);
            if (n <= 0) ::_exit(96);
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    OpenAttempt attempt;
    std::string text;
    // Generous: the attempt itself takes milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{report[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(report[0], buffer, sizeof buffer);
        if (n <= 0) {
            attempt.finished = true;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    if (!attempt.finished) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    attempt.finished = attempt.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (attempt.finished) {
        const std::size_t lineEnd = text.find('\n');
        attempt.errorNumber = std::atoi(text.substr(0, lineEnd).c_str());
        attempt.explanation = text.substr(lineEnd + 1);
    }
    return attempt;
}

// What is at a path, as far as a test can tell without opening it: its kind,
// inode and size, and the bytes of a small regular file.
struct FileSeen {
    mode_t kind = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::string content;
    bool operator==(const FileSeen&) const = default;
};

FileSeen seeFile(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    FileSeen seen{static_cast<mode_t>(info.st_mode & S_IFMT), info.st_ino, info.st_size, {}};
    if (S_ISREG(info.st_mode) && info.st_size < 4096) {
        std::ifstream in(path, std::ios::binary);
        seen.content.assign(std::istreambuf_iterator<char>(in), {});
    }
    return seen;
}

// A lock folder as /run/lock is, writable by every user and sticky, with the
// port a pseudo-terminal that the ordinary user may open too.
class ForeignLockFileTest : public testing::Test {
protected:
    ForeignLockFileTest()
    {
        ::chmod(locks.path().c_str(), 01777);
        ::chmod(pty.path.c_str(), 0666);
        ::chmod(elsewhere.path().c_str(), 0755);
    }
    std::string lockFile() const { return locks / lockFileName(pty.path); }
    std::size_t entriesInLockFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(locks.path()), fs::directory_iterator()));
    }

    TempDir locks;
    TempDir elsewhere;  // what links at the lock file's name lead to
    Pty pty;
};

// Whatever another user has put at the lock file's name, opening neither
// waits nor follows it; the port is refused with the file named and what it
// is, and the file is left as it was.
TEST_F(ForeignLockFileTest, AnythingAtTheLockFilesNameIsRefusedNamedAndLeftInPlace)
{
    const std::string path = lockFile();
    // A live process of root: another user's, to the ordinary user.
    const std::string holder = std::to_string(::getpid());
    const std::string heldLine = "the port is held by process " + holder + " (lock file " + path + ")\n";
    const auto inTheWay = [&](const std::string& what) {
        return path + " is in the way of the port's lock: " + what + "\n";
    };
    const std::string fifo = elsewhere / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const char* thing;
        std::function<bool()> place;  // false when this machine cannot make it
        std::string lineAsRoot;       // the line that names the file
        std::string lineAsUser;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }, inTheWay("a FIFO, not a lock file"),
         inTheWay("a FIFO, not a lock file")},
        {"a link to a FIFO", [&] { return ::symlink(fifo.c_str(), path.c_str()) == 0; },
         inTheWay("a symbolic link to " + fifo + ", not a lock file"),
         inTheWay("a symbolic link to " + fifo + ", not a lock file")},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", path.c_str()) == 0; },
         inTheWay("a symbolic link to /dev/zero, not a lock file"),
         inTheWay("a symbolic link to /dev/zero, not a lock file")},
        // Shown as text: the target cannot steer the terminal that shows it.
        {"a link whose target holds a terminal escape", [&] { return ::symlink("\x1b[2K/tmp/x", path.c_str()) == 0; },
         inTheWay("a symbolic link to \\x1B[2K/tmp/x, not a lock file"),
         inTheWay("a symbolic link to \\x1B[2K/tmp/x, not a lock file")},
        {"a directory", [&] { return ::mkdir(path.c_str(), 0755) == 0; }, inTheWay("a directory, not a lock file"),
         inTheWay("a directory, not a lock file")},
        {"a device", [&] { return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
         inTheWay("a character device, not a lock file"), inTheWay("a character device, not a lock file")},
        {"a socket",
         [&] {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(s);
             return bound;
         },
         inTheWay("a socket, not a lock file"), inTheWay("a socket, not a lock file")},
        // It begins as a stale lock file would: its size alone tells it is none.
        {"a large sparse file",
         [&] {
             std::ofstream(path) << lockFileText(deadProcess());
             return ::truncate(path.c_str(), off_t{1} << 30) == 0;
         },
         inTheWay("a file of 1073741824 bytes, too large for a lock file"),
         inTheWay("a file of 1073741824 bytes, too large for a lock file")},
        {"another user's file without read permission",
         [&] {
             std::ofstream(path) << lockFileText(::getpid());
             return ::chmod(path.c_str(), 0600) == 0;
         },
         heldLine, inTheWay("a file that cannot be read (Permission denied)")},
        {"garbage text", [&] { return static_cast<bool>(std::ofstream(path) << "\x1b[2Kdone\n"); },
         inTheWay("a file that holds no process number"), inTheWay("a file that holds no process number")},
        {"the number of a live process of another user",
         [&] { return static_cast<bool>(std::ofstream(path) << lockFileText(::getpid())); }, heldLine, heldLine},
    };
    for (const bool asOrdinaryUser : {false, true}) {
        if (asOrdinaryUser && !runsAsRoot()) continue;  // only root can become the ordinary user
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.thing) + (asOrdinaryUser ? ", as an ordinary user" : ", as this user"));
            fs::remove_all(path);
            if (!c.place()) {
                ADD_FAILURE() << "could not make " << c.thing << ": " << std::strerror(errno);
                continue;
            }
            const FileSeen before = seeFile(path);
            const OpenAttempt attempt = attemptOpen(pty.path, locks.path().string(), asOrdinaryUser);
            ASSERT_TRUE(attempt.finished) << "the open waited";
            EXPECT_EQ(attempt.errorNumber, EBUSY);
            EXPECT_TRUE(contains(attempt.explanation, "tavrin: " + (asOrdinaryUser ? c.lineAsUser : c.lineAsRoot)));
            EXPECT_FALSE(contains(attempt.explanation, "\x1b"));
            EXPECT_EQ(seeFile(path), before) << "the file was changed or removed";
            EXPECT_EQ(entriesInLockFolder(), 1u) << "a lock file was made beside it";
        }
    }
    // Once it is gone, the port opens.
    fs::remove_all(path);
    EXPECT_EQ(attemptOpen(pty.path, locks.path().string(), false).errorNumber, 0);
    EXPECT_EQ(entriesInLockFolder(), 0u);
}

// A port reached through a link that another user made (in a folder of
// /tmp that they made first, say) is refused before anything is opened:
// the link could lead the frames to a terminal of theirs. Links of this
// user and of root are followed.
TEST_F(ForeignLockFileTest, APortReachedThroughAnotherUsersLinkIsRefused)
{
    if (!runsAsRoot()) GTEST_SKIP() << "needs root to make another user's link";
    const std::string number = pty.path.substr(pty.path.rfind('/') + 1);
    const std::string theirs = elsewhere / "virtual-controller";
    const std::string theirFolder = elsewhere / "ports";
    const std::string mine = elsewhere / "mine";
    fs::create_symlink(pty.path, theirs);
    fs::create_symlink("/dev/pts", theirFolder);
    fs::create_symlink(theirs, mine);
    for (const std::string& link : {theirs, theirFolder})
        ASSERT_EQ(::lchown(link.c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    const struct {
        std::string port;
        std::string link;
    } cases[] = {
        {theirs, theirs},
        {theirFolder + "/" + number, theirFolder},
        {mine, theirs},  // followed as far as the other user's link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        const OpenAttempt attempt = attemptOpen(c.port, locks.path().string(), false);
        ASSERT_TRUE(attempt.finished);
        EXPECT_EQ(attempt.errorNumber, EACCES);
        EXPECT_EQ(attempt.explanation, "tavrin: cannot open " + c.port + ": " + c.link + " is a link of user " +
                                           std::to_string(kOrdinaryUser) + ", which is not followed\n");
    }
    EXPECT_EQ(entriesInLockFolder(), 0u);
    ASSERT_EQ(::lchown(theirs.c_str(), 0, 0), 0);
    EXPECT_EQ(attemptOpen(mine, locks.path().string(), false).errorNumber, 0) << "root's own links are followed";
}

// Whatever another user put in what the explanation shows (the target of a
// link at the lock file's name here) cannot turn the program's own words
// around: a right-to-left override is escaped as control bytes are.
TEST_F(ForeignLockFileTest, ARightToLeftOverrideInWhatIsAtTheLockFilesNameIsEscaped)
{
    const std::string target = "/tmp/\xe2\x80\xae"
                               "elif kcol";
    ASSERT_EQ(::symlink(target.c_str(), lockFile().c_str()), 0);
    const OpenAttempt attempt = attemptOpen(pty.path, locks.path().string(), false);
    ASSERT_TRUE(attempt.finished);
    EXPECT_EQ(attempt.errorNumber, EBUSY);
    EXPECT_TRUE(contains(attempt.explanation,
                         "is in the way of the port's lock: a symbolic link to /tmp/\\xE2\\x80\\xAEelif kcol, not a "
                         "lock file\n"))
        << attempt.explanation;
    EXPECT_FALSE(contains(attempt.explanation, "\xe2\x80\xae"));
}

// Another program may take the port's lock between our look at a stale lock
// file and our taking it over: its fresh lock file stays as it wrote it, and
// the port is refused; without anyone acting there, the stale file is taken
// over and nothing else is left in the folder.
TEST(UucpLockRace, ALockFileWrittenAfterTheStaleOneWasLookedAtStaysAndRefusesThePort)
{
    TempDir locks;
    const std::string name = "LCK..ttyRace0";
    const std::string path = locks / name;
    auto entries = [&] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(locks.path())) found.push_back(entry.path().filename());
        return found;
    };
    const std::string fresh = lockFileText(::getppid());
    const struct {
        const char* what;
        std::function<void()> meanwhile;
        bool refused;
        std::string left;  // the lock file's content afterwards
    } cases[] = {
        {"another program takes it over first",
         [&] {
             fs::remove(path);
             std::ofstream(path) << fresh;
         },
         true, fresh},
        {"another program rewrites it in place", [&] { std::ofstream(path) << fresh; }, true, fresh},
        {"another program removes it", [&] { fs::remove(path); }, false, lockFileText(::getpid())},
        {"no one acts", [] {}, false, lockFileText(::getpid())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path) << lockFileText(deadProcess());
        bool refused = false;
        try {
            const UucpLock lock(locks.path().string(), name, c.meanwhile);
            EXPECT_EQ(seeFile(path).content, c.left);
            EXPECT_EQ(entries(), std::vector<std::string>{name});
        } catch (const EComPort& failure) {
            refused = true;
            EXPECT_EQ(failure.errorNumber(), EBUSY);
            EXPECT_EQ(failure.refusal(), OpenRefusal::LockFile);
        }
        EXPECT_EQ(refused, c.refused);
        if (c.refused) {
            EXPECT_EQ(seeFile(path).content, c.left) << "the other program's lock file was removed";
            EXPECT_EQ(entries(), std::vector<std::string>{name});
        } else {
            EXPECT_EQ(entries(), std::vector<std::string>{}) << "the lock was not given back";
        }
        fs::remove(path);
    }
}

// Only a regular lock file whose process is gone is removed; a stale one of
// another user in the sticky folder cannot be, and the open goes on under
// the other locks, as before.
TEST_F(ForeignLockFileTest, AStaleLockFileIsTakenOverByAnyUserWhoMayRemoveIt)
{
    if (!runsAsRoot()) GTEST_SKIP() << "needs root to act as two users";
    std::ofstream(lockFile()) << lockFileText(deadProcess());
    ASSERT_EQ(::chown(lockFile().c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    const OpenAttempt attempt = attemptOpen(pty.path, locks.path().string(), true);
    ASSERT_TRUE(attempt.finished);
    EXPECT_EQ(attempt.errorNumber, 0) << attempt.explanation;
    EXPECT_FALSE(fs::exists(lockFile())) << "the stale file stayed, or the link's own was left";
}

// A holder that was killed leaves its lock file and, while someone else keeps
// the port open, the terminal's exclusive mode: the explanation says so, names
// no process that has ended, and names the process that has the port open.
TEST_F(ForeignLockFileTest, AfterAHolderWasKilledTheExplanationNamesOnlyLiveProcesses)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        SerialLink held(locks.path().string());
        held.SetPort(pty.path);
        held.SetConnected(true);
        if (::write(ready[1], "h", 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Another program with the port open (it inherited the test's descriptor).
    const pid_t opener = ::fork();
    if (opener == 0) {
        for (;;) ::pause();
    }
    // Named in full, not by the kernel's first 15 bytes of its name.
    const std::string openerName = fs::read_symlink("/proc/self/exe").filename();

    ASSERT_EQ(seeFile(lockFile()).content, lockFileText(holder)) << "the killed holder's lock file";
    SerialLink link(locks.path().string());
    link.SetPort(pty.path);
    const std::optional<EComPort> failure = openFailure(link);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "Unable to open com port (Error: 16)");
    EXPECT_EQ(failure->refusal(), OpenRefusal::ExclusiveMode);
    EXPECT_EQ(explainOpenFailure("tavrin", pty.path, *failure, locks.path().string()),
              "tavrin: cannot open " + pty.path +
                  ": Device or resource busy\n"
                  "tavrin: the lock file " +
                  lockFile() + " is stale: process " + std::to_string(holder) +
                  " is no longer running\n"
                  "tavrin: the port is in exclusive mode (TIOCEXCL), and no running process holds its lock file\n"
                  "tavrin: the port is open in process " +
                  std::to_string(opener) + " (" + openerName + ")\n");

    // For an ordinary user the kernel itself refuses the terminal; the
    // processes of others stay hidden.
    if (runsAsRoot()) {
        const OpenAttempt asUser = attemptOpen(pty.path, locks.path().string(), true);
        ASSERT_TRUE(asUser.finished);
        EXPECT_EQ(asUser.errorNumber, EBUSY);
        EXPECT_TRUE(contains(asUser.explanation, "is stale: process " + std::to_string(holder)));
        EXPECT_TRUE(contains(asUser.explanation, "the port is in exclusive mode (TIOCEXCL)"));
        EXPECT_FALSE(contains(asUser.explanation, "held by process"));
    }
    ::kill(opener, SIGKILL);
    ::waitpid(opener, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Every spelling of one device takes the device's one lock.
TEST_F(ForeignLockFileTest, EverySpellingOfTheDeviceTakesItsOneLock)
{
    const std::string number = pty.path.substr(pty.path.rfind('/') + 1);
    const std::string link = elsewhere / "by-id-usb-adapter";
    const std::string linkToLink = elsewhere / "serial0";
    fs::create_symlink(pty.path, link);
    fs::create_symlink(link, linkToLink);
    const std::string spellings[] = {
        pty.path,   "/dev//pts/" + number, "/dev/pts/./" + number, "/dev/pts/../pts/" + number, "pts/" + number, link,
        linkToLink,
    };
    // Held by a live process: refused whatever the spelling.
    std::ofstream(lockFile()) << lockFileText(::getppid());
    for (const std::string& port : spellings) {
        SerialLink l(locks.path().string());
        l.SetPort(port);
        const std::optional<EComPort> failure = openFailure(l);
        ASSERT_TRUE(failure) << port << " was opened past the held lock";
        EXPECT_EQ(failure->errorNumber(), EBUSY) << port;
        EXPECT_TRUE(contains(explainOpenFailure("tavrin", devicePathForPort(port), *failure, locks.path().string()),
                             "held by process " + std::to_string(::getppid()) + " (lock file " + lockFile() + ")"))
            << port;
    }
    EXPECT_EQ(entriesInLockFolder(), 1u);
    // Free: each spelling takes the device's lock, and gives it back.
    fs::remove(lockFile());
    for (const std::string& port : spellings) {
        SerialLink l(locks.path().string());
        l.SetPort(port);
        l.SetConnected(true);
        EXPECT_EQ(seeFile(lockFile()).content, lockFileText(::getpid())) << port;
        EXPECT_EQ(entriesInLockFolder(), 1u) << port;
        l.SetConnected(false);
        EXPECT_EQ(entriesInLockFolder(), 0u) << port;
    }
}

// A name that leads to no character device is refused as such, at once,
// with nothing opened or made and no advice about permissions.
TEST_F(ForeignLockFileTest, ANameThatIsNoDeviceIsRefusedPlainly)
{
    const std::string file = elsewhere / "notes.txt";
    std::ofstream(file) << "not a terminal";
    const std::string fifo = elsewhere / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    fs::create_symlink(fifo, elsewhere / "link-to-fifo");
    fs::create_symlink(elsewhere / "gone", elsewhere / "dangling");
    fs::create_directories(elsewhere / "private");
    fs::create_symlink(pty.path, elsewhere / "private/port");
    ::chmod((elsewhere / "private").c_str(), 0700);
    const struct {
        std::string port;
        bool asOrdinaryUser;
        int error;
        std::string reason;
    } cases[] = {
        {elsewhere / "missing", false, ENOENT, "No such file or directory"},
        {elsewhere / "dangling", false, ENOENT, "No such file or directory"},
        {file + "/ttyS0", false, ENOTDIR, "Not a directory"},
        {file, false, ENOTTY, "not a serial device but a regular file"},
        {elsewhere.path().string(), false, ENOTTY, "not a serial device but a directory"},
        {fifo, false, ENOTTY, "not a serial device but a FIFO"},
        {elsewhere / "link-to-fifo", false, ENOTTY, "not a serial device but a FIFO"},
        // Joining dialout would not help with a folder the user may not enter.
        {elsewhere / "private/port", true, EACCES, "Permission denied"},
    };
    for (const auto& c : cases) {
        if (c.asOrdinaryUser && !runsAsRoot()) continue;
        const OpenAttempt attempt = attemptOpen(c.port, locks.path().string(), c.asOrdinaryUser);
        ASSERT_TRUE(attempt.finished) << c.port << ": the open waited";
        EXPECT_EQ(attempt.errorNumber, c.error) << c.port;
        EXPECT_EQ(attempt.explanation, "tavrin: cannot open " + c.port + ": " + c.reason + "\n") << c.port;
    }
    EXPECT_EQ(entriesInLockFolder(), 0u);
    EXPECT_EQ(seeFile(fifo).kind, static_cast<mode_t>(S_IFIFO));
}

}  // namespace
}  // namespace tavrin
