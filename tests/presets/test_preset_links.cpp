// Save.ini as a symbolic link: saves go to the file the link names, the link
// stays a link.

#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::fileBytes;
using testing_support::folderSnapshot;
using testing_support::putFile;
using testing_support::TempDir;

// The target holds two sections before each save, so the checks at the end can see IO-1 kept as it
// was and IO5 rewritten.
constexpr std::string_view kOldBytes = "[IO-1]\r\nData1=11 22\r\n[IO5]\r\nData1=55\r\n";

// Each lays out links under the folder and gives the link that stands for
// Save.ini and the file that the chain ends at, relative to the folder.
struct LinkCase {
    const char* name;
    void (*layOut)(const fs::path& folder);
    const char* saveIni;
    const char* target;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// create_symlink needs the folder that will hold each link, but the link targets themselves may
// not exist yet.
void makeFolders(const fs::path& folder)
{
    fs::create_directories(folder / "app");
    fs::create_directories(folder / "shared" / "deep");
}

const LinkCase kLinkCases[] = {
    {"Absolute",
     [](const fs::path& folder) {
         makeFolders(folder);
         fs::create_symlink(folder / "shared" / "presets.ini", folder / "app" / "Save.ini");
     },
     "app/Save.ini", "shared/presets.ini"},
    {"RelativeToTheLinksFolder",
     [](const fs::path& folder) {
         makeFolders(folder);
         // Relative link text resolves from the link's own folder, app, not from the working
         // directory.
         fs::create_symlink("../shared/presets.ini", folder / "app" / "Save.ini");
     },
     "app/Save.ini", "shared/presets.ini"},
    {"ChainOfRelativeAndAbsolute",
     [](const fs::path& folder) {
         makeFolders(folder);
         // The chain runs as follows. app/Save.ini leads to shared/hop.ini, which names
         // shared/deep/hop2.ini absolutely. Its ../presets.ini then resolves from shared/deep to
         // shared/presets.ini.
         fs::create_symlink("../shared/hop.ini", folder / "app" / "Save.ini");
         fs::create_symlink(folder / "shared" / "deep" / "hop2.ini", folder / "shared" / "hop.ini");
         fs::create_symlink("../presets.ini", folder / "shared" / "deep" / "hop2.ini");
     },
     "app/Save.ini", "shared/presets.ini"},
    {"InTheSameFolder",
     [](const fs::path& folder) {
         makeFolders(folder);
         fs::create_symlink("presets.ini", folder / "shared" / "Save.ini");
     },
     "shared/Save.ini", "shared/presets.ini"},
};

class LinkedSaveIni : public ::testing::TestWithParam<LinkCase> {};

void saveShortEntries(PresetStore& store, int preset)
{
    EntryTable table;
    // Every entry gets the same data, so IO5's Data1 becomes C3, as the check below expects.
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) table.entry(n).setDataText("C3");
    store.SavePreset(preset, table);
}

TEST_P(LinkedSaveIni, SavesIntoTheFileTheLinkNamesAndKeepsTheLink)
{
    const LinkCase& link = GetParam();
    const TempDir folder;
    link.layOut(folder.path());
    const std::string saveIni = (folder / link.saveIni);
    const std::string target = (folder / link.target);
    putFile(target, kOldBytes);
    // The link text is read before the save, so afterwards it shows the link was neither replaced
    // by a file nor pointed elsewhere.
    const fs::path linkText = fs::read_symlink(saveIni);

    PresetStore store(saveIni);
    saveShortEntries(store, 5);
    store.WriteText("IO7", "Data1", "77");

    ASSERT_TRUE(fs::is_symlink(saveIni));
    EXPECT_EQ(fs::read_symlink(saveIni), linkText);
    EXPECT_EQ(store.ReadText("IO5", "Data16", ""), "C3");
    // A second store opened on the target itself shows that the single write landed there.
    EXPECT_EQ(PresetStore(target).ReadText("IO7", "Data1", ""), "77");
    const std::string bytes = fileBytes(target);
    EXPECT_TRUE(bytes.starts_with("[IO-1]\r\nData1=11 22\r\n[IO5]\r\nData1=C3\r\n")) << bytes;

    // Nothing but the target and its lock file came to be beside the target.
    for (const auto& [name, content] : folderSnapshot(folder.path())) {
        // Entries the snapshot marks <other> or <dir> are passed over, so only entries with
        // content are checked.
        if (content == "<other>" || content == "<dir>") continue;
        EXPECT_TRUE(name == link.target || name == std::string(link.target) + ".lock") << name;
    }
}

// Names each instance after its layout, so a failure names the link shape.
INSTANTIATE_TEST_SUITE_P(Cases, LinkedSaveIni, ::testing::ValuesIn(kLinkCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DanglingSaveIniLink, TheFirstSaveCreatesTheFileItNames)
{
    const TempDir folder;
    const std::string saveIni = (folder / "Save.ini");
    fs::create_symlink("presets.ini", saveIni);

    PresetStore store(saveIni);
    // Preset -1 goes to section IO-1, which the read below looks up in the file the link names.
    saveShortEntries(store, -1);

    EXPECT_TRUE(fs::is_symlink(saveIni));
    EXPECT_EQ(PresetStore((folder / "presets.ini")).ReadText("IO-1", "Data1", ""), "C3");
}

TEST(BrokenSaveIniLink, FailsAndCreatesNothing)
{
    // Loop is Save.ini naming other.ini, which in turn names Save.ini again (made below).
    // LinkToItself and TargetFolderMissing never reach a file that can be made.
    const struct {
        const char* name;
        const char* linkText;
    } cases[] = {
        {"TargetFolderMissing", "missing/presets.ini"},
        {"LinkToItself", "Save.ini"},
        {"Loop", "other.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        const std::string saveIni = (folder / "Save.ini");
        fs::create_symlink(c.linkText, saveIni);
        if (std::string_view(c.name) == "Loop") fs::create_symlink("Save.ini", (folder / "other.ini"));
        // Taken before the save, so the comparison after it shows that a failed save leaves the
        // folder exactly as it was.
        const auto before = folderSnapshot(folder.path());

        PresetStore store(saveIni);
        try {
            saveShortEntries(store, 5);
            ADD_FAILURE() << "the save did not fail";
        } catch (const EPresetWrite& error) {
            // The message names the path given to the store, which is the link, not anything the
            // link leads to.
            EXPECT_EQ(error.what(), "Unable to write to " + saveIni);
        }
        EXPECT_EQ(folderSnapshot(folder.path()), before);
    }
}

}  // namespace
}  // namespace tavrin
