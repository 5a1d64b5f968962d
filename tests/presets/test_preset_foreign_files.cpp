// Save.ini among other users' files: root run through sudo with the user's
// folders in view, and ordinary users side by side. Links, lock files, locks
// held for ever, umasks and files that are no Save.ini at all, each made by
// the test inside its own folder; stand-ins take the place of system files
// such as /etc/shadow. Root's cases run in this process's children as root,
// an ordinary user's in children that drop to nobody.

#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::becomeNobody;
using testing_support::exitCodeOfChild;
using testing_support::fileBytes;
using testing_support::folderSnapshot;
using testing_support::kNobody;
using testing_support::kNoGroup;
using testing_support::putFile;
using testing_support::setOwnerAndMode;
using testing_support::startChild;
using testing_support::TempDir;
using testing_support::waitForChild;

constexpr uid_t kAnotherUser = 1234;
constexpr std::string_view kStandInBytes = "[IO5]\r\nData1=secret\r\n";

enum Outcome : int {
    kPassed = 0,
    kSaveFailed = 1,
    kSaveSucceeded = 2,
    kWrongMessage = 3,
    kWrongRead = 4,
    kNoNotice = 5,
    kNotPermitted = 77,
};

const char* describe(int code)
{
    switch (code) {
    case kPassed: return "passed";
    case kSaveFailed: return "the save failed";
    case kSaveSucceeded: return "the save did not fail";
    case kWrongMessage: return "the failure carried another message";
    case kWrongRead: return "the read gave another value";
    case kNoNotice: return "the read did not say why it took the defaults";
    default: return "the child failed otherwise";
    }
}

// Drops to nobody where asked; false when that is not possible here.
bool actAs(bool asNobody) { return !asNobody || becomeNobody(); }

// A save that must fail with the file's own message: kPassed when it does.
int saveFails(const std::string& path)
{
    PresetStore store(path, nullptr);
    try {
        store.WriteText("IO5", "Data1", "C3");
    } catch (const EPresetWrite& error) {
        return error.what() == "Unable to write to " + path ? kPassed : kWrongMessage;
    }
    return kSaveSucceeded;
}

// The owner of a link: this process's user, root or another user.
enum class LinkOwner { Nobody, Root, AnotherUser };

uid_t uidOf(LinkOwner owner)
{
    switch (owner) {
    case LinkOwner::Nobody: return kNobody;
    case LinkOwner::Root: return 0;
    case LinkOwner::AnotherUser: return kAnotherUser;
    }
    return 0;
}

// Save.ini is a link in app/ to etc/shadow (a stand-in file) or to
// etc/profile.d/evil.sh (missing).
struct LinkCase {
    const char* name;
    bool asNobody;
    LinkOwner owner;
    bool dangling;
    bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const LinkCase kLinkCases[] = {
    {"RootAndTheUsersLink", false, LinkOwner::Nobody, false, false},
    {"RootAndTheUsersDanglingLink", false, LinkOwner::Nobody, true, false},
    {"RootAndAnotherUsersLink", false, LinkOwner::AnotherUser, false, false},
    {"RootAndItsOwnLink", false, LinkOwner::Root, false, true},
    {"UserAndTheirOwnLink", true, LinkOwner::Nobody, false, true},
    {"UserAndTheirOwnDanglingLink", true, LinkOwner::Nobody, true, true},
    {"UserAndRootsLink", true, LinkOwner::Root, false, true},
    {"UserAndAnotherUsersLink", true, LinkOwner::AnotherUser, false, false},
};

class SaveIniLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SaveIniLink, IsFollowedOnlyWhenItsUserOrRootMadeIt)
{
    const LinkCase& link = GetParam();
    const TempDir folder;
    const fs::path app = folder.path() / "app";
    const fs::path etc = folder.path() / "etc";
    fs::create_directories(app);
    fs::create_directories(etc / "profile.d");
    // Open to everyone but root's, so that only the links decide.
    for (const fs::path& f : {folder.path(), app, etc, etc / "profile.d"}) ::chmod(f.c_str(), 0777);
    const std::string target = (etc / (link.dangling ? "profile.d/evil.sh" : "shadow")).string();
    if (!link.dangling) {
        putFile(target, kStandInBytes);
        setOwnerAndMode(target, link.asNobody ? kNobody : 0, link.asNobody ? kNoGroup : 0, 0666);
    }
    const std::string saveIni = (app / "Save.ini").string();
    fs::create_symlink(target, saveIni);
    ASSERT_EQ(::lchown(saveIni.c_str(), uidOf(link.owner), static_cast<gid_t>(-1)), 0);
    const auto before = folderSnapshot((etc).string());

    const int code = exitCodeOfChild([&] {
        if (!actAs(link.asNobody)) return int(kNotPermitted);
        std::ostringstream notices;
        const PresetStore reader(saveIni, &notices);
        const std::string read = reader.ReadText("IO5", "Data1", "default");
        if (!link.followed) {
            if (!link.dangling && read != "default") return int(kWrongRead);
            if (!link.dangling && notices.str().find(saveIni) == std::string::npos) return int(kNoNotice);
            return saveFails(saveIni);
        }
        if (!link.dangling && read != "secret") return int(kWrongRead);
        PresetStore store(saveIni, nullptr);
        try {
            store.WriteText("IO5", "Data1", "C3");
        } catch (const EPresetWrite&) {
            return int(kSaveFailed);
        }
        return reader.ReadText("IO5", "Data1", "") == "C3" ? int(kPassed) : int(kWrongRead);
    });
    if (code == kNotPermitted) GTEST_SKIP() << "cannot drop to nobody here";
    EXPECT_EQ(code, kPassed) << describe(code);
    EXPECT_TRUE(fs::is_symlink(saveIni));
    if (!link.followed) {
        EXPECT_EQ(folderSnapshot(etc.string()), before) << "the stand-in was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveIniLink, ::testing::ValuesIn(kLinkCases),
                         [](const auto& param) { return std::string(param.param.name); });

// What stands at Save.ini.lock instead of a lock file.
struct LockFileCase {
    const char* name;
    void (*put)(const fs::path& lock, const fs::path& etc);
};

void PrintTo(const LockFileCase& c, std::ostream* os) { *os << c.name; }

const LockFileCase kLockFileCases[] = {
    {"LinkToAMissingFile",
     [](const fs::path& lock, const fs::path& etc) { fs::create_symlink(etc / "nologin", lock); }},
    {"LinkToAnExistingFile",
     [](const fs::path& lock, const fs::path& etc) { fs::create_symlink(etc / "passwd", lock); }},
    {"RootsOwnLink",
     [](const fs::path& lock, const fs::path& etc) {
         fs::create_symlink(etc / "nologin", lock);
         ::lchown(lock.c_str(), 0, 0);
     }},
    {"Fifo", [](const fs::path& lock, const fs::path&) { ::mkfifo(lock.c_str(), 0666); }},
};

class SaveIniLockFile : public ::testing::TestWithParam<std::tuple<LockFileCase, bool>> {};

TEST_P(SaveIniLockFile, ThatIsNoRegularFileFailsTheSaveAndIsNeverFollowed)
{
    const auto& [lockFile, asNobody] = GetParam();
    const TempDir folder;
    const fs::path etc = folder.path() / "etc";
    fs::create_directories(etc);
    ::chmod(folder.path().c_str(), 0777);
    putFile((etc / "passwd").string(), kStandInBytes);
    const std::string path = (folder / "Save.ini");
    putFile(path, "[IO5]\r\nData1=55\r\n");
    setOwnerAndMode(path, asNobody ? kNobody : 0, asNobody ? kNoGroup : 0, 0644);
    const fs::path lock = folder.path() / "Save.ini.lock";
    lockFile.put(lock, etc);
    if (fs::is_symlink(lock) && asNobody) ::lchown(lock.c_str(), kNobody, kNoGroup);
    const auto before = folderSnapshot(folder.path().string());

    const int code = exitCodeOfChild([&] { return actAs(asNobody) ? saveFails(path) : int(kNotPermitted); });
    if (code == kNotPermitted) GTEST_SKIP() << "cannot drop to nobody here";
    EXPECT_EQ(code, kPassed) << describe(code);
    EXPECT_EQ(folderSnapshot(folder.path().string()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveIniLockFile,
                         ::testing::Combine(::testing::ValuesIn(kLockFileCases), ::testing::Bool()),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "_AsUser" : "_AsRoot");
                         });

// A sudo run in a user's folder: root neither creates nor replaces anything
// there, so no root-owned file locks the user out; it still reads.
TEST(RootInAUsersFolder, SavesNothingThereButReads)
{
    for (const bool fileThere : {false, true}) {
        SCOPED_TRACE(fileThere ? "Save.ini there" : "no Save.ini");
        const TempDir folder;
        const std::string users = (folder / "portable");
        fs::create_directory(users);
        setOwnerAndMode(users, kNobody, kNoGroup, 0755);
        const std::string path = users + "/Save.ini";
        if (fileThere) {
            putFile(path, kStandInBytes);
            setOwnerAndMode(path, kNobody, kNoGroup, 0644);
        }
        const auto before = folderSnapshot(folder.path().string());
        const int code = exitCodeOfChild([&] {
            if (::geteuid() != 0) return int(kNotPermitted);
            if (PresetStore(path, nullptr).ReadText("IO5", "Data1", "") != (fileThere ? "secret" : ""))
                return int(kWrongRead);
            return saveFails(path);
        });
        if (code == kNotPermitted) GTEST_SKIP() << "needs root";
        EXPECT_EQ(code, kPassed) << describe(code);
        EXPECT_EQ(folderSnapshot(folder.path().string()), before);
        struct stat info {};
        if (fileThere && ::stat(path.c_str(), &info) == 0) {
            EXPECT_EQ(info.st_uid, kNobody);
        }
    }
}

// In a folder that everyone may write (/tmp, a shared bench folder), another
// user can make the file first, under the name that root's program will
// save to: root changes no such file, which stays theirs and as it was, and
// still reads it; a file of its own there, or a new one, it saves.
TEST(RootInASharedFolder, ChangesNoFileAnotherUserMadeThere)
{
    const struct {
        const char* what;
        uid_t owner;  // of the file there; -1: no file
        bool saved;
    } cases[] = {
        {"a file another user made first", kNobody, false},
        {"root's own file", 0, true},
        {"no file yet", static_cast<uid_t>(-1), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir folder;
        const std::string shared = folder / "shared";
        fs::create_directory(shared);
        setOwnerAndMode(shared, 0, 0, 01777);
        const std::string path = shared + "/memory.ini";
        if (c.owner != static_cast<uid_t>(-1)) {
            putFile(path, kStandInBytes);
            setOwnerAndMode(path, c.owner, c.owner == 0 ? 0 : kNoGroup, 0666);
        }
        const int code = exitCodeOfChild([&] {
            if (::geteuid() != 0) return int(kNotPermitted);
            if (c.saved) {
                PresetStore(path, nullptr).WriteText("IO5", "Data1", "C3");
                return int(kPassed);
            }
            return saveFails(path);
        });
        if (code == kNotPermitted) GTEST_SKIP() << "needs root";
        EXPECT_EQ(code, kPassed) << describe(code);
        if (!c.saved) {
            EXPECT_EQ(fileBytes(path), kStandInBytes);
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, c.owner);
        }
    }
}

// Anyone who may open a file may hold a lock on it for ever. The holder is
// another user; the program waits about a second, then reads without the
// lock and fails a save.
struct HeldLockCase {
    const char* name;
    const char* lockedFile;
    bool programAsNobody;
};

void PrintTo(const HeldLockCase& c, std::ostream* os) { *os << c.name; }

const HeldLockCase kHeldLockCases[] = {
    {"LockFileHeldByAUser", "Save.ini.lock", false},
    {"SaveIniHeldByAUser", "Save.ini", false},
    {"LockFileHeldByRoot", "Save.ini.lock", true},
    {"SaveIniHeldByRoot", "Save.ini", true},
};

class LockHeldForEver : public ::testing::TestWithParam<HeldLockCase> {};

TEST_P(LockHeldForEver, ReadsGoAheadAndSavesFailAfterAShortWait)
{
    const HeldLockCase& held = GetParam();
    const TempDir folder;
    ::chmod(folder.path().c_str(), 0777);
    const std::string path = (folder / "Save.ini");
    putFile(path, kStandInBytes);
    putFile(path + ".lock", "");
    for (const std::string& file : {path, path + ".lock"}) {
        setOwnerAndMode(file, held.programAsNobody ? kNobody : 0, held.programAsNobody ? kNoGroup : 0, 0644);
    }
    const std::string locked = (folder / held.lockedFile);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = startChild([&] {
        if (!held.programAsNobody && !becomeNobody()) return 77;
        const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 3;
        if (::write(ready[1], "x", 1) != 1) return 3;
        ::pause();
        return 0;
    });
    char byte = 0;
    const bool holding = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);

    const auto start = std::chrono::steady_clock::now();
    const int code = holding ? exitCodeOfChild([&] {
        if (!actAs(held.programAsNobody)) return int(kNotPermitted);
        if (PresetStore(path, nullptr).ReadText("IO5", "Data1", "") != "secret") return int(kWrongRead);
        return saveFails(path);
    })
                             : int(kNotPermitted);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    waitForChild(holder);
    if (code == kNotPermitted) GTEST_SKIP() << "cannot drop to nobody here";
    EXPECT_EQ(code, kPassed) << describe(code);
    // A bound, not a timing: without one the child would wait for ever.
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(fileBytes(path), kStandInBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockHeldForEver, ::testing::ValuesIn(kHeldLockCases),
                         [](const auto& param) { return std::string(param.param.name); });

class NewFileMode : public ::testing::TestWithParam<mode_t> {};

TEST_P(NewFileMode, IsReadAndWriteForAllLessTheUmask)
{
    const mode_t mask = GetParam();
    const TempDir folder;
    const std::string path = (folder / "Save.ini");
    const int code = exitCodeOfChild([&] {
        ::umask(mask);
        PresetStore(path, nullptr).WriteText("IO1", "Data1", "AA");
        return 0;
    });
    ASSERT_EQ(code, 0);
    for (const std::string& file : {path, path + ".lock"}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << file;
    }
    // A replaced file keeps the mode it has, whatever the umask.
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    ASSERT_EQ(exitCodeOfChild([&] {
                  ::umask(mask);
                  PresetStore(path, nullptr).WriteText("IO1", "Data1", "BB");
                  return 0;
              }),
              0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, NewFileMode, ::testing::Values(0000, 0002, 0022, 0027, 0077), [](const auto& param) {
    std::ostringstream name;
    name << "Umask" << std::oct << param.param;
    return name.str();
});

// What stands at Save.ini that no Save.ini can be: the load takes the
// defaults and says why, a save fails, and the thing is left as it is.
struct NoSaveIniCase {
    const char* name;
    void (*put)(const std::string& path);
};

void PrintTo(const NoSaveIniCase& c, std::ostream* os) { *os << c.name; }

const NoSaveIniCase kNoSaveIniCases[] = {
    {"Fifo", [](const std::string& path) { ::mkfifo(path.c_str(), 0666); }},
    {"LinkToADevice", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
    {"OneTerabyteSparseFile",
     [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         const bool sized = fd >= 0 && ::ftruncate(fd, off_t{1} << 40) == 0;
         ::close(fd);
         if (!sized) fs::remove(path);
     }},
};

class NoSaveIni : public ::testing::TestWithParam<NoSaveIniCase> {};

TEST_P(NoSaveIni, LoadsDefaultsSayingWhyAndCannotBeSavedOver)
{
    const TempDir folder;
    const std::string path = (folder / "Save.ini");
    GetParam().put(path);
    if (fs::symlink_status(path).type() == fs::file_type::not_found) GTEST_SKIP() << "this machine cannot make it";
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    std::ostringstream notices;
    EntryTable table;
    table.entry(1).setDataText("FF");
    PresetStore(path, &notices).LoadPreset(-1, table);
    EXPECT_EQ(table.entry(1).dataText(), EntryTable::DefaultDataText(1));
    EXPECT_NE(notices.str().find(path), std::string::npos) << notices.str();
    EXPECT_EQ(saveFails(path), kPassed);

    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoSaveIni, ::testing::ValuesIn(kNoSaveIniCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrin
