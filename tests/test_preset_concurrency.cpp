// Several copies of the program at one Save.ini: separate processes, as the
// lock and the replacement have to hold between processes, not threads.

#include "preset_store.h"

#include "hex_codec.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin {
namespace {

using presettest::fileBytes;
using presettest::startChild;
using presettest::TempFolder;
using presettest::waitForChild;

// The table as the writer of preset `preset` leaves it after save number
// `round`: every entry tells both, so a load can tell which save it saw.
void fillRound(EntryTable& table, int preset, int round)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        EntryRow& row = table.entry(n);
        row.setDataText(ByteToHex(preset) + " " + ByteToHex(round >> 8) + " " + ByteToHex(round) +
                        " " + ByteToHex(n));
        row.setIncludeMark((round + n) % 2 == 1);
        row.setBaudChoice((round + n) % 9 - 1);
    }
}

bool sameEntries(const EntryTable& a, const EntryTable& b)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        const DataEntry x = a.entry(n).record();
        const DataEntry y = b.entry(n).record();
        if (x.dataText != y.dataText || x.includeMark != y.includeMark ||
            x.baudChoice != y.baudChoice)
            return false;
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

TEST(PresetConcurrency, TwoProcessesSavingAtOnceLoseNothing)
{
    constexpr int kSaves = 200;
    const TempFolder folder;
    const std::string path = folder.file("Save.ini");
    const auto writer = [&](int preset) {
        return [&path, preset] {
            PresetStore store(path);
            EntryTable table;
            for (int round = 0; round < kSaves; ++round) {
                fillRound(table, preset, round);
                store.SavePreset(preset, table);
            }
            return 0;
        };
    };
    const pid_t first = startChild(writer(1));
    const pid_t second = startChild(writer(2));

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

        const std::string section = PresetStore::SectionName(preset);
        for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
            for (const std::string& key :
                 {PresetStore::DataKey(n), PresetStore::IncludeKey(n), PresetStore::BaudKey(n)}) {
                EXPECT_NE(reader.ReadText(section, key, "<missing>"), "<missing>") << key;
            }
        }
    }
    const std::string bytes = fileBytes(path);
    EXPECT_EQ(bytes.find("[IO1]"), bytes.rfind("[IO1]"));
    EXPECT_EQ(bytes.find("[IO2]"), bytes.rfind("[IO2]"));
}

TEST(PresetConcurrency, ALockLeftByAKilledWriterDoesNotBlock)
{
    const TempFolder folder;
    const std::string path = folder.file("Save.ini");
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

}  // namespace
}  // namespace tavrin
