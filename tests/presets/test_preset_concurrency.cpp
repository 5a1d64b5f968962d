// Several copies of the program at one Save.ini: separate processes, as the
// lock and the replacement have to hold between processes, not threads.

#include "presets/preset_store.h"

#include "core/hex_codec.h"
#include "platform/safe_file.h"
#include "preset_test_support.h"
#include "presets/ini_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tavrin {
namespace {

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

// The table as the writer of preset `preset` leaves it after save number
// `round`: every entry tells both, so a load can tell which save it saw.
void fillRound(EntryTable& table, int preset, int round)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EntryRow& row = table.entry(n);
        row.setDataText(ByteToHex(preset) + " " + ByteToHex(round >> 8) + " " + ByteToHex(round) + " " + ByteToHex(n));
        row.setIncludeMark((round + n) % 2 == 1);
        row.setBaudChoice((round + n) % 9 - 1);
    }
}

bool sameEntries(const EntryTable& a, const EntryTable& b)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry x = a.entry(n).record();
        const DataEntry y = b.entry(n).record();
        if (x.dataText != y.dataText || x.includeMark != y.includeMark || x.baudChoice != y.baudChoice) return false;
    }
    return true;
}

// The round whose save a loaded table shows, -1 before the first save, or -2
// when the entries mix saves.
int roundShown(const EntryTable& loaded, int preset)
{
    if (loaded.entry(1).dataText() == EntryTable::DefaultDataText(1)) return -1;
    const Bytes bytes = HexStrToBytes(loaded.entry(1).dataText());
    if (bytes.size() != 4) return -2;
    const int round = bytes[1] << 8 | bytes[2];
    EntryTable expected;
    fillRound(expected, preset, round);
    return sameEntries(loaded, expected) ? round : -2;
}

// Two writers save their own preset 200 times each while this process loads
// the first writer's preset over and over. Each writer runs body(preset)
// in a child of its own.
template <class Writer>
void checkTwoWritersAtOnce(const std::string& path, Writer writer)
{
    constexpr int kSaves = 200;
    const pid_t first = startChild([&] { return writer(1, kSaves); });
    const pid_t second = startChild([&] { return writer(2, kSaves); });

    // Meanwhile every load sees one whole save, never a mixture, and the
    // saves it sees only move forward.
    const PresetStore reader(path);
    int loads = 0;
    int lastRound = -1;
    int mixed = 0;
    int backwards = 0;
    std::map<pid_t, int> exitCodes;
    while (exitCodes.size() < 2) {
        EntryTable loaded;
        reader.LoadPreset(1, loaded);
        ++loads;
        const int round = roundShown(loaded, 1);
        if (round == -2) ++mixed;
        if (round != -2 && round < lastRound) ++backwards;  // -1: the file looked empty
        lastRound = std::max(lastRound, round);
        for (pid_t writerPid : {first, second}) {
            int status = 0;
            if (!exitCodes.contains(writerPid) && ::waitpid(writerPid, &status, WNOHANG) == writerPid)
                exitCodes[writerPid] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    EXPECT_EQ(exitCodes[first], 0);
    EXPECT_EQ(exitCodes[second], 0);
    EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
    EXPECT_EQ(backwards, 0);

    for (int preset : {1, 2}) {
        EntryTable loaded;
        reader.LoadPreset(preset, loaded);
        EntryTable last;
        fillRound(last, preset, kSaves - 1);
        EXPECT_TRUE(sameEntries(loaded, last)) << "preset " << preset;

        const std::string section = PresetStore::sectionName(preset);
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            for (const std::string& key :
                 {PresetStore::dataKey(n), PresetStore::includeKey(n), PresetStore::baudKey(n)}) {
                EXPECT_NE(reader.ReadText(section, key, "<missing>"), "<missing>") << key;
            }
        }
    }
    const std::string bytes = fileBytes(path);
    EXPECT_EQ(bytes.find("[IO1]"), bytes.rfind("[IO1]"));
    EXPECT_EQ(bytes.find("[IO2]"), bytes.rfind("[IO2]"));
}

int saveRounds(const std::string& path, int preset, int saves)
{
    PresetStore store(path);
    EntryTable table;
    for (int round = 0; round < saves; ++round) {
        fillRound(table, preset, round);
        store.SavePreset(preset, table);
    }
    return 0;
}

TEST(PresetConcurrency, TwoProcessesSavingAtOnceLoseNothing)
{
    const TempDir folder;
    const std::string path = (folder / "Save.ini");
    checkTwoWritersAtOnce(path, [&](int preset, int saves) { return saveRounds(path, preset, saves); });
}

// An ordinary user saves a shared Save.ini in place (its folder is closed to
// them) while root saves by replacing the file: neither loses the other's
// saves, and no load sees an in-place save half written.
TEST(PresetConcurrency, InPlaceAndReplacingWritersTakeTurns)
{
    const TempDir folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string path = (folder / "Save.ini");
    putFile(path, "");
    setOwnerAndMode(path, kNobody, kNoGroup, 0644);
    if (exitCodeOfChild([] { return becomeNobody() ? 0 : 1; }) != 0) GTEST_SKIP() << "cannot drop to nobody here";
    checkTwoWritersAtOnce(path, [&](int preset, int saves) {
        if (preset == 1 && !becomeNobody()) return 1;
        return saveRounds(path, preset, saves);
    });
}

// Whether /proc/locks shows the process waiting for a flock on the inode.
bool waitsForLock(pid_t pid, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string owner = " " + std::to_string(pid) + " ";
    const std::string file = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(owner) != std::string::npos &&
            line.find(file) != std::string::npos)
            return true;
    }
    return false;
}

// A writer in place is stood in for by this process: it holds the file's
// lock with only half of the content written. A load started meanwhile must
// wait and then see the whole file.
TEST(PresetConcurrency, ALoadWaitsForASaveInPlaceToEnd)
{
    constexpr int kRound = 7;
    const TempDir folder;
    const std::string path = (folder / "Save.ini");
    EntryTable saved;
    fillRound(saved, 1, kRound);
    PresetStore(path).SavePreset(1, saved);
    const std::string whole = fileBytes(path);

    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(whole.size() / 2)), 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);

    const pid_t reader = startChild([&] {
        EntryTable loaded;
        PresetStore(path).LoadPreset(1, loaded);
        return roundShown(loaded, 1) == kRound ? 0 : 1;
    });
    // Until the reader waits for the lock, or has not waited at all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!waitsForLock(reader, info.st_ino) && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(reader, &status, WNOHANG) == reader) {
            ended = true;
            break;
        }
    }
    EXPECT_EQ(::pwrite(fd, whole.data(), whole.size(), 0), static_cast<ssize_t>(whole.size()));
    ::flock(fd, LOCK_UN);
    ::close(fd);
    const int code = ended ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : waitForChild(reader);
    EXPECT_FALSE(ended) << "the load did not wait for the lock";
    EXPECT_EQ(code, 0) << "the load saw the file half written";
}

// Until pid waits for a flock on inode, or ends first; false when it ended.
bool untilWaitingForLock(pid_t pid, ino_t inode, int& status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waitsForLock(pid, inode) && std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    }
    return true;
}

// A save in place (an ordinary user's, in a folder only root may write) waits
// for the file's lock while a replacing writer, stood in for by this process,
// puts a new Save.ini at the path; only then is the lock released. The save
// must land in the file now at the path, not in the replaced copy, in this
// order every time.
TEST(PresetConcurrency, ASaveInPlaceWaitingWhileTheFileIsReplacedLandsInTheNewFile)
{
    if (exitCodeOfChild([] { return becomeNobody() ? 0 : 1; }) != 0) GTEST_SKIP() << "cannot drop to nobody here";
    constexpr std::string_view kReplacedBytes = "[IO5]\r\nData1=old\r\n";
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const TempDir folder;
        ::chmod(folder.path().c_str(), 0755);
        const std::string path = (folder / "Save.ini");
        putFile(path, kReplacedBytes);
        setOwnerAndMode(path, kNobody, kNoGroup, 0644);

        // Held as a replacing writer holds the file it is about to replace.
        const int replaced = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(replaced, 0);
        ASSERT_EQ(::flock(replaced, LOCK_SH), 0);
        struct stat info {};
        ASSERT_EQ(::fstat(replaced, &info), 0);

        const pid_t saver = startChild([&] {
            if (!becomeNobody()) return 2;
            PresetStore store(path);
            try {
                store.WriteText("IO5", "Data2", "mine");
            } catch (const EPresetWrite&) {
                return 1;
            }
            return 0;
        });
        int status = 0;
        const bool waited = untilWaitingForLock(saver, info.st_ino, status);

        const std::string replacement = (folder / "replacement");
        putFile(replacement, "[IO7]\r\nData1=77\r\n");
        setOwnerAndMode(replacement, kNobody, kNoGroup, 0644);
        ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
        ::flock(replaced, LOCK_UN);

        const int code = waited ? waitForChild(saver) : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_TRUE(waited) << "the save did not wait for the lock";
        EXPECT_EQ(code, 0) << "the save failed";
        const PresetStore reader(path);
        EXPECT_EQ(reader.ReadText("IO5", "Data2", "<missing>"), "mine");
        EXPECT_EQ(reader.ReadText("IO7", "Data1", "<missing>"), "77");
        std::string old(64, '\0');
        const ssize_t got = ::pread(replaced, old.data(), old.size(), 0);
        old.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        EXPECT_EQ(old, kReplacedBytes) << "the save went into the replaced copy";
        ::close(replaced);
    }
}

TEST(PresetConcurrency, ALockLeftByAKilledWriterDoesNotBlock)
{
    const TempDir folder;
    const std::string path = (folder / "Save.ini");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = startChild([&] {
        // Holds the lock as a writer would in the middle of a save.
        const int fd = ::open((path + ".lock").c_str(), O_RDONLY | O_CREAT, 0644);
        ::flock(fd, LOCK_EX);
        if (::write(ready[1], "x", 1) != 1) return 3;
        ::pause();
        return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(holder, SIGKILL);
    waitForChild(holder);
    ::close(ready[0]);
    ::close(ready[1]);

    PresetStore store(path);
    store.WriteText("IO1", "Data1", "AA");
    EXPECT_EQ(store.ReadText("IO1", "Data1", ""), "AA");
}

std::string withWriterMark(std::string_view old, int round)
{
    IniDocument document(old);
    document.setValue("IO0", "Writer", std::to_string(::getpid()) + " " + std::to_string(round));
    return document.bytes();
}

// Whether the writer's mark shows at least the given number of saves.
bool hasSaved(const PresetStore& reader, pid_t writer, int saves)
{
    const std::string mark = reader.ReadText("IO0", "Writer", "");
    const std::string prefix = std::to_string(writer) + " ";
    return mark.starts_with(prefix) && std::stoi(mark.substr(prefix.size())) + 1 >= saves;
}

// All 34 sections, so that a save takes long enough to be killed in it.
std::string fullFile()
{
    IniDocument document;
    EntryTable table;
    for (int preset = -1; preset <= 32; ++preset) {
        fillRound(table, preset, 0);
        for (int n = 1; n <= EntryTable::kEntryCount; ++n)
            document.setValue(PresetStore::sectionName(preset), PresetStore::dataKey(n), table.entry(n).dataText());
    }
    return document.bytes();
}

struct TemporaryCase {
    const char* name;
    TemporaryFile kind;
};

void PrintTo(const TemporaryCase& c, std::ostream* os) { *os << c.name; }

const TemporaryCase kTemporaryCases[] = {
    {"UnnamedWhereOffered", TemporaryFile::unnamedWhereOffered},
    {"Named", TemporaryFile::named},
};

class KilledSaves : public ::testing::TestWithParam<TemporaryCase> {};

// Writers killed at random points of their saves; the next save clears up
// whatever they left, and the file is always one whole save.
TEST_P(KilledSaves, LeaveNothingBehindOnceTheNextSaveIsDone)
{
    constexpr int kKills = 12;
    const TemporaryFile kind = GetParam().kind;
    const TempDir folder;
    const std::string path = (folder / "Save.ini");
    putFile(path, fullFile());
    const PresetStore reader(path);

    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t writer = startChild([&] {
            for (int round = 0;; ++round)
                changeWholeFile(
                    path, [&](std::string_view old) { return withWriterMark(old, round); }, kind);
            return 0;
        });
        // Killed after a different number of saves each time, somewhere
        // inside the next one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!hasSaved(reader, writer, kill % 4 + 1) && std::chrono::steady_clock::now() < deadline) {}
        ::kill(writer, SIGKILL);
        waitForChild(writer);
        EXPECT_EQ(reader.ReadText("IO32", "Data16", ""), "20 00 00 10") << "the file is not whole";
    }
    int leftBehind = 0;
    for (const auto& entry : folderSnapshot(folder.path()))
        leftBehind += entry.first != "Save.ini" && !entry.first.ends_with(".lock");
    RecordProperty("temporaries_left_by_the_killed", leftBehind);

    changeWholeFile(
        path, [](std::string_view old) { return withWriterMark(old, 0); }, kind);
    std::vector<std::string> names;
    for (const auto& entry : folderSnapshot(folder.path())) names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Save.ini", "Save.ini.lock"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledSaves, ::testing::ValuesIn(kTemporaryCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A process that has ended: its id names no process any more.
pid_t endedProcess()
{
    const pid_t pid = startChild([] { return 0; });
    waitForChild(pid);
    return pid;
}

// A file beside Save.ini before a save: its name, whether it is a link
// rather than a file, its owner (this process's user or another) and mode,
// and whether the save is to remove it as a killed writer's leftover.
struct BesideSaveIni {
    std::string name;
    bool isLink;
    bool ownedByAnother;
    mode_t mode;
    bool removed;
};

// Names people give their own copies, and names that merely look like a
// temporary, beside the leftovers that a killed writer leaves.
std::vector<BesideSaveIni> filesBesideSaveIni()
{
    const std::string ended = std::to_string(endedProcess());
    const std::string running = "1";  // init lives as long as the machine
    const std::string marked = ".Save.ini.tavrin-tmp.";
    return {
        {marked + ended + ".a1B2c3", false, false, 0600, true},
        // Killed after taking over the mode of Save.ini (0644 here).
        {marked + ended + ".ZZZZZZ", false, false, 0644, true},
        {"Save.ini.20241215.backup", false, false, 0600, false},
        {"Save.ini.2024.before", false, false, 0600, false},
        {"Save.ini~", false, false, 0600, false},
        {"Save.ini.bak", false, false, 0600, false},
        {"Save.ini.orig", false, false, 0600, false},
        {"Save.ini." + ended + ".a1B2c3", false, false, 0600, false},  // the old temporaries' shape
        {"Save.ini." + ended + ".backup", false, false, 0644, false},
        {".Save.ini.swp", false, false, 0600, false},
        {marked + running + ".a1B2c3", false, false, 0600, false},
        {marked + ended + ".0ther0", false, true, 0600, false},
        {marked + ended + ".m0de00", false, false, 0640, false},
        {marked + ended + ".L1nk00", true, false, 0777, false},
        {marked + ended + ".a1B2", false, false, 0600, false},
        {marked + ended + ".a1B2c3.old", false, false, 0600, false},
        {".Save.ini.tavrin-tmp" + ended + ".a1B2c3", false, false, 0600, false},
        {".Other.ini.tavrin-tmp." + ended + ".a1B2c3", false, false, 0600, false},
    };
}

struct SaverCase {
    const char* name;
    TemporaryFile kind;
    bool asNobody;
};

void PrintTo(const SaverCase& c, std::ostream* os) { *os << c.name; }

const SaverCase kSaverCases[] = {
    {"RootUnnamedWhereOffered", TemporaryFile::unnamedWhereOffered, false},
    {"RootNamed", TemporaryFile::named, false},
    {"UserUnnamedWhereOffered", TemporaryFile::unnamedWhereOffered, true},
    {"UserNamed", TemporaryFile::named, true},
};

class LeftoverTemporaries : public ::testing::TestWithParam<SaverCase> {};

TEST_P(LeftoverTemporaries, OnlyThoseOfKilledWritersAreRemovedNoFileOfTheUsers)
{
    const SaverCase& saver = GetParam();
    const TempDir folder;
    // The saver's own folder, with "another" user being root for an
    // ordinary user and nobody for root.
    const uid_t self = saver.asNobody ? kNobody : ::geteuid();
    const uid_t another = saver.asNobody ? 0 : kNobody;
    const std::string path = (folder / "Save.ini");
    putFile(path, "[IO5]\r\nData1=55\r\n");
    setOwnerAndMode(path, self, saver.asNobody ? kNoGroup : ::getegid(), 0644);
    const auto files = filesBesideSaveIni();
    for (const auto& file : files) {
        const std::string name = (folder / file.name);
        if (file.isLink) {
            std::filesystem::create_symlink("Save.ini", name);
            ASSERT_EQ(::lchown(name.c_str(), self, static_cast<gid_t>(-1)), 0);
            continue;
        }
        putFile(name, "[IO5]\r\nData1=old\r\n");
        setOwnerAndMode(name, file.ownedByAnother ? another : self, static_cast<gid_t>(-1), file.mode);
    }
    setOwnerAndMode(folder.path().string(), self, static_cast<gid_t>(-1), 0755);

    const int code = exitCodeOfChild([&] {
        if (saver.asNobody && !becomeNobody()) return 77;
        changeWholeFile(
            path, [](std::string_view old) { return withWriterMark(old, 0); }, saver.kind);
        return 0;
    });
    if (code == 77) GTEST_SKIP() << "cannot drop to nobody here";
    ASSERT_EQ(code, 0) << "the save failed";

    for (const auto& file : files) {
        const bool there =
            std::filesystem::symlink_status((folder / file.name)).type() != std::filesystem::file_type::not_found;
        EXPECT_EQ(there, !file.removed) << file.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverTemporaries, ::testing::ValuesIn(kSaverCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrin
