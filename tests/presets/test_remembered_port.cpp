// The port the window remembers, as programs without a window read it from
// the settings file in INI form (written by Qt's settings in earlier
// versions), how it is written, and whose file it is: root beside an
// ordinary user, with links, folders and modes made by the test.

#include "child_process.h"
#include "presets/remembered_port.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin {
namespace {

// Each case gets a fresh folder with the given text, or no file at all, and checks what
// rememberedPort returns. Only lastPort under [serial] counts, CR LF line ends are accepted and
// Qt's surrounding quotes are dropped. A missing file, an empty file or an empty value all read as
// "".
TEST(RememberedPort, ReadFromTheSerialSectionOfTheSettingsFile)
{
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no file at all
        const char* expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, ""},
        {"empty file", "", ""},
        {"COM name", "[serial]\nlastPort=COM3\n", "COM3"},
        {"device path, CR LF", "[General]\r\nx=1\r\n[serial]\r\nlastPort=/dev/ttyACM0\r\n", "/dev/ttyACM0"},
        {"quoted by Qt", "[serial]\nlastPort=\"ttyUSB0\"\n", "ttyUSB0"},
        {"empty value", "[serial]\nlastPort=\n", ""},
        {"key in another section", "[General]\nlastPort=COM9\n", ""},
        {"other keys around it", "[serial]\nbaud=9600\nlastPort=ttyS4\nz=1\n", "ttyS4"},
    };
    for (const Case& c : cases) {
        // A new TempDir for each case, so the "no file" case cannot see a file written by an
        // earlier one.
        testing_support::TempDir dir;
        const std::filesystem::path file = dir.path() / "tavrin.conf";
        // Binary mode keeps "\r\n" byte for byte. When content is nullopt the file is never
        // created.
        if (c.content) std::ofstream(file, std::ios::binary) << *c.content;
        // Streaming the case name into the failure message shows which row went wrong.
        EXPECT_EQ(rememberedPort(file), c.expected) << c.name;
    }
}

// The folder itself is passed where a file is expected. The expectation holds only if
// rememberedPort returns "" without throwing.
TEST(RememberedPort, FolderInPlaceOfTheFileReadsAsNone)
{
    testing_support::TempDir dir;
    EXPECT_EQ(rememberedPort(dir.path()), "");
}

// What someone else can put at the file's name or do to it never holds the
// start up: a FIFO, a huge file, a lock held by another process.
TEST(RememberedPort, ReadingNeverWaitsForALockOrBlocks)
{
    struct Case {
        const char* name;
        enum { fifo, hugeFile, lockedElsewhere, folder } kind;
        const char* expected;
    };
    const Case cases[] = {
        {"a FIFO", Case::fifo, ""},
        {"a sparse file of 1 GiB", Case::hugeFile, ""},
        {"a file another process holds locked", Case::lockedElsewhere, "COM5"},
        {"a folder", Case::folder, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const std::filesystem::path file = dir.path() / "tavrin.conf";
        // holder stays -1 for every kind but lockedElsewhere, so the clean-up after the check runs
        // only for that kind.
        pid_t holder = -1;
        // The child blocks reading release[0] until the parent closes release[1]. That read then
        // ends with end-of-file, and the child exits, which drops its lock.
        int release[2] = {-1, -1};
        switch (c.kind) {
        // Opening a FIFO to read waits for a writer, so a reader that opened it plainly would hang
        // here instead of returning "".
        case Case::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); break;
        case Case::hugeFile: {
            std::ofstream(file) << "[serial]\nlastPort=COM5\n";
            // The file is sparse, and lastPort still sits in its first bytes. The expected ""
            // shows that a file this large is not parsed at all.
            std::filesystem::resize_file(file, std::uintmax_t(1) << 30);
            break;
        }
        case Case::lockedElsewhere: {
            std::ofstream(file) << "[serial]\nlastPort=COM5\n";
            // The child writes to ready only after it holds LOCK_EX, so the parent's read orders
            // the rememberedPort call after the lock is taken.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            ASSERT_EQ(::pipe(release), 0);
            holder = testing_support::startChild([&] {
                ::close(release[1]);
                const int fd = ::open(file.c_str(), O_RDONLY);
                // Exit codes 1 and 2 mark a failed set-up. waitForChild reports them, and the
                // final expectation then fails.
                if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
                char byte = 1;
                if (::write(ready[1], &byte, 1) != 1) return 2;
                [[maybe_unused]] const ssize_t ended = ::read(release[0], &byte, 1);
                return 0;
            });
            ::close(ready[1]);
            ::close(release[0]);
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
            ::close(ready[0]);
            break;
        }
        case Case::folder: std::filesystem::create_directory(file); break;
        }
        // COM5 must come back while another process holds LOCK_EX, so rememberedPort cannot wait
        // on a blocking flock of its own.
        EXPECT_EQ(rememberedPort(file), c.expected);
        // Closing release[1] lets the child finish. Its exit code must be 0, proving it held the
        // lock throughout.
        if (holder > 0) {
            ::close(release[1]);
            EXPECT_EQ(testing_support::waitForChild(holder), 0);
        }
    }
}

TEST(RememberedPort, QuotedValuesOfQtsSettingsAreRead)
{
    struct Case {
        const char* content;
        const char* expected;
    };
    const Case cases[] = {
        {"[serial]\nlastPort=\"a;b\"\n", "a;b"},
        {"[serial]\nlastPort=\" ttyS1 \"\n", " ttyS1 "},
        {"[serial]\nlastPort=\"x\\\\y\\\"z\"\n", "x\\y\"z"},
    };
    for (const Case& c : cases) {
        testing_support::TempDir dir;
        const std::filesystem::path file = dir.path() / "tavrin.conf";
        std::ofstream(file, std::ios::binary) << c.content;
        EXPECT_EQ(rememberedPort(file), c.expected) << c.content;
    }
}

// Reads the whole file in binary mode. A missing file gives "", because the failed stream yields
// an empty range.
std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file sits two folders deep, and those folders are created only when before is set. In the
// other cases rememberPort must make them itself.
TEST(RememberedPort, WrittenInTheFormQtWroteAndReadBackTheSame)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nullopt: no file
        std::string port;
        std::string read;   // what reads back
        std::string after;  // the whole file
    };
    // Plain values are written bare, colons included. Values with blanks at the ends or with a
    // quote or backslash are quoted and escaped. A "\n" or "\r" in the port becomes a blank, so
    // the value can never start a [boot] section of its own.
    const std::vector<Case> cases{
        {"new file", std::nullopt, "/dev/ttyUSB1", "/dev/ttyUSB1", "[serial]\nlastPort=/dev/ttyUSB1\n"},
        {"empty file", std::string(), "COM3", "COM3", "[serial]\nlastPort=COM3\n"},
        {"every other line kept", std::string("[General]\r\nx=1\r\n[serial]\r\nlastPort=COM1\r\nbaud=9600\r\n"), "COM4",
         "COM4", "[General]\r\nx=1\r\n[serial]\r\nlastPort=COM4\r\nbaud=9600\r\n"},
        {"device path with colons", std::nullopt, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
         "[serial]\nlastPort=/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\n"},
        {"blanks at the ends", std::nullopt, " ttyS1 ", " ttyS1 ", "[serial]\nlastPort=\" ttyS1 \"\n"},
        {"quote and backslash", std::nullopt, "a\"b\\c", "a\"b\\c", "[serial]\nlastPort=\"a\\\"b\\\\c\"\n"},
        {"a line end cannot add a line", std::nullopt, "x\n[boot]\rcmd=reboot", "x [boot] cmd=reboot",
         "[serial]\nlastPort=x [boot] cmd=reboot\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        const std::filesystem::path file = dir.path() / "config/tavrin/tavrin.conf";
        if (c.before) {
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << *c.before;
        }
        rememberPort(c.port, file);
        EXPECT_EQ(contentOf(file), c.after);
        EXPECT_EQ(rememberedPort(file), c.read);
    }
}

// Root (sudo -E keeps the user's HOME) and an ordinary user side by side: the
// file is made private to its user, never written through a link another user
// made (to a stand-in for /etc/environment here) but through root's as
// through the user's own, as Save.ini is, never made in another user's
// folder, and a replaced file keeps its owner and mode.
TEST(RememberedPort, TheSettingsFileIsTheEffectiveUsersOwn)
{
    constexpr uid_t kNobody = 65534;
    // Neither root nor nobody.
    constexpr uid_t kThirdUser = 65533;
    struct Case {
        const char* name;
        enum { nothing, linkOfAnother, ownLink, rootsLink, folderOfAnother, fileOfAnother, privateFile } setup;
        mode_t umask;
        bool written;
        mode_t fileMode;  // of the file written (the link's target for ownLink and rootsLink)
        int refusal = 0;  // the error of a file not written
    };
    // The mode of a new file is 0666 without the umask bits: 0666 & ~022 = 0644, & ~077 = 0600, &
    // ~002 = 0664.
    const Case cases[] = {
        {"new file, umask 022", Case::nothing, 022, true, 0644},
        {"new file, umask 077", Case::nothing, 077, true, 0600},
        {"new file, umask 002", Case::nothing, 002, true, 0664},
        {"a link of another user to a system file", Case::linkOfAnother, 022, false, 0, EACCES},
        {"a link of the user's own", Case::ownLink, 022, true, 0640},
        {"a link of root's", Case::rootsLink, 022, true, 0640},
        {"the folder is another user's", Case::folderOfAnother, 022, false, 0, EPERM},
        {"a file of another user keeps its owner", Case::fileOfAnother, 022, true, 0640},
        {"a private file stays private", Case::privateFile, 022, true, 0600},
    };
    // As root, each case runs once as root and once as nobody. Any other user runs the cases only
    // as itself.
    std::vector<uid_t> actors{::geteuid()};
    if (::geteuid() == 0) actors.push_back(kNobody);
    for (const uid_t actor : actors) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("as uid ") + std::to_string(actor) + ": " + c.name);
            // These set-ups need chown to another user, which only root can do, so they are
            // skipped otherwise.
            const bool needsRoot = c.setup == Case::linkOfAnother || c.setup == Case::folderOfAnother ||
                                   c.setup == Case::fileOfAnother || c.setup == Case::rootsLink;
            if (needsRoot && ::geteuid() != 0) continue;
            if (c.setup == Case::fileOfAnother && actor != 0) continue;  // only root may keep another's owner
            // The other user in a case: nobody when the actor is root, root when it is nobody.
            const uid_t other = actor == 0 ? kNobody : 0;
            testing_support::TempDir dir;
            // 0755 lets nobody pass through the temp folder to reach config.
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            const std::filesystem::path config = dir.path() / "config";
            const std::filesystem::path folder = config / "tavrin";
            const std::filesystem::path file = folder / "tavrin.conf";
            const std::filesystem::path standIn = dir.path() / "stand-in-for-etc-environment";
            const std::filesystem::path ownTarget = config / "elsewhere.conf";
            std::filesystem::create_directories(config);
            std::ofstream(standIn) << "PATH=/usr/bin\n";
            // lchown changes the link itself, not its target, since the link's owner is what the
            // cases test. Without root the runner already owns everything, and it is the only
            // actor.
            auto chownTo = [&](const std::filesystem::path& path, uid_t user) {
                if (::geteuid() == 0) {
                    ASSERT_EQ(::lchown(path.c_str(), user, user), 0) << path;
                }
            };
            // config belongs to the actor, so that in the nothing case the actor can create the
            // tavrin folder inside it.
            chownTo(config, actor);
            if (c.setup != Case::nothing) {
                std::filesystem::create_directories(folder);
                chownTo(folder, c.setup == Case::folderOfAnother ? other : actor);
            }
            switch (c.setup) {
            case Case::linkOfAnother:
                std::filesystem::create_symlink(standIn, file);
                // The link's owner is neither the actor nor root, so writing through it must fail
                // with EACCES and leave its target untouched.
                chownTo(file, actor == 0 ? kNobody : kThirdUser);
                break;
            case Case::ownLink:
            case Case::rootsLink:
                std::ofstream(ownTarget) << "[serial]\nlastPort=COM1\n";
                ASSERT_EQ(::chmod(ownTarget.c_str(), 0640), 0);
                chownTo(ownTarget, actor);
                std::filesystem::create_symlink(ownTarget, file);
                // For rootsLink only the link is root's. The target stays the actor's, at mode
                // 0640, and must keep that mode after the write.
                chownTo(file, c.setup == Case::rootsLink ? 0 : actor);
                break;
            case Case::fileOfAnother:
            case Case::privateFile:
                std::ofstream(file) << "[serial]\nlastPort=COM1\n";
                // fileMode is both the mode set up here and the mode expected afterwards, so a
                // replaced file must keep 0640 or 0600.
                ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
                chownTo(file, c.setup == Case::fileOfAnother ? other : actor);
                break;
            default: break;
            }
            // The lambda runs in a child as actor. 0 means the expected outcome, 1 a wrong or
            // unexpected refusal, and 2 a write that should have failed or does not read back.
            const int code = testing_support::exitCodeOfChildAs(actor, [&] {
                ::umask(c.umask);
                try {
                    rememberPort("/dev/ttyUSB7", file);
                } catch (const std::system_error& failure) {
                    return !c.written && failure.code().value() == c.refusal ? 0 : 1;
                }
                return c.written && rememberedPort(file) == "/dev/ttyUSB7" ? 0 : 2;
            });
            EXPECT_EQ(code, 0);
            // In every case, for both actors, the file outside the config folder must keep its
            // text.
            EXPECT_EQ(contentOf(standIn), "PATH=/usr/bin\n");
            if (!c.written) {
                // A refused write in another user's folder must not leave even an empty file
                // behind.
                if (c.setup == Case::folderOfAnother) {
                    EXPECT_FALSE(std::filesystem::exists(file));
                }
                continue;
            }
            const bool throughLink = c.setup == Case::ownLink || c.setup == Case::rootsLink;
            // Through a link, the content, mode and owner are checked on the target, and the name
            // must still be a link.
            const std::filesystem::path written = throughLink ? ownTarget : file;
            if (throughLink) {
                EXPECT_TRUE(std::filesystem::is_symlink(file));
            }
            EXPECT_NE(contentOf(written).find("lastPort=/dev/ttyUSB7"), std::string::npos);
            struct stat info {};
            ASSERT_EQ(::stat(written.c_str(), &info), 0);
            // Masking with 07777 compares the permission bits together with setuid, setgid and
            // sticky, but not the file type.
            EXPECT_EQ(info.st_mode & 07777, c.fileMode);
            EXPECT_EQ(info.st_uid, c.setup == Case::fileOfAnother ? other : actor);
            ASSERT_EQ(::stat(folder.c_str(), &info), 0);
            // The folder is the actor's in every written case. When rememberPort made it, it must
            // be 0700 whatever the umask.
            EXPECT_EQ(info.st_uid, actor);
            if (c.setup == Case::nothing) {
                EXPECT_EQ(info.st_mode & 07777, 0700u);
            }
        }
    }
}

// A link made by another user is not read either (root's own links are).
TEST(RememberedPort, ALinkOfAnotherUserReadsAsNone)
{
    // The target is written by root and stays root's. Only the link's owner changes between the
    // two reads.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    testing_support::TempDir dir;
    const std::filesystem::path target = dir.path() / "elsewhere";
    std::ofstream(target) << "[serial]\nlastPort=/dev/ttyS9\n";
    const std::filesystem::path file = dir.path() / "tavrin.conf";
    std::filesystem::create_symlink(target, file);
    // With the link owned by nobody, the read must give "" even though the target holds a port.
    ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
    EXPECT_EQ(rememberedPort(file), "");
    // Handing the same link back to root makes the port readable, so the link's owner alone
    // decides.
    ASSERT_EQ(::lchown(file.c_str(), 0, 0), 0);
    EXPECT_EQ(rememberedPort(file), "/dev/ttyS9");
}

}  // namespace
}  // namespace tavrin
