// Reading and checking a preset file cost memory of a small multiple of the
// file and time in proportion to it, whatever its lines: line ends alone,
// a million sections, a million keys in one section, long lines. The memory
// is counted by this program's own operator new, exactly; the time only as
// the ratio of a file eight times as large, with a margin wide enough for a
// busy machine and far below what a cost that grows with the square gives.

#include "presets/ini_document.h"
#include "presets/preset_file_check.h"
#include "presets/preset_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace {

// Every allocation carries its size in front, so that a free knows it.
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<std::size_t> g_inUse{0};
std::atomic<std::size_t> g_peak{0};

void* counted(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    const std::size_t now = g_inUse += size;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
    return block + kHeader;
}

void released(void* pointer)
{
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    g_inUse -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* pointer = counted(size)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* pointer) noexcept { released(pointer); }
void operator delete[](void* pointer) noexcept { released(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { released(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { released(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { released(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { released(pointer); }

namespace tavrin {
namespace {

// Files of about size bytes, of the shapes that cost most per byte.
const struct Shape {
    const char* name;
    std::string (*make)(std::size_t size);
} kShapes[] = {
    {"line ends alone", [](std::size_t size) { return std::string(size, '\n'); }},
    {"CR LF alone",
     [](std::size_t size) {
         std::string bytes;
         while (bytes.size() < size) bytes += "\r\n";
         return bytes;
     }},
    {"a section on every line",
     [](std::size_t size) {
         std::string bytes;
         for (int n = 0; bytes.size() < size; ++n) bytes += "[IO" + std::to_string(n % 100000) + "]\r\n";
         return bytes;
     }},
    {"a short key on every line, in one section",
     [](std::size_t size) {
         std::string bytes = "[IO5]\r\n";
         while (bytes.size() < size) bytes += "a=\n";
         return bytes;
     }},
    {"entry keys given again and again",
     [](std::size_t size) {
         std::string bytes = "[IO5]\r\nDataCHK1=1\r\n";
         while (bytes.size() < size) bytes += "Data1=3A 0X\r\nDataCHK1=yes\r\nDat1=\r\n";
         return bytes;
     }},
    {"headers of one letter",
     [](std::size_t size) {
         std::string bytes;
         while (bytes.size() < size) bytes += "[a]\n";
         return bytes;
     }},
    {"long lines",
     [](std::size_t size) {
         std::string bytes = "[IO5]\r\n";
         while (bytes.size() < size) bytes += "Data1=" + std::string(100000, 'A') + "\r\n";
         return bytes;
     }},
};

// What the window's start-up load, a run and --check do with a file: read
// it, load one section, and tell every finding to a sink that counts them.
void readAndCheck(std::string bytes)
{
    class Counting final : public PresetFindingSink {
    public:
        bool wants(std::string_view, bool) override { return ++told <= 100; }
        void take(const PresetFinding&) override {}
        std::size_t told = 0;
    } sink;
    const IniDocument document = IniDocument::fromBytes(std::move(bytes));
    EntryTable table;
    PresetSection::of(document, 5).load(table);
    checkPresetFile(document, sink);
}

TEST(PresetFileSize, MemoryIsASmallMultipleOfTheFile)
{
    constexpr std::size_t kSize = 4u << 20;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        std::string bytes = shape.make(kSize);
        const std::size_t size = bytes.size();
        const std::size_t before = g_inUse;
        g_peak = before;
        readAndCheck(std::move(bytes));  // the file's own bytes are taken over, not copied
        const std::size_t extra = g_peak - before;
        EXPECT_LE(extra, 4 * size) << "peak " << extra << " bytes for a file of " << size;
        EXPECT_LT(g_inUse.load(), before) << "the file and all read from it are given back";
    }
}

double fastestOfFive(const std::function<void()>& work)
{
    double fastest = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return fastest;
}

// A file 32 times larger takes about 32 times as long, and 1,024 times if the
// work grew with the square of the size. The bound lies between the two with
// room on each side for a busy machine, whose noise weighs most on the small
// file's fraction of a millisecond (a floor of a millisecond for it).
TEST(PresetFileSize, TimeGrowsInProportionToTheFile)
{
    constexpr std::size_t kSmall = 128u << 10;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::string small = shape.make(kSmall);
        const std::string large = shape.make(32 * kSmall);
        const double smallTime = fastestOfFive([&] { readAndCheck(small); });
        const double largeTime = fastestOfFive([&] { readAndCheck(large); });
        EXPECT_LT(largeTime, 160 * std::max(smallTime, 1e-3)) << smallTime << " s, then " << largeTime << " s";
    }
}

}  // namespace
}  // namespace tavrin
