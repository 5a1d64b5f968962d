// The virtual controller's port under its stable name: the link made and
// removed, trusted only while its program runs and only in a folder that is
// the user's own, and listed by the window's port chooser while it lives.

#include "link/virtual_port.h"
#include "pseudo_terminal.h"
#include "temp_dir.h"
#include "widgets/port_chooser.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace tavrin::testing_support {
namespace {

namespace fs = std::filesystem;

class VirtualPort : public testing::Test {
protected:
    fs::path runtime() const { return m_dir.path() / "runtime"; }
    fs::path link() const { return runtime() / "virtual-controller"; }

    TempDir m_dir;
    Pty m_pty;
};

TEST_F(VirtualPort, LinkLivesWhileItsHolderDoes)
{
    EXPECT_EQ(liveVirtualPort(runtime()), "") << "no folder yet";
    {
        const VirtualPortLink held(runtime(), m_pty.path);
        EXPECT_EQ(held.path(), link());
        EXPECT_EQ(fs::read_symlink(link()), m_pty.path);
        EXPECT_EQ(fs::status(runtime()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(liveVirtualPort(runtime()), link().string());
    }
    EXPECT_FALSE(fs::is_symlink(link())) << "removed when the holder goes";
    EXPECT_EQ(liveVirtualPort(runtime()), "");
}

TEST_F(VirtualPort, LinkLeftByAKilledProgramIsNotTrustedAndIsReplaced)
{
    fs::create_directory(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    fs::create_symlink(m_pty.path, link());  // as a program killed with SIGKILL leaves it
    EXPECT_EQ(liveVirtualPort(runtime()), "") << "its device may name another terminal by now";

    Pty other;
    const VirtualPortLink held(runtime(), other.path);
    EXPECT_EQ(fs::read_symlink(link()), other.path);
    EXPECT_EQ(liveVirtualPort(runtime()), link().string());
}

TEST_F(VirtualPort, SecondHolderIsRefusedAndTheFirstKeepsItsLink)
{
    const VirtualPortLink first(runtime(), m_pty.path);
    Pty other;
    try {
        VirtualPortLink second(runtime(), other.path);
        ADD_FAILURE() << "a second link was made";
    } catch (const VirtualPortError& error) {
        EXPECT_EQ(std::string(error.what()), "another virtual controller keeps " + link().string());
    }
    EXPECT_EQ(fs::read_symlink(link()), m_pty.path);
    EXPECT_EQ(liveVirtualPort(runtime()), link().string());
}

TEST_F(VirtualPort, FolderThatOthersMayWriteIsNeitherUsedNorTrusted)
{
    fs::create_directory(runtime());
    for (const fs::perms mode : {fs::perms::owner_all | fs::perms::group_write, fs::perms::all}) {
        fs::permissions(runtime(), mode);
        EXPECT_THROW(VirtualPortLink(runtime(), m_pty.path), VirtualPortError);
        EXPECT_FALSE(fs::is_symlink(link()));
    }
    // A live link in it, made while it was still private, is not trusted either.
    fs::permissions(runtime(), fs::perms::owner_all);
    const VirtualPortLink held(runtime(), m_pty.path);
    fs::permissions(runtime(), fs::perms::all);
    EXPECT_EQ(liveVirtualPort(runtime()), "");
    fs::permissions(runtime(), fs::perms::owner_all);
}

// Only the user's own 0700 folder: in /tmp another user may have made the
// folder first, with a link of theirs in it that leads the frames to a
// terminal of theirs.
TEST_F(VirtualPort, FolderThatIsNotTheUsersOwn0700FolderIsRefusedWithItsOwnerAndMode)
{
    fs::create_directory(runtime());
    struct Case {
        mode_t mode;
        uid_t owner;
    };
    std::vector<Case> cases{{0755, ::geteuid()}, {0750, ::geteuid()}, {0711, ::geteuid()}};
    if (::geteuid() == 0) cases.push_back({0700, 65534});
    for (const Case& c : cases) {
        ASSERT_EQ(::chmod(runtime().c_str(), c.mode), 0);
        ASSERT_EQ(::chown(runtime().c_str(), c.owner, c.owner), 0);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        try {
            const VirtualPortLink refused(runtime(), m_pty.path);
            ADD_FAILURE() << "a link was made in a folder of mode " << mode << " of user " << c.owner;
        } catch (const VirtualPortError& error) {
            EXPECT_EQ(std::string(error.what()), runtime().string() +
                                                     " is not this user's own folder of mode 0700 (user " +
                                                     std::to_string(c.owner) + ", mode " + mode + ")");
        }
        EXPECT_FALSE(fs::is_symlink(link()));
    }
    ASSERT_EQ(::chown(runtime().c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(runtime().c_str(), 0700), 0);
    const VirtualPortLink held(runtime(), m_pty.path);
    ASSERT_EQ(::chmod(runtime().c_str(), 0755), 0);
    EXPECT_EQ(liveVirtualPort(runtime()), "") << "a live link in it is not trusted either";
    ASSERT_EQ(::chmod(runtime().c_str(), 0700), 0);
}

TEST_F(VirtualPort, FolderThatIsASymbolicLinkIsNeitherUsedNorTrusted)
{
    fs::create_directory(m_dir.path() / "elsewhere");
    fs::permissions(m_dir.path() / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(m_dir.path() / "elsewhere", runtime());
    EXPECT_THROW(VirtualPortLink(runtime(), m_pty.path), VirtualPortError);
    EXPECT_FALSE(fs::exists(m_dir.path() / "elsewhere" / "virtual-controller"));
}

// The window's port chooser over a folder in the form of /sys/class/tty with
// one serial port, and the runtime folder of the test's own.
class VirtualPortInChooser : public VirtualPort {
protected:
    VirtualPortInChooser()
    {
        fs::create_directories(m_dir.path() / "tty" / "ttyUSB0" / "device" / "driver");
        fs::create_directories(m_dir.path() / "dev");
        m_chooser =
            std::make_unique<PortChooser>((m_dir.path() / "tty").string(), (m_dir.path() / "dev").string(), nullptr);
        m_chooser->listVirtualPort(runtime().string());
    }
    QStringList entries() const
    {
        QStringList texts;
        for (int i = 0; i < m_chooser->count(); ++i) texts << m_chooser->itemText(i);
        return texts;
    }

    std::unique_ptr<PortChooser> m_chooser;
};

TEST_F(VirtualPortInChooser, ListedLastWhileItsProgramRunsAndGoneAfter)
{
    EXPECT_EQ(entries(), QStringList{QStringLiteral("ttyUSB0")});
    auto held = std::make_unique<VirtualPortLink>(runtime(), m_pty.path);
    // Its folder is new: the list shows it once read again, as when it opens.
    m_chooser->refresh();
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("virtual-controller")}));
    EXPECT_EQ(m_chooser->portAt(1), link().string());
    EXPECT_TRUE(m_chooser->itemData(1, Qt::ToolTipRole).toString().contains(QString::fromStdString(m_pty.path)));
    EXPECT_TRUE(m_chooser->itemData(1, Qt::ToolTipRole).toString().contains(QStringLiteral("no hardware")));

    // The folder is watched now: the end of the program shows by itself.
    held.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_chooser->count() == 1; }, 5000));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("ttyUSB0")});
    held = std::make_unique<VirtualPortLink>(runtime(), m_pty.path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_chooser->count() == 2; }, 5000));
}

TEST_F(VirtualPortInChooser, ShownForItsLinkAndForTheDeviceItNames)
{
    const VirtualPortLink held(runtime(), m_pty.path);
    m_chooser->refresh();
    for (const std::string& port : {link().string(), m_pty.path}) {
        m_chooser->showPort((m_dir.path() / "dev" / "ttyUSB0").string());
        ASSERT_EQ(m_chooser->currentIndex(), 0);
        m_chooser->showPort(port);
        EXPECT_EQ(m_chooser->currentText(), QStringLiteral("virtual-controller")) << port;
    }
}

}  // namespace
}  // namespace tavrin::testing_support
