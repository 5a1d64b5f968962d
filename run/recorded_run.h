#pragma once
// The one path from a preset to the wire that the window and tavrin-program
// both take: a programming run made here with its record and its listeners,
// so that the two programs differ only in their line, their clock and what
// they tell their user.

#include "core/programming.h"
#include "record/run_record.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace tavrin {

// Where Save.ini lives for the running program: presetFilePath for the
// program's own folder and the folder the programs are installed to.
std::filesystem::path defaultPresetFile();

// What the record says of one run.
struct RunRequest {
    std::string program;      // RunRecord::kWindowProgram or kCommandLineProgram
    std::string programName;  // before the record's one warning: "tavrin"
    std::filesystem::path recordFile;
    std::string devicePath;  // the link's (SerialLink::devicePath)
    std::string ioHint;      // the IO as two hex digits
    std::string section;     // the preset section the rows came from
    std::filesystem::path presetFile;
    int interFrameDelay = kDefaultInterFrameDelay;
    std::string runId;  // "" for a new one (RunRecord::newRunId)
    int unit = 0;       // the controller's number in a run of several; 0 for none
    // How much of the record is kept (RunRecord); 0 for what the user's
    // tavrin.conf sets, else the default.
    std::uintmax_t recordBytes = 0;
};

// How much of the record of runs the user keeps: [record] size of their
// tavrin.conf, else RunRecord::kDefaultRecordBytes.
std::uintmax_t recordBytesSet();

class RecordedRun {
public:
    // warnings takes the record's one warning should it fail.
    RecordedRun(RunRequest request, std::ostream& warnings);
    RecordedRun(const RecordedRun&) = delete;
    RecordedRun& operator=(const RecordedRun&) = delete;

    // Hears every event of the run after the record, in the order added.
    void addObserver(RunObserver& observer) { m_observers.add(observer); }

    // Records the start, then sends rows through line, pausing and asking
    // the user through host (ProgrammingRun). A write failure is recorded
    // and then propagates.
    RunOutcome run(const EntryRecords& rows, ByteSink& line, RunHost& host);
    // The same for another IO of the same controller, from its own section:
    // one record, one run id, its lines flushed once at finish.
    RunOutcome runIo(std::string ioHint, std::string section, const EntryRecords& rows, ByteSink& line, RunHost& host);

    const std::string& runId() const { return m_record.runId(); }

    // What became of IO ioHint in a run of several IOs or units, after its
    // run or in its place (skipped, not reached): the record's result line.
    void ioResult(const std::string& ioHint, std::string_view result);
    // The verdict on the unit: the record's verdict line.
    void unitVerdict(std::string_view verdict) { m_record.unitVerdict(verdict); }

    // Ends the record of a run that ended with outcome: a stopped run is
    // recorded as interrupted. Left to the caller's moment, so that a program
    // gives its port back before the record's file can keep it waiting.
    void finish(RunOutcome outcome);

private:
    RunRequest m_request;
    RunRecord m_record;
    RunObserverList m_observers;
};

}  // namespace tavrin
