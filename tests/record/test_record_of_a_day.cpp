// The record of runs keeps a busy bench's day: 1,000 controllers of 32 IOs and
// 48 frames each, recorded as tavrin-program --repeat records them (each IO's
// start, frames and result, each unit's verdict), all on disk at the end with
// the record's default size, none of its files past its size, and every
// unit's lines in order across runs.log.15 ... runs.log.1 and runs.log. The
// tavrin.conf setting of the size is read by each run.

#include "presets/user_settings.h"
#include "private_user_folders.h"
#include "run/recorded_run.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using testing_support::TempDir;

constexpr int kUnits = 1000;
constexpr int kIos = 32;
// Long names, as a bench has them: an adapter by its by-id link, the presets
// in a home folder.
constexpr char kDevice[] = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2Q-if00-port0";
constexpr char kPresetFile[] = "/home/technician/.config/tavrin/Save.ini";

// IO n: one entry for even n, two for odd n, of (n % 7) * 4 + 1 data bytes
// each: 48 frames of 10 to 34 bytes, as the whole-controller benchmark sends.
EntryRecords rowsOf(int io)
{
    EntryTable table;
    for (int n = 1; n <= 1 + io % 2; ++n) {
        std::string data;
        for (int b = 0; b < (io % 7) * 4 + 1; ++b) data += b ? " 5A" : "5A";
        table.entry(n).setDataText(data);
        table.entry(n).setBaudChoice(4);
        table.entry(n).setIncludeMark(true);
        table.setCurrentEntryNumber(n);
        table.UpdateDataLength();
    }
    return table.records();
}

// A line and a clock that take no time: the record is what is measured.
struct InstantRun : ByteSink, RunHost {
    bool Connected() const override { return true; }
    std::size_t WriteBytes(const Bytes& bytes) override { return bytes.size(); }
    void Pause(int) override {}
    void ShowMessage(const std::string&) override {}
};

std::vector<std::string> linesIn(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string field(const std::string& line, int n)
{
    std::stringstream fields(line);
    std::string value;
    for (int i = 0; i <= n; ++i) std::getline(fields, value, '\t');
    return value;
}

void recordUnits(const std::filesystem::path& file, int units, std::uintmax_t recordBytes, std::ostream& warnings)
{
    std::vector<EntryRecords> rows;
    for (int io = 1; io <= kIos; ++io) rows.push_back(rowsOf(io));
    const std::string runId = RunRecord::newRunId();
    InstantRun line;
    for (int unit = 1; unit <= units; ++unit) {
        RecordedRun run({RunRecord::kCommandLineProgram, "tavrin-program", file, kDevice, "01", "IO1", kPresetFile,
                         kDefaultInterFrameDelay, runId, unit, recordBytes},
                        warnings);
        for (int io = 1; io <= kIos; ++io) {
            const std::string hint = ioHintOf(io);
            run.runIo(hint, "IO" + std::to_string(io), rows[static_cast<std::size_t>(io - 1)], line, line);
            run.ioResult(hint, "programmed: " + std::to_string(1 + io % 2) + (io % 2 ? " frames" : " frame"));
        }
        run.unitVerdict("PROGRAMMED (32 IOs, 48 frames)");
        run.finish(RunOutcome::Completed);
    }
}

TEST(RecordOfADay, AThousandControllersStayOnDiskInOrder)
{
    TempDir dir;
    const std::filesystem::path file = dir.path() / "runs.log";
    std::ostringstream warnings;
    recordUnits(file, kUnits, RunRecord::kDefaultRecordBytes, warnings);
    EXPECT_EQ(warnings.str(), "");

    // Oldest first: runs.log.15 ... runs.log.1, then runs.log.
    std::vector<std::string> lines;
    int files = 0;
    for (int n = RunRecord::kGenerations; n >= 0; --n) {
        const std::filesystem::path path =
            n == 0 ? file : std::filesystem::path(file.string() + "." + std::to_string(n));
        if (!std::filesystem::exists(path)) continue;
        ++files;
        EXPECT_LE(std::filesystem::file_size(path), RunRecord::kMaxFileBytes) << path;
        const std::vector<std::string> part = linesIn(path);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    ASSERT_FALSE(lines.empty());
    // Every line of every unit, in order: 32 starts, 48 frames and 32
    // results, then the verdict.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kUnits) * (kIos + 48 + kIos + 1));
    std::vector<int> verdicts;
    int sent = 0;
    for (const std::string& line : lines) {
        const std::string outcome = field(line, 6);
        if (outcome == "sent") ++sent;
        if (outcome.rfind("verdict ", 0) == 0) verdicts.push_back(std::stoi(field(line, 8)));
    }
    EXPECT_EQ(sent, kUnits * 48);
    ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(kUnits));
    for (int unit = 1; unit <= kUnits; ++unit) EXPECT_EQ(verdicts[static_cast<std::size_t>(unit - 1)], unit);
    EXPECT_EQ(field(lines.front(), 8), "1") << "the first unit's first line is still there";
    RecordProperty("files", files);
}

// A smaller size set in tavrin.conf keeps less: the first units go, the
// files stay within the size the setting gives them.
TEST(RecordOfADay, TheSizeSetInTavrinConfIsWhatIsKept)
{
    testing_support::PrivateUserFolders folders;
    const std::filesystem::path settings = settingsFilePath();
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << "[serial]\nlastPort=COM3\n[record]\nsize=256K\n";
    ASSERT_EQ(recordBytesSet(), 256u * 1024);

    TempDir dir;
    const std::filesystem::path file = dir.path() / "runs.log";
    std::ostringstream warnings;
    recordUnits(file, 40, 0, warnings);
    EXPECT_EQ(warnings.str(), "");
    std::uintmax_t kept = 0;
    for (int n = 0; n <= RunRecord::kGenerations; ++n) {
        const std::filesystem::path path =
            n == 0 ? file : std::filesystem::path(file.string() + "." + std::to_string(n));
        if (!std::filesystem::exists(path)) continue;
        EXPECT_LE(std::filesystem::file_size(path), RunRecord::fileBytes(256u * 1024)) << path;
        kept += std::filesystem::file_size(path);
    }
    EXPECT_LE(kept, 256u * 1024);
    EXPECT_FALSE(std::filesystem::exists(file.string() + "." + std::to_string(RunRecord::kGenerations + 1)));
    const std::vector<std::string> newest = linesIn(file);
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(field(newest.back(), 6), "verdict PROGRAMMED (32 IOs, 48 frames)");
    EXPECT_EQ(field(newest.back(), 8), "40");
}

}  // namespace
}  // namespace tavrin
