// The virtual controller's line on a port it is given to listen on (a
// pseudo-terminal's far end here, never a serial device of the machine): it
// takes the port as the programs do, with all three locks, so that neither
// takes a port from the other, and it leaves a port that another program
// holds, and that program's line settings, alone.

#include "link/com_port_error.h"
#include "link/controller_line.h"
#include "link/port_names.h"

#include "pseudo_terminal.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;

class ListenedPort : public testing::Test {
protected:
    std::string lockFile() const { return (m_locks.path() / lockFileName(m_pty.path.substr(5))).string(); }
    speed_t speed() const
    {
        termios line{};
        ::tcgetattr(m_pty.slave, &line);
        return ::cfgetospeed(&line);
    }

    TempDir m_locks;
    Pty m_pty;
};

// While it listens the port is held by all three locks; once it is gone, the
// port is free again with its settings as they were.
TEST_F(ListenedPort, ListeningHoldsEveryLockAndGivesThePortBackAsItWas)
{
    termios line{};
    ASSERT_EQ(::tcgetattr(m_pty.slave, &line), 0);
    ::cfsetospeed(&line, B115200);
    ::cfsetispeed(&line, B115200);
    ASSERT_EQ(::tcsetattr(m_pty.slave, TCSANOW, &line), 0);
    {
        const ControllerLine listening = ControllerLine::listen(m_pty.path, m_locks.path().string());
        EXPECT_TRUE(fs::exists(lockFile()));
        EXPECT_NE(::flock(m_pty.slave, LOCK_EX | LOCK_NB), 0) << "no flock";
        int exclusive = 0;
        ::ioctl(m_pty.slave, TIOCGEXCL, &exclusive);
        EXPECT_EQ(exclusive, 1) << "no TIOCEXCL";
        EXPECT_EQ(speed(), B9600);
    }
    EXPECT_FALSE(fs::exists(lockFile()));
    EXPECT_EQ(::flock(m_pty.slave, LOCK_EX | LOCK_NB), 0);
    ::flock(m_pty.slave, LOCK_UN);
    EXPECT_EQ(speed(), B115200);
}

// A port that another program holds, by any of the three locks, is refused
// with the lock that holds it, and its line is left at the holder's speed.
TEST_F(ListenedPort, APortHeldByAnotherProgramIsRefusedAndItsLineLeftAlone)
{
    termios line{};
    ASSERT_EQ(::tcgetattr(m_pty.slave, &line), 0);
    ::cfsetospeed(&line, B115200);
    ASSERT_EQ(::tcsetattr(m_pty.slave, TCSANOW, &line), 0);
    const struct {
        const char* lock;
        std::function<void()> take;
        std::function<void()> release;
        OpenRefusal refusal;
    } cases[] = {
        {"a lock file of a running program",
         [&] {
             char text[16];
             std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getppid()));
             std::ofstream(lockFile()) << text;
         },
         [&] { fs::remove(lockFile()); }, OpenRefusal::LockFile},
        {"an flock", [&] { ::flock(m_pty.slave, LOCK_EX); }, [&] { ::flock(m_pty.slave, LOCK_UN); },
         OpenRefusal::Flock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock);
        c.take();
        try {
            const ControllerLine listening = ControllerLine::listen(m_pty.path, m_locks.path().string());
            ADD_FAILURE() << "listened on a port held by another";
        } catch (const EComPort& refused) {
            EXPECT_EQ(refused.errorNumber(), EBUSY);
            EXPECT_EQ(refused.refusal(), c.refusal);
        }
        EXPECT_EQ(speed(), B115200) << "the holder's line was changed";
        c.release();
    }
}

}  // namespace
}  // namespace tavrin::testing_support
