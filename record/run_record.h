#pragma once
// The record of programming runs: what was programmed into which unit and
// when, appended by the window and by the command-line programmer alike to one
// file (runRecordPath()), one line per event, so that it can be read with grep,
// cut or awk long after the run.
//
// Each line holds nine tab-separated fields:
//   time      local time with milliseconds and offset, 2026-12-15T10:31:04.123+01:00
//   program   "window" or "command line"
//   device    the device path of the port, /dev/ttyUSB0
//   IO        the IO number as two hex digits, 01 to 20
//   entry     the entry number 1 to 16, or "-"
//   frame     the frame's bytes as upper-case hex pairs, or "-"
//   outcome   start <section> <Save.ini path> | sent | not sent, port closed |
//             refused: <message> | write failed: <error> | interrupted |
//             result <what became of the IO> | verdict <the unit's verdict>
//   run       the run's id, the same on every line of one run: the window's
//             click, or one tavrin-program command with all its IOs and units
//   unit      the controller's number in a run that programs one after the
//             other (tavrin-program --repeat), from 1; "-" otherwise
// Lines written before the run and unit fields existed hold the first seven
// alone, in the same places. Paths (device, Save.ini) are absolute. A run of
// several IOs or units (tavrin-program) ends each IO with a result line and,
// unit by unit, each unit with a verdict line, whose IO is "-".
// A control character in a field (a tab, a line end, an escape sequence in a
// port name) is written as \xHH, so a field never splits its line and the
// file shows as it is on a terminal.
//
// Writing the record never stops or slows a run. Each line is one append
// under an exclusive flock of the file, in the file whole or not at all; the
// run's lines are flushed to disk once as it ends, and should that flush fail
// they are taken out again where no other writer's lines followed them. The
// lock is waited for only briefly: while another process holds it
// the lines are kept and written with the next line that gets it, and those
// still kept when the run ends are dropped. The first failure of a run (a
// line dropped, a write or flush that failed) is told once on the warning
// stream.
//
// The record keeps a bench's day and more: runs.log and its older
// generations runs.log.1 (the newest) to runs.log.15, about 32 MiB together
// by default, some 1,500 controllers of 48 frames. A record that cannot move
// aside (a copy held open, a folder in the way) goes on growing in place,
// told once a run.

#include "core/programming.h"
#include "platform/append_log.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrin {

// The record of programming runs: <state home>/tavrin/runs.log.
std::filesystem::path runRecordPath();

class RunRecord final : public RunObserver {
public:
    // How much of the record is kept on disk, its older generations
    // included, unless the user sets it (tavrin.conf); never less than
    // kMinRecordBytes.
    static constexpr std::uintmax_t kDefaultRecordBytes = std::uintmax_t{32} * 1024 * 1024;
    static constexpr std::uintmax_t kMinRecordBytes = 64 * 1024;
    // The older generations kept: <file>.1 to <file>.15.
    static constexpr int kGenerations = 15;
    // The size of one file of a record of recordBytes: a line that would
    // reach it first moves the file aside, to <file>.1.
    static constexpr std::uintmax_t fileBytes(std::uintmax_t recordBytes)
    {
        return (recordBytes < kMinRecordBytes ? kMinRecordBytes : recordBytes) / (kGenerations + 1);
    }
    static constexpr std::uintmax_t kMaxFileBytes = kDefaultRecordBytes / (kGenerations + 1);
    // How long a run waits for the file's lock in all before its first frame,
    // and again as it ends; lines in between never wait.
    static constexpr std::chrono::milliseconds kLockWait{40};

    static constexpr char kWindowProgram[] = "window";
    static constexpr char kCommandLineProgram[] = "command line";

    // One run of program into the IO named by ioHint on devicePath. Nothing
    // is written until the first event; the file's folder is made then, only
    // where it belongs to the effective user, and the file is never opened
    // through a symbolic link. warnings receives the one warning of a run
    // whose record fails, prefixed with warningPrefix (the program's name).
    // recordBytes is how much of the record is kept, all generations
    // together (fileBytes).
    RunRecord(std::filesystem::path file, std::string program, std::string devicePath, std::string_view ioHint,
              std::ostream& warnings, std::string warningPrefix, std::chrono::milliseconds lockWait = kLockWait,
              std::uintmax_t recordBytes = kDefaultRecordBytes);
    // Writes the lines still kept, waiting lockWait at most.
    ~RunRecord() override;
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // A new run id: the millisecond the run began and the process, each in
    // base 36 ("mj8d2kq1-1x3f"): short, and unique among the runs of the
    // programs of one machine. Never the same twice within a process.
    static std::string newRunId();

    // The run this record belongs to and the unit within it (0: none), for
    // the lines still to come. A record made without it has an id of its own.
    void setRun(std::string runId, int unit = 0);
    const std::string& runId() const { return m_runId; }
    // The IO of the lines still to come: a run that programs several IOs of
    // one controller keeps one record.
    void setIo(std::string_view ioHint) { m_io = field(ioHint); }

    // The line that begins the run: the preset section and the Save.ini the
    // entries came from. The start of a further IO of the same record is
    // written with that IO's first outcome, after its first frame: the pause
    // before that frame is the previous one's, and writing in it would
    // lengthen it.
    void runStarted(std::string_view section, const std::filesystem::path& presetFile);
    void frameSent(int entryNumber, const Bytes& frame, bool onLine) override;
    void entryRefused(int entryNumber, const std::string& message) override;
    void writeFailed(int entryNumber, const Bytes& frame, const std::string& error) override;
    // The run was stopped by the user before it ended.
    void interrupted();
    // What became of the IO (setIo) in a run of several IOs or units:
    // "result " and result ("programmed: 2 frames").
    void ioResult(std::string_view result);
    // The verdict on a unit of a run that programs one after the other:
    // "verdict " and verdict ("PROGRAMMED (32 IOs, 48 frames)"), its IO "-".
    void unitVerdict(std::string_view verdict);

    // Writes the lines still kept, waiting lockWait at most, and drops them
    // with the run's warning when the lock is still held then. The destructor
    // does the same.
    void finish();

    // True once a line of this run could not be written.
    bool failed() const { return m_failed; }

    // The time field of the moment given, in local time.
    static std::string timeField(std::int64_t millisecondsSinceEpoch);
    // text as one field: control characters as \xHH.
    static std::string field(std::string_view text);

private:
    // A line kept goes with the next one written (or at finish).
    enum class Write { now, withTheNextLine };
    // A line of the IO of the lines to come, unless io names another.
    void append(std::string_view entry, std::string_view frame, std::string_view outcome, Write when = Write::now,
                std::optional<std::string_view> io = std::nullopt);
    // Writes the kept lines, waiting until deadline at most for the lock:
    // 0 once written, AppendLog::kLockHeld while the lock is held elsewhere,
    // or the error of the step that failed.
    int writeKept(std::chrono::steady_clock::time_point deadline);
    void warn(const std::string& reason);
    // Told once a run: the file could not move aside and grows past its size.
    void warnOfRoll();

    std::filesystem::path m_file;
    std::string m_program;
    std::string m_devicePath;
    std::string m_io;
    std::string m_runId;
    std::string m_unit = "-";
    std::ostream& m_warnings;
    std::string m_warningPrefix;
    std::chrono::milliseconds m_lockWait;
    std::string m_kept;
    // Keeps a wait for the lock that outlived the time given to it going.
    AppendLog m_log;
    bool m_waitSpent = false;
    bool m_failed = false;
    bool m_rollTold = false;
};

}  // namespace tavrin
