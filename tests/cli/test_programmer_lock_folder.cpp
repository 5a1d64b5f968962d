// tavrin-program against whatever another user has put in the shared lock
// folder: run as a user runs it, in a private mount namespace where a folder
// of the test's own stands in for /run/lock, so that the machine's own lock
// folder is never touched; a folder of the test's may stand in for
// /sys/class/tty there too, to name the kernel's console.

#include "pseudo_terminal.h"
#include "spawned_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;

constexpr char kUnshare[] = "/usr/bin/unshare";
// tavrin-program's exit status for a port it could not open.
constexpr int kPortNotOpened = 3;

class ProgrammerLockFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The program must not inherit the test's descriptors of its line.
        for (const int fd : {m_pty.master, m_pty.slave}) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        fs::create_directories(m_locks);
        std::ofstream(m_dir / "Save.ini") << "[IO-1]\r\nDataCHK1=1\r\n";
        ::chmod(m_locks.c_str(), 01777);
        if (::geteuid() != 0 || ::access(kUnshare, X_OK) != 0 ||
            std::system("unshare -m --propagation private true 2>/dev/null") != 0)
            GTEST_SKIP() << "needs root and private mount namespaces";
    }

    // tavrin-program with the test's lock folder in the place of /run/lock,
    // and sysClassTty, when given, in the place of /sys/class/tty.
    SpawnedProgram start(const std::vector<std::string>& arguments, const std::string& sysClassTty = {},
                         const std::string& portVariable = {}) const
    {
        std::vector<std::string> command{"-m",
                                         "--propagation",
                                         "private",
                                         "sh",
                                         "-c",
                                         "mount --bind \"$0\" /run/lock && exec \"$@\"",
                                         m_locks.string(),
                                         TAVRIN_PROGRAM_BINARY};
        if (!sysClassTty.empty())
            command = {"-m",
                       "--propagation",
                       "private",
                       "sh",
                       "-c",
                       "mount --bind \"$0\" /run/lock && mount --bind \"$1\" /sys/class/tty && shift && exec \"$@\"",
                       m_locks.string(),
                       sysClassTty,
                       TAVRIN_PROGRAM_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return SpawnedProgram(
            kUnshare, command,
            {{"XDG_CONFIG_HOME", m_dir / "config"},
             {"XDG_STATE_HOME", m_dir / "state"},
             {"TAVRIN_PORT", portVariable.empty() ? std::nullopt : std::optional<std::string>(portVariable)}},
            m_dir.path());
    }

    // The name of the pseudo-terminal's lock file, in the test's folder and as the program sees it.
    std::string lockName() const
    {
        std::string name = m_pty.path.substr(std::string("/dev/").size());
        std::replace(name.begin(), name.end(), '/', '_');
        return "LCK.." + name;
    }

    TempDir m_dir;
    fs::path m_locks = m_dir.path() / "lock";
    TempDir m_elsewhere;
    Pty m_pty;
};

TEST_F(ProgrammerLockFolder, AnythingAtTheLockFilesNameRefusesThePortWithoutWaitingAndStays)
{
    const std::string lockFile = (m_locks / lockName()).string();
    const std::string fifo = m_elsewhere / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        const char* thing;
        std::function<bool()> place;
        std::string what;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(lockFile.c_str(), 0644) == 0; }, "a FIFO, not a lock file"},
        {"a link to a FIFO", [&] { return ::symlink(fifo.c_str(), lockFile.c_str()) == 0; },
         "a symbolic link to " + fifo + ", not a lock file"},
        {"a link to /dev/zero", [&] { return ::symlink("/dev/zero", lockFile.c_str()) == 0; },
         "a symbolic link to /dev/zero, not a lock file"},
        {"a directory", [&] { return ::mkdir(lockFile.c_str(), 0755) == 0; }, "a directory, not a lock file"},
        {"a large sparse file",
         [&] {
             std::ofstream(lockFile) << "  99999999\n";
             return ::truncate(lockFile.c_str(), off_t{1} << 30) == 0;
         },
         "a file of 1073741824 bytes, too large for a lock file"},
        {"garbage text", [&] { return static_cast<bool>(std::ofstream(lockFile) << "garbage\n"); },
         "a file that holds no process number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thing);
        fs::remove_all(lockFile);
        ASSERT_TRUE(c.place()) << std::strerror(errno);
        struct stat before {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &before), 0);
        SpawnedProgram programmer = start({"--io", "1", "--port", m_pty.path, "--ini", m_dir / "Save.ini"});
        EXPECT_EQ(programmer.wait(), kPortNotOpened) << "-1: still waiting after the bound";
        const std::string line =
            "tavrin-program: /run/lock/" + lockName() + " is in the way of the port's lock: " + c.what + "\n";
        EXPECT_NE(programmer.err().find(line), std::string::npos) << programmer.err();
        struct stat after {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &after), 0) << "the file was removed";
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    EXPECT_TRUE(m_pty.readAll(50).empty());
}

}  // namespace
}  // namespace tavrin::testing_support

namespace tavrin::testing_support {
namespace {

// The port the window remembers is the kernel's console here: taken by
// default it is refused before it is opened; named with --port it is used.
TEST_F(ProgrammerLockFolder, TheConsoleIsUsedOnlyWhenThePortNamesIt)
{
    const fs::path sysClassTty = m_elsewhere.path() / "class-tty";
    fs::create_directories(sysClassTty / "console");
    std::ofstream(sysClassTty / "console" / "active")
        << "tty0 " << m_pty.path.substr(std::string("/dev/").size()) << "\n";
    fs::create_directories(m_dir.path() / "config" / "tavrin");
    std::ofstream(m_dir.path() / "config" / "tavrin" / "tavrin.conf") << "[serial]\nlastPort=" << m_pty.path << "\n";

    SpawnedProgram byDefault = start({"--io", "1", "--ini", m_dir / "Save.ini", "--delay", "500"}, sysClassTty);
    EXPECT_EQ(byDefault.wait(), kPortNotOpened);
    EXPECT_EQ(byDefault.err(), "tavrin-program: " + m_pty.path + " (" + m_pty.path +
                                   ", taken by default) is the system console listed in /sys/class/tty/console/active;"
                                   " name it with --port to use it\n"
                                   "tavrin-program: the port name " +
                                   m_pty.path + " was remembered from the window in " +
                                   (m_dir.path() / "config" / "tavrin" / "tavrin.conf").string() +
                                   "\ntavrin-program: there is no serial port here\n");
    EXPECT_EQ(byDefault.out(), "");
    EXPECT_TRUE(m_pty.readAll(50).empty());
    EXPECT_FALSE(fs::exists(m_locks / lockName()));

    // The dry run shows the frames, says plainly that a run would not start
    // on that port, and ends with the run's status.
    SpawnedProgram dryRun =
        start({"--io", "1", "--ini", m_dir / "Save.ini", "--delay", "500", "--dry-run"}, sysClassTty);
    EXPECT_EQ(dryRun.wait(), kPortNotOpened) << dryRun.err();
    EXPECT_NE(dryRun.out().find("\nIO 1: 1 frame would be sent in 0.521 s (IO-1 of "), std::string::npos)
        << dryRun.out();
    EXPECT_EQ(dryRun.err(), "tavrin-program: a run would not start: " + m_pty.path + " (" + m_pty.path +
                                ", taken by default) is the system console listed in /sys/class/tty/console/active;"
                                " name it with --port to use it\n");
    // So does a dry run of several IOs.
    const fs::path perIo = m_dir / "PerIo.ini";
    std::ofstream(perIo) << "[IO1]\r\nDataCHK1=1\r\n[IO2]\r\nDataCHK1=1\r\n";
    SpawnedProgram severalDry =
        start({"--io", "1-2", "--section-per-io", "--ini", perIo, "--delay", "500", "--dry-run"}, sysClassTty);
    EXPECT_EQ(severalDry.wait(), kPortNotOpened) << severalDry.err();
    EXPECT_NE(severalDry.out().find("\nIOs 1,2: 2 of 2 would be programmed (2 frames) in 1.042 s (IO<n> of "),
              std::string::npos)
        << severalDry.out();
    EXPECT_NE(severalDry.err().find("tavrin-program: a run would not start: "), std::string::npos);
    // TAVRIN_PORT names the port as --port does: the console it names is used.
    SpawnedProgram fromEnvironment =
        start({"--io", "1", "--ini", m_dir / "Save.ini", "--delay", "500", "--dry-run"}, sysClassTty, m_pty.path);
    EXPECT_EQ(fromEnvironment.wait(), 0) << fromEnvironment.err();
    EXPECT_EQ(fromEnvironment.err(), "");

    SpawnedProgram named =
        start({"--io", "1", "--ini", m_dir / "Save.ini", "--delay", "500", "--port", m_pty.path}, sysClassTty);
    EXPECT_EQ(named.wait(), 0) << named.err();
    EXPECT_FALSE(m_pty.readAll(0).empty());
}

}  // namespace
}  // namespace tavrin::testing_support

namespace tavrin::testing_support {
namespace {

// The console is refused by the device that is opened, not only by the name
// looked at first: a port remembered as a link that leads to nothing yet,
// waited for (--wait), then to a FIFO, and then, in the moment between the
// look and the open, to the console, never gets a frame.
TEST_F(ProgrammerLockFolder, AWaitedForLinkThatTurnsToTheConsoleNeverGetsAFrame)
{
    const fs::path sysClassTty = m_elsewhere.path() / "class-tty";
    fs::create_directories(sysClassTty / "console");
    std::ofstream(sysClassTty / "console" / "active") << m_pty.path.substr(std::string("/dev/").size()) << "\n";
    const std::string link = m_elsewhere / "port";
    const std::string fifo = m_elsewhere / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directories(m_dir.path() / "config" / "tavrin");
    std::ofstream(m_dir.path() / "config" / "tavrin" / "tavrin.conf") << "[serial]\nlastPort=" << link << "\n";

    SpawnedProgram programmer =
        start({"--io", "1", "--ini", m_dir / "Save.ini", "--delay", "500", "--wait"}, sysClassTty);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (programmer.err().find("waiting for") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(programmer.err().find("waiting for " + link), std::string::npos) << programmer.err();
    fs::create_symlink(fifo, link);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Turned in one step, as a link put in place by rename.
    fs::create_symlink(m_pty.path, link + ".new");
    fs::rename(link + ".new", link);

    EXPECT_EQ(programmer.wait(), kPortNotOpened) << programmer.err();
    EXPECT_TRUE(m_pty.readAll(50).empty()) << "frames reached the console";
    EXPECT_FALSE(fs::exists(m_locks / lockName()));
}

// The console itself is never a port, whatever name reaches it and however
// the name was given: here a pseudo-terminal stands in for /dev/console and
// for /dev/tty by the numbers of the kernel's entries.
TEST_F(ProgrammerLockFolder, TheConsoleItselfIsNeverOpenedWhateverNameReachesIt)
{
    struct stat pty {};
    ASSERT_EQ(::stat(m_pty.path.c_str(), &pty), 0);
    const std::string link = m_elsewhere / "serial0";
    fs::create_symlink(m_pty.path, link);
    for (const char* entry : {"console", "tty"}) {
        const fs::path sysClassTty = m_elsewhere.path() / (std::string("class-tty-") + entry);
        fs::create_directories(sysClassTty / entry);
        std::ofstream(sysClassTty / entry / "dev") << major(pty.st_rdev) << ':' << minor(pty.st_rdev) << "\n";
        for (const std::string& port : {m_pty.path, link}) {
            SCOPED_TRACE(std::string(entry) + ": " + port);
            SpawnedProgram named =
                start({"--io", "1", "--ini", m_dir / "Save.ini", "--delay", "500", "--port", port}, sysClassTty);
            EXPECT_EQ(named.wait(), kPortNotOpened) << named.err();
            EXPECT_NE(named.err().find("tavrin-program: cannot open " + port +
                                       ": it is the system console (or this program's own terminal), where frames "
                                       "are never sent\n"),
                      std::string::npos)
                << named.err();
            EXPECT_TRUE(m_pty.readAll(50).empty());
            EXPECT_FALSE(fs::exists(m_locks / lockName()));
        }
    }
}

}  // namespace
}  // namespace tavrin::testing_support
