/*
 * Ties a programming run to its run record: the constructor builds the RunRecord from the request
 * and adds it to the observers, and run writes the start line, then hands the rows to
 * ProgrammingRun, which reports each frame to those observers. runIo and ioResult first switch the
 * IO in both the request and the record, so the lines that follow name the new IO.
 */
#include "run/recorded_run.h"

#include "platform/user_places.h"
#include "presets/preset_store.h"
#include "presets/user_settings.h"

namespace tavrin {

std::filesystem::path defaultPresetFile() { return presetFilePath(programDirectory(), TAVRIN_INSTALLED_BINDIR); }

std::uintmax_t recordBytesSet() { return recordSizeSetting().value_or(RunRecord::kDefaultRecordBytes); }

// A request whose recordBytes is 0 takes the user's record-size setting, or the 32 MiB default
// without one.
RecordedRun::RecordedRun(RunRequest request, std::ostream& warnings)
    : m_request(std::move(request)), m_record(m_request.recordFile, m_request.program, m_request.devicePath,
                                              m_request.ioHint, warnings, m_request.programName, RunRecord::kLockWait,
                                              m_request.recordBytes != 0 ? m_request.recordBytes : recordBytesSet())
{
    // A unit given without a run id still gets a fresh id, so that its lines share one run field.
    if (!m_request.runId.empty() || m_request.unit > 0)
        m_record.setRun(m_request.runId.empty() ? RunRecord::newRunId() : m_request.runId, m_request.unit);
    m_observers.add(m_record);
}

RunOutcome RecordedRun::run(const EntryRecords& rows, ByteSink& line, RunHost& host)
{
    m_record.runStarted(m_request.section, m_request.presetFile);
    return ProgrammingRun(rows, m_request.ioHint, m_request.interFrameDelay, line, host, &m_observers);
}

RunOutcome RecordedRun::runIo(std::string ioHint, std::string section, const EntryRecords& rows, ByteSink& line,
                              RunHost& host)
{
    m_request.ioHint = std::move(ioHint);
    m_request.section = std::move(section);
    m_record.setIo(m_request.ioHint);
    return run(rows, line, host);
}

void RecordedRun::ioResult(const std::string& ioHint, std::string_view result)
{
    m_request.ioHint = ioHint;
    m_record.setIo(ioHint);
    m_record.ioResult(result);
}

void RecordedRun::finish(RunOutcome outcome)
{
    // Stopped means the stop cost a frame: one that came in the pause after
    // the last frame leaves the run completed.
    if (outcome == RunOutcome::Stopped) m_record.interrupted();
}

}  // namespace tavrin
