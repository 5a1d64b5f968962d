// A power cut in the middle of a save: Save.ini is afterwards the old file or
// the new one, whole, whichever step the save had reached. The save runs on
// an ext4 file system in an image file (a loop device, in a mount namespace
// of its own) and stops at one of its flushes; the image is then copied as it
// stands. The copy holds what the file system had sent to its disk and
// nothing that was still only in memory, as a disk does at a power cut; it is
// mounted (replaying its journal, as after the cut) and Save.ini read. Needs
// root and loop devices, as CI has; elsewhere the tests are skipped.

#include "platform/safe_file.h"

#include "fsync_hook.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/loop.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing_support::exitCodeOfChild;
using testing_support::fileBytes;
using testing_support::setFsyncHook;
using testing_support::startChild;
using testing_support::TempDir;

constexpr off_t kImageBytes = 16 << 20;

enum Found : int {
    kOldFile = 10,
    kNewFile = 11,
    kNoFile = 12,
    kTornFile = 13,
    kNotPermitted = 77,
};

const char* describe(int code)
{
    switch (code) {
    case kOldFile: return "the old file";
    case kNewFile: return "the new file";
    case kNoFile: return "no Save.ini at all";
    case kTornFile: return "a Save.ini that is neither the old nor the new file";
    default: return "the child failed otherwise";
    }
}

// Large enough to take many blocks, so that a file torn between the two
// shows; every byte differs between them.
std::string savedBytes(char fill)
{
    std::string bytes;
    for (int preset = -1; preset <= 32; ++preset) {
        bytes += "[IO" + std::to_string(preset) + "]\r\n";
        for (int n = 1; n <= 16; ++n) bytes += "Data" + std::to_string(n) + "=" + std::string(60, fill) + "\r\n";
    }
    return bytes;
}

bool enterPrivateMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts the ext4 image at folder through a free loop device that goes away
// with the mount; false when this machine does not permit it. Called in a
// child that entered a mount namespace of its own, so the mount ends with it.
bool mountImage(const std::string& image, const std::string& folder)
{
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        const std::string device = "/dev/loop" + std::to_string(number);
        const int loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        const bool attached = loop >= 0 && backing >= 0 && ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
        const int error = errno;
        ::close(backing);
        if (attached) {
            // A long commit interval: nothing reaches the disk but what a
            // flush sends there, as in the worst case of a real machine.
            const bool mounted = ::mount(device.c_str(), folder.c_str(), "ext4", 0, "commit=300") == 0;
            ::close(loop);
            ::close(control);
            return mounted;
        }
        if (loop >= 0) ::close(loop);
        if (error != EBUSY) break;  // another program took that device first
    }
    ::close(control);
    return false;
}

bool makeImage(const std::string& image)
{
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, kImageBytes) == 0;
    if (fd >= 0) ::close(fd);
    const std::string command = "mkfs.ext4 -q -F " + image + " >/dev/null 2>&1";
    return sized && std::system(command.c_str()) == 0;
}

// Where the save is stopped and the power cut: just before or just after the
// flush of the new file or of the folder.
struct CrashCase {
    const char* name;
    bool atFolder;
    bool afterTheFlush;
    bool oldAllowed;
    bool newAllowed;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

const CrashCase kCrashCases[] = {
    {"TemporaryWritten", false, false, true, false},
    {"TemporaryFlushed", false, true, true, false},
    {"Renamed", true, false, true, true},
    {"FolderFlushed", true, true, false, true},
};

struct KindCase {
    const char* name;
    TemporaryFile kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

const KindCase kKindCases[] = {
    {"Unnamed", TemporaryFile::unnamedWhereOffered},
    {"Named", TemporaryFile::named},
};

class PowerCut : public ::testing::TestWithParam<std::tuple<CrashCase, KindCase>> {};

TEST_P(PowerCut, LeavesTheOldFileOrTheNewWhole)
{
    const auto& [crash, kind] = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for loop devices";
    const TempDir folder;
    const std::string image = (folder / "disk.img");
    const std::string mountPoint = (folder / "mnt");
    std::filesystem::create_directory(mountPoint);
    if (!makeImage(image)) GTEST_SKIP() << "cannot make an ext4 image here";
    const std::string oldBytes = savedBytes('o');
    const std::string newBytes = savedBytes('n');

    const pid_t saver = startChild([&] {
        if (!enterPrivateMounts() || !mountImage(image, mountPoint)) return int(kNotPermitted);
        const std::string path = mountPoint + "/Save.ini";
        changeWholeFile(path, [&](std::string_view) { return oldBytes; });
        const int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0) return 2;
        ::close(fd);
        setFsyncHook([&](int descriptor, testing_support::RealFsync real) {
            struct stat info {};
            ::fstat(descriptor, &info);
            const bool chosen = S_ISDIR(info.st_mode) == crash.atFolder;
            if (chosen && !crash.afterTheFlush) ::raise(SIGSTOP);
            const int result = real(descriptor);
            if (chosen && crash.afterTheFlush) ::raise(SIGSTOP);
            return result;
        });
        changeWholeFile(
            path, [&](std::string_view) { return newBytes; }, kind.kind);
        return 3;  // never stopped
    });
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, WUNTRACED), saver);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPermitted)
        GTEST_SKIP() << "this machine does not permit loop mounts";
    ASSERT_TRUE(WIFSTOPPED(status)) << "the save did not reach the step";

    // The power cut: the disk as it is now.
    const std::string copy = (folder / "after-the-cut.img");
    std::filesystem::copy_file(image, copy);
    ::kill(saver, SIGKILL);
    ::waitpid(saver, &status, 0);

    const int found = exitCodeOfChild([&] {
        if (!enterPrivateMounts() || !mountImage(copy, mountPoint)) return int(kNotPermitted);
        const std::string path = mountPoint + "/Save.ini";
        if (!std::filesystem::exists(path)) return int(kNoFile);
        const std::string bytes = fileBytes(path);
        if (bytes == oldBytes) return int(kOldFile);
        if (bytes == newBytes) return int(kNewFile);
        return int(kTornFile);
    });
    ASSERT_NE(found, kNotPermitted) << "the copy could not be mounted";
    const bool allowed = (found == kOldFile && crash.oldAllowed) || (found == kNewFile && crash.newAllowed);
    EXPECT_TRUE(allowed) << "found " << describe(found);
    RecordProperty("found", describe(found));
}

INSTANTIATE_TEST_SUITE_P(Steps, PowerCut,
                         ::testing::Combine(::testing::ValuesIn(kCrashCases), ::testing::ValuesIn(kKindCases)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace tavrin
