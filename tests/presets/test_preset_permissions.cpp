// A save keeps the file's mode and owner, and a file that the user may write
// in a folder they may not is saved in place. The tests run as root, so the
// cases of an ordinary user run in a forked child that drops to nobody for
// good. The files a user may not write are among the write failures.

#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {
namespace {

using testing_support::becomeNobody;
using testing_support::exitCodeOfChild;
using testing_support::fileBytes;
using testing_support::fileIdentity;
using testing_support::folderSnapshot;
using testing_support::kNobody;
using testing_support::kNoGroup;
using testing_support::putFile;
using testing_support::setOwnerAndMode;
using testing_support::TempDir;

// Other presets, a comment and long values in IO5 that a save shortens, so
// that a rewrite in place must also cut the file's old tail.
constexpr std::string_view kOldBytes =
    "; shared presets\r\n[IO-1]\r\nData1=11 22\r\nDataCHK1=1\r\n"
    "[IO5]\r\nData1=55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55\r\n"
    "Data2=55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55\r\n[IO7]\nData1=77\n";

enum Outcome : int {
    kPassed = 0,
    kFailed = 1,
    kCannotDrop = 77,
};

void saveShortEntries(PresetStore& store, int preset)
{
    EntryTable table;
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) table.entry(n).setDataText("C3");
    store.SavePreset(preset, table);
}

struct WriteOperation {
    const char* name;
    void (*run)(PresetStore& store);
};

const WriteOperation kWriteOperations[] = {
    {"SavePreset", [](PresetStore& store) { saveShortEntries(store, 5); }},
    {"WriteText", [](PresetStore& store) { store.WriteText("IO5", "Data1", "AA"); }},
};

struct Attributes {
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool operator==(const Attributes&) const = default;
};

Attributes attributesOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {0, 0, 0};
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

struct KeptAttributesCase {
    const char* name;
    Attributes file;
    bool asNobody;
};

void PrintTo(const KeptAttributesCase& c, std::ostream* os) { *os << c.name; }

const KeptAttributesCase kKeptAttributesCases[] = {
    {"GroupReadable", {0640, 1234, 5678}, false},
    {"OwnerOnly", {0600, kNobody, kNoGroup}, false},
    {"GroupWritable", {0664, 0, 5678}, false},
    {"OrdinaryUsersOwnFile", {0620, kNobody, kNoGroup}, true},
};

class ReplacedSaveIni : public ::testing::TestWithParam<KeptAttributesCase> {};

TEST_P(ReplacedSaveIni, KeepsModeOwnerAndGroup)
{
    const KeptAttributesCase& keep = GetParam();
    const TempDir folder;
    // Root's own folder for root's saves: in one that others may write, root
    // leaves another user's file alone (test_preset_foreign_files.cpp); the
    // ordinary user needs to make its temporaries there.
    ::chmod(folder.path().c_str(), keep.asNobody ? 0777 : 0755);
    const std::string path = (folder / "Save.ini");
    putFile(path, kOldBytes);
    setOwnerAndMode(path, keep.file.owner, keep.file.group, keep.file.mode);

    const int code = exitCodeOfChild([&] {
        if (keep.asNobody && !becomeNobody()) return kCannotDrop;
        PresetStore store(path);
        saveShortEntries(store, 5);
        return kPassed;
    });
    if (code == kCannotDrop) GTEST_SKIP() << "cannot drop to nobody here";
    ASSERT_EQ(code, kPassed) << "the save failed";
    EXPECT_EQ(PresetStore(path).ReadText("IO5", "Data16", ""), "C3");
    EXPECT_EQ(attributesOf(path), keep.file);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedSaveIni, ::testing::ValuesIn(kKeptAttributesCases),
                         [](const auto& param) { return std::string(param.param.name); });

// An administrator's shared Save.ini: the user may write the file but not its
// folder, so no temporary file or lock file can be made beside it.
struct InPlaceCase {
    const char* name;
    Attributes file;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

const InPlaceCase kInPlaceCases[] = {
    {"WritableForEveryone", {0666, 0, 0}},
    {"OwnedByTheUser", {0644, kNobody, kNoGroup}},
    {"WritableForTheUsersGroup", {0464, 0, kNoGroup}},
};

class SaveIniInLockedFolder : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(SaveIniInLockedFolder, IsSavedInPlace)
{
    const InPlaceCase& shared = GetParam();
    for (const auto& operation : kWriteOperations) {
        SCOPED_TRACE(operation.name);
        // The same change made where the folder is writable gives the bytes
        // to expect.
        const TempDir reference;
        const std::string referencePath = (reference / "Save.ini");
        putFile(referencePath, kOldBytes);
        PresetStore referenceStore(referencePath);
        operation.run(referenceStore);

        const TempDir folder;
        ::chmod(folder.path().c_str(), 0755);
        const std::string path = (folder / "Save.ini");
        putFile(path, kOldBytes);
        setOwnerAndMode(path, shared.file.owner, shared.file.group, shared.file.mode);
        const auto identity = fileIdentity(path);

        const int code = exitCodeOfChild([&] {
            if (!becomeNobody()) return kCannotDrop;
            PresetStore store(path);
            try {
                operation.run(store);
            } catch (const EPresetWrite&) {
                return kFailed;
            }
            return kPassed;
        });
        if (code == kCannotDrop) GTEST_SKIP() << "cannot drop to nobody here";
        ASSERT_EQ(code, kPassed) << "the save failed";
        EXPECT_EQ(fileBytes(path), fileBytes(referencePath));
        EXPECT_EQ(fileIdentity(path), identity);
        EXPECT_EQ(attributesOf(path), shared.file);
        const auto names = folderSnapshot(folder.path());
        EXPECT_EQ(names.size(), 1u) << "no temporary or lock file is left in the folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveIniInLockedFolder, ::testing::ValuesIn(kInPlaceCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrin
