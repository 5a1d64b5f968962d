// Write failures: each case puts something in the way of the save, most of
// them things that no permission check can wave through, so that they hold
// for root too; the rest are the file's own permissions, for root (a file
// without any write bit) and for an ordinary user. Every case runs in a
// forked child, which may change its own limits, mount namespace and user
// without touching the rest of the test run. A failing disk is stood in for
// by an fsync of the test's own that fails with EIO for the file or folder
// that a case names.

#include "presets/preset_store.h"

#include "fsync_hook.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing_support::becomeNobody;
using testing_support::exitCodeOfChild;
using testing_support::folderSnapshot;
using testing_support::kNobody;
using testing_support::kNoGroup;
using testing_support::putFile;
using testing_support::setFsyncHook;
using testing_support::setOwnerAndMode;
using testing_support::TempDir;

constexpr std::string_view kOldBytes =
    "; kept\r\n[IO-1]\r\nData1=11 22\r\nDataCHK1=1\r\n[IO5]\nData1=55\n[IO7]\nData1=77";

enum Outcome : int {
    kPassed = 0,
    kNoError = 1,
    kWrongMessage = 2,
    kFolderChanged = 3,
    kNotPermitted = 77,
};

const char* describe(int code)
{
    switch (code) {
    case kPassed: return "passed";
    case kNoError: return "the write did not fail";
    case kWrongMessage: return "the failure carried another message";
    case kFolderChanged: return "the folder changed: old file or a temporary touched";
    default: return "the child failed otherwise";
    }
}

// A failed attempt may leave the lock file behind; that is its job, so it is
// no change.
std::map<std::string, std::string> snapshotWithoutLocks(const std::string& folder)
{
    auto snapshot = folderSnapshot(folder);
    std::erase_if(snapshot, [](const auto& entry) { return entry.first.ends_with(".lock"); });
    return snapshot;
}

std::string putOldSaveIni(const std::string& folder)
{
    const std::string path = folder + "/Save.ini";
    putFile(path, kOldBytes);
    return path;
}

// Save.ini with the given owner and mode in a folder open to everyone, so that
// only the file's own permissions can stop the save; "" when the child cannot
// become nobody where asked to.
std::string putProtectedSaveIni(const std::string& folder, uid_t owner, mode_t mode, bool asNobody)
{
    ::chmod(folder.c_str(), 0777);
    const std::string path = putOldSaveIni(folder);
    setOwnerAndMode(path, owner, owner == 0 ? 0 : kNoGroup, mode);
    return !asNobody || becomeNobody() ? path : std::string();
}

bool enterPrivateMounts()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A small tmpfs at folder, created for it, in a mount namespace of the child's
// own; false when this machine does not permit it.
bool mountSmallDisk(const std::string& folder, const char* options)
{
    std::filesystem::create_directory(folder);
    return enterPrivateMounts() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options) == 0;
}

void fillDisk(const std::string& folder)
{
    const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
    ::close(fd);
}

// From now on in the child, every flush of a descriptor that `fails` picks
// fails as a failing disk's does; all others are flushed.
void failFlushes(bool (*fails)(const struct stat& info))
{
    setFsyncHook([fails](int fd, testing_support::RealFsync real) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && fails(info)) {
            errno = EIO;
            return -1;
        }
        return real(fd);
    });
}

bool isFile(const struct stat& info) { return S_ISREG(info.st_mode); }
bool isFolder(const struct stat& info) { return S_ISDIR(info.st_mode); }

// Each prepares the test's folder in the child and gives the path of
// Save.ini, or "" when this machine does not permit the setting.
struct FailureCase {
    const char* name;
    std::string (*prepare)(const std::string& folder);
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"SaveIniIsAFolder",
     [](const std::string& folder) {
         const std::string path = folder + "/Save.ini";
         std::filesystem::create_directory(path);
         putFile(path + "/inside", "x");
         return path;
     }},
    {"FolderMissing", [](const std::string& folder) { return folder + "/missing/Save.ini"; }},
    {"FolderIsAFile",
     [](const std::string& folder) {
         putFile(folder + "/plain", kOldBytes);
         return folder + "/plain/Save.ini";
     }},
    {"LockFileIsAFolder",
     [](const std::string& folder) {
         const std::string path = putOldSaveIni(folder);
         std::filesystem::create_directory(path + ".lock");
         return path;
     }},
    {"FileSizeLimitStopsTheTemporary",
     [](const std::string& folder) {
         const std::string path = putOldSaveIni(folder);
         std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
         const rlimit limit{8, RLIM_INFINITY};
         return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? path : std::string();
     }},
    {"DiskFull",
     [](const std::string& folder) {
         const std::string disk = folder + "/disk";
         if (!mountSmallDisk(disk, "size=64k")) return std::string();
         const std::string path = putOldSaveIni(disk);
         putFile(path + ".lock", "");
         fillDisk(disk);
         return path;
     }},
    {"DiskFullSavingInPlace",
     [](const std::string& folder) {
         ::chmod(folder.c_str(), 0755);
         const std::string disk = folder + "/disk";
         if (!mountSmallDisk(disk, "size=64k,mode=0755")) return std::string();
         // Exactly one page, and every write of the table makes it longer,
         // so each needs a page that the full disk cannot give.
         const std::string path = disk + "/Save.ini";
         const std::string section = "[IO5]\r\nData1=55\r\n";
         putFile(path, ";" + std::string(4096 - section.size() - 3, '-') + "\r\n" + section);
         setOwnerAndMode(path, kNobody, kNoGroup, 0644);
         fillDisk(disk);
         return becomeNobody() ? path : std::string();
     }},
    {"ReadOnlyFolder",
     [](const std::string& folder) {
         const std::string readOnly = folder + "/ro";
         std::filesystem::create_directory(readOnly);
         const std::string path = putOldSaveIni(readOnly);
         putFile(path + ".lock", "");  // so the failure comes at the temporary
         const bool mounted =
             enterPrivateMounts() && ::mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
             ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
         return mounted ? path : std::string();
     }},
    {"ReadOnlyEvenForRoot", [](const std::string& folder) { return putProtectedSaveIni(folder, 0, 0444, false); }},
    {"NoWriteBitOwnerOnly", [](const std::string& folder) { return putProtectedSaveIni(folder, 0, 0400, false); }},
    {"AnotherUsersFile", [](const std::string& folder) { return putProtectedSaveIni(folder, 0, 0644, true); }},
    {"OwnFileMadeReadOnly", [](const std::string& folder) { return putProtectedSaveIni(folder, kNobody, 0444, true); }},
    {"NewFileCannotBeFlushed",
     [](const std::string& folder) {
         failFlushes(isFile);
         return putOldSaveIni(folder);
     }},
    // The new file is in place by then: the old one must be put back.
    {"FolderCannotBeFlushedAfterTheRename",
     [](const std::string& folder) {
         failFlushes(isFolder);
         return putOldSaveIni(folder);
     }},
    {"FolderCannotBeFlushedAfterCreatingTheFile",
     [](const std::string& folder) {
         failFlushes(isFolder);
         return folder + "/Save.ini";
     }},
    {"FlushFailsSavingInPlace",
     [](const std::string& folder) {
         ::chmod(folder.c_str(), 0755);
         const std::string path = putOldSaveIni(folder);
         setOwnerAndMode(path, kNobody, kNoGroup, 0644);
         failFlushes(isFile);
         return becomeNobody() ? path : std::string();
     }},
    {"MissingInAFolderClosedToTheUser",
     [](const std::string& folder) {
         ::chmod(folder.c_str(), 0755);
         return becomeNobody() ? folder + "/Save.ini" : std::string();
     }},
};

struct WriteOperation {
    const char* name;
    void (*run)(PresetStore& store);
};

void PrintTo(const WriteOperation& o, std::ostream* os) { *os << o.name; }

const WriteOperation kWriteOperations[] = {
    {"WriteText", [](PresetStore& store) { store.WriteText("IO5", "Data1", "AA BB"); }},
    {"WriteNumber", [](PresetStore& store) { store.WriteNumber("IO9", "DataCBX1", 7); }},
    {"WriteFlag", [](PresetStore& store) { store.WriteFlag("IO-1", "DataCHK1", false); }},
    {"SavePreset",
     [](PresetStore& store) {
         EntryTable table;
         for (int n = 1; n <= EntryTable::kEntryCount; ++n) table.entry(n).setDataText("C3 C3");
         store.SavePreset(5, table);
     }},
};

class WriteFailure : public ::testing::TestWithParam<std::tuple<FailureCase, WriteOperation>> {};

TEST_P(WriteFailure, LeavesEverythingAsItWasAndNamesTheFile)
{
    const auto& [failure, operation] = GetParam();
    const TempDir folder;
    const int code = exitCodeOfChild([&] {
        const std::string path = failure.prepare(folder.path());
        if (path.empty()) return kNotPermitted;
        const auto before = snapshotWithoutLocks(folder.path());
        PresetStore store(path);
        try {
            operation.run(store);
            return kNoError;
        } catch (const EPresetWrite& error) {
            if (error.what() != "Unable to write to " + path) return kWrongMessage;
        }
        return snapshotWithoutLocks(folder.path()) == before ? kPassed : kFolderChanged;
    });
    if (code == kNotPermitted) GTEST_SKIP() << "this machine does not permit the setting";
    EXPECT_EQ(code, kPassed) << describe(code);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailure,
                         ::testing::Combine(::testing::ValuesIn(kFailureCases), ::testing::ValuesIn(kWriteOperations)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace tavrin
