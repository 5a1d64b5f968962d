// The Save.ini reader on any file at all: the document keeps every byte, a
// change touches only its own key, a load gives an entry table that the
// window can show, and the check of the file tells its lines in order, each
// in words safe for a terminal, and reads the sections the window reads.

#include "core/entry_table.h"
#include "core/hex_codec.h"
#include "core/shown_text.h"
#include "presets/ini_document.h"
#include "presets/preset_file_check.h"
#include "presets/preset_section.h"
#include "presets/preset_store.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

constexpr std::string_view kSections[] = {"IO-1", "IO5", "io5", " IO32 "};
constexpr std::string_view kKeys[] = {"Data1", "DataCHK1", "datacbx1", "Data16", "x"};

// Names match without regard to ASCII letter case or blanks at their ends.
bool sameName(std::string_view a, std::string_view b)
{
    const auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    };
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One Save.ini for the whole run, in a folder of the process's own that goes
// when the run ends. Never destroyed, so the removal at exit can still read it.
const std::string& saveIniPath()
{
    static const std::string* const folder = [] {
        auto* name = new std::string("/tmp/tavrin-fuzz-XXXXXX");
        check(::mkdtemp(name->data()) != nullptr);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return name;
    }();
    static const std::string* const path = new std::string(*folder + "/Save.ini");
    return *path;
}

void checkDocument(std::string_view bytes)
{
    tavrin::IniDocument document(bytes);
    check(document.bytes() == bytes);

    // A change of one key, read back, and every other probe unchanged.
    const std::string_view section = kSections[bytes.size() % std::size(kSections)];
    const std::string_view key = kKeys[bytes.size() % std::size(kKeys)];
    std::string before[std::size(kSections)][std::size(kKeys)];
    for (std::size_t s = 0; s < std::size(kSections); ++s)
        for (std::size_t k = 0; k < std::size(kKeys); ++k)
            before[s][k] = std::string(document.value(kSections[s], kKeys[k]).value_or("<none>"));
    document.setValue(section, key, "AB CD");
    const tavrin::IniDocument reread(document.bytes());
    check(reread.value(section, key) == std::optional<std::string_view>("AB CD"));
    for (std::size_t s = 0; s < std::size(kSections); ++s) {
        for (std::size_t k = 0; k < std::size(kKeys); ++k) {
            if (sameName(kSections[s], section) && sameName(kKeys[k], key)) continue;
            check(std::string(reread.value(kSections[s], kKeys[k]).value_or("<none>")) == before[s][k]);
        }
    }
}

void checkLoad(std::string_view bytes)
{
    {
        // A new file each time: ext4 flushes a file that is truncated and
        // written again when it is closed, which would slow each run tenfold.
        ::unlink(saveIniPath().c_str());
        std::ofstream out(saveIniPath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const tavrin::PresetStore store(saveIniPath());
    for (int preset : {-1, 5}) {
        tavrin::EntryTable table;
        store.LoadPreset(preset, table);
        for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
            const tavrin::DataEntry entry = table.entry(n).record();
            check(entry.dataText.size() <= tavrin::PresetStore::kMaxValueBytes);
            check(entry.lengthText == tavrin::lengthTextOf(entry.dataText));
            check(entry.baudChoice >= -1 && entry.baudChoice <= 7);
        }
    }
    const bool flag = store.ReadFlag("IO5", "DataCHK1", false);
    check(flag == (store.ReadNumber("IO5", "DataCHK1", 0) != 0));
}

void checkFindings(std::string_view bytes)
{
    const tavrin::IniDocument document(bytes);
    const std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    std::size_t previous = 1;
    const tavrin::PresetFileSections sections =
        tavrin::checkPresetFile(document, [&](const tavrin::PresetFinding& finding) {
            check(finding.line >= previous && finding.line <= lines);
            previous = finding.line;
            check(tavrin::isUtf8(finding.message));
            for (const char c : finding.message) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        });
    for (const int preset : {-1, 5}) {
        const tavrin::PresetSection section = tavrin::PresetSection::of(document, preset);
        check(sections.of(preset).has_value() == section.holdsEntries());
        if (!section.holdsEntries()) continue;
        tavrin::EntryTable table;
        section.load(table);
        for (int n = 1; n <= tavrin::EntryTable::kEntryCount; ++n) {
            const tavrin::DataEntry& checked = (*sections.of(preset))[static_cast<std::size_t>(n - 1)];
            const tavrin::DataEntry loaded = table.entry(n).record();
            check(checked.dataText == loaded.dataText && checked.includeMark == loaded.includeMark &&
                  checked.baudChoice == loaded.baudChoice);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkDocument(bytes);
    checkLoad(bytes);
    checkFindings(bytes);
    return 0;
}
