/*
 * Writes a run's events as JSON objects, one per line, on the stream it was given. Each public
 * method starts an object with event(), which holds the name, time and run id, then adds its own
 * fields and passes it to write(). After the first failed write, write() writes nothing more.
 * beginIo stores the unit and IO, so the frameSent calls after it, which carry only the entry and
 * bytes, are tagged with them. Result words and verdict text come from the io_results functions,
 * so these lines agree with the text lines.
 */
#include "cli/json_lines.h"

#include "core/hex_codec.h"
#include "record/run_record.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tavrin::cli {
namespace {

// Keys in the order written, so that a person reading the lines finds them
// where the manual page shows them.
using Json = nlohmann::ordered_json;

// Zero and negative values become null, so unit 0 (no unit) and entry 0 (none) appear as null
// rather than 0.
Json numberOrNull(int value) { return value > 0 ? Json(value) : Json(nullptr); }
// Empty text appears as null.
Json textOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json event(const char* name, const std::string& runId)
{
    // Takes milliseconds since the epoch from the system clock; RunRecord::timeField formats them.
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    Json line;
    line["event"] = name;
    line["time"] = RunRecord::timeField(now.count());
    line["run"] = runId;
    return line;
}

void write(std::ostream& out, const Json& line, bool& failed)
{
    // Once one line has failed, no later line is attempted; failed() reports this.
    if (failed) return;
    // dump(-1) writes the object on one line. The replace handler puts U+FFFD in place of invalid
    // UTF-8 instead of throwing. The flush lets the reader see each event as it happens.
    out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
    // The stream's state after the flush decides failure, so an error during the flush counts too.
    failed = !out;
}

}  // namespace

JsonLines::JsonLines(std::ostream& out, std::string runId, bool frames, bool dryRun)
    : m_out(out), m_runId(std::move(runId)), m_frames(frames), m_dryRun(dryRun)
{}

void JsonLines::run(const RunFacts& facts)
{
    Json line = event("run", m_runId);
    line["program"] = "tavrin-program";
    line["version"] = TAVRIN_VERSION;
    line["port"] = facts.port;
    line["device"] = facts.device;
    line["port_description"] = facts.portDescription;
    line["preset_file"] = facts.presetFile;
    line["section"] = facts.section;
    line["section_per_io"] = facts.sectionPerIo;
    line["ios"] = facts.ios;
    line["delay_ms"] = facts.interFrameDelay;
    line["dry_run"] = facts.dryRun;
    line["repeat"] = facts.repeat;
    line["keep_going"] = facts.keepGoing;
    write(m_out, line, m_failed);
}

void JsonLines::check(const IoResult& wouldBe)
{
    Json line = event("check", m_runId);
    line["io"] = wouldBe.io;
    line["section"] = wouldBe.section;
    line["result"] = ioEndWord(wouldBe.end);
    line["entry"] = numberOrNull(wouldBe.entry);
    // Here the message is written as it stands, so empty text appears as "" rather than null.
    line["message"] = wouldBe.message;
    line["reason"] = textOrNull(wouldBe.gloss);
    write(m_out, line, m_failed);
}

void JsonLines::beginIo(int unit, int io)
{
    m_unit = unit;
    m_io = io;
}

void JsonLines::frameSent(int entryNumber, const Bytes& frame, bool onLine)
{
    // Frame objects are written only when the object was built with frames set.
    if (!m_frames) return;
    Json line = event("frame", m_runId);
    line["unit"] = numberOrNull(m_unit);
    line["io"] = m_io;
    line["entry"] = entryNumber;
    line["bytes"] = bytesToHexText(frame);
    // true only for a frame that went on the line outside a dry run.
    line["sent"] = onLine && !m_dryRun;
    write(m_out, line, m_failed);
}

void JsonLines::io(int unit, const IoResult& result)
{
    Json line = event("io", m_runId);
    line["unit"] = numberOrNull(unit);
    line["io"] = result.io;
    line["section"] = result.section;
    line["result"] = ioEndWord(result.end);
    line["frames_sent"] = result.framesSent;
    line["frames"] = result.frameCount;
    line["entry"] = numberOrNull(result.entry);
    line["message"] = textOrNull(result.message);
    line["reason"] = textOrNull(result.gloss);
    write(m_out, line, m_failed);
}

void JsonLines::unit(int unit, const std::vector<IoResult>& results)
{
    Json line = event("unit", m_runId);
    int programmed = 0;
    int frames = 0;
    Json notProgrammed = Json::array();
    for (const IoResult& result : results) {
        // Frames of every IO are summed, including those of refused, failed or interrupted IOs.
        frames += result.framesSent;
        if (result.end == IoEnd::Programmed)
            ++programmed;
        else
            notProgrammed.push_back(result.io);
    }
    line["unit"] = unit;
    line["verdict"] = unitProgrammed(results) ? "programmed" : "not programmed";
    line["text"] = verdictText(results);
    line["ios_programmed"] = programmed;
    line["ios"] = results.size();
    line["frames_sent"] = frames;
    line["not_programmed"] = notProgrammed;
    write(m_out, line, m_failed);
}

void JsonLines::end(const RunEnd& end)
{
    Json line = event("end", m_runId);
    line["status"] = end.status;
    line["started"] = end.started;
    line["why"] = textOrNull(end.why);
    line["dry_run"] = end.dryRun;
    // No --repeat, units 0, gives null.
    line["units"] = numberOrNull(end.units);
    line["units_not_programmed"] = end.unitsNotProgrammed;
    line["ios_programmed"] = end.iosProgrammed;
    line["frames_sent"] = end.framesSent;
    // Milliseconds are all a run's time means.
    line["seconds"] = static_cast<double>(static_cast<long long>(end.seconds * 1000 + 0.5)) / 1000;
    write(m_out, line, m_failed);
}

}  // namespace tavrin::cli
