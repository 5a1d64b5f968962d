// Save and Load of one preset in a Save.ini that holds all 34 sections, in a
// folder beside this executable: the disk the program's own Save.ini would be
// on. Wall-clock time, since a save mostly waits for the disk flushes.

#include "core/hex_codec.h"
#include "platform/user_places.h"
#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace tavrin {
namespace {

// Beside this executable, where the program's own Save.ini would be.
class BenchFolder {
public:
    std::string saveIni() const { return m_folder / "Save.ini"; }

private:
    testing_support::TempDir m_folder{programDirectory()};
};

// Entries as a bench user fills them: default-length texts, some longer.
void fillTable(EntryTable& table, int seed)
{
    for (int n = 1; n <= EntryTable::kEntryCount; ++n) {
        std::string text = EntryTable::DefaultDataText(n);
        // Appended piece by piece: GCC 12 at -O3 takes " " + ByteToHex(...) for
        // an overlapping copy (a false -Wrestrict, GCC bug 105651).
        for (int extra = 0; extra < (n + seed) % 4 * 8; ++extra) {
            text += ' ';
            text += ByteToHex(seed + extra);
        }
        table.entry(n).setDataText(text);
        table.entry(n).setIncludeMark((n + seed) % 2 == 0);
        table.entry(n).setBaudChoice((n + seed) % 8);
    }
}

void fillAllSections(PresetStore& store)
{
    for (int preset = -1; preset <= 32; ++preset) {
        EntryTable table;
        fillTable(table, preset);
        store.SavePreset(preset, table);
    }
}

void BM_SavePreset(benchmark::State& state)
{
    const BenchFolder folder;
    PresetStore store(folder.saveIni());
    fillAllSections(store);
    EntryTable tables[2];
    fillTable(tables[0], 100);
    fillTable(tables[1], 101);
    int round = 0;
    for (auto _ : state) store.SavePreset(5, tables[++round % 2]);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(folder.saveIni()));
}

void BM_LoadPreset(benchmark::State& state)
{
    const BenchFolder folder;
    PresetStore store(folder.saveIni());
    fillAllSections(store);
    EntryTable table;
    for (auto _ : state) {
        store.LoadPreset(32, table);  // the last section: the longest search
        benchmark::DoNotOptimize(table.entry(16).baudChoice());
    }
}

void BM_WriteTextOneKey(benchmark::State& state)
{
    const BenchFolder folder;
    PresetStore store(folder.saveIni());
    fillAllSections(store);
    int round = 0;
    for (auto _ : state) store.WriteText("IO32", "Data16", ByteToHex(++round));
}

void BM_ReadTextOneKey(benchmark::State& state)
{
    const BenchFolder folder;
    PresetStore store(folder.saveIni());
    fillAllSections(store);
    for (auto _ : state) benchmark::DoNotOptimize(store.ReadText("IO32", "Data16", ""));
}

BENCHMARK(BM_SavePreset)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPreset)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTextOneKey)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextOneKey)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin

BENCHMARK_MAIN();
