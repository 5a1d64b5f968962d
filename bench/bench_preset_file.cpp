// Reading a large Save.ini: the window's load of one preset (PresetStore::
// LoadPreset, file read included) and tavrin-program --check's look at every
// line (checkPresetFile over a document read once), for the shapes that cost
// most per byte, at 1, 4, 16 and 64 MiB (the largest file read). Both must
// grow in proportion to the file: see bytes_per_second.

#include "presets/ini_document.h"
#include "presets/preset_file_check.h"
#include "presets/preset_store.h"

#include "preset_test_support.h"

#include <benchmark/benchmark.h>

#include <string>

namespace tavrin {
namespace {

std::string lineEnds(std::size_t size) { return std::string(size, '\n'); }

// As the slow file of the report that asked for this: "[IO<n>]" a million times.
// Each file stays within the size, so that the largest is read, not refused.
std::string sections(std::size_t size)
{
    std::string bytes;
    for (int n = 0;; ++n) {
        const std::string header = "[IO" + std::to_string(n) + "]\r\n";
        if (bytes.size() + header.size() > size) return bytes;
        bytes += header;
    }
}

std::string shortKeys(std::size_t size)
{
    std::string bytes = "[IO5]\r\nDataCHK1=1\r\n";
    while (bytes.size() + 3 <= size) bytes += "a=\n";
    return bytes;
}

// What a person writes, over and over: 34 sections of 48 keys.
std::string savedSections(std::size_t size)
{
    std::string bytes;
    for (int n = 0;; ++n) {
        std::string section = "[IO" + std::to_string(n % 34 - 1) + "]\r\n";
        for (int entry = 1; entry <= 16; ++entry)
            section += "Data" + std::to_string(entry) + "=3A 00 08 00 03 03 03 0D 31 56 31\r\nDataCHK" +
                       std::to_string(entry) + "=1\r\nDataCBX" + std::to_string(entry) + "=4\r\n";
        if (bytes.size() + section.size() > size) return bytes;
        bytes += section;
    }
}

class Finder final : public PresetFindingSink {
public:
    bool wants(std::string_view, bool) override { return ++m_told <= 100; }
    void take(const PresetFinding& finding) override { benchmark::DoNotOptimize(finding.message.size()); }

private:
    std::size_t m_told = 0;
};

template <std::string (*Make)(std::size_t)>
void BM_LoadPreset(benchmark::State& state)
{
    const testing_support::TempDir folder;
    const std::string bytes = Make(static_cast<std::size_t>(state.range(0)) << 20);
    testing_support::putFile(folder / "Save.ini", bytes);
    const PresetStore store(folder / "Save.ini", nullptr);
    EntryTable table;
    for (auto _ : state) {
        store.LoadPreset(-1, table);
        benchmark::DoNotOptimize(table.entry(16).baudChoice());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

template <std::string (*Make)(std::size_t)>
void BM_CheckFile(benchmark::State& state)
{
    const std::string bytes = Make(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        Finder finder;
        const IniDocument document(bytes);
        benchmark::DoNotOptimize(checkPresetFile(document, finder));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

#define TAVRIN_SIZES ->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK_TEMPLATE(BM_LoadPreset, lineEnds) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_LoadPreset, sections) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_LoadPreset, shortKeys) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_LoadPreset, savedSections) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_CheckFile, lineEnds) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_CheckFile, sections) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_CheckFile, shortKeys) TAVRIN_SIZES;
BENCHMARK_TEMPLATE(BM_CheckFile, savedSections) TAVRIN_SIZES;

}  // namespace
}  // namespace tavrin

BENCHMARK_MAIN();
